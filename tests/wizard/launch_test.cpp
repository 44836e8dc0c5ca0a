/*
 * Checks how wizards come to be opened: by a Launcher object, and by the main window's start-up
 * when the search table is empty. The widgets live on the GUI thread, while each wizard's window
 * belongs to a thread of its own, counted by RunningApartments. A wizard knows its main window by
 * the two properties MAINHWND and OBJPTR, which Finish relies on to ask for a refresh. So wizards
 * have to go before the main window they point to.
 */
#include "wizardfixture.h"

#include "app/frmmain.h"
#include "app/startuphooks.h"
#include "dialogs/wizard/clsfrmwizard.h"
#include "platform/apartment.h"
#include "platform/process.h"
#include "platform/userstore.h"
#include "store/launcher.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

using dialogs::wizard::frmwizard;

namespace {

// Finds hidden wizards too, as a hidden widget is still a top-level one. The list is a copy, so
// CloseAll can delete its entries while going through it.
QList<frmwizard*> OpenWizards() {
    QList<frmwizard*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wiz = qobject_cast<frmwizard*>(w))
            out << wiz;
    return out;
}

void CloseAll() {
    qDeleteAll(OpenWizards());
}

class WizardLaunch : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        dialogs::wizard::RegisterWizardClass();
    }
    // The order matters: deleting the wizards lets their threads end, the wait gives them time to
    // do so, and only then do the class and the fixture's own things go. A wait that times out is
    // not reported here.
    void TearDown() override {
        CloseAll();
        testing_support::WaitFor([] { return platform::RunningApartments() == 0; }, 5000);
        platform::UnregisterClass(dialogs::wizard::kWizardProgId);
        WizardTest::TearDown();
    }
};

// Thrown by the end-process hook, so that a start-up that gives up unwinds into the test instead
// of ending the test program.
struct Ended {
    int code;
};

} // namespace

TEST_F(WizardLaunch, EachLaunchOpensAWizardOfItsOwnThreadThatOutlivesTheObject) {
    for (int i = 0; i < 2; ++i) {
        auto object = platform::CreateObject(dialogs::wizard::kWizardProgId);
        LaunchArgs args{&main, 42, {}};
        object->Call<Launcher>([&](Launcher& l) { l.NewFormThread(args); });
    } // each object is released here
    // The launch returns before the wizard is there; its widgets appear only as this thread runs
    // its events.
    ASSERT_TRUE(testing_support::WaitFor([] { return OpenWizards().size() == 2; }, 5000));
    const QList<frmwizard*> wizards = OpenWizards();
    QSet<QThread*> threads;
    for (frmwizard* w : wizards) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), "Vantorel Search Wizard");
        EXPECT_EQ(w->lblhead->text(), "Welcome to the Vantorel Wizard");
        EXPECT_EQ(w->thread(), qApp->thread()); // the widgets
        QThread* owner = platform::WindowThread(w->hwnd());
        EXPECT_NE(owner, qApp->thread());
        threads << owner;
        EXPECT_EQ(platform::GetProp(w->hwnd(), "MAINHWND").value<platform::HWND>(), 42);
        // The pointer is compared as a MainForm, the type it was passed as. The cast comes first
        // because a base part may lie at another address than the whole object.
        EXPECT_EQ(platform::GetProp(w->hwnd(), "OBJPTR").value<quintptr>(),
                  reinterpret_cast<quintptr>(static_cast<MainForm*>(&main)));
    }
    EXPECT_EQ(threads.size(), 2);
    // Each wizard is its own: an entry in one is not in the other.
    wizards[0]->txtkeyword->setText("one");
    EXPECT_TRUE(wizards[1]->txtkeyword->text().isEmpty());
    // Finish inserts on the wizard's own thread and asks the main window for a refresh.
    FillToLastPage(*wizards[1]);
    Next(*wizards[1]);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(main.Updates(), QStringList{"1"});
    EXPECT_FALSE(wizards[1]->isVisible());
    // Hidden by Cancel, a wizard keeps its thread; only its window's end lets the thread go.
    QApplication::processEvents();
    wizards[0]->cmdcancelClick();
    // Gives a thread that wrongly ended with Cancel the time to be gone, so that the count of 2
    // below means something. One wizard is hidden by Finish and the other by Cancel, and both
    // still count.
    QThread::msleep(50);
    QApplication::processEvents();
    EXPECT_EQ(platform::RunningApartments(), 2);
    delete wizards[0];
    EXPECT_TRUE(testing_support::WaitFor([] { return platform::RunningApartments() == 1; }, 5000));
}

TEST_F(WizardLaunch, StartupOpensAWizardOnlyForAnEmptyTable) {
    startup::InstallWizardHook();
    platform::SetEndProcessHook([](int code) { throw Ended{code}; });
    platform::DeleteSetting("Vantorel", "Settings", "DisplayInactive");
    // The empty table has to come first, since the row inserted for the second pass stays. That
    // row is inactive, which shows that any row at all keeps the wizard away.
    for (bool withRows : {false, true}) {
        SCOPED_TRACE(withRows);
        if (withRows)
            Db()->Execute("INSERT INTO search (VLURL, VLfind, VLactive, VLinterval, VLmultiplier)"
                          " VALUES ('http://127.0.0.1/', 'word', 0, 1, 'Days')");
        {
            frmMain window;
            try {
                window.Load();
            } catch (const Ended& e) {
                FAIL() << "start-up ended with " << e.code << " "
                       << messages.join('|').toStdString();
            }
            // The wizard is handed to the GUI thread; give it every chance to appear.
            testing_support::WaitFor([] { return !OpenWizards().isEmpty(); },
                                     withRows ? 300 : 5000);
            // A wizard that should appear ends the wait early, so 5000 ms costs nothing. One that
            // should not appear makes the wait run its full length, hence the 300 ms.
            const QList<frmwizard*> wizards = OpenWizards();
            ASSERT_EQ(wizards.size(), withRows ? 0 : 1);
            if (!withRows) {
                EXPECT_TRUE(wizards[0]->isVisible());
                EXPECT_EQ(platform::GetProp(wizards[0]->hwnd(), "MAINHWND").value<platform::HWND>(),
                          window.hwnd());
                // Finish asks this main window for a refresh.
                EXPECT_EQ(platform::GetProp(wizards[0]->hwnd(), "OBJPTR").value<quintptr>(),
                          reinterpret_cast<quintptr>(static_cast<MainForm*>(&window)));
            }
            // Still inside the main window's scope, as the wizard holds a plain pointer to that
            // window.
            CloseAll();
        }
    }
    // Both hooks are process-wide; later tests must not throw Ended or get a wizard at start-up.
    platform::SetEndProcessHook({});
    startup::Hooks().openWizard = [](frmMain&) {};
}
