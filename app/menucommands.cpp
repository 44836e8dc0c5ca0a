// The main menu's commands that open the program's other windows: the editor, the wizard,
// the options dialog, the About box, the status detail viewer, the help window and the
// support page. Each failure shows its message box and leaves the main window usable.
#include "app/frmmain.h"
#include "dialogs/about/frmabout.h"
#include "dialogs/detail/frmdetail.h"
#include "dialogs/settings/frmsettings.h"
#include "platform/apartment.h"
#include "platform/gui/messagebox.h"
#include "platform/help/helpwindow.h"
#include "platform/programfolder.h"
#include "store/helpers.h"
#include "store/launcher.h"
#include "store/settings.h"

#include <QCoreApplication>

namespace {

void ShowCommandFailure(const std::exception& e) {
    platform::MsgBox(platform::ErrorText(e), QCoreApplication::applicationName());
}

template <class F> void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowCommandFailure(e);
    }
}

} // namespace

void frmMain::LaunchForm(const QString& progId, const QVariant& arg) {
    LaunchArgs args{this, hwnd(), arg};
    // The object is built and launched in one wait; it is released as the call returns.
    platform::CreateObject(progId, [&args](platform::ApartmentObject& o) {
        dynamic_cast<Launcher&>(o).NewFormThread(args);
    });
}

void frmMain::mnusearchClick() {
    Guarded([&] { LaunchForm(QStringLiteral("Vantorel.clsfrmcriteria"), 0); });
}

void frmMain::mnunewwizardClick() {
    Guarded([&] { LaunchForm(QStringLiteral("Vantorel.clsfrmwizard"), {}); });
}

void frmMain::mnusettingsClick() {
    Guarded([&] { dialogs::frmSettings::ShowFor(this); });
}

void frmMain::mnuaboutClick() {
    Guarded([&] { about::ShowAbout(this); });
}

void frmMain::mnudetailClick() {
    Guarded([] {
        frmDetail* viewer = frmDetail::MainInstance();
        viewer->show();
        viewer->raise();
        viewer->activateWindow();
    });
}

void frmMain::mnuHelpClick(int command) {
    Guarded([&] {
        platform::help::ShowHelp(platform::ProgramFolder() + QStringLiteral("/Help/VTHelp.qhc"),
                                 command);
    });
}

void frmMain::mnuHelpTSClick() {
    store::ShellOpen(store::SupportURL());
}
