/*
 * Exercises the mail code's units one at a time: server text, envelope addresses, server replies,
 * dot stuffing, the Mail object and the sender pool's thread limit. The text tests pass a string
 * to one function and compare the result, where an empty optional stands for refused input. The
 * reply test feeds lines one by one into a parser that keeps state between them until a reply is
 * complete. The Mail tests change an object through its setters and read it back; the one that
 * calls SendSync uses a local listener to show that a bad mail is refused.
 */
#include "smtp/endpoint.h"
#include "smtp/mail.h"
#include "smtp/message.h"
#include "smtp/reply.h"
#include "smtp/senderpool.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace smtp;

// A port in the text wins over the default, and surrounding blanks are dropped: "
// mail.example.test:2525 " with default 25 gives port 2525. A bare "::1" is read whole as a host,
// so an IPv6 address needs brackets to carry a port. Port 0, 65536, a service name and an empty
// port are all refused rather than replaced by the default.
TEST(SmtpServerText, ParsesHostAndPort) {
    struct Case {
        const char* text;
        quint16 defaultPort;
        const char* host; // nullptr: invalid
        quint16 port;
    } cases[] = {
        {"mail.example.test", 25, "mail.example.test", 25},
        {"mail.example.test", 465, "mail.example.test", 465},
        {" mail.example.test:2525 ", 25, "mail.example.test", 2525},
        {"[::1]:2526", 25, "::1", 2526},
        {"::1", 25, "::1", 25},
        {"127.0.0.1:587", 465, "127.0.0.1", 587},
        {"", 25, nullptr, 0},
        {":25", 25, nullptr, 0},
        {"host:", 25, nullptr, 0},
        {"host:0", 25, nullptr, 0},
        {"host:65536", 25, nullptr, 0},
        {"host:smtp", 25, nullptr, 0},
        {"[::1", 25, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = ParseServer(QString::fromLatin1(c.text), c.defaultPort);
        // A null host marks a text that must be refused; the loop moves on because there is no
        // endpoint to look into.
        if (!c.host) {
            EXPECT_FALSE(endpoint.has_value());
            continue;
        }
        // ASSERT leaves the test here, since the next two lines dereference the optional.
        ASSERT_TRUE(endpoint.has_value());
        EXPECT_EQ(endpoint->host, QString::fromLatin1(c.host));
        EXPECT_EQ(endpoint->port, c.port);
    }
}

TEST(SmtpAddress, AcceptsOnlyAddressesThatCannotBreakTheEnvelope) {
    // value_or turns a refusal into empty text, so a wrong refusal shows up as a failed comparison
    // and not as access to an empty optional.
    EXPECT_EQ(EnvelopeAddress(" bob@example.test").value_or(""), "bob@example.test");
    // A domain outside ASCII is accepted in its xn-- form, which plain SMTP can carry.
    EXPECT_EQ(EnvelopeAddress(QStringLiteral("x@bücher.example")).value_or(""),
              "x@xn--bcher-kva.example");
    // In an SMTP command the address stands between angle brackets on one line, so a ">" or a line
    // break inside it could end the command and begin another one.
    for (const char* bad :
         {"", "bob", "@example.test", "bob@", "bo b@example.test", "<bob@example.test>",
          "bob@example.test>\r\nRCPT TO:<evil@x.test", "bob@example.test\nDATA"})
        EXPECT_FALSE(EnvelopeAddress(QString::fromLatin1(bad)).has_value()) << bad;
    // The part before the @ has no ASCII form like that of a domain, so a letter outside ASCII
    // there means refusal.
    EXPECT_FALSE(EnvelopeAddress(QStringLiteral("jürgen@example.test")).has_value());
}

TEST(SmtpReplyParser, ReadsSingleAndMultiLineReplies) {
    ReplyParser parser;
    // A hyphen after the code announces further lines, a blank marks the last one; the parser
    // therefore asks for more twice and completes on the third line.
    ASSERT_EQ(parser.Feed("250-mail.example.test"), ReplyParser::Status::NeedMore);
    ASSERT_EQ(parser.Feed("250-AUTH PLAIN LOGIN"), ReplyParser::Status::NeedMore);
    ASSERT_EQ(parser.Feed("250 STARTTLS"), ReplyParser::Status::Complete);
    Reply r = parser.Take();
    EXPECT_EQ(r.code, 250);
    EXPECT_EQ(r.lines, QStringList({"mail.example.test", "AUTH PLAIN LOGIN", "STARTTLS"}));
    // The same parser goes on after Take, so Take must leave no lines of the earlier reply behind.
    // A code with no text after it is a complete reply.
    ASSERT_EQ(parser.Feed("354"), ReplyParser::Status::Complete);
    EXPECT_EQ(parser.Take().code, 354);

    for (const QList<QByteArray>& bad :
         QList<QList<QByteArray>>{{"25"}, {"abc ok"}, {"250+x"}, {"099 x"}, {"250-a", "251 b"}}) {
        // Each case gets a fresh parser, and the status after its last line is what counts. For
        // {"250-a", "251 b"} the first line is well formed; the reply becomes malformed when the
        // second one brings a different code.
        ReplyParser p;
        ReplyParser::Status s = ReplyParser::Status::NeedMore;
        for (const QByteArray& line : bad)
            s = p.Feed(line);
        EXPECT_EQ(s, ReplyParser::Status::Malformed) << bad.join('|').constData();
    }
}

TEST(SmtpDotStuffing, DoublesLeadingDotsAndEndsWithTheLoneDot) {
    // Three of the four lines start with a dot and get one more: ".a" becomes "..a", "." becomes
    // ".." and "..c" becomes "...c". The lone dot that ends the data is added afterwards and is
    // not doubled.
    EXPECT_EQ(DotStuff(".a\r\nb\r\n.\r\n..c\r\n"), "..a\r\nb\r\n..\r\n...c\r\n.\r\n");
    // Text without a final line break gets one first, because the closing dot must stand on a line
    // of its own.
    EXPECT_EQ(DotStuff("no break"), "no break\r\n.\r\n");
}

TEST(SmtpMail, ResetEmptiesTheMessageAndKeepsConnectionSettings) {
    Mail mail;
    EXPECT_EQ(mail.BodyText(), QString());
    mail.SetBodyText(QStringLiteral("x"));
    mail.SetSubject(QStringLiteral("s"));
    mail.AddRecipient({}, QStringLiteral("a@example.test"));
    mail.SetBodyFormat(kHtml);
    mail.SetImplicitTlsPort(10465);
    mail.Reset();
    EXPECT_EQ(mail.BodyText(), QString());
    EXPECT_EQ(mail.Subject(), QString());
    EXPECT_TRUE(mail.Recipients().isEmpty());
    EXPECT_EQ(mail.GetBodyFormat(), kPlainText);
    EXPECT_FALSE(mail.SslRequired());
    // The port set before Reset is still there, unlike the body, subject, recipients and format
    // above.
    EXPECT_EQ(mail.Data().implicitTlsPort, 10465);
}

TEST(SmtpMail, UnknownCharsetFallsBackToUtf8) {
    Mail mail;
    mail.SetCharset(QStringLiteral("no-such-charset"));
    // The charset name is read back only after ApplyCharset, so the test says nothing about its
    // value between the two calls.
    mail.ApplyCharset();
    EXPECT_EQ(mail.Charset(), QStringLiteral("utf-8"));
    mail.SetCharset(QStringLiteral("iso-8859-1"));
    mail.ApplyCharset();
    EXPECT_EQ(mail.Charset(), QStringLiteral("iso-8859-1"));
}

TEST(SmtpMail, AFileThatCannotBeReadIsRefused) {
    Mail mail;
    mail.SetBodyText(QStringLiteral("kept"));
    EXPECT_FALSE(mail.SetBodyFromFile(QStringLiteral("/nonexistent/body.txt")));
    // A failed read must leave the earlier body in place and not empty it.
    EXPECT_EQ(mail.BodyText(), QStringLiteral("kept"));
    EXPECT_FALSE(mail.AddAttachment(QStringLiteral("/nonexistent/db.mdb")));
    EXPECT_EQ(mail.AttachmentCount(), 0);
}

// Nothing connects for a mail that cannot be sent; a listening server sees no connection.
TEST(SmtpMail, InvalidMailFailsBeforeConnecting) {
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which the server text then names.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    struct Case {
        const char* name;
        std::function<void(Mail&)> change;
    } cases[] = {
        {"no server", [](Mail& m) { m.SetServer(QString()); }},
        {"blank server", [](Mail& m) { m.SetServer(QStringLiteral("   ")); }},
        {"bad port", [](Mail& m) { m.SetServer(QStringLiteral("127.0.0.1:99999")); }},
        {"no sender", [](Mail& m) { m.SetFromAddress(QString()); }},
        {"bad sender", [](Mail& m) { m.SetFromAddress(QStringLiteral("a@b>\r\nRSET")); }},
        {"no recipient",
         [&](Mail& m) {
             // Reset drops the recipient that the loop added. Server and sender are then set
             // again, so that the missing recipient is the one thing wrong.
             m.Reset();
             m.SetServer(server);
             m.SetFromAddress(QStringLiteral("a@b.test"));
         }},
        {"bad recipient", [](Mail& m) { m.AddRecipient({}, QStringLiteral("x@y.test>\r\nDATA")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mail mail;
        mail.SetServer(server);
        mail.SetFromAddress(QStringLiteral("watcher@vantorel.test"));
        mail.AddRecipient({}, QStringLiteral("anna@example.test"));
        // The mail is complete up to here; each case spoils one thing, so the refusal can be
        // traced to it.
        c.change(mail);
        EXPECT_EQ(mail.SendSync(), kInvalidMail);
        EXPECT_FALSE(mail.LastError().isEmpty());
    }
    EXPECT_FALSE(listener.hasPendingConnections());
}

TEST(SmtpSenderPool, ThreadLimitStaysWithinOneToSixtyFour) {
    SenderPool pool;
    // Values outside the range move to the nearest end: 0 and -5 give 1, and 65 gives 64.
    for (auto [asked, kept] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {10, 10}, {64, 64}, {65, 64}}) {
        pool.SetThreadLimit(asked);
        EXPECT_EQ(pool.ThreadLimit(), kept) << asked;
    }
}
