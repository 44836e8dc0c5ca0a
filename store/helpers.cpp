#include "helpers.h"

#include "platform/shell.h"

#include <QEventLoop>
#include <QTimer>

namespace store {

int CountOccurrences(const QString& text, const QString& delimiter, bool exact) {
    if (text.isEmpty())
        return -1;
    if (delimiter.isEmpty())
        return 0;
    const QString t = exact ? text : text.toUpper();
    const QString d = exact ? delimiter : delimiter.toUpper();
    int count = 0;
    for (qsizetype at = t.indexOf(d); at >= 0; at = t.indexOf(d, at + d.size()))
        ++count;
    return count;
}

void ShellOpen(const QString& target) { platform::ShellExecute(target); }

QString AddressWithScheme(const QString& address) {
    for (const char* scheme : {"file://", "http://", "ftp://", "https://"})
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return address;
    return QStringLiteral("http://") + address;
}

void WaitSeconds(float seconds) {
    // An event loop with a timer serves the thread's events for the whole wait without
    // spinning the processor; a steady clock makes a wait across midnight come out right.
    QEventLoop loop;
    QTimer::singleShot(seconds > 0 ? int(seconds * 1000.0f) : 0, Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

} // namespace store
