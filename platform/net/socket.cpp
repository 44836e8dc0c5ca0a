#include "platform/net/socket.h"
#include "platform/net/selection.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {
std::atomic<int> gStarted{0};
std::atomic<int> gStartupCalls{0};
} // namespace

bool Startup(quint16 version, QString* description) {
    Q_UNUSED(version);
    ++gStartupCalls;
    ++gStarted;
    if (description)
        *description = QStringLiteral("POSIX sockets");
    return true;
}

void Cleanup() {
    int n = gStarted.load();
    while (n > 0 && !gStarted.compare_exchange_weak(n, n - 1)) {
    }
}

bool IsBlocking() {
    return false;
}
void CancelBlockingCall() {}
int StartupCalls() {
    return gStartupCalls.load();
}

qint64 ResolveIPv4(const QString& host) {
    const QByteArray name = host.toLocal8Bit();
    if (name.isEmpty())
        return -1;
    in_addr dotted{};
    if (::inet_aton(name.constData(), &dotted) != 0)
        return static_cast<qint64>(dotted.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return -1;
    qint64 result = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            result = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

Socket CreateTcpSocket() {
    if (gStarted.load() <= 0)
        return kNoSocket;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? kNoSocket : s;
}

bool SetHardClose(Socket s) {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0)
        return false;
    linger back{};
    socklen_t len = sizeof(back);
    return ::getsockopt(s, SOL_SOCKET, SO_LINGER, &back, &len) == 0;
}

bool Connect(Socket s, quint32 addressNetworkOrder, quint16 port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = addressNetworkOrder;
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int Send(Socket s, const char* data, int length) {
    if (length <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        n = 0; // full for now: FD_WRITE follows when it can take more
    }
    if (n < length)
        detail::RearmWrite(s);
    return static_cast<int>(n);
}

int Recv(Socket s, char* buffer, int length) {
    if (length <= 0)
        return -1;
    ssize_t n;
    do {
        n = ::recv(s, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    detail::RearmRead(s);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool Shutdown(Socket s, ShutdownHow how) {
    const int h = how == ShutdownHow::Receive ? SHUT_RD
                  : how == ShutdownHow::Send  ? SHUT_WR
                                              : SHUT_RDWR;
    return ::shutdown(s, h) == 0;
}

void CloseSocket(Socket s) {
    if (s < 0)
        return;
    detail::Forget(s);
    ::close(s);
}

} // namespace platform::net
