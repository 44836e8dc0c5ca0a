/*
 * Runs the new-search wizard, one window whose pages share a single column of controls. The
 * constructor builds and lays out the controls and measures the pages; Load then fills in the
 * stored settings, templates and units and opens page 0, so it has to run before the window is
 * shown. Next and Back move wizpage and hand it to GetPageContent, which shows that page's
 * controls and sets its defaults, tab order and focus. The caption of cmdnext is state too: while
 * it is the finish caption, Next calls Finish. The address lookup goes through the host, if any.
 */
#include "frmwizard.h"

#include "dialogs/criteria/autocomplete.h"
#include "dialogs/criteria/criteriarow.h"
#include "dialogs/criteria/storedtext.h"
#include "dialogs/settings/frmsettings.h"
#include "dialogs/wizard/sidepicture.h"
#include "dialogs/wizard/wizardhost.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "store/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

namespace dialogs::wizard {
namespace {

QString Title() {
    return QString::fromLatin1(platform::kApplicationTitle);
}

const QString CRLF = QStringLiteral("\r\n");

// Texts keep their CR LF line breaks; a label shows them as plain line breaks.
QString Shown(const QString& text) {
    QString s = text;
    return s.replace(CRLF, QStringLiteral("\n"));
}

// The texts of one page. An empty note2 or note3 makes showPageControls hide that label, so the
// page keeps no space for it.
struct PageText {
    QString head;
    QString text;
    QString note2; // lblwiztxt2
    QString note3; // lblwiztxt3
};

PageText TextOf(int page) {
    switch (page) {
    case 0:
        return {QStringLiteral("Welcome to the ") + Title() + QStringLiteral(" Wizard"),
                QStringLiteral(
                    "This wizard helps you create new web searches and notifications. It contains "
                    "six steps with easy to follow instructions that will help you get started.  "
                    "The selection you make below represents step one. After you make a "
                    "selection, click next to proceed to step two.  You can use the back and next "
                    "buttons to navigate between the wizard pages.") +
                    CRLF + CRLF +
                    QStringLiteral("Select the appropriate type of search from the choices below."),
                {},
                QStringLiteral("Note: This wizard will appear on startup when there are no active "
                               "searches.  It can also be started manually by selecting File, "
                               "then New Wizard from within the main program.")};
    case 1:
        return {
            QStringLiteral("Web Page Selection"),
            QStringLiteral("Enter the Address, or URL, of the page to query in the box below. ") +
                CRLF + CRLF +
                QStringLiteral("Addresses of your earlier searches are offered as you type."),
            QStringLiteral("The timeout value is the maximum number of seconds it should take "
                           "for a web page to be retrieved.  Typically, 30 seconds is enough "
                           "time, but you can extend the time up to 999 seconds."),
            {}};
    case 2:
        return {QStringLiteral("Keyword Selection"),
                QStringLiteral("Enter a search keyword, or search keywords.  For a typical search, "
                               "this will be the target word that you want to find on a webpage.  "
                               "For Reverse Searches, you should enter a word, or words, that "
                               "will uniquely identify a particular webpage."),
                {},
                {}};
    case 3:
        return {QStringLiteral("Instance Reporting"),
                Title() +
                    QStringLiteral(
                        " can attempt to determine if the instance on a keyword is a new instance "
                        "or one that been previously reported.  It does this by storing "
                        "characters found before and after the keyword. You can be notified "
                        "everytime the search criteria is met, or only when a new instance of "
                        "the criteria is found."),
                QStringLiteral("Note: This setting has no effect on a Reverse Search."),
                {}};
    case 4:
        return {QStringLiteral("Schedule"),
                QStringLiteral(
                    "Set the amount of time to wait in between attempts. Set this option "
                    "carefully to ensure that you are not blacklisted by a site for generating "
                    "too much traffic.  Typically, web sites will not mind if you query every few "
                    "minutes. Keeping in mind that each search you setup will yield another "
                    "query, choose a reasonable amount of time to wait between queries."),
                {},
                {}};
    case 5:
        return {QStringLiteral("Set Notification Methods"),
                QStringLiteral("Choose a notification method, or methods, by selecting the "
                               "appropriate checkbox below. ") +
                    Title() +
                    QStringLiteral(" can display a desktop notification, send you an email, or "
                                   "run any third party program that you choose.") +
                    QStringLiteral(" You must also fill in the appropriate information based on "
                                   "the type of notification."),
                {},
                {}};
    default:
        return {QStringLiteral("Post Notification Actions"),
                QStringLiteral("After a Notification is sent, you can automatically stop the "
                               "search. Select this option by using the checkbox below."),
                {},
                {}};
    }
}

QLabel* Label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Word wrap makes the label's height depend on its width, which is why fitToPages asks the layout
// for its height at a given width.
QLabel* WrappedLabel(QWidget* parent) {
    auto* l = Label({}, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// A frame that groups one notification method.
QFrame* Group(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// A row of controls with no margins of its own.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretch) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The controls were made as children of the page. They move into the row here, so hiding or
    // showing the row does the same for all of them.
    for (QWidget* w : widgets) {
        w->setParent(row);
        h->addWidget(w);
    }
    // With the stretch the controls keep to the left at their own widths; without it the line edit
    // takes the width left over.
    if (stretch)
        h->addStretch(1);
    return row;
}

} // namespace

// Breaks the caption greedily at its spaces. At each space, and at the end, it measures the text
// since lineStart; when that is wider than width, the space before the last word measured becomes
// a line break. One character replaces one, so the indexes stay right. With room for five equal
// characters, "aa bb cc" is measured as 2, 5 and then 8 characters; the third is too wide, so the
// space at index 5 is replaced and "cc" goes to the second line.
QString WrapCaption(const QString& caption, const QFontMetrics& metrics, int width) {
    QString out = caption;
    qsizetype lineStart = 0;
    qsizetype lastBreak = -1;
    for (qsizetype i = 0; i <= out.size(); ++i) {
        if (i < out.size() && out[i] != u' ')
            continue;
        // lastBreak starts at -1, so the first word has no earlier space to break at: a word wider
        // than width stays whole and runs over.
        if (metrics.horizontalAdvance(out.mid(lineStart, i - lineStart)) > width &&
            lastBreak > lineStart) {
            out[lastBreak] = u'\n';
            lineStart = lastBreak + 1;
        }
        lastBreak = i;
    }
    return out;
}

// The window gets a title and a close box, without minimise or maximise. Without a host it belongs
// to the calling thread. The steps build on each other: buildLayout places what buildControls
// made, and fitToPages measures the finished layout.
frmwizard::frmwizard(WizardHost* host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      platform::Window(host ? host->thread() : QThread::currentThread()), host_(host) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setObjectName(QStringLiteral("frmwizard"));
    buildControls();
    buildLayout();
    platform::ShowLabelsAsPlainText(this);
    fitToPages();
}

frmwizard::~frmwizard() {
    if (host_)
        host_->deleteLater(); // on its own thread, which may end then
}

// fn has to be finished when this returns: StartWizard's lambda fills a local by reference, and
// the result is used right after. Without a host, fn runs directly on the calling thread.
void frmwizard::runOnOwnThread(const std::function<void()>& fn) {
    if (host_)
        host_->Run(fn);
    else
        fn();
}

void frmwizard::buildControls() {
    Picture1 = new SidePicture(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    frmWiz = new QWidget(this);
    frmWiz->setObjectName(QStringLiteral("frmWiz"));

    lblhead = Label({}, frmWiz);
    QFont bold = lblhead->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    lblhead->setFont(bold);
    lblwiztxt = WrappedLabel(frmWiz);
    lblwiztxt2 = WrappedLabel(frmWiz);
    lblwiztxt3 = WrappedLabel(frmWiz);

    // Page 0: the search type.
    pSearchOptions = new QWidget(frmWiz);
    // The two buttons share a parent, so Qt makes them exclusive: checking one clears the other.
    OptSearch[0] = new QRadioButton(QStringLiteral("Search"), pSearchOptions);
    OptSearch[1] = new QRadioButton(QStringLiteral("Reverse Search"), pSearchOptions);
    lbl1 = WrappedLabel(pSearchOptions);
    lbl1->setText(QStringLiteral("Select this option to report when a keyword is found a URL."));
    lbl2 = WrappedLabel(pSearchOptions);
    lbl2->setText(QStringLiteral(
        "Select this option to report when a keyword has not been found at the URL."));

    // Page 1: address and time-out.
    lblhttp = Label(QStringLiteral("Address"), frmWiz);
    txturl = new QLineEdit(frmWiz);
    lbltimeout2 = Label(QStringLiteral("Timeout:"), frmWiz);
    txtTimeout = new QLineEdit(QStringLiteral("20"), frmWiz);
    txtTimeout->setMaxLength(10);
    lbltimeout = Label(QStringLiteral("seconds"), frmWiz);

    // Page 2: keyword.
    lblkeyword = Label(QStringLiteral("Keyword"), frmWiz);
    txtkeyword = new QLineEdit(frmWiz);
    txtkeyword->setMaxLength(255);
    chkCase = new QCheckBox(
        QStringLiteral("Perform a case in-sensitive search.  In other words, ignore the case of "
                       "the keywords during the search."),
        frmWiz);
    // By its caption a tick means that letter case is ignored, the reverse of a match-case box;
    // the wizard starts with case ignored.
    chkCase->setChecked(true);

    // Page 3: instance reporting.
    chkunique = new QCheckBox(QStringLiteral("Report each time the search criteria is met; "
                                             "regardless of whether or not it was previously "
                                             "reported. "),
                              frmWiz);

    // Page 4: schedule.
    Label3 = Label(QStringLiteral("Wait:"), frmWiz);
    txtinterval = new QLineEdit(frmWiz);
    txtinterval->setMaxLength(50);
    cmbmultiplier = new QComboBox(frmWiz);
    Label10 = Label(QStringLiteral("between attempts. "), frmWiz);

    // Page 5: notification methods.
    Frame3 = Group(frmWiz);
    chkDN = new QCheckBox(QStringLiteral("Desktop Notification"), Frame3);
    chkDN->setChecked(true);
    Frame1 = Group(frmWiz);
    chkemail = new QCheckBox(QStringLiteral("Email"), Frame1);
    Label4 = Label(QStringLiteral("Recipients:"), Frame1);
    txtemail = new QLineEdit(Frame1);
    txtemail->setToolTip(QStringLiteral(
        "Recipients may be deliminated by semi-colons.\n"
        "For example: jane@example.com,Jane Doe;sales@example.org;tom@example.net,Tom"));
    Label9 = Label(QStringLiteral("Subject:"), Frame1);
    txtemailsubject = new QLineEdit(Frame1);
    txtemailsubject->setMaxLength(255);
    txtemailsubject->setToolTip(
        QStringLiteral("Subject! You may also use %keyword%, %status% and %url% in the subject "
                       "field. See help for details"));
    Label5 = Label(QStringLiteral("Email template:"), Frame1);
    cmbtemplates = new QComboBox(Frame1);
    cmbtemplates->setToolTip(
        QStringLiteral("Select a template from the drop down list.  Additional Templates can be "
                       "created! See help for details. "));
    Frame2 = Group(frmWiz);
    chkrun = new QCheckBox(QStringLiteral("Run"), Frame2);
    txtrun = new QLineEdit(Frame2);
    txtrun->setMaxLength(255);
    txtrun->setToolTip(QStringLiteral(
        "Enter the name of the program or file to run.  If you enter the name of a file, it will "
        "use file associations to pickup the right program."));

    // Page 6: after a notification.
    chkdeactivate = new QCheckBox(QStringLiteral("Automatically pause the search"), frmWiz);
    chkdelete = new QCheckBox(QStringLiteral("Permanently Delete Search"), frmWiz);

    cmdcancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Cmdback = new QPushButton(QStringLiteral("&Back"), this);
    cmdnext = new QPushButton(QStringLiteral("&Next"), this);
    // Enter on a focused button presses it; the window has no default button.
    for (QPushButton* b : {cmdcancel, Cmdback, cmdnext})
        b->setAutoDefault(true);

    // The page's first field gets the focus, and Enter acts as Next in the fields that say so.
    // The last page's check box holds the focus there, so Enter in it is Finish.
    setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : std::initializer_list<QWidget*>{txturl, txtkeyword, chkunique, OptSearch[0],
                                                      OptSearch[1], chkdeactivate})
        w->installEventFilter(this);

    connect(cmdnext, &QPushButton::clicked, this, &frmwizard::cmdnextClick);
    connect(Cmdback, &QPushButton::clicked, this, &frmwizard::CmdbackClick);
    connect(cmdcancel, &QPushButton::clicked, this, &frmwizard::cmdcancelClick);
    // A change made by code raises the same event as a click.
    connect(chkemail, &QCheckBox::toggled, this, &frmwizard::chkemailClick);
    connect(chkrun, &QCheckBox::toggled, this, &frmwizard::chkrunClick);
}

void frmwizard::buildLayout() {
    auto* search = new QGridLayout(pSearchOptions);
    search->setContentsMargins(0, 0, 0, 0);
    // The radio buttons span both columns and their explanations sit in the second, so this width
    // is the indent of the explanations.
    search->setColumnMinimumWidth(0, 20);
    search->addWidget(OptSearch[0], 0, 0, 1, 2);
    search->addWidget(lbl1, 1, 1);
    search->addWidget(OptSearch[1], 2, 0, 1, 2);
    search->addWidget(lbl2, 3, 1);

    rowAddress_ = Row(frmWiz, {lblhttp, txturl}, false);
    txtTimeout->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    rowTimeout_ = Row(frmWiz, {lbltimeout2, txtTimeout, lbltimeout}, true);
    rowKeyword_ = Row(frmWiz, {lblkeyword, txtkeyword}, false);
    txtinterval->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    // fitToPages measures while this box is still empty, since StartWizard fills it later; the
    // minimum keeps room for entries such as "Minutes".
    cmbmultiplier->setMinimumContentsLength(8);
    rowSchedule_ = Row(frmWiz, {Label3, txtinterval, cmbmultiplier, Label10}, true);

    (new QVBoxLayout(Frame3))->addWidget(chkDN);
    auto* mail = new QGridLayout(Frame1);
    mail->addWidget(chkemail, 0, 0, 1, 2);
    mail->addWidget(Label4, 1, 0);
    mail->addWidget(txtemail, 1, 1);
    mail->addWidget(Label9, 2, 0);
    mail->addWidget(txtemailsubject, 2, 1);
    mail->addWidget(Label5, 3, 0);
    mail->addWidget(cmbtemplates, 3, 1);
    auto* run = new QGridLayout(Frame2);
    run->addWidget(chkrun, 0, 0);
    run->addWidget(txtrun, 0, 1);

    auto* page = new QVBoxLayout(frmWiz);
    page->setContentsMargins(12, 12, 12, 0);
    page->addWidget(lblhead);
    page->addWidget(lblwiztxt);
    page->addSpacing(6);
    // The controls of all pages stand in one column. A hidden widget takes no space in a layout,
    // so each page closes up around the controls that showPageControls leaves visible.
    for (QWidget* w :
         std::initializer_list<QWidget*>{pSearchOptions, rowAddress_, rowTimeout_, rowKeyword_,
                                         chkCase, chkunique, rowSchedule_, Frame3, Frame1, Frame2,
                                         chkdeactivate, chkdelete, lblwiztxt2, lblwiztxt3})
        page->addWidget(w);
    page->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 12);
    buttons->addWidget(cmdcancel);
    buttons->addStretch(1);
    buttons->addWidget(Cmdback);
    buttons->addWidget(cmdnext);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(frmWiz, 1);
    right->addLayout(buttons);

    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(Picture1);
    top->addLayout(right, 1);
}

// Works out one size for the whole wizard, so the window does not change size between pages: the
// width is fixed, and the height is the largest that a page needs. It leaves the controls of the
// last measured page visible; GetPageContent replaces them with those of page 0 during Load.
void frmwizard::fitToPages() {
    // 9405 x 5625 twips outside; the window grows when the desktop's font needs more room.
    const int width = platform::TwipsToPixels(9405) - 8;
    // A lower limit, which the loop below can only raise. At 15 twips to the pixel it is 375 - 32
    // = 343, beside a width of 627 - 8 = 619.
    int height = platform::TwipsToPixels(5625) - 32;
    Picture1->setFixedWidth(platform::TwipsToPixels(2300));
    // Measured with the style's fonts and margins, as the window will show them.
    ensurePolished();
    for (QWidget* child : findChildren<QWidget*>())
        child->ensurePolished();
    // Check boxes do not wrap their captions: long ones get line breaks for the frame's width.
    const QMargins m = frmWiz->layout()->contentsMargins();
    // The margins were set in buildLayout, which has to run first. At 15 twips to the pixel this
    // gives 619 - 153 - 12 - 12 - 28 = 414.
    const int textWidth = width - Picture1->width() - m.left() - m.right() - 28;
    for (QCheckBox* c : {chkCase, chkunique})
        c->setText(WrapCaption(c->text(), c->fontMetrics(), textWidth));
    for (int page = 0; page < kPages; ++page) {
        // Changes only texts and visibility. GetPageContent would also set defaults, the finish
        // caption and the focus, which measuring must leave alone.
        showPageControls(page);
        // The window is not shown yet, so nothing tells the layouts that their items changed.
        frmWiz->layout()->invalidate();
        frmWiz->updateGeometry();
        layout()->invalidate();
        layout()->activate();
        height = std::max(height, layout()->totalHeightForWidth(width));
    }
    setFixedSize(width, height);
}

void frmwizard::Load() {
    StartWizard();
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
}

void frmwizard::StartWizard() {
    // 1. The setting shows whole, even when longer than the box takes by typing.
    criteria::ShowStored(
        txtemailsubject,
        store::GetSetting(QStringLiteral("Subject"),
                          Title() + QStringLiteral(": Keyword: %keyword% %status% @ %url%")));
    // 2.
    const QString caption = Title() + QStringLiteral(" Search Wizard");
    setWindowTitle(caption);
    setCaption(caption);
    // 3.
    wizpage = 0;
    GetPageContent(wizpage);
    // 4. The address box offers the addresses of the stored searches, as the editor's does.
    if (IEVersion() > 4) {
        QStringList addresses;
        try {
            const QString connection = store::ConnectionString();
            runOnOwnThread([&] { addresses = criteria::StoredAddresses(connection); });
        } catch (const std::exception&) {
            // Completion is a convenience: without the stored addresses the box offers none.
        }
        criteria::EnableAutoComplete(txturl, addresses);
    }
    // 5, 6. A failure is shown and the start goes on with the next step.
    const auto show = [](const QString& text) { platform::MsgBox(text, Title()); };
    cmbtemplates->clear();
    cmbtemplates->addItems(dialogs::LoadWizardTemplates(TemplateFiles, show));
    // addItems on an empty box makes Qt select the first entry. This takes the selection back, so
    // no template counts as chosen until the user or SetDefaultTemplate picks one.
    cmbtemplates->setCurrentIndex(-1);
    cmbmultiplier->clear();
    // Stays false when reading or converting the setting throws; the message is shown and the box
    // still gets its other units.
    bool seconds = false;
    try {
        seconds = store::ToBoolean(
            store::GetSetting(QStringLiteral("EnableSeconds"), QStringLiteral("false")));
    } catch (const std::exception& e) {
        show(QStringLiteral("13 ") + QString::fromUtf8(e.what()));
    }
    // Seconds goes first and moves the others down: "Minutes" is entry 1 with it and entry 0
    // without it. GetPageContent therefore selects the unit by its text, not by its index.
    if (seconds)
        cmbmultiplier->addItem(QStringLiteral("Seconds"));
    cmbmultiplier->addItems(
        {QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
    // An empty selection tells page 4 to choose "Minutes". With the first entry left selected and
    // seconds enabled, the default wait would be 10 seconds in place of 10 minutes.
    cmbmultiplier->setCurrentIndex(-1);
}

void frmwizard::showPageControls(int page) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             lblwiztxt2, lblwiztxt3, pSearchOptions, rowAddress_, rowTimeout_, rowKeyword_, chkCase,
             chkunique, rowSchedule_, Frame3, Frame1, Frame2, chkdeactivate, chkdelete})
        w->hide();
    const PageText t = TextOf(page);
    lblhead->setText(t.head);
    lblwiztxt->setText(Shown(t.text));
    lblwiztxt2->setText(t.note2);
    lblwiztxt3->setText(t.note3);
    lblwiztxt2->setVisible(!t.note2.isEmpty());
    lblwiztxt3->setVisible(!t.note3.isEmpty());
    switch (page) {
    case 0:
        pSearchOptions->show();
        break;
    case 1:
        rowAddress_->show();
        rowTimeout_->show();
        break;
    case 2:
        rowKeyword_->show();
        chkCase->show();
        break;
    case 3:
        // By its caption a tick asks for a report of every match, old or new, so the box means the
        // reverse of what chkunique suggests.
        chkunique->show();
        break;
    case 4:
        rowSchedule_->show();
        break;
    case 5:
        Frame3->show();
        Frame1->show();
        Frame2->show();
        break;
    case 6:
        chkdeactivate->show();
        break;
    default:
        break;
    }
}

// The window has one tab chain, so it is laid anew for each page. setTabOrder puts the second
// widget right behind the first, and linking neighbours in turn gives the whole order: page 3 runs
// chkunique, Next, Back, Cancel.
void frmwizard::setPageTabOrder(int page) {
    QList<QWidget*> order;
    switch (page) {
    case 0:
        order = {OptSearch[0], OptSearch[1], cmdcancel, cmdnext};
        break;
    case 1:
        order = {txturl, txtTimeout};
        break;
    case 2:
        order = {txtkeyword, chkCase};
        break;
    case 3:
        order = {chkunique};
        break;
    case 4:
        order = {txtinterval, cmbmultiplier};
        break;
    case 5:
        order = {chkDN, chkemail, txtemail, txtemailsubject, cmbtemplates, chkrun, txtrun};
        break;
    default:
        order = {chkdeactivate};
        break;
    }
    // Page 0 lists its own buttons and leaves out Cmdback, which is disabled there.
    if (page != 0)
        order << cmdnext << Cmdback << cmdcancel;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Runs at each arrival on a page, by Next or by Back, so what a case sets without a test is set
// again on every return: page 0 goes back to OptSearch[0], page 5 to no email and no program.
void frmwizard::GetPageContent(int page) {
    showPageControls(page);
    static_cast<SidePicture*>(Picture1)->setStep(page);
    setPageTabOrder(page);
    cmdnext->setEnabled(true);
    Cmdback->setEnabled(page != 0);
    QWidget* focus = nullptr;
    switch (page) {
    case 0:
        OptSearch[0]->setChecked(true);
        break;
    case 1:
        focus = txturl;
        break;
    case 2:
        focus = txtkeyword;
        break;
    case 3:
        focus = chkunique;
        break;
    case 4:
        // Only empty fields are filled, so a wait entered earlier survives Back and Next. A first
        // visit gives 10 minutes.
        if (cmbmultiplier->currentText().isEmpty())
            cmbmultiplier->setCurrentText(QStringLiteral("Minutes"));
        if (txtinterval->text().isEmpty())
            txtinterval->setText(QStringLiteral("10"));
        focus = txtinterval;
        break;
    case 5:
        // setChecked raises toggled only when the state changes. On a first visit both boxes are
        // already clear and no handler runs, so the fields are also disabled directly below. If
        // chkemail was ticked, chkemailClick gets false and returns before its question, leaving
        // the texts as they are.
        chkemail->setChecked(false);
        chkrun->setChecked(false);
        txtemail->setEnabled(false);
        txtemailsubject->setEnabled(false);
        cmbtemplates->setEnabled(false);
        txtrun->setEnabled(false);
        focus = chkDN;
        break;
    case 6:
        // From here on cmdnextClick finishes instead of moving on, until CmdbackClick puts the
        // next caption back.
        cmdnext->setText(QString::fromLatin1(kFinishCaption));
        focus = chkdeactivate;
        break;
    default:
        break;
    }
    // Page 0 gives no field the focus: the window has it, so Enter goes on to the next page.
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void frmwizard::cmdnextClick() {
    // The caption decides, not the page number. Button clicks and Enter both come through here, so
    // Enter can finish the wizard as well.
    if (cmdnext->text() == QLatin1String(kFinishCaption)) {
        Finish();
        return;
    }
    if (wizpage + 1 >= kPages)
        return;
    ++wizpage;
    GetPageContent(wizpage);
}

void frmwizard::CmdbackClick() {
    // Leaving the last page has to undo the caption that GetPageContent set there; otherwise
    // cmdnext would finish the wizard from page 5.
    if (cmdnext->text() == QLatin1String(kFinishCaption))
        cmdnext->setText(QString::fromLatin1(kNextCaption));
    if (wizpage <= 0)
        return;
    --wizpage;
    GetPageContent(wizpage);
}

// Only hides the window. The wizard object, its entries and its host stay until the destructor
// runs.
void frmwizard::cmdcancelClick() {
    hide();
}

// Ticking selects the default template, if one is found, and puts the subject from the settings
// into its field each time, over what was there. Unticking only disables the fields and keeps
// their contents.
void frmwizard::chkemailClick(bool checked) {
    txtemail->setEnabled(checked);
    txtemailsubject->setEnabled(checked);
    cmbtemplates->setEnabled(checked);
    if (!checked)
        return;
    // The setting is read at each tick, so the question comes again as long as it is empty; with a
    // host stored, the && skips the message box. Either answer goes on to the template and subject
    // below.
    if (store::GetSetting(QStringLiteral("SMTPHost")).isEmpty() &&
        platform::MsgBoxYesNo(QStringLiteral("Email Settings appear to be unconfigured.  Would "
                                             "you like to configure them now?"),
                              QStringLiteral("Configure Email Now?"))) {
        // This wizard's own instance, modeless; the wizard goes on at once.
        dialogs::frmSettings::ShowFor(this);
    }
    SetDefaultTemplate();
    // The fallback for a missing subject setting differs from the one in StartWizard: here it is
    // the title and " keyword: %keyword%", without the status and the URL.
    criteria::ShowStored(txtemailsubject,
                         store::GetSetting(QStringLiteral("Subject"),
                                           Title() + QStringLiteral(" keyword: %keyword%")));
}

void frmwizard::chkrunClick(bool checked) {
    txtrun->setEnabled(checked);
}

// Looks for the default among the entries as the box now holds them, so the index fits the box
// directly. A negative index means that none was found, and the present choice stays.
void frmwizard::SetDefaultTemplate() {
    QStringList entries;
    for (int i = 0; i < cmbtemplates->count(); ++i)
        entries << cmbtemplates->itemText(i);
    const int index = dialogs::DefaultTemplateIndex(entries);
    if (index >= 0)
        cmbtemplates->setCurrentIndex(index);
}

// i counts in TemplateFiles, the list that StartWizard hands to LoadWizardTemplates. The result is
// optional, so a caller has to test it before use.
std::optional<QString> frmwizard::GetFname(int i) const {
    return dialogs::GetFname(TemplateFiles, i);
}

QStringList frmwizard::GetTemplates() {
    return dialogs::LoadWizardTemplatesWithInvalidMessage(
        TemplateFiles, [](const QString& text) { platform::MsgBox(text, Title()); });
}

// The browser engine stands where the shell's browser library was.
int frmwizard::IEVersion() const {
    return criteria::IEVersion();
}

QString frmwizard::IEVersionString() const {
    return criteria::IEVersionString();
}

void frmwizard::keyPressEvent(QKeyEvent* e) {
    // Enter in the window itself; Enter in another field comes here only because that field
    // passed it on, and there it does nothing.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter && (!focus || focus == this)) {
        cmdnextClick();
        return;
    }
    // Esc leaves the wizard as Cancel does, as in any dialog.
    if (e->key() == Qt::Key_Escape) {
        cmdcancelClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Sees the key before the watched field does. Returning true ends the event there, so the field
// neither handles Enter itself nor passes it up to keyPressEvent. Only the fields registered in
// buildControls come through here, so Enter in txtTimeout or txtinterval does not act as Next.
bool frmwizard::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdnextClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace dialogs::wizard
