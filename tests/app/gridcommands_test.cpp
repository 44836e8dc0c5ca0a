/*
 * Drives the main window's grid with simulated clicks, drags, keys and menu entries, and checks
 * what a command leaves in the search table, in the grid and in the window's choice. The usual
 * path is Insert, then Load, then a choice of rows, then Choose or a key, and last a look at the
 * table through Value and Count, which open their own connection. The tests count on rows in id
 * order, so row r shows the r-th inserted search. A choice of several rows reads "(4,5,6)" in
 * selectedIDs(), while for one row that text is empty and updateID() names the search. Tests with
 * several rounds reuse one fixture object, so they must clear what the last round left in the
 * table, the messages and the window.
 */
#include "platform/clock.h"
#include "tests/app/gridwindow.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

using namespace gridtest;

namespace {

// Chooses the targets as a user does: a right click on one search, or a drag over several
// (which opens the menu by itself).
enum class Targets { One, Several };

} // namespace

// Targets::Several needs at least three searches inserted before Load, because its drag ends in
// row 3.
class GridCommand : public GridWindow {
protected:
    // Three searches in the rows 1 to 3; the single case chooses the first and right-clicks it.
    void Target(Targets t) {
        if (t == Targets::One) {
            Click(1, 2);
            Click(1, 2, Qt::RightButton);
        } else
            Drag(1, 2, 3, 2);
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(w->gridMenu()->isVisible());
    }
};

TEST_F(GridCommand, DeleteRemovesTheTargetsWithoutAsking) {
    for (Targets t : {Targets::One, Targets::Several}) {
        // The framework has run SetUp once already; the call here sets the hooks and settings
        // afresh for each round. It does not renew the folder, so the database file stays the
        // same.
        SetUp();
        messages.clear();
        // The first three become the rows 1 to 3 with the states active, paused and stopped, so
        // Delete is tried on each of them. The fourth lies below the drag and must survive both
        // rounds.
        const qint64 a = Insert(1), b = Insert(0), c = Insert(2), kept = Insert(1);
        Load();
        Target(t);
        Choose("Delete");
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(Value(a, "VLid"), "(no row)");
        // With one target both sides are false, as b still has its row; with several both are
        // true.
        EXPECT_EQ(Value(b, "VLid").toString() == "(no row)", t == Targets::Several);
        EXPECT_EQ(Value(c, "VLid").toString() == "(no row)", t == Targets::Several);
        EXPECT_EQ(Value(kept, "VLid"), kept);
        // Rows() counts the header row too: one search left gives 2 - 1 = 1.
        EXPECT_EQ(grid().Rows() - 1, Count());
        EXPECT_EQ(w->selectedIDs(), "");
        EXPECT_FALSE(EditMenu()->isEnabled());
        // Load builds the new window before it assigns it to w, so without this reset two windows
        // would exist for a moment in the next round.
        w.reset();
        Db()->Execute("DELETE FROM search");
    }
}

TEST_F(GridCommand, DuplicateMakesPausedCopiesWithoutCredentialsOrHistory) {
    // Every column checked below gets a value here, so a NULL in the copy can only mean that it
    // was left out, and an equal value that it was carried over.
    const qint64 a = Insert({{"VLURL", "127.0.0.1/a"},
                             {"VLfind", "word"},
                             {"VLactive", 1},
                             {"VLinterval", 5},
                             {"VLmultiplier", "Minutes"},
                             {"VLemail", "me@x"},
                             {"VLUID", "user"},
                             {"VLPWD", "secret"},
                             {"VLcolor", 255},
                             {"VLlastrun", QDateTime(QDate(2026, 12, 1), QTime(8, 0))},
                             {"VLlaststatus", "F"},
                             {"VLlastpos", 7},
                             {"VLlastline", "around"},
                             {"VLignorecase", 1},
                             {"VLdeactivate", 1},
                             {"VLchkemail", 1},
                             {"VLemailtemplate", "t.txt"},
                             {"VLEmailSubject", "s"},
                             {"VLDN", 1},
                             {"VLsearchtimeout", 9},
                             {"VLasie", 1},
                             {"VLwhitespace", 1},
                             {"VLruntext", "prog"},
                             {"VLchkrun", 1},
                             {"VLchkunique", 1},
                             {"VLfindtoggle", 1},
                             {"VLdelete", 1}});
    const qint64 b = Insert(2), c = Insert(0);
    Load();
    Target(Targets::One);
    Choose("Duplicate");
    // Counts on the table giving out ids one by one: if a, b and c are 1, 2 and 3, the copy is 4.
    const qint64 copy = c + 1;
    ASSERT_EQ(Count(), 4);
    // The source is active (1), so the 0 comes from the command and is not copied.
    EXPECT_EQ(Value(copy, "VLactive"), 0);
    for (const char* empty :
         {"VLUID", "VLPWD", "VLcolor", "VLlastrun", "VLlaststatus", "VLlastpos", "VLlastline"})
        EXPECT_TRUE(Value(copy, empty).isNull()) << empty;
    for (const char* same : {"VLURL", "VLfind", "VLinterval", "VLmultiplier", "VLemail",
                             "VLignorecase", "VLdeactivate", "VLchkemail", "VLemailtemplate",
                             "VLEmailSubject", "VLDN", "VLsearchtimeout", "VLasie", "VLwhitespace",
                             "VLruntext", "VLchkrun", "VLchkunique", "VLfindtoggle", "VLdelete"})
        EXPECT_EQ(Value(copy, same), Value(a, same)) << same;
    // The copy must show in the grid as well, without a new Load.
    EXPECT_NE(RowOf(copy), -1);

    // The rows 1 to 3 are still a, b and c, as the first copy has the highest id and stands in row
    // 4.
    Target(Targets::Several);
    Choose("Duplicate");
    EXPECT_EQ(Count(), 7);
    // The copies follow the order of their sources: with copy = 4 they are 5, 6 and 7 for a, b and
    // c, so copy + 2 = 6 belongs to b.
    EXPECT_EQ(Value(copy + 2, "VLURL"), Value(b, "VLURL"));
    for (qint64 id = copy + 1; id <= copy + 3; ++id)
        EXPECT_EQ(Value(id, "VLactive"), 0) << id;
    EXPECT_EQ(w->selectedIDs(), "");
}

