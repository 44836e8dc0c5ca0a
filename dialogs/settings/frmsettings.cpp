/*
 * Lets the user edit the program's options on three tabs and writes them to the settings store.
 * One dialog exists per owner window: it is built and filled from the store on first request, and
 * later requests show the same object again. OK sends every field through save, one key after
 * another, and hides the dialog if nothing failed; Cancel hides it without saving. Some controls
 * are kept hidden but still take part in loading and saving, so they must exist before Load runs.
 */
#include "frmsettings.h"

#include "dialogs/criteria/storedtext.h"

#include "platform/autostart.h"
#include "platform/commondialog/opendialog.h"
#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/plaintext.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

using platform::TwipsToPixels;

namespace dialogs {
namespace {

const QString kTitle = QString::fromLatin1(platform::kApplicationTitle);

// A whole decimal number, blanks around it allowed; a sign or a decimal point is not one.
// A number too long for 64 bits still counts, as the largest value.
bool WholeNumber(const QString& text, qint64* value) {
    // " 45 " gives 45, while "+5", "4.5" and an empty text are refused. On a refusal the value is
    // left untouched, so callers have to test the result first.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Compares with the plain digits 0 to 9, since Qt's own digit test also accepts the digits of
    // other scripts.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    *value = t.toLongLong(&ok);
    // After the digit check the conversion can fail just by overflow. Storing the largest value
    // lets the callers' upper limits reject the number in the usual way.
    if (!ok)
        *value = std::numeric_limits<qint64>::max();
    return true;
}

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Made without a parent: the box belongs to no one until a layout or setParent gives it to a page
// or the dialog.
QLineEdit* Box(const char* name) {
    return Named(new QLineEdit, name);
}

QString Setting(const store::SettingRead& read) {
    return store::GetSetting(read);
}

void Save(const char* key, const QString& value) {
    store::SaveSetting(QString::fromLatin1(key), value);
}

// An editable list takes any text; a fixed list selects the entry, or else the fallback.
void SetComboText(QComboBox* combo, const QString& text, const QString& fallback = {}) {
    if (combo->isEditable()) {
        combo->setEditText(text);
        return;
    }
    // When neither the text nor the fallback is in the list, findText returns -1 and the list
    // shows no selection.
    const int index = combo->findText(text);
    combo->setCurrentIndex(index >= 0 ? index : combo->findText(fallback));
}

} // namespace

// The owner holds the dialog as a direct child, which is how it is found again and how it gets
// deleted. Load runs once, for a new dialog; an existing one is returned with its fields as they
// stand.
frmSettings* frmSettings::Instance(QWidget* owner) {
    Q_ASSERT(owner);
    if (auto* existing = owner->findChild<frmSettings*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* dialog = new frmSettings(owner);
    dialog->Load();
    return dialog;
}

frmSettings* frmSettings::ShowFor(QWidget* owner) {
    frmSettings* dialog = Instance(owner);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

frmSettings::frmSettings(QWidget* owner) : QDialog(owner) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Vantorel Options"));
    // A fixed dialog border without minimize and maximize buttons; as a dialog of its owner it
    // has no task bar entry of its own.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);

    TabStrip1 = Named(new QTabWidget, "TabStrip1");
    const char* captions[] = {"&Email", "&Hours", "&General"};
    const char* tips[] = {"Email Specific Settings", "Run Hour Settings", "General Settings"};
    QWidget* pages[3];
    // The position in the arrays is the tab index as well, so captions, tips and the three build
    // calls below must keep the same order.
    for (int i = 0; i < 3; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("Frame1_%1").arg(i));
        TabStrip1->addTab(pages[i], QString::fromLatin1(captions[i]));
        TabStrip1->setTabToolTip(i, QString::fromLatin1(tips[i]));
    }
    buildEmailPage(pages[0]);
    buildHoursPage(pages[1]);
    buildGeneralPage(pages[2]);

    okbutton = Named(new QPushButton(QStringLiteral("&Ok")), "okbutton");
    CancelButton = Named(new QPushButton(QStringLiteral("&Cancel")), "CancelButton");
    okbutton->setDefault(true);
    connect(okbutton, &QPushButton::clicked, this, &frmSettings::okbuttonClick);
    connect(CancelButton, &QPushButton::clicked, this, &frmSettings::CancelButtonClick);

    auto* buttons = new QVBoxLayout;
    // Pushes the buttons down by the height of the tab bar, so that they begin level with the page
    // and not with the tabs.
    buttons->addSpacing(TabStrip1->tabBar()->sizeHint().height());
    buttons->addWidget(okbutton);
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(120),
                               TwipsToPixels(120));
    layout->addWidget(TabStrip1, 1);
    layout->addLayout(buttons);

