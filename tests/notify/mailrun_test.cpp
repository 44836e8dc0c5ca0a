// The e-mail of a run, end to end: a real worker, a page on 127.0.0.1, the aiosmtpd peer.
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/eventlog.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "tests/smtp/smtppeer.h"
#include "tests/worker/runfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace worker_tests;
using testing_support::FreeLoopbackPort;
using testing_support::SmtpPeer;

namespace {

// The peer takes user and password as one string joined by a colon, as in "watcher:" followed by
// the password.
SmtpPeer::Options WithAuth(const QString& userAndPassword) {
    SmtpPeer::Options o;
    o.auth = userAndPassword;
    return o;
}

// Makes the peer turn down recipients of this domain, which gives a mail that fails after the
// connection was made.
SmtpPeer::Options Refusing(const QString& domain) {
    SmtpPeer::Options o;
    o.refuseDomain = domain;
    return o;
}

// "big sale" occurs once, after 70 characters of markup and text, so its position counted from 1
// is 71. "closed" does not occur, which the reverse cases rely on. Changing this text can change
// what the tests expect.
const QByteArray kPage = "<html><head><title>Corner shop</title></head>"
                         "<body><p>Fresh bread and big sale today</p></body></html>";

// Every placeholder whose value a test can know, in the HTML and the text templates.
const QByteArray kTemplateBody =
    "%keyword%|%status%|%found%|pos=%pos%|target=%targeturl%|url=%url%|id=%id%|to=%email%|"
    "host=%strhost%|from=%mailfrom%|name=%mailfromname%|on=%computername%";

// Prepares what the mail tests share: the shop page, one template body under four names, and
// sender settings without a login. SMTPHost is left to StartPeer, or to the test itself, because
// the address is known after a peer has started.
class MailRuns : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        WritePage("shop.html", kPage);
        // Gives %computername% a known value for the expected body; the variable stays set for the
        // rest of the process.
        qputenv("COMPUTERNAME", "TESTBOX");
        ASSERT_TRUE(QDir().mkpath(Templates()));
        // On a case-sensitive file system Alert.htm and Alert.HTM are two files, and the first
        // test expects a different content type for each.
        for (const char* name : {"Alert.htm", "Alert.html", "Alert.txt", "Alert.HTM"})
            WriteTemplate(name, kTemplateBody);
        store::SaveSetting("MailFrom", "watcher@vantorel.test");
        store::SaveSetting("MailFromName", "Watcher");
        store::SaveSetting("SMTPSSL", "0");
        store::SaveSetting("SMTPAuth", "");
        store::SaveSetting("SMTPMaxThreads", "10");
    }

    // Call it before StartWorker: it is what stores the peer's address as the mail host for the
    // run.
    void StartPeer(const SmtpPeer::Options& options = {}) {
        ASSERT_TRUE(peer_.Start(options)) << peer_.error().toStdString();
        store::SaveSetting("SMTPHost", peer_.server());
    }
    QString Templates() const { return platform::ProgramFolder() + "/templates"; }
    void WriteTemplate(const QString& name, const QByteArray& text) {
        // WriteOnly truncates, so writing a name again replaces the template. The file is closed
        // when f goes out of scope, before a worker started later reads it.
        QFile f(Templates() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A raw-mode search of the shop page that mails with this template.
    qint64 MailSearch(const QString& keyword, const QString& templateName,
                      const QString& recipients, QVariantMap more = {}) {
        // These assignments overwrite equal keys in more, so a caller can add columns but not
        // change the ones set here. Tests that need another address therefore update VLURL in the
        // database after the search is added.
        more["VLURL"] = Url("shop.html");
        more["VLfind"] = keyword;
        more["VLchkemail"] = 1;
        more["VLemail"] = recipients;
        more["VLemailtemplate"] = templateName;
        // Placeholders work in the subject too: a find of "big sale" gives "big sale Found on "
        // and the page's address.
        more["VLEmailSubject"] = "%keyword% %status% on %url%";
        return AddSearch(more);
    }
    QByteArray LogBytes() const {
        // A log that cannot be opened reads as empty, so a test that looks for the absence of a
        // text should first show that the log has content.
        QFile f(store::LogFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList TempFiles() const { return QDir(Templates()).entryList({"*.tmp"}, QDir::Files); }

    SmtpPeer peer_;
};

QStringList Texts(const QJsonArray& a) {
    QStringList out;
    for (const QJsonValue& v : a)
        out << v.toString();
    return out;
}

QStringList Addresses(const QJsonArray& a) {
    QStringList out;
    for (const QJsonValue& v : a)
        out << v["name"].toString() + " <" + v["addr"].toString() + ">";
    return out;
}

} // namespace

TEST_F(MailRuns, EachRunMailsOnceFromItsTemplate) {
    StartPeer();
    struct Case {
        const char* what;
        QString templateName;
        bool reverse;
        const char* keyword;
        const char* contentType;
        qint64 id = 0;
    };
    // The content type follows the template's extension with regard to case: .htm and .html give
    // HTML, .txt and .HTM give plain text. The last case turns the search round, so that the
    // absence of "closed" is what sends the mail.
    std::vector<Case> cases = {
        {"htm", "Alert.htm", false, "big sale", "text/html"},
        {"html", "Alert.html", false, "big sale", "text/html"},
        {"txt", "Alert.txt", false, "big sale", "text/plain"},
        {"capital HTM", "Alert.HTM", false, "big sale", "text/plain"},
        {"reverse, absent", "Alert.txt", true, "closed", "text/plain"},
    };
    // Each search side by side with recipients of its own.
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString recipients = QString("r%1@x.test , Reader %1; other%1@y.test").arg(i);
        cases[i].id = MailSearch(cases[i].keyword, cases[i].templateName, recipients,
                                 {{"VLfindtoggle", cases[i].reverse ? 1 : 0}});
    }
    // All workers are started before the first wait, so their runs can overlap and the mails may
    // arrive in another order than the cases.
    for (const Case& c : cases)
        StartWorker(c.id);
    ASSERT_TRUE(WaitAllEnded());
    ASSERT_TRUE(peer_.WaitForMessages(int(cases.size())));

    const QList<QJsonObject> messages = peer_.Messages();
    ASSERT_EQ(messages.size(), int(cases.size())) << "exactly one mail per run";
    // indexOf counts from 0 and %pos% from 1: 70 becomes 71.
    const int pos = QString::fromLatin1(kPage).indexOf("big sale") + 1;
    const QString url = Url("shop.html");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString recipients = QString("r%1@x.test , Reader %1; other%1@y.test").arg(i);
        const QString first = QString("r%1@x.test").arg(i);
        // The first recipient differs from case to case, so it identifies the mail whatever the
        // order of arrival.
        auto m = std::find_if(messages.begin(), messages.end(), [&](const QJsonObject& o) {
            return Texts(o["rcpt_tos"].toArray()).contains(first);
        });
        ASSERT_NE(m, messages.end());
        EXPECT_EQ(Texts((*m)["rcpt_tos"].toArray()),
                  QStringList({first, QString("other%1@y.test").arg(i)}));
        EXPECT_EQ(Addresses((*m)["to"].toArray()),
                  QStringList({QString("Reader %1 <%2>").arg(i).arg(first),
                               QString(" <other%1@y.test>").arg(i)}));
        EXPECT_EQ((*m)["mail_from"].toString(), "watcher@vantorel.test");
        const QString status = c.reverse ? "Not Found" : "Found";
        EXPECT_EQ((*m)["subject"].toString(), QString(c.keyword) + " " + status + " on " + url);
        const QJsonArray parts = (*m)["parts"].toArray();
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0]["content_type"].toString(), c.contentType);
        // Each worker fills its own charset table on its thread; the mail takes row 26.
        EXPECT_EQ(parts[0]["charset"].toString(), "iso-8859-1");
        // Follows kTemplateBody field by field. A normal case gives "big sale|Found|True|pos=71|"
        // with the page as target; the reverse one gives "closed|Not Found|False|pos=0|target=|",
        // while url still names the page. The to field holds the recipients as they were entered,
        // names and separators included.
        const QString expected =
            QString(c.keyword) + "|" + status + "|" + (c.reverse ? "False" : "True") +
            "|pos=" + (c.reverse ? QString("0") : QString::number(pos)) +
            "|target=" + (c.reverse ? QString() : url) + "|url=" + url +
            "|id=" + QString::number(c.id) + "|to=" + recipients + "|host=" + peer_.server() +
            "|from=watcher@vantorel.test|name=Watcher|on=TESTBOX";
        EXPECT_EQ(parts[0]["text"].toString().trimmed(), expected);

        // The main window's status bar hears of the success.
        EXPECT_TRUE(Panels().contains("ID:" + QString::number(c.id) + " email success to " +
                                      recipients + "."))
            << Panels().join('\n').toStdString();
        // The stored status tells whether the keyword was found, not whether a mail went out: the
        // reverse case mails and still stores NF.
        EXPECT_EQ(Row(c.id).value("VLlaststatus"), c.reverse ? "NF" : "F");
    }
    EXPECT_FALSE(LogLines().join('\n').contains("Email error occurred"));
    // No .tmp file may be left in the template folder once the runs have ended.
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(' ').toStdString();
}