TEST_F(GridCommand, PauseAndStartChangeOnlyTheirStatesAndRefreshOnlyOnAChange) {
    // The lists hold VLactive of the rows 1 to 3 before and after the command. Pause turns only 1
    // into 0, and Start turns only 0 and 2 into 1; 3 (running) and NULL stay. With one target the
    // other rows must not move: {1, 1, 1} becomes {0, 1, 1}.
    const struct {
        const char* entry;
        Targets targets;
        QVariantList before;
        QVariantList after;
    } cases[] = {
        {"Pause", Targets::Several, {1, 0, 3}, {0, 0, 3}},
        {"Pause", Targets::Several, {0, 2, 3}, {0, 2, 3}},
        {"Pause", Targets::One, {1, 1, 1}, {0, 1, 1}},
        {"Start", Targets::Several, {0, 2, 1}, {1, 1, 1}},
        {"Start", Targets::Several, {1, 3, QVariant()}, {1, 3, QVariant()}},
        {"Start", Targets::One, {2, 0, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        Db()->Execute("DELETE FROM search");
        QList<qint64> ids;
        // A running search goes in as active, because Load would turn a stored 3 into 1 anyway;
        // MarkRunning sets the 3 once the window is up.
        for (const QVariant& s : c.before)
            ids << Insert(s == 3 ? QVariant(1) : s);
        Load();
        for (int i = 0; i < ids.size(); ++i)
            if (c.before[i] == 3)
                MarkRunning(ids[i]);
        Target(c.targets);
        // The entry is enabled for a multi-row choice; for one row it follows the state.
        w->gridMenu()->hide();
        // MarkRunning refreshes the grid, so this row has to be inserted after it, or it would
        // show without any refresh by the command.
        const qint64 late = Insert(1); // shows only when the command refreshes
        QElapsedTimer took;
        took.start();
        Entry(c.entry)->trigger();
        bool changed = false;
        for (int i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(Value(ids[i], "VLactive"), c.after[i]) << c.entry << " " << i;
            changed = changed || c.after[i] != c.before[i];
        }
        // Holds in both directions: a change must bring the late row into the grid, and a command
        // that changed nothing must leave it out.
        EXPECT_EQ(RowOf(late) != -1, changed) << c.entry;
        // A command that changes something also waits before it returns; one with nothing to do
        // must skip that wait, which the time limit shows.
        if (!changed) {
            EXPECT_LT(took.elapsed(), 1500) << c.entry;
        }
        // The chosen searches stay chosen, as they stay highlighted.
        QStringList chosen;
        for (qint64 id : ids)
            chosen << QString::number(id);
        // For the ids 1, 2 and 3 a drag gives "(1,2,3)"; a single choice leaves the text empty.
        EXPECT_EQ(w->selectedIDs(),
                  c.targets == Targets::Several ? "(" + chosen.join(",") + ")" : QString());
        EXPECT_EQ(Highlighted(), c.targets == Targets::Several ? chosen : chosen.mid(0, 1));
        w.reset();
    }
}

TEST_F(GridCommand, RunNowStartsTheTargetsInThePassThatFollows) {
    // A local class cannot use the automatic variables of the function around it, so the list is
    // static. It then outlives the test, which is why it is cleared before use.
    static QStringList started;
    started.clear();
    struct FakeWorker : Launcher {
        void NewFormThread(const LaunchArgs& a) override { started << a.Arg.toString(); }
    };
    // TearDown takes the registration back, so the fake does not reach later tests.
    platform::RegisterClass("Vantorel.MTDemo", [] { return std::make_unique<FakeWorker>(); });
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 0));
    // With the clock held at 9:00 and the last run at 8:59, a search with an interval of one day
    // is next due at 8:59 tomorrow. Any start seen below therefore comes from the command and not
    // from the schedule.
    platform::SetClock([now] { return now; });
    // Ran a minute ago, due again only tomorrow.
    const Columns ranRecently = {{"VLinterval", 1},
                                 {"VLmultiplier", "Days"},
                                 {"VLURL", "x"},
                                 {"VLlastrun", now.addSecs(-60)}};
    auto row = [&](int state) {
        Columns c = ranRecently;
        c["VLactive"] = state;
        return Insert(c);
    };
    // The last search has the same schedule as the first and is not chosen in either round; it
    // shows that the pass starts nothing but the targets.
    const qint64 active = row(1), paused = row(0), stopped = row(2), other = row(1);
    Load();
    Target(Targets::One);
    Choose("Run Now!");
    EXPECT_EQ(started, QStringList{QString::number(active)});

    started.clear();
    // The rows 2 and 3 are the paused and the stopped search, so Run Now! must start searches in
    // these states as well, top row first.
    Drag(2, 1, 3, 1);
    Choose("Run Now!");
    EXPECT_EQ(started, (QStringList{QString::number(paused), QString::number(stopped)}));
    // The fake worker only notes its argument and finishes nothing, so the started searches keep
    // the state 3.
    for (qint64 id : {active, paused, stopped})
        EXPECT_EQ(Value(id, "VLactive"), 3) << id;
    EXPECT_EQ(Value(other, "VLactive"), 1);
    // Unlike Pause, Start and Browse, this command lets go of the choice.
    EXPECT_EQ(w->selectedIDs(), "");
    // TearDown resets the hooks but not the clock; without this line the fixed time would stay in
    // force for the tests that follow.
    platform::ResetClock();
}

