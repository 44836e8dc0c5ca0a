/*
 * Drives the search editor as a user does, by typing, clicking and key presses, and then looks at
 * three places for the outcome: the row in the database, the updates the main window was told of,
 * and the messages shown. The fixture's Open gives an editor for a stored row's id, or for a new
 * search when the id is 0, and OK then updates or inserts. Each editor belongs to a thread of its
 * own, so what happens after a call has returned is waited for with WaitFor. Settings an editor
 * reads while opening have to be saved before Open.
 */
#include "editorfixture.h"

#include "app/frmmain.h"
#include "dialogs/criteria/clsfrmcriteria.h"
#include "platform/gui/messagebox.h"
#include "platform/userstore.h"
#include "platform/window.h"
#include "store/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QTest>
#include <QThread>

using criteria::frmCriteria;
using testing_support::WaitFor;

namespace {

// Keeps SQL NULL apart from an empty string, since toString would turn both into empty text: VLUID
// is expected to be empty, VLcolor to be NULL.
QString Str(const QVariant& v) {
    return v.isNull() ? QStringLiteral("NULL") : v.toString();
}

// Fills what a new search needs to pass the checks.
void FillNew(frmCriteria* e, const QString& url, const QString& keyword) {
    // Only the address and the keyword need typing. The other checks pass on the defaults:
    // interval 5, unit Minutes, time-out 20, and email and run switched off.
    EditorTest::Type(e->findChild<QLineEdit*>("txturl"), url);
    EditorTest::Type(e->findChild<QLineEdit*>("txtkeywords"), keyword);
}

} // namespace

