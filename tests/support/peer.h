#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

// A free TCP port on 127.0.0.1 (bound once and released).
quint16 FreeLoopbackPort();

// True once something accepts connections on 127.0.0.1:port, or false after timeoutMs.
bool WaitForPort(quint16 port, int timeoutMs);

// A listener on 127.0.0.1 whose connects hang: its queue of one place is filled at once and it
// never accepts, so the system drops the SYN of every further connect (as a host that does not
// answer does) until the listener goes; then they are refused.
class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    // True once the queue is full and a probe's connect was seen to hang.
    bool ok() const { return ok_; }
    quint16 port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const;

private:
    int listen_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
    bool ok_ = false;
};

// A real peer server started by a test and stopped by its PID when the object goes.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts program with args; returns false (with the reason in error()) when it does not
    // start or, given a port, does not listen on it within timeoutMs.
    bool Start(const QString& program, const QStringList& args, quint16 port = 0,
               int timeoutMs = 10000);
    void Stop();
    qint64 pid() const;
    QString error() const { return error_; }
    QByteArray output();

private:
    QProcess process_;
    QString error_;
};

} // namespace testing_support
