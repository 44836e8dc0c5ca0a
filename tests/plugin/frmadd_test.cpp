/*
 * Drives the dialog that schedules a page search, both directly and through the object that opens
 * it modally, and judges it by the rows in the database, the caught program starts and the caught
 * message boxes. The fixture points the global program folder at a temporary one and clears the
 * settings before a test makes its first dialog, because the database and the templates are found
 * through them. Caught boxes and starts pile up during a test, so a test that provokes several
 * clears them in between. A modal dialog blocks its caller, so what the user does in it is queued
 * on a zero timer before the call that opens it.
 */
#include "plugin/frmadd.h"
#include "plugin/iebho.h"

#include "platform/gui/icons.h"
#include "platform/gui/messagebox.h"
#include "platform/programfolder.h"
#include "platform/runprogram.h"
#include "platform/userstore.h"
#include "store/searchtable.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// One program start as the fixture's runner received it; nothing is really run.
struct Started {
    QString program;
    QStringList args;
};

// A dialog against a temporary program folder (with blanks and quotes in its name, as a user's
// folder may have) holding the shipped templates; program starts and message boxes are caught.
class AddDialog : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = temp.file(QStringLiteral("my 'add\"on"));
        ASSERT_TRUE(QDir().mkpath(programFolder + "/templates"));
        ASSERT_TRUE(QFile::copy(testing_support::SourceDir() + "/resources/templates/Default.htm",
                                programFolder + "/templates/Default.htm"));
        platform::SetProgramFolder(programFolder);
        // Settings outlive a test, and some tests below store values that make adding fail. With
        // this one absent, the dialog writes to db.mdb in the program folder, which is where
        // Rows() looks.
        platform::DeleteSetting("Vantorel", "Settings", "ConnectionString");
        platform::DeleteSetting("Tamblewick", "Settings", "EnableSeconds");
        platform::SetMessageBoxSink([this](const QString& text, const QString& caption) {
            messages << caption + ": " + text;
        });
        platform::SetProgramRunner([this](const QString& program, const QStringList& args) {
            started.push_back({program, args});
            // Read anew at each start, so a test can change startResult midway to make the next
            // start fail.
            return startResult;
        });
    }
    // Both hooks hold a pointer to this fixture and must be gone before it is destroyed.
    void TearDown() override {
        platform::ResetMessageBoxSink();
        platform::ResetProgramRunner();
    }

    // Builds the path itself instead of reading ConnectionString, so the table can be checked
    // whatever a test has put in that setting. Each call queries again; take a new Recordset to
    // see rows added since.
    platform::db::Recordset Rows() {
        return store::Connect("Data Source=" + programFolder + "/db.mdb")
            ->Query("SELECT * FROM search");
    }

    // A shown dialog with an address and a keyword.
    std::unique_ptr<plugin::frmAdd> Shown(const QString& url, const QString& keyword) {
        auto form = std::make_unique<plugin::frmAdd>();
        form->lblurl->setText(url);
        form->txtkeyword->setText(keyword);
        form->show();
        return form;
    }

    testing_support::TempFolder temp;
    QString programFolder;
    QStringList messages;
    std::vector<Started> started;
    // In order: whether the start worked, the system's error code and its text.
    platform::RunResult startResult{true, 0, {}};
};

TEST_F(AddDialog, UnitListFollowsEnableSeconds) {
    const QStringList withSeconds{"Seconds", "Minutes", "Hours", "Days"};
    const QStringList without{"Minutes", "Hours", "Days"};
    const struct {
        const char* value; // null: no setting
        QStringList units;
    } cases[] = {
        {"true", withSeconds}, {"TRUE", withSeconds}, {"false", without}, {nullptr, without}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        if (c.value)
            platform::SaveSetting("Tamblewick", "Settings", "EnableSeconds", c.value);
        else
            platform::DeleteSetting("Tamblewick", "Settings", "EnableSeconds");
        // A new dialog for each case, made after the setting is in place, since the list is
        // already filled when the constructor returns.
        plugin::frmAdd form;
        QStringList units;
        for (int i = 0; i < form.cmbmultiplier->count(); ++i)
            units << form.cmbmultiplier->itemText(i);
        EXPECT_EQ(units, c.units);
        // The first entry is preselected, so the default unit is Seconds with the setting on and
        // Minutes without it.
        EXPECT_EQ(form.cmbmultiplier->currentIndex(), 0);
        EXPECT_FALSE(form.cmbmultiplier->isEditable());
    }
}

