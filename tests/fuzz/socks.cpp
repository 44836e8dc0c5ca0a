// The proxy handshakes: the client talks to a loopback SOCKS4, SOCKS4A or SOCKS5 proxy (by the
// first input byte), whose replies are the rest of the input.
#include "fuzzsupport.h"

#include "http/dataconnection.h"
#include "http/mdldataconnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputPeer* peer = [] {
        fuzz::EnsureApp();
        mdlDataConnection::StartWinsock();
        // The greeting or request is small; what follows it waits for the input's answer.
        return new fuzz::InputPeer([](const QByteArray& read) { return read.size() >= 3; });
    }();
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    peer->SetInput(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    DataConnection c;
    c.setDownloadType(DataConnection::OutputMemory);
    c.setAutoRedirect(false);
    c.setProxyType(options & 1 ? DataConnection::ProxySocks5 : DataConnection::ProxySocks4);
    c.setProxyHostname(QStringLiteral("127.0.0.1"));
    c.setProxyPort(peer->port());
    c.setProxyUseRemoteDNS(options & 2); // SOCKS4A, or a host name in the SOCKS5 request
    if (options & 4) {
        c.setProxyAuthentication(DataConnection::Socks5UserPassword);
        c.setProxyUsername(QStringLiteral("user"));
        c.setProxyPassword(QStringLiteral("secret"));
    }
    c.setPacketSize(options & 8 ? 3 : 10000);
    bool ended = false;
    QObject::connect(&c, &DataConnection::Disconnected, [&](int) { ended = true; });
    QObject::connect(&c, &DataConnection::DownloadFailed, [&](int why, int) {
        if (why != DataConnection::FailReplyCode)
            ended = true;
    });
    // The target is never reached: the proxy is the input, and so is the page after it. A name
    // is only sent when the proxy looks it up; else an address spares a lookup here.
    c.FetchURLString(options & 2 ? QStringLiteral("http://target.test:8080/page")
                                 : QStringLiteral("http://192.0.2.1:8080/page"));
    if (!fuzz::RunUntil([&] { return ended; }, 5000))
        c.Disconnect();
    return 0;
}