TEST_F(GridCommand, ClearCacheForgetsTheInstanceStatusAndLastRun) {
    for (Targets t : {Targets::One, Targets::Several}) {
        SetUp();
        Db()->Execute("DELETE FROM search");
        QList<qint64> ids;
        for (int i = 0; i < 4; ++i)
            ids << Insert({{"VLactive", 1},
                           {"VLURL", "x"},
                           {"VLlaststatus", "F"},
                           {"VLlastpos", 3},
                           {"VLlastline", "text"},
                           {"VLlastrun", QDateTime(QDate(2026, 12, 1), QTime(8, 0))}});
        Load();
        Target(t);
        Choose("Clear cache");
        // The fourth search is outside both choices, so at least one row must keep its values in
        // each round.
        const int cleared = t == Targets::One ? 1 : 3;
        for (int i = 0; i < 4; ++i) {
            for (const char* col : {"VLlaststatus", "VLlastpos", "VLlastline", "VLlastrun"})
                EXPECT_EQ(Value(ids[i], col).isNull(), i < cleared) << col << " " << i;
            // The database alone is not enough: the text in column 8 must go for the cleared rows
            // and stay for the others, which needs a refreshed grid.
            EXPECT_EQ(grid().TextMatrix(RowOf(ids[i]), 8).isEmpty(), i < cleared) << i;
        }
        EXPECT_TRUE(messages.isEmpty());
        w.reset();
    }
}

