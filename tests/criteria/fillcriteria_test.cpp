/*
 * Checks the round trip of a search between its database row and the editor: a row is inserted,
 * opened in an editor, perhaps changed through real clicks and key presses, and read back after
 * OK. The first test runs a table of rows through one fixed sequence. The others take values
 * beyond the boxes' typing limits, an interval that OK must refuse, and the layout of boxes that
 * widen for long numbers. New searches, opened with id 0, serve as the reference for typing limits
 * and for the original geometry.
 */
#include "editorfixture.h"

#include "platform/userstore.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

using criteria::frmCriteria;

namespace {

// One fixed time, stored as VLlastrun and compared for equality after the save, so a last run that
// was kept can be told from one that was rewritten.
const QDateTime kLastRun(QDate(2026, 3, 1), QTime(8, 0));

} // namespace

// Stored rows opened in the editor: what each shows, and what OK then writes back.
TEST_F(EditorTest, StoredRowsLoadIntoTheControlsAndSaveBack) {
    // The loop calls opened, then change, then clicks OK, then calls saved. The first two may be
    // empty, but saved is called unchecked, so a case without a message must supply it. A case
    // with a message never reaches saved, because its row has to stay as it was.
    struct Case {
        const char* name;
        QVariantHash columns;
        std::function<void(frmCriteria*, qint64 id)> opened;
        std::function<void(frmCriteria*)> change; // before OK; may be empty
        std::function<void(const QVariantHash& row)> saved;
        const char* message = nullptr; // OK reports this and saves nothing
    };
    auto text = [](frmCriteria* e, const char* name) { return C<QLineEdit>(e, name)->text(); };
    auto ticked = [](frmCriteria* e, const char* name) {
        return C<QCheckBox>(e, name)->isChecked();
    };
    auto selected = [](frmCriteria* e, const char* name) {
        return C<QRadioButton>(e, name)->isChecked();
    };
    // This is the name the list shows, not the file name in the row: "Weekly" stands for
    // Weekly.txt.
    auto shownTemplate = [](frmCriteria* e) {
        return C<QComboBox>(e, "cmbtemplates")->currentText();
    };
    auto openAdvanced = [](frmCriteria* e) { Click(C<QPushButton>(e, "cmdadvanced")); };

    const Case cases[] = {
        {"e-mail off: the recipients are not shown and not kept",
         {{"VLchkemail", 0}, {"VLemail", "a@example.com"}, {"VLemailtemplate", "0"}},
         [&](frmCriteria* e, qint64) {
             EXPECT_FALSE(ticked(e, "chkemail"));
             EXPECT_EQ(text(e, "txtemail"), "");
             EXPECT_FALSE(C<QLineEdit>(e, "txtemail")->isEnabled());
             EXPECT_FALSE(C<QComboBox>(e, "cmbtemplates")->isEnabled());
         },
         {},
         [](const QVariantHash& row) {
             // OK writes what the controls hold, and the recipients box was left empty, so the
             // stored address is replaced by an empty string.
             EXPECT_EQ(row.value("VLemail").toString(), "");
             EXPECT_EQ(row.value("VLemailtemplate").toString(), "0");
             EXPECT_EQ(row.value("VLchkemail").toInt(), 0);
         }},
        {"e-mail on: its own subject and template",
         {{"VLchkemail", 1},
          {"VLemail", "a@example.com, Ann; b@example.com"},
          {"VLEmailSubject", "Own %keyword%"},
          {"VLemailtemplate", "Weekly.txt"}},
         [&](frmCriteria* e, qint64) {
             EXPECT_TRUE(ticked(e, "chkemail"));
             EXPECT_EQ(text(e, "txtemail"), "a@example.com, Ann; b@example.com");
             EXPECT_TRUE(C<QLineEdit>(e, "txtemail")->isEnabled());
             EXPECT_EQ(text(e, "txtemailsubject"), "Own %keyword%");
             EXPECT_EQ(shownTemplate(e), "Weekly");
             EXPECT_TRUE(C<QComboBox>(e, "cmbtemplates")->isEnabled());
         },
         {},
         [](const QVariantHash& row) {
             // The name shown is turned back into the file name on saving, so the row holds
             // "Weekly.txt" again and not "Weekly".
             EXPECT_EQ(row.value("VLemailtemplate").toString(), "Weekly.txt");
             EXPECT_EQ(row.value("VLEmailSubject").toString(), "Own %keyword%");
             EXPECT_EQ(row.value("VLemail").toString(), "a@example.com, Ann; b@example.com");
         }},
        {"e-mail on with an empty stored subject: OK reports the e-mail check",
         {{"VLchkemail", 1},
          {"VLemail", "a@example.com"},
          {"VLEmailSubject", ""},
          {"VLemailtemplate", "Weekly.txt"}},
         [&](frmCriteria* e, qint64) { EXPECT_EQ(text(e, "txtemailsubject"), ""); },
         {},
         {},
         "Email Recipients, Subject and template must be selected, if Email is selected. A valid "
         "SMTP email address should have an '@' contained within it."},
        {"a template no longer listed leaves the default selected",
         {{"VLchkemail", 1}, {"VLemail", "a@example.com"}, {"VLemailtemplate", "Gone.htm"}},
         [&](frmCriteria* e, qint64) {
             // SetUp creates no Gone.htm, so nothing in the list matches the stored name and the
             // selection stays on the default.
             EXPECT_EQ(shownTemplate(e), "Default HTML Email template");
         },
         {},
         [](const QVariantHash& row) {
             // Saving therefore replaces the missing name: the row goes from Gone.htm to
             // Default.htm.
             EXPECT_EQ(row.value("VLemailtemplate").toString(), "Default.htm");
         }},
        {"a remembered instance is forgotten, the last run kept",
         {{"VLlastpos", 12}, {"VLlastline", "near the word"}, {"VLlastrun", kLastRun}},
         [&](frmCriteria* e, qint64) {
             // isHidden tells whether the box itself was hidden. isVisible would also be false
             // when a parent is not shown, which is not what is asked here.
             EXPECT_FALSE(C<QCheckBox>(e, "chkclear")->isHidden());
             EXPECT_TRUE(ticked(e, "chkclear"));
             EXPECT_TRUE(C<QCheckBox>(e, "chkclear")->isEnabled());
         },
         {},
         [](const QVariantHash& row) {
             // A ticked clear box makes OK set the remembered position and line to NULL; the last
             // run is left alone.
             EXPECT_TRUE(row.value("VLlastpos").isNull());
             EXPECT_TRUE(row.value("VLlastline").isNull());
             EXPECT_EQ(row.value("VLlastrun").toDateTime(), kLastRun);
         }},
        {"unticking the clear box clears the last run instead",
         {{"VLlastpos", 12}, {"VLlastline", "near the word"}, {"VLlastrun", kLastRun}},
         {},
         [&](frmCriteria* e) {
             // Click asserts that its widget is visible, so the advanced part is opened before the
             // box in it is used.
             openAdvanced(e);
             Click(C<QCheckBox>(e, "chkclear"));
         },
         [](const QVariantHash& row) {
             // The box works as an either-or: unticked, position 12 and its line survive and the
             // last run becomes NULL.
             EXPECT_EQ(row.value("VLlastpos").toInt(), 12);
             EXPECT_EQ(row.value("VLlastline").toString(), "near the word");
             EXPECT_TRUE(row.value("VLlastrun").isNull());
         }},
        {"without a remembered instance the clear box is hidden and the last run cleared",
         {{"VLlastrun", kLastRun}},
         [&](frmCriteria* e, qint64) {
             // With no remembered position the box is hidden and unticked, and OK treats that like
             // a box the user unticked: the last run is cleared.
             EXPECT_TRUE(C<QCheckBox>(e, "chkclear")->isHidden());
             EXPECT_FALSE(ticked(e, "chkclear"));
         },
         {},
         [](const QVariantHash& row) { EXPECT_TRUE(row.value("VLlastrun").isNull()); }},
        {"NULL time-out opens as 30",
         {{"VLsearchtimeout", QVariant()}},
         [&](frmCriteria* e, qint64) { EXPECT_EQ(text(e, "txtTimeout"), "30"); },
         {},
         [](const QVariantHash& row) { EXPECT_EQ(row.value("VLsearchtimeout").toInt(), 30); }},
        {"stopped stays stopped",
         {{"VLactive", 2}},
         [&](frmCriteria* e, qint64) {
             // VLactive has more values than a plain check box can show, so 2 uses the third,
             // partial state. Treating it as a yes or no would turn it into 0 or 1 on saving.
             EXPECT_EQ(C<QCheckBox>(e, "chkactive")->checkState(), Qt::PartiallyChecked);
         },
         {},
         [](const QVariantHash& row) { EXPECT_EQ(row.value("VLactive").toInt(), 2); }},
        {"paused stays paused",
         {{"VLactive", 0}},
         {},
         {},
         [](const QVariantHash& row) { EXPECT_EQ(row.value("VLactive").toInt(), 0); }},
        {"running is saved as active",
         {{"VLactive", 3}},
         [&](frmCriteria* e, qint64) {
             // 3 looks the same as 1 in the box, so the difference is lost on saving: a row loaded
             // with 3 comes back as 1.
             EXPECT_EQ(C<QCheckBox>(e, "chkactive")->checkState(), Qt::Checked);
         },
         {},
         [](const QVariantHash& row) { EXPECT_EQ(row.value("VLactive").toInt(), 1); }},
        {"a reverse search opens as not found without resetting its row",
         {{"VLfindtoggle", 1},
          {"VLactive", 1},
          {"VLlastrun", kLastRun},
          {"VLlastpos", 4},
          {"VLlastline", "x"}},
         [&](frmCriteria* e, qint64 id) {
             EXPECT_TRUE(selected(e, "Option1(1)"));
             EXPECT_FALSE(C<QCheckBox>(e, "chkunique")->isEnabled());
             EXPECT_FALSE(C<QCheckBox>(e, "chkclear")->isEnabled());
             // The row is read while the editor is still open and before OK, so a write set off
             // merely by selecting the option during loading would show up here.
             const QVariantHash row = Row(id);
             EXPECT_EQ(row.value("VLactive").toInt(), 1);
             EXPECT_EQ(row.value("VLlastrun").toDateTime(), kLastRun);
             EXPECT_EQ(row.value("VLlastpos").toInt(), 4);
         },
         {},
         [](const QVariantHash& row) {
             EXPECT_EQ(row.value("VLfindtoggle").toInt(), 1);
             // Disabled does not mean unticked: the box kept its tick, so OK still forgets
             // position 4 and keeps the last run.
             EXPECT_TRUE(row.value("VLlastpos").isNull()); // the clear box was ticked
             EXPECT_EQ(row.value("VLlastrun").toDateTime(), kLastRun);
         }},
        {"every option the other way round comes back unchanged",
         {{"VLignorecase", 0},
          {"VLchkunique", 0},
          {"VLasie", 0},
          {"VLwhitespace", 1},
          {"VLDN", 0},
          {"VLdeactivate", 1},
          {"VLchkrun", 1},
          {"VLruntext", "/bin/true \"a b\""},
          {"VLUID", "jdoe"},
          {"VLmultiplier", "Days"},
          {"VLinterval", 7}},
         [&](frmCriteria* e, qint64) {
             // Several of these values are the reverse of what Insert fills in, such as
             // VLchkunique 0 for 1 and "Days" for "Hours", so a control that ignored its column
             // would be noticed.
             EXPECT_FALSE(ticked(e, "chkCase"));
             EXPECT_FALSE(ticked(e, "chkunique"));
             EXPECT_TRUE(selected(e, "OptasIE(0)"));
             EXPECT_TRUE(C<QLineEdit>(e, "txtUID")->isEnabled());
             // The option's index runs against the stored value here: VLwhitespace 1 selects
             // OptSpace(0), whereas VLasie 0 selects OptasIE(0).
             EXPECT_TRUE(selected(e, "OptSpace(0)"));
             EXPECT_FALSE(ticked(e, "chkDN"));
             EXPECT_TRUE(ticked(e, "chkdeactivate"));
             EXPECT_TRUE(ticked(e, "chkrun"));
             EXPECT_TRUE(C<QLineEdit>(e, "txtrun")->isEnabled());
             EXPECT_EQ(text(e, "txtrun"), "/bin/true \"a b\"");
             EXPECT_EQ(text(e, "txtinterval"), "7");
             EXPECT_EQ(C<QComboBox>(e, "cmbmultiplier")->currentText(), "Days");
         },
         {},
         [](const QVariantHash& row) {
             // Both sides are compared as text, so it does not matter which number type the
             // database returns: 7 matches "7" either way.
             const std::pair<const char*, QVariant> expected[] = {
                 {"VLignorecase", 0}, {"VLchkunique", 0},
                 {"VLasie", 0},       {"VLwhitespace", 1},
                 {"VLDN", 0},         {"VLdeactivate", 1},
                 {"VLchkrun", 1},     {"VLruntext", "/bin/true \"a b\""},
                 {"VLUID", "jdoe"},   {"VLmultiplier", "Days"},
                 {"VLinterval", 7},
             };
             for (const auto& [column, value] : expected)
                 EXPECT_EQ(row.value(column).toString(), value.toString()) << column;
         }},
        {"an unknown unit and a NULL address leave the load's values",
         {{"VLmultiplier", "Weeks"}, {"VLURL", QVariant()}},
         [&](frmCriteria* e, qint64) {
             // "Weeks" is not a unit the list offers, so the selection stays at "Minutes", and OK
             // then stores that in place of the unknown unit.
             EXPECT_EQ(C<QComboBox>(e, "cmbmultiplier")->currentText(), "Minutes");
             EXPECT_EQ(text(e, "txturl"), "");
         },
         [](frmCriteria* e) { Type(C<QLineEdit>(e, "txturl"), "127.0.0.1/now"); },
         [](const QVariantHash& row) {
             EXPECT_EQ(row.value("VLmultiplier").toString(), "Minutes");
             EXPECT_EQ(row.value("VLURL").toString(), "127.0.0.1/now");
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = Insert(c.columns);
        // Kept for the cases OK refuses: the whole row is compared with it afterwards, so a
        // partial save would be caught in any column.
        const QVariantHash before = Row(id);
        frmCriteria* e = Open(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->updateId(), id);
        if (c.opened)
            c.opened(e, id);
        if (c.change)
            c.change(e);
        // Cleared after opened and change have run, so that what is checked below comes from the
        // click on OK alone.
        messages.clear();
        main.updates.clear();
        Click(C<QPushButton>(e, "cmdok"));
        if (c.message) {
            EXPECT_EQ(messages, QStringList{c.message});
            // A refused OK leaves the editor open for correction.
            EXPECT_TRUE(e->isVisible());
            EXPECT_EQ(Row(id), before);
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            EXPECT_TRUE(e->isHidden());
            // Comparing the whole list also checks the number of calls: the main window must be
            // told exactly once.
            EXPECT_EQ(main.updates, QStringList{"1"});
            c.saved(Row(id));
        }
        // Each case starts with no editor left from the one before.
        CloseAll();
    }
}

// The boxes' limits are for typing. A stored value longer than its box (a search made by the
// wizard or the add-on, or a setting) opens whole and OK saves it whole; typing can change it
// but never makes it longer, and a short value still takes only the limit.
TEST_F(EditorTest, StoredValuesLongerThanTheBoxesOpenAndSaveWhole) {
    // Saved before any editor opens. The stored row has a subject of its own, so this one shows up
    // only in the new search at the end of the test.
    store::SaveSetting("Subject", QString(300, u'd'));
    // Each long value exceeds what its box accepts from the keyboard. For example, 120 has three
    // digits where typing stops at two, and 5000 has four where it stops at three, as the new
    // search below shows.
    const QVariantHash columns = {
        {"VLURL", "127.0.0.1/" + QString(40000, u'a')},
        {"VLfind", QString(300, u'k')},
        {"VLinterval", 120},
        {"VLsearchtimeout", 5000},
        {"VLchkemail", 1},
        {"VLemail", "a@example.com"},
        {"VLEmailSubject", QString(256, u's')},
        {"VLemailtemplate", "Weekly.txt"},
        {"VLchkrun", 1},
        {"VLruntext", "/bin/true " + QString(300, u'r')},
        {"VLasie", 0},
        {"VLUID", QString(260, u'u')},
        {"VLPWD", QString(270, u'p')},
    };
    const qint64 id = Insert(columns);
    frmCriteria* e = Open(id);
    ASSERT_NE(e, nullptr);
    const std::pair<const char*, const char*> shown[] = {
        {"txturl", "VLURL"},
        {"txtkeywords", "VLfind"},
        {"txtinterval", "VLinterval"},
        {"txtTimeout", "VLsearchtimeout"},
        {"txtemailsubject", "VLEmailSubject"},
        {"txtrun", "VLruntext"},
        {"txtUID", "VLUID"},
        {"txtPWD", "VLPWD"},
    };
    // The password was inserted as plain text and is expected to show unchanged; its form in the
    // row differs only after OK.
    for (const auto& [box, column] : shown)
        EXPECT_EQ(C<QLineEdit>(e, box)->text(), columns.value(column).toString()) << box;

    // Typing changes a long value in place but adds nothing to it.
    QLineEdit* keywords = C<QLineEdit>(e, "txtkeywords");
    keywords->setFocus();
    // The cursor of a loaded box stands at the beginning, so it is moved to the end before typing.
    QTest::keyClick(keywords, Qt::Key_End);
    QTest::keyClick(keywords, 'x');
    EXPECT_EQ(keywords->text(), QString(300, u'k'));
    // Backspace takes the text from 300 to 299 characters and so makes room for exactly one: the x
    // fits, and the y after it is refused.
    QTest::keyClick(keywords, Qt::Key_Backspace);
    QTest::keyClick(keywords, 'x');
    EXPECT_EQ(keywords->text(), QString(299, u'k') + u'x');
    QTest::keyClick(keywords, 'y');
    EXPECT_EQ(keywords->text().size(), 300);

    // OK after changing something else stores every other value as it was.
    Click(C<QCheckBox>(e, "chkDN"));
    Click(C<QPushButton>(e, "cmdok"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    ASSERT_TRUE(e->isHidden());
    const QVariantHash row = Row(id);
    // VLfind and VLPWD are left out because their stored text does change: the keywords were
    // edited, and the password is written in protected form.
    for (const char* column :
         {"VLURL", "VLinterval", "VLsearchtimeout", "VLEmailSubject", "VLruntext", "VLUID"})
        EXPECT_EQ(row.value(column).toString(), columns.value(column).toString()) << column;
    EXPECT_EQ(row.value("VLfind").toString(), QString(299, u'k') + u'x');
    // The protected text cannot be compared with the plain one directly, so it is turned back
    // first.
    EXPECT_EQ(platform::Unprotect(row.value("VLPWD").toString()), QString(270, u'p'));

    // Ticking Email again brings the long subject of the setting whole; a new search's boxes
    // still take only their limits.
    frmCriteria* fresh = Open(0);
    ASSERT_NE(fresh, nullptr);
    Click(C<QCheckBox>(fresh, "chkemail"));
    EXPECT_EQ(C<QLineEdit>(fresh, "txtemailsubject")->text(), QString(300, u'd'));
    // The third key press is refused, so "120" ends as "12"; in the same way "5000" ends as "500"
    // below.
    Type(C<QLineEdit>(fresh, "txtinterval"), "120");
    EXPECT_EQ(C<QLineEdit>(fresh, "txtinterval")->text(), "12");
    Type(C<QLineEdit>(fresh, "txtTimeout"), "5000");
    EXPECT_EQ(C<QLineEdit>(fresh, "txtTimeout")->text(), "500");
}

// A search stored with an interval the scheduler cannot read (above 32767, as the wizard and the
// add-on once stored) never runs: OK says so at the interval, as for any interval it cannot
// take, and keeps the row as it was until the interval is one that runs.
TEST_F(EditorTest, AStoredIntervalTheSchedulerCannotReadIsNotSavedBack) {
    // The old keywords are there to show whether a refused OK wrote anything: they are changed in
    // the editor and must still read "old" in the row afterwards.
    const qint64 id = Insert({{"VLinterval", 40000}, {"VLfind", "old"}});
    frmCriteria* e = Open(id);
    ASSERT_NE(e, nullptr);
    QLineEdit* interval = C<QLineEdit>(e, "txtinterval");
    EXPECT_EQ(interval->text(), "40000");
    Type(C<QLineEdit>(e, "txtkeywords"), "new");
    Click(C<QPushButton>(e, "cmdok"));
    // This refusal appears as a red box and a status bar text, not as a message box, so the list
    // of caught messages stays empty.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(interval->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(C<QStatusBar>(e, "SB")->currentMessage(),
              "An integer between 0 and 99 must be used.");
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(Row(id).value("VLfind").toString(), "old");
    EXPECT_EQ(Row(id).value("VLinterval"), QVariant(40000));

    // The same editor is used again: once the interval is valid, OK also saves the keywords typed
    // before the refusal.
    Type(interval, "30");
    Click(C<QPushButton>(e, "cmdok"));
    EXPECT_TRUE(e->isHidden());
    EXPECT_EQ(Row(id).value("VLfind").toString(), "new");
    EXPECT_EQ(Row(id).value("VLinterval"), QVariant(30));

    // The largest interval it reads is kept as it is.
    const qint64 largestId = Insert({{"VLinterval", 32767}});
    frmCriteria* largest = Open(largestId);
    ASSERT_NE(largest, nullptr);
    Click(C<QPushButton>(largest, "cmdok"));
    EXPECT_TRUE(largest->isHidden());
    EXPECT_EQ(Row(largestId).value("VLinterval"), QVariant(32767));
}

// Loaded values show from their beginning, and a stored number longer than its box was made for
// shows whole: its box widens for it from where it stands, and nothing around it moves.
TEST_F(EditorTest, StoredValuesShowFromTheirBeginningAndLongNumbersWhole) {
    const QVariantHash columns = {
        {"VLURL", "127.0.0.1/" + QString(300, u'a')},
        {"VLfind", QString(300, u'k')},
        {"VLinterval", 120},
        {"VLsearchtimeout", 5000},
        {"VLchkemail", 1},
        {"VLemail", QString(300, u'e') + "@example.com"},
        {"VLEmailSubject", QString(300, u's')},
        {"VLchkrun", 1},
        {"VLruntext", "/bin/true " + QString(300, u'r')},
        {"VLUID", QString(300, u'u')},
        {"VLPWD", QString(300, u'p')},
    };
    // Three editors stay open side by side: this one gives the original geometry, the next holds
    // the long values, and the third holds numbers that fit.
    frmCriteria* part = Open(0); // the boxes and captions where they are made
    ASSERT_NE(part, nullptr);
    frmCriteria* e = Open(Insert(columns));
    ASSERT_NE(e, nullptr);
    frmCriteria* fits = Open(Insert({{"VLinterval", 5}, {"VLsearchtimeout", 40}}));
    ASSERT_NE(fits, nullptr);

    for (const char* name : {"txturl", "txtkeywords", "txtinterval", "txtTimeout", "txtemail",
                             "txtemailsubject", "txtrun", "txtUID", "txtPWD"}) {
        QLineEdit* box = C<QLineEdit>(e, name);
        // An empty box has its cursor at 0 anyway, so without this the next check could pass on a
        // value that was never loaded.
        EXPECT_FALSE(box->text().isEmpty()) << name;
        // Setting the text of a QLineEdit leaves the cursor at the end, which scrolls a long value
        // to its tail; position 0 brings its beginning into view.
        EXPECT_EQ(box->cursorPosition(), 0) << name;
    }

    // Qt sizes a box for 17 x's: the same sum for the text in their place, and the cursor's pixel.
    auto need = [](QLineEdit* box) {
        // Taking the 17 x's off the size hint leaves the frame and margins. With a hint of 125
        // pixels and an x of 7, that is 125 - 119 = 6; a text 28 pixels wide then needs 6 + 28 + 1
        // = 35.
        const QFontMetrics fm = box->fontMetrics();
        return box->sizeHint().width() - 17 * fm.horizontalAdvance(u'x') +
               fm.horizontalAdvance(box->text()) + 1;
    };
    const QStringList numbers = {"txtinterval", "txtTimeout"};
    for (const QString& number : numbers) {
        // name points into this byte array, so the array has to live as long as the loop body uses
        // the pointer.
        const QByteArray latin = number.toLatin1();
        const char* name = latin.constData();
        // geometry() is relative to the parent widget, so boxes of different editors can be
        // compared wherever their windows stand.
        const QRect made = C<QLineEdit>(part, name)->geometry();
        QLineEdit* box = C<QLineEdit>(e, name);
        // The box must hold its whole number, yet never become narrower than it was made, even
        // when the number needs less room.
        EXPECT_GE(box->width(), need(box)) << name;
        EXPECT_GE(box->width(), made.width()) << name;
        EXPECT_EQ(box->geometry().topLeft(), made.topLeft()) << name;
        EXPECT_EQ(box->height(), made.height()) << name;
        // A value that fits leaves the box as it was made.
        EXPECT_EQ(C<QLineEdit>(fits, name)->geometry(), made) << name;
        // What stands beside it keeps its place, and the box stays clear of what stands to
        // its right.
        for (QWidget* other :
             box->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // A hidden neighbour takes up no room on the screen, so it is neither compared nor
            // counted as an obstacle.
            if (other == box || other->isHidden())
                continue;
            // The neighbour's place is taken from the untouched editor, found by object name, so a
            // widget that moved aside in the tested editor cannot hide an overlap.
            const QRect there =
                C<QWidget>(part, other->objectName().toLatin1().constData())->geometry();
            // The other number box may have widened too, so it is not held to its original
            // geometry here; its own pass of the outer loop checks it.
            if (!numbers.contains(other->objectName())) {
                EXPECT_EQ(other->geometry(), there) << other->objectName().toStdString();
            }
            // Two widgets share a row when their vertical spans overlap: a box from 100 to 119 and
            // a label from 110 to 130 do, since 110 <= 119 and 130 >= 100.
            const bool sameRow = there.top() <= made.bottom() && there.bottom() >= made.top();
            if (sameRow && there.left() > made.right()) {
                // QRect::right() is the last pixel inside the rectangle, so a box ending at 59
                // beside a widget starting at 60 touches it without overlapping and passes.
                EXPECT_LT(box->geometry().right(), there.left())
                    << name << " runs into " << other->objectName().toStdString();
            }
        }
    }
}
