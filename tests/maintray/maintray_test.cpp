/*
 * Drives the main window and its tray icon through start-up, closing, clicks, balloons and exit,
 * and checks the icon's state, the menu and the addresses opened. The fixture puts hooks in place
 * of the process end, the message box and the shell opener, so that these throw or record instead
 * of acting. A test creates a frmMain, loads it through Start, then feeds callback codes to the
 * tray or emits the Qt signals behind them. Tear-down waits for the eye windows and the apartments
 * to end before it takes the hooks away.
 */
#include "app/eye/moveeye.h"
#include "app/frmmain.h"
#include "app/trayicon.h"
#include "platform/apartment.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "platform/tray/tray.h"
#include "platform/userstore.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

using platform::tray::kProgramIconId;
using testing_support::WaitFor;

namespace {

// Thrown by the end-process hook in place of ending the process, so a test can catch it and look
// at the exit code.
struct Ended {
    int code;
};

const QString kNotice = "Vantorel has been minimized and will continue to process events.";

class MainTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder.path());
        platform::SetEndProcessHook([](int code) { throw Ended{code}; });
        // This sink and the opener below capture the fixture, so TearDown has to reset both before
        // the fixture is destroyed.
        platform::SetMessageBoxSink([this](const QString& t, const QString&) { messages << t; });
        platform::SetShellOpener([this](const QString& t) { opened << t; });
        platform::DeleteSetting("Vantorel", "Settings", "ConnectionString");
        platform::SaveSetting("Vantorel", "Settings", "LogEvents", "False");
        eye::RegisterEyeClass();
        InstallTrayHooks();
    }
    void TearDown() override {
        eye::CloseEyeWindows();
        // Both waits run while the hooks are still in place, so what the ending threads do still
        // meets the recorders. They are EXPECT and not ASSERT, so the hooks are reset even after a
        // time-out.
        EXPECT_TRUE(WaitFor([] { return eye::OpenEyeWindows() == 0; }, 5000));
        EXPECT_TRUE(WaitFor([] { return platform::RunningApartments() == 0; }, 5000));
        platform::SetEndProcessHook({});
        platform::ResetMessageBoxSink();
        platform::ResetShellOpener();
    }
    // Returns the state by value: a test asks again after each step to see what changed.
    platform::tray::IconState Icon(const frmMain& w) {
        return platform::tray::State(w.hwnd(), kProgramIconId);
    }
    // The window after its start-up in the background, with its tray.
    MainTray& Start(frmMain& w) {
        w.Load();
        MainTray* tray = TrayOf(w);
        EXPECT_NE(tray, nullptr);
        return *tray;
    }

    testing_support::TempFolder folder;
    QStringList messages, opened;
};

TEST_F(MainTrayTest, StartupAddsTheIconAndStartsTheEye) {
    frmMain w;
    MainTray& tray = Start(w);
    ASSERT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    const auto icon = Icon(w);
    EXPECT_TRUE(icon.exists);
    EXPECT_EQ(icon.iconName, "AAA");
    EXPECT_EQ(icon.tip, "Vantorel");
    EXPECT_EQ(eye::OpenEyeWindows(), 1) << "the eye's thread runs";

    const QList<QAction*> entries = tray.mnupopup1()->actions();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0]->text(), "Open Vantorel");
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->text(), "&About");
    EXPECT_TRUE(entries[3]->isSeparator());
    EXPECT_EQ(entries[4]->text(), "&Exit");
}

TEST_F(MainTrayTest, CloseBoxHidesWithANoticeOncePerRun) {
    {
        frmMain w;
        Start(w);
        w.show();
        w.close();
        EXPECT_FALSE(w.isVisible());
        auto b = Icon(w).lastBalloon;
        EXPECT_EQ(b.shown, 1);
        EXPECT_EQ(b.title, "Vantorel");
        EXPECT_EQ(b.text, kNotice);
        EXPECT_EQ(b.iconFlags, platform::tray::kBalloonInfo);
        EXPECT_TRUE(Icon(w).exists) << "the program goes on in the tray";

        TrayOf(w)->TrayCallback(platform::tray::kBalloonUserClick);
        EXPECT_TRUE(opened.isEmpty()) << "the notice opens nothing";

        w.show();
        w.close();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(Icon(w).lastBalloon.shown, 1) << "no second notice in the same run";
        // Closing hid the window and left the icon and the eye running, so the end of the first
        // run is played by hand: eye windows closed, icon deleted, window destroyed. The second
        // window then has to show the notice afresh.
        eye::CloseEyeWindows();
        ASSERT_TRUE(WaitFor([] { return eye::OpenEyeWindows() == 0; }, 5000));
        platform::tray::DeleteIcon(w.hwnd(), kProgramIconId);
    }
    frmMain again; // the next run
    Start(again);
    again.show();
    again.close();
    EXPECT_EQ(Icon(again).lastBalloon.text, kNotice);
}

