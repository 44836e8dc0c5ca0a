#pragma once
#include "dialogs/about/versioninfo.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace about {

// The About box: name, version, company, copyright and description, a legal warning, the
// licence link, and buttons for the system information program and the support page. Modeless,
// one on the GUI thread; Ok unloads it.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr, const VersionInfo& info = ProgramVersionInfo());

    // Starts the desktop's system information program, or says that there is none.
    void StartSysInfo();
    // Opens the licence text of the program folder, or says where it should have been.
    void OpenLicense();

    QLabel* lblTitle = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QLabel* Label1 = nullptr;
    QWidget* Picture1 = nullptr;
    QPushButton* cmdok = nullptr;
    QPushButton* cmdSysInfo = nullptr;
    QPushButton* cmdtechsupport = nullptr;
};

// Shows the About box modeless and in front, loading it first when it is not loaded.
frmAbout* ShowAbout(QWidget* owner);
// The loaded About box, or null.
frmAbout* LoadedAbout();

} // namespace about
