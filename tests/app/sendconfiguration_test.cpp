#include "app/frmmain.h"
#include "store/settings.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "tests/smtp/smtppeer.h"

#include <QFile>
#include <QJsonArray>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class SendConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
        platform::SetProgramFolder(folder.path());
        platform::SetEndProcessHook([](int code) { throw code; });
        for (const char* key : {"SupportEmail", "MailFrom", "SMTPAuth", "SMTPUsername",
                                "SMTPPassword", "SMTPSSL", "LogEvents", "ConnectionString"})
            platform::DeleteSetting("Vantorel", "Settings", key);
        store::SaveSetting("SMTPHost", peer.server());
    }
    void TearDown() override {
        platform::SetEndProcessHook({});
        platform::SetQuestionSink({});
    }
    QByteArray FileBytes(const QString& name) {
        QFile f(folder.file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject Part(const QJsonObject& m, const QString& filename) {
        for (const auto& p : m.value("parts").toArray())
            if (p.toObject().value("filename").toString() == filename)
                return p.toObject();
        return {};
    }

    SmtpPeer peer;
    TempFolder folder;
};

} // namespace

TEST_F(SendConfigurationTest, MailsTheDatabaseAndTheLogToTheSupportAddress) {
    store::SaveSetting("SupportEmail", "help@vantorel.test");
    store::SaveSetting("MailFrom", "me@vantorel.test");
    frmMain w;
    w.Load();
    ASSERT_TRUE(w.MainConnection() && w.MainConnection()->IsOpen());
    w.WTL("something to send");
    // A row another connection wrote and still holds in the write-ahead log.
    platform::db::Connection other;
    other.Open("Data Source=" + folder.file("db.mdb"));
    other.Execute("INSERT INTO search (VLURL, VLactive) VALUES ('fresh-row', 0)");
    w.SendConfiguration("ignored@vantorel.test");

    ASSERT_TRUE(peer.WaitForMessages(1));
    const QJsonObject m = peer.Messages().at(0);
    EXPECT_EQ(m.value("mail_from").toString(), "me@vantorel.test");
    EXPECT_EQ(m.value("rcpt_tos").toArray(), QJsonArray({"help@vantorel.test"}));
    EXPECT_EQ(m.value("to").toArray().at(0).toObject().value("name").toString(),
              "Tolvenar - Vantorel");
    EXPECT_EQ(m.value("subject").toString(), "VantorelSend Configuration");
    const QString body = QString::fromUtf8(Base64Field(m.value("parts").toArray().at(0).toObject(), "payload_b64"));
    // SMTP carries every line break as CR LF, so the single carriage returns arrive as such.
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << body.toStdString();
    EXPECT_EQ(lines[0], "Vantorel 100");
    EXPECT_EQ(lines[1], "Path: " + folder.path());
    EXPECT_TRUE(lines[2].startsWith("This email automatically generated via SendConfiguration function running on "));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(Base64Field(Part(m, "db.mdb"), "payload_b64"), FileBytes("db.mdb"));
    TempFolder copy;
    {
        QFile f(copy.file("db.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Base64Field(Part(m, "db.mdb"), "payload_b64"));
    }
    platform::db::Connection attached;
    attached.Open("Data Source=" + copy.file("db.mdb"));
    EXPECT_EQ(attached.Query("SELECT count(*) FROM search WHERE VLURL = 'fresh-row'").Field(0).toInt(), 1);
    EXPECT_EQ(Base64Field(Part(m, "Vantorel.log"), "payload_b64"), FileBytes("Vantorel.log"));
    EXPECT_TRUE(Base64Field(Part(m, "Vantorel.log"), "payload_b64").contains("something to send"));
    // The main connection is open again once the files are attached.
    ASSERT_TRUE(w.MainConnection() && w.MainConnection()->IsOpen());
    EXPECT_NO_THROW(w.MainConnection()->Query("SELECT count(*) FROM search"));
}

TEST_F(SendConfigurationTest, DefaultsAndTheQuestion) {
    frmMain w;
    w.Load();
    QAction* entry = nullptr;
    for (QAction* a : w.menus()->findChildren<QAction*>())
        if (a->text() == "&Send Configuration")
            entry = a;
    ASSERT_NE(entry, nullptr);
    QString asked;
    platform::SetQuestionSink([&](const QString& text, const QString&) {
        asked = text;
        return false;
    });
    entry->trigger();
    EXPECT_TRUE(asked.startsWith("This process will send local configuration information in plain text"));
    platform::SetQuestionSink([](const QString&, const QString&) { return true; });
    entry->trigger();
    ASSERT_TRUE(peer.WaitForMessages(1));
    EXPECT_EQ(peer.Messages().size(), 1); // the "No" sent nothing
    const QJsonObject m = peer.Messages().at(0);
    EXPECT_EQ(m.value("mail_from").toString(), "vantorel@localhost");
    EXPECT_EQ(m.value("rcpt_tos").toArray(), QJsonArray({"support@tolvenar.example"}));
}

TEST_F(SendConfigurationTest, SwitchSendsAndEndsWithoutOpeningTheDatabase) {
    TempFolder program;
    ASSERT_TRUE(QFile::copy(BinDir() + "/vantorel", program.file("vantorel")));
    QFile log(program.file("Vantorel.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("12/17/2026 1:00:00 AM\r\nLogging Events -- Startup\r\n");
    log.close();
    QFile db(program.file("db.mdb"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write("database bytes");
    db.close();
    QProcess p;
    p.setProgram(program.file("vantorel"));
    p.setArguments({"-SendConfig"});
    p.start();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    ASSERT_TRUE(peer.WaitForMessages(1));
    const QJsonObject m = peer.Messages().at(0);
    int attachments = 0;
    for (const auto& part : m.value("parts").toArray())
        attachments += part.toObject().value("disposition").toString() == "attachment";
    EXPECT_EQ(attachments, 2);
    EXPECT_EQ(Base64Field(Part(m, "db.mdb"), "payload_b64"), "database bytes");
    // The database was not opened: a file that is no database is left as it was, no WAL beside it.
    EXPECT_FALSE(QFile::exists(program.file("db.mdb-wal")));
}