TEST_F(MainTrayTest, ClicksOnTheIcon) {
    frmMain w;
    MainTray& tray = Start(w);

    // A left click (or double click) shows the window, also from minimised, in front.
    for (int code : {platform::tray::kLeftButtonUp, platform::tray::kLeftButtonDoubleClick}) {
        // Hidden again for each code, so that being visible afterwards is the work of this
        // callback.
        w.hide();
        tray.TrayCallback(code);
        EXPECT_TRUE(w.isVisible()) << code;
        EXPECT_FALSE(w.isMinimized()) << code;
    }
    w.showMinimized();
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }, 2000)) << "minimised is hidden";
    tray.TrayCallback(platform::tray::kLeftButtonUp);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());

    // A right click on the hidden window's icon pops up the menu; Open shows the window.
    w.hide();
    tray.TrayCallback(platform::tray::kRightButtonUp);
    EXPECT_TRUE(WaitFor([&] { return tray.mnupopup1()->isVisible(); }, 2000));
    tray.mnupopup1()->hide();
    const Qt::WindowStates before = w.windowState();
    tray.mnupopOpen()->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowState(), before) << "Open keeps the window state";

    // Other codes do nothing.
    w.hide();
    // The checks below prove something just when the window is hidden beforehand.
    ASSERT_FALSE(w.isVisible());
    tray.TrayCallback(512);
    EXPECT_FALSE(w.isVisible());
    tray.TrayCallback(520);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainTrayTest, ClicksReachTheWindowThroughTheDesktopsIcon) {
    frmMain w;
    Start(w);
    QSystemTrayIcon* native = platform::tray::NativeIcon(w.hwnd(), kProgramIconId);
    ASSERT_NE(native, nullptr);
    // Emits the native icon's own signals, so the test covers the way from Qt to the window that
    // direct calls of TrayCallback skip.
    emit native->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    TrayOf(w)->balloon("http://found/", "Found");
    emit native->messageClicked();
    EXPECT_EQ(opened, QStringList{"http://found/"});
}

TEST_F(MainTrayTest, BalloonClickOpensTheCleanedTargetOnce) {
    frmMain w;
    MainTray& tray = Start(w);
    const struct {
        QString target;
        QString opens; // empty: nothing
    } cases[] = {
        {"http://a/", "http://a/"},
        {"  http://a/b  ", "http://a/b"},
        {"\r\nhttp://a/\r\nc\n", "http://a/c"},
        {" a \r\n b ", "a  b"}, // blanks inside stay
        {" \r\n ", ""},
        {"\r\n\r\n", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) {
        opened.clear();
        tray.balloon(c.target, "desc");
        const auto b = Icon(w).lastBalloon;
        EXPECT_EQ(b.title, "desc");
        // The balloon shows the target as given, breaks and blanks included, cut to 255
        // characters; cleaning applies to what a click opens.
        EXPECT_EQ(b.text, c.target.left(255));
        EXPECT_EQ(b.iconFlags, platform::tray::kBalloonInfo);
        tray.BalloonClicked();
        EXPECT_EQ(opened, c.opens.isEmpty() ? QStringList() : QStringList{c.opens})
            << c.target.toStdString();
        if (!c.opens.isEmpty()) {
            EXPECT_TRUE(tray.balloonTarget().isEmpty());
            tray.BalloonClicked();
            EXPECT_EQ(opened.size(), 1) << "opened once";
        }
    }
    // The notice clears the target.
    tray.balloon("http://x/", "d");
    tray.Minimizeshow();
    tray.BalloonClicked();
    // cases[5].opens is empty, so the expected size is 0. The list was cleared for the last case,
    // which opened nothing, so an entry here could come just from the click on the notice.
    EXPECT_EQ(opened.size(), 0 + (cases[5].opens.isEmpty() ? 0 : 1));
}

TEST_F(MainTrayTest, ExitFromTheTrayMenuRemovesTheIconBeforeTheEnd) {
    frmMain w;
    MainTray& tray = Start(w);
    ASSERT_TRUE(Icon(w).exists);
    // Starts at -1, so that 0 below shows the hook ran and threw.
    int code = -1;
    try {
        // The entry's signal itself: the test's end throws, and an exception must not pass
        // through QAction::activate (Qt Gui is built without them and leaks its guard).
        emit tray.mnupopexit()->triggered();
    } catch (const Ended& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    // The throw cuts off whatever follows the end call, so the icon had to be removed before it.
    EXPECT_FALSE(Icon(w).exists);
}

} // namespace
