#pragma once
#include "smtp/maildata.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace smtp {

// Result codes of a send. 0 is success; 1 to 99 are failures found on our side; a refusal by
// the server gives the server's own reply code (400 to 599).
enum SendResult : qint32 {
    kSent = 0,
    kInvalidMail = 1,   // no server, no sender, no recipient, or an unusable address
    kConnectFailed = 2, // host not found, connection refused or lost
    kTlsFailed = 3,     // no TLS support, handshake failed, certificate not trusted
    kTimedOut = 4,
    kProtocolError = 5, // a reply we cannot read
    kStartTlsMissing = 6,
    kNoAuthMechanism = 7,
    kAborted = 8,
    kNoThread = 9, // the system would not make a thread to send it (a limit on the user's tasks)
};

// Body formats of SetBodyFormat.
enum BodyFormat : qint32 { kPlainText = 0, kHtml = 1 };

// One message and how to send it. A value: the pool sends its own copy.
class Mail {
public:
    Mail() = default;

    // The message is empty again. Connection settings (extra authorities, implicit TLS port,
    // time-out) stay.
    void Reset();

    // Charset of the text parts and of encoded header words. A text that does not fit it is sent
    // as UTF-8 instead, so no character is lost.
    void SetCharset(const QString& charset);
    QString Charset() const { return d_.charset; }
    // Settles the charset: a name this system cannot encode falls back to UTF-8.
    void ApplyCharset();

    // Sending goes over TLS: implicit TLS on the implicit TLS port, STARTTLS on any other.
    // 0 when TLS is available, non-zero when this system has no TLS support.
    qint32 StartSSL();
    bool SslRequired() const { return d_.sslRequired; }

    // "host" or "host:port" ("[v6 address]:port" too); the port defaults to 25, or to the
    // implicit TLS port when SSL is required.
    void SetServer(const QString& server) { d_.server = server; }
    QString Server() const { return d_.server; }
    void SetFromAddress(const QString& address) { d_.fromAddress = address; }
    QString FromAddress() const { return d_.fromAddress; }
    void SetFromName(const QString& name) { d_.fromName = name; }
    // Two empty texts: no authentication.
    void SetUserName(const QString& userName) { d_.userName = userName; }
    void SetPassword(const QString& password) { d_.password = password; }

    // One more recipient; the name may be empty. kind: kTo, kCc or kBcc (others count as kTo).
    void AddRecipient(const QString& name, const QString& address, qint32 kind = kTo);
    const QList<Recipient>& Recipients() const { return d_.recipients; }
    // The recipients' addresses, comma separated (the pool's report of a mail).
    QString RecipientsText() const;

    void SetSubject(const QString& subject) { d_.subject = subject; }
    QString Subject() const { return d_.subject; }
    void SetBodyText(const QString& text) { d_.body = text; }
    QString BodyText() const { return d_.body; }
    // Reads the body from a text file now (UTF-8, or Latin-1 when it is not valid UTF-8); the
    // file may go right after. False when it cannot be read; the body is then unchanged.
    bool SetBodyFromFile(const QString& path);
    void SetBodyFormat(qint32 format) { d_.html = format == kHtml; }
    qint32 GetBodyFormat() const { return d_.html ? kHtml : kPlainText; }

    // Reads the file now and attaches it under its own file name. False when it cannot be read.
    bool AddAttachment(const QString& path);
    int AttachmentCount() const { return static_cast<int>(d_.attachments.size()); }

    // Sends on the calling thread and returns when done: 0 when sent, else a SendResult or the
    // server's reply code, with the reason in LastError().
    qint32 SendSync();
    QString LastError() const { return lastError_; }

    // Authorities trusted besides the system's (for a private mail server).
    void AddCaCertificates(const QList<QSslCertificate>& certificates);
    // The port on which TLS starts with the connection instead of by STARTTLS (465).
    void SetImplicitTlsPort(quint16 port) { d_.implicitTlsPort = port; }
    // Longest wait for any one step: connecting, a handshake, a reply, a write.
    void SetTimeout(int milliseconds) { d_.timeoutMs = milliseconds; }

    const MailData& Data() const { return d_; }

private:
    MailData d_;
    QString lastError_;
};

} // namespace smtp
