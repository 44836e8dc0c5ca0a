// TLS and authentication against a real server: STARTTLS, implicit TLS, certificate checks, AUTH.
#include "smtppeer.h"

#include "smtp/mail.h"

#include <QSslConfiguration>
#include <gtest/gtest.h>

using namespace testing_support;
using smtp::Mail;

namespace {

// Sets the mode alone and leaves the other options at their defaults, so a test can go on to fill
// in a certificate or credentials before it starts the peer.
SmtpPeer::Options Mode(const char* mode) {
    SmtpPeer::Options o;
    o.mode = QString::fromLatin1(mode);
    return o;
}

class SmtpTlsTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use the
    // authority from TestPki without checking its error again.
    void SetUp() override {
        ASSERT_TRUE(TestPki::Get().error.isEmpty()) << TestPki::Get().error.toStdString();
    }
    // A mail to the peer with SSL required and the test authority trusted.
    Mail TlsMail(const SmtpPeer& peer) {
        Mail mail = TestMail(peer.server());
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a Mail cannot do.
        EXPECT_EQ(mail.StartSSL(), 0);
        // Read at the time of the call, so a test that wants its peer's port here must assign
        // implicitPort_ before it calls TlsMail.
        mail.SetImplicitTlsPort(implicitPort_);
        mail.AddCaCertificates(TestPki::Get().ca);
        return mail;
    }
    // A mail whose server port equals this one starts TLS at once; on a different port it asks for
    // STARTTLS. Each test gets a new fixture, so a port assigned in one test does not carry over
    // to the next.
    quint16 implicitPort_ = 465;
};

TEST_F(SmtpTlsTest, StartTlsDeliversOverTls) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start(Mode("starttls"))) << peer.error().toStdString();
    const QList<SentEvent> events = SendThroughPool(TlsMail(peer));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, 0) << events.at(0).errDesc.toStdString();
    ASSERT_TRUE(peer.WaitForMessages(1));
    // A result of 0 would also fit a delivery in plain text; the peer's own record of the message
    // is what shows TLS was in use.
    EXPECT_TRUE(peer.Messages().at(0).value("tls").toBool());
}

TEST_F(SmtpTlsTest, ImplicitTlsOnTheImplicitPortDeliversOverTls) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start(Mode("tls"))) << peer.error().toStdString();
    // Known only once the peer has started, and needed before TlsMail copies it into the mail.
    implicitPort_ = peer.port();
    Mail mail = TlsMail(peer);
    EXPECT_EQ(mail.SendSync(), 0) << mail.LastError().toStdString();
    ASSERT_TRUE(peer.WaitForMessages(1));
    EXPECT_TRUE(peer.Messages().at(0).value("tls").toBool());
}

// Without ":port" an SSL mail goes to the implicit TLS port.
TEST_F(SmtpTlsTest, ServerWithoutPortUsesTheImplicitTlsPortWhenSslIsRequired) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start(Mode("tls"))) << peer.error().toStdString();
    implicitPort_ = peer.port();
    Mail mail = TlsMail(peer);
    // Replaces the host and port that TestMail set with the host alone, so the connection can
    // reach the peer only through the implicit port.
    mail.SetServer(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(mail.SendSync(), 0) << mail.LastError().toStdString();
    EXPECT_TRUE(peer.WaitForMessages(1));
}

TEST_F(SmtpTlsTest, ServerWithoutStartTlsFailsAnSslMail) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    const QList<SentEvent> events = SendThroughPool(TlsMail(peer));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).lRet, smtp::kStartTlsMissing);
    EXPECT_TRUE(events.at(0).errDesc.contains("STARTTLS"));
    // Shows that the mail did not fall back to plain text when STARTTLS was not on offer.
    EXPECT_TRUE(peer.Messages().isEmpty());
}

// Verification is never switched off: an authority we were not told about is refused, in
// both TLS forms, and so is our own authority when the server shows someone else's certificate.
TEST_F(SmtpTlsTest, UntrustedCertificatesFailTheMail) {
    // The first two cases show the peer's usual certificate to a mail that was not given its
    // authority. The last two give the mail the test authority but show a stranger's certificate,
    // so trusting that authority must not be enough.
    struct Case {
        const char* mode;
        bool stranger;
        bool trustTestCa;
    } cases[] = {{"starttls", false, false},
                 {"tls", false, false},
                 {"starttls", true, true},
                 {"tls", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.stranger ? " stranger" : " untrusted"));
        SmtpPeer peer;
        SmtpPeer::Options options = Mode(c.mode);
        options.strangerCertificate = c.stranger;
        ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
        Mail mail = TestMail(peer.server());
        ASSERT_EQ(mail.StartSSL(), 0);
        // For "tls" the two ports match and the handshake comes first. For "starttls" the mail
        // keeps 465, which differs from the peer's port, so it goes through the STARTTLS command.
        mail.SetImplicitTlsPort(QString::fromLatin1(c.mode) == "tls" ? peer.port() : 465);
        if (c.trustTestCa)
            mail.AddCaCertificates(TestPki::Get().ca);
        EXPECT_EQ(mail.SendSync(), smtp::kTlsFailed);
        EXPECT_TRUE(mail.LastError().contains("TLS")) << mail.LastError().toStdString();
        EXPECT_TRUE(peer.Messages().isEmpty());
    }
}

