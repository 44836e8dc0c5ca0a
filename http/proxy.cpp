// The handshakes with SOCKS4, SOCKS4A and SOCKS5 proxies before the HTTP request.
#include "http/ansi.h"
#include "http/dataconnection.h"

using namespace http_detail;
namespace net = platform::net;

namespace {

constexpr char kSocks4Granted = 90;
constexpr quint8 kNoAcceptableMethod = 255;

void AppendPort(QByteArray& out, int port) {
    out.append(static_cast<char>((port / 256) & 0xFF));
    out.append(static_cast<char>(port % 256));
}

} // namespace

// The target's IPv4 address as the client resolves it; all 255 when that fails.
QByteArray DataConnection::TargetAddressBytes() const {
    const qint64 address = ResolveHost(hostname_);
    if (address < 0)
        return QByteArray(4, static_cast<char>(0xFF));
    const quint32 a = static_cast<quint32>(address); // network order: first byte in memory first
    return QByteArray(reinterpret_cast<const char*>(&a), 4);
}

bool DataConnection::SendHandshake(const QByteArray& request) {
    if (SendData(request) >= 0)
        return true;
    DropSocket();
    isConnected_ = false;
    emit DownloadFailed(FailConnectProxy, id_);
    return false;
}

void DataConnection::ProxyWriteStep() {
    if (proxyType_ == ProxySocks4) {
        QByteArray r;
        r.append(char(4)).append(char(1));
        AppendPort(r, port_);
        if (proxyUseRemoteDNS_)
            r.append(char(0)).append(char(0)).append(char(0)).append(char(1));
        else
            r.append(TargetAddressBytes());
        r.append(ToAnsi(proxyUsername_)).append(char(0));
        if (proxyUseRemoteDNS_)
            r.append(ToAnsi(hostname_)).append(char(0));
        SendHandshake(r);
        return;
    }
    if (proxyType_ != ProxySocks5)
        return;
    if (socks5Stage_ == 0) {
        QByteArray r;
        if (proxyAuthentication_ == Socks5NoAuthentication)
            r.append(char(5)).append(char(1)).append(char(0));
        else
            r.append(char(5))
                .append(char(2))
                .append(static_cast<char>(proxyAuthentication_))
                .append(char(0));
        SendHandshake(r);
    } else if (socks5Stage_ == 1 && proxyAuthentication_ == Socks5UserPassword) {
        const QByteArray user = ToAnsi(proxyUsername_);
        const QByteArray pass = ToAnsi(proxyPassword_);
        if (user.size() > 255 || pass.size() > 255) {
            Refuse(FailConnectProxy); // does not fit the request's length bytes
            return;
        }
        QByteArray r;
        r.append(char(1)).append(static_cast<char>(user.size())).append(user);
        r.append(static_cast<char>(pass.size())).append(pass);
        SendHandshake(r);
    } else if ((socks5Stage_ == 1 && proxyAuthentication_ == Socks5NoAuthentication) ||
               (socks5Stage_ == 2 && proxyAuthentication_ == Socks5UserPassword)) {
        QByteArray r;
        r.append(char(5)).append(char(1)).append(char(0));
        if (proxyUseRemoteDNS_) {
            const QByteArray host = ToAnsi(hostname_);
            if (host.size() > 255) {
                Refuse(FailConnectProxy);
                return;
            }
            r.append(char(3)).append(static_cast<char>(host.size())).append(host);
        } else {
            r.append(char(1)).append(TargetAddressBytes());
        }
        AppendPort(r, port_);
        SendHandshake(r);
    }
}

// Bytes of the reply that the current stage waits for; the client takes no more than that from
// the socket, so nothing of the target's reply is swallowed by the handshake.
int DataConnection::ProxyReplyLength() const {
    if (proxyType_ == ProxySocks4)
        return 8;
    const bool connectReply =
        (socks5Stage_ == 1 && proxyAuthentication_ == Socks5NoAuthentication) ||
        (socks5Stage_ == 2 && proxyAuthentication_ == Socks5UserPassword);
    if (!connectReply)
        return 2; // method reply, authentication reply
    if (proxyReply_.size() < 5)
        return 5;
    switch (static_cast<quint8>(proxyReply_[3])) {
    case 1:
        return 4 + 4 + 2;
    case 3:
        return 4 + 1 + static_cast<quint8>(proxyReply_[4]) + 2;
    case 4:
        return 4 + 16 + 2;
    default:
        return 5;
    }
}

void DataConnection::ProxyReadStep() {
    // A reply may come in pieces: gather it, judge by the byte at offset 1 as soon as it is
    // there, and go on once the whole reply is in.
    int wanted = ProxyReplyLength() - static_cast<int>(proxyReply_.size());
    if (wanted <= 0)
        wanted = 1;
    QByteArray chunk(qMin(wanted, packetSize_), Qt::Uninitialized);
    const int n = net::Recv(socket_, chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0)
        return;
    proxyReply_.append(chunk.constData(), n);
    if (proxyReply_.size() < 2)
        return;
    const quint8 answer = static_cast<quint8>(proxyReply_[1]);

    if (proxyType_ == ProxySocks4) {
        if (answer != static_cast<quint8>(kSocks4Granted)) {
            Refuse(FailProxyRequest);
            return;
        }
        if (proxyReply_.size() >= ProxyReplyLength())
            EndProxyHandshake();
        return;
    }

    if (socks5Stage_ == 0) {
        if (answer == kNoAcceptableMethod) {
            Refuse(FailProxyMethod);
            return;
        }
        if (answer != Socks5NoAuthentication && answer != Socks5UserPassword) {
            // A method that was not offered: the client cannot speak it.
            Refuse(FailProxyMethod);
            return;
        }
        proxyReply_.clear();
        proxyAuthentication_ = answer;
        socks5Stage_ = 1;
        ProxyWriteStep();
        return;
    }
    if (socks5Stage_ == 1 && proxyAuthentication_ == Socks5UserPassword) {
        if (answer != 0) {
            Refuse(FailProxyLogin);
            return;
        }
        proxyReply_.clear();
        socks5Stage_ = 2;
        ProxyWriteStep();
        return;
    }
    if ((socks5Stage_ == 1 && proxyAuthentication_ == Socks5NoAuthentication) ||
        (socks5Stage_ == 2 && proxyAuthentication_ == Socks5UserPassword)) {
        if (answer != 0) {
            Refuse(FailProxyRequest);
            return;
        }
        if (proxyReply_.size() < ProxyReplyLength())
            return;
        ++socks5Stage_;
        EndProxyHandshake();
        return;
    }
    proxyReply_.clear();
    ++socks5Stage_;
    ProxyWriteStep();
}

void DataConnection::Refuse(int code) {
    // The state is settled before the event, so a handler may start the next download at once.
    DropSocket();
    isConnected_ = false;
    proxyReply_.clear();
    emit DownloadFailed(code, id_);
}

bool DataConnection::InProxyHandshake() const {
    return (proxyType_ == ProxySocks4 || proxyType_ == ProxySocks5) && !handshakeDone_;
}

void DataConnection::EndProxyHandshake() {
    proxyReply_.clear();
    handshakeDone_ = true;
    HandleWrite(); // the HTTP request
}