TEST_F(AddDialog, OpensCollapsedAndTheLinkExpandsAndCollapses) {
    auto form = Shown("http://127.0.0.1/", "");
    // geometry() is in the parent's coordinates, so this comparison with the form's rectangle fits
    // only widgets placed directly on the form.
    const auto inside = [&](QWidget* w) { return form->rect().contains(w->geometry()); };
    // A twip is 1/1440 inch, 15 to a pixel at 96 dots per inch; there 1125 twips make 75 pixels,
    // and the 3705 of the expanded dialog 247.
    EXPECT_EQ(form->HeightTwips(), 1125);
    EXPECT_EQ(form->lbldetails->text(), "more...");
    EXPECT_TRUE(inside(form->txtkeyword) && inside(form->cmdAdd) && inside(form->lbldetails));
    // Collapsing works through the window's height: the options lie outside its rectangle. The
    // test is on position, not on visibility.
    EXPECT_FALSE(form->rect().intersects(form->frmOptions->geometry()));
    EXPECT_EQ(form->focusWidget(), form->txtkeyword);

    QTest::mouseClick(form->lbldetails, Qt::LeftButton);
    EXPECT_EQ(form->HeightTwips(), 3705);
    EXPECT_EQ(form->lbldetails->text(), "less");
    EXPECT_TRUE(inside(form->frmOptions) && inside(form->Frame1) && inside(form->cmdfull));

    QTest::mouseClick(form->lbldetails, Qt::LeftButton);
    EXPECT_EQ(form->HeightTwips(), 1125);
    EXPECT_EQ(form->lbldetails->text(), "more...");
}

// Every control shows whole, at the desktop's font and at a larger one: each caption fits its
// control, each control lies inside its frame, and the window keeps a margin on the right as on
// the left.
TEST_F(AddDialog, EveryControlFitsTheWindow) {
    // The font belongs to the whole application, so it is kept here and put back for the tests
    // that follow.
    const QFont desktop = QApplication::font();
    // Zero stands for the desktop's font left as it is.
    for (const qreal points : {0.0, 14.0}) {
        SCOPED_TRACE(points);
        if (points > 0) {
            QFont larger = desktop;
            larger.setPointSizeF(points);
            QApplication::setFont(larger);
        }
        auto form = Shown("http://127.0.0.1/", "word");
        QApplication::setFont(desktop);
        QTest::mouseClick(form->lbldetails, Qt::LeftButton);
        const int margin = form->lblkeyword->x();
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // The controls of the table: the window's own and its frames'.
            const bool control =
                w->parentWidget() == form.get() || w->parentWidget()->inherits("QGroupBox");
            // findChildren goes through all levels and also yields inner parts of controls, such
            // as those of a combo box; their parent is neither the form nor a group box, so they
            // are passed over.
            if (!control || !w->isVisibleTo(form.get()) || w == form->lblurl)
                continue;
            SCOPED_TRACE(w->metaObject()->className() + (" " + w->objectName().toStdString()));
            // Stays 0 for a control without a caption, such as a line edit, which leaves only its
            // height and place to be tested. For a button or a frame it is the text's width plus a
            // fixed extra: a button text of 40 pixels asks for 52.
            int need = 0;
            if (auto* button = qobject_cast<QPushButton*>(w))
                need = button->fontMetrics().horizontalAdvance(button->text()) + 12;
            else if (auto* frame = qobject_cast<QGroupBox*>(w))
                need = frame->fontMetrics().horizontalAdvance(frame->title()) + 16;
            else if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w))
                need = w->sizeHint().width();
            EXPECT_LE(need, w->width());
            EXPECT_LE(w->fontMetrics().height(), w->height());
            if (auto* frame = qobject_cast<QGroupBox*>(w->parentWidget())) {
                // Below the frame's title, inside its lines.
                const QRect inside = frame->contentsRect();
                EXPECT_GE(w->x(), inside.left());
                // Both sides are the last pixel inside, so they compare directly, without the 1
                // that is added against the form's width below.
                EXPECT_LE(w->geometry().right(), inside.right());
                EXPECT_GE(w->y(), frame->fontMetrics().height());
                EXPECT_LE(w->geometry().bottom(), inside.bottom());
            } else {
                // right() is the last pixel of the control, x + width - 1. A control at x 10 and
                // 90 wide has right() 99, so with a margin of 10 the form must be at least 110
                // wide.
                EXPECT_LE(w->geometry().right() + 1 + margin, form->width());
                EXPECT_LE(w->geometry().bottom() + 1, form->height());
            }
        }
    }
}

