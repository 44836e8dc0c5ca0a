// What a real SMTP server receives from us, read back with Python's MIME parser.
#include "smtppeer.h"

#include "smtp/mail.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testing_support;
using smtp::Mail;

namespace {

// The first part is the text body; attachments follow it. A message without parts gives an empty
// object, so the caller's comparisons fail.
QJsonObject TextPart(const QJsonObject& message) {
    return message.value("parts").toArray().at(0).toObject();
}

// Each test gets its own server and its own count, because googletest builds a new fixture for
// every test.
class SmtpMessageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer_.Start()) << peer_.error().toStdString(); }

    // Sends a mail, blocks until the server has it and returns the server's view of it. An empty
    // object means the message did not arrive, so callers check for that before reading fields.
    QJsonObject SendAndReceive(const Mail& mail) {
        // The parameter is const, so the send works on a copy.
        Mail copy = mail;
        const qint32 result = copy.SendSync();
        EXPECT_EQ(result, 0) << copy.LastError().toStdString();
        // The server keeps all messages of a test in one list. With two sent before, this mail has
        // index 2 and the wait is for 3 messages, so an older one is never mistaken for it.
        const int before = sent_++;
        if (!peer_.WaitForMessages(sent_))
            return {};
        return peer_.Messages().at(before);
    }

    SmtpPeer peer_;
    int sent_ = 0;
};

TEST_F(SmtpMessageTest, RecipientsSubjectAndHeadersArriveAsSent) {
    Mail mail = TestMail(peer_.server());
    // Drops what TestMail filled in, its recipient included, so the list compared below holds just
    // the people added here.
    mail.Reset();
    mail.SetCharset(QStringLiteral("iso-8859-1"));
    mail.ApplyCharset();
    mail.SetServer(peer_.server());
    mail.SetFromAddress(QStringLiteral("watcher@vantorel.test"));
    mail.SetFromName(QStringLiteral("Vantorel Watcher"));
    mail.AddRecipient(QStringLiteral("Anna Müller"), QStringLiteral("anna@example.test"), 0);
    // The worker keeps the leading blank of an entry without a name.
    mail.AddRecipient(QString(), QStringLiteral(" bob@example.test"), 0);
    // A comma separates addresses and quotes delimit names in a header, so this name arrives as
    // one recipient only if it is quoted and escaped.
    mail.AddRecipient(QStringLiteral("Smith, John \"JJ\""), QStringLiteral("john@example.test"), 0);
    mail.AddRecipient(QStringLiteral("Копия"), QStringLiteral("copy@example.test"), smtp::kCc);
    mail.AddRecipient(QStringLiteral("Hidden"), QStringLiteral("hidden@example.test"), smtp::kBcc);
    // The low quotes, the dash and the euro sign do not exist in iso-8859-1, the charset set
    // above, yet the subject must arrive complete.
    const QString subject = QStringLiteral("Gefunden: „Größe“ – 5 € at http://shop.example/p?a=1");
    mail.SetSubject(subject);
    mail.SetBodyText(QStringLiteral("Hello"));

    const QJsonObject m = SendAndReceive(mail);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_EQ(m.value("mail_from").toString(), "watcher@vantorel.test");
    // These are the envelope recipients, in the order added and without the leading blank. The Bcc
    // address belongs here, while the check on the header names further down makes sure that it is
    // not shown to the others.
    EXPECT_EQ(m.value("rcpt_tos").toArray(),
              QJsonArray({"anna@example.test", "bob@example.test", "john@example.test",
                          "copy@example.test", "hidden@example.test"}));
    EXPECT_EQ(m.value("subject").toString(), subject);
    const QJsonArray to = m.value("to").toArray();
    ASSERT_EQ(to.size(), 3);
    EXPECT_EQ(to.at(0).toObject().value("name").toString(), QStringLiteral("Anna Müller"));
    EXPECT_EQ(to.at(0).toObject().value("addr").toString(), "anna@example.test");
    EXPECT_EQ(to.at(1).toObject().value("name").toString(), "");
    EXPECT_EQ(to.at(1).toObject().value("addr").toString(), "bob@example.test");
    EXPECT_EQ(to.at(2).toObject().value("name").toString(), "Smith, John \"JJ\"");
    const QJsonArray cc = m.value("cc").toArray();
    ASSERT_EQ(cc.size(), 1);
    EXPECT_EQ(cc.at(0).toObject().value("name").toString(), QStringLiteral("Копия"));
    const QJsonObject from = m.value("from").toArray().at(0).toObject();
    EXPECT_EQ(from.value("name").toString(), "Vantorel Watcher");
    EXPECT_EQ(from.value("addr").toString(), "watcher@vantorel.test");
    EXPECT_TRUE(m.value("date_valid").toBool()) << m.value("date").toString().toStdString();
    // The part after the @ is the domain of the sender's address.
    EXPECT_TRUE(m.value("message_id").toString().endsWith("@vantorel.test>"));
    EXPECT_FALSE(m.value("header_names").toArray().contains("Bcc"));
    EXPECT_TRUE(m.value("defects").toArray().isEmpty());
    // Folded headers: no line of the raw message header is longer than 78 characters.
    const QByteArray raw = Base64Field(m, "raw_b64");
    // The limit is 79 because splitting at \n leaves the \r on each line: 78 characters and one
    // \r. Only the part before the first empty line is header.
    for (const QByteArray& line : raw.left(raw.indexOf("\r\n\r\n")).split('\n'))
        EXPECT_LE(line.size(), 79) << line.constData();
}

