#include "eventlog.h"

#include "platform/programfolder.h"

#include <QFile>
#include <QLocale>
#include <QMutex>

namespace store {
namespace {

QMutex g_logMutex;

const QString kDateTimeFormat = QStringLiteral("M/d/yyyy h:mm:ss AP");

void WriteOrThrow(QFile& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size())
        throw LogError(file.errorString().toStdString());
}

QByteArray Record(const QString& text) {
    return '"' + text.toUtf8() + "\"\r\n";
}

} // namespace

QString LogFilePath() {
    return platform::ProgramFolder() + QLatin1Char('/') +
           QString::fromLatin1(platform::kApplicationTitle) + QStringLiteral(".log");
}

QString DateTimeText(const QDateTime& when) {
    return QLocale::c().toString(when, kDateTimeFormat);
}

QDateTime ParseDateTimeText(const QString& text) {
    const QString t = text.trimmed();
    QDateTime dt = QLocale::c().toDateTime(t, kDateTimeFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QLocale::c().toDate(t, QStringLiteral("M/d/yyyy"));
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

QString EventLineText(const QDateTime& when, const QString& msg) {
    qsizetype i = 0;
    while (i < msg.size() && msg.at(i) == QLatin1Char(' '))
        ++i;
    return when.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + msg.mid(i);
}

QString WorkerLineText(const QDateTime& when, const QString& threadId, const QString& msg) {
    return DateTimeText(when) + QStringLiteral(" Trd: ") + threadId + QLatin1Char(' ') + msg;
}

void AppendLogRecord(const QString& text) {
    QMutexLocker lock(&g_logMutex);
    QFile file(LogFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw LogError(file.errorString().toStdString());
    WriteOrThrow(file, Record(text));
}

void StartLog(const QDateTime& now) {
    QMutexLocker lock(&g_logMutex);
    const QString path = LogFilePath();
    bool keep = false;
    {
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly)) {
            QString first = QString::fromUtf8(existing.readLine(4096));
            while (first.endsWith(QLatin1Char('\n')) || first.endsWith(QLatin1Char('\r')))
                first.chop(1);
            const QDateTime date = first.isEmpty() ? QDateTime() : ParseDateTimeText(first);
            keep = date.isValid() && date.date() == now.date();
        }
    }
    QFile file(path);
    const auto mode = keep ? (QIODevice::WriteOnly | QIODevice::Append)
                           : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file.open(mode))
        throw LogError(file.errorString().toStdString());
    WriteOrThrow(file, (DateTimeText(now) + QStringLiteral("\r\nLogging Events -- Startup\r\n")).toUtf8());
}

QString AddLogBoxLine(const QString& box, const QString& line) {
    QString kept = box.size() > 60000 ? box.left(50000) : box;
    const QString shown = line.size() < 111 ? line : line.left(110) + QStringLiteral(" ...");
    return shown + QStringLiteral("\r\n") + kept;
}

} // namespace store