TEST_F(GridCommand, BrowseOpensEachAddressWithAScheme) {
    const struct {
        const char* stored;
        const char* opened;
    } cases[] = {
        {"HTTP://Example.org/A", "HTTP://Example.org/A"},
        {"https://example.org/b", "https://example.org/b"},
        {"ftp://files.example/c", "ftp://files.example/c"},
        {"File:///tmp/page.html", "File:///tmp/page.html"},
        {"example.org/news", "http://example.org/news"},
        {"localhost:8080/x", "http://localhost:8080/x"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        Insert(1, c.stored);
        expected << c.opened;
    }
    Load();
    // The drag runs from the first data row to the last, so the addresses must be opened in the
    // order of the rows.
    Drag(1, 1, grid().Rows() - 1, 1);
    Choose("Browse...");
    EXPECT_EQ(opened, expected);
    // The searches stay chosen, as they stay highlighted.
    EXPECT_EQ(w->selectedIDs(), "(" + IdsShown().join(",") + ")");
    EXPECT_EQ(Highlighted(), IdsShown());

    // The opener of the fixture appends to this list, so the six addresses of the drag have to go
    // first.
    opened.clear();
    Target(Targets::One);
    Choose("Browse...");
    EXPECT_EQ(opened, QStringList{expected[0]});

    // An opener that fails says so and leaves the window usable.
    platform::SetShellOpener([](const QString&) { throw std::runtime_error("no opener"); });
    Target(Targets::One);
    Choose("Browse...");
    // Comparing the whole list also shows that the two Browse commands before it raised no
    // message.
    EXPECT_EQ(messages, QStringList{"5 no opener"});
}

TEST_F(GridCommand, DeleteKeyDeletesOnlyAfterARightButtonPress) {
    const qint64 a = Insert(1), b = Insert(1), c = Insert(1), d = Insert(1);
    Load();
    // A left click highlights the row but does not arm the Delete key, so the count stays at 4.
    Click(RowOf(a), 2);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Count(), 4);

    Click(RowOf(a), 2, Qt::RightButton);
    w->gridMenu()->hide();
    // Another key in between must neither delete anything nor disarm the Delete key that the right
    // press has armed.
    QTest::keyClick(&grid(), Qt::Key_X);
    EXPECT_EQ(Count(), 4);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Value(a, "VLid"), "(no row)");
    EXPECT_EQ(Count(), 3);

    // The rows are looked up again, because the removal of a moved the others up: b was in row 2
    // and is now in row 1.
    Drag(RowOf(b), 2, RowOf(c), 2);
    w->gridMenu()->hide();
    Click(RowOf(c), 2, Qt::RightButton); // a right click in the multi-row choice keeps it...
    w->gridMenu()->hide();
    EXPECT_EQ(w->selectedIDs(), QString("(%1,%2)").arg(b).arg(c));
    QTest::keyClick(&grid(), Qt::Key_Delete);
    // Of the three searches left, the two dragged over go with one key press: 3 - 2 = 1.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Value(d, "VLid"), d);
    // ...and after it nothing shows chosen, so the next press deletes nothing.
    EXPECT_EQ(Highlighted(), QStringList());
    EXPECT_EQ(w->selectedIDs(), "");
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Value(d, "VLid"), d);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GridCommand, ARightClickOutsideTheHighlightChoosesItsRowAlone) {
    // Rows 3 and 4 are dragged over and their menu is closed with Esc; then row 9, outside
    // them, is right-clicked and deleted with its menu's entry or with the Delete key.
    enum class Then { MenuEntry, DeleteKey };
    for (const Then then : {Then::MenuEntry, Then::DeleteKey}) {
        SCOPED_TRACE(then == Then::MenuEntry ? "menu entry" : "Delete key");
        SetUp();
        Db()->Execute("DELETE FROM search");
        // Row 9 shows ids[8], and 8 % 2 = 0 makes that search paused; this is why Start is enabled
        // below and Pause is not.
        QList<qint64> ids;
        for (int i = 0; i < 10; ++i)
            ids << Insert(i % 2);
        Load();
        Drag(3, 2, 4, 2);
        ASSERT_TRUE(w->gridMenu()->isVisible());
        QTest::keyClick(w->gridMenu(), Qt::Key_Escape);
        ASSERT_FALSE(w->gridMenu()->isVisible());
        Click(9, 2, Qt::RightButton);
        ASSERT_TRUE(w->gridMenu()->isVisible());
        EXPECT_EQ(Highlighted(), QStringList{QString::number(ids[8])});
        // The two ids of the drag must be dropped here. If they stayed, Delete would act on the
        // rows 3 and 4, which no longer show highlighted.
        EXPECT_EQ(w->selectedIDs(), "");
        EXPECT_EQ(w->updateID(), QString::number(ids[8]));
        // The menu is the one of the single search: Edit offered, Start for a paused search.
        EXPECT_TRUE(Entry("Edit")->isEnabled());
        EXPECT_TRUE(Entry("Start")->isEnabled());
        EXPECT_FALSE(Entry("Pause")->isEnabled());
        if (then == Then::MenuEntry) {
            Choose("Delete");
        } else {
            QTest::keyClick(w->gridMenu(), Qt::Key_Escape);
            QTest::keyClick(&grid(), Qt::Key_Delete);
        }
        // Collects whatever is missing from all ten, so a wrong row that went as well would show
        // too.
        QStringList gone;
        for (qint64 id : ids)
            if (Value(id, "VLid") == "(no row)")
                gone << QString::number(id);
        EXPECT_EQ(gone, QStringList{QString::number(ids[8])});
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        w.reset();
    }
}

