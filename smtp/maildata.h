#pragma once
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace smtp {

// Where a recipient goes: the To line, the Cc line, or the envelope only.
enum RecipientKind : qint32 { kTo = 0, kCc = 1, kBcc = 2 };

struct Recipient {
    QString name;
    QString address;
    qint32 kind = kTo;
};

struct Attachment {
    QString fileName; // without folder, as the receiver sees it
    QString mimeType;
    QByteArray data;
};

// Everything one mail needs, copied as a value into the pool's threads.
struct MailData {
    QString charset = QStringLiteral("utf-8");
    bool sslRequired = false;
    QString server;
    QString fromAddress;
    QString fromName;
    QString userName;
    QString password;
    QList<Recipient> recipients;
    QString subject;
    QString body;
    bool html = false;
    QList<Attachment> attachments;

    // Connection settings; they survive a reset of the message.
    QList<QSslCertificate> extraCaCertificates;
    quint16 implicitTlsPort = 465;
    int timeoutMs = 30000;
};

} // namespace smtp
