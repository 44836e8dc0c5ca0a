/*
 * Assembles the text of a mail and prepares it for the DATA command. BuildMessage writes the
 * headers, then either a single text part or a multipart body with one part per attachment,
 * leaving charsets, encoding and folding to the mime functions. DotStuff runs last, over the
 * finished message, since it looks at the final line starts and adds the end mark.
 */
#include "smtp/message.h"

#include "smtp/endpoint.h"
#include "smtp/mime.h"

#include <QUuid>

namespace smtp {
namespace {

QByteArray TextPartHeaders(const EncodedText& text, bool html) {
    return QByteArray("Content-Type: ") + (html ? "text/html" : "text/plain") +
           "; charset=" + text.charset + "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

QByteArray QuotedParameter(const QString& value) {
    QByteArray quoted = CleanHeaderText(value).toLatin1();
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too and the quote would end the parameter early.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

// The file name parameters: a plain quoted name when it is ASCII, else RFC 2231's form for
// Content-Disposition and an encoded word for readers that only know Content-Type's name.
QByteArray AttachmentHeaders(const Attachment& a) {
    const QString name = CleanHeaderText(a.fileName);
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x7f;
    QByteArray type = "Content-Type: " + a.mimeType.toLatin1();
    QByteArray disposition = "Content-Disposition: attachment";
    if (ascii) {
        type += ";\r\n name=" + QuotedParameter(name);
        disposition += ";\r\n filename=" + QuotedParameter(name);
    } else {
        // A long name gives several encoded words. Joining them with a line break and a blank
        // makes each one a continuation line of the same header.
        type += ";\r\n name=\"" + EncodedWords(name, QStringLiteral("utf-8")).join("\r\n ") + '"';
        disposition += ";\r\n filename*=utf-8''" + name.toUtf8().toPercentEncoding();
    }
    return type + "\r\n" + disposition + "\r\nContent-Transfer-Encoding: base64\r\n";
}

QList<QByteArray> AddressListTokens(const MailData& mail, qint32 kind) {
    QList<QByteArray> tokens;
    for (const Recipient& r : mail.recipients) {
        if (r.kind != kind)
            continue;
        // The comma is glued to the previous mailbox's last token, so FoldHeader can break the
        // line after a comma but not before it.
        if (!tokens.isEmpty())
            tokens.last() += ',';
        tokens +=
            MailboxTokens(r.name, EnvelopeAddress(r.address).value_or(QByteArray()), mail.charset);
    }
    return tokens;
}

} // namespace

QByteArray BuildMessage(const MailData& mail, const QDateTime& now) {
    const QByteArray from = EnvelopeAddress(mail.fromAddress).value_or(QByteArray());
    const qsizetype at = from.lastIndexOf('@');
    // The sender's domain makes up the right side of the Message-ID; when the sender gives no
    // usable address, "localhost" keeps the ID well formed.
    const QByteArray idDomain = at > 0 ? from.mid(at + 1) : QByteArray("localhost");

    QByteArray out;
    out += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
           idDomain + ">\r\n";
    out += FoldHeader("From", MailboxTokens(mail.fromName, from, mail.charset));
    // Only To and Cc lists are built. Bcc recipients appear in no header, so the other receivers
    // do not learn of them; a mail with nothing but Bcc gets the empty group below.
    const QList<QByteArray> to = AddressListTokens(mail, kTo);
    const QList<QByteArray> cc = AddressListTokens(mail, kCc);
    if (!to.isEmpty())
        out += FoldHeader("To", to);
    if (!cc.isEmpty())
        out += FoldHeader("Cc", cc);
    if (to.isEmpty() && cc.isEmpty())
        out += "To: undisclosed-recipients:;\r\n";
    out += FoldHeader("Subject", UnstructuredTokens(mail.subject, mail.charset));
    out += "MIME-Version: 1.0\r\n";

    QString body = ToCrlf(mail.body);
    // A body with text ends in a line break, so the last line is complete; an empty body stays
    // empty.
    if (!body.isEmpty() && !body.endsWith(QStringLiteral("\r\n")))
        body += QStringLiteral("\r\n");
    // Encoding comes before the part headers because it decides the charset they name: the wanted
    // one, or UTF-8 when the text does not fit.
    const EncodedText text = EncodeText(body, mail.charset);
    if (mail.attachments.isEmpty()) {
        out += TextPartHeaders(text, mail.html);
        out += "\r\n";
        out += QuotedPrintable(text.bytes);
        return out;
    }

    // "=_" never occurs in quoted-printable or base64, so the boundary cannot meet a part's text.
    const QByteArray boundary = "=_part_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n";
    out += TextPartHeaders(text, mail.html);
    out += "\r\n";
    out += QuotedPrintable(text.bytes);
    for (const Attachment& a : mail.attachments) {
        // The line break before the dashes belongs to the delimiter, not to the part above it, so
        // it adds nothing to an attachment's data.
        out += "\r\n--" + boundary + "\r\n";
        out += AttachmentHeaders(a);
        out += "\r\n";
        out += Base64Lines(a.data);
    }
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

QByteArray DotStuff(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 8);
    // The search below needs a line break before the dot, so a dot at the very start is handled
    // apart.
    if (message.startsWith('.'))
        out += '.';
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = message.indexOf("\r\n.", from);
        if (hit < 0)
            break;
        // Copies up to and including the dot, then adds the second one. For "a\r\n.b" the hit is
        // 1, four bytes are copied, and the result is "a\r\n..b". The search resumes after the
        // dot, so directly following dot lines are found as well.
        out.append(message.constData() + from, hit + 3 - from);
        out += '.';
        from = hit + 3;
    }
    out.append(message.constData() + from, message.size() - from);
    // The end mark counts only on a line of its own, so a missing final line break is added first;
    // an existing one is not doubled.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    out += ".\r\n";
    return out;
}

} // namespace smtp
