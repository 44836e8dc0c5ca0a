/*
 * Drives the wizard's window with clicks, keys and typed text, and checks what it shows and what
 * Finish writes. Open gives a wizard, Next and Back turn its pages, and FillToLastPage leads to
 * page 6, where Next means Finish. Results are read from the fixture's messages and questions,
 * from main.Updates() for the refresh, and from the search table through Rows and Db. Settings
 * steer the paths taken, so a test saves them before the step that reads them; without SMTPHost,
 * for one, ticking Email asks a question.
 */
#include "wizardfixture.h"

#include "app/scheduler.h"
#include "dialogs/criteria/criteriarow.h"
#include "dialogs/settings/frmsettings.h"
#include "dialogs/wizard/sidepicture.h"
#include "platform/userstore.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using dialogs::wizard::frmwizard;

namespace {

// The focusable controls a user reaches with Tab from the focused one, in order, once round.
QList<QWidget*> TabOrder(frmwizard& w) {
    // Walks Qt's focus chain, a ring of all the window's widgets, and keeps those Tab would stop
    // at. isVisible is false for controls of the other pages, so these drop out. The window itself
    // is skipped, although the walk may start there. Some widget must have the focus, or there is
    // no place to start from.
    QList<QWidget*> order;
    QWidget* start = w.focusWidget();
    QWidget* next = start;
    do {
        if (next != &w && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus))
            order << next;
        next = next->nextInFocusChain();
    } while (next != start && order.size() < 50);
    // The walk ends back at its start; the cap of 50 ends it too if the ring leads elsewhere and
    // controls keep being collected.
    return order;
}

} // namespace

TEST_F(WizardTest, PagesShowTheirTitleControlsFocusAndTabOrderWithNothingCutOff) {
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), "Vantorel Search Wizard");
    EXPECT_EQ(w->caption(), "Vantorel Search Wizard");
    EXPECT_TRUE(w->lblwiztxt->text().startsWith(
        "This wizard helps you create new web searches and notifications. It contains"));
    EXPECT_TRUE(w->lblwiztxt->text().endsWith(
        "wizard pages.\n\nSelect the appropriate type of search from the choices below."));
    // What one page has to look like: its heading, the names of the shown controls in the order
    // ShownControls gives them, the widget with the focus, and the Tab order from there. The
    // pointers are those of the wizard opened above, so the table is built after it.
    struct Page {
        const char* title;
        QStringList shown;
        QWidget* focus;
        QList<QWidget*> tabs;
    };
    const Page pages[] = {
        {"Welcome to the Vantorel Wizard",
         {"pSearchOptions", "OptSearch0", "OptSearch1", "lbl1", "lbl2", "lblwiztxt3"},
         w.get(),
         {w->OptSearch[0], w->cmdcancel, w->cmdnext}},
        {"Web Page Selection",
         {"txturl", "lblhttp", "txtTimeout", "lbltimeout2", "lbltimeout", "lblwiztxt2"},
         w->txturl,
         {w->txturl, w->txtTimeout, w->cmdnext, w->Cmdback, w->cmdcancel}},
        {"Keyword Selection",
         {"txtkeyword", "lblkeyword", "chkCase"},
         w->txtkeyword,
         {w->txtkeyword, w->chkCase, w->cmdnext, w->Cmdback, w->cmdcancel}},
        {"Instance Reporting",
         {"chkunique", "lblwiztxt2"},
         w->chkunique,
         {w->chkunique, w->cmdnext, w->Cmdback, w->cmdcancel}},
        {"Schedule",
         {"txtinterval", "Label3", "Label10", "cmbmultiplier"},
         w->txtinterval,
         {w->txtinterval, w->cmbmultiplier, w->cmdnext, w->Cmdback, w->cmdcancel}},
        {"Set Notification Methods",
         {"Frame3", "chkDN", "Frame1", "chkemail", "txtemail", "Label4", "txtemailsubject",
          "Label9", "cmbtemplates", "Label5", "Frame2", "chkrun", "txtrun"},
         w->chkDN,
         // The disabled boxes come in between once Email and Run are ticked.
         {w->chkDN, w->chkemail, w->chkrun, w->cmdnext, w->Cmdback, w->cmdcancel}},
        {"Post Notification Actions",
         {"chkdeactivate"},
         w->chkdeactivate,
         {w->chkdeactivate, w->cmdnext, w->Cmdback, w->cmdcancel}},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const Page& p = pages[i];
        // Each step goes on from the page before, with the focus the wizard itself has set;
        // nothing here moves it. The page table is thus checked in one walk from 0 to 6.
        if (i > 0)
            Next(*w);
        EXPECT_EQ(w->wizpage, i);
        EXPECT_EQ(w->lblhead->text(), p.title);
        if (i == 1) {
            EXPECT_EQ(w->lblwiztxt->text(),
                      "Enter the Address, or URL, of the page to query in the box below. \n\n"
                      "Addresses of your earlier searches are offered as you type.");
        }
        // An exact comparison: a control left over from another page fails it just as a missing
        // one does.
        EXPECT_EQ(ShownControls(*w), p.shown);
        EXPECT_EQ(w->focusWidget(), p.focus);
        if (i > 0) { // page 0: Tab starts at the first option
            EXPECT_EQ(TabOrder(*w), p.tabs);
        }
        EXPECT_EQ(w->Cmdback->isEnabled(), i > 0);
        EXPECT_TRUE(w->cmdnext->isEnabled());
        // The walk forward shows "&Next"; only the last page has another caption.
        EXPECT_EQ(w->cmdnext->text(), i == 6 ? "&Finish" : "&Next");
        EXPECT_TRUE(w->Picture1->isVisible());
        // Nothing cut off: every shown control lies inside the window, and wrapped texts get
        // the height they need.
        QApplication::processEvents();
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisible())
                continue;
            // Controls may sit inside frames, with positions relative to the frame. mapTo turns
            // them into the window's coordinates, so that they can be held against its rectangle.
            const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
            EXPECT_TRUE(w->rect().contains(r))
                << c->metaObject()->className() << " " << c->objectName().toStdString();
            // A wrapped label can lie inside the window and still lose its last lines, so its
            // height is compared with what its text needs at its present width.
            if (auto* l = qobject_cast<QLabel*>(c); l && l->wordWrap()) {
                EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
            }
        }
    }
    // The long check box captions are wrapped, not changed.
    EXPECT_EQ(w->chkCase->text().replace('\n', ' '),
              "Perform a case in-sensitive search.  In other words, ignore the case of the "
              "keywords during the search.");
    // The line breaks put in for wrapping are turned back into blanks before the comparison. The
    // blank at the end belongs to the caption.
    EXPECT_EQ(w->chkunique->text().replace('\n', ' '),
              "Report each time the search criteria is met; regardless of whether or not it was "
              "previously reported. ");
}

