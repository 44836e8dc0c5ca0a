#include "messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QThread>

#include <cstdio>

namespace platform {
namespace {
QMutex g_mutex;
MessageBoxSink g_sink;
QuestionSink g_question;

bool HasRealDisplay() {
    const QString name = QGuiApplication::platformName();
    return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}
} // namespace

void SetMessageBoxSink(MessageBoxSink sink) {
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

void ResetMessageBoxSink() { SetMessageBoxSink({}); }

void MsgBox(const QString& text, const QString& caption) {
    MessageBoxSink sink;
    {
        QMutexLocker lock(&g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(text, caption);
        return;
    }
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (onGuiThread && HasRealDisplay()) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box.exec();
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void SetQuestionSink(QuestionSink sink) {
    QMutexLocker lock(&g_mutex);
    g_question = std::move(sink);
}

bool MsgBoxYesNo(const QString& text, const QString& caption) {
    QuestionSink sink;
    {
        QMutexLocker lock(&g_mutex);
        sink = g_question;
    }
    if (sink)
        return sink(text, caption);
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (!onGuiThread || !HasRealDisplay())
        return false;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace platform
