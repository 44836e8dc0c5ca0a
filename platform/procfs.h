#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// The start (one page) of a small file of the system's /proc or /sys: a status, loadavg,
// smaps_rollup or cgroup file. Empty when it cannot be read.
QByteArray ReadSystemFile(const QString& path);

// The first word after "key:" on its line of such a text ("Threads:\t4" gives "4",
// "Pss:  1024 kB" gives "1024"); empty when no line has the key.
QByteArray SystemFileField(const QByteArray& text, const char* key);

} // namespace platform
