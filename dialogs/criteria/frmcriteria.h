#pragma once
#include "store/templatelist.h"
#include "platform/gui/twipsplaces.h"
#include "platform/window.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace criteria {

class EditorHost;

// The search editor: creates a new search or changes a stored one. Its widgets live on the
// GUI thread; its connections and log lines run on its host's apartment thread. OK and Cancel
// only hide it; the close box closes it for good. Controls carry their own names as object
// names (findChild<QLineEdit*>("txturl")).
class frmCriteria : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Search Criteria";
    // Window widths of the simple and the advanced view, and the height, in twips.
    static constexpr int kSimpleWidth = 6780;
    static constexpr int kAdvancedWidth = 11070;
    static constexpr int kHeight = 5265;
    static constexpr int kStatusTop = 4890;

    // Builds the controls and runs the load. The editor owns host from here on.
    explicit frmCriteria(EditorHost* host);
    ~frmCriteria() override;

    platform::HWND hwnd() const;

    // The launcher's steps.
    void setUpdateId(qint64 id);
    void ResetFieldColours();
    void ShowEditor();

    // Public methods.
    int IEVersion() const;
    QString IEVersionString() const;
    void UpdateEvent();
    void SetDefaultTemplate();
    void fillCriteria();
    void WTL(const QString& msg);
    void GetTemplates();

    // Event handlers.
    void cmdokClick();
    void cmdcancelClick();
    void cmdadvancedClick();
    void cmdColorClick();
    void cmdtestClick();
    void chkemailClick();
    void chkrunClick();
    void chkuniqueClick();
    void OptasIEClick(int index);
    void Option1Click(int index);

    // The colour dialog; tests put their own chooser in. An invalid colour is a cancelled dialog.
    using ColorChooser = std::function<QColor(QWidget* parent)>;
    void setColorChooser(ColorChooser chooser) { chooseColor_ = std::move(chooser); }

    // Read by tests.
    qint64 updateId() const;
    bool advancedView() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Load();
    void buildControls();
    void applyPlaces();
    void setViewWidth(int twips);
    // Widens a box from its place until its text shows whole; never narrower than its place.
    void widenToShow(QLineEdit* box);
    // Places a control at left, top, width x height twips within its parent; fit: its caption
    // must fit in that width.
    template <class W> W* place(W* w, int left, int top, int width, int height, bool fit = true);
    // Runs fn on the editor's own thread (its connections and log lines) while the window waits.
    void runOnHost(const std::function<void()>& fn);
    void showMessage(const QString& text);
    void showError(int number, const QString& description);
    bool checkEntries();
    QVariantList collectValues(bool& ok);
    void setReadingRow(bool on) { readingRow_ = on; }
    QString subjectSetting() const;

    QPointer<EditorHost> host_;

    // Left part.
    QGroupBox* frameSearch = nullptr;
    QLabel* lblsearch = nullptr;
    QLineEdit* txturl = nullptr;
    QPushButton* cmdtest = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtkeywords = nullptr;
    QCheckBox* chkCase = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtinterval = nullptr;
    QComboBox* cmbmultiplier = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* txtTimeout = nullptr;
    QLabel* Label12 = nullptr;
    QGroupBox* frameWhen = nullptr;
    QWidget* optionPanel = nullptr;
    QRadioButton* Option1[2] = {};
    QCheckBox* chkDN = nullptr;
    QCheckBox* chkdeactivate = nullptr;
    QCheckBox* chkdelete = nullptr;
    QGroupBox* frameEmail = nullptr;
    QCheckBox* chkemail = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtemail = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* txtemailsubject = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cmbtemplates = nullptr;
    QGroupBox* frameRun = nullptr;
    QCheckBox* chkrun = nullptr;
    QLineEdit* txtrun = nullptr;
    QCheckBox* chkactive = nullptr;
    QLabel* updateid = nullptr;
    QPushButton* cmdok = nullptr;
    QPushButton* cmdcancel = nullptr;
    QPushButton* cmdadvanced = nullptr;
    QStatusBar* SB = nullptr;

    // Right part.
    QGroupBox* frmAdvanced = nullptr;
    QWidget* advancedPanel = nullptr;
    QGroupBox* frameAs = nullptr;
    QWidget* asPanel = nullptr;
    QRadioButton* OptasIE[2] = {};
    QGroupBox* frmauth = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* txtUID = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* txtPWD = nullptr;
    QGroupBox* frmspace = nullptr;
    QLabel* Label13 = nullptr;
    QWidget* spacePanel = nullptr;
    QRadioButton* OptSpace[2] = {};
    QCheckBox* chkunique = nullptr;
    QCheckBox* chkclear = nullptr;
    QGroupBox* frmcolor = nullptr;
    QWidget* shpcolor = nullptr;
    QPushButton* cmdColor = nullptr;
    QLineEdit* txtconnstr = nullptr;

    // Window-level state.
    dialogs::TemplateFileArray TemplateFiles;
    QColor CommonDialog1Color; // invalid: no colour chosen
    ColorChooser chooseColor_;
    bool readingRow_ = false; // fillCriteria selects the option pair without its reset

    platform::TwipsPlaces places_; // grown so that every caption fits the desktop's font
    int viewWidthTwips_ = kSimpleWidth;
};

// The address test of the (hidden) Test button: opens the address test window for the address
// on the editor's thread.
void OpenAddressTest(frmCriteria* editor, const QString& address);

} // namespace criteria