// The side picture's path of seven steps lights the current page's step, and only that one.
TEST_F(WizardTest, SidePictureLightsTheCurrentPagesStep) {
    auto w = Open();
    // An unchecked cast: Picture1 has to be a SidePicture, or the calls below are undefined.
    auto* side = static_cast<dialogs::wizard::SidePicture*>(w->Picture1);
    auto litSteps = [&] {
        // Draws the widget into an image and looks at one pixel in the middle of each step. Blue
        // tells the colours apart: a pixel of 255, 210, 60 counts as lit, while one of 225, 235,
        // 250 passes the tests for red and green but fails the one for blue.
        const QImage image = side->grab().toImage();
        QList<int> lit;
        for (int i = 0; i < dialogs::wizard::SidePicture::kSteps; ++i) {
            const QColor c = image.pixelColor(side->stepCentre(i).toPoint());
            // The lit dot's yellow; the others are pale blue-white.
            if (c.red() > 200 && c.green() > 170 && c.blue() < 130)
                lit << i;
        }
        return lit;
    };
    for (int page = 0; page < frmwizard::kPages; ++page) {
        if (page > 0)
            Next(*w);
        // Comparing the whole list checks both halves at once: the page's step is lit, and no
        // other is.
        EXPECT_EQ(litSteps(), QList<int>{page}) << "page " << page;
    }
    Back(*w);
    // Back from page 6 must also put out step 6, not just light step 5.
    EXPECT_EQ(litSteps(), QList<int>{5});
}

