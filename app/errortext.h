#pragma once
#include <QString>
#include <exception>

// "number description", the form of a command's failure message. Our failures carry no
// Windows error number, so the number is the generic one of a failed call.
inline QString ErrorText(const std::exception& e) {
    return QStringLiteral("5 ") + QString::fromUtf8(e.what());
}