// The chosen charset is kept when it can hold the whole body: "Grüße" fits iso-8859-1, "5 €" does
// not and goes out as utf-8. An unknown charset name also leads to utf-8, even for plain ASCII.
TEST_F(SmtpMessageTest, BodyGoesAsPlainOrHtmlInTheCharsetOrInUtf8WhenItDoesNotFit) {
    struct Case {
        QString body;
        qint32 format;
        QString charset;
        const char* contentType;
        const char* sentCharset;
    } cases[] = {
        {QStringLiteral("Grüße aus Köln\n"), smtp::kPlainText, "iso-8859-1", "text/plain",
         "iso-8859-1"},
        {QStringLiteral("<html><body><p>Grüße</p></body></html>\n"), smtp::kHtml, "iso-8859-1",
         "text/html", "iso-8859-1"},
        {QStringLiteral("Preis: 5 € – Привет 😀\n"), smtp::kPlainText, "iso-8859-1", "text/plain",
         "utf-8"},
        {QStringLiteral("<p>Привет</p>\n"), smtp::kHtml, "iso-8859-1", "text/html", "utf-8"},
        {QStringLiteral("ascii only\n"), smtp::kPlainText, "no-such-charset", "text/plain",
         "utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        Mail mail = TestMail(peer_.server());
        mail.SetCharset(c.charset);
        mail.ApplyCharset();
        mail.SetBodyText(c.body);
        mail.SetBodyFormat(c.format);
        const QJsonObject m = SendAndReceive(mail);
        ASSERT_FALSE(m.isEmpty());
        const QJsonObject part = TextPart(m);
        EXPECT_EQ(m.value("parts").toArray().size(), 1);
        EXPECT_EQ(part.value("content_type").toString(), c.contentType);
        EXPECT_EQ(part.value("charset").toString(), c.sentCharset);
        // These bodies end with a line break already, so only its form changes; a body without one
        // gets one added, as the next test shows.
        EXPECT_EQ(part.value("text").toString(), QString(c.body).replace("\n", "\r\n"));
    }
}

// Lines that SMTP or quoted-printable treat specially come out as they went in.
TEST_F(SmtpMessageTest, DotsLongLinesAndLineBreaksSurviveTransport) {
    // 80 times 5 characters plus 4 make a line of 404, which has to be split for transport and
    // joined again. The final "=" is the escape character of quoted-printable and must itself be
    // encoded.
    const QString longLine = QString(QStringLiteral("word ")).repeated(80) + QStringLiteral("end=");
    // A line with a single dot ends the message in SMTP, so such lines stand at the start, in the
    // middle and at the very end. The body also mixes \n, \r\n and a lone \r, and has blanks
    // before a break.
    const QString body =
        QStringLiteral(".\n..\n.hidden\nnot last.\n\rtrailing blanks   \nmac\rline\r\n") +
        longLine + QStringLiteral("\nCRLF.\r\n.");
    Mail mail = TestMail(peer_.server());
    mail.SetBodyText(body);
    mail.SetSubject(QString(QStringLiteral("long subject ")).repeated(20));
    const QJsonObject m = SendAndReceive(mail);
    ASSERT_FALSE(m.isEmpty());
    QString expected = body;
    // The order matters: \r\n is reduced first, or each would count as two breaks. "mac\rline\r\n"
    // becomes "mac\nline\n" and then "mac\r\nline\r\n".
    expected.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n");
    EXPECT_EQ(TextPart(m).value("text").toString(), expected + "\r\n");
    EXPECT_EQ(m.value("subject").toString(), QString(QStringLiteral("long subject ")).repeated(20));
    // The limit covers body lines too: 78 characters and the \r that the split leaves behind.
    for (const QByteArray& line : Base64Field(m, "raw_b64").split('\n'))
        EXPECT_LE(line.size(), 79);
}

TEST_F(SmtpMessageTest, AttachmentsDecodeToTheFiles) {
    TempFolder folder;
    QByteArray binary;
    // 7 is odd, so each run of 256 bytes contains every value once, with NUL, CR and LF among
    // them, and the next run is shifted by one: i = 256 gives 1793 & 0xff = 1. Damage to any byte
    // value would show.
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7 + i / 256) & 0xff);
    const QByteArray text = QStringLiteral("Log line ä\r\n.\r\n").toUtf8();
    const QString binaryPath = folder.file(QStringLiteral("db.mdb"));
    // The umlaut and the quotes must both survive in the file name of the part's header.
    const QString textPath = folder.file(QStringLiteral("Bericht März \"final\".log"));
    for (auto [path, data] : {std::pair{binaryPath, binary}, {textPath, text}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Mail mail = TestMail(peer_.server());
    mail.SetBodyText(QStringLiteral("Two files attached."));
    ASSERT_TRUE(mail.AddAttachment(binaryPath));
    ASSERT_TRUE(mail.AddAttachment(textPath));
    // The files are read when attached: they may change or go before the send.
    QFile::remove(binaryPath);

    const QJsonObject m = SendAndReceive(mail);
    ASSERT_FALSE(m.isEmpty());
    const QJsonArray parts = m.value("parts").toArray();
    // The body comes first, then the attachments in the order they were added.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts.at(0).toObject().value("text").toString(), "Two files attached.\r\n");
    EXPECT_EQ(parts.at(1).toObject().value("filename").toString(), "db.mdb");
    EXPECT_EQ(parts.at(1).toObject().value("disposition").toString(), "attachment");
    EXPECT_EQ(Base64Field(parts.at(1).toObject(), "payload_b64"), binary);
    EXPECT_EQ(parts.at(2).toObject().value("filename").toString(),
              QStringLiteral("Bericht März \"final\".log"));
    // An attachment is compared byte for byte: unlike a body, its line breaks are not rewritten
    // and the line with a single dot stays as it is.
    EXPECT_EQ(Base64Field(parts.at(2).toObject(), "payload_b64"), text);
    EXPECT_TRUE(m.value("defects").toArray().isEmpty());
}

TEST_F(SmtpMessageTest, BodyFromFileIsReadAtOnce) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("1234.tmp"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<p>Keyword ünd mehr</p>\n").toUtf8());
    }
    Mail mail = TestMail(peer_.server());
    // Clears the text from TestMail, so what is sent can only come from the file.
    mail.SetBodyText(QString());
    ASSERT_TRUE(mail.SetBodyFromFile(path));
    QFile::remove(path);
    // The text keeps its \n in memory; the change to \r\n appears only in the received message.
    // The "ü" shows that the file was read as UTF-8.
    EXPECT_EQ(mail.BodyText(), QStringLiteral("<p>Keyword ünd mehr</p>\n"));
    mail.SetBodyFormat(smtp::kHtml);
    const QJsonObject m = SendAndReceive(mail);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_EQ(TextPart(m).value("content_type").toString(), "text/html");
    EXPECT_EQ(TextPart(m).value("text").toString(), QStringLiteral("<p>Keyword ünd mehr</p>\r\n"));
}

