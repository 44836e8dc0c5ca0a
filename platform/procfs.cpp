/*
 * Fetches a short system text in one read and picks single values out of it by key.
 */
#include "procfs.h"

#include <QFile>
#include <QList>

namespace platform {

QByteArray ReadSystemFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(4096);
}

QByteArray SystemFileField(const QByteArray& text, const char* key) {
    // With the colon in the match, "Pss" does not stop at a "Pss_Anon:" line.
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).simplified().split(' ').value(0);
    return {};
}

} // namespace platform
