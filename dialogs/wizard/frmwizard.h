#pragma once
#include "store/templatelist.h"
#include "platform/window.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QFontMetrics;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dialogs::wizard {

class WizardHost;

// The new-search wizard: seven pages that fill one new search, checked and inserted into the
// table at Finish. Several may be open at once, each its own instance that belongs to its own
// apartment thread (owner); the widgets live on the GUI thread. Cancel and Finish only hide it.
class frmwizard : public QWidget, public platform::Window {
    Q_OBJECT
public:
    // host: the wizard's side on its own apartment thread, which the wizard then owns; without
    // one the wizard belongs to the calling thread and does its database work there.
    explicit frmwizard(WizardHost* host = nullptr);
    ~frmwizard() override;

    // The load: runs StartWizard and sets the window icons.
    void Load();

    // Public methods.
    void StartWizard();
    void GetPageContent(int page);
    void UpdateEvent();
    void SetDefaultTemplate();
    std::optional<QString> GetFname(int i) const;
    QStringList GetTemplates();
    int IEVersion() const;
    QString IEVersionString() const;

    // Events.
    void cmdnextClick();
    void CmdbackClick();
    void cmdcancelClick();

    int wizpage = 0;
    dialogs::TemplateFileArray TemplateFiles;
    QString txtconnstr;

    // Controls, by their names (read by tests).
    QWidget* Picture1 = nullptr;
    QWidget* frmWiz = nullptr;
    QLabel* lblhead = nullptr;
    QLabel* lblwiztxt = nullptr;
    QLabel* lblwiztxt2 = nullptr;
    QLabel* lblwiztxt3 = nullptr;
    QWidget* pSearchOptions = nullptr;
    QRadioButton* OptSearch[2] = {};
    QLabel* lbl1 = nullptr;
    QLabel* lbl2 = nullptr;
    QLabel* lblhttp = nullptr;
    QLineEdit* txturl = nullptr;
    QLabel* lbltimeout2 = nullptr;
    QLineEdit* txtTimeout = nullptr;
    QLabel* lbltimeout = nullptr;
    QLabel* lblkeyword = nullptr;
    QLineEdit* txtkeyword = nullptr;
    QCheckBox* chkCase = nullptr;
    QCheckBox* chkunique = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtinterval = nullptr;
    QComboBox* cmbmultiplier = nullptr;
    QLabel* Label10 = nullptr;
    QFrame* Frame3 = nullptr;
    QCheckBox* chkDN = nullptr;
    QFrame* Frame1 = nullptr;
    QCheckBox* chkemail = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtemail = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* txtemailsubject = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cmbtemplates = nullptr;
    QFrame* Frame2 = nullptr;
    QCheckBox* chkrun = nullptr;
    QLineEdit* txtrun = nullptr;
    QCheckBox* chkdeactivate = nullptr;
    QCheckBox* chkdelete = nullptr;
    QPushButton* cmdcancel = nullptr;
    QPushButton* Cmdback = nullptr;
    QPushButton* cmdnext = nullptr;

    static constexpr const char* kFinishCaption = "&Finish";
    static constexpr const char* kNextCaption = "&Next >";
    static constexpr int kPages = 7;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildLayout();
    void showPageControls(int page);
    void setPageTabOrder(int page);
    void fitToPages();
    void chkemailClick(bool checked);
    void chkrunClick(bool checked);
    void Finish();
    // The first failing check's page and message; an empty message when all pass.
    std::pair<int, QString> FirstFailingCheck() const;
    void InsertSearch();
    // Runs fn on the wizard's own thread while the caller waits.
    void runOnOwnThread(const std::function<void()>& fn);

    // Widgets that only group controls on the frame; shown and hidden with their page.
    QWidget* rowAddress_ = nullptr;
    QWidget* rowTimeout_ = nullptr;
    QWidget* rowKeyword_ = nullptr;
    QWidget* rowSchedule_ = nullptr;
    QPointer<WizardHost> host_;
};

// caption with line breaks in place of single blanks, so that no line is wider than width
// (a word wider than that stays whole). Replacing each line break by a blank gives it back.
QString WrapCaption(const QString& caption, const QFontMetrics& metrics, int width);

} // namespace dialogs::wizard
