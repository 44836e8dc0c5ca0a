#include "app/frmmain.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "tests/smtp/smtppeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    // The sqlite3 shell run on the database, as a user runs it beside the program: its own
    // process opens the file, reads and closes it.
    static std::string Shell(const QString& file, const QString& sql) {
        QProcess p;
        p.start("sqlite3", {file, sql});
        if (!p.waitForFinished(60000))
            return "no answer";
        return (p.readAllStandardOutput() + p.readAllStandardError()).trimmed().toStdString();
    }
    // Copies of the database left in a temporary folder (Qt keeps its own runtime folder there).
    static QStringList CopiesIn(const QString& folder) {
        QStringList found;
        QDirIterator it(folder, {"db.mdb*"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    // A file's bytes as a process of its own reads them: a read here would close a descriptor
    // of the database and so drop the locks of the connections.
    static QByteArray ReadOutside(const QString& file) {
        QProcess p;
        p.start("cat", {file});
        return p.waitForFinished(60000) && p.exitCode() == 0 ? p.readAllStandardOutput()
                                                             : QByteArray("not read");
    }
    // A temporary folder of the test's own where the copies are made, to see them go: TMPDIR
    // points there until Restore, or the end of the test whatever stops it.
    struct CopiesFolder : TempFolder {
        CopiesFolder() : before(qgetenv("TMPDIR")) {
            qputenv("TMPDIR", QFile::encodeName(path()));
        }
        ~CopiesFolder() { Restore(); }
        void Restore() const { qputenv("TMPDIR", before); }
        const QByteArray before;
    };
    // The POSIX locks this process holds on the files, one a line. Each descriptor's fdinfo
    // lists the locks set through it: /proc/locks cannot serve, since it is read a page at a
    // time and other processes' locks coming and going between pages repeat or skip lines.
    static std::string LocksOn(const QStringList& files) {
        QStringList ids;
        for (const QString& f : files) {
            struct stat st {};
            if (::stat(QFile::encodeName(f).constData(), &st) == 0)
                ids << QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                         static_cast<unsigned long long>(st.st_ino));
        }
        QStringList locks;
        const QString pid = QString::number(::getpid());
        const QDir fds("/proc/self/fdinfo");
        for (const QString& fd : fds.entryList(QDir::Files)) {
            QFile info(fds.filePath(fd));
            if (!info.open(QIODevice::ReadOnly))
                continue;  // the descriptor closed meanwhile, or it is the listing's own
            for (const QByteArray& line : info.readAll().split('\n')) {
                // "lock:\t1: POSIX  ADVISORY  READ 4242 fe:00:1234 128 128"
                const QStringList w = QString::fromLatin1(line).split(
                    QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                if (w.size() >= 9 && w[0] == "lock:" && w[2] == "POSIX" && w[5] == pid &&
                    ids.contains(w[6]))
                    locks << w.mid(4).join(' ');
            }
        }
        locks.sort();
        return locks.join('\n').toStdString();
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

TEST_F(SendConfigurationTest, AttachingTheDatabaseLeavesTheLocksOfItsConnections) {
    CopiesFolder temporary;
    frmMain w;
    w.Load();
    const QString file = folder.file("db.mdb");
    // A worker's connection, with a row it wrote still in the write-ahead log.
    platform::db::Connection worker;
    worker.Open("Data Source=" + file);
    worker.Execute("INSERT INTO search (VLURL, VLactive) VALUES ('in the log', 0)");
    ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
    const QStringList files = {file, file + "-wal", file + "-shm"};
    const std::string locks = LocksOn(files);
    ASSERT_FALSE(locks.empty());
    w.SendConfiguration();
    temporary.Restore();
    EXPECT_EQ(CopiesIn(temporary.path()), QStringList());
    EXPECT_EQ(LocksOn(files), locks);

    ASSERT_TRUE(peer.WaitForMessages(1));
    TempFolder received;
    {
        QFile f(received.file("db.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Base64Field(Part(peer.Messages().at(0), "db.mdb"), "payload_b64"));
    }
    EXPECT_EQ(Shell(received.file("db.mdb"), "SELECT VLURL FROM search"), "in the log");

    // An outside client comes and goes: the log files stay, and what the worker writes next is
    // read by the next outside client.
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM search WHERE VLURL = 'in the log'"), "1");
    EXPECT_TRUE(QFile::exists(file + "-wal"));
    EXPECT_TRUE(QFile::exists(file + "-shm"));
    worker.Execute("INSERT INTO search (VLURL, VLactive) VALUES ('written after', 0)");
    EXPECT_EQ(worker.Query("SELECT count(*) FROM search").Field(0).toInt(), 2);
    EXPECT_EQ(Shell(file, "SELECT VLURL FROM search ORDER BY VLid"), "in the log\nwritten after");
    EXPECT_EQ(w.MainConnection()->Query("SELECT count(*) FROM search").Field(0).toInt(), 2);
}

TEST_F(SendConfigurationTest, ADatabaseSQLiteCannotReadIsAttachedAsItIsOnDisk) {
    CopiesFolder temporary;
    frmMain w;
    w.Load();
    const QString file = folder.file("db.mdb");
    const QStringList files = {file, file + "-wal", file + "-shm"};
    // A worker's connection holds its locks on the database while its file is damaged.
    platform::db::Connection worker;
    worker.Open("Data Source=" + file);
    worker.Execute("INSERT INTO search (VLURL, VLactive) VALUES ('in the log', 0)");
    const std::string locks = LocksOn(files);
    ASSERT_FALSE(locks.empty());
    QProcess damage;
    damage.start("dd", {"of=" + file, "bs=16", "count=1", "conv=notrunc"});
    ASSERT_TRUE(damage.waitForStarted());
    damage.write("not a database!!");
    damage.closeWriteChannel();
    ASSERT_TRUE(damage.waitForFinished(60000));
    ASSERT_EQ(damage.exitCode(), 0);
    const QByteArray onDisk = ReadOutside(file);
    ASSERT_TRUE(onDisk.startsWith("not a database!!"));
    ASSERT_GT(onDisk.size(), 1000);

    w.SendConfiguration();
    temporary.Restore();
    EXPECT_EQ(CopiesIn(temporary.path()), QStringList());
    ASSERT_TRUE(peer.WaitForMessages(1));
    const QJsonObject m = peer.Messages().at(0);
    EXPECT_EQ(Base64Field(Part(m, "db.mdb"), "payload_b64"), onDisk);
    EXPECT_TRUE(Base64Field(Part(m, "Vantorel.log"), "payload_b64").size() > 0);
    // The file was read without taking a lock away from the connections.
    EXPECT_EQ(LocksOn(files), locks);
    EXPECT_EQ(ReadOutside(file), onDisk);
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
    const QString file = program.file("db.mdb");
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* attached; // the search the copy holds; nullptr: the file as it is, if any
    } cases[] = {
        {"a database",
         [&] {
             auto db = store::Connect("Data Source=" + file);
             db->Execute("INSERT INTO search (VLURL, VLactive) VALUES ('left running', 3)");
             db->Close();
             platform::db::ReleaseKeptHandles();
         },
         "left running|3"},
        {"no database",
         [&] {
             for (const QString& f : {file, file + "-wal", file + "-shm"})
                 QFile::remove(f);
             QFile db(file);
             ASSERT_TRUE(db.open(QIODevice::WriteOnly));
             db.write("database bytes");
         },
         nullptr},
        {"no database file", [&] { QFile::remove(file); }, nullptr},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        TempFolder temporary;
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary.path());
        p.setProcessEnvironment(environment);
        p.setProgram(program.file("vantorel"));
        p.setArguments({"-SendConfig"});
        p.start();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        ASSERT_TRUE(peer.WaitForMessages(++sent));
        const QJsonObject m = peer.Messages().at(sent - 1);
        int attachments = 0;
        for (const auto& part : m.value("parts").toArray())
            attachments += part.toObject().value("disposition").toString() == "attachment";
        const bool present = QFile::exists(file);
        EXPECT_EQ(attachments, present ? 2 : 1);
        EXPECT_TRUE(Base64Field(Part(m, "Vantorel.log"), "payload_b64").contains("Logging Events"));
        EXPECT_EQ(CopiesIn(temporary.path()), QStringList());
        if (c.attached) {
            // The start-up did not run: the row it would have reset is attached as it was.
            TempFolder received;
            QFile copy(received.file("db.mdb"));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(Base64Field(Part(m, "db.mdb"), "payload_b64"));
            copy.close();
            EXPECT_EQ(Shell(received.file("db.mdb"), "SELECT VLURL, VLactive FROM search"),
                      c.attached);
        } else if (present) {
            // A file that is no database goes as it is, and is left as it was, no WAL beside it.
            EXPECT_EQ(Base64Field(Part(m, "db.mdb"), "payload_b64"), "database bytes");
            QFile db(file);
            ASSERT_TRUE(db.open(QIODevice::ReadOnly));
            EXPECT_EQ(db.readAll(), "database bytes");
            EXPECT_FALSE(QFile::exists(file + "-wal"));
        }
    }
}