// The program's own mail objects trust what the process-wide TLS configuration trusts.
TEST_F(SmtpTlsTest, AuthorityAddedToTheDefaultConfigurationIsTrusted) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.Start(Mode("starttls"))) << peer.error().toStdString();
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration withCa = saved;
    withCa.addCaCertificates(TestPki::Get().ca);
    // In place before the mail is made and sent. The mail gets no AddCaCertificates call, so its
    // trust in the peer can come only from this configuration.
    QSslConfiguration::setDefaultConfiguration(withCa);
    Mail mail = TestMail(peer.server());
    ASSERT_EQ(mail.StartSSL(), 0);
    // Kept in a variable so that the saved configuration is back, for the tests that follow in
    // this process, before the result is judged.
    const qint32 result = mail.SendSync();
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(result, 0) << mail.LastError().toStdString();
    EXPECT_TRUE(peer.WaitForMessages(1));
}

TEST(SmtpAuth, PlainAndLoginWithRightAndWrongPassword) {
    // The non-ASCII letter makes the test cover how the credentials are encoded as well as how
    // they are exchanged.
    const QString password = QStringLiteral("s3cr3t-Päss");
    struct Case {
        const char* mechanism;
        bool right;
    } cases[] = {{"PLAIN", true}, {"PLAIN", false}, {"LOGIN", true}, {"LOGIN", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mechanism) + (c.right ? " right" : " wrong"));
        SmtpPeer peer;
        SmtpPeer::Options options;
        options.auth = QStringLiteral("watcher:") + password;
        // Leaves out the other mechanism, so the mail cannot pass by choosing it: the PLAIN cases
        // exclude LOGIN, and the LOGIN cases exclude PLAIN.
        options.excludeMechanisms << (QString::fromLatin1(c.mechanism) == "PLAIN"
                                          ? QStringLiteral("LOGIN")
                                          : QStringLiteral("PLAIN"));
        ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
        Mail mail = TestMail(peer.server());
        mail.SetUserName(QStringLiteral("watcher"));
        mail.SetPassword(c.right ? password : QStringLiteral("wrong-Päss"));
        const QList<SentEvent> events = SendThroughPool(mail);
        ASSERT_EQ(events.size(), 1);
        const SentEvent& e = events.at(0);
        // Checked on success and failure alike: the error text reaches whoever handles the result,
        // so it must not carry a password.
        EXPECT_FALSE(e.errDesc.contains(password));
        EXPECT_FALSE(e.errDesc.contains(QStringLiteral("wrong-Päss")));
        if (c.right) {
            EXPECT_EQ(e.lRet, 0) << e.errDesc.toStdString();
            ASSERT_TRUE(peer.WaitForMessages(1));
            EXPECT_TRUE(peer.Messages().at(0).value("authenticated").toBool());
        } else {
            // The server's own reply code comes through as the result; 535 is SMTP's answer to
            // credentials it rejects.
            EXPECT_EQ(e.lRet, 535);
            EXPECT_TRUE(e.errDesc.startsWith("Authentication")) << e.errDesc.toStdString();
            EXPECT_TRUE(peer.Messages().isEmpty());
        }
    }
}

// This server accepts AUTH only after STARTTLS: delivery shows the password went encrypted.
TEST_F(SmtpTlsTest, AuthenticatesAfterStartTls) {
    SmtpPeer peer;
    SmtpPeer::Options options = Mode("starttls");
    options.auth = QStringLiteral("watcher:pw");
    ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
    Mail mail = TlsMail(peer);
    mail.SetUserName(QStringLiteral("watcher"));
    mail.SetPassword(QStringLiteral("pw"));
    EXPECT_EQ(mail.SendSync(), 0) << mail.LastError().toStdString();
    ASSERT_TRUE(peer.WaitForMessages(1));
    EXPECT_TRUE(peer.Messages().at(0).value("authenticated").toBool());
    EXPECT_TRUE(peer.Messages().at(0).value("tls").toBool());
}

TEST(SmtpAuth, NoCredentialsOnAServerThatRequiresThemFails) {
    SmtpPeer peer;
    SmtpPeer::Options options;
    options.auth = QStringLiteral("watcher:pw");
    ASSERT_TRUE(peer.Start(options)) << peer.error().toStdString();
    Mail mail = TestMail(peer.server());
    const qint32 result = mail.SendSync();
    // Accepts any permanent SMTP refusal, since the test does not depend on which command the
    // server turns down or with which 5xx code.
    EXPECT_GE(result, 500) << mail.LastError().toStdString();
    EXPECT_TRUE(peer.Messages().isEmpty());
}

} // namespace
