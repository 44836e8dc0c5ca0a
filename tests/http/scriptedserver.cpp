/*
 * Listens on a loopback port and lets a caller's script play the server side of each accepted
 * connection. The accept thread polls the listening socket and starts a worker thread per
 * connection; the worker wraps the descriptor in a connection object and runs the script on it. A
 * thread-local pointer set by the worker lets ReadRequest find its server and record the request
 * there. mutex_ guards the open descriptors and the recorded requests, and the destructor joins
 * the acceptor before the workers.
 */
#include "scriptedserver.h"

#include <QDeadlineTimer>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace http_test {

namespace {

// Set at the start of each worker thread; null on other threads, where ReadRequest records
// nothing.
thread_local ScriptedServer* tServer = nullptr;

// Waits until fd is readable; false on time-out.
bool WaitReadable(int fd, QDeadlineTimer& deadline) {
    pollfd p{fd, POLLIN, 0};
    // One deadline serves the caller's whole loop, so each wait gets what is left of it: 4800 ms
    // into a time-out of 5000, at most 200.
    const int ms = static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

ScriptedConnection::~ScriptedConnection() {
    Close();
}

QByteArray ScriptedConnection::ReadRequest(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QByteArray got = pending_;
    pending_.clear();
    while (!got.contains("\r\n\r\n") && fd_ >= 0 && WaitReadable(fd_, deadline)) {
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end >= 0) {
        // Bytes after the blank line, such as a body or a second request, are kept for the next
        // read, which takes them before it touches the socket.
        pending_ = got.mid(end + 4);
        got.truncate(end + 4);
    }
    if (tServer)
        tServer->Record(got);
    return got;
}

QByteArray ScriptedConnection::ReadExactly(int n, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QByteArray got = pending_.left(n);
    pending_.remove(0, got.size());
    while (got.size() < n && fd_ >= 0 && WaitReadable(fd_, deadline)) {
        // Asks for the missing bytes alone, so nothing past n is taken: n = 10 with 4 pending
        // reads at most 6.
        QByteArray buf(n - got.size(), Qt::Uninitialized);
        const ssize_t r = ::recv(fd_, buf.data(), static_cast<size_t>(buf.size()), 0);
        if (r <= 0)
            break;
        got.append(buf.constData(), r);
    }
    return got;
}

bool ScriptedConnection::WaitForPeerClose(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (fd_ >= 0 && WaitReadable(fd_, deadline)) {
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        if (n <= 0)
            return true;
    }
    return false;
}

bool ScriptedConnection::Send(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && fd_ >= 0) {
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and end the test process; with it
        // the send fails and the result is false.
        const ssize_t n = ::send(fd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return left == 0;
}

void ScriptedConnection::Pause(int ms) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
}

void ScriptedConnection::Reset() {
    if (fd_ < 0)
        return;
    // Linger on with zero seconds makes close drop unsent data and send RST instead of FIN.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    Close();
}

void ScriptedConnection::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
    a.sin_port = 0;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listenFd_, 64);
    socklen_t len = sizeof(a);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    // The acceptor goes first, so workers_ gains no entry while it is joined below. The lock is
    // dropped before those joins, as each worker needs it to finish.
    acceptor_.join();
    {
        // Wake scripts that wait for the client, so they end now.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_)
        t.join();
    ::close(listenFd_);
}

QString ScriptedServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QList<QByteArray> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Record(const QByteArray& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.append(request);
}

void ScriptedServer::AcceptLoop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        open_.push_back(fd);
        workers_.emplace_back([this, fd] {
            tServer = this;
            ScriptedConnection c(fd);
            script_(c);
            std::lock_guard<std::mutex> l(mutex_);
            std::erase(open_, fd);
            // c closes fd when it goes, after it left the list of open ones
        });
    }
}

QByteArray HttpReply(const QByteArray& statusLine, const QList<QByteArray>& headers,
                     const QByteArray& body) {
    QByteArray r = statusLine + "\r\n";
    for (const QByteArray& h : headers)
        r += h + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

// The reply is captured by value, since the script outlives this call and runs on worker threads.
ScriptedServer::Script Answer(const QByteArray& reply) {
    return [reply](ScriptedConnection& c) {
        c.ReadRequest();
        c.Send(reply);
        c.Pause(20);
        c.Close();
    };
}

} // namespace http_test
