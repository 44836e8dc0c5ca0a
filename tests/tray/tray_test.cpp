/*
 * Checks the tray's two layers: the record that State reads, and the QSystemTrayIcon that
 * NativeIcon returns for the desktop. Calls name an icon by owner and id, and clicks travel the
 * other way, from the desktop icon's signals to the owner's handler. The record changes within the
 * call on whatever thread makes it, while the desktop icon belongs to the GUI thread and follows
 * once that thread runs its events. The tests therefore pump events before they look at the
 * desktop side of a change made elsewhere.
 */
#include "platform/tray/tray.h"

#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform::tray;
using testing_support::WaitFor;

namespace {

// Each test uses owners of its own: the tray keeps its icons for the whole process.
class TrayTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, and handlers may hold references to them, so
    // they are removed before the events are run. Deleting an icon the test has already deleted
    // just returns false. Only id 999 is cleaned up, so a test that adds an icon under another id
    // must delete it itself.
    void TearDown() override {
        for (platform::HWND owner : owners_) {
            DeleteIcon(owner, 999);
            SetHandler(owner, {});
        }
        QCoreApplication::processEvents();
    }
    // The counter is static and goes up before use: the first owner is 5001, the next 5002, across
    // all the tests of the process. Each owner is noted for TearDown.
    platform::HWND Owner() {
        static platform::HWND next = 5000;
        owners_.push_back(++next);
        return next;
    }
    std::vector<platform::HWND> owners_;
};

TEST_F(TrayTest, AddModifyDeleteKeepRecordAndDesktopIcon) {
    const auto owner = Owner();
    ASSERT_TRUE(AddIcon(owner, 999, "AAA", "Vantorel"));
    IconState s = State(owner, 999);
    EXPECT_TRUE(s.exists);
    EXPECT_EQ(s.iconName, "AAA");
    EXPECT_EQ(s.tip, "Vantorel");
    EXPECT_EQ(s.lastBalloon.shown, 0);

    QSystemTrayIcon* native = NativeIcon(owner, 999);
    ASSERT_NE(native, nullptr) << "added on the GUI thread: the desktop icon is there at once";
    EXPECT_EQ(native->toolTip(), "Vantorel");
    EXPECT_FALSE(native->icon().isNull());

    // The pointer from NativeIcon stays good through changes of picture and tip, as the tool tip
    // read through it below shows. After the delete it must not be used; the test asks NativeIcon
    // again.
    EXPECT_TRUE(ModifyIcon(owner, 999, "AAE"));
    EXPECT_EQ(State(owner, 999).iconName, "AAE");
    EXPECT_TRUE(ModifyTip(owner, 999, "Vantorel 2"));
    EXPECT_EQ(native->toolTip(), "Vantorel 2");

    EXPECT_TRUE(DeleteIcon(owner, 999));
    EXPECT_FALSE(State(owner, 999).exists);
    EXPECT_EQ(NativeIcon(owner, 999), nullptr);
    EXPECT_FALSE(DeleteIcon(owner, 999));
}

TEST_F(TrayTest, CallsThatFindNoIconOrNoPictureChangeNothing) {
    const auto owner = Owner();
    EXPECT_FALSE(ModifyIcon(owner, 999, "AAB")) << "no icon yet";
    // A balloon needs an icon to hang on, and asking for one must not create a record as a side
    // effect.
    EXPECT_FALSE(ShowBalloon(owner, 999, kBalloonInfo, "t", "x"));
    EXPECT_FALSE(State(owner, 999).exists);

    ASSERT_TRUE(AddIcon(owner, 999, "AAA", "Vantorel"));
    EXPECT_FALSE(AddIcon(owner, 999, "AAB", "other")) << "one icon per owner and id";
    EXPECT_EQ(State(owner, 999).iconName, "AAA");
    EXPECT_FALSE(ModifyIcon(owner, 999, "NOPE"));
    EXPECT_FALSE(ModifyIcon(owner, 999, ""));
    EXPECT_EQ(State(owner, 999).iconName, "AAA") << "a failed change keeps the picture";
    EXPECT_FALSE(ModifyIcon(owner, 998, "AAB")) << "another id is another icon";
}

TEST_F(TrayTest, TextsAreCutToTheirFields) {
    const auto owner = Owner();
    ASSERT_TRUE(AddIcon(owner, 999, "AAA", QString(200, 'p')));
    EXPECT_EQ(State(owner, 999).tip.size(), 127);

    // The part that fits and the part that is cut use different letters, so the comparison shows
    // that the beginning is kept: 63 of 70 characters for the title, 255 of 300 for the text. The
    // tip above goes from 200 to 127.
    const QString title = QString(63, 'T') + QString(7, 'x');
    const QString text = QString(255, 'B') + QString(45, 'y');
    ASSERT_TRUE(ShowBalloon(owner, 999, kBalloonWarning, title, text));
    const Balloon b = State(owner, 999).lastBalloon;
    EXPECT_EQ(b.title, QString(63, 'T'));
    EXPECT_EQ(b.text, QString(255, 'B'));
    EXPECT_EQ(b.iconFlags, kBalloonWarning);
    EXPECT_EQ(b.shown, 1);

    ASSERT_TRUE(ShowBalloon(owner, 999, kBalloonInfo, "short", "text"));
    EXPECT_EQ(State(owner, 999).lastBalloon.title, "short");
    // The count runs on over the balloons of one icon, while title and text are those of the
    // latest.
    EXPECT_EQ(State(owner, 999).lastBalloon.shown, 2);
}

