#pragma once
#include <QByteArray>
#include <QString>

namespace http_detail {

// The system's 8-bit code page: what request lines, header texts and buffers are converted with.
inline QByteArray ToAnsi(const QString& text) {
    return text.toLocal8Bit();
}
inline QString FromAnsi(const QByteArray& bytes) {
    return QString::fromLocal8Bit(bytes);
}

// The whole number at the start of a text, after leading blanks (0 when there is none);
// beyond the 32-bit range it stops at the limit.
qint64 LeadingNumber(const QString& text);

} // namespace http_detail
