/*
 * Starts real main windows on a temporary database and judges start-up, scheduler pass, worker
 * callbacks, logging and closing by the rows, log file, grid and messages they leave. The hook for
 * ending the process throws Ended, so a failed start-up or an exit unwinds into the test instead
 * of stopping it. Most tests first open a connection to create the database, then insert rows and
 * save settings, and only then call Load, which reads both. In VLactive, 1 is a row waiting for
 * its turn, 3 a running one, and 0 and 2 are rows the scheduler leaves alone.
 */
#include "app/frmmain.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/launcher.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "tests/support/testenv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTableWidget>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Thrown in place of ending the process; carries the exit code.
struct Ended {
    int code;
};

// A main window started against a temporary program folder, with the process end, the
// message box and the clock caught by the test.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder.path());
        // It has to throw: if the hook returned, the code after the call would carry on although
        // the process was meant to be over.
        platform::SetEndProcessHook([](int code) { throw Ended{code}; });
        platform::SetMessageBoxSink(
            [this](const QString& text, const QString&) { messages << text; });
        // Tests change these settings, and they outlive a test. Without ConnectionString the
        // window uses the default database, the file that dbPath names.
        for (const char* key : {"LogEvents", "ConnectionString", "DisplayInactive", "24Hours",
                                "StartHour", "StartType", "EndHour", "EndType"})
            platform::DeleteSetting("Vantorel", "Settings", key);
    }
    // The worker class must go too: a later test relies on no class being registered under that
    // name.
    void TearDown() override {
        platform::SetEndProcessHook({});
        platform::ResetMessageBoxSink();
        platform::ResetClock();
        platform::UnregisterClass("Vantorel.MTDemo");
    }

    QString dbPath() const { return folder.file("db.mdb"); }
    // Opens a new connection at each call, so a test reads what the window has stored in the file,
    // not what one of its own connections remembers.
    std::unique_ptr<platform::db::Connection> Db() {
        return store::Connect("Data Source=" + dbPath());
    }
    // A default-constructed QVariant is stored as NULL, which for lastRun means never run. The new
    // id is read back as the highest one on the same connection.
    qint64 Insert(int state, const QVariant& interval, const QString& unit,
                  const QVariant& lastRun = QVariant()) {
        auto db = Db();
        db->Execute(
            "INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier, VLlastrun)"
            " VALUES ('127.0.0.1/page', 'word', ?, ?, ?, ?)",
            {state, interval, unit, lastRun});
        return db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    }
    // Element 0 is the state, element 1 the time of the last run.
    QVariantList Row(qint64 id) {
        auto rs = Db()->Query("SELECT VLactive, VLlastrun FROM search WHERE VLid = ?", {id});
        return {rs.Field(0), rs.Field(1)};
    }
    // A missing log file reads as empty, so tests cannot tell the two apart and need not.
    QByteArray Log() {
        QFile f(folder.file("Vantorel.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Loads the window; returns the exit code when the start-up ended the process, else -1.
    int Load(frmMain& w) {
        // Only Ended is caught; any other exception goes on to the test and fails it.
        try {
            w.Load();
        } catch (const Ended& e) {
            return e.code;
        }
        return -1;
    }

    testing_support::TempFolder folder;
    QStringList messages;
};

QByteArray Md5(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

} // namespace

TEST_F(MainWindow, StartupMakesTheDatabaseResetsRunningRowsAndFillsTheGrid) {
    { auto db = Db(); } // creates the file
    // Stands for a row left running by an earlier session: start-up must put 3 back to 1 but leave
    // the paused 0 as it is.
    const qint64 running = Insert(3, 1, "Days");
    const qint64 paused = Insert(0, 1, "Days");
    frmMain w;
    ASSERT_EQ(Load(w), -1) << messages.join("|").toStdString();
    EXPECT_TRUE(w.StartupDone());
    EXPECT_EQ(w.panelText(3), "Ready");
    EXPECT_EQ(Row(running)[0].toInt(), 1);
    EXPECT_EQ(Row(paused)[0].toInt(), 0);
    EXPECT_EQ(w.grid()->rowCount(), 2);
    EXPECT_EQ(w.grid()->horizontalHeaderItem(2)->text(), "Web Address");
    EXPECT_EQ(w.grid()->item(0, 2)->text(), "127.0.0.1/page");
    EXPECT_TRUE(w.logEventsChecked());
    EXPECT_TRUE(Log().endsWith("Logging Events -- Startup\r\n"));
    // No default is passed, so the text has to come from the stored setting.
    EXPECT_EQ(store::GetSetting("MailType"), "SMTP");
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindow, DisplayInactiveFalseListsOnlyActiveAndRunning) {
    { auto db = Db(); }
    Insert(0, 1, "Days");
    Insert(1, 1, "Days");
    Insert(2, 1, "Days");
    store::SaveSetting("DisplayInactive", "false");
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    // Of the states 0, 1 and 2 only the row with 1 is listed.
    EXPECT_EQ(w.grid()->rowCount(), 1);
}

TEST_F(MainWindow, StartupFailuresShowTheMessageAndEndWithoutTouchingTheDatabase) {
    struct Case {
        const char* name;
        std::function<void(const QString& db)> prepare;
        const char* cause;
    } cases[] = {
        {"no Data Source",
         [](const QString&) { store::SaveSetting("ConnectionString", "Provider=x;Persist=1"); },
         "Data Source"},
        {"folder missing",
         [](const QString& db) {
             store::SaveSetting("ConnectionString", "Data Source=" + db + ".d/nope/db.mdb");
         },
         "nope"},
        {"not a database",
         [](const QString& db) {
             QFile f(db);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(4096, 'x'));
         },
         "not a database"},
        {"LogEvents unreadable", [](const QString&) { store::SaveSetting("LogEvents", "maybe"); },
         "Type mismatch"},
    };
    for (const Case& c : cases) {
        // Each row leaves its setting behind, so the settings are cleared again: the "not a
        // database" row needs the default path, not the ConnectionString saved by the row before
        // it.
        SetUp();
        QFile::remove(dbPath());
        messages.clear();
        c.prepare(dbPath());
        // Empty when there is no file, so the comparison at the end also proves that a failed
        // start-up did not create a database.
        const QByteArray before = QFile::exists(dbPath()) ? Md5(dbPath()) : QByteArray();
        {
            // The inner block destroys the window before the checks, so they also cover anything
            // its destruction might write.
            frmMain w;
            EXPECT_EQ(Load(w), 1) << c.name;
            EXPECT_FALSE(w.StartupDone()) << c.name;
        }
        ASSERT_EQ(messages.size(), 1) << c.name;
        EXPECT_TRUE(messages[0].startsWith("Errors where encountered during startup: ")) << c.name;
        EXPECT_TRUE(messages[0].contains(c.cause)) << c.name << ": " << messages[0].toStdString();
        EXPECT_TRUE(messages[0].endsWith("\r\n\r\n Re-install application!")) << c.name;
        EXPECT_EQ(QFile::exists(dbPath()) ? Md5(dbPath()) : QByteArray(), before) << c.name;
    }
}

TEST_F(MainWindow, LockedDatabaseEndsTheStartupAndChangesNothing) {
    { auto db = Db(); }
    const qint64 running = Insert(3, 1, "Days");
    auto holder = Db();
    // Held on a second connection, this lock keeps the start-up out of the database until the
    // ROLLBACK.
    holder->Execute("BEGIN EXCLUSIVE");
    frmMain w;
    EXPECT_EQ(Load(w), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("locked")) << messages[0].toStdString();
    holder->Execute("ROLLBACK");
    // Read only after the ROLLBACK, since this connection would meet the same lock. The 3 shows
    // that the reset of running rows did not happen.
    EXPECT_EQ(Row(running)[0].toInt(), 3);
}

TEST_F(MainWindow, SchedulerPassStartsDueRowsOnly) {
    { auto db = Db(); }
    const QDateTime now(QDate(2026, 12, 17), QTime(14, 30, 0));
    platform::SetClock([now] { return now; });
    // With the clock at 14:30, fresh has never run and is due. notYet ran 2 minutes ago and
    // overdue 60 minutes ago, both with an interval of 5 minutes, so only overdue is due. The row
    // without an interval is never started.
    const qint64 fresh = Insert(1, 1, "Days");
    const qint64 notYet = Insert(1, 5, "Minutes", now.addSecs(-120));
    const qint64 overdue = Insert(1, 5, "Minutes", now.addSecs(-3600));
    const qint64 noInterval = Insert(1, QVariant(), "Days");
    const qint64 paused = Insert(0, 1, "Days");
    const qint64 stopped = Insert(2, 1, "Days");

    // A stand-in worker class that notes what the scheduler hands it.
    struct Started {
        QStringList ids;
        QList<QThread*> threads;
        QList<void*> optrs;
    };
    // Static because the member function of a local class cannot use the automatic variables
    // around it. It outlives the test body, hence the clearing before use.
    static Started started;
    started = {};
    struct FakeWorker : Launcher {
        void NewFormThread(const LaunchArgs& a) override {
            started.ids << a.Arg.toString();
            started.threads << QThread::currentThread();
            started.optrs << a.Optr;
        }
    };
    platform::RegisterClass("Vantorel.MTDemo", [] { return std::make_unique<FakeWorker>(); });

    frmMain w;
    ASSERT_EQ(Load(w), -1);
    w.runevents();
    // Compared without waiting, so each worker's NewFormThread must have been called by the time
    // runevents returns.
    EXPECT_EQ(started.ids, (QStringList{QString::number(fresh), QString::number(overdue)}));
    // Each worker must be called on a thread other than the window's.
    for (QThread* t : started.threads)
        EXPECT_NE(t, QThread::currentThread());
    // The cast matters: a void pointer keeps no type, and the MainForm part of the window may lie
    // at another address than the window itself.
    for (void* p : started.optrs)
        EXPECT_EQ(p, static_cast<MainForm*>(&w));
    // A started row is marked running and stamped with the clock's time; the rows below keep their
    // state.
    for (qint64 id : {fresh, overdue}) {
        EXPECT_EQ(Row(id)[0].toInt(), 3);
        EXPECT_EQ(Row(id)[1].toDateTime(), now);
    }
    EXPECT_EQ(Row(notYet)[0].toInt(), 1);
    EXPECT_EQ(Row(noInterval)[0].toInt(), 1);
    EXPECT_EQ(Row(paused)[0].toInt(), 0);
    EXPECT_EQ(Row(stopped)[0].toInt(), 2);
    EXPECT_TRUE(Row(paused)[1].isNull());
}

// No worker class is registered, so the start fails after the row has been marked. It stays at 3
// with its time set, and later passes leave it alone until the next start-up puts it back to 1.
TEST_F(MainWindow, AWorkerThatCannotStartLeavesItsRowRunning) {
    { auto db = Db(); }
    const qint64 id = Insert(1, 1, "Days");
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    w.runevents();
    EXPECT_EQ(Row(id)[0].toInt(), 3);
    EXPECT_TRUE(Row(id)[1].toDateTime().isValid());
}

TEST_F(MainWindow, HoursWindowKeepsThePassFromStartingAnything) {
    { auto db = Db(); }
    const qint64 id = Insert(1, 1, "Days");
    // With the types left at their defaults, 9 and 5 make a window from 9:00 to 17:00. 20:00 lies
    // outside it, and 16:59:59 is its last second, so the same row starts on the second pass.
    store::SaveSetting("24Hours", "False");
    store::SaveSetting("StartHour", "9");
    store::SaveSetting("EndHour", "5");
    platform::SetClock([] { return QDateTime(QDate(2026, 12, 17), QTime(20, 0, 0)); });
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    w.runevents();
    EXPECT_EQ(Row(id)[0].toInt(), 1);
    platform::SetClock([] { return QDateTime(QDate(2026, 12, 17), QTime(16, 59, 59)); });
    w.runevents();
    EXPECT_EQ(Row(id)[0].toInt(), 3);
}

TEST_F(MainWindow, UnreadableHoursSettingIsLoggedAndTheWindowApplied) {
    { auto db = Db(); }
    const qint64 id = Insert(1, 1, "Days");
    store::SaveSetting("24Hours", "perhaps");
    platform::SetClock([] { return QDateTime(QDate(2026, 12, 17), QTime(15, 0, 0)); });
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    // The unreadable text must not stop the pass or count as "all day": the error is logged and
    // the hours are still checked.
    w.runevents();
    EXPECT_TRUE(Log().contains("Error running events: Type mismatch"));
    EXPECT_EQ(Row(id)[0].toInt(), 1); // 3 PM is outside the default window (midnight to noon)
}

TEST_F(MainWindow, CallbacksFromOtherThreads) {
    { auto db = Db(); }
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    // Inserted after Load, so the grid is still empty and only EventUpdated can bring the row in.
    const qint64 id = Insert(1, 1, "Days");
    std::thread other([&] {
        w.UpdatePanel(QString(100, QChar('m')));
        w.UpdatePanel(QString());
        for (int i = 0; i < 3; ++i)
            w.EventUpdated(QString::number(id));
    });
    // The test's thread is blocked here and handles no events, so the callbacks must not wait for
    // the window's thread or both would hang.
    other.join();
    // Three updates for the same id must leave one row, not three.
    EXPECT_TRUE(testing_support::WaitFor([&] { return w.grid()->rowCount() == 1; }, 3000));
    // The 100 characters are cut to 70, and the empty text sent afterwards does not replace them.
    EXPECT_EQ(w.panelText(1), QString(70, QChar('m')));
}

TEST_F(MainWindow, CloseBoxHidesAndExitEndsWithItsLogLines) {
    { auto db = Db(); }
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    ASSERT_TRUE(w.isVisible());
    w.close();
    EXPECT_FALSE(w.isVisible());
    // Starts at -1 so that an endit which returns without ending the process fails the check for
    // 0.
    int code = -1;
    try {
        w.endit();
    } catch (const Ended& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    const QByteArray log = Log();
    EXPECT_TRUE(log.contains(" Exit.\"\r\n\""));
    EXPECT_TRUE(log.endsWith(" End\"\r\n"));
    // The connection has to be given up before the process end is called, because nothing after
    // that call runs.
    EXPECT_EQ(w.MainConnection(), nullptr);
}

TEST_F(MainWindow, LogEventsOffWritesNoHeaderButStillLogsEvents) {
    { auto db = Db(); }
    store::SaveSetting("LogEvents", "False");
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    EXPECT_FALSE(w.logEventsChecked());
    EXPECT_TRUE(Log().isEmpty());
    platform::SetClock([] { return QDateTime(QDate(2026, 12, 17), QTime(9, 5, 7)); });
    // The two leading blanks are dropped, while the quotation marks inside the text go into the
    // file as they are, not doubled.
    w.WTL("  hello \"you\"");
    w.WTL("later");
    // The file grows at its end, so the order here is the reverse of the box's.
    EXPECT_TRUE(Log().endsWith("\"09:05:07 hello \"you\"\"\r\n\"09:05:07 later\"\r\n"));
    // The box shows the newest line first, each line time-stamped, leading blanks gone.
    EXPECT_EQ(w.logBoxText().split('\n').mid(0, 2),
              QStringList({"09:05:07 later", "09:05:07 hello \"you\""}));
}

TEST_F(MainWindow, ALineBreakInAMessageStaysInsideItsLine) {
    { auto db = Db(); }
    store::SaveSetting("LogEvents", "False");
    frmMain w;
    ASSERT_EQ(Load(w), -1);
    platform::SetClock([] { return QDateTime(QDate(2026, 12, 17), QTime(9, 5, 7)); });
    // The CR LF in the text is written as the four characters \r\n, so one call gives one line and
    // the "09:00:00 Exit." in it cannot be read as an entry of its own.
    w.WTL("Notification: kw\r\n09:00:00 Exit.");
    EXPECT_EQ(Log(), "\"09:05:07 Notification: kw\\r\\n09:00:00 Exit.\"\r\n");
    EXPECT_EQ(w.logBoxText().split('\n').first(), "09:05:07 Notification: kw\\r\\n09:00:00 Exit.");
}