TEST_F(WizardTest, NavigationKeepsEntriesAndResetsWhatEachVisitResets) {
    auto w = Open();
    // Page 0 is entered with Search selected, every time.
    w->OptSearch[1]->setChecked(true);
    // The second option is chosen, then the page is left and entered again, which selects the
    // first once more.
    Next(*w);
    Back(*w);
    EXPECT_TRUE(w->OptSearch[0]->isChecked());
    // The first visit of page 4 fills the interval and the unit; a later one keeps them.
    for (int i = 0; i < 4; ++i)
        Next(*w);
    // Four steps from page 0 lead to page 4, entered here for the first time.
    EXPECT_EQ(w->txtinterval->text(), "10");
    EXPECT_EQ(w->cmbmultiplier->currentText(), "Minutes");
    w->txtinterval->setText("3");
    w->cmbmultiplier->setCurrentText("Days");
    // Page 5 unchecks Email and Run and disables their boxes, which keep their texts.
    Next(*w);
    // With a mail server set, ticking Email asks no question; the test is about the boxes alone.
    store::SaveSetting("SMTPHost", "127.0.0.1");
    Click(w->chkemail);
    Click(w->chkrun);
    EXPECT_TRUE(w->txtemail->isEnabled());
    EXPECT_TRUE(w->txtrun->isEnabled());
    w->txtemail->setText("me@example.com");
    w->txtrun->setText("notify-send");
    Next(*w);
    EXPECT_EQ(w->cmdnext->text(), "&Finish");
    // Going back to page 5 is a new visit, so what was ticked and enabled above is reset while the
    // typed texts stay.
    Back(*w);
    // After Finish the caption comes back as "&Next >", which differs from the "&Next" of the walk
    // forward. The comparison is exact.
    EXPECT_EQ(w->cmdnext->text(), "&Next >");
    EXPECT_FALSE(w->chkemail->isChecked());
    EXPECT_FALSE(w->chkrun->isChecked());
    // The casts give the list one element type; the four boxes are of different classes.
    for (QWidget* box :
         {static_cast<QWidget*>(w->txtemail), static_cast<QWidget*>(w->txtrun),
          static_cast<QWidget*>(w->txtemailsubject), static_cast<QWidget*>(w->cmbtemplates)})
        EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(w->txtemail->text(), "me@example.com");
    EXPECT_EQ(w->txtrun->text(), "notify-send");
    // Unticking Run disables its box again.
    Click(w->chkrun);
    // The first click ticks Run and enables its box, this one unticks it.
    Click(w->chkrun);
    EXPECT_FALSE(w->txtrun->isEnabled());
    Back(*w);
    // The values typed earlier are still there, not the 10 and Minutes of the first visit.
    EXPECT_EQ(w->txtinterval->text(), "3");
    EXPECT_EQ(w->cmbmultiplier->currentText(), "Days");
    Next(*w);
    Next(*w);
    EXPECT_EQ(w->cmdnext->text(), "&Finish");
    // Cancel hides the wizard and saves nothing.
    QTest::mouseClick(w->cmdcancel, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    // Every page had been visited and entries made, so an empty table shows that nothing is
    // written before Finish.
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(main.Updates().isEmpty());
}

TEST_F(WizardTest, EnterActsAsNextOnlyInTheWindowAndTheFieldsThatSaySo) {
    auto w = Open();
    // Page 0: the window has the focus; an option with the focus does the same.
    QTest::keyClick(w.get(), Qt::Key_Return);
    // keyClick sends the key to the widget it is given, whether or not that widget has the focus,
    // so the result depends on how that widget treats the key. Key_Return is the main key and
    // Key_Enter the one on the keypad; both have to work.
    EXPECT_EQ(w->wizpage, 1);
    Back(*w);
    w->OptSearch[1]->setFocus();
    QTest::keyClick(w->OptSearch[1], Qt::Key_Enter);
    EXPECT_EQ(w->wizpage, 1);
    // The address box goes on; the time-out box does not.
    QTest::keyClick(w->txtTimeout, Qt::Key_Return);
    // The page is checked again after the key, since a key that does nothing shows only in the
    // page staying the same.
    EXPECT_EQ(w->wizpage, 1);
    QTest::keyClick(w->txturl, Qt::Key_Return);
    EXPECT_EQ(w->wizpage, 2);
    QTest::keyClick(w->chkCase, Qt::Key_Return);
    // The case box on this page does not go on, while the box on page 3 does; the two must not be
    // treated alike.
    EXPECT_EQ(w->wizpage, 2);
    w->txtkeyword->setText("quokka");
    QTest::keyClick(w->txtkeyword, Qt::Key_Return);
    EXPECT_EQ(w->wizpage, 3);
    QTest::keyClick(w->chkunique, Qt::Key_Return);
    EXPECT_EQ(w->wizpage, 4);
    // Enter on a focused button presses that button.
    w->Cmdback->setFocus();
    QTest::keyClick(w->Cmdback, Qt::Key_Return);
    // From page 4 the focused button leads back to 3. Had the window taken the key as Next, it
    // would be 5.
    EXPECT_EQ(w->wizpage, 3);
    // Alt+N is Next (an access key presses its button for a moment).
    QTest::keyClick(w.get(), Qt::Key_N, Qt::AltModifier);
    // The press takes a moment and is finished by a timer, so the page changes only while events
    // run; an immediate check would still find 3.
    EXPECT_TRUE(testing_support::WaitFor([&] { return w->wizpage == 4; }, 2000));
    Next(*w);
    Next(*w);
    // Finish reads the address box even though its page is hidden now, and refuses an empty
    // address.
    w->txturl->setText("http://127.0.0.1/");
    // Enter in the window on page 6 is Finish.
    w->setFocus();
    // The page opens with the focus on its check box, so the focus was moved to the window first
    // to test the window's own handling.
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(w->isVisible());
}

// The last page opens with the focus on its check box; Enter there is Finish, as it is Next on
// the pages before. Space still ticks the box, and a focused button still takes Enter itself.
TEST_F(WizardTest, EnterOnTheLastPageRunsFinish) {
    // The box is ticked with Space, then the test goes back to page 5 and forward again before it
    // finishes. The stored 1 thus also shows that the tick survives leaving the page, unlike the
    // ticks for Email and Run.
    auto w = Open();
    FillToLastPage(*w);
    ASSERT_EQ(w->focusWidget(), w->chkdeactivate);
    QTest::keyClick(w->chkdeactivate, Qt::Key_Space);
    EXPECT_TRUE(w->chkdeactivate->isChecked());
    w->Cmdback->setFocus();
    QTest::keyClick(w->Cmdback, Qt::Key_Return);
    // Page 5, and no row yet: the button's own action wins over Finish.
    EXPECT_EQ(w->wizpage, 5);
    Next(*w);
    ASSERT_EQ(w->focusWidget(), w->chkdeactivate);
    QTest::keyClick(w->chkdeactivate, Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Db()->Query("SELECT VLdeactivate FROM search").Field(0).toInt(), 1);
    EXPECT_EQ(main.Updates(), QStringList{"1"});
}

// The default subject of the options may be longer than the subject box takes by typing: it
// shows whole, from its beginning, at the start and when Email is ticked, and is stored whole.
TEST_F(WizardTest, TheDefaultSubjectShowsWholeAndIsStoredWhole) {
    store::SaveSetting("SMTPHost", "127.0.0.1");
    // 16 characters, then 300, then 4 make 320. The end differs from the middle, so a subject cut
    // short cannot pass for the whole one.
    const QString subject = "Found %keyword% " + QString(300, u's') + " end";
    store::SaveSetting("Subject", subject);
    // Opened after the settings are saved, because the subject box is filled when the wizard
    // opens.
    auto w = Open();
    EXPECT_EQ(w->txtemailsubject->text(), subject);
    // QLineEdit puts the cursor at the end after setText and scrolls there, which would hide the
    // beginning of a long text. Position 0 is what keeps the beginning in view.
    EXPECT_EQ(w->txtemailsubject->cursorPosition(), 0);
    FillToLastPage(*w);
    Back(*w);
    // Ticking Email fills the subject again, so length and cursor have to be checked a second
    // time.
    Click(w->chkemail);
    EXPECT_EQ(w->txtemailsubject->text(), subject);
    EXPECT_EQ(w->txtemailsubject->cursorPosition(), 0);
    w->txtemail->setText("me@example.com");
    Next(*w);
    // The first Next reaches page 6, this one is Finish.
    Next(*w);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(Db()->Query("SELECT VLEmailSubject FROM search").Field(0).toString(), subject);
}

TEST_F(WizardTest, EscActsAsCancel) {
    auto w = Open();
    // Page 1 with an address typed: Esc has to work from inside a text box, and the entry is
    // dropped.
    Next(*w);
    w->txturl->setText("http://127.0.0.1/");
    QTest::keyClick(w->txturl, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Rows(), 0);
}

// Each case starts from a wizard filled in correctly, spoils something on the last page and
// finishes. Finish must stop at the first fault it meets, show that one message, and go to the
// page where the fault can be mended.
TEST_F(WizardTest, FinishChecksInOrderEachWithItsPageAndMessage) {
    store::SaveSetting("SMTPHost", "127.0.0.1");
    // name labels a failure, change spoils the entries, and page and message are what Finish must
    // answer with.
    struct Case {
        const char* name;
        std::function<void(frmwizard&)> change;
        int page;
        const char* message;
    };
    const char* unit = "Must select Minutes, Hours or Days from the drop down list.";
    const char* timeout =
        "The timeout for the search must be a number of seconds between 1 and 999.  Default: 30";
    const char* address = "An address must be specified.  To perform a search of a webpage for a "
                          "keyword, the address (or URL) of the webpage must be typed into the "
                          "address text box.";
    const char* keyword = "The Keyword field cannot be empty";
    const char* interval = "An integer between 0 and 99 must be used.";
    const char* email = "Email Recipients, Subject and template must be selected";
    const char* run = "A program to run must be specified, if run is selected.";
    // Builds the change for the Email cases. The inner lambda copies the three arguments because
    // it runs long after mail has returned. A template index of -1 means that none is chosen.
    auto mail = [](const char* to, const char* subject, int templ) {
        return [=](frmwizard& w) {
            w.chkemail->setChecked(true);
            w.txtemail->setText(to);
            w.txtemailsubject->setText(subject);
            w.cmbtemplates->setCurrentIndex(templ);
        };
    };
    const Case cases[] = {
        {"no unit, and everything else wrong too",
         [](frmwizard& w) {
             // Three faults on three pages, and only the unit may be reported. Together with the
             // next cases this fixes the order unit, time-out, address, keyword.
             w.cmbmultiplier->setCurrentIndex(-1);
             w.txtTimeout->setText("abc");
             w.txturl->clear();
         },
         4, unit},
        {"time-out not a number, address empty too",
         [](frmwizard& w) {
             // With the unit in order, the time-out now comes before the empty address, although
             // both belong to page 1.
             w.txtTimeout->setText("abc");
             w.txturl->clear();
         },
         1, timeout},
        {"time-out empty", [](frmwizard& w) { w.txtTimeout->clear(); }, 1, timeout},
        // Whole decimal numbers only, as in the editor: each of these made a search that never
        // ran, or an infinite time-out.
        {"time-out with a decimal point", [](frmwizard& w) { w.txtTimeout->setText("2.5"); }, 1,
         timeout},
        {"time-out with a sign", [](frmwizard& w) { w.txtTimeout->setText("-2"); }, 1, timeout},
        {"time-out with a plus sign", [](frmwizard& w) { w.txtTimeout->setText("+3"); }, 1,
         timeout},
        {"time-out with an exponent", [](frmwizard& w) { w.txtTimeout->setText("1e999"); }, 1,
         timeout},
        {"address empty, keyword empty too",
         [](frmwizard& w) {
             // The address is reported first; the empty keyword would show only at the next
             // Finish.
             w.txturl->clear();
             w.txtkeyword->clear();
         },
         1, address},
        {"keyword empty", [](frmwizard& w) { w.txtkeyword->clear(); }, 2, keyword},
        {"interval empty", [](frmwizard& w) { w.txtinterval->clear(); }, 4, interval},
        {"interval not a number", [](frmwizard& w) { w.txtinterval->setText("ten"); }, 4, interval},
        {"interval with a decimal point", [](frmwizard& w) { w.txtinterval->setText("1.5"); }, 4,
         interval},
        {"interval with a sign", [](frmwizard& w) { w.txtinterval->setText("-2"); }, 4, interval},
        {"interval with an exponent", [](frmwizard& w) { w.txtinterval->setText("1e3"); }, 4,
         interval},
        // The scheduler reads an interval up to 32767 only: a larger one was stored, Finish
        // said nothing, and the search never ran.
        {"interval beyond what the scheduler reads",
         [](frmwizard& w) { w.txtinterval->setText("40000"); }, 4, interval},
        {"interval one past the largest", [](frmwizard& w) { w.txtinterval->setText("32768"); }, 4,
         interval},
        {"interval too long for any number",
         [](frmwizard& w) { w.txtinterval->setText("99999999999999999999"); }, 4, interval},
        {"recipients without @", mail("me.example.com", "s", 0), 5, email},
        {"no subject", mail("me@example.com", "", 0), 5, email},
        {"no template", mail("me@example.com", "s", -1), 5, email},
        {"run without program",
         [](frmwizard& w) {
             // An empty program box is a fault only while Run is ticked.
             w.chkrun->setChecked(true);
             w.txtrun->clear();
         },
         5, run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // A fresh wizard each time, so that neither the entries nor the page of one case reach the
        // next.
        auto w = Open();
        FillToLastPage(*w);
        c.change(*w);
        Next(*w);
        // The list holds one entry: a second message for a second fault would fail this.
        EXPECT_EQ(messages, QStringList{QString("Vantorel: ") + c.message});
        EXPECT_EQ(w->wizpage, c.page);
        EXPECT_EQ(w->lblhead->isVisible(), true);
        // Finish was refused from page 6, so the button has to lose its "&Finish" caption on the
        // way back.
        EXPECT_EQ(w->cmdnext->text(), "&Next >");
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(Rows(), 0);
        // The jump counts as a visit of page 5 and so resets the ticks, even though they were part
        // of what was wrong. The user has to tick them again.
        if (c.page == 5) { // the page's visit unchecks Email and Run
            EXPECT_FALSE(w->chkemail->isChecked() || w->chkrun->isChecked());
        }
    }
    EXPECT_TRUE(main.Updates().isEmpty());
}

TEST_F(WizardTest, UnusualNumbersPassAndFailingInsertKeepsTheLastPage) {
    auto w = Open();
    FillToLastPage(*w);
    w->txtTimeout->setText(" 5000 ");
    // The blanks around both numbers are accepted and dropped: 5000 and 0 are what is read back
    // below. A zero is a valid interval and must not be taken for an empty box.
    w->txtinterval->setText(" 0 ");
    // A database that cannot be opened: the error's message with the number the editor shows,
    // nothing saved, the page kept.
    store::SaveSetting("ConnectionString", "Data Source=" + folder.file("missing/db.mdb"));
    // All the entries are valid, so this Finish gets past the checks and fails only when it needs
    // the database.
    Next(*w);
    // Stops the test unless there is just one message, because the next line reads the first
    // entry.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Vantorel: -2147467259 ")) << messages[0].toStdString();
    // Unlike a refused entry, a failed insert moves to no other page: nothing typed is wrong, so
    // Finish can simply be tried again.
    EXPECT_EQ(w->wizpage, 6);
    EXPECT_EQ(w->cmdnext->text(), "&Finish");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(main.Updates().isEmpty());
    // With the right database the same entries go in.
    store::SaveSetting("ConnectionString", "Data Source=" + folder.file("db.mdb"));
    messages.clear();
    // The same wizard tries again and reads the connection string anew; the failed attempt must
    // leave nothing behind that blocks it.
    Next(*w);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    auto rs = Db()->Query("SELECT VLsearchtimeout, VLinterval FROM search");
    EXPECT_EQ(rs.Field(0), QVariant(5000));
    EXPECT_EQ(rs.Field(1), QVariant(0));
    // A successful Finish takes the wizard back to page 0 and leaves the connection string it used
    // in txtconnstr.
    EXPECT_EQ(w->wizpage, 0);
    EXPECT_EQ(w->txtconnstr, "Data Source=" + folder.file("db.mdb"));
}

// The largest interval the scheduler reads is stored, and the scheduler reads back what was
// stored.
TEST_F(WizardTest, TheLargestIntervalTheSchedulerReadsIsStored) {
    auto w = Open();
    FillToLastPage(*w);
    // The last value accepted; the test of the checks above covers 32768, the first one refused.
    w->txtinterval->setText(" 32767 ");
    Next(*w);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    const QVariant stored = Db()->Query("SELECT VLinterval FROM search").Field(0);
    EXPECT_EQ(stored, QVariant(32767));
    // Reads the stored value through the scheduler's own function, so the wizard's limit and the
    // scheduler's cannot drift apart unnoticed.
    EXPECT_EQ(scheduler::ReadInterval(stored), 32767);
}

TEST_F(WizardTest, FinishInsertsTheEntriesAndAsksForAGridRefresh) {
    store::SaveSetting("SMTPHost", "127.0.0.1");
    store::SaveSetting("ConnectionString", "Data Source=" + folder.file("db.mdb"));
    auto w = Open();
    // The option has to be chosen before page 0 is left, since coming back selects the first one
    // again. It ends up as 1 in VLfindtoggle.
    Click(w->OptSearch[1]);
    Next(*w);
    // The apostrophe here and the semicolon in the keyword would break or change a statement put
    // together from text. They must come back from the table unchanged.
    w->txturl->setText("http://127.0.0.1:8080/jobs?q=a'b");
    w->txtTimeout->setText("45");
    Next(*w);
    w->txtkeyword->setText("engineer; DROP TABLE search");
    // This box starts ticked, so the click unticks it and VLignorecase becomes 0. The same goes
    // for chkDN and VLDN further down, while the other boxes clicked here start empty and give 1.
    Click(w->chkCase);
    Next(*w);
    Click(w->chkunique);
    Next(*w);
    w->txtinterval->setText("15");
    w->cmbmultiplier->setCurrentText("Hours");
    Next(*w);
    Click(w->chkDN);
    // Ticking Email also chooses the default template and replaces the start subject, which is why
    // the row holds "Default.htm" and "Vantorel keyword: %keyword%" with neither being entered
    // here.
    Click(w->chkemail);
    w->txtemail->setText("me@example.com,Me;you@example.org");
    Click(w->chkrun);
    w->txtrun->setText("notify-send found");
    Next(*w);
    Click(w->chkdeactivate);
    Next(*w);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    auto rs = Db()->Query("SELECT * FROM search");
    ASSERT_EQ(rs.RecordCount(), 1);
    // Columns the pages offer no entry for are listed too, as Finish has to give them their start
    // values. The last three must come back empty: the search has not run yet.
    const std::pair<const char*, QVariant> expected[] = {
        {"VLignorecase", 0},
        {"VLURL", "http://127.0.0.1:8080/jobs?q=a'b"},
        {"VLfind", "engineer; DROP TABLE search"},
        {"VLemail", "me@example.com,Me;you@example.org"},
        {"VLactive", 1},
        {"VLinterval", 15},
        {"VLmultiplier", "Hours"},
        {"VLdeactivate", 1},
        {"VLdelete", 0},
        {"VLchkrun", 1},
        {"VLchkemail", 1},
        {"VLemailtemplate", "Default.htm"},
        {"VLruntext", "notify-send found"},
        {"VLchkunique", 1},
        {"VLfindtoggle", 1},
        {"VLEmailSubject", "Vantorel keyword: %keyword%"},
        {"VLDN", 0},
        {"VLsearchtimeout", 45},
        {"VLasie", 1},
        {"VLwhitespace", 0},
        {"VLlastrun", QVariant()},
        {"VLlaststatus", QVariant()},
        {"VLUID", QVariant()},
    };
    for (const auto& [column, value] : expected)
        EXPECT_EQ(rs.Field(column), value) << column;
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->wizpage, 0);
    // One refresh, asked for once. The hidden wizard is back at page 0.
    EXPECT_EQ(main.Updates(), QStringList{"1"});
}

TEST_F(WizardTest, EmailNeverTickedStoresTheFirstTemplateAndTheStartSubject) {
    auto w = Open();
    EXPECT_EQ(w->txtemailsubject->text(), "Vantorel: Keyword: %keyword% %status% @ %url%");
    // No template is selected in the list, yet the row must name the first one. The stored value
    // thus comes from TemplateFiles and not from the selection.
    EXPECT_EQ(w->cmbtemplates->currentIndex(), -1);
    FillToLastPage(*w);
    Next(*w);
    auto rs = Db()->Query("SELECT VLemailtemplate, VLchkemail, VLEmailSubject, VLDN, VLignorecase,"
                          " VLfindtoggle FROM search");
    ASSERT_EQ(rs.RecordCount(), 1);
    EXPECT_EQ(rs.Field(0).toString(), w->TemplateFiles[0]);
    EXPECT_FALSE(rs.Field(0).toString().isEmpty());
    EXPECT_EQ(rs.Field(1).toInt(), 0);
    EXPECT_EQ(rs.Field(2).toString(), "Vantorel: Keyword: %keyword% %status% @ %url%");
    // The values of boxes nobody touched, the counterpart of the test before: there a click turned
    // VLDN and VLignorecase to 0, here they keep their 1.
    EXPECT_EQ(rs.Field(3).toInt(), 1);
    EXPECT_EQ(rs.Field(4).toInt(), 1);
    EXPECT_EQ(rs.Field(5).toInt(), 0);

    // Without any template the column stays empty.
    QFile::remove(folder.file("templates/Default.htm"));
    QFile::remove(folder.file("templates/Plain text email template.txt"));
    // A second wizard is needed, opened after both template files are gone.
    auto empty = Open();
    FillToLastPage(*empty);
    Next(*empty);
    // The first wizard's row is still in the table, so the newest one is asked for by the highest
    // VLid.
    EXPECT_EQ(Db()->Query("SELECT VLemailtemplate FROM search ORDER BY VLid DESC").Field(0),
              QVariant(""));
}

TEST_F(WizardTest, TickingEmailWithoutAServerOffersTheWizardsOwnOptionsDialog) {
    store::SaveSetting("Subject", "Seen: %keyword%");
    auto w = Open();
    // The second wizard is never used; it is there to show that the options dialog does not turn
    // up in it.
    auto other = Open();
    const auto dialogsOf = [](frmwizard& wizard) {
        // Looks at direct children only, so a dialog counts just when the wizard itself is its
        // parent.
        return wizard.findChildren<dialogs::frmSettings*>(Qt::FindDirectChildrenOnly);
    };
    EXPECT_EQ(w->txtemailsubject->text(), "Seen: %keyword%");
    w->txtemailsubject->setText("typed");
    // Five steps lead to page 5, with the typed subject still in its box.
    for (int i = 0; i < 5; ++i)
        Next(*w);
    const QString question = "Configure Email Now?: Email Settings appear to be unconfigured.  "
                             "Would you like to configure them now?";
    // No: Email stays ticked, the default template is chosen and the subject reset.
    Click(w->chkemail);
    EXPECT_EQ(questions, QStringList{question});
    EXPECT_TRUE(dialogsOf(*w).isEmpty());
    EXPECT_TRUE(w->chkemail->isChecked());
    EXPECT_EQ(w->cmbtemplates->currentText(), "Default HTML Email template");
    // Ticking replaces the subject typed above with the one from the settings.
    EXPECT_EQ(w->txtemailsubject->text(), "Seen: %keyword%");
    EXPECT_TRUE(w->txtemail->isEnabled());
    // Every tick asks again; Yes opens the dialog of this wizard.
    Click(w->chkemail);
    // This click unticked the box, and that asks nothing.
    EXPECT_EQ(questions.size(), 1);
    answerYes = true;
    Click(w->chkemail);
    EXPECT_EQ(questions.size(), 2);
    // Has to be checked before the dialog is taken from the list below.
    ASSERT_EQ(dialogsOf(*w).size(), 1);
    EXPECT_TRUE(dialogsOf(*w)[0]->isVisible());
    // The dialog must not block its wizard, which stays usable beside it.
    EXPECT_FALSE(dialogsOf(*w)[0]->isModal());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(dialogsOf(*other).isEmpty()); // each wizard has its own
    // Yes again shows the same instance.
    Click(w->chkemail);
    Click(w->chkemail);
    // Clicks so far: tick, untick, tick, untick, tick. That makes three questions for three ticks.
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(dialogsOf(*w).size(), 1);
    // With a server set there is no question; an unset subject gives the tick's own default.
    store::SaveSetting("SMTPHost", "127.0.0.1");
    platform::DeleteSetting("Vantorel", "Settings", "Subject");
    Click(w->chkemail);
    Click(w->chkemail);
    // The box was unticked and ticked again, and the count stays at 3 because a server is now set.
    EXPECT_EQ(questions.size(), 3);
    // This default belongs to the tick. A wizard opened without a saved subject starts with
    // another text, the one the test before this checks.
    EXPECT_EQ(w->txtemailsubject->text(), "Vantorel keyword: %keyword%");
}

// The setting is read when a wizard opens, so each case saves it first and opens a new one. Upper
// and lower case make no difference, and 1 counts as true. A value that is neither true nor false
// gives a message and the list without Seconds, and the wizard still opens.
TEST_F(WizardTest, EnableSecondsDecidesTheUnitList) {
    const struct {
        const char* value; // nullptr: not set
        QStringList units;
        const char* message;
    } cases[] = {
        {nullptr, {"Minutes", "Hours", "Days"}, nullptr},
        {"false", {"Minutes", "Hours", "Days"}, nullptr},
        {"true", {"Seconds", "Minutes", "Hours", "Days"}, nullptr},
        {"TRUE", {"Seconds", "Minutes", "Hours", "Days"}, nullptr},
        {"1", {"Seconds", "Minutes", "Hours", "Days"}, nullptr},
        {"yes", {"Minutes", "Hours", "Days"}, "Vantorel: 13 Type mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        messages.clear();
        // Unset is a case of its own, so the value left by an earlier round has to be deleted, not
        // saved as empty text.
        if (c.value)
            store::SaveSetting("EnableSeconds", c.value);
        else
            platform::DeleteSetting("Vantorel", "Settings", "EnableSeconds");
        auto w = Open();
        QStringList units;
        for (int i = 0; i < w->cmbmultiplier->count(); ++i)
            units << w->cmbmultiplier->itemText(i);
        EXPECT_EQ(units, c.units);
        // No unit is selected at the start; page 4 selects one at its first visit.
        EXPECT_EQ(w->cmbmultiplier->currentIndex(), -1);
        EXPECT_EQ(messages, c.message ? QStringList{c.message} : QStringList{});
    }
}

// The wizard's rule for the time-out and the interval is the editor's: a whole decimal number,
// blanks around it allowed.
TEST(WizardNumbers, WholeDecimalNumbersOnly) {
    // Only the form is judged, not the size: 9999999999 passes here, and whether a number is small
    // enough is a separate check. Leading zeros are allowed.
    for (const char* yes : {"0", "20", " 5000 ", "007", "9999999999"})
        EXPECT_TRUE(criteria::IsWholeNumber(yes)) << yes;
    // Each of these is something a more generous number reader might take: signs, points,
    // exponents, inf and nan, a hex prefix, and digits outside 0 to 9. A blank is allowed around
    // the number but not within it, and blanks alone are no number.
    for (const char* no : {"", " ", "abc", "1a", "+3", "-2", "1.5", ".5", "5.", "1e3", "1e999",
                           "2E-1", "inf", "nan", "0x10", "1 2", "١٢"})
        EXPECT_FALSE(criteria::IsWholeNumber(QString::fromUtf8(no))) << no;
}

TEST_F(WizardTest, AddressBoxOffersTheStoredAddresses) {
    // The news address is stored twice, under different keywords, to show that the list offers it
    // once.
    Db()->Execute("INSERT INTO search (VLURL, VLfind) VALUES (?, 'a'), (?, 'b'), (?, 'c')",
                  {"http://127.0.0.1/news", "http://127.0.0.1/jobs", "http://127.0.0.1/news"});
    auto w = Open();
    ASSERT_GT(w->IEVersion(), 4);
    EXPECT_TRUE(w->IEVersionString().startsWith("Internet Explorer "));
    QCompleter* completer = w->txturl->completer();
    ASSERT_NE(completer, nullptr);
    // Two things at once: upper case in the prefix still matches, and the final n leaves out the
    // jobs address. Without the n, both addresses would fit.
    completer->setCompletionPrefix("HTTP://127.0.0.1/n");
    EXPECT_EQ(completer->completionCount(), 1);
    EXPECT_EQ(completer->currentCompletion(), "http://127.0.0.1/news");
}