TEST_F(GridCommand, EditMenuEntriesActOnTheClickedSearch) {
    const qint64 a = Insert(1);
    Insert(0);
    Load();
    // The captions with an access key belong to the main menu; Entry compares the whole text, so
    // "&Delete" and "Delete" are two different entries.
    EXPECT_FALSE(Entry("&Entry")->isEnabled());
    EXPECT_FALSE(Entry("D&uplicate")->isEnabled());
    Click(RowOf(a), 2);
    EXPECT_TRUE(EditMenu()->isEnabled());
    EXPECT_TRUE(Entry("&Entry")->isEnabled());
    Entry("D&uplicate")->trigger();
    EXPECT_EQ(Count(), 3);
    // Clicked again, so that Delete has a choice of its own, whatever Duplicate left chosen.
    Click(RowOf(a), 2);
    Entry("&Delete")->trigger();
    EXPECT_EQ(Value(a, "VLid"), "(no row)");
    EXPECT_FALSE(EditMenu()->isEnabled());
}

TEST_F(GridCommand, InactiveSearchesThatCannotSaveSaysSo) {
    Insert(0);
    Load();
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // A configuration folder below a plain file cannot be made, not even by root.
    QFile blocker(folder.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", folder.file("blocker/config").toLocal8Bit());
    Entry("&Inactive Searches")->trigger();
    // Put back before the first ASSERT, which may leave the test early and would pass the unusable
    // folder on to later tests.
    qputenv("XDG_CONFIG_HOME", config);
    // Has to be an ASSERT, as the next line reads the first message and there may be none.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("5 ")) << messages[0].toStdString();
    EXPECT_EQ(grid().Rows(), 2); // the grid still lists the paused search
}

TEST_F(GridCommand, ArrowKeysChooseTheRowTheyMoveTo) {
    // Three different addresses, so that a copy tells which search it was made from.
    const qint64 a = Insert(1, "127.0.0.1/a"), b = Insert(0, "127.0.0.1/b"),
                 c = Insert(1, "127.0.0.1/c");
    Load();
    Click(RowOf(a), 2);
    QTest::keyClick(&grid(), Qt::Key_Down);
    EXPECT_EQ(Highlighted(), QStringList{QString::number(b)});
    // The key must move the window's own idea of the chosen search along with the highlight, since
    // the menu commands go by it.
    EXPECT_EQ(w->updateID(), QString::number(b));
    EXPECT_EQ(w->editId(), QString::number(b));
    EXPECT_EQ(Value(b, "VLactive"), 0); // the picture column was not clicked
    Entry("D&uplicate")->trigger();
    ASSERT_EQ(Count(), 4);
    // The new row has the id c + 1; its address is the one of b, the row moved to, and not that of
    // a, the row clicked.
    EXPECT_EQ(Value(c + 1, "VLURL"), "127.0.0.1/b");

    // The same from below: Up leads from row 3 to row 2, again to b.
    Click(RowOf(c), 2);
    QTest::keyClick(&grid(), Qt::Key_Up);
    EXPECT_EQ(Highlighted(), QStringList{QString::number(b)});
    ASSERT_TRUE(Entry("&Delete")->isEnabled());
    Entry("&Delete")->trigger();
    EXPECT_EQ(Value(b, "VLid"), "(no row)");
    EXPECT_EQ(Value(a, "VLid"), a);
    EXPECT_EQ(Value(c, "VLid"), c);
}

TEST_F(GridCommand, ARightPressOnTheHeaderDoesNotArmTheDeleteKey) {
    const qint64 a = Insert(1);
    Insert(1);
    Load();
    // Leaves a highlighted, so there is a row the Delete key could remove if the header press
    // armed it.
    Click(RowOf(a), 2);
    QWidget* header = grid().horizontalHeader()->viewport();
    QTest::mouseClick(header, Qt::RightButton, {},
                      QPoint(grid().horizontalHeader()->sectionViewportPosition(3) + 4, 4));
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Value(a, "VLid"), a);
}

