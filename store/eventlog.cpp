/*
 * Keeps the program's log file and builds the texts shown or written as log lines. StartLog reads
 * the date in the file's first line, then appends or truncates, and writes a header that
 * ParseDateTimeText can read back at the next start. AppendLogRecord sends its text through
 * VisibleControls and adds the quotes and line end. Both hold g_logMutex while they use the file
 * and throw LogError when it can't be opened or a write fails. The functions that build lines
 * share no changing state.
 */
#include "eventlog.h"

#include "platform/programfolder.h"

#include <QFile>
#include <QLocale>
#include <QMutex>

#include <algorithm>

namespace store {
namespace {

QMutex g_logMutex;

// The log holds addresses, keywords and recipients: it is the user's alone, as the database
// and the settings are.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QString kDateTimeFormat = QStringLiteral("M/d/yyyy h:mm:ss AP");

void WriteOrThrow(QFile& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size())
        throw LogError(file.errorString().toStdString());
}

QByteArray Record(const QString& text) {
    return '"' + VisibleControls(text).toUtf8() + "\"\r\n";
}

} // namespace

QString VisibleControls(const QString& text) {
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // Text without control characters, the usual case, goes back as it came, without building a
    // second string.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            out += c;
        else if (u == u'\r')
            out += QLatin1String("\\r");
        else if (u == u'\n')
            out += QLatin1String("\\n");
        else if (u == u'\t')
            out += QLatin1String("\\t");
        else if (u <= 0xFF)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

QString LogFilePath() {
    return platform::ProgramFolder() + QLatin1Char('/') +
           QString::fromLatin1(platform::kApplicationTitle) + QStringLiteral(".log");
}

QString DateTimeText(const QDateTime& when) {
    return QLocale::c().toString(when, kDateTimeFormat);
}

QDateTime ParseDateTimeText(const QString& text) {
    const QString t = text.trimmed();
    // The log's own format is tried first, then ISO, then a bare month/day/year, which counts as
    // the start of that day. If none fits, the result stays invalid.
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
    // The lock is declared before the file, so the file is closed, and its buffer written out,
    // before another thread gets in.
    QMutexLocker lock(&g_logMutex);
    QFile file(LogFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        throw LogError(file.errorString().toStdString());
    WriteOrThrow(file, Record(text));
}

void StartLog(const QDateTime& now) {
    QMutexLocker lock(&g_logMutex);
    const QString path = LogFilePath();
    bool keep = false;
    {
        // This block closes the reading handle before the same path is opened for writing. A
        // missing file leaves keep false and is created below.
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
    if (!file.open(mode, kOwnerOnly))
        throw LogError(file.errorString().toStdString());
    // A log that an older build left readable by everybody is closed at the next start.
    if (!file.setPermissions(kOwnerOnly))
        throw LogError(file.errorString().toStdString());
    // The header has no quotes, since its first line must parse as a date. On a second start the
    // same day it is appended, and the old first line still decides.
    WriteOrThrow(file, (DateTimeText(now) + QStringLiteral("\r\nLogging Events -- Startup\r\n")).toUtf8());
}

QString AddLogBoxLine(const QString& box, const QString& line) {
    // The size is tested before the new line is added: a box of exactly 60000 characters still
    // grows, and the next call cuts it to 50000, possibly within a line.
    QString kept = box.size() > 60000 ? box.left(50000) : box;
    const QString shown = line.size() < 111 ? line : line.left(110) + QStringLiteral(" ...");
    return shown + QStringLiteral("\r\n") + kept;
}

} // namespace store
