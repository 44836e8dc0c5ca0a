#pragma once
#include "smtp/mail.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace testing_support {

// A test certificate authority and two server certificates for localhost and 127.0.0.1: one
// signed by that authority, one by a stranger. Made once per test process with openssl.
struct TestPki {
    QString caFile;
    QList<QSslCertificate> ca;
    QString serverCert, serverKey;     // signed by ca
    QString strangerCert, strangerKey; // signed by another authority
    QString error;                     // set when making them failed

    static const TestPki& Get();
};

// aiosmtpd on a free loopback port, run by tests/smtp/smtp_peer.py, which writes every message
// it accepts (envelope, raw data, and the message as Python's MIME parser reads it) to a file.
class SmtpPeer {
public:
    struct Options {
        QString mode = QStringLiteral("plain"); // plain, starttls, tls
        QString auth;                           // "user:password" required
        QStringList excludeMechanisms;
        QString refuseDomain;
        bool noEhlo = false;
        bool strangerCertificate = false;
        bool countOnly = false;
    };

    bool Start(const Options& options);
    bool Start() { return Start(Options{}); }
    QString error() const { return error_; }
    quint16 port() const { return port_; }
    // "127.0.0.1:port", as SMTPHost would hold it.
    QString server() const;

    // The messages received so far, in order.
    QList<QJsonObject> Messages() const;
    bool WaitForMessages(int count, int timeoutMs = 15000) const;

private:
    TempFolder out_;
    PeerProcess process_;
    quint16 port_ = 0;
    QString error_;
};

// A server on 127.0.0.1 that accepts connections and then says nothing.
class SilentServer {
public:
    bool Listen() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                held_ << s;
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    int connections() const { return static_cast<int>(held_.size()); }

private:
    QTcpServer server_;
    QList<QTcpSocket*> held_;
};

// What one OnSent reported, and on which thread.
struct SentEvent {
    qint32 lRet = -1;
    QString errDesc;
    qint32 key = 0;
    QString param;
    QString sender;
    QString recipients;
    QThread* thread = nullptr;
};

// Sends the mail through a fresh pool made on this thread and collects every OnSent until the
// pool reports no mail in progress (or timeoutMs passed), then shuts the pool down.
QList<SentEvent> SendThroughPool(const smtp::Mail& mail, qint32 key = 7,
                                 const QString& param = QStringLiteral("param"),
                                 int timeoutMs = 20000);

// A mail from watcher@vantorel.test to the given server, charset iso-8859-1, one recipient.
smtp::Mail TestMail(const QString& server);

// The server script of these tests.
QString PeerScript();

// Decodes a base64 field of a received message ("payload_b64", "raw_b64").
QByteArray Base64Field(const QJsonObject& object, const char* name);

} // namespace testing_support
