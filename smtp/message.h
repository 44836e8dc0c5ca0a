#pragma once
#include "smtp/maildata.h"

#include <QByteArray>
#include <QDateTime>

namespace smtp {

// The whole Internet message (RFC 5322 and MIME) of a mail, lines ended by CR LF, not yet
// dot-stuffed. Its addresses must have passed EnvelopeAddress.
QByteArray BuildMessage(const MailData& mail, const QDateTime& now);

// The message as DATA carries it: a "." opening a line doubled, ended by the lone ".".
QByteArray DotStuff(const QByteArray& message);

} // namespace smtp
