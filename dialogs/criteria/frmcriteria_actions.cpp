// What the search editor does: its load, the load of the row, the save and the other handlers.
#include "frmcriteria.h"

#include "dialogs/criteria/autocomplete.h"
#include "dialogs/criteria/clsfrmcriteria.h"
#include "dialogs/criteria/criteriarow.h"
#include "dialogs/criteria/storedtext.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/eventlog.h"
#include "store/mainform.h"
#include "store/settingkeys.h"
#include "store/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace criteria {
namespace {

const QString kTitle = QString::fromLatin1(platform::kApplicationTitle);
const QString kAdvancedCaption = QStringLiteral("&Advanced >>");
const QString kSimpleCaption = QStringLiteral("<< &Simple");
const QColor kRed(255, 0, 0);
// White as ColourNumber packs it: 255 + 65280 + 16711680 = 16777215. This value and 0 both stand
// for no colour, so collectValues stores a null for either.
constexpr int kWhite = 0xFFFFFF;

void SetBackColour(QLineEdit* box, const QColor& colour) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

int YesNo(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// The colour number of a colour: red + 256 green + 65536 blue.
int ColourNumber(const QColor& c) {
    // Each channel is 0 to 255, so the parts cannot overlap: red 16, green 32 and blue 48 give 16
    // + 8192 + 3145728 = 3153936. An invalid colour is sorted out by the callers before they come
    // here.
    return c.red() + (c.green() << 8) + (c.blue() << 16);
}

} // namespace

// Puts the values of a new search into the controls; fillCriteria later lays a stored row over
// them and leaves these defaults wherever the row has nothing to show. The connection text set
// here is what the later database calls read.
void frmCriteria::Load() {
    chkactive->setCheckState(Qt::Checked);
    chkCase->setChecked(true);
    txtemail->clear();
    // Ticked by design, so this runs the Email click for an unticked box: it lists the
    // templates and disables the e-mail controls.
    chkemail->setChecked(false);
    txtinterval->setText(QStringLiteral("5"));
    txtkeywords->clear();
    txtrun->clear();
    txturl->clear();
    chkrun->setChecked(false);
    chkdeactivate->setChecked(false);
    chkdelete->setChecked(false);
    chkunique->setChecked(true);
    ShowStored(txtemailsubject, subjectSetting());
    if (cmbmultiplier->count() > 0)
        cmbmultiplier->setCurrentIndex(1);
    // The Email click above may have filled the list already, so the templates are read again just
    // when it is still empty.
    if (cmbtemplates->count() == 0)
        GetTemplates();
    // Has to follow the Email click, which leaves the list without a selection.
    SetDefaultTemplate();
    txtconnstr->setText(store::ConnectionString());
    setViewWidth(kSimpleWidth);
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
    if (IEVersion() >= 5) {
        QStringList addresses;
        try {
            // The text is copied out of the box before the call is handed over, so the function
            // that runs on the host touches no control. It captures locals by reference, which
            // holds because the result is used straight after runOnHost returns.
            const QString connection = txtconnstr->text();
            runOnHost([&] { addresses = StoredAddresses(connection); });
        } catch (const std::exception&) {
            // Completion is a convenience: without the stored addresses the box offers none.
        }
        EnableAutoComplete(txturl, addresses);
    }
    // The same rule as OptasIEClick, applied by hand because no click has happened yet: the login
    // controls belong to option 0.
    const bool raw = OptasIE[0]->isChecked();
    frmauth->setEnabled(raw);
    txtUID->setEnabled(raw);
    txtPWD->setEnabled(raw);
}

QString frmCriteria::subjectSetting() const {
    return store::GetSetting(store::setting::SubjectOfEditor);
}

// Takes back the red that checkEntries gives a bad field. cmdokClick runs it before checking, so a
// field corrected since the last attempt loses its mark.
void frmCriteria::ResetFieldColours() {
    const QColor window = QApplication::palette().color(QPalette::Base);
    for (QLineEdit* box : {txturl, txtkeywords, txtinterval})
        SetBackColour(box, window);
}

void frmCriteria::ShowEditor() {
    show();
    raise();
    activateWindow();
    txturl->setFocus();
}

int frmCriteria::IEVersion() const {
    return criteria::IEVersion();
}

QString frmCriteria::IEVersionString() const {
    return criteria::IEVersionString();
}

void frmCriteria::UpdateEvent() {
    // The window property holds the main window's address as an integer. Without the property the
    // value converts to 0, the pointer is null and the notification is skipped. The main window is
    // borrowed here, not owned.
    const QVariant optr = platform::GetProp(hwnd(), "OBJPTR");
    // EventUpdated hands the call over to the main window's thread; nothing waits for it.
    if (auto* main = reinterpret_cast<MainForm*>(optr.value<quintptr>()))
        main->EventUpdated(QStringLiteral("1"));
}

// A failed log write is reported in a message box and goes no further, so GetTemplates, which logs
// through this method, can carry on.
void frmCriteria::WTL(const QString& msg) {
    try {
        runOnHost([&] { store::AppendLogRecord(store::EventLineText(platform::Now(), msg)); });
    } catch (const std::exception& e) {
        showError(75, QString::fromUtf8(e.what()));
    }
}

void frmCriteria::GetTemplates() {
    const QStringList entries = dialogs::LoadEditorTemplates(
        TemplateFiles, [this](const QString& line) { WTL(line); },
        [](const QString& text) { platform::MsgBox(text, kTitle); },
        [] { QCoreApplication::processEvents(); });
    cmbtemplates->clear();
    cmbtemplates->addItems(entries);
    // Adding entries to an empty list makes Qt select the first one; this undoes that, so a
    // template is chosen by SetDefaultTemplate, the row or the user. The entries must keep the
    // order of TemplateFiles, since positions in the list are used to look up files there.
    cmbtemplates->setCurrentIndex(-1);
}

void frmCriteria::SetDefaultTemplate() {
    QStringList entries;
    for (int i = 0; i < cmbtemplates->count(); ++i)
        entries << cmbtemplates->itemText(i);
    // A negative index means there is no default among the entries, and the current selection
    // stays.
    const int index = dialogs::DefaultTemplateIndex(entries);
    if (index >= 0)
        cmbtemplates->setCurrentIndex(index);
}

// Lays the stored row over the defaults of Load. An id that is not a whole number, as in a new
// search, leaves the defaults alone. The order below matters, because setting a check box or
// option can run its click handler, which changes other controls.
void frmCriteria::fillCriteria() {
    if (!IsWholeNumber(updateid->text()))
        return;
    std::optional<QVariantHash> row;
    try {
        const QString connection = txtconnstr->text();
        const qint64 id = updateid->text().trimmed().toLongLong();
        runOnHost([&] {
            row = ReadCriteriaRow(connection, id);
            if (row)
                (*row)[QStringLiteral("VLPWD")] =
                    platform::Unprotect(row->value(QStringLiteral("VLPWD")).toString());
        });
    } catch (const std::exception&) {
        // A row that cannot be read opens with the load's defaults.
    }
    if (!row) {
        update();
        return;
    }
    // A column missing from the row comes back as an invalid value, which isNull treats like a
    // database NULL.
    auto value = [&](const char* column) { return row->value(QString::fromLatin1(column)); };
    auto isNull = [&](const char* column) {
        const QVariant v = value(column);
        return !v.isValid() || v.isNull();
    };
    // A Yes/No column is set when it reads true.
    auto isSet = [&](const char* column) {
        // Any number but 0 counts as set, so 1 and -1 both tick a box; NULL leaves it unticked.
        return !isNull(column) && value(column).toLongLong() != 0;
    };
    // A NULL where text is needed fails its step, which then leaves its control as it was.
    auto setText = [&](QLineEdit* box, const char* column) {
        if (!isNull(column))
            ShowStored(box, value(column).toString());
    };
    auto nonEmpty = [&](const char* column) {
        return !isNull(column) && !value(column).toString().isEmpty();
    };

    chkCase->setChecked(isSet("VLignorecase"));
    chkunique->setChecked(isSet("VLchkunique"));
    setText(txturl, "VLURL");
    setText(txtkeywords, "VLfind");
    setText(txtinterval, "VLinterval");
    if (!isNull("VLmultiplier")) {
        // The match is exact and case sensitive; a unit that is not in the list leaves the
        // selection made by Load.
        const int unit = cmbmultiplier->findText(value("VLmultiplier").toString(),
                                                 Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (unit >= 0)
            cmbmultiplier->setCurrentIndex(unit);
    }
    setText(txtemail, "VLemail");
    // A running search is saved as active: its run ends by itself.
    const int state = isNull("VLactive") ? -1 : value("VLactive").toInt();
    // 2 shows as the grey middle state, 1 and 3 as ticked, and 0, NULL or another number as
    // unticked. collectValues turns the three states back into 2, 1 and 0.
    chkactive->setCheckState(state == 2                 ? Qt::PartiallyChecked
                             : state == 1 || state == 3 ? Qt::Checked
                                                        : Qt::Unchecked);
    chkdeactivate->setChecked(isSet("VLdeactivate"));
    chkdelete->setChecked(isSet("VLdelete"));
    chkrun->setChecked(isSet("VLchkrun"));
    txtrun->setEnabled(chkrun->isChecked());
    // Comes before the template and subject are filled in: ticking this box can run chkemailClick,
    // which puts in the default subject and template and would overwrite the row's own.
    chkemail->setChecked(isSet("VLchkemail"));
    // Filled after chkrun is set, because chkrunClick empties this box when the run is unticked.
    if (nonEmpty("VLruntext"))
        ShowStored(txtrun, value("VLruntext").toString());
    if (cmbtemplates->count() == 0)
        GetTemplates();
    if (!isNull("VLemailtemplate")) {
        const int position =
            dialogs::TemplatePositionOf(TemplateFiles, value("VLemailtemplate").toString());
        // The position counts within TemplateFiles, so it is checked against the list before use;
        // an unknown template keeps the present selection.
        if (position >= 0 && position < cmbtemplates->count())
            cmbtemplates->setCurrentIndex(position);
    }
    // A stored last position or last line means there is something to forget. The box then shows
    // already ticked, so OK asks for the clearing unless the user unticks it.
    const bool remembered = !isNull("VLlastpos") || !isNull("VLlastline");
    chkclear->setVisible(remembered);
    chkclear->setChecked(remembered);
    // Mirrors the stored row only: the reset belongs to a click of the user.
    setReadingRow(true);
    Option1[isSet("VLfindtoggle") ? 1 : 0]->setChecked(true);
    // Lowered at once: while it is up, Option1Click returns early, and a real click would no
    // longer reset the search.
    setReadingRow(false);
    OptasIE[isSet("VLasie") ? 1 : 0]->setChecked(true);
    // A missing subject empties the box on purpose, replacing the default subject that Load or
    // chkemailClick put there.
    ShowStored(txtemailsubject,
               nonEmpty("VLEmailSubject") ? value("VLEmailSubject").toString() : QString());
    chkDN->setChecked(isSet("VLDN"));
    ShowStored(txtTimeout, isNull("VLsearchtimeout") ? QStringLiteral("30")
                                                     : value("VLsearchtimeout").toString());
    ShowStored(txtUID, nonEmpty("VLUID") ? value("VLUID").toString() : QString());
    ShowStored(txtPWD, nonEmpty("VLPWD") ? value("VLPWD").toString() : QString());
    // The index runs the other way from the options above: a set column selects option 0, and
    // collectValues stores whether option 0 is chosen.
    OptSpace[isSet("VLwhitespace") ? 0 : 1]->setChecked(true);
    // The enabled states are set again from the final choices, because a button or box that
    // already had the wanted state signals no change and runs no handler.
    const bool found = Option1[0]->isChecked();
    chkunique->setEnabled(found);
    chkclear->setEnabled(found);
    const bool email = chkemail->isChecked();
    txtemail->setEnabled(email);
    txtemailsubject->setEnabled(email);
    cmbtemplates->setEnabled(email);
    // The stored recipients were shown further up; for an unticked e-mail they are dropped here,
    // and the next OK then saves an empty text for them.
    if (!email)
        txtemail->clear();
    // The wizard and the add-on store numbers longer than these boxes take by typing.
    widenToShow(txtinterval);
    widenToShow(txtTimeout);
    update();
}

// Stops at the first problem and returns false. Whole-form problems come up in a message box; the
// three fields in the table are marked red and reported in the status bar.
bool frmCriteria::checkEntries() {
    if (chkemail->isChecked() &&
        (!txtemail->text().contains(u'@') || cmbtemplates->currentText().isEmpty() ||
         txtemailsubject->text().isEmpty() || txtemail->text().isEmpty())) {
        showMessage(QStringLiteral(
            "Email Recipients, Subject and template must be selected, if Email is selected. A "
            "valid SMTP email address should have an '@' contained within it."));
        return false;
    }
    if (chkrun->isChecked() && txtrun->text().isEmpty()) {
        showMessage(QStringLiteral("A program to run must be specified, if run is selected"));
        return false;
    }
    if (cmbmultiplier->currentIndex() < 0) {
        showMessage(QStringLiteral("Must select Minutes, Hours or Days from the drop down list."));
        return false;
    }
    if (!IsWholeNumber(txtTimeout->text())) {
        showMessage(QStringLiteral("Timeout must be a number of seconds between 1 and 999"));
        return false;
    }
    struct Field {
        QLineEdit* box;
        bool bad;
        const char* report;
    } fields[] = {
        {txturl, txturl->text().isEmpty(), "The URL field cannot be empty"},
        {txtkeywords, txtkeywords->text().isEmpty(), "The Keyword field cannot be empty"},
        {txtinterval, !IsStorableInterval(txtinterval->text()),
         "An integer between 0 and 99 must be used."},
    };
    // Goes in table order and returns at the first bad field, so one field at most is red after a
    // check.
    for (const Field& f : fields) {
        if (f.bad) {
            SetBackColour(f.box, kRed);
            SB->showMessage(QString::fromLatin1(f.report));
            return false;
        }
    }
    return true;
}

// Builds the column values for SaveCriteria as a plain list without names, so the order of the
// entries is part of the contract with it. It expects checkEntries to have passed: the number
// conversions here would turn unusable text into 0.
QVariantList frmCriteria::collectValues(bool& ok) {
    ok = false;
    const std::optional<QString> templateFile = dialogs::GetTemplateFname(
        TemplateFiles, cmbtemplates->currentIndex(), chkemail->isChecked());
    if (!templateFile) {
        // The chosen position has no file; ok is still false, so cmdokClick gives up with the
        // editor open.
        showError(9, QStringLiteral("Subscript out of range"));
        return {};
    }
    const int colour = CommonDialog1Color.isValid() ? ColourNumber(CommonDialog1Color) : 0;
    const int active = chkactive->checkState() == Qt::PartiallyChecked ? 2
                       : chkactive->checkState() == Qt::Checked        ? 1
                                                                       : 0;
    ok = true;
    return {
        YesNo(chkCase),
        txturl->text(),
        txtkeywords->text(),
        txtemail->text(),
        active,
        txtinterval->text().trimmed().toLongLong(),
        cmbmultiplier->currentText(),
        YesNo(chkdeactivate),
        YesNo(chkdelete),
        YesNo(chkrun),
        YesNo(chkemail),
        *templateFile,
        txtrun->text(),
        YesNo(chkunique),
        Option1[1]->isChecked() ? 1 : 0,
        txtemailsubject->text(),
        YesNo(chkDN),
        txtTimeout->text().trimmed().toLongLong(),
        !OptasIE[0]->isChecked(),
        txtUID->text(),
        txtPWD->text(),
        OptSpace[0]->isChecked(),
        colour == 0 || colour == kWhite ? QVariant() : QVariant(colour),
    };
}

void frmCriteria::cmdokClick() {
    SB->clearMessage();
    ResetFieldColours();
    if (!checkEntries())
        return;
    if (txturl->text().left(7).compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0)
        txturl->setText(txturl->text().mid(7));
    bool ok = false;
    SaveRequest request;
    request.values = collectValues(ok);
    if (!ok)
        return;
    // An empty id converts to 0, the value that stands for a new search.
    request.id = updateid->text().trimmed().toLongLong();
    request.clearInstance = chkclear->isChecked();
    const QString connection = txtconnstr->text();
    bool saved = false;
    try {
        // False for an id other than 0 means the row is gone. The question is asked between the
        // two host calls, and a yes repeats the same request with id 0 to save it as new.
        runOnHost([&] { saved = SaveCriteria(connection, request); });
        if (!saved && request.id != 0 &&
            platform::MsgBoxYesNo(
                QStringLiteral("This search no longer exists: it was deleted after this "
                               "window opened it, so your changes have not been saved.\n\n"
                               "Save them as a new search?"),
                kTitle)) {
            request.id = 0;
            runOnHost([&] { saved = SaveCriteria(connection, request); });
        }
    } catch (const std::exception& e) {
        showError(ErrorNumber(e), QString::fromUtf8(e.what()));
        return;
    }
    // Not saved: the editor stays open with the user's entries.
    if (!saved)
        return;
    // Reached after a successful save, so the main window is told about rows that are really
    // stored. The editor is then hidden, not closed.
    UpdateEvent();
    hide();
}

void frmCriteria::cmdcancelClick() {
    hide();
}

void frmCriteria::cmdadvancedClick() {
    // The caption itself is the state: it names the view that the next click leads to, so caption
    // and width have to change together.
    if (cmdadvanced->text() == kAdvancedCaption) {
        cmdadvanced->setText(kSimpleCaption);
        setViewWidth(kAdvancedWidth);
    } else {
        cmdadvanced->setText(kAdvancedCaption);
        setViewWidth(kSimpleWidth);
    }
}

void frmCriteria::cmdColorClick() {
    const QColor chosen =
        chooseColor_ ? chooseColor_(this) : QColorDialog::getColor(CommonDialog1Color, this);
    // A cancelled dialog returns an invalid colour, and the earlier choice stays.
    if (chosen.isValid())
        CommonDialog1Color = chosen;
    const int number = CommonDialog1Color.isValid() ? ColourNumber(CommonDialog1Color) : 0;
    QPalette p = shpcolor->palette();
    // Black and white count as no colour, as in collectValues, and the sample then shows black.
    const QColor sample = number != 0 && number != kWhite ? CommonDialog1Color : QColor(Qt::black);
    p.setColor(QPalette::Window, sample);
    shpcolor->setPalette(p);
    shpcolor->update();
}

void frmCriteria::cmdtestClick() {
    OpenAddressTest(this, txturl->text());
}

void frmCriteria::chkemailClick() {
    if (cmbtemplates->count() == 0)
        GetTemplates();
    if (!chkemail->isChecked()) {
        txtemail->setEnabled(false);
        txtemail->clear();
        txtemailsubject->setEnabled(false);
        cmbtemplates->setEnabled(false);
        cmbtemplates->setCurrentIndex(-1);
    } else {
        txtemail->setEnabled(true);
        txtemailsubject->setEnabled(true);
        // Ticking the box brings back the configured subject, replacing whatever the field held.
        ShowStored(txtemailsubject, subjectSetting());
        cmbtemplates->setEnabled(true);
        SetDefaultTemplate();
    }
}

void frmCriteria::chkrunClick() {
    txtrun->setEnabled(chkrun->isChecked());
    if (!chkrun->isChecked())
        txtrun->clear();
}

void frmCriteria::chkuniqueClick() {}

// Switches the login controls without emptying them, so collectValues still saves a name and
// password typed before the switch.
void frmCriteria::OptasIEClick(int index) {
    const bool raw = index == 0;
    frmauth->setEnabled(raw);
    txtUID->setEnabled(raw);
    txtPWD->setEnabled(raw);
}

// The enabling runs for clicks and for fillCriteria alike; the database reset below is for clicks,
// which is why readingRow_ is tested between the two.
void frmCriteria::Option1Click(int index) {
    const bool found = index == 0;
    chkunique->setEnabled(found);
    chkclear->setEnabled(found);
    if (readingRow_)
        return;
    // At once: the search pauses and forgets its last run and instance, whatever OK or
    // Cancel do later.
    try {
        const QString connection = txtconnstr->text();
        const qint64 id = updateid->text().trimmed().toLongLong();
        runOnHost([&] { ResetFoundToggle(connection, id); });
    } catch (const std::exception& e) {
        showError(ErrorNumber(e), QString::fromUtf8(e.what()));
    }
}

// The one way from this window to its database work. It throws when the host is gone, so each
// caller here wraps it in a try block and decides whether to report or go on with defaults.
void frmCriteria::runOnHost(const std::function<void()>& fn) {
    if (!host_)
        throw std::runtime_error("The editor's thread has ended");
    host_->Run(fn);
}

void frmCriteria::showMessage(const QString& text) {
    platform::MsgBox(text, kTitle);
}

void frmCriteria::showError(int number, const QString& description) {
    platform::MsgBox(QString::number(number) + u' ' + description, kTitle);
}

} // namespace criteria
