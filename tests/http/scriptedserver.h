#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace http_test {

// One accepted connection of a ScriptedServer, driven by the server's script on a thread of
// its own. Every read waits at most its time-out.
class ScriptedConnection {
public:
    explicit ScriptedConnection(int fd) : fd_(fd) {}
    ~ScriptedConnection();

    // Reads up to and including the first CR LF CR LF; what was read (may be short on time-out).
    QByteArray ReadRequest(int timeoutMs = 5000);
    // Reads exactly n bytes, or fewer on time-out or close.
    QByteArray ReadExactly(int n, int timeoutMs = 5000);
    // True when the peer closes (or resets) within timeoutMs, after discarding what it sends.
    bool WaitForPeerClose(int timeoutMs = 5000);
    bool Send(const QByteArray& bytes);
    void Pause(int ms);
    // Closes so that the peer sees a reset.
    void Reset();
    void Close();
    int fd() const { return fd_; }

private:
    int fd_;
    QByteArray pending_; // read past the end of a request
};

// A TCP server on 127.0.0.1 that runs a script for every connection it accepts and records
// the requests that the scripts read.
class ScriptedServer {
public:
    using Script = std::function<void(ScriptedConnection&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const;
    int connections() const { return connections_.load(); }
    // Requests read by ReadRequest, in the order they came.
    QList<QByteArray> requests() const;
    // Every byte the scripts read, per connection.
    void Record(const QByteArray& request);

private:
    void AcceptLoop();

    Script script_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> open_;
    QList<QByteArray> requests_;
};

// A reply with a status line, headers and body, each header line ended by CR LF.
QByteArray HttpReply(const QByteArray& statusLine, const QList<QByteArray>& headers,
                     const QByteArray& body);

// A script that reads the request and sends the reply, then closes.
ScriptedServer::Script Answer(const QByteArray& reply);

} // namespace http_test