TEST_F(AddDialog, AddWithoutKeywordOrAddressDoesNothing) {
    for (const auto& [url, keyword] : {std::pair{"http://127.0.0.1/", ""}, std::pair{"", "word"}}) {
        auto form = Shown(url, keyword);
        QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
        // The refusal is silent: the dialog stays open for the missing entry, and no box tells of
        // it.
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->added());
    }
    EXPECT_EQ(Rows().RecordCount(), 0);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddDialog, AddStoresTheDefaultRowStartsTheProgramInTheBackgroundAndHides) {
    auto form = Shown("http://127.0.0.1:8080/page", "<b>bold</b> word");
    QTest::mouseClick(form->cmdAdd, Qt::LeftButton);

    platform::db::Recordset rs = Rows();
    ASSERT_EQ(rs.RecordCount(), 1);
    const QVariantMap expected{
        {"VLignorecase", 1},
        {"VLURL", "http://127.0.0.1:8080/page"},
        {"VLfind", "<b>bold</b> word"},
        {"VLemail", ""},
        {"VLactive", 1},
        {"VLinterval", 10},
        {"VLmultiplier", "Minutes"},
        {"VLdeactivate", 0},
        {"VLdelete", 0},
        {"VLchkrun", 0},
        {"VLchkemail", 0},
        // The template list's default entry, by its file name.
        {"VLemailtemplate", "Default.htm"},
        {"VLruntext", ""},
        {"VLchkunique", 1},
        {"VLfindtoggle", 0},
        {"VLEmailSubject", "Search Event Notification"},
        {"VLDN", 1},
        {"VLsearchtimeout", 20},
        {"VLasie", 1},
        {"VLwhitespace", 0},
    };
    // Compared as text, so a number and its digits stored as a string count as equal: this checks
    // values, not column types.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(rs.Field(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    // A null column reads as an invalid variant; adding a search does not count as running it.
    EXPECT_FALSE(rs.Field("VLlastrun").isValid());

    ASSERT_EQ(started.size(), 1u);
    // No such file exists in the temporary folder, yet the start is attempted. Only the button for
    // the full application looks for the file first.
    EXPECT_EQ(started[0].program, programFolder + "/vantorel");
    EXPECT_EQ(started[0].args, QStringList{"/background"});
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->added());
    EXPECT_TRUE(messages.isEmpty());
}

// Without the default template the search names its file all the same, and mails as soon as
// the template is back.
TEST_F(AddDialog, WithoutTheDefaultTemplateTheRowNamesItsFile) {
    ASSERT_TRUE(QFile::remove(programFolder + "/templates/Default.htm"));
    QFile other(programFolder + "/templates/Report.htm");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<title>Weekly report</title>\n");
    other.close();
    // The first round has Report.htm in the folder, the second no template at all. Neither the
    // other template nor an empty name may end up in the row.
    for (const bool otherTemplate : {true, false}) {
        if (!otherTemplate) {
            ASSERT_TRUE(other.remove());
        }
        auto form = Shown("http://127.0.0.1/", "word");
        QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    }
    platform::db::Recordset rs = Rows();
    ASSERT_EQ(rs.RecordCount(), 2);
    for (; !rs.eof(); rs.MoveNext()) {
        EXPECT_EQ(rs.Field("VLemailtemplate").toString(), "Default.htm");
    }
}