TEST_F(MailRuns, PlaceholdersInThePageTextAndRootRelativeLinks) {
    StartPeer();
    WritePage("links.html", "<p>big sale <a href=\"/deals\">deals</a> %status%</p>");
    WriteTemplate("Links.txt", "%translatedurltext%|%originalurltext%");
    const qint64 id = MailSearch("big sale", "Links.txt", "a@x.test");
    {
        // MailSearch sets the shop page's address, so the row is pointed at links.html here. The
        // block ends the connection's scope before the worker starts.
        auto db = store::Connect(connStr_);
        db->Execute("UPDATE search SET VLURL = ? WHERE VLid = ?", {Url("links.html"), id});
    }
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    ASSERT_TRUE(peer_.WaitForMessages(1));
    const QString root = QString("http://127.0.0.1:%1/").arg(port_);
    // The page's own "%status%" stays as the page has it: inserted text is not expanded again.
    const QJsonObject part = peer_.Messages()[0]["parts"].toArray()[0].toObject();
    // The translated copy has "/deals" made absolute against the server's root, and the original
    // copy keeps it as written. The percent sign before the bar is part of the expected text.
    EXPECT_EQ(part["text"].toString().trimmed(),
              "<p>big sale <a href=\"" + root +
                  "deals\">deals</a> %status%</p>%|"
                  "<p>big sale <a href=\"/deals\">deals</a> %status%</p>");
}

