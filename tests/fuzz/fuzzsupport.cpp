/*
 * Plays prepared bytes to Qt client code over a local socket. The caller's thread pumps Qt events
 * in RunUntil while a second thread accepts connections and answers them one after another through
 * State::Serve. The input is shared under a mutex and the stop flag is atomic. SetInput has to run
 * before the client connects if that connection is to get the new bytes.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace fuzz {

void EnsureApp() {
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives as long as the process
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // the deadline is looked at even when no event comes
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

bool WaitReadable(int fd, const QDeadlineTimer& deadline) {
    pollfd p{fd, POLLIN, 0};
    const qint64 left = deadline.remainingTime();
    // An expired deadline becomes a zero wait, so data already there is still noticed.
    return ::poll(&p, 1, left < 0 ? 0 : static_cast<int>(left)) > 0;
}

} // namespace

// One connection at a time, on one thread: every input is one fetch.
struct InputPeer::State {
    QMutex mutex;
    QByteArray input;
    Enough readFirst;
    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::thread acceptor;

    void Serve(int fd) {
        QByteArray read;
        // The 200 ms cover the whole first read, not each byte. Reading single bytes lets
        // readFirst stop it at the exact byte.
        QDeadlineTimer first(200);
        while (!readFirst(read) && WaitReadable(fd, first)) {
            char c;
            if (::recv(fd, &c, 1, 0) != 1)
                break;
            read += c;
        }
        QByteArray bytes;
        {
            // Copied under the lock and sent without it, so a slow client does not hold up
            // SetInput.
            QMutexLocker lock(&mutex);
            bytes = input;
        }
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + done,
                                     static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
        // A half close: the client reads every byte and then the end, never a reset.
        ::shutdown(fd, SHUT_WR);
        // Closing with unread data could reset the connection, so up to 2000 ms go into emptying
        // it.
        QDeadlineTimer drain(2000);
        char buf[4096];
        while (WaitReadable(fd, drain) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
};

InputPeer::InputPeer(Enough readFirst) : s_(std::make_unique<State>()) {
    s_->readFirst = std::move(readFirst);
    s_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s_->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(s_->listenFd, 16) != 0 ||
        ::getsockname(s_->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    // Port 0 was bound, so the system picked a free one and getsockname filled it in.
    s_->port = ntohs(a.sin_port);
    State* s = s_.get();
    s_->acceptor = std::thread([s] {
        while (!s->stop) {
            pollfd p{s->listenFd, POLLIN, 0};
            // The 50 ms poll lets the loop see the stop flag when nobody connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                s->Serve(fd);
        }
    });
}

InputPeer::~InputPeer() {
    s_->stop = true;
    // The join comes before the close, so the thread never polls a closed descriptor.
    s_->acceptor.join();
    ::close(s_->listenFd);
}

quint16 InputPeer::port() const {
    return s_->port;
}

void InputPeer::SetInput(const QByteArray& input) {
    QMutexLocker lock(&s_->mutex);
    s_->input = input;
}

} // namespace fuzz