// A selection is stored whole, however long: the keyword box holds what the host accepts.
TEST_F(AddDialog, ALongSelectionIsStoredWhole) {
    QString selection;
    // Each paragraph carries its own number, so a piece lost or repeated in the middle would show,
    // and the accented letter tests the encoding. The length is about three times the 32767
    // characters at which a QLineEdit cuts its text by default.
    for (int i = 0; selection.size() < 100000; ++i)
        selection += QStringLiteral("<p>quokka %1 \u00e9</p>").arg(i);
    plugin::IEBHO bho;
    // Queued before the call below, which returns only when the dialog is done. The timer fires in
    // the dialog's own event loop, by which time bho.dialog() exists.
    QTimer::singleShot(0, [&] { QTest::mouseClick(bho.dialog()->cmdAdd, Qt::LeftButton); });
    ASSERT_EQ(bho.ScheduleCurrentPage("http://127.0.0.1/long", selection),
              plugin::IEBHO::Outcome::Added);
    platform::db::Recordset rs = Rows();
    ASSERT_EQ(rs.RecordCount(), 1);
    const QString stored = rs.Field("VLfind").toString();
    // The sizes are compared first so that a cut shows as two numbers; the comparison of the texts
    // is a plain truth test, to keep 100000 characters out of the failure message.
    EXPECT_EQ(stored.size(), selection.size());
    EXPECT_TRUE(stored == selection);
}

TEST_F(AddDialog, ValuesAreStoredExactlyAsTyped) {
    // The quotes would end an SQL string early if the values were pasted into the statement, and
    // the rest of the keyword would then be read as SQL.
    const QString url = "http://127.0.0.1/it's \"here\"?q='a'";
    const QString keyword = "don't say \"never\"; DROP TABLE search; --";
    for (const bool reverse : {true, false}) {
        auto form = Shown(url, keyword);
        QTest::mouseClick(form->lbldetails, Qt::LeftButton);
        form->chkreverse->setChecked(reverse);
        form->chkemail->setChecked(true);
        // Checked by default, which gives the 1 in VLDN of the default row; unchecking it must
        // give 0. In the same way chkreverse decides VLfindtoggle.
        form->chksystray->setChecked(false);
        form->txtemail->setText("o'neil@example.org");
        form->txtinterval->setText("3");
        form->cmbmultiplier->setCurrentText("Days");
        QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    }
    platform::db::Recordset rs = Rows();
    ASSERT_EQ(rs.RecordCount(), 2);
    // The rows are expected in the order they were added, the reversed search first.
    for (const int reverse : {1, 0}) {
        EXPECT_EQ(rs.Field("VLURL").toString(), url);
        EXPECT_EQ(rs.Field("VLfind").toString(), keyword);
        EXPECT_EQ(rs.Field("VLemail").toString(), "o'neil@example.org");
        EXPECT_EQ(rs.Field("VLfindtoggle").toInt(), reverse);
        EXPECT_EQ(rs.Field("VLchkemail").toInt(), 1);
        EXPECT_EQ(rs.Field("VLDN").toInt(), 0);
        EXPECT_EQ(rs.Field("VLinterval").toInt(), 3);
        EXPECT_EQ(rs.Field("VLmultiplier").toString(), "Days");
        rs.MoveNext();
    }
}

