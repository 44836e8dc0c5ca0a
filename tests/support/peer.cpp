#include "peer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

// Port 0 lets the system choose. The port is released on return, so the server should be started
// soon after; 0 means failure.
quint16 FreeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool WaitForPort(quint16 port, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        // A refused connect fails at once, so without this pause the loop would spin until the
        // deadline.
        QThread::msleep(50);
    }
    return false;
}

namespace {

// A non-blocking connect to 127.0.0.1:port; the socket, or -1.
int StartConnect(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual result for a non-blocking socket; Connected waits for the outcome.
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS) {
        ::close(s);
        return -1;
    }
    return s;
}

// True when the connect of s completes within timeoutMs.
bool Connected(int s, int timeoutMs) {
    pollfd p{s, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return false;
    // poll also reports a connect that failed, so only SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof(err);
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

} // namespace

// Any early return leaves ok_ false, and the destructor closes what was opened.
HangingListener::HangingListener() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(at);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
        ::listen(listen_, 0) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        return;
    port_ = ntohs(at.sin_port);
    // Stays open as a member, because it holds the only place in the queue.
    filler_ = StartConnect(port_);
    if (filler_ < 0 || !Connected(filler_, 5000))
        return;
    const int probe = StartConnect(port_);
    if (probe < 0)
        return;
    // Here a connect that does not complete within 300 ms is the success.
    ok_ = !Connected(probe, 300);
    ::close(probe);
}

HangingListener::~HangingListener() {
    if (filler_ >= 0)
        ::close(filler_);
    if (listen_ >= 0)
        ::close(listen_);
}

QString HangingListener::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const QString& program, const QStringList& args, quint16 port,
                        int timeoutMs) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, args);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("%1 did not start: %2").arg(program, process_.errorString());
        return false;
    }
    // With port 0 there is nothing to wait for, and a started process is enough.
    if (port != 0 && !WaitForPort(port, timeoutMs)) {
        error_ = QStringLiteral("%1 does not listen on port %2: %3")
                     .arg(program)
                     .arg(port)
                     .arg(QString::fromLocal8Bit(process_.readAll()));
        Stop();
        return false;
    }
    return true;
}

void PeerProcess::Stop() {
    // Without this check processId() could be 0, and kill with 0 would signal the test's own
    // process group.
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    // SIGTERM gives the server three seconds to end by itself before it is killed.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

qint64 PeerProcess::pid() const { return process_.processId(); }

// Reading takes the output away, so a second call returns only what came since.
QByteArray PeerProcess::output() { return process_.readAll(); }

} // namespace testing_support