TEST_F(MailRuns, DefaultTemplateLinksOpenAnAddressStoredWithoutAScheme) {
    StartPeer();
    ASSERT_TRUE(QFile::copy(testing_support::SourceDir() + "/resources/templates/Default.htm",
                            Templates() + "/Default.htm"));
    // Stored as the editor stores it, without "http://".
    const QString stored = QString("127.0.0.1:%1/shop.html").arg(port_);
    const QString link = "http://" + stored;
    struct Case {
        const char* what;
        int browser;
        int reverse;
        const char* keyword;
        QStringList links; // the page address, then the target address
        qint64 id = 0;
    };
    // links holds the href values in page order. A keyword that was not found has no target, so
    // the reverse case expects an empty second one.
    std::vector<Case> cases = {
        {"raw", 0, 0, "big sale", {link, link}},
        {"browser", 1, 0, "big sale", {link, link}},
        {"browser, reverse", 1, 1, "closed", {link, ""}}, // no target when not found
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Case& c = cases[i];
        c.id = MailSearch(c.keyword, "Default.htm", QString("r%1@x.test").arg(i),
                          {{"VLasie", c.browser}, {"VLfindtoggle", c.reverse}});
        auto db = store::Connect(connStr_);
        // Replaces the full address from MailSearch by the one without a scheme, before any worker
        // of this test starts.
        db->Execute("UPDATE search SET VLURL = ? WHERE VLid = ?", {stored, c.id});
    }
    for (const Case& c : cases)
        StartWorker(c.id);
    ASSERT_TRUE(WaitAllEnded());
    ASSERT_TRUE(peer_.WaitForMessages(int(cases.size())));
    const QList<QJsonObject> messages = peer_.Messages();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto m = std::find_if(messages.begin(), messages.end(), [&](const QJsonObject& o) {
            return Texts(o["rcpt_tos"].toArray()).contains(QString("r%1@x.test").arg(i));
        });
        ASSERT_NE(m, messages.end());
        EXPECT_TRUE((*m)["subject"].toString().endsWith(" on " + link))
            << (*m)["subject"].toString().toStdString();
        const QJsonArray parts = (*m)["parts"].toArray();
        ASSERT_EQ(parts.size(), 1);
        const QString html = parts[0]["text"].toString();
        // Collects each href of the mail in order, and the pattern accepts an empty value, so
        // href="" counts as an entry. As whole lists are compared, a further link in Default.htm
        // would fail here.
        QStringList hrefs;
        static const QRegularExpression kHref("href=\"([^\"]*)\"");
        for (auto it = kHref.globalMatch(html); it.hasNext();)
            hrefs << it.next().captured(1);
        EXPECT_EQ(hrefs, c.links) << html.toStdString();
        EXPECT_TRUE(html.contains(">" + link + "</a>")) << "the link's text names it whole";
    }
}