    platform::ShowLabelsAsPlainText(this);
    // Never smaller than the form's own 6030 x 4155 twips, larger when the desktop's font needs.
    const QSize hint = sizeHint();
    setFixedSize(qMax(hint.width(), TwipsToPixels(6030)), qMax(hint.height(), TwipsToPixels(4155)));
}

// Creates the fields first and places them afterwards; adding them to the layouts gives them their
// parents. Fields that get no place in a layout need their parent set by hand.
void frmSettings::buildEmailPage(QWidget* page) {
    txtsmtp = Box("txtsmtp");
    txtSubject = Box("txtSubject");
    txtfromname = Box("txtfromname");
    txtfromaddress = Box("txtfromaddress");
    txtSMTPUsername = Box("txtSMTPUsername");
    txtSMTPPassword = Box("txtSMTPPassword");
    txtSMTPPassword->setEchoMode(QLineEdit::Password);
    ChkSSL = Named(new QCheckBox(QStringLiteral("SSL Required")), "ChkSSL");
    cmbmaxthreads = Named(new QComboBox, "cmbmaxthreads");
    // Entries run from 1 to 64, so the text and not the index is the number; Load and save both
    // work with the text.
    for (int i = 1; i <= 64; ++i)
        cmbmaxthreads->addItem(QString::number(i));
    txtAddDelay = Box("txtAddDelay");
    cmbMail = Named(new QComboBox, "cmbMail");
    cmbMail->addItems({QStringLiteral("JMail"), QStringLiteral("ASPEmail"),
                       QStringLiteral("CDONTS"), QStringLiteral("Microsoft Outlook Profile"),
                       QStringLiteral("SMTP")});

    // A mail address of a usual length shows whole at the desktop's font: the sender's, and the
    // user name, which is often one. Qt sizes a box for 17 x's; this one for the address.
    for (QLineEdit* box : {txtfromaddress, txtSMTPUsername}) {
        const QFontMetrics fm = box->fontMetrics();
        // Takes the 17 letters out of the size hint, which leaves the frame and margins, and adds
        // the sample address. With an x of 7 pixels, a hint of 129 and an address of 180 the
        // minimum is 129 - 119 + 180 = 190.
        box->setMinimumWidth(box->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x')) +
                             fm.horizontalAdvance(QStringLiteral("firstname.name@example.org")));
    }

    auto* grid = new QGridLayout(page);
    auto* serverLabel = new QLabel(QStringLiteral("Email Server:"));
    auto* subjectLabel = new QLabel(QStringLiteral("Def. Subject:"));
    grid->addWidget(serverLabel, 0, 0);
    grid->addWidget(txtsmtp, 0, 1, 1, 3);
    grid->addWidget(subjectLabel, 1, 0);
    grid->addWidget(txtSubject, 1, 1, 1, 3);

    auto* from = Named(new QGroupBox(QStringLiteral("From")), "fraFrom");
    auto* fromGrid = new QGridLayout(from);
    fromGrid->addWidget(new QLabel(QStringLiteral("Name:")), 0, 0);
    fromGrid->addWidget(txtfromname, 0, 1);
    fromGrid->addWidget(new QLabel(QStringLiteral("Email address:")), 1, 0);
    fromGrid->addWidget(txtfromaddress, 1, 1);
    grid->addWidget(from, 2, 0, 1, 2);

    auto* auth = Named(new QGroupBox(QStringLiteral("ESMTP Authentication")), "fraAuth");
    auto* authGrid = new QGridLayout(auth);
    authGrid->addWidget(new QLabel(QStringLiteral("UID")), 0, 0);
    authGrid->addWidget(txtSMTPUsername, 0, 1);
    authGrid->addWidget(new QLabel(QStringLiteral("PWD")), 1, 0);
    authGrid->addWidget(txtSMTPPassword, 1, 1);
    grid->addWidget(auth, 2, 2, 1, 2);

    auto* threads = new QHBoxLayout;
    threads->addWidget(new QLabel(QStringLiteral("Max Threads:")));
    threads->addWidget(cmbmaxthreads);
    threads->addStretch();
    grid->addWidget(ChkSSL, 3, 0, 1, 2);
    grid->addLayout(threads, 3, 2, 1, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Kept but never shown: the extra mail delay and the mail kind.
    auto* delayLabel = Named(new QLabel(QStringLiteral("Additional Delay:"), page), "lblAddDelay");
    // These two are in no layout, so this is what makes the page own them. They stay in use while
    // hidden: Load fills both, and save reads the delay.
    txtAddDelay->setParent(page);
    cmbMail->setParent(page);
    for (QWidget* w : std::initializer_list<QWidget*>{delayLabel, txtAddDelay, cmbMail})
        w->hide();
}

void frmSettings::buildHoursPage(QWidget* page) {
    OptHoursGroup = new QButtonGroup(this);
    OptHours[0] = Named(new QRadioButton(QStringLiteral("Run 24 Hours a day")), "OptHours_0");
    OptHours[1] = Named(new QRadioButton(QStringLiteral("Only run from:")), "OptHours_1");
    // The ids 0 and 1 match the indexes of OptHours, because the group passes the id on to
    // OptHoursClick as its index.
    for (int i = 0; i < 2; ++i)
        OptHoursGroup->addButton(OptHours[i], i);
    // idClicked reports clicks and not setChecked, so OptHoursClick can check the button itself
    // without being called again.
    connect(OptHoursGroup, &QButtonGroup::idClicked, this, &frmSettings::OptHoursClick);

    txtstart = Box("txtstart");
    txtend = Box("txtend");
    cmbstart = Named(new QComboBox, "cmbstart");
    cmbend = Named(new QComboBox, "cmbend");
    for (QComboBox* c : {cmbstart, cmbend}) {
        // Editable, so SetComboText shows a stored text as it is, even one that is neither AM nor
        // PM.
        c->setEditable(true);
        c->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    }
    const int hourWidth = txtstart->fontMetrics().horizontalAdvance(QStringLiteral("00")) * 3;
    for (QLineEdit* e : {txtstart, txtend})
        e->setFixedWidth(hourWidth);
    lblto = Named(new QLabel(QStringLiteral("to")), "lblto");

    auto* column = new QVBoxLayout(page);
    column->addWidget(OptHours[0]);
    column->addWidget(OptHours[1]);
    auto* row = new QHBoxLayout;
    row->addSpacing(TwipsToPixels(360));
    row->addWidget(txtstart);
    row->addWidget(cmbstart);
    row->addWidget(lblto);
    row->addWidget(txtend);
    row->addWidget(cmbend);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
}

void frmSettings::buildGeneralPage(QWidget* page) {
    chkRunOnStartup = Named(new QCheckBox(QStringLiteral("Run at Startup")), "chkRunOnStartup");
    chklog = Named(new QCheckBox(QStringLiteral("Log Events")), "chklog");
    txtdisplaytime = Box("txtdisplaytime");
    // Two characters still allow 0 or 99; the real range of 1 to 60 is enforced in save.
    txtdisplaytime->setMaxLength(2);
    txtdisplaytime->setAlignment(Qt::AlignRight);
    txtdisplaytime->setFixedWidth(
        txtdisplaytime->fontMetrics().horizontalAdvance(QStringLiteral("00")) * 3);
    chkDNSound = Named(new QCheckBox(QStringLiteral("Play Sound:")), "chkDNSound");
    DNSound = Box("DNSound");
    cmdBrowse = Named(new QPushButton(QStringLiteral("...")), "cmdBrowse");
    cmdBrowse->setFixedWidth(cmdBrowse->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                             TwipsToPixels(360));
    connect(cmdBrowse, &QPushButton::clicked, this, &frmSettings::cmdBrowseClick);
    txtrefrate = Box("txtrefrate");

    auto* column = new QVBoxLayout(page);
    column->addWidget(chkRunOnStartup);
    column->addWidget(chklog);

    auto* notification =
        Named(new QGroupBox(QStringLiteral("Desktop Notification")), "fraNotification");
    auto* grid = new QGridLayout(notification);
    auto* time = new QHBoxLayout;
    time->addWidget(txtdisplaytime);
    time->addWidget(new QLabel(QStringLiteral("seconds (Max:60)")));
    time->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Display Time:")), 0, 0);
    grid->addLayout(time, 0, 1, 1, 2);
    grid->addWidget(chkDNSound, 1, 0);
    grid->addWidget(DNSound, 1, 1);
    grid->addWidget(cmdBrowse, 1, 2);
    grid->setColumnStretch(1, 1);
    column->addWidget(notification);
    column->addStretch();

    // Kept but never shown: the refresh rate, and the profile name outside the visible area.
    auto* refreshLabel = Named(
        new QLabel(QStringLiteral("Refresh Data Every           Seconds"), page), "lblrefrate");
    txtrefrate->setParent(page);
    txtprofilename = Box("txtprofilename");
    // Belongs to the dialog and not to a page, and sits in no layout; Load and save carry the
    // profile name through it.
    txtprofilename->setParent(this);
    auto* profileLabel = Named(new QLabel(QStringLiteral("Profile Name:"), this), "lblprofilename");
    for (QWidget* w :
         std::initializer_list<QWidget*>{refreshLabel, txtrefrate, txtprofilename, profileLabel})
        w->hide();
}

// Fills the controls from the store. Besides reading, it can write: a missing autostart entry is
// created here, before the user has pressed OK.
void frmSettings::Load() {
    using namespace store::setting;
    // 1.
    platform::SetFRMIcon(this, QStringLiteral("AAA"), true);
    TabStrip1->setCurrentIndex(0);
    // 2.
    txtstart->setText(Setting(StartHour));
    txtend->setText(Setting(EndHour));
    SetComboText(cmbstart, Setting(StartType));
    SetComboText(cmbend, Setting(EndType));
    // Read with the other hour settings but applied in step 7, after the hour fields are filled.
    const QString allDay = Setting(AllDay);
    // 3.
    txtrefrate->setText(Setting(RefRate));
    // The list is fixed, so a stored number outside 1 to 64, such as "100", selects the default
    // entry instead.
    SetComboText(cmbmaxthreads, Setting(SMTPMaxThreads), QString::fromLatin1(SMTPMaxThreads.def));
    txtdisplaytime->setText(Setting(DisplayTime));
    // 4.
    chklog->setChecked(Setting(LogEvents) == QLatin1String("True"));
    // 5.
    criteria::ShowStored(DNSound, store::GetSetting(QString::fromLatin1(store::key::kDNSound),
                                                    platform::ProgramFolder() + QLatin1Char('/') +
                                                        QLatin1String(kSoundFileName)));
    // Compared with the exact text that save writes; "true" or "1" would leave the box unticked.
    chkDNSound->setChecked(Setting(PlayDNSound) == QLatin1String("True"));
    // 6. A missing entry is written, enabled; one the user turned off stays off.
    switch (platform::ReadAutostart()) {
    case platform::AutostartState::Enabled:
        chkRunOnStartup->setChecked(true);
        break;
    case platform::AutostartState::Disabled:
        chkRunOnStartup->setChecked(false);
        break;
    case platform::AutostartState::Missing:
        SetRunValue(true);
        chkRunOnStartup->setChecked(true);
        break;
    }
    // 7.
    OptHoursClick(allDay == QLatin1String("True") ? 0 : 1);
    // 8. Each text shows from its beginning, not scrolled to its end.
    criteria::ShowStored(txtfromname, Setting(MailFromNameOfOptions));
    criteria::ShowStored(txtfromaddress, Setting(MailFromOfOptions));
    criteria::ShowStored(txtsmtp, Setting(SMTPHost));
    criteria::ShowStored(txtprofilename, Setting(ProfileName));
    criteria::ShowStored(txtSubject, Setting(SubjectOfOptions));
    SetComboText(cmbMail, Setting(MailType), QString::fromLatin1(MailType.def));
    // The counterpart of Protect in save: the store holds the protected form and the box the plain
    // one.
    criteria::ShowStored(txtSMTPPassword, platform::Unprotect(Setting(SMTPPassword)));
    criteria::ShowStored(txtSMTPUsername, Setting(SMTPUsername));
    // This flag is stored as "1" or "0", unlike the "True" and "False" of the other check boxes.
    ChkSSL->setChecked(Setting(SMTPSSL) == QLatin1String("1"));
    txtAddDelay->setText(Setting(SMTPAddDelay));
    txtsmtp->setFocus();
    update();
}

void frmSettings::setVisible(bool visible) {
    // Comes first because opening the dialog is what moves the focus and makes the selection that
    // is corrected below.
    QDialog::setVisible(visible);
    // A dialog that opens gives its focused box the focus as Tab does, which selects the text
    // and scrolls a long one to its end. It stays selected whole, shown from its beginning.
    auto* box = qobject_cast<QLineEdit*>(focusWidget());
    // Selecting backwards puts the cursor at the start: for 30 characters it begins at 30 with
    // length -30 and ends at 0. A box with no selection or a partial one is left alone.
    if (visible && box && box->hasSelectedText() && box->selectedText() == box->text())
        box->setSelection(int(box->text().size()), -int(box->text().size()));
}

void frmSettings::OptHoursClick(int index) {
    // Needed for the call from Load, where no click has checked the button.
    OptHours[index]->setChecked(true);
    const bool window = index == 1;
    // Disabling keeps the contents, so save still writes the hours when the program runs all day.
    for (QWidget* w : std::initializer_list<QWidget*>{txtstart, cmbstart, txtend, cmbend})
        w->setEnabled(window);
}

void frmSettings::SetRunValue(bool enabled) {
    // WriteAutostart returns 0 on success. A failure is shown here and not thrown, so save goes on
    // with the remaining settings.
    if (const int error = platform::WriteAutostart(enabled))
        platform::MsgBoxCritical(QStringLiteral("Connect: ") + QString::number(error), kTitle);
}

void frmSettings::okbuttonClick() {
    try {
        save();
    } catch (const platform::StoreError& e) {
        // The keys saved before stay saved; the dialog stays open.
        platform::MsgBox(QStringLiteral("75 ") + QString::fromUtf8(e.what()), kTitle);
        return;
    } catch (const std::exception& e) {
        platform::MsgBox(platform::ErrorText(e), kTitle);
        return;
    }
    hide();
}

// Writes key by key with nothing to undo earlier writes, so an exception leaves the first keys new
// and the rest old. Unusable numbers do not stop it: the display time is replaced, while a refresh
// rate outside 4 to 89 or an additional delay that is no whole number is skipped and the stored
// value stays.
void frmSettings::save() {
    using namespace store::key;
    // 1.
    const QString allDay =
        OptHours[0]->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    // 2. Unchecked writes the entry turned off, so the next opening keeps the user's choice.
    SetRunValue(chkRunOnStartup->isChecked());
    // 3.
    Save(kLogEvents, chklog->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    // 4.
    qint64 number = 0;
    // An empty text, "0" or "61" becomes "7" in the box itself, and step 12 then saves what the
    // box holds. The first test has to come first, because number is meaningless when it fails.
    if (!WholeNumber(txtdisplaytime->text(), &number) || number < 1 || number > 60)
        txtdisplaytime->setText(QStringLiteral("7"));
    // 5.
    if (WholeNumber(txtrefrate->text(), &number) && number > 3 && number < 90)
        Save(kRefRate, txtrefrate->text());
    // 6.
    if (chkDNSound->isChecked()) {
        // The file is saved along with a ticked box; unticking leaves the stored file name as it
        // was, so an edit to it is not kept.
        Save(kDNSound, DNSound->text());
        Save(kPlayDNSound, QStringLiteral("True"));
    } else {
        Save(kPlayDNSound, QStringLiteral("False"));
    }
    // 7.
    Save(kSMTPMaxThreads, cmbmaxthreads->currentText());
    // 8.
    Save(k24Hours, allDay);
    // 9.
    Save(kStartHour, txtstart->text());
    Save(kEndHour, txtend->text());
    Save(kStartType, cmbstart->currentText());
    Save(kEndType, cmbend->currentText());
    // 10.
    Save(kMailFromName, txtfromname->text());
    Save(kMailFrom, txtfromaddress->text());
    Save(kSMTPHost, txtsmtp->text());
    // 11.
    Save(kSubject, txtSubject->text());
    // 12.
    Save(kDisplayTime, txtdisplaytime->text());
    // 13.
    Save(kMailType, QStringLiteral("SMTP"));
    // 14.
    Save(kProfileName, txtprofilename->text());
    // 15.
    Save(kSMTPPassword, platform::Protect(txtSMTPPassword->text()));
    Save(kSMTPUsername, txtSMTPUsername->text());
    // 16.
    if (WholeNumber(txtAddDelay->text(), &number))
        Save(kSMTPAddDelay, txtAddDelay->text());
    // 17.
    const bool noAuth = txtSMTPUsername->text().isEmpty() && txtSMTPPassword->text().isEmpty();
    // One filled field is enough for "true"; both must be empty for "false". The words are in
    // lower case here, unlike the "True" and "False" of the other keys.
    Save(kSMTPAuth, noAuth ? QStringLiteral("false") : QStringLiteral("true"));
    // 18.
    Save(kSMTPSSL, ChkSSL->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Writes nothing and resets nothing: the dialog object lives on with the entries it has, and
// Instance will return it again.
void frmSettings::CancelButtonClick() {
    hide();
}

void frmSettings::cmdBrowseClick() {
    const QString file =
        platform::GetOpenFileName(this, QStringLiteral("Choose a wave file to Play"),
                                  platform::ProgramFolder(), QStringLiteral("Wave Files (*.wav)"));
    // A cancelled choice gives an empty name and keeps the old file. A chosen file goes into the
    // box, and save stores it if the sound is ticked.
    if (!file.isEmpty())
        DNSound->setText(file);
}

} // namespace dialogs
