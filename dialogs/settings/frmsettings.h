#pragma once
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace dialogs {

// The options dialog "Vantorel Options": mail server, sender and subject, the mail thread
// limit, the daily hours in which searches may start, start with the desktop, logging, and the
// desktop notification. Each owner window (the main window, each wizard) has its own instance:
// made and loaded at the owner's first Show, then only hidden by OK and Cancel, so the next
// Show of that owner shows the controls as they were left. It goes with its owner.
//
// Widgets live on the GUI thread; the controls carry their names as object names.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    // The owner's instance, made and loaded when it has none yet.
    static frmSettings* Instance(QWidget* owner);
    // Shows the owner's instance modeless, in front; returns it.
    static frmSettings* ShowFor(QWidget* owner);

    // The handlers, public for their callers and tests.
    void okbuttonClick();
    void CancelButtonClick();
    void cmdBrowseClick();

    void setVisible(bool visible) override;

private:
    explicit frmSettings(QWidget* owner);
    void buildEmailPage(QWidget* page);
    void buildHoursPage(QWidget* page);
    void buildGeneralPage(QWidget* page);
    void Load();
    void OptHoursClick(int index);
    void save();
    void SetRunValue(bool enabled);

    QTabWidget* TabStrip1 = nullptr;
    QPushButton* okbutton = nullptr;
    QPushButton* CancelButton = nullptr;
    // Email
    QLineEdit* txtsmtp = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLineEdit* txtfromname = nullptr;
    QLineEdit* txtfromaddress = nullptr;
    QLineEdit* txtSMTPUsername = nullptr;
    QLineEdit* txtSMTPPassword = nullptr;
    QCheckBox* ChkSSL = nullptr;
    QComboBox* cmbmaxthreads = nullptr;
    QLineEdit* txtAddDelay = nullptr;
    QComboBox* cmbMail = nullptr;
    // Hours
    QRadioButton* OptHours[2] = {};
    QButtonGroup* OptHoursGroup = nullptr;
    QLineEdit* txtstart = nullptr;
    QComboBox* cmbstart = nullptr;
    QLineEdit* txtend = nullptr;
    QComboBox* cmbend = nullptr;
    QLabel* lblto = nullptr;
    // General
    QCheckBox* chkRunOnStartup = nullptr;
    QCheckBox* chklog = nullptr;
    QLineEdit* txtdisplaytime = nullptr;
    QCheckBox* chkDNSound = nullptr;
    QLineEdit* DNSound = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QLineEdit* txtrefrate = nullptr;
    // Outside the visible area.
    QLineEdit* txtprofilename = nullptr;
};

} // namespace dialogs