TEST_F(GridCommand, MenuKeyShiftF10AndEnterActOnTheCurrentRow) {
    // Static because the local struct below cannot use automatic variables. The name hides the
    // fixture's list of opened addresses within this test.
    static QVariant opened;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { opened = a.Arg; }
    };
    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    const qint64 a = Insert(1), b = Insert(0);
    Insert(1);
    Load();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } menuKeys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
    // Nothing chosen yet: no current row, nothing opens.
    for (const auto& k : menuKeys) {
        QTest::keyClick(&grid(), k.key, k.modifiers);
        EXPECT_FALSE(w->gridMenu()->isVisible()) << k.key;
    }
    QTest::keyClick(&grid(), Qt::Key_Return);
    EXPECT_FALSE(opened.isValid());

    // The click is on a and the key moves to b, so the checks below can tell the current row from
    // the clicked one.
    Click(RowOf(a), 2);
    QTest::keyClick(&grid(), Qt::Key_Down);
    for (const auto& k : menuKeys) {
        QTest::keyClick(&grid(), k.key, k.modifiers);
        ASSERT_TRUE(w->gridMenu()->isVisible()) << k.key;
        // The entries follow the paused search of the current row, as after a right click.
        EXPECT_TRUE(Entry("Start")->isEnabled());
        EXPECT_FALSE(Entry("Pause")->isEnabled());
        // For one paused search this entry is off, while for a choice of several rows it is
        // offered whatever their states.
        EXPECT_FALSE(Entry("Run Now!")->isEnabled());
        // A key press has no mouse position of its own, so the menu must be placed by the grid; it
        // has to touch the visible part of it.
        EXPECT_TRUE(w->gridMenu()->geometry().intersects(
            QRect(grid().viewport()->mapToGlobal(QPoint(0, 0)), grid().viewport()->size())));
        w->gridMenu()->hide();
    }
    QTest::keyClick(&grid(), Qt::Key_Return);
    EXPECT_EQ(opened.toLongLong(), b);

    // After the menu key the Delete key removes the current row, as after a right click.
    Click(RowOf(a), 2);
    // Again a left click and an arrow key, neither of which arms the Delete key; only the menu key
    // that follows does.
    QTest::keyClick(&grid(), Qt::Key_Down);
    QTest::keyClick(&grid(), Qt::Key_Menu);
    w->gridMenu()->hide();
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Value(b, "VLid"), "(no row)");
    EXPECT_EQ(Count(), 2);
}

TEST_F(GridCommand, AnOpenerThatCannotStartSaysSo) {
    Insert(1, "127.0.0.1/a");
    Load();
    // The log must be there, so that the message for View Log can only come from the opener and
    // not from a file that is missing.
    ASSERT_TRUE(QFile::exists(folder.file("Vantorel.log")));
    // The desktop's own opener, on a PATH where it cannot be found.
    platform::ResetShellOpener();
    const QByteArray path = qgetenv("PATH");
    // The temporary folder holds no opener in this test, so both commands fail at the start of the
    // process.
    qputenv("PATH", folder.path().toLocal8Bit());
    Target(Targets::One);
    Choose("Browse...");
    Entry("View Log...")->trigger();
    // Put back before the ASSERT, since a test that leaves early would keep the changed PATH for
    // the whole test process.
    qputenv("PATH", path);
    ASSERT_EQ(messages.size(), 2);
    for (const QString& m : messages)
        EXPECT_TRUE(m.startsWith("5 ")) << m.toStdString();
}

TEST_F(GridCommand, AfterPauseStartOrBrowseTheNextCommandActsOnTheHighlightedRows) {
    // Eight searches; one clicked first (or none), then rows 4 to 6 dragged over and a command
    // chosen for them; the next command must act on the rows that still show highlighted.
    enum class Then { EditDelete, EditDuplicate, DeleteKey };
    // The click on row 8 leaves a single choice behind, which the drag must replace. The last case
    // has no such click, so the highlight must also do when no single row was chosen before.
    const struct {
        const char* command;
        int state; // of every search, so that the command changes them
        bool clickFirst;
        Then then;
    } cases[] = {
        {"Pause", 1, true, Then::EditDelete},
        {"Start", 0, true, Then::EditDuplicate},
        {"Browse...", 1, true, Then::DeleteKey},
        {"Pause", 1, false, Then::EditDelete},
    };
    for (const auto& c : cases) {
        SetUp();
        Db()->Execute("DELETE FROM search");
        QList<qint64> ids;
        for (int i = 0; i < 8; ++i)
            ids << Insert(c.state, QString("127.0.0.1/%1").arg(i + 1));
        Load();
        SCOPED_TRACE(std::string(c.command) + (c.clickFirst ? " after a click" : ""));
        if (c.clickFirst)
            Click(8, 2);
        Drag(4, 2, 6, 2);
        w->gridMenu()->hide();
        // The menu is opened again with a right click in the highlight, as a user does.
        Click(5, 2, Qt::RightButton);
        Choose(c.command);
        const QStringList dragged = {QString::number(ids[3]), QString::number(ids[4]),
                                     QString::number(ids[5])};
        EXPECT_EQ(Highlighted(), dragged);
        // Taken after the first command, as only the second one may change the number of searches.
        const int before = Count();
        switch (c.then) {
        case Then::EditDelete:
            EXPECT_TRUE(Entry("&Delete")->isEnabled());
            Entry("&Delete")->trigger();
            break;
        case Then::EditDuplicate:
            EXPECT_TRUE(Entry("D&uplicate")->isEnabled());
            Entry("D&uplicate")->trigger();
            break;
        case Then::DeleteKey:
            QTest::keyClick(&grid(), Qt::Key_Delete);
            break;
        }
        // The eight searches become 11, and the three new ids after the last one must carry the
        // addresses of the rows 4 to 6 in that order.
        if (c.then == Then::EditDuplicate) {
            EXPECT_EQ(Count(), before + 3);
            QStringList copied;
            for (qint64 id = ids[7] + 1; id <= ids[7] + 3; ++id)
                copied << Value(id, "VLURL").toString();
            EXPECT_EQ(copied, (QStringList{"127.0.0.1/4", "127.0.0.1/5", "127.0.0.1/6"}));
        } else {
            // Eight less three leaves 5, and exactly the indexes 3 to 5, the rows 4 to 6, must be
            // gone.
            EXPECT_EQ(Count(), before - 3);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(Value(ids[i], "VLid").toString() == "(no row)", i >= 3 && i <= 5) << i;
        }
        w.reset();
    }
}

