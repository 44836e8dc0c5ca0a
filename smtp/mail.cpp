/*
 * Collects one mail in d_ and hands it to a Session for sending. Files are read when they are
 * added, so the session works from memory and the files may change or vanish before the send. The
 * last send's reason is kept beside the data and read after SendSync returns.
 */
#include "smtp/mail.h"

#include "platform/textfile.h"
#include "smtp/mime.h"
#include "smtp/session.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSslSocket>

namespace smtp {

void Mail::Reset() {
    // Starting from a fresh MailData means a field added later is cleared by default; a new
    // connection setting must be copied here to survive.
    MailData fresh;
    fresh.extraCaCertificates = d_.extraCaCertificates;
    fresh.implicitTlsPort = d_.implicitTlsPort;
    fresh.timeoutMs = d_.timeoutMs;
    d_ = fresh;
    lastError_.clear();
}

void Mail::SetCharset(const QString& charset) {
    d_.charset = charset.trimmed();
}

void Mail::ApplyCharset() {
    // EncodeText falls back for each text by itself; settling the name here makes Charset() report
    // a usable one too.
    if (!CharsetIsUsable(d_.charset))
        d_.charset = QStringLiteral("utf-8");
}

qint32 Mail::StartSSL() {
    if (!QSslSocket::supportsSsl())
        return kTlsFailed;
    d_.sslRequired = true;
    return 0;
}

void Mail::AddRecipient(const QString& name, const QString& address, qint32 kind) {
    // A kind outside the three would match neither the To nor the Cc list, and the recipient would
    // be named in no header.
    if (kind != kCc && kind != kBcc)
        kind = kTo;
    d_.recipients.append(Recipient{name, address, kind});
}

QString Mail::RecipientsText() const {
    QStringList addresses;
    // Bcc addresses are in this text as well, so it must not go into a header.
    for (const Recipient& r : d_.recipients)
        addresses << r.address.trimmed();
    return addresses.join(QStringLiteral(", "));
}

bool Mail::SetBodyFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading fails midway, so the error is checked before
    // the body is replaced.
    if (file.error() != QFileDevice::NoError)
        return false;
    d_.body = platform::DecodeText(bytes);
    return true;
}

bool Mail::AddAttachment(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Attachment a;
    a.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    a.fileName = QFileInfo(path).fileName();
    // The type is matched by the name's extension alone; the content is not examined.
    a.mimeType = QMimeDatabase().mimeTypeForFile(a.fileName, QMimeDatabase::MatchExtension).name();
    if (a.mimeType.isEmpty())
        a.mimeType = QStringLiteral("application/octet-stream");
    d_.attachments.append(a);
    return true;
}

qint32 Mail::SendSync() {
    Session session(d_, nullptr);
    const Outcome outcome = session.Run();
    lastError_ = outcome.error;
    return outcome.code;
}

void Mail::AddCaCertificates(const QList<QSslCertificate>& certificates) {
    d_.extraCaCertificates += certificates;
}

} // namespace smtp
