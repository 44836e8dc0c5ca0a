/*
 * Drives a DesktopNotifier with settings written to the store and checks the popup, the panel and
 * log texts, the sound and the opened address. The fixture swaps the sound player and the shell
 * opener for recorders and hands the notifier hooks that record too. A notification loads the
 * popup, reports the status text, reads the sound setting and then shows the popup; a setting that
 * can't be used logs an error and leaves out the later steps. The last test repeats the
 * notification from a worker thread.
 */
#include "worker/popup/desktopnotify.h"

#include "store/settings.h"
#include "platform/shell.h"
#include "platform/sound/sound.h"
#include "platform/window.h"
#include "tests/support/testenv.h"
#include "worker/popup/frmballoon.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace worker::popup;
using testing_support::TempFolder;
using testing_support::WaitFor;

namespace {

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::SaveSetting("DisplayTime", "7");
        store::SaveSetting("PlayDNSound", "True");
        store::SaveSetting("DNSound", wav);
        // Opening for writing creates an empty file, which is enough for the sound to count as
        // present.
        QFile(wav).open(QIODevice::WriteOnly);
        platform::SetSoundPlayer([this](const QString& p) {
            QMutexLocker lock(&mutex);
            played << p;
        });
        platform::SetShellOpener([this](const QString& t) { opened << t; });
    }
    void TearDown() override {
        platform::ResetSoundPlayer();
        platform::ResetShellOpener();
        // A popup can outlive its notifier, so it is deleted by its id. One that has closed
        // already is found as null, and deleting null does nothing.
        for (int id : ids)
            delete FindPopup(id);
        QCoreApplication::processEvents();
    }
    // The hooks may run on a worker thread, hence the lock around each list.
    DesktopNotifier::Hooks Hooks() {
        return {[this](const QString& t) {
                    QMutexLocker lock(&mutex);
                    panels << t;
                },
                [this](const QString& l) {
                    QMutexLocker lock(&mutex);
                    logs << l;
                }};
    }
    // Notes the id for TearDown as well, so a test that gets its popup here needn't close it.
    frmBalloon* Popup(const DesktopNotifier& n) {
        ids << n.popupId();
        return FindPopup(n.popupId());
    }

    TempFolder dir;
    // Built from dir, so it must be declared after it.
    QString wav = dir.file("chime.wav");
    QMutex mutex;
    QStringList panels, logs, played, opened;
    QList<int> ids;
};

TEST_F(NotifyTest, FoundShowsThePopupReportsThePanelAndPlaysTheSound) {
    DesktopNotifier n(Hooks());
    n.desktopnotify("12", "http://target/", true, "http://page/", "kw");
    frmBalloon* p = Popup(n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->lbl1Text(), "'kw' was found");
    EXPECT_EQ(p->lbl2Text(), "http://target/");
    // DisplayTime is in seconds and the timer in milliseconds: 7 becomes 7000.
    EXPECT_EQ(p->timer1Interval(), 7000);
    EXPECT_EQ(panels, QStringList{"Desktop Notification: kw http://target/"});
    EXPECT_EQ(played, QStringList{wav});
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(n.balloontimer()->isActive());
    EXPECT_EQ(n.balloontimer()->interval(), 5000);
    p->GotoURL();
    EXPECT_EQ(opened, QStringList{"http://target/"});
}

TEST_F(NotifyTest, NotFoundShowsTheAttemptedPageAndOpensItWithoutThePrefix) {
    DesktopNotifier n(Hooks());
    n.desktopnotify("12", "", false, "page.example/x", "kw");
    frmBalloon* p = Popup(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lbl1Text(), "'kw' was not found");
    EXPECT_EQ(p->lbl2Text(), "Attempted URL: page.example/x");
    p->GotoURL();
    EXPECT_EQ(opened, QStringList{"http://page.example/x"});
}

