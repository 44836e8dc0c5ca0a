#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace smtp {

struct Endpoint {
    QString host;
    quint16 port = 0;
};

// "host", "host:port", "[v6]:port" or a bare v6 address; blanks around are ignored. Nothing when
// the host is empty or the port is not a number from 1 to 65535.
std::optional<Endpoint> ParseServer(const QString& server, quint16 defaultPort);

// An address as it goes into the envelope and the headers: trimmed, the domain in its ASCII
// form. Nothing when it is not a usable address (no "@", blanks, control characters, angle
// brackets, or a local part that is not ASCII).
std::optional<QByteArray> EnvelopeAddress(const QString& address);

} // namespace smtp
