#include "peer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>

namespace testing_support {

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
        QThread::msleep(50);
    }
    return false;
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
    if (process_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

qint64 PeerProcess::pid() const { return process_.processId(); }

QByteArray PeerProcess::output() { return process_.readAll(); }

} // namespace testing_support