TEST_F(NotifyTest, SoundFollowsItsSettings) {
    const struct {
        QString play, file;
        bool plays;
    } cases[] = {
        {"True", "", true},                                   // the chosen file
        {"1", "", true},                                      // a number is a truth value
        {"False", "", false},     {"True", "missing", false}, // a missing file plays nothing
        {"True", "empty", false},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so a count of 1 can't come from the row before.
        played.clear();
        store::SaveSetting("PlayDNSound", c.play);
        store::SaveSetting("DNSound", c.file == "missing" ? dir.file("nope.wav")
                                      : c.file == "empty" ? QString()
                                                          : wav);
        DesktopNotifier n(Hooks());
        n.desktopnotify("1", "", true, "http://p/", "kw");
        ASSERT_NE(Popup(n), nullptr);
        EXPECT_EQ(played.size(), c.plays ? 1 : 0)
            << c.play.toStdString() << " " << c.file.toStdString();
    }
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(NotifyTest, UnreadableSettingsAreLoggedAndNoPopupShows) {
    // "abc" is no number and fails with error 13; the 70 further down is one, but is refused as a
    // value with error 380.
    store::SaveSetting("DisplayTime", "abc");
    DesktopNotifier a(Hooks());
    a.desktopnotify("1", "", true, "http://p/", "kw");
    EXPECT_EQ(a.popupId(), 0);
    EXPECT_EQ(logs, QStringList{"Error in Desktop Notification.13 Type mismatch"});
    EXPECT_TRUE(panels.isEmpty()) << "the load failed before the status text";

    logs.clear();
    store::SaveSetting("DisplayTime", "70");
    DesktopNotifier b(Hooks());
    b.desktopnotify("1", "", true, "http://p/", "kw");
    EXPECT_EQ(b.popupId(), 0);
    EXPECT_EQ(logs, QStringList{"Error in Desktop Notification.380 Invalid property value"});

    logs.clear();
    store::SaveSetting("DisplayTime", "7");
    store::SaveSetting("PlayDNSound", "maybe");
    DesktopNotifier c(Hooks());
    c.desktopnotify("1", "", true, "http://p/", "kw");
    EXPECT_EQ(logs, QStringList{"Error in Desktop Notification.13 Type mismatch"});
    // The list was not cleared since the start, so a total of 1 also proves that the failed load
    // with 70 reported nothing.
    EXPECT_EQ(panels.size(), 1) << "the status text went before the sound setting was read";
    frmBalloon* p = Popup(c);
    ASSERT_NE(p, nullptr) << "loaded, so it closes itself later";
    EXPECT_FALSE(p->isVisible());
    EXPECT_FALSE(c.balloontimer()->isActive());
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(NotifyTest, BalloonTimerHidesAndDisplayTimeCloses) {
    // Twenty seconds outlast the 15 second wait below, so the popup can only vanish from view
    // through the balloon timer, and p stays valid while it is polled.
    store::SaveSetting("DisplayTime", "20");
    DesktopNotifier waitsForMail(Hooks());
    waitsForMail.balloontimer()->setInterval(100); // 5 s in the program
    waitsForMail.desktopnotify("1", "", true, "http://p/", "kw");
    frmBalloon* p = Popup(waitsForMail);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !p->isVisible(); }, 15000)) << "hidden by the worker";
    EXPECT_NE(FindPopup(waitsForMail.popupId()), nullptr) << "hidden, still loaded";

    // 0.2 gives 200 ms, so here the popup's own timer fires long before the balloon timer's 5000.
    store::SaveSetting("DisplayTime", "0.2");
    DesktopNotifier quick(Hooks());
    quick.desktopnotify("2", "", true, "http://p/", "kw");
    const int id = quick.popupId();
    ASSERT_NE(FindPopup(id), nullptr);
    EXPECT_TRUE(WaitFor([&] { return FindPopup(id) == nullptr; }, 15000)) << "closed by its timer";
    // Once the popup is gone the notifier reports 0, the same as when none was loaded.
    EXPECT_EQ(quick.popupId(), 0);
}

TEST_F(NotifyTest, TwoWorkersShowTwoPopupsAtTheSamePlace) {
    DesktopNotifier a(Hooks());
    DesktopNotifier b(Hooks());
    a.desktopnotify("1", "", true, "http://a/", "ka");
    b.desktopnotify("2", "", true, "http://b/", "kb");
    frmBalloon* pa = Popup(a);
    frmBalloon* pb = Popup(b);
    ASSERT_TRUE(pa && pb);
    EXPECT_NE(pa, pb);
    EXPECT_TRUE(pa->isVisible() && pb->isVisible());
    EXPECT_EQ(pa->pos(), pb->pos());
    // With an empty target the popup shows the page's address instead.
    EXPECT_EQ(pa->lbl2Text(), "http://a/");
    EXPECT_EQ(pb->lbl2Text(), "http://b/");
}

TEST_F(NotifyTest, WorkerThreadHandsThePopupToTheGuiThreadAndStaysAliveWhileItIsOpen) {
    QThread worker;
    worker.start();
    QObject context;
    // Functors invoked on context run on the worker, the thread it now belongs to.
    context.moveToThread(&worker);
    std::unique_ptr<DesktopNotifier> n;
    QThread* panelThread = nullptr;
    auto hooks = Hooks();
    // The wrapper needs its own copy of the old hook; calling hooks.updatePanel from inside would
    // call the wrapper again.
    auto panel = hooks.updatePanel;
    hooks.updatePanel = [&, panel](const QString& t) {
        panelThread = QThread::currentThread();
        panel(t);
    };
    // The main thread is blocked until the functor returns, so desktopnotify must not wait for the
    // GUI thread, or both would hang. The blocking also makes panelThread and n ready to read
    // afterwards.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            n = std::make_unique<DesktopNotifier>(hooks);
            n->desktopnotify("3", "http://t/", true, "http://p/", "kw");
        },
        Qt::BlockingQueuedConnection);
    EXPECT_EQ(panelThread, &worker);
    EXPECT_EQ(platform::WindowCountOnThread(&worker), 1) << "the popup keeps its thread";

    int id = 0;
    // The popup comes up on the GUI thread, which was blocked until now, so the id is asked for
    // anew on each poll.
    ASSERT_TRUE(WaitFor(
        [&] {
            id = n->popupId();
            return FindPopup(id) && FindPopup(id)->isVisible();
        },
        3000));
    frmBalloon* p = FindPopup(id);
    EXPECT_EQ(p->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(p->lbl2Text(), "http://t/");

    // The worker closes; its popup stays until it closes itself.
    QMetaObject::invokeMethod(
        &context, [&] { n.reset(); }, Qt::BlockingQueuedConnection);
    EXPECT_NE(FindPopup(id), nullptr);
    p->close();
    // Closing the popup releases the worker: the count falls from 1 to 0, and only then is the
    // thread told to quit.
    EXPECT_TRUE(WaitFor([&] { return platform::WindowCountOnThread(&worker) == 0; }, 3000));
    worker.quit();
    worker.wait(5000);
}

} // namespace
