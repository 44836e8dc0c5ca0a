// Finish: the checks of the entries, the insert of the new search and the grid refresh.
#include "frmwizard.h"

#include "dialogs/criteria/criteriarow.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "store/mainform.h"
#include "store/searchtable.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace dialogs::wizard {
namespace {

int Checked(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

} // namespace

// Tests the entries in a fixed order and stops at the first failure, so one message is shown per
// attempt. The order is not page order: the multiplier on page 4 is tested before the timeout on
// page 1. With a multiplier chosen, a timeout of 30 and both address and keyword empty, the result
// is page 1 with the address message; the keyword is reported only on the next attempt.
std::pair<int, QString> frmwizard::FirstFailingCheck() const {
    if (cmbmultiplier->currentText().isEmpty())
        return {4, QStringLiteral("Must select Minutes, Hours or Days from the drop down list.")};
    if (!criteria::IsWholeNumber(txtTimeout->text()))
        return {1, QStringLiteral("The timeout for the search must be a number of seconds between "
                                  "1 and 999.  Default: 30")};
    if (txturl->text().isEmpty())
        return {1, QStringLiteral("An address must be specified.  To perform a search of a "
                                  "webpage for a keyword, the address (or URL) of the webpage "
                                  "must be typed into the address text box.")};
    if (txtkeyword->text().isEmpty())
        return {2, QStringLiteral("The Keyword field cannot be empty")};
    if (txtinterval->text().isEmpty() || !criteria::IsStorableInterval(txtinterval->text()))
        return {4, QStringLiteral("An integer between 0 and 99 must be used.")};
    // The email entries matter only while the box is ticked; unticked, they may be blank or
    // incomplete and are still stored by InsertSearch.
    if (chkemail->isChecked() &&
        (!txtemail->text().contains(u'@') || cmbtemplates->currentText().isEmpty() ||
         txtemailsubject->text().isEmpty() || txtemail->text().isEmpty()))
        return {5, QStringLiteral("Email Recipients, Subject and template must be selected")};
    if (chkrun->isChecked() && txtrun->text().isEmpty())
        return {5, QStringLiteral("A program to run must be specified, if run is selected.")};
    // Finish tests only the message, so the page number 0 has no meaning here.
    return {0, {}};
}

// Checks, inserts, then hides and refreshes the grid. Both failure paths return before the hide,
// so the wizard stays open with its entries.
void frmwizard::Finish() {
    const auto [page, message] = FirstFailingCheck();
    if (!message.isEmpty()) {
        wizpage = page;
        GetPageContent(wizpage);
        // The failing page is 1, 2, 4 or 5, never the last of the pages 0 to 6, so the button must
        // not keep the Finish caption.
        cmdnext->setText(QString::fromLatin1(kNextCaption));
        platform::MsgBox(message, QString::fromLatin1(platform::kApplicationTitle));
        return;
    }
    try {
        InsertSearch();
    } catch (const std::exception& e) {
        // Nothing is inserted; the wizard stays on its last page with its entries.
        platform::MsgBox(QString::number(criteria::ErrorNumber(e)) + u' ' +
                             QString::fromUtf8(e.what()),
                         QString::fromLatin1(platform::kApplicationTitle));
        return;
    }
    // Back to the first page, since hiding keeps this instance and its page number.
    wizpage = 0;
    hide();
    UpdateEvent();
}

void frmwizard::InsertSearch() {
    // An index of -1 means no template is selected, which passes the checks when email is off. The
    // first entry is then taken; with an empty list the index stays -1.
    if (cmbtemplates->currentIndex() < 0 && cmbtemplates->count() > 0)
        cmbtemplates->setCurrentIndex(0);
    txtconnstr = store::ConnectionString();
    const QString templateFile = GetFname(cmbtemplates->currentIndex()).value_or(QString());
    const QString sql =
        QStringLiteral("INSERT INTO search (VLignorecase, VLURL, VLfind, VLemail, VLactive, "
                       "VLinterval, VLmultiplier, VLdeactivate, VLdelete, VLchkrun, VLchkemail, "
                       "VLemailtemplate, VLruntext, VLchkunique, VLfindtoggle, VLEmailSubject, "
                       "VLDN, VLsearchtimeout, VLasie, VLwhitespace) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Values bind by position: the twenty entries must keep the order of the column list above.
    const QVariantList values = {Checked(chkCase),
                                 txturl->text(),
                                 txtkeyword->text(),
                                 txtemail->text(),
                                 1,
                                 txtinterval->text(),
                                 cmbmultiplier->currentText(),
                                 Checked(chkdeactivate),
                                 Checked(chkdelete),
                                 Checked(chkrun),
                                 Checked(chkemail),
                                 templateFile,
                                 txtrun->text(),
                                 Checked(chkunique),
                                 OptSearch[1]->isChecked() ? 1 : 0,
                                 txtemailsubject->text(),
                                 Checked(chkDN),
                                 txtTimeout->text().trimmed().toLongLong(),
                                 1,
                                 0};
    // The wizard's own connection, on its own thread.
    const QString connection = txtconnstr;
    // The widgets were read into locals beforehand, so the other thread touches no controls.
    // Capturing by reference works because the caller waits until the lambda ends.
    runOnOwnThread([&] {
        auto db = store::Connect(connection);
        db->Execute(sql, values);
        db->Close();
    });
}

// The main form's address is kept as an integer in a window property; zero gives a null pointer
// and the refresh is skipped.
void frmwizard::UpdateEvent() {
    auto* main = reinterpret_cast<MainForm*>(platform::GetProp(hwnd(), "OBJPTR").value<quintptr>());
    if (main)
        main->EventUpdated(QStringLiteral("1"));
}

} // namespace dialogs::wizard
