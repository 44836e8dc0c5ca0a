// Searches started by the main window's scheduler, run by real workers against local pages.
#include "app/frmmain.h"
#include "store/eventlog.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "platform/apartment.h"
#include "platform/browser/enginestart.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "tests/smtp/smtppeer.h"
#include "tests/support/childtest.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"
#include "worker/frmevent.h"
#include "worker/mtdemo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableWidget>
#include <gtest/gtest.h>

using testing_support::WaitFor;

namespace {

struct Ended {
    int code;
};

class ScheduledRuns : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder_.path());
        platform::SetEndProcessHook([](int code) { throw Ended{code}; });
        platform::SetMessageBoxSink([](const QString&, const QString&) {});
        store::SaveSetting("ConnectionString", "Data Source=" + folder_.file("db.mdb"));
        store::SaveSetting("LogEvents", "True");
        store::SaveSetting("24Hours", "True");
        store::SaveSetting("DisplayInactive", "False");
        worker::RegisterWorkerClasses();
        {
            QFile f(pages_.file("shop.html"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<html><head><title>Shop</title></head><body><p>big sale today</p>"
                    "<script>document.body.appendChild(document.createTextNode(' late offer'));"
                    "</script></body></html>");
        }
        port_ = testing_support::FreeLoopbackPort();
        ASSERT_TRUE(server_.Start("/usr/bin/python3",
                                  {testing_support::SourceDir() + "/tests/peers/pageserver.py",
                                   QString::number(port_), pages_.path()},
                                  port_));
    }
    void TearDown() override {
        EXPECT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 60000));
        platform::SetEndProcessHook({});
        platform::ResetMessageBoxSink();
    }
    // Starts the main window; false (and the test failed) when start-up ended the process.
    static bool Start(frmMain& w) {
        try {
            w.Load();
        } catch (const Ended&) {
            ADD_FAILURE() << "start-up ended the process";
            return false;
        }
        return true;
    }
    // The folders the program writes, for a task limit that runs the test as a user of its own.
    QStringList Folders() const {
        return {folder_.path(), qEnvironmentVariable("XDG_CONFIG_HOME")};
    }
    // Starts the main window and runs one pass; true once every worker it started has ended.
    bool RunOnePass(frmMain& w) {
        if (!Start(w))
            return false;
        w.runevents();
        return WaitFor([] { return platform::RunningApartments() == 0; }, 60000);
    }
    qint64 Insert(const QString& url, const QString& keyword, bool browser, bool reverse = false) {
        auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
        db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier,"
                    " VLasie, VLfindtoggle, VLchkunique) VALUES (?, ?, 1, 1, 'Days', ?, ?, 1)",
                    {url, keyword, browser ? 1 : 0, reverse ? 1 : 0});
        return db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    }
    QVariantList Row(qint64 id) {
        auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
        auto rs = db->Query("SELECT VLactive, VLlaststatus FROM search WHERE VLid = ?", {id});
        return {rs.Field(0), rs.Field(1)};
    }
    QString Url(const QString& path) const {
        return QString("http://127.0.0.1:%1/%2").arg(port_).arg(path);
    }

    testing_support::TempFolder folder_;
    testing_support::TempFolder pages_;
    testing_support::PeerProcess server_;
    quint16 port_ = 0;
};

// The status column of the grid row that shows this id; empty when there is none.
QString GridStatus(frmMain& w, qint64 id) {
    auto* grid = w.findChild<QTableWidget*>("MSHFlexGrid1");
    if (!grid)
        return {};
    int idCol = -1, statusCol = -1;
    for (int c = 0; c < grid->columnCount(); ++c) {
        const QString h =
            grid->horizontalHeaderItem(c) ? grid->horizontalHeaderItem(c)->text() : "";
        if (h == "ID")
            idCol = c;
        if (h == "S")
            statusCol = c;
    }
    if (idCol < 0 || statusCol < 0)
        return {};
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, idCol) && grid->item(r, idCol)->text() == QString::number(id))
            return grid->item(r, statusCol) ? grid->item(r, statusCol)->text() : QString();
    return {};
}

} // namespace

TEST_F(ScheduledRuns, ThePassStartsWorkersAndTheGridShowsTheirOutcomes) {
    const qint64 found = Insert(Url("shop.html"), "late offer", true);
    const qint64 absent = Insert(Url("shop.html"), "closed", true);
    const qint64 reverse = Insert(Url("shop.html"), "closed", true, true);
    const qint64 unreachable =
        Insert(QString("http://127.0.0.1:%1/").arg(testing_support::FreeLoopbackPort()), "x", true);
    frmMain w;
    ASSERT_TRUE(RunOnePass(w));
    EXPECT_EQ(Row(found), (QVariantList{1, "F"}));
    EXPECT_EQ(Row(absent), (QVariantList{1, "NF"}));
    EXPECT_EQ(Row(reverse), (QVariantList{1, "NF"}));
    EXPECT_EQ(Row(unreachable)[0].toInt(), 3);
    EXPECT_TRUE(Row(unreachable)[1].isNull());
    // The workers' calls refresh the main window's grid.
    EXPECT_TRUE(WaitFor(
        [&] {
            return GridStatus(w, found) == "F" && GridStatus(w, absent) == "NF" &&
                   GridStatus(w, reverse) == "NF";
        },
        5000))
        << GridStatus(w, found).toStdString() << GridStatus(w, absent).toStdString();
}

