/*
 * Drives the options dialog through its widgets and compares what it shows with what ends up in
 * the settings store and the autostart entry. A dialog loads its values when it is first made for
 * an owner widget and keeps them while that owner lives, so a test that wants a fresh load uses a
 * new owner. The fixture redirects the store, the autostart folder, the program folder and the
 * message boxes, which lets each test begin without saved settings. Values go in through Edit,
 * Check and Combo, ClickOk commits them, and Stored and EntryText read the result back.
 */
#include "dialogs/settings/frmsettings.h"

#include "app/frmmain.h"
#include "platform/commondialog/opendialog.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/userstore.h"
#include "store/settings.h"
#include "tests/support/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using dialogs::frmSettings;

namespace {

// The name is the widget's object name, and W must match its type. A miss records a failure with
// that name and returns null, because the ASSERT macros, which would leave the function, work only
// in functions returning void.
template <class W> W* Get(frmSettings* d, const char* name) {
    W* w = d->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
QLineEdit* Edit(frmSettings* d, const char* name) {
    return Get<QLineEdit>(d, name);
}
QCheckBox* Check(frmSettings* d, const char* name) {
    return Get<QCheckBox>(d, name);
}
QComboBox* Combo(frmSettings* d, const char* name) {
    return Get<QComboBox>(d, name);
}
void ClickOk(frmSettings* d) {
    QTest::mouseClick(Get<QPushButton>(d, "okbutton"), Qt::LeftButton);
}

// Each test has its own settings home (store and autostart entry) and program folder, and
// catches the message boxes.
class Options : public ::testing::Test {
protected:
    // This has to run before a dialog is made, since loading already reads the store and may write
    // the autostart entry. The old variable is kept so that TearDown can put it back.
    void SetUp() override {
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        platform::SetProgramFolder(program.path());
        platform::SetMessageBoxSink(
            [this](const QString& text, const QString&) { messages << text; });
    }
    // The sink holds this fixture and a chooser may hold a test's local variables, so both are
    // dropped before those objects go.
    void TearDown() override {
        platform::ResetMessageBoxSink();
        platform::SetOpenFileChooser({});
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    QString Stored(const char* key) {
        return store::GetSetting(QString::fromLatin1(key), "<none>");
    }
    QString EntryPath() const { return config.path() + "/autostart/Vantorel.desktop"; }
    QString EntryText() const {
        QFile f(EntryPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The exact text expected in the autostart file. Switching off adds a Hidden=true line and
    // keeps the file, which is how a refusal is told from an entry that was never made.
    QString Entry(bool enabled) const {
        return "[Desktop Entry]\nType=Application\nName=Vantorel\nIcon=" + program.path() +
               "/vantorel.png\nExec=\"" + program.path() + "/vantorel\" /background\n" +
               (enabled ? "" : "Hidden=true\n");
    }
    // ASSERT_TRUE leaves only this function; the calling test goes on after a failure here.
    void WriteEntry(const QString& text) const {
        QDir().mkpath(config.path() + "/autostart");
        QFile f(EntryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // Members are destroyed in reverse order, so owner and the dialogs that belong to it go before
    // the two folders.
    testing_support::TempFolder config;
    testing_support::TempFolder program;
    QWidget owner;
    QStringList messages;

private:
    QByteArray savedConfig_;
};

// With nothing stored, the dialog must show its defaults, and OK must then write them out as they
// are.
TEST_F(Options, FirstLoadShowsTheDefaultsAndOkSavesThem) {
    frmSettings* d = frmSettings::ShowFor(&owner);
    EXPECT_EQ(d->windowTitle(), "Vantorel Options");
    EXPECT_EQ(Get<QTabWidget>(d, "TabStrip1")->currentIndex(), 0);
    EXPECT_EQ(d->focusWidget(), Edit(d, "txtsmtp"));
    EXPECT_EQ(Edit(d, "txtstart")->text(), "12");
    EXPECT_EQ(Combo(d, "cmbstart")->currentText(), "AM");
    EXPECT_EQ(Edit(d, "txtend")->text(), "12");
    EXPECT_EQ(Combo(d, "cmbend")->currentText(), "PM");
    EXPECT_TRUE(Get<QRadioButton>(d, "OptHours_0")->isChecked());
    EXPECT_FALSE(Edit(d, "txtstart")->isEnabled());
    EXPECT_FALSE(Combo(d, "cmbend")->isEnabled());
    EXPECT_EQ(Edit(d, "txtrefrate")->text(), "20");
    EXPECT_EQ(Combo(d, "cmbmaxthreads")->currentText(), "10");
    // The list holds 64 entries; a stored number outside it is covered in SectionAndFlagSpellings.
    EXPECT_EQ(Combo(d, "cmbmaxthreads")->count(), 64);
    EXPECT_EQ(Edit(d, "txtdisplaytime")->text(), "7");
    EXPECT_TRUE(Check(d, "chklog")->isChecked());
    EXPECT_EQ(Edit(d, "DNSound")->text(), program.path() + "/quokkel.wav");
    EXPECT_TRUE(Check(d, "chkDNSound")->isChecked());
    EXPECT_TRUE(Check(d, "chkRunOnStartup")->isChecked());
    // The entry exists before OK is pressed: loading alone creates it when it is missing.
    EXPECT_EQ(EntryText(), Entry(true));
    EXPECT_EQ(Edit(d, "txtprofilename")->text(), "JMail");
    // The box is not visible, yet its text is still saved as ProfileName below.
    EXPECT_FALSE(Edit(d, "txtprofilename")->isVisible());
    EXPECT_EQ(Edit(d, "txtSubject")->text(), "Vantorel: Keyword: %keyword% %status% @ %url%");
    EXPECT_EQ(Combo(d, "cmbMail")->currentText(), "SMTP");
    EXPECT_FALSE(Check(d, "ChkSSL")->isChecked());
    EXPECT_EQ(Edit(d, "txtAddDelay")->text(), "0");
    for (const char* empty :
         {"txtsmtp", "txtfromname", "txtfromaddress", "txtSMTPUsername", "txtSMTPPassword"})
        EXPECT_EQ(Edit(d, empty)->text(), "") << empty;

    ClickOk(d);
    EXPECT_FALSE(d->isVisible());
    // The spelling of each flag is part of the check: "True" for LogEvents, "false" for SMTPAuth,
    // "0" for SMTPSSL. Reading compares some of them exactly, so another spelling would load as a
    // different state.
    const std::pair<const char*, QString> saved[] = {
        {"LogEvents", "True"},
        {"RefRate", "20"},
        {"DNSound", program.path() + "/quokkel.wav"},
        {"PlayDNSound", "True"},
        {"SMTPMaxThreads", "10"},
        {"24Hours", "True"},
        {"StartHour", "12"},
        {"EndHour", "12"},
        {"StartType", "AM"},
        {"EndType", "PM"},
        {"MailFromName", ""},
        {"MailFrom", ""},
        {"SMTPHost", ""},
        {"Subject", "Vantorel: Keyword: %keyword% %status% @ %url%"},
        {"DisplayTime", "7"},
        {"MailType", "SMTP"},
        {"ProfileName", "JMail"},
        {"SMTPPassword", ""},
        {"SMTPUsername", ""},
        {"SMTPAddDelay", "0"},
        {"SMTPAuth", "false"},
        {"SMTPSSL", "0"},
    };
    for (const auto& [key, value] : saved)
        EXPECT_EQ(Stored(key), value) << key;
    EXPECT_TRUE(messages.isEmpty());
}

// Each row makes one edit, presses OK and looks at one key. The fields treat bad input
// differently: a display time outside 1 to 60 becomes "7" in both store and box, while a refresh
// rate outside 4 to 89 or a delay that is not numeric is left unsaved.
TEST_F(Options, OkValidatesWhatItSaves) {
    struct Case {
        const char* name;
        std::function<void(frmSettings*)> edit;
        const char* key;
        const char* stored; // "<none>": not saved
        // Null skips the look at the box after OK.
        const char* box = nullptr;
        const char* shown = nullptr; // the box's text after OK
    };
    auto text = [](const char* box, const char* value) {
        return [=](frmSettings* d) { Edit(d, box)->setText(value); };
    };
    // Keys are sent one at a time because setText does not consult a validator and does not count
    // as an edit by the user. The default text is cleared first, otherwise "1" would be added to
    // "7".
    auto typed = [](const char* value) {
        return [=](frmSettings* d) {
            QLineEdit* e = Edit(d, "txtdisplaytime");
            e->clear();
            QTest::keyClicks(e, value);
        };
    };
    const Case cases[] = {
        {"display time 0", typed("0"), "DisplayTime", "7", "txtdisplaytime", "7"},
        {"display time 61", typed("61"), "DisplayTime", "7", "txtdisplaytime", "7"},
        {"display time ab", typed("ab"), "DisplayTime", "7", "txtdisplaytime", "7"},
        {"display time empty", typed(""), "DisplayTime", "7", "txtdisplaytime", "7"},
        {"display time 1.", typed("1."), "DisplayTime", "7", "txtdisplaytime", "7"},
        {"display time 1", typed("1"), "DisplayTime", "1", "txtdisplaytime", "1"},
        {"display time 60", typed("60"), "DisplayTime", "60", "txtdisplaytime", "60"},
        {"display time at most 2 characters", typed("123"), "DisplayTime", "12"},
        {"refresh 3", text("txtrefrate", "3"), "RefRate", "<none>"},
        {"refresh 90", text("txtrefrate", "90"), "RefRate", "<none>"},
        {"refresh x", text("txtrefrate", "x"), "RefRate", "<none>"},
        {"refresh 4", text("txtrefrate", "4"), "RefRate", "4"},
        {"refresh 89", text("txtrefrate", "89"), "RefRate", "89"},
        {"delay not numeric", text("txtAddDelay", "-1"), "SMTPAddDelay", "<none>"},
        {"delay numeric", text("txtAddDelay", "15"), "SMTPAddDelay", "15"},
        {"no user, no password", [](frmSettings*) {}, "SMTPAuth", "false"},
        {"user only", text("txtSMTPUsername", "ann"), "SMTPAuth", "true"},
        {"password only", text("txtSMTPPassword", "pw"), "SMTPAuth", "true"},
        {"SSL ticked",
         [](frmSettings* d) {
             // The click goes near the left edge, where the indicator is. The default is the
             // widget's centre, which in a stretched checkbox can lie beyond the part that reacts.
             // A click toggles, so this row relies on the box loading unticked.
             QTest::mouseClick(Check(d, "ChkSSL"), Qt::LeftButton, {}, QPoint(4, 4));
         },
         "SMTPSSL", "1"},
        {"sound off keeps the earlier file",
         [](frmSettings* d) {
             // With the sound switched off the file name is not written, so the store keeps
             // "/earlier.wav" even though the box says "/other.wav".
             Edit(d, "DNSound")->setText("/other.wav");
             Check(d, "chkDNSound")->setChecked(false);
         },
         "DNSound", "/earlier.wav"},
        {"sound off", [](frmSettings* d) { Check(d, "chkDNSound")->setChecked(false); },
         "PlayDNSound", "False"},
        {"only run from",
         [](frmSettings* d) {
             // A mouse event needs a visible widget, so the page with the radio button is brought
             // to the front first.
             Get<QTabWidget>(d, "TabStrip1")->setCurrentIndex(1);
             QTest::mouseClick(Get<QRadioButton>(d, "OptHours_1"), Qt::LeftButton, {},
                               QPoint(4, 4));
             Edit(d, "txtstart")->setText("x9");
         },
         "24Hours", "False", "txtstart", "x9"},
    };
    // Keys other than those reset below carry over from row to row. The row without user and
    // password must therefore stay ahead of the rows that fill them in, or SMTPAuth would already
    // load with a user name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner gets a new dialog, which loads from the store again. Reusing one would bring
        // along the edits of the previous row.
        QWidget caseOwner;
        for (const char* key : {"DisplayTime", "RefRate", "SMTPAddDelay"})
            platform::DeleteSetting("Vantorel", "Settings", key);
        // Written again for each row, because a row with the sound on overwrites it with the text
        // of its box.
        store::SaveSetting("DNSound", "/earlier.wav");
        frmSettings* d = frmSettings::ShowFor(&caseOwner);
        c.edit(d);
        ClickOk(d);
        EXPECT_EQ(Stored(c.key), c.stored);
        if (c.box) {
            EXPECT_EQ(Edit(d, c.box)->text(), c.shown);
        }
    }
    EXPECT_EQ(Stored("StartHour"), "x9"); // the last case: hours are saved as typed
    EXPECT_TRUE(messages.isEmpty());
}

// Stored texts show from their beginning, whatever their length: a box scrolled to its end hid
// the start of the sender's address ("atcher@example.test").
TEST_F(Options, StoredTextsShowFromTheirBeginning) {
    // The texts are made longer than the boxes can show, since a short one would be visible from
    // its start wherever the cursor stood.
    const QString folder = "/home/watcher/" + QString(80, u'f');
    const std::pair<const char*, QString> stored[] = {
        {"MailFrom", "watcher@example.test"},
        {"MailFromName", "Watcher of the pages " + QString(60, u'n')},
        {"SMTPHost", "smtp." + QString(80, u'h') + ".example:587"},
        {"Subject", "Vantorel: Keyword: %keyword% %status% @ %url% " + QString(60, u's')},
        {"SMTPUsername", "watcher." + QString(60, u'u')},
        {"DNSound", folder + "/quokkel.wav"},
    };
    for (const auto& [key, value] : stored)
        store::SaveSetting(QString::fromLatin1(key), value);
    // The dialog expects this key in protected form, so it cannot go through the loop of plain
    // values above.
    store::SaveSetting("SMTPPassword", platform::Protect(QString(60, u'p')));
    frmSettings* d = frmSettings::ShowFor(&owner);
    // These rows refer to the stored ones by position, so a new stored row belongs at the end: one
    // put in the middle would shift the pairs after it.
    const std::pair<const char*, QString> shown[] = {
        {"txtfromaddress", stored[0].second},   {"txtfromname", stored[1].second},
        {"txtsmtp", stored[2].second},          {"txtSubject", stored[3].second},
        {"txtSMTPUsername", stored[4].second},  {"DNSound", stored[5].second},
        {"txtSMTPPassword", QString(60, u'p')},
    };
    for (const auto& [box, value] : shown) {
        EXPECT_EQ(Edit(d, box)->text(), value) << box;
        // QLineEdit::setText leaves the cursor at the end, and the box scrolls to keep the cursor
        // in view. Position 0 is therefore what makes the beginning show.
        EXPECT_EQ(Edit(d, box)->cursorPosition(), 0) << box;
    }
    // The box with the focus has its text selected whole, so typing replaces it.
    EXPECT_EQ(d->focusWidget(), Edit(d, "txtsmtp"));
    // This box also passed the cursor check above, so its selection runs backwards from the end to
    // 0. A plain selectAll() would leave the cursor at the end and scroll the start away.
    EXPECT_EQ(Edit(d, "txtsmtp")->selectedText(), stored[2].second);

    // An address of a usual length shows whole at the desktop's font: Qt sizes a box for 17
    // x's, so the same sum for the address in their place, and the cursor's pixel.
    for (const char* name : {"txtfromaddress", "txtSMTPUsername"}) {
        for (const char* address : {"watcher@example.test", "page.watcher@example.org"}) {
            QLineEdit* box = Edit(d, name);
            const QFontMetrics fm = box->fontMetrics();
            // Taking 17 x's off the size hint leaves just the frame and margins. With an x of 7
            // pixels, a hint of 125 and an address of 130, that is 125 - 119 + 130 + 1 = 137
            // pixels at least.
            EXPECT_GE(box->width(), box->sizeHint().width() - 17 * fm.horizontalAdvance(u'x') +
                                        fm.horizontalAdvance(QString::fromLatin1(address)) + 1)
                << name << " " << address;
        }
    }
}

// Covers the whole way of a password: hidden on screen, protected in the store, and clear again in
// the box of a later dialog.
TEST_F(Options, PasswordIsStoredProtectedAndShownBackInClear) {
    frmSettings* d = frmSettings::ShowFor(&owner);
    EXPECT_EQ(Edit(d, "txtSMTPPassword")->echoMode(), QLineEdit::Password);
    QTest::keyClicks(Edit(d, "txtSMTPPassword"), "s3cret");
    ClickOk(d);
    // Both checks are needed: the mark alone would not show that the clear text is absent from the
    // stored value.
    EXPECT_TRUE(platform::IsProtected(Stored("SMTPPassword")));
    EXPECT_FALSE(Stored("SMTPPassword").contains("s3cret"));
    // The first dialog still holds the typed text, so only one made for another owner proves that
    // the stored form can be read back.
    QWidget other;
    EXPECT_EQ(Edit(frmSettings::Instance(&other), "txtSMTPPassword")->text(), "s3cret");
}

// Cancel hides the dialog without destroying or reloading it, so an edit waits in its box until a
// later OK saves it.
TEST_F(Options, CancelKeepsTheEditsForTheNextShowingAndSavesNothing) {
    frmSettings* d = frmSettings::ShowFor(&owner);
    QTest::keyClicks(Edit(d, "txtsmtp"), "mail.example");
    QTest::mouseClick(Get<QPushButton>(d, "CancelButton"), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Stored("SMTPHost"), "<none>");

    // The same pointer comes back, and showing it again does not read the store, where SMTPHost is
    // still missing.
    EXPECT_EQ(frmSettings::ShowFor(&owner), d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Edit(d, "txtsmtp")->text(), "mail.example");
    QTest::keyClick(Edit(d, "txtsmtp"), Qt::Key_Escape); // Esc is Cancel
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Stored("SMTPHost"), "<none>");

    frmSettings::ShowFor(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // The focus must be in the text box before Return is sent: an auto-default button that has the
    // focus can take the key for itself, and Cancel was the last button clicked.
    QTest::mouseClick(Edit(d, "txtsmtp"), Qt::LeftButton);
    QTest::keyClick(Edit(d, "txtsmtp"), Qt::Key_Return); // Enter is OK
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Stored("SMTPHost"), "mail.example");
}

// Section names match in either case, but flag values do not. "true" is not "True", so 24Hours
// selects the second radio button and LogEvents loads unticked; "2" is not "1", so SSL stays off.
TEST_F(Options, SectionAndFlagSpellings) {
    // Saved under "settings", read under "Settings"; the dialog tests 24Hours exactly.
    platform::SaveSetting("Vantorel", "settings", "SMTPMaxThreads", "33");
    platform::SaveSetting("Vantorel", "settings", "24Hours", "true");
    platform::SaveSetting("Vantorel", "settings", "LogEvents", "true");
    platform::SaveSetting("Vantorel", "settings", "SMTPSSL", "2");
    frmSettings* d = frmSettings::ShowFor(&owner);
    EXPECT_EQ(Combo(d, "cmbmaxthreads")->currentText(), "33");
    EXPECT_TRUE(Get<QRadioButton>(d, "OptHours_1")->isChecked());
    EXPECT_TRUE(Edit(d, "txtstart")->isEnabled());
    EXPECT_FALSE(Check(d, "chklog")->isChecked());
    EXPECT_FALSE(Check(d, "ChkSSL")->isChecked());
    Combo(d, "cmbmaxthreads")->setCurrentText("64");
    ClickOk(d);
    EXPECT_EQ(platform::GetSetting("Vantorel", "settings", "SMTPMaxThreads"), "64");
    EXPECT_EQ(store::GetSetting(store::setting::SMTPMaxThreads), "64");
    // OK writes the flag back in the dialog's own spelling, so the "true" stored above ends as
    // "False", matching the radio button that was shown.
    EXPECT_EQ(store::GetSetting(store::setting::AllDay), "False");
    QFile ini(config.path() + "/Vantorel/settings.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The pattern leaves out the first letter and so counts both [settings] and [Settings]. A
    // count of 1 shows that saving reused the section and did not add a second one.
    EXPECT_EQ(QString::fromUtf8(ini.readAll()).count("ettings]"), 1);

    // A thread limit the list does not hold shows the default, not the first entry.
    store::SaveSetting("SMTPMaxThreads", "100");
    // The dialog in d has already loaded and would go on showing 64, so another owner is needed to
    // read the 100.
    QWidget other;
    EXPECT_EQ(Combo(frmSettings::Instance(&other), "cmbmaxthreads")->currentText(), "10");
}

// No entry means the user has not decided, and it shows as ticked; an enabled entry shows ticked
// too, and a hidden one unticked.
TEST_F(Options, RunAtStartupHasThreeStates) {
    struct Case {
        const char* name;
        const char* entry; // nullptr: no entry; "enabled" or "hidden"
        bool shown;
    };
    for (const Case& c : {Case{"missing", nullptr, true}, Case{"enabled", "enabled", true},
                          Case{"hidden", "hidden", false}}) {
        SCOPED_TRACE(c.name);
        // A load in the previous round may have created or kept the file, and the "missing" row
        // depends on its absence.
        QFile::remove(EntryPath());
        if (c.entry)
            WriteEntry(Entry(QByteArray(c.entry) == "enabled"));
        QWidget caseOwner;
        frmSettings* d = frmSettings::Instance(&caseOwner);
        EXPECT_EQ(Check(d, "chkRunOnStartup")->isChecked(), c.shown);
        EXPECT_EQ(EntryText(), Entry(c.shown)); // Load creates only a missing entry
    }

    // Unchecked and OK: the entry says Hidden=true, and a later opening keeps it off.
    QWidget first;
    // The last round left a hidden entry behind, so this dialog opens unticked and setting the
    // tick is a real change.
    frmSettings* d = frmSettings::ShowFor(&first);
    Check(d, "chkRunOnStartup")->setChecked(true);
    ClickOk(d);
    EXPECT_EQ(EntryText(), Entry(true));
    // The owner is the same, so this shows the dialog in d again and the pointer stays valid.
    frmSettings::ShowFor(&first);
    Get<QTabWidget>(d, "TabStrip1")->setCurrentIndex(2);
    QTest::mouseClick(Check(d, "chkRunOnStartup"), Qt::LeftButton, {}, QPoint(4, 4));
    ClickOk(d);
    EXPECT_EQ(EntryText(), Entry(false));
    QWidget later;
    EXPECT_FALSE(Check(frmSettings::Instance(&later), "chkRunOnStartup")->isChecked());
    EXPECT_EQ(EntryText(), Entry(false));
    EXPECT_TRUE(messages.isEmpty());
}

// Loading tries to create the missing entry and fails, and OK tries again, so the message appears
// twice. Neither failure stops the other settings from being saved or the dialog from closing.
TEST_F(Options, AnUnwritableAutostartFolderShowsConnectAndTheKeysAreStillSaved) {
    QFile blocker(config.path() + "/autostart"); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    frmSettings* d = frmSettings::ShowFor(&owner);
    EXPECT_EQ(messages, QStringList{"Connect: 20"}); // ENOTDIR
    EXPECT_TRUE(Check(d, "chkRunOnStartup")->isChecked());
    QTest::keyClicks(Edit(d, "txtsmtp"), "mail.example");
    ClickOk(d);
    EXPECT_EQ(messages, (QStringList{"Connect: 20", "Connect: 20"}));
    EXPECT_EQ(Stored("SMTPHost"), "mail.example");
    EXPECT_FALSE(d->isVisible());
}

// The autostart folder can still be written here, so the only message comes from the failed save.
// The dialog stays open and the user's edits are not lost.
TEST_F(Options, AStoreThatCannotBeWrittenKeepsTheDialogOpen) {
    QFile blocker(config.path() + "/Vantorel"); // a file where the store's folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    frmSettings* d = frmSettings::ShowFor(&owner);
    ClickOk(d);
    // ASSERT and not EXPECT, since messages[0] must exist for the next check.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("75 ")) << messages[0].toStdString();
    EXPECT_TRUE(d->isVisible());
}

TEST_F(Options, BrowseOffersWaveFilesFromTheProgramFolder) {
    // Both variables are captured by reference, so changing answer later changes what the chooser
    // returns. TearDown removes the chooser before another test can call it.
    QStringList asked;
    QString answer = "/sounds/ding.wav";
    platform::SetOpenFileChooser(
        [&](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
            asked = {caption, folder, filter};
            return answer;
        });
    frmSettings* d = frmSettings::ShowFor(&owner);
    Get<QTabWidget>(d, "TabStrip1")->setCurrentIndex(2);
    QTest::mouseClick(Get<QPushButton>(d, "cmdBrowse"), Qt::LeftButton);
    EXPECT_EQ(asked,
              (QStringList{"Choose a wave file to Play", program.path(), "Wave Files (*.wav)"}));
    EXPECT_EQ(Edit(d, "DNSound")->text(), "/sounds/ding.wav");
    answer.clear(); // Cancel
    QTest::mouseClick(Get<QPushButton>(d, "cmdBrowse"), Qt::LeftButton);
    // An empty answer leaves the earlier choice alone, and OK then saves that one.
    EXPECT_EQ(Edit(d, "DNSound")->text(), "/sounds/ding.wav");
    ClickOk(d);
    EXPECT_EQ(Stored("DNSound"), "/sounds/ding.wav");
}

// Dialogs are kept per owner: the main window's menu brings back its own one, with unsaved edits,
// while another owner gets a separate one.
TEST_F(Options, EachOwnerHasItsOwnDialogAndOptionsTwiceShowsTheOne) {
    frmMain w;
    w.mnusettingsClick();
    auto* d = w.findChild<frmSettings*>();
    ASSERT_NE(d, nullptr);
    QTest::keyClicks(Edit(d, "txtsmtp"), "edited");
    d->CancelButtonClick();
    w.mnusettingsClick();
    // The count is what shows that the second menu click reused the dialog; findChild alone would
    // return the first of several.
    EXPECT_EQ(w.findChildren<frmSettings*>().size(), 1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Edit(d, "txtsmtp")->text(), "edited");

    frmSettings* wizards = frmSettings::ShowFor(&owner);
    EXPECT_NE(wizards, d);
    // The new dialog loads from the store, which the cancelled "edited" never reached.
    EXPECT_EQ(Edit(wizards, "txtsmtp")->text(), "");
    EXPECT_TRUE(messages.isEmpty());
}

// Shortcuts are resolved against the active window, so the keys must wait until the dialog has
// become active.
TEST_F(Options, TabsAndAccessKeys) {
    frmSettings* d = frmSettings::ShowFor(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    auto* tabs = Get<QTabWidget>(d, "TabStrip1");
    EXPECT_EQ(tabs->tabText(1), "&Hours");
    EXPECT_EQ(tabs->tabToolTip(2), "General Settings");
    QTest::keyClick(d, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 2);
    // isVisible is true only for widgets on the page in front, so these two checks confirm that
    // the pages changed and not just the index.
    EXPECT_TRUE(Check(d, "chklog")->isVisible());
    EXPECT_FALSE(Edit(d, "txtsmtp")->isVisible());
    QTest::keyClick(d, Qt::Key_C, Qt::AltModifier);
    // Qt answers a button's access key with animateClick, which releases the button a moment
    // later. Checking at once would find the dialog still open.
    EXPECT_TRUE(testing_support::WaitFor([&] { return !d->isVisible(); }, 2000));
}

} // namespace
