#include "platform/net/socket.h"
#include "platform/net/selection.h"

#include "platform/descriptors.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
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

namespace {

// The first IPv4 address of a lookup's answer, in network byte order, or -1.
qint64 FirstIPv4(const addrinfo* found) {
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr)
            return reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    }
    return -1;
}

// A lookup run by the C library's resolver threads while its caller waits at most until its
// deadline.
struct Lookup {
    QByteArray name;
    addrinfo hints{};
    gaicb request{};
};

// Lookups whose callers gave up while the resolver was still at them: the resolver writes into
// them when it is done, so they are freed only then. The list outlives the process's static
// objects, since a resolver thread may still be at one when the process ends.
QMutex gAbandonedMutex;
std::vector<std::unique_ptr<Lookup>>& Abandoned() {
    static auto* abandoned = new std::vector<std::unique_ptr<Lookup>>;
    return *abandoned;
}

void FreeFinishedAbandoned() {
    QMutexLocker lock(&gAbandonedMutex);
    std::erase_if(Abandoned(), [](const std::unique_ptr<Lookup>& l) {
        if (::gai_error(&l->request) == EAI_INPROGRESS)
            return false;
        if (l->request.ar_result)
            ::freeaddrinfo(l->request.ar_result);
        return true;
    });
}

qint64 LookUpUntil(const QByteArray& name, QDeadlineTimer deadline) {
    FreeFinishedAbandoned();
    if (deadline.hasExpired())
        return -1;
    auto l = std::make_unique<Lookup>();
    l->name = name;
    l->hints.ai_family = AF_INET;
    l->hints.ai_socktype = SOCK_STREAM;
    l->request.ar_name = l->name.constData();
    l->request.ar_request = &l->hints;
    gaicb* list[] = {&l->request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return -1;
    // The C library's gai_suspend cannot be used with a time-out: when the time-out meets the
    // end of the request, its wait entry stays with the request and the resolver thread then
    // writes into the caller's stack. So the wait looks at the request itself, at first often
    // (a name from the hosts file takes well under a millisecond), then every 20 ms.
    for (long pause = 100'000; ::gai_error(&l->request) == EAI_INPROGRESS;
         pause = std::min(2 * pause, 20'000'000L)) {
        const qint64 left = deadline.remainingTimeNSecs();
        if (left <= 0)
            break;
        const qint64 ns = std::min<qint64>(left, pause);
        const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                            static_cast<long>(ns % 1'000'000'000)};
        ::nanosleep(&wait, nullptr);
    }
    if (::gai_error(&l->request) == EAI_INPROGRESS &&
        ::gai_cancel(&l->request) == EAI_NOTCANCELED) {
        QMutexLocker lock(&gAbandonedMutex);
        Abandoned().push_back(std::move(l));
        return -1;
    }
    // Done, failed or cancelled: nothing of the resolver refers to the lookup any more.
    qint64 result = -1;
    if (::gai_error(&l->request) == 0 && l->request.ar_result) {
        result = FirstIPv4(l->request.ar_result);
        ::freeaddrinfo(l->request.ar_result);
    }
    return result;
}

} // namespace

qint64 ResolveIPv4(const QString& host, QDeadlineTimer deadline) {
    const QByteArray name = host.toLocal8Bit();
    if (name.isEmpty())
        return -1;
    in_addr dotted{};
    if (::inet_aton(name.constData(), &dotted) != 0)
        return static_cast<qint64>(dotted.s_addr);
    if (!deadline.isForever())
        return LookUpUntil(name, deadline);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return -1;
    const qint64 result = FirstIPv4(found);
    ::freeaddrinfo(found);
    return result;
}

Socket CreateTcpSocket() {
    if (gStarted.load() <= 0)
        return kNoSocket;
    // Not the last few descriptors: a new thread cannot start without one, while a run whose
    // socket cannot be had only ends as unreachable.
    DescriptorGate gate;
    if (!gate.Leaves(DescriptorGate::kKeptFreeBySockets)) {
        errno = EMFILE;
        return kNoSocket;
    }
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

bool Connect(Socket s, quint32 addressNetworkOrder, quint16 port, QDeadlineTimer deadline) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = addressNetworkOrder;
    // Started without blocking, so the wait for it can end at the deadline; the socket blocks
    // again afterwards, as it did before.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
        for (;;) {
            pollfd p{s, POLLOUT, 0};
            const qint64 ms = deadline.remainingTime(); // -1: no deadline
            const int n =
                ::poll(&p, 1, ms < 0 ? -1 : static_cast<int>(std::min<qint64>(ms, INT_MAX)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 1) {
                int err = 0;
                socklen_t len = sizeof(err);
                connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            break; // connected, refused, or the deadline passed
        }
    }
    ::fcntl(s, F_SETFL, flags);
    return connected;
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