TEST_F(AddDialog, EmptyConnectionStringDoesNothing) {
    platform::SaveSetting("Vantorel", "Settings", "ConnectionString", "");
    auto form = Shown("http://127.0.0.1/", "word");
    QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    // This goes further than counting rows: no database file has been created at all.
    EXPECT_FALSE(QFile::exists(programFolder + "/db.mdb"));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddDialog, FailuresShowTheirBoxAndKeepTheDialog) {
    // An interval that is not a whole number: nothing stored.
    auto form = Shown("http://127.0.0.1/", "word");
    form->txtinterval->setText("ten");
    QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    // The boxes end with Visual Basic's run-time error numbers and texts: 13 for a value of the
    // wrong type, 53 for a missing file, 6 for overflow.
    EXPECT_TRUE(messages[0].endsWith(": 13 Type mismatch"));
    EXPECT_EQ(Rows().RecordCount(), 0);
    EXPECT_TRUE(form->isVisible());

    // The program cannot be started: the row stays inserted, the dialog stays shown.
    messages.clear();
    // The same dialog goes on with a corrected entry, which shows that a failure leaves it usable.
    form->txtinterval->setText("10");
    startResult = {false, ENOENT, "No such file or directory"};
    QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].endsWith(": 53 File not found"));
    EXPECT_EQ(Rows().RecordCount(), 1);
    EXPECT_TRUE(form->isVisible());
    // added() tells that the whole operation went through, not that a row exists: here there is a
    // row, but the start failed.
    EXPECT_FALSE(form->added());

    // A database that cannot be opened.
    messages.clear();
    // Changed while the dialog is open and in force at the next click, so the connection string is
    // read for each add. Starts still fail at this point, yet the box shows 5 and not 53, because
    // the database is opened before the program is started.
    platform::SaveSetting("Vantorel", "Settings", "ConnectionString",
                          "Data Source=" + programFolder + "/no such folder/db.mdb");
    QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(": 5 ")) << messages[0].toStdString();
    EXPECT_TRUE(form->isVisible());
}

// The scheduler reads intervals from -32768 to 32767 only; a search stored with another never
// runs. Such an interval is refused as a number too large for it, before anything is stored.
TEST_F(AddDialog, AnIntervalTheSchedulerCannotReadIsRefused) {
    auto form = Shown("http://127.0.0.1/", "word");
    QTest::mouseClick(form->lbldetails, Qt::LeftButton);
    // 32768 and -32769 lie just outside the range. The last value has 20 digits and does not fit
    // 64 bits either, and it must still be reported as overflow and not as a type mismatch.
    for (const char* refused : {"40000", "32768", "-32769", "99999999999999999999"}) {
        SCOPED_TRACE(refused);
        messages.clear();
        form->txtinterval->setText(refused);
        QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].endsWith(": 6 Overflow")) << messages[0].toStdString();
        EXPECT_EQ(Rows().RecordCount(), 0);
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(form->isVisible());
    }
    messages.clear();
    for (const char* stored : {"32767", "-32768"}) {
        form->txtinterval->setText(stored);
        QTest::mouseClick(form->cmdAdd, Qt::LeftButton);
        // A successful add hides the dialog; it is shown again for the click of the next round.
        form->show();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    platform::db::Recordset rs = Rows();
    ASSERT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(rs.Field("VLinterval"), QVariant(32767));
    rs.MoveNext();
    EXPECT_EQ(rs.Field("VLinterval"), QVariant(-32768));
}

TEST_F(AddDialog, LaunchFullApplicationStartsTheProgramInFrontWhenItExists) {
    auto form = Shown("http://127.0.0.1/", "word");
    QTest::mouseClick(form->lbldetails, Qt::LeftButton);
    QTest::mouseClick(form->cmdfull, Qt::LeftButton);
    EXPECT_TRUE(started.empty());

    // An empty file is enough, since only its existence matters and the start itself is caught.
    QFile program(programFolder + "/vantorel");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    QTest::mouseClick(form->cmdfull, Qt::LeftButton);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, programFolder + "/vantorel");
    EXPECT_EQ(started[0].args, QStringList{"/front"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Rows().RecordCount(), 0);
}

TEST_F(AddDialog, BlankAddressShowsTheMessageAndNoDialog) {
    plugin::IEBHO bho;
    for (const QString url : {"", "about:blank", "  about:blank \t"}) {
        EXPECT_EQ(bho.ScheduleCurrentPage(url, "word"), plugin::IEBHO::Outcome::NoAddress);
        // The address is checked before a dialog is made, so none is left behind. Blanks and tabs
        // around the address do not hide an about:blank.
        EXPECT_EQ(bho.dialog(), nullptr);
    }
    EXPECT_EQ(messages, QStringList(3, "No URL Specified!: You must navigate to a valid URL "
                                       "before clicking on the quokkel."));
}