TEST_F(EditorTest, NewSearchOpensWithItsDefaultsAndOkInsertsTheRow) {
    // Saved before Open, since the editor takes its default subject from this setting. The
    // %keyword% placeholder is shown and stored as written, not filled in.
    store::SaveSetting("Subject", "Watch: %keyword%");
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);

    // The window: its own thread, its properties, the simple view, the address box first.
    EXPECT_EQ(e->windowTitle(), "Search Criteria");
    EXPECT_EQ(platform::GetProp(e->hwnd(), "MAINHWND").toLongLong(), 4711);
    // The cast to MainForm comes before the cast to a number because a base part can lie at
    // another address than the whole object, and the property holds the address of that part.
    EXPECT_EQ(platform::GetProp(e->hwnd(), "OBJPTR").value<quintptr>(),
              reinterpret_cast<quintptr>(static_cast<MainForm*>(&main)));
    QThread* thread = platform::WindowThread(e->hwnd());
    EXPECT_NE(thread, nullptr);
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_FALSE(e->advancedView());
    EXPECT_EQ(e->focusWidget(), C<QLineEdit>(e, "txturl"));
    EXPECT_EQ(e->updateId(), 0);

    // The defaults of a new search.
    EXPECT_FALSE(C<QCheckBox>(e, "chkemail")->isChecked());
    for (const char* name : {"txtemail", "txtemailsubject", "cmbtemplates"})
        EXPECT_FALSE(C<QWidget>(e, name)->isEnabled()) << name;
    EXPECT_EQ(C<QLineEdit>(e, "txtemailsubject")->text(), "Watch: %keyword%");
    EXPECT_EQ(C<QComboBox>(e, "cmbtemplates")->currentText(), "Default HTML Email template");
    EXPECT_EQ(C<QComboBox>(e, "cmbtemplates")->count(), 2);
    EXPECT_EQ(C<QLineEdit>(e, "txtinterval")->text(), "5");
    EXPECT_EQ(C<QComboBox>(e, "cmbmultiplier")->currentText(), "Minutes");
    EXPECT_EQ(C<QLineEdit>(e, "txtTimeout")->text(), "20");
    for (const char* name : {"chkCase", "chkDN", "chkunique"})
        EXPECT_TRUE(C<QCheckBox>(e, name)->isChecked()) << name;
    EXPECT_FALSE(C<QCheckBox>(e, "chkclear")->isChecked());
    EXPECT_TRUE(C<QRadioButton>(e, "Option1(0)")->isChecked());
    EXPECT_TRUE(C<QRadioButton>(e, "OptasIE(1)")->isChecked());
    EXPECT_EQ(C<QRadioButton>(e, "OptasIE(1)")->text(), "Browser Engine Search");
    EXPECT_TRUE(C<QRadioButton>(e, "OptSpace(1)")->isChecked());
    EXPECT_FALSE(C<QWidget>(e, "frmauth")->isEnabled());
    EXPECT_TRUE(C<QPushButton>(e, "cmdtest")->isHidden());
    // The lengths also bound the numbers: two characters keep the interval at 99 or less, and
    // three keep the time-out at 999 or less.
    const std::pair<const char*, int> limits[] = {
        {"txtkeywords", 255}, {"txtinterval", 2}, {"txtTimeout", 3}, {"txtemailsubject", 255},
        {"txtrun", 255},      {"txtUID", 255},    {"txtPWD", 255}};
    for (const auto& [name, limit] : limits)
        EXPECT_EQ(C<QLineEdit>(e, name)->maxLength(), limit) << name;
    EXPECT_TRUE(C<QLineEdit>(e, "txtemail")
                    ->toolTip()
                    .startsWith("Recipients may be deliminated by semi-colons. (i.e. "));
    EXPECT_TRUE(Log().contains("Template Load Complete"));

    FillNew(e, "127.0.0.1/news", "quokka");
    Click(C<QPushButton>(e, "cmdok"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_TRUE(e->isHidden());
    EXPECT_EQ(main.updates, QStringList{"1"});
    ASSERT_EQ(RowCount(), 1);
    const QVariantHash row = Row(Db()->Query("SELECT max(VLid) FROM search").Field(0).toLongLong());
    // The stored flags do not all follow the index of the checked button: OptasIE(1) gives VLasie
    // 1, but OptSpace(1) gives VLwhitespace 0. The last four columns stay NULL, as the search has
    // neither a colour nor a run behind it.
    const std::pair<const char*, const char*> expected[] = {
        {"VLignorecase", "1"},
        {"VLURL", "127.0.0.1/news"},
        {"VLfind", "quokka"},
        {"VLemail", ""},
        {"VLactive", "1"},
        {"VLinterval", "5"},
        {"VLmultiplier", "Minutes"},
        {"VLdeactivate", "0"},
        {"VLdelete", "0"},
        {"VLchkrun", "0"},
        {"VLchkemail", "0"},
        {"VLemailtemplate", "0"},
        {"VLruntext", ""},
        {"VLchkunique", "1"},
        {"VLfindtoggle", "0"},
        {"VLEmailSubject", "Watch: %keyword%"},
        {"VLDN", "1"},
        {"VLsearchtimeout", "20"},
        {"VLasie", "1"},
        {"VLUID", ""},
        {"VLPWD", ""},
        {"VLwhitespace", "0"},
        {"VLcolor", "NULL"},
        {"VLlastrun", "NULL"},
        {"VLlastpos", "NULL"},
        {"VLlastline", "NULL"},
    };
    for (const auto& [column, value] : expected)
        EXPECT_EQ(Str(row.value(column)), value) << column;
}

TEST_F(EditorTest, AdvancedButtonTogglesTheViewByMouseAndAccessKey) {
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    auto* button = C<QPushButton>(e, "cmdadvanced");
    auto* advanced = C<QGroupBox>(e, "frmAdvanced");
    // Taken before the first click as the measure for both directions: the window must grow beyond
    // it and come back to exactly it.
    const int simpleWidth = e->width();
    EXPECT_EQ(button->text(), "&Advanced >>");
    EXPECT_FALSE(advanced->isVisible());

    Click(button);
    EXPECT_TRUE(e->advancedView());
    EXPECT_EQ(button->text(), "<< &Simple");
    EXPECT_TRUE(advanced->isVisible());
    EXPECT_GT(e->width(), simpleWidth);
    EXPECT_LE(advanced->geometry().right(), e->width());

    e->activateWindow();
    // Access keys are matched only in the active window, so sending the key before activation has
    // completed would leave the view unchanged. Alt+S fits because the button now reads "<<
    // &Simple"; in the simple view its key is A.
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    QTest::keyClick(e->focusWidget(), Qt::Key_S, Qt::AltModifier);
    // An access key presses its button with a short animation.
    EXPECT_TRUE(WaitFor([&] { return !e->advancedView(); }, 2000));
    EXPECT_EQ(button->text(), "&Advanced >>");
    EXPECT_EQ(e->width(), simpleWidth);
}

namespace {

// The row of a frame's own drawing (its children left out) where its line begins below its
// title, found down the given column.
int FrameLine(QGroupBox* frame, int x) {
    // The image starts in the frame's window colour, and DrawChildren is left out of the render
    // flags, so a difference in a column comes from the frame's own drawing and not from a check
    // box standing there.
    QImage image(frame->size(), QImage::Format_RGB32);
    image.fill(frame->palette().color(QPalette::Window));
    frame->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRgb outside = image.pixel(x, 0);
    for (int y = 1; y < image.height(); ++y)
        if (image.pixel(x, y) != outside)
            return y;
    // With no line found the height is returned. No control inside the frame starts lower than
    // that, so the checks for controls below the line then fail.
    return image.height();
}

} // namespace

// The Email and Run check boxes are the titles of their frames, and the found/not found pair
// stands in the title row of its frame: each above its frame's line, on the frame's own
// background (no patch of its own), and the frame's other controls below the line.
TEST_F(EditorTest, CheckBoxesAndTheFoundPairStandInTheirFramesTitleRows) {
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    struct Title {
        const char* frame;
        const char* title;
        QStringList below;
    };
    const Title titles[] = {
        {"frameEmail", "chkemail", {"Label4", "txtemail", "Label9", "txtemailsubject", "Label5"}},
        {"frameRun", "chkrun", {"txtrun"}},
        {"frameWhen", "optionPanel", {"chkDN", "chkdeactivate", "frameEmail", "frameRun"}},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(t.title);
        auto* frame = C<QGroupBox>(e, t.frame);
        auto* title = C<QWidget>(e, t.title);
        const QRect place = title->geometry();
        // geometry() is in the parent's coordinates, so it can be compared with a row of the
        // frame's image only if the frame is the direct parent.
        EXPECT_EQ(title->parentWidget(), frame);
        EXPECT_LT(place.bottom(), FrameLine(frame, place.center().x()));
        // The children count too, because optionPanel holds the radio buttons and one of them
        // could paint a background of its own.
        for (QWidget* w : QList<QWidget*>{title} + title->findChildren<QWidget*>())
            EXPECT_FALSE(w->autoFillBackground()) << w->objectName().toStdString();
        for (const QString& name : t.below) {
            const QRect below = C<QWidget>(e, name.toLatin1().constData())->geometry();
            EXPECT_GT(below.top(), FrameLine(frame, below.center().x())) << name.toStdString();
        }
    }
}

TEST_F(EditorTest, EachFailingCheckReportsOnlyItselfAndSavesNothing) {
    struct Case {
        const char* name;
        // Applied to an editor FillNew has made valid, so what OK reports comes from this change
        // alone.
        std::function<void(frmCriteria*)> change;
        const char* message; // message box text, or nullptr
        const char* redBox;  // box turned red, or nullptr
        const char* status;  // status bar text, or nullptr
    };
    const char* kEmail = "Email Recipients, Subject and template must be selected, if Email is "
                         "selected. A valid SMTP email address should have an '@' contained "
                         "within it.";
    const Case cases[] = {
        {"email: empty subject and address",
         [](frmCriteria* e) {
             Click(C<QCheckBox>(e, "chkemail"));
             Type(C<QLineEdit>(e, "txtemailsubject"), "");
             // The address is emptied as well, yet only the email message is expected: the checks
             // stop at the first failure, and the email check comes before the address check.
             Type(C<QLineEdit>(e, "txturl"), "");
         },
         kEmail, nullptr, nullptr},
        {"email: no @",
         [](frmCriteria* e) {
             Click(C<QCheckBox>(e, "chkemail"));
             Type(C<QLineEdit>(e, "txtemail"), "nobody.example.com");
         },
         kEmail, nullptr, nullptr},
        {"email: no template",
         [](frmCriteria* e) {
             Click(C<QCheckBox>(e, "chkemail"));
             Type(C<QLineEdit>(e, "txtemail"), "a@example.com");
             // Index -1 leaves the box with nothing selected; the recipient typed before it is
             // valid, so it cannot be the cause of the message.
             C<QComboBox>(e, "cmbtemplates")->setCurrentIndex(-1);
         },
         kEmail, nullptr, nullptr},
        {"run without program", [](frmCriteria* e) { Click(C<QCheckBox>(e, "chkrun")); },
         "A program to run must be specified, if run is selected", nullptr, nullptr},
        {"no unit", [](frmCriteria* e) { C<QComboBox>(e, "cmbmultiplier")->setCurrentIndex(-1); },
         "Must select Minutes, Hours or Days from the drop down list.", nullptr, nullptr},
        {"time-out abc", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtTimeout"), "abc"); },
         "Timeout must be a number of seconds between 1 and 999", nullptr, nullptr},
        {"time-out with a sign", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtTimeout"), "-5"); },
         "Timeout must be a number of seconds between 1 and 999", nullptr, nullptr},
        {"time-out 1.5", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtTimeout"), "1.5"); },
         "Timeout must be a number of seconds between 1 and 999", nullptr, nullptr},
        {"empty address", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txturl"), ""); }, nullptr,
         "txturl", "The URL field cannot be empty"},
        {"empty keyword", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtkeywords"), ""); }, nullptr,
         "txtkeywords", "The Keyword field cannot be empty"},
        {"empty interval", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtinterval"), ""); },
         nullptr, "txtinterval", "An integer between 0 and 99 must be used."},
        {"interval x", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtinterval"), "x"); }, nullptr,
         "txtinterval", "An integer between 0 and 99 must be used."},
        {"interval with a sign", [](frmCriteria* e) { Type(C<QLineEdit>(e, "txtinterval"), "+1"); },
         nullptr, "txtinterval", "An integer between 0 and 99 must be used."},
    };
    // Declared outside the loop because the editor of the last case, with its red interval box, is
    // used again afterwards.
    frmCriteria* e = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e = Open(0);
        ASSERT_NE(e, nullptr);
        FillNew(e, "127.0.0.1/a", "word");
        c.change(e);
        messages.clear();
        Click(C<QPushButton>(e, "cmdok"));
        EXPECT_EQ(messages, c.message ? QStringList{c.message} : QStringList());
        for (const char* box : {"txturl", "txtkeywords", "txtinterval"}) {
            const QColor base = C<QLineEdit>(e, box)->palette().color(QPalette::Base);
            // Compares two truths, so the named box has to be red and the other boxes must not be.
            // A null redBox ends the expression before it is made into a string.
            EXPECT_EQ(base == QColor(255, 0, 0), c.redBox && QLatin1String(c.redBox) == box) << box;
        }
        EXPECT_EQ(C<QStatusBar>(e, "SB")->currentMessage(), c.status ? c.status : "");
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(RowCount(), 0);
        EXPECT_TRUE(main.updates.isEmpty());
    }

    // Once mended, the next OK clears the report and the red box and saves.
    Type(C<QLineEdit>(e, "txtinterval"), " 7 ");
    // A blank before the number passes the check, unlike the sign that failed in the last case.
    Click(C<QPushButton>(e, "cmdok"));
    EXPECT_TRUE(e->isHidden());
    EXPECT_EQ(C<QStatusBar>(e, "SB")->currentMessage(), "");
    EXPECT_NE(C<QLineEdit>(e, "txtinterval")->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(EditorTest, AddressLosesOnlyAPlainHttpPrefixAndEnterInTheKeywordBoxActsAsOk) {
    struct Case {
        const char* typed;
        const char* stored;
        const char* timeout;
    } cases[] = {
        {"HTTP://Example.COM/a", "Example.COM/a", "0"},
        {"http://127.0.0.1/b", "127.0.0.1/b", "999"},
        {"https://127.0.0.1/c", "https://127.0.0.1/c", "7"},
        {"127.0.0.1/http://d", "127.0.0.1/http://d", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        frmCriteria* e = Open(0);
        ASSERT_NE(e, nullptr);
        Type(C<QLineEdit>(e, "txtTimeout"), c.timeout);
        // Both kinds of quotes have to arrive unchanged; a keyword pasted into the SQL text would
        // break at the apostrophe.
        FillNew(e, c.typed, "it's \"quoted\"");
        QTest::keyClick(C<QLineEdit>(e, "txtkeywords"), Qt::Key_Return);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(e->isHidden());
        // The box itself shows the shortened address after OK, not just the row.
        EXPECT_EQ(C<QLineEdit>(e, "txturl")->text(), c.stored);
        const QVariantHash row =
            Row(Db()->Query("SELECT max(VLid) FROM search").Field(0).toLongLong());
        EXPECT_EQ(row.value("VLURL").toString(), c.stored);
        EXPECT_EQ(row.value("VLfind").toString(), "it's \"quoted\"");
        EXPECT_EQ(row.value("VLsearchtimeout").toString(), c.timeout);
    }

    // Enter runs the checks too.
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    Type(C<QLineEdit>(e, "txtkeywords"), "word");
    // Key_Enter is the key of the number pad; the loop above used Key_Return, the main one.
    QTest::keyClick(C<QLineEdit>(e, "txtkeywords"), Qt::Key_Enter);
    EXPECT_EQ(C<QStatusBar>(e, "SB")->currentMessage(), "The URL field cannot be empty");
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(RowCount(), int(std::size(cases)));
}

TEST_F(EditorTest, EscActsAsCancel) {
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    Type(C<QLineEdit>(e, "txtkeywords"), "word");
    QTest::keyClick(C<QLineEdit>(e, "txtkeywords"), Qt::Key_Escape);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(EditorTest, FoundSwitchResetsTheRowAtOnceAndCancelDoesNotUndoIt) {
    // The row starts with a value in each column the switch is to reset, so the NULLs read later
    // come from the click.
    const qint64 id = Insert({{"VLactive", 1},
                              {"VLlastrun", QDateTime(QDate(2026, 3, 1), QTime(8, 0))},
                              {"VLlastpos", 17},
                              {"VLlastline", "around the word"}});
    // A second row with its own position shows that the reset is limited to the edited id.
    const qint64 other = Insert({{"VLlastpos", 3}, {"VLlastline", "x"}});
    frmCriteria* e = Open(id);
    ASSERT_NE(e, nullptr);
    Click(C<QPushButton>(e, "cmdadvanced"));
    EXPECT_TRUE(C<QCheckBox>(e, "chkunique")->isEnabled());

    Click(C<QRadioButton>(e, "Option1(1)"));
    // Read before Cancel and kept, because the whole row is compared with it afterwards. The
    // switch writes at the click, without OK, and the main window is not told.
    QVariantHash row = Row(id);
    EXPECT_EQ(row.value("VLactive").toInt(), 0);
    for (const char* column : {"VLlastrun", "VLlastpos", "VLlastline"})
        EXPECT_TRUE(row.value(column).isNull()) << column;
    EXPECT_FALSE(C<QCheckBox>(e, "chkunique")->isEnabled());
    EXPECT_FALSE(C<QCheckBox>(e, "chkclear")->isEnabled());
    EXPECT_TRUE(main.updates.isEmpty());

    Click(C<QPushButton>(e, "cmdcancel"));
    EXPECT_TRUE(e->isHidden());
    EXPECT_EQ(Row(id), row);
    EXPECT_EQ(Row(other).value("VLlastpos").toInt(), 3);
    EXPECT_TRUE(main.updates.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EditorTest, PasswordIsStoredProtectedShownBackInClearAndNeverLogged) {
    // The accented letter makes sure that characters beyond ASCII survive protecting and reading
    // back.
    const QString secret = QStringLiteral("s3cr\u00e9t pass");
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    FillNew(e, "127.0.0.1/private", "word");
    Click(C<QPushButton>(e, "cmdadvanced"));
    EXPECT_FALSE(C<QLineEdit>(e, "txtPWD")->isEnabled());
    // With the default OptasIE(1) the login boxes are disabled; this option enables them.
    Click(C<QRadioButton>(e, "OptasIE(0)"));
    EXPECT_TRUE(C<QLineEdit>(e, "txtPWD")->isEnabled());
    Type(C<QLineEdit>(e, "txtUID"), "jdoe");
    Type(C<QLineEdit>(e, "txtPWD"), secret);
    // One star for each character: the eleven characters of the secret show as eleven stars.
    EXPECT_EQ(C<QLineEdit>(e, "txtPWD")->displayText(), QString(secret.size(), u'*'));
    Click(C<QPushButton>(e, "cmdok"));
    ASSERT_TRUE(e->isHidden());

    const qint64 id = Db()->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    const QString stored = Row(id).value("VLPWD").toString();
    EXPECT_TRUE(platform::IsProtected(stored));
    EXPECT_FALSE(stored.contains(secret));
    EXPECT_EQ(Row(id).value("VLasie").toInt(), 0);
    EXPECT_EQ(Row(id).value("VLUID").toString(), "jdoe");

    frmCriteria* again = Open(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(C<QLineEdit>(again, "txtPWD")->text(), secret);
    EXPECT_EQ(C<QLineEdit>(again, "txtPWD")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(C<QLineEdit>(again, "txtUID")->text(), "jdoe");
    EXPECT_TRUE(C<QLineEdit>(again, "txtPWD")->isEnabled());

    // A password stored in clear by hand is read as it is.
    const qint64 plain = Insert({{"VLPWD", "plain"}, {"VLasie", 0}});
    frmCriteria* third = Open(plain);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(C<QLineEdit>(third, "txtPWD")->text(), "plain");

    // An empty log would make the next check pass without proof.
    EXPECT_FALSE(Log().isEmpty());
    EXPECT_FALSE(QString::fromUtf8(Log()).contains(secret));
}

TEST_F(EditorTest, TwoEditorsAtOnceEachOnItsOwnThreadSaveTheirOwnRows) {
    const qint64 stored = Insert({{"VLURL", "127.0.0.1/old"}});
    frmCriteria* first = Open(0);
    frmCriteria* second = Open(stored);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_NE(platform::WindowThread(first->hwnd()), platform::WindowThread(second->hwnd()));
    // Each is its thread's window, so the main window's Exit leaves it alone.
    EXPECT_EQ(platform::WindowOwner(first), platform::WindowThread(first->hwnd()));
    EXPECT_EQ(second->updateId(), stored);

    // The edits are interleaved and the second editor saves first, so a state shared between the
    // two would show up as values in the wrong row.
    FillNew(first, "127.0.0.1/first", "one");
    Type(C<QLineEdit>(second, "txtkeywords"), "two");
    Click(C<QPushButton>(second, "cmdok"));
    Click(C<QPushButton>(first, "cmdok"));
    EXPECT_EQ(RowCount(), 2);
    // Only the keyword was typed in this editor; the address comes from the stored row and is
    // written back unchanged.
    EXPECT_EQ(Row(stored).value("VLURL").toString(), "127.0.0.1/old");
    EXPECT_EQ(Row(stored).value("VLfind").toString(), "two");
    EXPECT_EQ(Db()->Query("SELECT VLfind FROM search WHERE VLURL = '127.0.0.1/first'")
                  .Field(0)
                  .toString(),
              "one");
    EXPECT_EQ(main.updates, (QStringList{"1", "1"}));

    // The close box closes an editor for good; its thread ends with it.
    const int before = platform::RunningApartments();
    first->close();
    // The thread ends some time after close() returns, hence the wait. OpenEditors still lists the
    // second editor, although it is hidden.
    EXPECT_TRUE(WaitFor([&] { return platform::RunningApartments() == before - 1; }, 5000));
    EXPECT_EQ(criteria::OpenEditors(), QList<frmCriteria*>{second});
}

TEST_F(EditorTest, AddressBoxOffersTheStoredAddresses) {
    Insert({{"VLURL", "127.0.0.1/alpha"}});
    Insert({{"VLURL", "127.0.0.1/beta"}});
    Insert({{"VLURL", "www.example.org/"}});
    frmCriteria* e = Open(0);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->IEVersion(), 5);
    QCompleter* completer = C<QLineEdit>(e, "txturl")->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix("127.0.0.1/");
    QStringList offered;
    for (int i = 0; completer->setCurrentRow(i); ++i)
        offered << completer->currentCompletion();
    EXPECT_EQ(offered, (QStringList{"127.0.0.1/alpha", "127.0.0.1/beta"}));
}

TEST_F(EditorTest, NewFromTheMainMenuOpensAnEditorForTheMainWindow) {
    frmMain w;
    const int before = criteria::OpenEditors().size();
    w.mnusearchClick();
    // The editor may come up on its own thread after the click has returned, so the list is
    // polled.
    ASSERT_TRUE(WaitFor([&] { return criteria::OpenEditors().size() == before + 1; }, 5000));
    frmCriteria* e = criteria::OpenEditors().last();
    EXPECT_EQ(e->updateId(), 0);
    EXPECT_EQ(platform::GetProp(e->hwnd(), "MAINHWND").toLongLong(), w.hwnd());
    EXPECT_EQ(platform::GetProp(e->hwnd(), "OBJPTR").value<quintptr>(),
              reinterpret_cast<quintptr>(static_cast<MainForm*>(&w)));
    EXPECT_TRUE(messages.isEmpty());
    // The editor holds the address of w, so it has to be closed before w goes out of scope.
    CloseAll();
}

TEST_F(EditorTest, FailuresShowTheirErrorAndLeaveTheEditorOpen) {
    const qint64 id = Insert({{"VLURL", "127.0.0.1/kept"}});
    // A database the editor cannot open: the row is not read, the switch and OK fail.
    store::SaveSetting("ConnectionString", "Data Source=" + folder.file("missing/db.mdb") +
                                               ";Persist Security Info=True");
    frmCriteria* e = Open(id);
    ASSERT_NE(e, nullptr);
    // Failure to read the row is silent: the boxes keep the defaults of a new search, as the empty
    // address and the interval 5 show.
    EXPECT_EQ(C<QLineEdit>(e, "txturl")->text(), "");
    EXPECT_EQ(C<QLineEdit>(e, "txtinterval")->text(), "5");
    EXPECT_TRUE(messages.isEmpty());

    Click(C<QRadioButton>(e, "Option1(1)"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("-2147467259 ")) << messages[0].toStdString();

    messages.clear();
    FillNew(e, "http://127.0.0.1/new", "word");
    Click(C<QPushButton>(e, "cmdok"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("-2147467259 ")) << messages[0].toStdString();
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(main.updates.isEmpty());
    // Row still reads the database in the test folder although the setting names another path, so
    // the kept values show that the failed switch and OK changed nothing.
    EXPECT_EQ(Row(id).value("VLURL").toString(), "127.0.0.1/kept");
    EXPECT_EQ(Row(id).value("VLactive").toInt(), 1);
    CloseAll();
    store::SaveSetting("ConnectionString", "Data Source=" + folder.file("db.mdb"));

    // A log file that cannot be written: every line of the template listing says so, and the
    // editor still opens with its list.
    QFile::remove(folder.file("Vantorel.log"));
    // A folder under the log's name makes opening it as a file fail. The file had to be removed
    // first, since mkdir fails where the name is taken.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Vantorel.log"));
    messages.clear();
    e = Open(0);
    ASSERT_NE(e, nullptr);
    // Guards the loop below, which would pass without a check on an empty list.
    ASSERT_FALSE(messages.isEmpty());
    for (const QString& m : messages)
        EXPECT_TRUE(m.startsWith("75 ")) << m.toStdString();
    EXPECT_EQ(C<QComboBox>(e, "cmbtemplates")->count(), 2);
}

// The colour button lies in a hidden frame; its handler still keeps the colour number rule.
TEST_F(EditorTest, ChosenColourIsStoredAsItsNumberAndWhiteAsNull) {
    // The number is red + green * 256 + blue * 65536, so (0, 128, 255) is stored as 32768 +
    // 16711680 = 16744448. White, which would be 16777215, is stored as NULL, as is an invalid
    // colour.
    const std::pair<QColor, QVariant> cases[] = {
        {QColor(0, 128, 255), 0 + 128 * 256 + 255 * 65536},
        {QColor(255, 255, 255), QVariant()},
        {QColor(), QVariant()}, // the dialog cancelled, no colour before
    };
    for (const auto& [chosen, stored] : cases) {
        SCOPED_TRACE(chosen.name().toStdString());
        frmCriteria* e = Open(0);
        ASSERT_NE(e, nullptr);
        // Stands in for the colour dialog. The init capture copies the colour, as C++17 does not
        // let a lambda capture a structured binding by name.
        e->setColorChooser([c = chosen](QWidget*) { return c; });
        e->cmdColorClick();
        FillNew(e, "127.0.0.1/colour", "word");
        Click(C<QPushButton>(e, "cmdok"));
        const QVariant colour =
            Db()->Query("SELECT VLcolor FROM search ORDER BY VLid DESC").Field(0);
        EXPECT_EQ(colour.isNull(), stored.isNull());
        // A NULL gives 0 on both sides, so the line above is what tells NULL from black.
        EXPECT_EQ(colour.toInt(), stored.toInt());
    }
}

TEST_F(EditorTest, SavingASearchDeletedMeanwhileSaysSoAndOffersToKeepTheEdits) {
    QStringList questions;
    bool answer = false;
    // The sink reads answer through a reference when the question is asked, so one sink serves
    // both passes.
    platform::SetQuestionSink([&](const QString& text, const QString& caption) {
        questions << text;
        EXPECT_EQ(caption, "Vantorel");
        return answer;
    });
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "saved as new" : "not saved");
        answer = yes;
        questions.clear();
        main.updates.clear();
        const qint64 id = Insert({{"VLURL", "127.0.0.1/old"}});
        frmCriteria* e = Open(id);
        ASSERT_NE(e, nullptr);
        Type(C<QLineEdit>(e, "txtkeywords"), "edited");
        // Deleted behind the open editor's back, after it has read the row, so its update finds no
        // row with that id.
        Db()->Execute("DELETE FROM search WHERE VLid = ?", {id});
        Click(C<QPushButton>(e, "cmdok"));
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains("no longer exists")) << questions[0].toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        if (yes) {
            EXPECT_TRUE(e->isHidden());
            EXPECT_EQ(main.updates, QStringList{"1"});
            ASSERT_EQ(RowCount(), 1);
            const QVariantHash row =
                Row(Db()->Query("SELECT max(VLid) FROM search").Field(0).toLongLong());
            EXPECT_EQ(row.value("VLfind").toString(), "edited");
            // The address was not typed again; the new row takes all the editor's boxes, not just
            // the edited one.
            EXPECT_EQ(row.value("VLURL").toString(), "127.0.0.1/old");
        } else {
            // Nothing is written, and the editor stays open with the edits.
            EXPECT_TRUE(e->isVisible());
            EXPECT_TRUE(main.updates.isEmpty());
            EXPECT_EQ(RowCount(), 0);
            EXPECT_EQ(C<QLineEdit>(e, "txtkeywords")->text(), "edited");
        }
        // The refused pass leaves its editor open, and the saved pass leaves a row; both are
        // cleared so that the next pass counts from nothing.
        CloseAll();
        Db()->Execute("DELETE FROM search");
    }
}
