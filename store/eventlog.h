#pragma once
#include <QDateTime>
#include <QString>
#include <stdexcept>

// The log file Vantorel.log in the program folder: one quoted record per event, CR LF ended.
// Appends from all threads are serialised, so lines never interleave.
namespace store {

struct LogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString LogFilePath();

// The date-time text of headers and worker lines: month/day/year and the 12-hour time.
QString DateTimeText(const QDateTime& when);
// Reads a header date back; an invalid QDateTime when the text is not a date.
QDateTime ParseDateTimeText(const QString& text);

// Main window and editor line: "hh:mm:ss" of when, a blank, msg without its leading blanks.
QString EventLineText(const QDateTime& when, const QString& msg);
// Worker line: date and time, " Trd: ", the thread id, a blank, msg as given.
QString WorkerLineText(const QDateTime& when, const QString& threadId, const QString& msg);

// The text with its line breaks and other control characters written as visible escapes
// ("\r", "\n", "\t", "\x1b", "\u2028"), so text from outside (a keyword, an address, a
// server's reply) can never start a record of its own. Other characters stay as they are.
QString VisibleControls(const QString& text);

// Appends one quoted record (a double quote, text, a double quote, CR LF), its control
// characters made visible: one call is one record. Throws LogError.
void AppendLogRecord(const QString& text);

// The day start: keeps the file when its first line is a date of today's calendar day,
// otherwise starts it anew; then writes the two header lines. Throws LogError.
void StartLog(const QDateTime& now);

// The log box: newest line first; a box over 60000 characters is first cut to its newest
// 50000; a line of 111 characters or more shows as its first 110 and " ...".
QString AddLogBoxLine(const QString& box, const QString& line);

} // namespace store
