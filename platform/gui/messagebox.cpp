/*
 * Shows messages and yes/no questions in whichever way can work. An installed sink is asked first,
 * on any thread; failing that a real box opens, but only on the GUI thread with a real display.
 * Otherwise a message goes to standard error and a question is answered No, so neither waits for a
 * click.
 */
#include "messagebox.h"

#include "platform/injectable.h"
#include <QGuiApplication>
#include <QMessageBox>

#include <QThread>

#include <cstdio>

namespace platform {
namespace {
Injectable<MessageBoxSink> g_sink;
Injectable<QuestionSink> g_question;

bool HasRealDisplay() {
    const QString name = QGuiApplication::platformName();
    // The name is empty while no GUI application exists, which counts as no display.
    return !name.isEmpty() && name != QLatin1String("offscreen") &&
           name != QLatin1String("minimal");
}
} // namespace

void SetMessageBoxSink(MessageBoxSink sink) {
    g_sink.Set(std::move(sink));
}

void ResetMessageBoxSink() {
    SetMessageBoxSink({});
}

namespace {
void Show(QMessageBox::Icon icon, const QString& text, const QString& caption) {
    if (const MessageBoxSink sink = g_sink.Get()) {
        sink(text, caption);
        return;
    }
    // Widgets may be used only on the GUI thread; the null test covers calls made while no
    // application object exists.
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (onGuiThread && HasRealDisplay()) {
        NewMessageBox(icon, text, caption, QMessageBox::Ok)->exec();
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

void MsgBox(const QString& text, const QString& caption) {
    Show(QMessageBox::NoIcon, text, caption);
}

void MsgBoxCritical(const QString& text, const QString& caption) {
    Show(QMessageBox::Critical, text, caption);
}

void SetQuestionSink(QuestionSink sink) {
    g_question.Set(std::move(sink));
}

bool MsgBoxYesNo(const QString& text, const QString& caption) {
    if (const QuestionSink sink = g_question.Get())
        return sink(text, caption);
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (!onGuiThread || !HasRealDisplay())
        return false;
    // The temporary pointer keeps the box alive until exec returns and its result is compared,
    // then deletes it. Closing without choosing Yes gives false.
    return NewMessageBox(QMessageBox::NoIcon, text, caption, QMessageBox::Yes | QMessageBox::No)
               ->exec() == QMessageBox::Yes;
}

std::unique_ptr<QMessageBox> NewMessageBox(QMessageBox::Icon icon, const QString& text,
                                           const QString& caption,
                                           QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons);
    // Descriptions carry addresses, file names and server replies: text, never markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace platform