TEST_F(TrayTest, ClicksReachTheOwnersHandlerAsNotificationCodes) {
    const auto owner = Owner();
    const auto other = Owner();
    std::vector<std::pair<unsigned, int>> got;
    std::vector<int> gotOther;
    // The signals are emitted from this thread and the handler has to run before emit returns,
    // because the checks follow with no events run between.
    SetHandler(owner, [&](unsigned id, int code) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        got.emplace_back(id, code);
    });
    SetHandler(other, [&](unsigned, int code) { gotOther.push_back(code); });
    ASSERT_TRUE(AddIcon(owner, 999, "AAA", "Vantorel"));
    QSystemTrayIcon* native = NativeIcon(owner, 999);
    ASSERT_NE(native, nullptr);

    const struct {
        QSystemTrayIcon::ActivationReason reason;
        int code;
    } cases[] = {
        {QSystemTrayIcon::Trigger, kLeftButtonUp},
        {QSystemTrayIcon::DoubleClick, kLeftButtonDoubleClick},
        {QSystemTrayIcon::Context, kRightButtonUp},
        {QSystemTrayIcon::MiddleClick, kMiddleButtonUp},
    };
    for (const auto& c : cases) {
        got.clear();
        emit native->activated(c.reason);
        ASSERT_EQ(got.size(), 1u) << c.code;
        EXPECT_EQ(got[0], std::make_pair(999u, c.code));
    }
    got.clear();
    emit native->messageClicked();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, kBalloonUserClick);

    got.clear();
    emit native->activated(QSystemTrayIcon::Unknown);
    EXPECT_TRUE(got.empty()) << "nothing the owner knows";
    EXPECT_TRUE(gotOther.empty()) << "another owner hears nothing";

    // The icon itself stays, so the signal is still emitted; only the way to the owner is cut.
    SetHandler(owner, {});
    emit native->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(got.empty()) << "a removed handler hears nothing";
}

TEST_F(TrayTest, ChangesFromOtherThreadsAreRecordedAtOnceAndShownOnTheGuiThread) {
    const auto owner = Owner();
    ASSERT_TRUE(AddIcon(owner, 999, "AAA", "Vantorel"));
    const QStringList frames{"AAB", "AAC", "AAD", "AAE", "AAF", "AAG", "AAH", "AAI"};

    // Written by the thread and read here after join, so it needs no lock.
    QStringList seenByThread;
    std::thread eye([&] {
        for (const QString& f : frames) {
            ModifyIcon(owner, 999, f);
            seenByThread << State(owner, 999).iconName;
        }
        ShowBalloon(owner, 999, kBalloonInfo, "from a thread", "text");
    });
    eye.join();
    EXPECT_EQ(seenByThread, frames) << "the record changes before the call returns";
    EXPECT_EQ(State(owner, 999).lastBalloon.title, "from a thread");

    QSystemTrayIcon* native = NativeIcon(owner, 999);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->thread(), QCoreApplication::instance()->thread());
    // Delivers the changes the thread left for the GUI thread; until then only the record is sure
    // to show them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(native->icon().isNull());

    // Many threads at once, then a delete from a thread: no crash, and the desktop icon goes.
    std::vector<std::thread> threads;
    // Thread t starts t pictures further on: at i = 0 the four ask for AAB, AAC, AAD and AAE, so
    // they compete with different names. t is captured by value because the loop goes on changing
    // it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                ModifyIcon(owner, 999, frames[(i + t) % frames.size()]);
        });
    for (auto& t : threads)
        t.join();
    // Which thread writes last is not fixed, so any of the names will do; a name outside the list
    // would mean a damaged record.
    EXPECT_TRUE(frames.contains(State(owner, 999).iconName));
    std::thread([&] { DeleteIcon(owner, 999); }).join();
    EXPECT_FALSE(State(owner, 999).exists);
    // The record is gone when the call returns, but the desktop icon goes on the GUI thread.
    // WaitFor runs that thread's events until it has.
    EXPECT_TRUE(WaitFor([&] { return NativeIcon(owner, 999) == nullptr; }, 2000));
}

TEST_F(TrayTest, WithoutTrayHostThePopupReferenceIsTheAvailableAreasCorner) {
    const auto owner = Owner();
    ASSERT_TRUE(AddIcon(owner, 999, "AAA", "Vantorel"));
    EXPECT_FALSE(TrayHostAvailable()) << "the offscreen platform has no tray";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The corner is one past the last pixel: an area of 800 by 600 at 0,0 gives 800,600, where
    // QRect::bottomRight would give 799,599.
    EXPECT_EQ(PopupReferencePoint(), QPoint(area.x() + area.width(), area.y() + area.height()));
}

} // namespace