// Texts from a web page end up in the subject and names: they must not add headers or recipients.
TEST_F(SmtpMessageTest, LineBreaksInHeaderTextsAddNoHeader) {
    // Line breaks are tried in the subject and in a recipient's name, as both end up in header
    // lines.
    Mail mail = TestMail(peer_.server());
    mail.SetSubject(QStringLiteral("Found\r\nBcc: evil@attacker.test\r\n\r\nbody"));
    mail.AddRecipient(QStringLiteral("Eve\r\nX-Injected: 1"), QStringLiteral("eve@example.test"));
    const QJsonObject m = SendAndReceive(mail);
    ASSERT_FALSE(m.isEmpty());
    const QJsonArray names = m.value("header_names").toArray();
    EXPECT_FALSE(names.contains("Bcc"));
    EXPECT_FALSE(names.contains("X-Injected"));
    // The first address is the recipient TestMail sets; nothing from the subject has joined the
    // envelope.
    EXPECT_EQ(m.value("rcpt_tos").toArray(), QJsonArray({"anna@example.test", "eve@example.test"}));
    // The \r and the \n each turn into a blank, hence the two blanks after "Found", and the rest
    // stays as ordinary subject text.
    EXPECT_TRUE(m.value("subject").toString().startsWith("Found  Bcc: evil@attacker.test"));
}

// Needs a server that refuses EHLO, and that option must be given to Start, so the test runs its
// own peer and not the fixture's.
TEST(SmtpOldServer, RefusedEhloFallsBackToHelo) {
    SmtpPeer peer;
    SmtpPeer::Options options;
    options.noEhlo = true;
    ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
    Mail mail = TestMail(peer.server());
    EXPECT_EQ(mail.SendSync(), 0) << mail.LastError().toStdString();
    ASSERT_TRUE(peer.WaitForMessages(1));
    // The HELO name is the client's address written as a literal in brackets, the form SMTP uses
    // when there is no host name to give.
    EXPECT_EQ(peer.Messages().at(0).value("helo").toString(), "[127.0.0.1]");
}

} // namespace
