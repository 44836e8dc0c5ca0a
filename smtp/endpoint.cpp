/*
 * Splits the text of a server or a mail address at its separator, checks each part, and gives back
 * a form ready for connecting or for a message. Both functions trim first and return nothing at
 * the first unusable part, so a half-parsed value never gets out.
 */
#include "smtp/endpoint.h"

#include <QHostAddress>
#include <QUrl>

namespace smtp {

std::optional<Endpoint> ParseServer(const QString& server, quint16 defaultPort) {
    const QString text = server.trimmed();
    QString host = text;
    QString port;
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            port = rest.mid(1);
            hasPort = true;
        }
    } else if (text.count(u':') == 1) {
        // "mail:587" gives host "mail" and port "587". "mail:" still counts as having a port, and
        // its empty text fails the number check below instead of falling back to the default.
        host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
        hasPort = true;
    } else if (text.count(u':') > 1 && QHostAddress(text).isNull()) {
        // Several colons without brackets must form an IPv6 address: "::1" goes on with the
        // default port, "a:1:2" ends here.
        return std::nullopt;
    }
    host = host.trimmed();
    if (host.isEmpty())
        return std::nullopt;
    Endpoint endpoint{host, defaultPort};
    if (hasPort) {
        bool ok = false;
        const uint value = port.trimmed().toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return std::nullopt;
        endpoint.port = static_cast<quint16>(value);
    }
    return endpoint;
}

std::optional<QByteArray> EnvelopeAddress(const QString& address) {
    const QString text = address.trimmed();
    const qsizetype at = text.lastIndexOf(u'@');
    if (at <= 0 || at == text.size() - 1)
        return std::nullopt;
    // The whole address is checked, because a line break or angle bracket in it would end the
    // command or header it is written into.
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>')
            return std::nullopt;
    const QString local = text.left(at);
    for (QChar c : local)
        if (c.unicode() > 0x7e)
            return std::nullopt;
    // A domain that cannot be converted comes back empty; "bücher.example" becomes
    // "xn--bcher-kva.example".
    const QByteArray domain = QUrl::toAce(text.mid(at + 1));
    if (domain.isEmpty())
        return std::nullopt;
    return local.toLatin1() + '@' + domain;
}

} // namespace smtp
