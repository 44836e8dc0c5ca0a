/*
 * Decodes bytes as UTF-8, with one error anywhere turning the whole text to Latin-1.
 */
#include "textfile.h"

#include <QStringDecoder>

namespace platform {

QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // The flag is set by the conversion above, so it is read afterwards.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace platform
