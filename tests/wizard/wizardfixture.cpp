/*
 * Gives wizard tests a fresh program folder, a database and a live dialog, and drives that dialog
 * with real mouse events. SetUp diverts message boxes and questions into the fixture's lists, and
 * Open ties a new wizard to the recording main window. The click helpers then move it through its
 * pages, while Rows and ShownControls read the outcome from the database and the widgets. The
 * diverted handlers capture the fixture itself, so TearDown has to remove them before it is
 * destroyed.
 */
#include "wizardfixture.h"

#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/searchtable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using dialogs::wizard::frmwizard;

void WizardTest::SetUp() {
    platform::SetProgramFolder(folder.path());
    for (const char* key : {"Subject", "EnableSeconds", "SMTPHost", "ConnectionString"})
        platform::DeleteSetting("Vantorel", "Settings", key);
    platform::SetMessageBoxSink(
        [this](const QString& text, const QString& caption) { messages << caption + ": " + text; });
    // answerYes is read when a question is asked, not here, so a test can change it at any time
    // before the click that asks.
    platform::SetQuestionSink([this](const QString& text, const QString& caption) {
        questions << caption + ": " + text;
        return answerYes;
    });
    QDir(folder.path()).mkdir("templates");
    WriteTemplate("Default.htm", "<html>\n<title>Default HTML Email template</title>\n</html>\n");
    WriteTemplate("Plain text email template.txt", "%keyword%\n");
    { auto db = Db(); } // the file with its table
}

void WizardTest::TearDown() {
    platform::ResetMessageBoxSink();
    platform::SetQuestionSink({});
}

void WizardTest::WriteTemplate(const QString& name, const QByteArray& text) {
    // QFile creates no folders, so templates must exist by now. Writing a name again replaces its
    // contents.
    QFile f(folder.file("templates/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

std::unique_ptr<platform::db::Connection> WizardTest::Db() {
    return store::Connect("Data Source=" + folder.file("db.mdb"));
}

int WizardTest::Rows() {
    // The temporary connection lives until the end of the full expression, so the count is read
    // before it closes.
    return Db()->Query("SELECT count(*) FROM search").Field(0).toInt();
}

std::unique_ptr<frmwizard> WizardTest::Open() {
    auto w = std::make_unique<frmwizard>();
    // The property carries a bare number, so the pointer is converted to MainForm first: the
    // address must be that of the base part. It is set before Load so that it is in place while
    // the wizard loads.
    platform::SetProp(
        w->hwnd(), "OBJPTR",
        QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<MainForm*>(&main))));
    w->Load();
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
}

void WizardTest::Next(frmwizard& w) {
    QTest::mouseClick(w.cmdnext, Qt::LeftButton);
}

void WizardTest::Back(frmwizard& w) {
    QTest::mouseClick(w.Cmdback, Qt::LeftButton);
}

void WizardTest::Click(QAbstractButton* button) {
    // A check box reacts only on its box and label, so the centre of a wide one could miss. At
    // height 20 the click lands at (8, 10).
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void WizardTest::FillToLastPage(frmwizard& w) {
    Next(w);
    w.txturl->setText("http://127.0.0.1/news");
    Next(w);
    w.txtkeyword->setText("quokka");
    for (int i = 0; i < 4; ++i)
        Next(w);
    // Six clicks lead here: one, one after the address, four after the keyword. A failed assertion
    // leaves only this function, and the calling test goes on.
    ASSERT_EQ(w.wizpage, 6);
}

QStringList WizardTest::ShownControls(frmwizard& w) {
    const std::pair<const char*, QWidget*> controls[] = {
        {"pSearchOptions", w.pSearchOptions},
        {"OptSearch0", w.OptSearch[0]},
        {"OptSearch1", w.OptSearch[1]},
        {"lbl1", w.lbl1},
        {"lbl2", w.lbl2},
        {"txturl", w.txturl},
        {"lblhttp", w.lblhttp},
        {"txtTimeout", w.txtTimeout},
        {"lbltimeout2", w.lbltimeout2},
        {"lbltimeout", w.lbltimeout},
        {"txtkeyword", w.txtkeyword},
        {"lblkeyword", w.lblkeyword},
        {"chkCase", w.chkCase},
        {"chkunique", w.chkunique},
        {"txtinterval", w.txtinterval},
        {"Label3", w.Label3},
        {"Label10", w.Label10},
        {"cmbmultiplier", w.cmbmultiplier},
        {"Frame3", w.Frame3},
        {"chkDN", w.chkDN},
        {"Frame1", w.Frame1},
        {"chkemail", w.chkemail},
        {"txtemail", w.txtemail},
        {"Label4", w.Label4},
        {"txtemailsubject", w.txtemailsubject},
        {"Label9", w.Label9},
        {"cmbtemplates", w.cmbtemplates},
        {"Label5", w.Label5},
        {"Frame2", w.Frame2},
        {"chkrun", w.chkrun},
        {"txtrun", w.txtrun},
        {"chkdeactivate", w.chkdeactivate},
        {"chkdelete", w.chkdelete},
        {"lblwiztxt2", w.lblwiztxt2},
        {"lblwiztxt3", w.lblwiztxt3},
    };
    QStringList shown;
    // isVisible is also false for a control whose parent is hidden. Names come out in table order,
    // not screen order.
    for (const auto& [name, widget] : controls)
        if (widget->isVisible())
            shown << name;
    return shown;
}