TEST_F(GridCommand, AnOpenerThatStartsButFailsSaysSo) {
    // The "%2F" must reach the opener as it is, neither decoded to a slash nor encoded once more.
    Insert(1, "127.0.0.1/a%2Fb");
    Load();
    // A stand-in for the desktop's opener, alone on PATH: it notes what it was given and ends
    // with the exit code of the case (4: xdg-open's "the action failed").
    platform::ResetShellOpener();
    const QByteArray path = qgetenv("PATH");
    for (const int exitCode : {4, 0}) {
        SCOPED_TRACE(exitCode);
        messages.clear();
        // The script appends, so lines of the first round would spoil the count in the second.
        QFile::remove(folder.file("given.txt"));
        QFile opener(folder.file("xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both openers write to the same file, hence ">>" and one line for each call. The script
        // works with the reduced PATH because the shell is given by its full path and echo is
        // built into it.
        opener.write(QString("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n")
                         .arg(folder.file("given.txt"))
                         .arg(exitCode)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", folder.path().toLocal8Bit());
        Target(Targets::One);
        Choose("Browse...");
        Entry("View Log...")->trigger();
        qputenv("PATH", path);
        // Gives an empty text as long as the file does not exist, so it can be polled from the
        // start.
        auto given = [&] {
            QFile f(folder.file("given.txt"));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // Counts line ends rather than text, so a line written only in part is not taken for a
        // whole one.
        ASSERT_TRUE(testing_support::WaitFor([&] { return given().count('\n') == 2; }, 20000));
        // The two openers run side by side.
        QStringList lines = given().split('\n', Qt::SkipEmptyParts);
        // Either opener may write first; sorted, the log's path, which begins with a slash, comes
        // before "http".
        lines.sort();
        EXPECT_EQ(lines, (QStringList{folder.file("Vantorel.log"), "http://127.0.0.1/a%2Fb"}));
        if (exitCode != 0) {
            // The script writes its line before it exits, so the messages can come later than the
            // two lines and need a wait of their own.
            ASSERT_TRUE(testing_support::WaitFor([&] { return messages.size() == 2; }, 20000))
                << messages.join("|").toStdString();
            messages.sort();
            EXPECT_EQ(messages, (QStringList{"5 The desktop's opener xdg-open could not open \"" +
                                                 folder.file("Vantorel.log") +
                                                 "\": the action failed (exit code 4).",
                                             "5 The desktop's opener xdg-open could not open "
                                             "\"http://127.0.0.1/a%2Fb\": the action failed (exit "
                                             "code 4)."}))
                << messages.join("|").toStdString();
        } else {
            // The condition is never true, so the whole time passes. With success there is no
            // event to wait for, and a wrong message needs the chance to arrive.
            testing_support::WaitFor([] { return false; }, 300);
            EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        }
    }
}

TEST_F(GridCommand, ACommandChosenDuringAnothersWaitActsOnWhatIsHighlightedThen) {
    // Ten searches; search 2 is clicked, rows 6 to 8 are dragged over and a command that waits
    // is chosen for them. During its wait the user deletes, with Edit > Delete (Alt+E, D) or
    // with the Delete key after a right click in the highlight. What goes is what shows
    // highlighted when the keys are pressed: rows 6 to 8, or nothing after a Refresh.
    enum class Then { EditMenu, DeleteKey };
    const struct {
        const char* command;
        int state; // of every search, so that Pause and Start change them and wait
    } cases[] = {{"Duplicate", 1}, {"Run Now!", 1}, {"Clear cache", 1}, {"Delete", 1},
                 {"Refresh", 1},   {"Pause", 1},    {"Start", 0}};
    for (const auto& c : cases)
        for (const Then then : {Then::EditMenu, Then::DeleteKey}) {
            SCOPED_TRACE(std::string(c.command) +
                         (then == Then::EditMenu ? ", then Alt+E, D" : ", then the Delete key"));
            SetUp();
            Db()->Execute("DELETE FROM search");
            QList<qint64> ids;
            for (int i = 0; i < 10; ++i)
                ids << Insert(c.state, QString("127.0.0.1/%1").arg(i + 1));
            Load();
            // Leaves an earlier single choice behind, which must not be what the second command
            // falls back on.
            Click(2, 2);
            Drag(6, 2, 8, 2);
            // The drag does not press the right button, so the Delete key has to be armed by a
            // right click within the highlight.
            if (then == Then::DeleteKey) {
                w->gridMenu()->hide();
                Click(7, 2, Qt::RightButton);
            }
            ASSERT_TRUE(w->gridMenu()->isVisible());
            const bool refresh = QString(c.command) == "Refresh";
            if (refresh && then == Then::EditMenu)
                QTest::keyClick(w->gridMenu(), Qt::Key_Escape);
            QStringList highlighted;
            bool offered = false, done = false;
            // Runs as soon as events are handled again, which is during the wait of the command
            // chosen below. The highlight is noted before the keys are sent, as they may change
            // it.
            QTimer::singleShot(0, w.get(), [&] {
                highlighted = Highlighted();
                offered = EditMenu()->isEnabled() && Entry("&Delete")->isEnabled();
                if (then == Then::EditMenu)
                    EditMenuKeys(Qt::Key_D);
                else
                    QTest::keyClick(&grid(), Qt::Key_Delete);
                done = true;
            });
            if (refresh && then == Then::EditMenu)
                QTest::keyClick(w.get(), Qt::Key_F5);
            else
                Choose(c.command);
            // Shows that the command did handle events before it returned; otherwise the checks
            // below would judge a step that had not run.
            ASSERT_TRUE(done);
            const QStringList dragged = {QString::number(ids[5]), QString::number(ids[6]),
                                         QString::number(ids[7])};
            EXPECT_EQ(highlighted.join(",").toStdString(),
                      refresh ? "" : dragged.join(",").toStdString());
            // Refresh clears the highlight, so the Edit menu must already be off during its wait;
            // in the other cases it must still be on.
            EXPECT_EQ(offered, !refresh);
            QStringList gone;
            for (qint64 id : ids)
                if (Value(id, "VLid") == "(no row)")
                    gone << QString::number(id);
            // Holds for the case Delete as well: the second Delete then meets the same three
            // searches, and no other may go with them.
            EXPECT_EQ(gone.join(",").toStdString(), refresh ? "" : dragged.join(",").toStdString());
            w.reset();
        }
}

TEST_F(GridCommand, WithNothingHighlightedNoEntryIsOfferedAndNoChoiceActs) {
    static QVariant edited;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { edited = a.Arg; }
    };
    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    Insert(1, "127.0.0.1/a");
    const qint64 paused = Insert(0, "127.0.0.1/b");
    Load();
    // Puts all fields of all rows into one list, so a single comparison finds a changed value, an
    // added row or a missing one.
    auto table = [&] {
        QStringList rows;
        for (auto rs = Db()->Query("SELECT * FROM search ORDER BY VLid"); !rs.eof(); rs.MoveNext())
            for (int c = 0; c < rs.FieldCount(); ++c)
                rows << rs.Field(c).toString();
        return rows;
    };
    // Taken after Load, as the start-up may change states itself.
    const QStringList before = table();
    // The paused search is chosen with a right click, then a Refresh lets go of it.
    RightClick(paused);
    w->gridMenu()->hide();
    // The right click has armed the Delete key and chosen a search; the Refresh must leave neither
    // of them with anything to act on.
    QTest::keyClick(w.get(), Qt::Key_F5);
    ASSERT_EQ(Highlighted(), QStringList());
    EXPECT_FALSE(EditMenu()->isEnabled());
    for (const char* caption : {"Edit", "Run Now!", "Start", "Pause", "Browse...", "Duplicate",
                                "Delete", "Clear cache", "&Entry", "D&uplicate", "&Delete"}) {
        QAction* entry = Entry(caption);
        EXPECT_FALSE(entry->isEnabled()) << caption;
        // A choice that arrives all the same acts on nothing.
        entry->setEnabled(true);
        // An action that is set disabled ignores trigger(), so the entry is enabled first to make
        // the call reach the command itself.
        entry->trigger();
    }
    QTest::keyClick(&grid(), Qt::Key_Delete);
    QTest::keyClick(&grid(), Qt::Key_Return);
    EXPECT_EQ(table(), before);
    // Covers the three ways to the editor used above: Edit, &Entry and the Enter key.
    EXPECT_FALSE(edited.isValid()) << edited.toLongLong();
    EXPECT_EQ(opened.join("|").toStdString(), "");
    EXPECT_EQ(messages.join("|").toStdString(), "");
}
