/*
 * Runs the tray icon animation against a database file and a tray icon of its own and watches what
 * it shows. The fixture creates the search table and the icon, and StartEye hands the main
 * window's handle and a connection string to an object whose window lives on another thread. From
 * then on the tests steer the eye through the database and judge it by the icon name and the
 * pauses it asks for. Those pauses arrive through the SetEyeWait hook on the eye's thread, so the
 * recorded lists are shared under a mutex.
 */
#include "app/eye/moveeye.h"

#include "platform/apartment.h"
#include "platform/db.h"
#include "platform/tray/tray.h"
#include "store/helpers.h"
#include "store/searchtable.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>

using platform::tray::kProgramIconId;
using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

// Eight frames have seven pauses between them, so the last one, AAI, stays on show after a cycle
// but is not recorded by a wait: entry 7 of the waits is AAB again, as 7 % 7 = 0.
const QStringList kCycle{"AAB", "AAC", "AAD", "AAE", "AAF", "AAG", "AAH", "AAI"};

// The main window as the eye sees it: a window with the program's tray icon.
class EyeTest : public ::testing::Test {
protected:
    void SetUp() override {
        eye::RegisterEyeClass();
        connStr = platform::db::DefaultConnectionString(dir.path());
        store::Connect(connStr); // the file with its table
        ASSERT_TRUE(platform::tray::AddIcon(main.hwnd(), kProgramIconId, "AAA", "Vantorel"));
        apartmentsBefore = platform::RunningApartments();
    }
    // The order matters: the hook runs on the eye's thread and uses this fixture, so window and
    // thread must be gone before the hook and the icon are. EXPECT lets the cleanup continue after
    // a timeout.
    void TearDown() override {
        eye::CloseEyeWindows();
        EXPECT_TRUE(WaitFor([] { return eye::OpenEyeWindows() == 0; }, 5000));
        EXPECT_TRUE(
            WaitFor([&] { return platform::RunningApartments() == apartmentsBefore; }, 5000))
            << "the eye's thread ends with its window";
        eye::SetEyeWait({});
        platform::tray::DeleteIcon(main.hwnd(), kProgramIconId);
    }

    void StartEye(const QString& connectionString) {
        auto ref = platform::CreateObject(QString::fromLatin1(eye::kProgId));
        LaunchArgs args;
        args.MainFormHandle = main.hwnd();
        args.Arg = connectionString;
        ref->Call<Launcher>([&](Launcher& l) { l.NewFormThread(args); });
        // The object is released here; its window keeps the thread.
    }

    QString Icon() { return platform::tray::State(main.hwnd(), kProgramIconId).iconName; }

    void SetRunning(bool running) {
        platform::db::Connection db;
        db.Open(connStr);
        // Emptied first, so the table holds one row or none; the row with VLactive 3 is what the
        // eye takes for a running search.
        db.Execute("DELETE FROM search");
        if (running)
            db.Execute("INSERT INTO search (VLURL, VLfind, VLactive) VALUES ('u', 'k', 3)");
    }

    // Waits the eye makes, with the picture shown while each one starts.
    void RecordWaits(int pauseMs) {
        eye::SetEyeWait([this, pauseMs](float seconds) {
            {
                // The icon is noted before the pause, and the lock ends before the sleep, so
                // Waits() is not held up for its length.
                QMutexLocker lock(&mutex);
                waits << Icon();
                waitSeconds << seconds;
            }
            QThread::msleep(pauseMs);
        });
    }
    QStringList Waits() {
        QMutexLocker lock(&mutex);
        return waits;
    }

    TempFolder dir;
    QString connStr;
    platform::Window main;
    int apartmentsBefore = 0;
    QMutex mutex;
    QStringList waits;
    QList<float> waitSeconds;
};

TEST_F(EyeTest, NoSearchRunningRestsOnTheApplicationIcon) {
    RecordWaits(0);
    // Moved away from AAA, the icon given in SetUp, so that the return to it can be seen.
    platform::tray::ModifyIcon(main.hwnd(), kProgramIconId, "AAI");
    QElapsedTimer t;
    t.start();
    StartEye(connStr);
    EXPECT_EQ(eye::OpenEyeWindows(), 1);
    ASSERT_TRUE(WaitFor([&] { return Icon() == "AAA"; }, 3000));
    EXPECT_GE(t.elapsed(), 400) << "the first tick comes half a second after the load";
    QThread::msleep(700);
    EXPECT_EQ(Icon(), "AAA");
    EXPECT_TRUE(Waits().isEmpty()) << "no cycle";
}