TEST_F(ScheduledRuns, AFoundKeywordMailsAndTheStatusBarShowsTheOutcome) {
    testing_support::SmtpPeer peer;
    ASSERT_TRUE(peer.Start()) << peer.error().toStdString();
    store::SaveSetting("SMTPHost", peer.server());
    store::SaveSetting("SMTPSSL", "0");
    store::SaveSetting("MailFrom", "watcher@vantorel.test");
    ASSERT_TRUE(QDir().mkpath(folder_.file("templates")));
    {
        QFile f(folder_.file("templates/Note.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%keyword% %status% at %url%");
    }
    const qint64 id = Insert(Url("shop.html"), "big sale", false);
    {
        auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
        db->Execute("UPDATE search SET VLchkemail = 1, VLemail = ?, VLemailtemplate = ?,"
                    " VLEmailSubject = ? WHERE VLid = ?",
                    {"ann@x.test, Ann", "Note.txt", "%keyword% %status%", id});
    }
    frmMain w;
    ASSERT_TRUE(RunOnePass(w));
    ASSERT_TRUE(peer.WaitForMessages(1));
    const QJsonObject m = peer.Messages()[0];
    EXPECT_EQ(m["subject"].toString(), "big sale Found");
    EXPECT_EQ(m["to"].toArray()[0].toObject()["name"].toString(), "Ann");
    EXPECT_EQ(m["parts"].toArray()[0].toObject()["text"].toString().trimmed(),
              "big sale Found at " + Url("shop.html"));
    const QString success = "ID:" + QString::number(id) + " email success to ann@x.test, Ann.";
    EXPECT_TRUE(WaitFor([&] { return w.panelText(1) == success; }, 5000))
        << w.panelText(1).toStdString();
    EXPECT_EQ(Row(id), (QVariantList{1, "F"}));
}

TEST_F(ScheduledRuns, AWorkerTheSystemHasNoThreadForIsPassedOverAndTheNextPassStartsIt) {
    // Many searches due at once toward an address whose connects hang, under a low limit on
    // the user's tasks, beside a search that runs every second and daily searches of a good
    // page that come after them. In a child process of its own.
    const char* kChild = "VANTOREL_TASK_LIMIT_CHILD";
    if (!testing_support::RunsInChild(kChild, 180000))
        return;
    testing_support::HangingListener hanging;
    ASSERT_TRUE(hanging.ok());
    auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
    for (int i = 0; i < 20; ++i)
        db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier,"
                    " VLasie, VLsearchtimeout) VALUES (?, 'x', 1, 1, 'Days', 0, 2)",
                    {hanging.url(QStringLiteral("/page%1.html").arg(i))});
    db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLasie)"
                " VALUES (?, 'big sale', 1, 0, 'Seconds', 0)",
                {Url("shop.html")});
    const qint64 everySecond = db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    // One daily search never run, one last run two days ago whose earlier worker still runs
    // (state 3, set below once start-up has reset the states), one last run two days ago: each
    // is due, and a refusal must leave it as it was found.
    QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
    twoDaysAgo.setTime(QTime(twoDaysAgo.time().hour(), twoDaysAgo.time().minute(),
                             twoDaysAgo.time().second())); // as the column keeps it
    const QVariantList found[] = {{1, QVariant()}, {3, twoDaysAgo}, {1, twoDaysAgo}};
    QList<qint64> daily;
    for (const QVariantList& row : found) {
        db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLlastrun, VLinterval,"
                    " VLmultiplier, VLasie) VALUES (?, 'big sale', ?, ?, 1, 'Days', 0)",
                    {Url("shop.html"), row[0], row[1]});
        daily << db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    }
    const auto stateAndLastRun = [this](qint64 id) {
        auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
        auto rs = db->Query("SELECT VLactive, VLlastrun FROM search WHERE VLid = ?", {id});
        return QVariantList{rs.Field(0).toInt(), rs.Field(1).isNull()
                                                     ? QVariant()
                                                     : QVariant(rs.Field(1).toDateTime())};
    };
    db.reset();
    platform::KeepSharedPoolThreads(); // as the program does at start, for its painting
    testing_support::TaskLimit limit(8, {folder_.path(), qEnvironmentVariable("XDG_CONFIG_HOME")});
    ASSERT_EQ(limit.error(), "");

    frmMain w;
    ASSERT_TRUE(Start(w));
    store::Connect("Data Source=" + folder_.file("db.mdb"))
        ->Execute("UPDATE search SET VLactive = 3 WHERE VLid = ?", {daily[1]});
    w.runevents();
    QFile log(store::LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromLocal8Bit(log.readAll());
    // Refused searches are logged, and their rows are as the pass found them.
    for (const qint64 id : QList<qint64>{everySecond} + daily)
        EXPECT_TRUE(logText.contains("Could not start search # " + QString::number(id) +
                                     ": Resource temporarily unavailable"))
            << id << logText.toStdString();
    EXPECT_EQ(stateAndLastRun(everySecond), (QVariantList{1, QVariant()}));
    for (int i = 0; i < daily.size(); ++i)
        EXPECT_EQ(stateAndLastRun(daily[i]), found[i]) << i;

    // Once threads are free, later passes start them all, the daily ones too.
    // The every-second search may have run more than once by then: found again at the same
    // place, its status is "Fi".
    const auto ranEverySecond = [&] {
        const QVariantList row = Row(everySecond);
        return row[0].toInt() == 1 && row[1].toString().startsWith("F");
    };
    const auto allRan = [&] {
        for (const qint64 id : daily)
            if (Row(id) != QVariantList{1, "F"})
                return false;
        return ranEverySecond();
    };
    QElapsedTimer passes;
    passes.start();
    while (!allRan() && passes.elapsed() < 90000) {
        ASSERT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 60000));
        w.runevents();
    }
    ASSERT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 60000));
    EXPECT_TRUE(ranEverySecond()) << Row(everySecond)[1].toString().toStdString();
    for (const qint64 id : daily)
        EXPECT_EQ(Row(id), (QVariantList{1, "F"})) << id;
}