TEST_F(MailRuns, FailuresAreLoggedShownAndTheWorkerStillEnds) {
    const QString goodPassword = "Right-Pass-7781";
    const QString badPassword = "Wrong-Pass-4410";
    // Three ways for a mail to fail: at the login, at a recipient, and at the connection. All
    // three searches find their keyword, so each run gets as far as mailing.
    const struct {
        const char* what;
        SmtpPeer::Options peer;
        QString password; // SMTPAuth "true" with this password when set
        bool serverDown;
        QString recipients;
    } cases[] = {
        {"wrong password", WithAuth("watcher:" + goodPassword), badPassword, false, "a@x.test"},
        {"refused recipient", Refusing("blocked.test"), "", false, "a@blocked.test"},
        {"server down", SmtpPeer::Options(), "", true, "a@x.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A peer for each round, as the options differ; it hides nothing of the fixture's peer_,
        // which this test leaves unstarted.
        SmtpPeer peer;
        if (c.serverDown) {
            // Names a port on which this round starts no peer, so the mail finds no server there.
            store::SaveSetting("SMTPHost", QString("127.0.0.1:%1").arg(FreeLoopbackPort()));
        } else {
            ASSERT_TRUE(peer.Start(c.peer)) << peer.error().toStdString();
            store::SaveSetting("SMTPHost", peer.server());
        }
        // Settings outlast a round, so the login is switched off again for the cases without a
        // password.
        store::SaveSetting("SMTPAuth", c.password.isEmpty() ? "" : "true");
        store::SaveSetting("SMTPUsername", "watcher");
        store::SaveSetting("SMTPPassword", platform::Protect(c.password));

        const qint64 id = MailSearch("big sale", "Alert.txt", c.recipients);
        StartWorker(id);
        ASSERT_TRUE(WaitAllEnded()) << "the worker ends after the failed mail";
        // The search result stands although its mail failed.
        EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
        EXPECT_TRUE(Panels().contains("Email Error ID:" + QString::number(id) +
                                      ". See View / View Log for details."))
            << Panels().join('\n').toStdString();
        const QString log = LogLines().join('\n');
        // Earlier rounds may have left their errors in the same log, so the last record is the one
        // to check; -1 would mean there is none.
        const qsizetype error = log.lastIndexOf(" Email error occurred: ");
        ASSERT_GE(error, 0) << log.toStdString();
        // The carriage return before the address is written as its escape: one record.
        EXPECT_TRUE(log.mid(error).contains("\\rAddress:" + c.recipients + "\""))
            << log.mid(error).toStdString();
        if (!c.serverDown) {
            EXPECT_TRUE(peer.Messages().isEmpty());
        }
    }
    // Checked once after the last round, over the whole log, so it also covers what later rounds
    // wrote.
    EXPECT_FALSE(LogBytes().contains(badPassword.toUtf8()));
}

TEST_F(MailRuns, PasswordsNeverReachTheLog) {
    const QString password = "Sm7p-Secret-9921";
    StartPeer(WithAuth("watcher:" + password));
    store::SaveSetting("SMTPAuth", "true");
    store::SaveSetting("SMTPUsername", "watcher");
    store::SaveSetting("SMTPPassword", platform::Protect(password));
    const QString pagePassword = "Page-Secret-5531";
    const qint64 id = MailSearch("big sale", "Alert.htm", "a@x.test, Ann",
                                 {{"VLUID", "reader"}, {"VLPWD", platform::Protect(pagePassword)}});
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    ASSERT_TRUE(peer_.WaitForMessages(1));
    // Shows that the run did log in with the password, without which its absence from the log
    // would say little.
    EXPECT_TRUE(peer_.Messages()[0]["authenticated"].toBool());

    const QByteArray log = LogBytes();
    // LogBytes gives nothing for an unreadable file, so this proves there is a log with a mail
    // record before the absences are checked.
    ASSERT_TRUE(log.contains(" Email: ")) << "the run logged";
    for (const QString& secret : {password, pagePassword}) {
        EXPECT_FALSE(log.contains(secret.toUtf8())) << secret.toStdString();
        // SMTP's AUTH LOGIN sends the password by itself in base64, so a logged dialogue could
        // carry it in this form.
        EXPECT_FALSE(log.contains(secret.toUtf8().toBase64())) << secret.toStdString();
    }
    for (const QString& panel : Panels())
        EXPECT_FALSE(panel.contains(password) || panel.contains(pagePassword));
}

TEST_F(MailRuns, WithoutATemplateNothingIsSentAndTheWorkerEndsAtOnce) {
    StartPeer();
    const qint64 id = MailSearch("big sale", "", "a@x.test");
    StartWorker(id);
    ASSERT_TRUE(WaitAllEnded());
    const QString log = LogLines().join('\n');
    // The template name is empty, so the path in the message stops at the folder's slash.
    EXPECT_TRUE(log.contains("Invalid Email Template in " + Templates() + "/, exiting"))
        << log.toStdString();
    EXPECT_EQ(Row(id).value("VLlaststatus"), "F");
    // The worker has ended by now, so no mail of this run can still be on its way.
    EXPECT_TRUE(peer_.Messages().isEmpty());
    // Neither the success nor the error line is shown: the log is where this case is reported.
    EXPECT_TRUE(Panels().isEmpty());
}
