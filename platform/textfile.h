#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// The text of one of the program's text files (templates, mail bodies): UTF-8, or Latin-1 when
// the bytes are not valid UTF-8 (files from older editors); a leading byte-order mark is dropped.
QString DecodeText(const QByteArray& bytes);

} // namespace platform
