// File > Exit and the tray's Exit end the process while its threads still hold their database
// connections. Users copy db.mdb alone to back up or move their searches, so what the runs wrote
// must be in that file itself once the program has ended. Each program runs in a child process
// of its own, which Exit really ends; the test looks at the files it left.
#include "app/eye/moveeye.h"
#include "app/frmmain.h"
#include "app/trayicon.h"
#include "platform/apartment.h"
#include "platform/db.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "tests/support/childtest.h"
#include "tests/support/peer.h"
#include "tests/support/testenv.h"
#include "worker/mtdemo.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

using testing_support::WaitFor;

namespace {

const char* kChild = "VANTOREL_EXIT_CHILD";
const char* kFolder = "VANTOREL_EXIT_FOLDER"; // the program folder, the parent's
const char* kStep = "VANTOREL_EXIT_STEP";     // what the child does, when a test has more

constexpr int kFinished = 5;

// What ends the program in the child.
enum class Ending { Menu, Tray, Kill };

class ProgramExit : public ::testing::Test {
protected:
    void SetUp() override {
        inChild_ = qEnvironmentVariableIsSet(kChild);
        if (!inChild_)
            return;
        folderPath_ = qEnvironmentVariable(kFolder);
        platform::SetProgramFolder(folderPath_);
        // A message would wait for a click; the child's output shows it instead.
        platform::SetMessageBoxSink([](const QString& text, const QString&) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        });
        store::SaveSetting("ConnectionString", ConnectionString());
        store::SaveSetting("LogEvents", "True");
        store::SaveSetting("24Hours", "True");
        store::SaveSetting("DisplayInactive", "False");
        worker::RegisterWorkerClasses();
        // The tray and its eye, as the program starts them.
        eye::RegisterEyeClass();
        InstallTrayHooks();
    }
    void TearDown() override {
        if (inChild_)
            platform::ResetMessageBoxSink();
        platform::db::ReleaseKeptHandles(); // the parent's, on files about to go
    }

    QString ConnectionString() const { return "Data Source=" + Db(); }
    QString Db() const { return folderPath_ + "/db.mdb"; }

    // In the parent: a program folder of its own for each case.
    void UseFolder(const QString& name) {
        folderPath_ = own_.file(name);
        ASSERT_TRUE(QDir().mkpath(folderPath_));
    }
    // Runs this test again as a child process on the folder; how it ended.
    testing_support::ChildOutcome RunChild(const QString& step = {}) {
        qputenv(kFolder, folderPath_.toLocal8Bit());
        qputenv(kStep, step.toLocal8Bit());
        const testing_support::ChildOutcome child =
            testing_support::RunThisTestInChild(kChild, 120000);
        qunsetenv(kFolder);
        qunsetenv(kStep);
        EXPECT_TRUE(child.ended) << "the child hung\n" << child.output.toStdString();
        return child;
    }
    static QString Step() { return qEnvironmentVariable(kStep); }

    // In the child: the page server and the searches, each due now; the ids of those that
    // finish, and of one toward a page that never ends when hanging is set.
    void StartPageServer() {
        QFile f(pages_.file("shop.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>big sale today</p></body></html>");
        f.close();
        port_ = testing_support::FreeLoopbackPort();
        ASSERT_TRUE(server_.Start("/usr/bin/python3",
                                  {testing_support::SourceDir() + "/tests/peers/pageserver.py",
                                   QString::number(port_), pages_.path(), requests()},
                                  port_));
    }
    qint64 Insert(const QString& path, int timeoutSeconds = 30) {
        auto db = store::Connect(ConnectionString());
        db->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier,"
                    " VLasie, VLsearchtimeout) VALUES (?, 'big sale', 1, 1, 'Days', 0, ?)",
                    {QString("http://127.0.0.1:%1/%2").arg(port_).arg(path), timeoutSeconds});
        return db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    }
    QString requests() const { return pages_.file("requests.log"); }
    // Rows that have their run's outcome and are active again.
    int Finished() {
        return store::Connect(ConnectionString())
            ->Query("SELECT count(*) FROM search WHERE VLactive = 1 AND VLlaststatus = 'F'")
            .Field(0)
            .toInt();
    }

    // In the child: the main window started, its first pass run, and the finished searches
    // waited for.
    void StartAndRun(frmMain& w) {
        try {
            w.Load();
        } catch (...) {
            FAIL() << "start-up ended the process";
        }
        w.runevents();
        ASSERT_TRUE(WaitFor([&] { return Finished() == kFinished; }, 60000)) << Finished();
    }

    // In the child: Exit as the user chooses it. The process ends in it.
    void Exit(frmMain& w, Ending how) {
        if (how == Ending::Kill) {
            ::kill(::getpid(), SIGKILL);
        } else if (how == Ending::Tray) {
            ASSERT_NE(TrayOf(w), nullptr);
            TrayOf(w)->mnupopexit()->trigger();
        } else {
            for (QAction* top : w.menus()->actions())
                if (top->text() == "&File")
                    for (QAction* entry : top->menu()->actions())
                        if (entry->text() == "&Exit")
                            entry->trigger();
        }
        ADD_FAILURE() << "Exit did not end the process";
    }

    // In the parent: a copy of db.mdb alone, as a user backs it up, beside none of its logs.
    std::unique_ptr<platform::db::Connection> CopyOfTheFileAlone() {
        // A name of its own each time: a copy has no log, not even one of an earlier copy.
        const QString copy = copies_.file(QString("db%1.mdb").arg(++copies));
        EXPECT_TRUE(QFile::copy(Db(), copy));
        return store::Connect("Data Source=" + copy);
    }
    // The size of the log db.mdb left, -1 when there is none.
    qint64 LogSize() const {
        const QFileInfo log(Db() + "-wal");
        return log.exists() ? log.size() : -1;
    }
    static int Count(platform::db::Connection& db, const QString& where) {
        return db.Query("SELECT count(*) FROM search WHERE " + where).Field(0).toInt();
    }