TEST_F(EyeTest, RunningSearchCyclesTheFramesInOrderThenRests) {
    RecordWaits(20);
    SetRunning(true);
    StartEye(connStr);
    // Two whole cycles: each one eight frames with seven pauses, never two at once.
    ASSERT_TRUE(WaitFor([&] { return Waits().size() >= 14; }, 5000));
    SetRunning(false);
    ASSERT_TRUE(WaitFor([&] { return Icon() == "AAA"; }, 5000));
    const QStringList got = Waits();
    // A multiple of seven shows that a cycle under way when the row was deleted still ran to its
    // end.
    ASSERT_EQ(got.size() % 7, 0) << got.join(' ').toStdString();
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], kCycle[i % 7]) << i;
    QMutexLocker lock(&mutex);
    for (float s : waitSeconds)
        EXPECT_FLOAT_EQ(s, 0.5f);
}

TEST_F(EyeTest, FramesAreHalfASecondApart) {
    // The real pause, measured on the eye's thread: one cycle takes 3.5 seconds.
    QElapsedTimer clock;
    QList<qint64> at;
    eye::SetEyeWait([&](float seconds) {
        {
            QMutexLocker lock(&mutex);
            waits << Icon();
            at << clock.elapsed();
        }
        store::WaitSeconds(seconds);
    });
    SetRunning(true);
    clock.start();
    StartEye(connStr);
    ASSERT_TRUE(WaitFor([&] { return Waits().size() >= 7; }, 8000));
    ASSERT_TRUE(WaitFor([&] { return Icon() == "AAI"; }, 2000));
    SetRunning(false);
    QMutexLocker lock(&mutex);
    EXPECT_EQ(waits.mid(0, 7), kCycle.mid(0, 7));
    // Only gaps inside the first cycle are measured; the one to the next cycle would also hold the
    // time until the eye looks again.
    for (int i = 1; i < 7; ++i) {
        EXPECT_GE(at[i] - at[i - 1], 450) << i;
        EXPECT_LE(at[i] - at[i - 1], 1500) << i;
    }
}

TEST_F(EyeTest, UnreadableDatabaseKeepsTheLastPictureAndTheEyeGoesOn) {
    RecordWaits(10);
    SetRunning(true);
    StartEye(connStr);
    ASSERT_TRUE(WaitFor([&] { return Waits().size() >= 7; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return Icon() == "AAI"; }, 2000));

    // The file goes away: no new frames, the picture stays, and no empty file is made.
    const QString file = dir.file("db.mdb");
    ASSERT_TRUE(QFile::rename(file, file + ".away"));
    QThread::msleep(300); // a cycle that had begun may end
    const int before = Waits().size();
    QThread::msleep(1200);
    EXPECT_EQ(Waits().size(), before);
    EXPECT_EQ(Icon(), "AAI");
    EXPECT_FALSE(QFile::exists(file)) << "the eye creates no database";

    // A file that is no database.
    {
        QFile junk(file);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    QThread::msleep(1200);
    EXPECT_EQ(Waits().size(), before);
    EXPECT_EQ(Icon(), "AAI");

    // Readable again: the animation resumes.
    QFile::remove(file);
    // QFile::rename does not overwrite an existing file, which is why the junk has to be removed
    // first.
    ASSERT_TRUE(QFile::rename(file + ".away", file));
    EXPECT_TRUE(WaitFor([&] { return Waits().size() >= before + 7; }, 5000));
}

TEST_F(EyeTest, EmptyConnectionStringNeverChangesTheIcon) {
    RecordWaits(0);
    // With a running search and an icon other than AAA, either a cycle or a return to rest would
    // show.
    SetRunning(true);
    platform::tray::ModifyIcon(main.hwnd(), kProgramIconId, "AAC");
    StartEye(QString());
    QThread::msleep(1300);
    EXPECT_EQ(Icon(), "AAC");
    EXPECT_TRUE(Waits().isEmpty());
}

TEST_F(EyeTest, WindowCarriesTheMainWindowsHandleAndIsHidden) {
    RecordWaits(0);
    StartEye(connStr);
    const platform::HWND eyeWindow = platform::FindWindowByCaption("Form1");
    ASSERT_NE(eyeWindow, 0);
    EXPECT_EQ(platform::GetProp(eyeWindow, "MAINHWND").value<platform::HWND>(), main.hwnd());
    EXPECT_NE(platform::WindowThread(eyeWindow), QThread::currentThread()) << "a thread of its own";
    // Hidden: while the eye looks around, the desktop shows no window of the process.
    SetRunning(true);
    // A first recorded wait means a cycle has begun, so the windows are checked while the eye is
    // at work.
    ASSERT_TRUE(WaitFor([&] { return !Waits().isEmpty(); }, 5000));
    for (QWindow* w : QGuiApplication::allWindows())
        EXPECT_FALSE(w->isVisible()) << w->title().toStdString();
}

} // namespace