TEST_F(ScheduledRuns, ABrowserRunWithoutRoomForTheEnginesThreadsIsRefusedAndRunsOnceThereIsRoom) {
    // The engine cannot start its threads under a low limit on the user's tasks, and it would
    // end the whole process. In a child process of its own, where the engine has not started.
    const char* kChild = "VANTOREL_ENGINE_TASKS_CHILD";
    if (!testing_support::RunsInChild(kChild, 120000))
        return;
    auto db = store::Connect("Data Source=" + folder_.file("db.mdb"));
    db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLasie)"
                " VALUES (?, 'big sale', 1, 0, 'Seconds', 1)",
                {Url("shop.html")});
    const qint64 browser = db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    db.reset();
    platform::KeepSharedPoolThreads(); // as the program does at start, for its painting
    frmMain w;
    {
        testing_support::TaskLimit limit(8, Folders());
        ASSERT_EQ(limit.error(), "");
        ASSERT_TRUE(Start(w));
        w.runevents();
        // Still without room: whatever was started ends (or ends the process).
        ASSERT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 30000));
        QFile log(store::LogFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromLocal8Bit(log.readAll());
        EXPECT_TRUE(logText.contains("Could not start search # " + QString::number(browser) +
                                     ": Resource temporarily unavailable (no room for the "
                                     "browser engine's threads)"))
            << logText.toStdString();
    }
    // With room again a later pass runs it (the search is due every second).
    EXPECT_TRUE(WaitFor(
        [&] {
            w.runevents();
            return WaitFor([] { return platform::RunningApartments() == 0; }, 30000) &&
                   Row(browser)[1] == "F";
        },
        60000))
        << Row(browser)[1].toString().toStdString();
}

TEST_F(ScheduledRuns, BrowserRunsOfOnePassEachHaveRoomForTheirRendererOrAreRefused) {
    // The runs of one pass are started before any of their renderer processes exists: a
    // renderer that then finds no room for its threads ends with its pages, and a daily search
    // lost so waits a day. Under a limit with room for the engine and one renderer, not for one
    // a run, each run must find its keyword, at once or at a later pass once refused. In a
    // child process of its own, where the engine has not started.
    const char* kChild = "VANTOREL_ENGINE_TASKS_CHILD";
    if (!testing_support::RunsInChild(kChild, 180000))
        return;
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids << Insert(Url("shop.html?" + QString::number(i)), "big sale", true);
    platform::KeepSharedPoolThreads(); // as the program does at start, for its painting
    frmMain w;
    testing_support::TaskLimit limit(platform::browser::kTasksToStartEngine + 2, Folders());
    ASSERT_EQ(limit.error(), "");
    ASSERT_TRUE(Start(w));
    auto statuses = [&] {
        QStringList s;
        for (qint64 id : ids)
            s << Row(id)[1].toString();
        return s;
    };
    const bool allFound = WaitFor(
        [&] {
            w.runevents();
            return WaitFor([] { return platform::RunningApartments() == 0; }, 30000) &&
                   statuses() == QStringList{"F", "F", "F"};
        },
        90000);
    QFile log(store::LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromLocal8Bit(log.readAll());
    EXPECT_TRUE(allFound) << statuses().join(' ').toStdString() << "\n" << logText.toStdString();
    EXPECT_FALSE(logText.contains(worker::frmevent::PageProcessEndedLine()));
    EXPECT_FALSE(logText.contains("not reachable"));
    // The limit had no room for a renderer a run: some run waited for a later pass.
    EXPECT_TRUE(logText.contains("Could not start search # "));
}