    bool inChild_ = false;
    QString folderPath_;
    testing_support::TempFolder own_;
    testing_support::TempFolder copies_;
    testing_support::TempFolder pages_;
    testing_support::PeerProcess server_;
    quint16 port_ = 0;
    int copies = 0;
};

// In the child: five searches run to their outcome, then Exit, by the menu or the tray.
TEST_F(ProgramExit, ExitAfterRunsLeavesThemInTheDatabaseFileItself) {
    if (inChild_) {
        StartPageServer();
        for (int i = 0; i < kFinished; ++i)
            Insert("shop.html");
        frmMain w;
        StartAndRun(w);
        Exit(w, Step() == "tray" ? Ending::Tray : Ending::Menu);
        return;
    }
    for (const QString step : {"menu", "tray"}) {
        SCOPED_TRACE(step.toStdString());
        UseFolder(step);
        const auto child = RunChild(step);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_LE(LogSize(), 0) << "the log still holds rows";
        auto copy = CopyOfTheFileAlone();
        EXPECT_EQ(copy->Query("PRAGMA integrity_check").Field(0).toString(), "ok");
        EXPECT_EQ(Count(*copy, "VLactive = 1 AND VLlaststatus = 'F' AND VLlastrun IS NOT NULL"),
                  kFinished);
    }
}

// In the child: five searches run to their outcome and one waits on a page that never comes,
// or a thread is in the middle of a write; then Exit. Exit does not wait for the run, and a
// write under way keeps it no longer than a moment: the program ends all the same.
TEST_F(ProgramExit, ExitWhileARunGoesOnOrAWriteIsUnderWay) {
    if (inChild_) {
        StartPageServer();
        for (int i = 0; i < kFinished; ++i)
            Insert("shop.html");
        const qint64 hanging = Insert("hang/page", 600);
        frmMain w;
        StartAndRun(w);
        // The hanging run has asked for its page and waits for the rest of it.
        ASSERT_TRUE(WaitFor(
            [&] {
                QFile log(requests());
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("/hang/page") &&
                       Count(*store::Connect(ConnectionString()),
                             QString("VLactive = 3 AND VLid = %1").arg(hanging)) == 1;
            },
            30000));
        QSemaphore holding;
        if (Step() == "write") {
            // A connection of another thread in the middle of its transaction when Exit comes.
            std::thread([&] {
                platform::db::Connection db;
                db.Open(ConnectionString());
                db.Execute("BEGIN IMMEDIATE");
                db.Execute("UPDATE search SET VLcolor = 99");
                holding.release();
                QSemaphore never;
                never.acquire();
            }).detach();
            ASSERT_TRUE(holding.tryAcquire(1, 30000));
        }
        Exit(w, Step() == "write" ? Ending::Menu : Ending::Tray);
        return;
    }
    for (const QString step : {"run", "write"}) {
        SCOPED_TRACE(step.toStdString());
        UseFolder(step);
        const auto child = RunChild(step);
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        if (step == "run") {
            EXPECT_LE(LogSize(), 0) << "the log still holds rows";
        }
        {
            auto copy = CopyOfTheFileAlone();
            EXPECT_EQ(copy->Query("PRAGMA integrity_check").Field(0).toString(), "ok");
            EXPECT_EQ(Count(*copy, "VLactive = 1 AND VLlaststatus = 'F'"), kFinished);
            // Still running when the program ended: Exit did not wait for it.
            EXPECT_EQ(Count(*copy, "VLactive = 3 AND VLlaststatus IS NULL"), 1);
            EXPECT_EQ(Count(*copy, "VLcolor = 99"), 0);
        }
        // The database with whatever log it left is whole too, without the unfinished write.
        auto whole = store::Connect(ConnectionString());
        EXPECT_EQ(whole->Query("PRAGMA integrity_check").Field(0).toString(), "ok");
        EXPECT_EQ(Count(*whole, "VLactive = 1 AND VLlaststatus = 'F'"), kFinished);
        EXPECT_EQ(Count(*whole, "VLcolor = 99"), 0);
    }
}

// A program killed after its runs leaves them in the log beside db.mdb; the next start takes
// them from there, and its Exit puts them into db.mdb itself.
TEST_F(ProgramExit, TheLogOfAKilledProgramIsRecoveredAtTheNextStart) {
    if (inChild_) {
        frmMain w;
        if (Step() == "next") {
            try {
                w.Load();
            } catch (...) {
                FAIL() << "start-up ended the process";
            }
            Exit(w, Ending::Menu);
            return;
        }
        StartPageServer();
        for (int i = 0; i < kFinished; ++i)
            Insert("shop.html");
        StartAndRun(w);
        Exit(w, Ending::Kill);
        return;
    }
    UseFolder("program");
    const auto killed = RunChild("kill");
    EXPECT_EQ(killed.exitCode, -1) << killed.output.toStdString();
    EXPECT_GT(LogSize(), 0);
    EXPECT_EQ(Count(*CopyOfTheFileAlone(), "VLlaststatus = 'F'"), 0)
        << "the runs are in the log only";
    const auto next = RunChild("next");
    EXPECT_EQ(next.exitCode, 0) << next.output.toStdString();
    EXPECT_LE(LogSize(), 0);
    EXPECT_EQ(Count(*CopyOfTheFileAlone(), "VLactive = 1 AND VLlaststatus = 'F'"), kFinished);
}

} // namespace