// The caption names the address as it is: "[*]" in an address is text, not the window's
// unsaved-changes mark, which the title bar would drop.
TEST_F(AddDialog, TheCaptionShowsTheAddressAsItIs) {
    plugin::IEBHO bho;
    // Qt shows a doubled mark as one literal mark, so runs of one, two and three can each go wrong
    // in their own way.
    for (const QString url : {"http://127.0.0.1/a?b[*]=1", "http://127.0.0.1/[*][*]c[*][*][*]",
                              "http://127.0.0.1/<b>x</b>"}) {
        QString shown;
        QTimer::singleShot(0, [&] {
            plugin::frmAdd& form = *bho.dialog();
            // The native window's title is what remains after Qt has handled the marks;
            // windowTitle() would return the text as it was before that.
            shown = form.windowHandle()->title();
            form.close();
        });
        EXPECT_EQ(bho.ScheduleCurrentPage(url, ""), plugin::IEBHO::Outcome::Closed);
        EXPECT_EQ(shown, "Schedule search of " + url) << shown.toStdString();
    }
}

TEST_F(AddDialog, OneDialogPerConnectionKeepsItsEntriesAfterAddAndStartsAfreshAfterAClose) {
    plugin::IEBHO bho;
    const QString longUrl = "http://127.0.0.1/" + QString(150, u'x');
    QString caption, shownUrl;
    QPoint position;
    // The user, while the modal dialog is open.
    const auto whileShown = [&](const std::function<void(plugin::frmAdd&)>& act) {
        // act is copied because the parameter is gone by the time the timer fires; the other
        // captures refer to variables of the test, which outlive the dialog.
        QTimer::singleShot(0, [&, act] {
            plugin::frmAdd& form = *bho.dialog();
            // Taken before act runs, since act may close the dialog.
            caption = form.windowTitle();
            shownUrl = form.lblurl->text();
            position = form.pos();
            act(form);
        });
    };

    whileShown([](plugin::frmAdd& form) {
        EXPECT_EQ(form.txtkeyword->text(), "<b>bold</b>");
        form.txtinterval->setText("25");
        form.chkemail->setChecked(true);
        QTest::mouseClick(form.cmdAdd, Qt::LeftButton);
    });
    EXPECT_EQ(bho.ScheduleCurrentPage(longUrl, "<b>bold</b>"), plugin::IEBHO::Outcome::Added);
    // The address has 17 + 150 = 167 characters. The caption keeps the first 100, while the label
    // in the dialog holds them all.
    EXPECT_EQ(caption, "Schedule search of " + longUrl.left(100));
    EXPECT_EQ(shownUrl, longUrl);
    // At 96 dots per inch this is 40 pixels from the left and 20 from the top.
    EXPECT_EQ(position, QPoint(platform::TwipsToPixels(600), platform::TwipsToPixels(300)));

    // No selection: the keyword box keeps what it held, and so do the other entries.
    whileShown([](plugin::frmAdd& form) {
        EXPECT_EQ(form.txtkeyword->text(), "<b>bold</b>");
        EXPECT_EQ(form.txtinterval->text(), "25");
        EXPECT_TRUE(form.chkemail->isChecked());
        form.close();
    });
    EXPECT_EQ(bho.ScheduleCurrentPage("http://127.0.0.1/two", ""), plugin::IEBHO::Outcome::Closed);
    EXPECT_EQ(shownUrl, "http://127.0.0.1/two");

    // The close in the second round discarded the entries, so the interval is back at 10 and the
    // box is unchecked. The add in the first round had only hidden the dialog, which is why 25 was
    // still there in the second.
    whileShown([](plugin::frmAdd& form) {
        EXPECT_EQ(form.txtkeyword->text(), "");
        EXPECT_EQ(form.txtinterval->text(), "10");
        EXPECT_FALSE(form.chkemail->isChecked());
        form.close();
    });
    EXPECT_EQ(bho.ScheduleCurrentPage("http://127.0.0.1/three", ""),
              plugin::IEBHO::Outcome::Closed);
    // Only the first round added a search; closing the dialog stores nothing.
    EXPECT_EQ(Rows().RecordCount(), 1);
}

} // namespace
