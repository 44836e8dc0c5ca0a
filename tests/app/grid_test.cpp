#include "platform/gui/icons.h"
#include "tests/app/gridwindow.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <thread>

using namespace gridtest;

namespace {

// The state pictures are told apart by their dominant colour, read from the pixels the grid
// shows: play green, pause amber, stop red, running blue.
QString Colour(const QIcon& icon) {
    const QImage image = icon.pixmap(13, 13).toImage().convertToFormat(QImage::Format_ARGB32);
    std::map<QString, int> votes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200 || c.hsvSaturation() < 100)
                continue;
            const int hue = c.hsvHue();
            const char* name = hue < 20 || hue >= 340 ? "red"
                               : hue < 60             ? "amber"
                               : hue < 170            ? "green"
                               : hue < 260            ? "blue"
                                                      : "other";
            ++votes[QString::fromLatin1(name)];
        }
    QString best = "none";
    int most = 0;
    for (const auto& [name, n] : votes)
        if (n > most) {
            best = name;
            most = n;
        }
    return best;
}

QString ExpectedColour(const QVariant& state) {
    if (state == 1)
        return "green";
    if (state == 2)
        return "red";
    if (state == 3)
        return "blue";
    return "amber";
}

} // namespace

TEST_F(GridWindow, LayoutHeaderPicturesAndToolTip) {
    const qint64 a = Insert(1), b = Insert(0), c = Insert(2), d = Insert(1), e = Insert(QVariant());
    Load();
    MarkRunning(d);
    ASSERT_EQ(grid().Rows(), 6);
    const QStringList header = {"X", "ID",      "Web Address",   "Keyword",
                                "T", "Frame",   "Email Address", "Last Start",
                                "S", "VLactive"};
    for (int c = 0; c < header.size(); ++c)
        EXPECT_EQ(grid().TextMatrix(0, c), header[c]);
    const int widths[] = {250, 600, 2500, 2000, 500, 800, 2500, 1100, 2000};
    for (int col = 0; col < 9; ++col) {
        // The unit column may be wider, so that its words show whole (test below).
        if (col == 5)
            EXPECT_GE(grid().columnWidth(col), platform::TwipsToPixels(widths[col]));
        else
            EXPECT_EQ(grid().columnWidth(col), platform::TwipsToPixels(widths[col])) << col;
    }
    const std::pair<qint64, int> states[] = {{a, 1}, {b, 0}, {c, 2}, {d, 3}, {e, 0}};
    for (auto [id, state] : states)
        EXPECT_EQ(Colour(grid().item(RowOf(id) - 1, 0)->icon()), ExpectedColour(state)) << id;
    EXPECT_TRUE(grid().toolTip().startsWith("Pause/Start an existing search by clicking"));
    // It shows over the cells too.
    const QPoint cell = CellPos(1, 2);
    QHelpEvent help(QEvent::ToolTip, cell, grid().viewport()->mapToGlobal(cell));
    QApplication::sendEvent(grid().viewport(), &help);
    EXPECT_EQ(QToolTip::text(), grid().toolTip());
}

TEST_F(GridWindow, HeaderClicksSortWithOneAlternatingDirection) {
    const qint64 a = Insert({{"VLURL", "b.example"}, {"VLfind", "zeta"}, {"VLactive", 1}});
    const qint64 b = Insert({{"VLURL", "c.example"}, {"VLfind", "alpha"}, {"VLactive", 0}});
    const qint64 c = Insert({{"VLURL", "a.example"}, {"VLfind", "mid"}, {"VLactive", 3}});
    auto ids = [](std::initializer_list<qint64> l) {
        QStringList s;
        for (qint64 id : l)
            s << QString::number(id);
        return s;
    };
    Load();
    EXPECT_EQ(grid().TextMatrix(0, 0), "X");

    HeaderClick(3); // Keyword, first click: ascending
    EXPECT_EQ(IdsShown(), ids({b, c, a}));
    EXPECT_EQ(grid().TextMatrix(0, 0), "O");
    HeaderClick(2); // Web Address: the direction goes on alternating
    EXPECT_EQ(IdsShown(), ids({b, a, c}));
    HeaderClick(0); // columns 0 and 9 apply the last order again
    EXPECT_EQ(IdsShown(), ids({b, a, c}));
    HeaderClick(9);
    EXPECT_EQ(IdsShown(), ids({b, a, c}));
    EXPECT_EQ(grid().TextMatrix(0, 0), "O");
    QTest::keyClick(w.get(), Qt::Key_F5); // a refresh does not sort again
    EXPECT_EQ(IdsShown(), ids({b, a, c}));

    // Hiding the inactive searches drops the order; the next header click filters and sorts.
    Entry("&Inactive Searches")->trigger();
    EXPECT_EQ(IdsShown(), ids({a, c}));
    EXPECT_EQ(grid().TextMatrix(0, 0), "X");
    EXPECT_EQ(store::GetSetting("DisplayInactive"), "false");
    HeaderClick(3); // ascending again after the descending click above
    EXPECT_EQ(IdsShown(), ids({c, a}));
    HeaderClick(3);
    EXPECT_EQ(IdsShown(), ids({a, c}));
    Entry("&Inactive Searches")->trigger();
    EXPECT_EQ(IdsShown(), ids({a, b, c}));
    EXPECT_EQ(store::GetSetting("DisplayInactive"), "true");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GridWindow, LeftClickOnTheStatePictureTogglesTheState) {
    const struct {
        QVariant before;
        QVariant after;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 3}, {QVariant(), 1}};
    QList<qint64> ids;
    for (const auto& c : cases)
        ids << Insert(c.before == 3 ? QVariant(1) : c.before);
    Load();
    MarkRunning(ids[3]);
    for (int i = 0; i < ids.size(); ++i) {
        Click(RowOf(ids[i]), 0);
        EXPECT_EQ(Value(ids[i], "VLactive"), cases[i].after) << i;
        EXPECT_EQ(Colour(grid().item(RowOf(ids[i]) - 1, 0)->icon()), ExpectedColour(cases[i].after))
            << i;
        EXPECT_EQ(w->updateID(), QString::number(ids[i]));
        EXPECT_EQ(grid().Row(), RowOf(ids[i]));
        EXPECT_EQ(grid().ColSel(), 8);
    }
    // A refresh shows the state as the click set it and lets go of the selection.
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(Value(ids[0], "VLactive"), 1);
    EXPECT_EQ(grid().Row(), 0);
    // A click on another column does not toggle.
    Click(RowOf(ids[0]), 3);
    EXPECT_EQ(Value(ids[0], "VLactive"), 1);
}

TEST_F(GridWindow, RightClickMenuFollowsTheClickedSearch) {
    const qint64 paused = Insert(0), active = Insert(1), noAddress = Insert(1, "");
    Load();
    const struct {
        qint64 id;
        bool start, pause, runNow, browse;
    } cases[] = {{paused, true, false, false, true},
                 {active, false, true, true, true},
                 {noAddress, false, true, true, false}};
    for (const auto& c : cases) {
        RightClick(c.id);
        EXPECT_TRUE(w->gridMenu()->isVisible()) << c.id;
        EXPECT_EQ(Entry("Start")->isEnabled(), c.start) << c.id;
        EXPECT_EQ(Entry("Pause")->isEnabled(), c.pause) << c.id;
        EXPECT_EQ(Entry("Run Now!")->isEnabled(), c.runNow) << c.id;
        EXPECT_EQ(Entry("Browse...")->isEnabled(), c.browse) << c.id;
        for (const char* always : {"Edit", "Duplicate", "Delete", "Clear cache", "Refresh"})
            EXPECT_TRUE(Entry(always)->isEnabled()) << always;
        EXPECT_EQ(w->editId(), QString::number(c.id));
        EXPECT_EQ(grid().Row(), RowOf(c.id));
        EXPECT_EQ(grid().Col(), 1);
        EXPECT_EQ(grid().ColSel(), 8);
        w->gridMenu()->hide();
    }
    // The right click changed no state, and a refresh does not open the menu again; with
    // nothing chosen, Edit has nothing to open.
    EXPECT_EQ(Value(paused, "VLactive"), 0);
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_FALSE(w->gridMenu()->isVisible());
    EXPECT_FALSE(Entry("&Entry")->isEnabled());
}

TEST_F(GridWindow, DragOverThreeRowsTargetsTheirIdsAndOpensTheMenu) {
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << Insert(i % 2);
    Load();
    const QString expected = QString("(%1,%2,%3)").arg(ids[1]).arg(ids[2]).arg(ids[3]);
    // Whole rows show chosen, as after a click on one, also while the drag goes on.
    auto wholeRows = [&] {
        bool whole = true;
        for (int r = 2; r <= 4; ++r)
            for (int c = 1; c <= 8; ++c)
                whole = whole && grid().selectionModel()->isSelected(grid().model()->index(r - 1, c));
        return whole;
    };
    for (int startColumn : {0, 1, 3}) {
        QWidget* vp = grid().viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(2, startColumn));
        QMouseEvent move(QEvent::MouseMove, CellPos(4, 5), vp->mapToGlobal(CellPos(4, 5)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        EXPECT_TRUE(wholeRows()) << startColumn;
        QTest::mouseRelease(vp, Qt::LeftButton, {}, CellPos(4, 5));
        EXPECT_TRUE(wholeRows()) << startColumn;
        EXPECT_EQ(w->selectedIDs(), expected) << startColumn;
        EXPECT_TRUE(w->gridMenu()->isVisible());
        EXPECT_FALSE(Entry("Edit")->isEnabled());
        for (const char* on : {"Run Now!", "Browse...", "Start", "Pause", "D&uplicate", "&Delete"})
            EXPECT_TRUE(Entry(on)->isEnabled()) << on;
        EXPECT_FALSE(Entry("&Entry")->isEnabled());
        EXPECT_TRUE(EditMenu()->isEnabled());
        w->gridMenu()->hide();
        // A click on one row ends the multi-row choice.
        Click(1, 2);
        EXPECT_EQ(w->selectedIDs(), "");
        EXPECT_EQ(w->updateID(), QString::number(ids[0]));
    }
}

TEST_F(GridWindow, ClicksAreIgnoredOnlyWhileCtrlIsHeld) {
    const qint64 id = Insert(0);
    Load();
    QTest::keyPress(&grid(), Qt::Key_Control);
    Click(RowOf(id), 0, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Value(id, "VLactive"), 0);
    QTest::keyRelease(&grid(), Qt::Key_Control);
    Click(RowOf(id), 0);
    EXPECT_EQ(Value(id, "VLactive"), 1);
}

TEST_F(GridWindow, DoubleClickOpensTheEditorForTheRow) {
    static QVariant opened;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { opened = a.Arg; }
    };
    const qint64 id = Insert(1);
    Insert(0);
    Load();

    // Until the editor class exists, Edit says why it cannot open.
    DoubleClick(RowOf(id), 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("5 ")) << messages[0].toStdString();
    EXPECT_FALSE(Entry("D&uplicate")->isEnabled());

    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    opened = {};
    DoubleClick(RowOf(id), 3);
    EXPECT_EQ(opened.toLongLong(), id) << messages.join("|").toStdString();
    EXPECT_EQ(Value(id, "VLactive"), 1); // a double click is not a state click
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(GridWindow, TheHundredAndFirstClickFailureEndsTheProgram) {
    const qint64 id = Insert(0);
    Load();
    // The database becomes unreadable behind the window's back.
    for (const char* f : {"db.mdb", "db.mdb-wal", "db.mdb-shm"})
        QFile::remove(folder.file(f));
    ASSERT_TRUE(QDir(folder.path()).mkdir("db.mdb"));
    w->refreshgrid(); // leaves the grid as it was
    EXPECT_EQ(IdsShown(), QStringList{QString::number(id)});
    const QPoint cell = CellPos(RowOf(id), 2);
    for (int i = 0; i < 100; ++i)
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cell);
    EXPECT_TRUE(messages.isEmpty());
    int code = -1;
    try {
        w->MSHFlexGrid1Click();
    } catch (const Ended& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("5 ")) << messages[0].toStdString();
    EXPECT_TRUE(
        messages[0].endsWith("  More than 100 errors, so exiting.  Check database and try again."));
    QFile log(folder.file("Vantorel.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        log.readAll().contains("More than 100 errors, so exiting.  Check database and try again."));
}

TEST_F(GridWindow, ARefreshRequestFromAnotherThreadIsServedDuringClearGridState) {
    const qint64 first = Insert(1);
    Load();
    RightClick(first);
    w->gridMenu()->hide();
    const qint64 added = Insert(0);
    std::thread([&] { w->EventUpdated(QString::number(added)); }).join();
    w->ClearGridState();
    EXPECT_EQ(RowOf(added), 2);
    EXPECT_EQ(grid().Row(), 0);
    EXPECT_EQ(w->editId(), "");
    EXPECT_FALSE(EditMenu()->isEnabled());
    EXPECT_FALSE(Entry("Start")->isEnabled());
    EXPECT_EQ(w->updateID(), ""); // nothing shows chosen, so nothing is
}

TEST_F(GridWindow, EmptyGridHasNoRowsAndClicksDoNothing) {
    Load();
    EXPECT_EQ(grid().Rows(), 0);
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(grid().viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w->gridMenu()->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GridWindow, TheHighlightFollowsTheChosenSearchesThroughEveryRequery) {
    // Keywords e, d, c, b, a: a sort by "Keyword" turns the list around.
    QList<qint64> ids;
    for (const char* keyword : {"e", "d", "c", "b", "a"})
        ids << Insert({{"VLfind", keyword}, {"VLactive", 1}, {"VLURL", "x"}});
    auto shown = [&](std::initializer_list<int> which) {
        QStringList s;
        for (int i : which)
            s << QString::number(ids[i]);
        return s;
    };
    Load();

    // Several rows: after the sort they are the two last rows, and Delete removes them.
    Drag(1, 2, 2, 2);
    w->gridMenu()->hide();
    HeaderClick(3);
    EXPECT_EQ(IdsShown(), shown({4, 3, 2, 1, 0}));
    EXPECT_EQ(Highlighted(), shown({1, 0}));
    EXPECT_EQ(w->selectedIDs(), QString("(%1,%2)").arg(ids[1]).arg(ids[0])); // as they show
    Entry("&Delete")->trigger();
    EXPECT_EQ(IdsShown(), shown({4, 3, 2}));

    // One row: a saved edit that moves it, then a worker's update that adds a row above it.
    Click(RowOf(ids[3]), 2);
    Db()->Execute("UPDATE search SET VLfind = 'zz' WHERE VLid = ?", {ids[3]});
    w->refreshgrid();
    EXPECT_EQ(IdsShown(), shown({4, 2, 3}));
    EXPECT_EQ(Highlighted(), shown({3}));
    const qint64 added = Insert({{"VLfind", "0"}, {"VLactive", 1}});
    w->refreshgrid();
    EXPECT_EQ(RowOf(added), 1);
    EXPECT_EQ(Highlighted(), shown({3}));
    EXPECT_EQ(w->editId(), QString::number(ids[3]));
    EXPECT_EQ(w->updateID(), QString::number(ids[3]));

    // A chosen search that the inactive filter hides drops out; with none left nothing is chosen.
    Db()->Execute("UPDATE search SET VLactive = 0 WHERE VLid = ?", {ids[3]});
    Entry("&Inactive Searches")->trigger();
    EXPECT_EQ(RowOf(ids[3]), -1);
    EXPECT_EQ(Highlighted(), QStringList());
    EXPECT_EQ(w->editId(), "");
    EXPECT_EQ(w->updateID(), "");
    EXPECT_FALSE(EditMenu()->isEnabled());
    EXPECT_FALSE(Entry("D&uplicate")->isEnabled());
    EXPECT_FALSE(Entry("&Delete")->isEnabled());

    // Of several chosen, the one deleted elsewhere drops out and the other stays chosen.
    Drag(RowOf(ids[4]), 1, RowOf(ids[2]), 1);
    w->gridMenu()->hide();
    Db()->Execute("DELETE FROM search WHERE VLid = ?", {ids[4]});
    w->refreshgrid();
    EXPECT_EQ(Highlighted(), shown({2}));
    EXPECT_EQ(w->selectedIDs(), "");
    EXPECT_EQ(w->updateID(), QString::number(ids[2]));
    Entry("&Delete")->trigger();
    EXPECT_EQ(IdsShown(), QStringList{QString::number(added)});
}

TEST_F(GridWindow, MainMenuTree) {
    Load();
    // Menu, entry ("-" a separator), shown, enabled, checked, shortcut; as the window stands
    // after its start-up.
    const struct {
        const char* menu;
        const char* entry;
        bool shown = true;
        bool enabled = true;
        bool checked = false;
        const char* shortcut = "";
    } tree[] = {
        {"&File", "&New..."},
        {"&File", "&Wizard..."},
        {"&File", "-"},
        {"&File", "&Exit"},
        {"&Edit", "&Entry", true, false},
        {"&Edit", "D&uplicate", true, false},
        {"&Edit", "&Delete", true, false},
        {"&Tools", "&Options..."},
        {"&Tools", "&AutoStart", false, true, true},
        {"&Tools", "&Log Events", false, true, true},
        {"&View", "Refresh", true, true, false, "F5"},
        {"&View", "-"},
        {"&View", "&Inactive Searches", true, true, true},
        {"&View", "&Log Window", false},
        {"&View", "&Status Detail", false, false},
        {"&View", "-"},
        {"&View", "Clear Log", false},
        {"&View", "View Log..."},
        {"&Help", "&Contents..."},
        {"&Help", "&Index..."},
        {"&Help", "&Search..."},
        {"&Help", "-"},
        {"&Help", "&Technical Support..."},
        {"&Help", "&Send Configuration"},
        {"&Help", "-"},
        {"&Help", "&About Vantorel..."},
    };
    QStringList menus;
    QList<QAction*> entries;
    for (QAction* top : w->menus()->actions()) {
        ASSERT_TRUE(top->menu()) << top->text().toStdString();
        menus << top->text();
        for (QAction* a : top->menu()->actions()) {
            a->setProperty("menu", top->text());
            entries << a;
        }
    }
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Tools", "&View", "&Help"}));
    ASSERT_EQ(entries.size(), int(std::size(tree)));
    for (int i = 0; i < entries.size(); ++i) {
        const auto& want = tree[i];
        QAction* a = entries[i];
        SCOPED_TRACE(std::string(want.menu) + " " + want.entry);
        EXPECT_EQ(a->property("menu").toString(), want.menu);
        if (QString(want.entry) == "-") {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->text(), want.entry);
        EXPECT_EQ(a->isVisible(), want.shown);
        // A hidden action reads as disabled: its own state shows while it is shown.
        a->setVisible(true);
        EXPECT_EQ(a->isEnabled(), want.enabled);
        a->setVisible(want.shown);
        EXPECT_EQ(a->isChecked(), want.checked);
        EXPECT_EQ(a->shortcut().toString(), want.shortcut);
    }
}

TEST_F(GridWindow, ADoubleClickOpensTheSearchUnderThePointer) {
    static QVariant opened;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { opened = a.Arg; }
    };
    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    const qint64 a = Insert(1), b = Insert(0);
    Load();
    Click(RowOf(a), 2);
    // With Ctrl held the clicks choose nothing; the double click still opens the search under
    // the pointer, and chooses it.
    QTest::keyPress(&grid(), Qt::Key_Control);
    const QPoint cell = CellPos(RowOf(b), 3);
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
    QTest::mousePress(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
    QTest::mouseRelease(grid().viewport(), Qt::LeftButton, Qt::ControlModifier, cell);
    QTest::keyRelease(&grid(), Qt::Key_Control);
    EXPECT_EQ(opened.toLongLong(), b);
    EXPECT_EQ(w->editId(), QString::number(b));
    EXPECT_EQ(Highlighted(), QStringList{QString::number(b)});
    EXPECT_EQ(Value(b, "VLactive"), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(GridWindow, CtrlReleasedAwayFromTheGridLeavesItWorking) {
    const qint64 id = Insert(0);
    Load();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* log = w->findChild<QPlainTextEdit*>("txtactionlog");
    ASSERT_TRUE(log);
    QWidget other;
    other.resize(100, 100);
    // Ctrl goes down in the grid and up where the grid does not see it.
    const struct {
        const char* away;
        std::function<QWidget*()> leave;
    } cases[] = {
        {"another field", [&]() -> QWidget* {
             log->setFocus();
             return log;
         }},
        {"another window", [&]() -> QWidget* {
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
             return &other;
         }},
    };
    for (const auto& c : cases) {
        grid().setFocus();
        const QVariant before = Value(id, "VLactive");
        QTest::keyPress(&grid(), Qt::Key_Control);
        QTest::keyRelease(c.leave(), Qt::Key_Control);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        Click(RowOf(id), 0);
        EXPECT_NE(Value(id, "VLactive"), before) << c.away;
    }
}

TEST_F(GridWindow, TheWindowKeepsItsSizeAndItsPartsFollowAForcedOne) {
    Insert(1);
    Load();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), w->minimumSize());
    // Nothing is squeezed: the status bar has the height it asks for, at the window's bottom.
    EXPECT_GE(w->statusBar()->height(), w->statusBar()->sizeHint().height());
    // A window manager that resizes the window all the same.
    for (const QSize& forced : {w->size() + QSize(300, 200), w->size()}) {
        w->windowHandle()->resize(forced);
        QApplication::processEvents();
        ASSERT_EQ(w->size(), forced);
        const QWidget* area = w->centralWidget();
        EXPECT_EQ(grid().geometry().right(), area->width() - 1);
        EXPECT_EQ(grid().geometry().bottom(), area->height() - 1);
        EXPECT_EQ(w->statusBar()->geometry().bottom(), forced.height() - 1);
        EXPECT_EQ(w->statusBar()->width(), forced.width());
    }
}

TEST_F(GridWindow, TheUnitWordsShowWholeInTheFrameColumn) {
    // At the desktop's font "Minutes" and "Seconds" are wider than the column's width in twips.
    for (const char* unit : {"Seconds", "Minutes", "Hours", "Days"})
        Insert({{"VLactive", 1}, {"VLURL", "127.0.0.1/page"}, {"VLfind", "word"},
                {"VLinterval", 5}, {"VLmultiplier", unit}});
    Load();
    ASSERT_EQ(grid().Rows(), 5);
    const QAbstractItemView& view = grid();
    EXPECT_GE(grid().columnWidth(5), view.sizeHintForColumn(5)) << grid().font().toString().toStdString();
}

TEST_F(GridWindow, WhatIsDeletedIsWhatIsHighlighted) {
    const qint64 a = Insert(1), b = Insert(1), c = Insert(1), d = Insert(1), e = Insert(1);
    Load();
    // A Refresh lets go of the highlight of several rows: the Delete key then has nothing to act on.
    Drag(RowOf(a), 2, RowOf(b), 2);
    w->gridMenu()->hide();
    Click(RowOf(a), 2, Qt::RightButton);
    w->gridMenu()->hide();
    Entry("Refresh")->trigger();
    EXPECT_EQ(Highlighted(), QStringList());
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(Count(), 5);

    // With Ctrl held the clicks choose nothing, so the highlight stays on the chosen search.
    Click(RowOf(c), 2);
    QTest::keyPress(&grid(), Qt::Key_Control);
    QWidget* vp = grid().viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, CellPos(RowOf(d), 2));
    QMouseEvent move(QEvent::MouseMove, CellPos(RowOf(e), 2),
                     vp->mapToGlobal(CellPos(RowOf(e), 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, CellPos(RowOf(e), 2));
    QTest::keyRelease(&grid(), Qt::Key_Control);
    EXPECT_EQ(Highlighted(), QStringList{QString::number(c)});
    Entry("&Delete")->trigger();
    EXPECT_EQ(Value(c, "VLid"), "(no row)");
    EXPECT_EQ(Value(d, "VLid"), d);
    EXPECT_EQ(Value(e, "VLid"), e);
}

TEST_F(GridWindow, ARequeryWhileTheButtonIsHeldLeavesTheDragWhereItBegan) {
    QList<qint64> ids;
    for (int i = 0; i < 6; ++i)
        ids << Insert(1);
    Load();
    QWidget* vp = grid().viewport();
    auto moveTo = [&](const QPoint& at) {
        QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    };
    auto idsOf = [&](int first, int last) {
        QStringList s;
        for (int r = first; r <= last; ++r)
            s << QString::number(ids[r - 1]);
        return s;
    };
    // As the scheduler does when a run ends: the grid requeries while the button is down, and
    // the table has changed meanwhile.
    auto requeryWhileHeld = [&] {
        Db()->Execute("UPDATE search SET VLlaststatus = 'F' WHERE VLid = ?", {ids[0]});
        w->refreshgrid();
    };

    // A drag from row 2 to row 4.
    QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(2, 2));
    requeryWhileHeld();
    moveTo(CellPos(4, 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, CellPos(4, 2));
    EXPECT_EQ(Highlighted(), idsOf(2, 4));
    EXPECT_EQ(w->selectedIDs(), "(" + idsOf(2, 4).join(",") + ")");
    EXPECT_TRUE(w->gridMenu()->isVisible());
    w->gridMenu()->hide();
    // The requery is not lost: it shows once the button is up.
    EXPECT_EQ(grid().TextMatrix(RowOf(ids[0]), 8), "F");

    // A slow click on row 2 that moves a few pixels chooses row 2 alone.
    Click(1, 2);
    QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(2, 2));
    requeryWhileHeld();
    moveTo(CellPos(2, 2) + QPoint(3, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, CellPos(2, 2) + QPoint(3, 0));
    EXPECT_EQ(Highlighted(), idsOf(2, 2));
    EXPECT_EQ(w->selectedIDs(), "");
    EXPECT_EQ(w->updateID(), QString::number(ids[1]));
    EXPECT_FALSE(w->gridMenu()->isVisible());

    // A window that blocks the main one takes the release: the refresh comes then, and the
    // press, which chose nothing, leaves the highlight on the chosen search.
    QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(3, 2));
    Db()->Execute("UPDATE search SET VLlaststatus = 'N' WHERE VLid = ?", {ids[0]});
    w->refreshgrid();
    EXPECT_EQ(grid().TextMatrix(RowOf(ids[0]), 8), "F");
    QDialog modal(w.get());
    modal.setModal(true);
    modal.show();
    EXPECT_EQ(grid().TextMatrix(RowOf(ids[0]), 8), "N");
    EXPECT_EQ(Highlighted(), idsOf(2, 2));
    EXPECT_EQ(w->updateID(), QString::number(ids[1]));
}

TEST_F(GridWindow, ADoubleClickOnAPictureOpensOnlyTheSearchItFirstClicked) {
    static QVariant opened;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { opened = a.Arg; }
    };
    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    // The first click pauses the search; with the inactive searches hidden it leaves the list
    // and the next search moves up under the pointer before the second click.
    for (const bool inactiveShown : {true, false}) {
        SCOPED_TRACE(inactiveShown ? "inactive shown" : "inactive hidden");
        SetUp();
        Db()->Execute("DELETE FROM search");
        const qint64 a = Insert(1), b = Insert(1);
        Load();
        if (!inactiveShown)
            Entry("&Inactive Searches")->trigger();
        opened = {};
        DoubleClick(RowOf(a), 0);
        EXPECT_EQ(Value(a, "VLactive"), 0);
        EXPECT_EQ(Value(b, "VLactive"), 1);
        if (inactiveShown) {
            EXPECT_EQ(opened.toLongLong(), a);
            EXPECT_EQ(w->editId(), QString::number(a));
            EXPECT_EQ(Highlighted(), QStringList{QString::number(a)});
        } else {
            EXPECT_FALSE(opened.isValid()) << opened.toLongLong();
            EXPECT_EQ(w->editId(), "");
            EXPECT_EQ(w->updateID(), "");
            EXPECT_EQ(Highlighted(), QStringList());
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        w.reset();
    }
}

TEST_F(GridWindow, AMenuOpenedDuringACommandsWaitShowsWhatItActsOn) {
    // The commands wait with the window's events running; meanwhile the user right-clicks
    // another search. Its menu stays open after the command, and what it acts on shows.
    const char* const commands[] = {"Duplicate", "Delete", "Refresh"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        SetUp();
        Db()->Execute("DELETE FROM search");
        const qint64 a = Insert(1), b = Insert(0), c = Insert(1);
        Load();
        RightClick(a);
        QTimer::singleShot(0, w.get(), [&] { RightClick(b); });
        Choose(command);
        ASSERT_TRUE(w->gridMenu()->isVisible());
        EXPECT_EQ(Highlighted(), QStringList{QString::number(b)});
        EXPECT_EQ(w->updateID(), QString::number(b));
        EXPECT_EQ(w->editId(), QString::number(b));
        // The entries are those of the paused search B.
        EXPECT_TRUE(Entry("Start")->isEnabled());
        EXPECT_FALSE(Entry("Pause")->isEnabled());
        EXPECT_TRUE(Entry("Browse...")->isEnabled());
        EXPECT_TRUE(Entry("Edit")->isEnabled());
        Choose("Delete");
        EXPECT_EQ(Value(b, "VLid"), "(no row)");
        EXPECT_EQ(Value(c, "VLid"), c);
        EXPECT_EQ(Value(a, "VLid").toString() == "(no row)", QString(command) == "Delete");
        w.reset();
    }
}

TEST_F(GridWindow, ADragBegunDuringACommandsWaitChoosesTheRowsItPasses) {
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << Insert(1);
    Load();
    QWidget* vp = grid().viewport();
    auto moveTo = [&](int row) {
        QMouseEvent move(QEvent::MouseMove, CellPos(row, 2), vp->mapToGlobal(CellPos(row, 2)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
    };
    // Duplicate waits; the user presses on row 2 meanwhile and lets go on row 4 after it.
    RightClick(ids[4]);
    QTimer::singleShot(0, w.get(), [&] {
        QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(2, 2));
        moveTo(3);
    });
    Choose("Duplicate");
    ASSERT_EQ(Count(), 6);
    moveTo(4);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, CellPos(4, 2));
    const QStringList dragged = {QString::number(ids[1]), QString::number(ids[2]),
                                 QString::number(ids[3])};
    EXPECT_EQ(Highlighted(), dragged);
    EXPECT_EQ(w->selectedIDs(), "(" + dragged.join(",") + ")");
    EXPECT_TRUE(w->gridMenu()->isVisible());
    // The copy shows once the button is up.
    EXPECT_NE(RowOf(ids[4] + 1), -1);
}

TEST_F(GridWindow, ASortOrFilterThatMovesTheHighlightScrollsItIntoView) {
    // The window keeps its size, which shows fewer than 14 rows: a search moved to row 14 or
    // below is out of view unless the grid follows it.
    auto visible = [&](qint64 id) {
        const QRect cell = grid().visualItemRect(grid().item(RowOf(id) - 1, 1));
        return grid().viewport()->rect().contains(cell);
    };
    auto deleteWithEditMenu = [&] { EditMenuKeys(Qt::Key_D); };

    // A sort: search 2 goes from row 2 to row 14 of 15.
    QList<qint64> ids;
    for (int i = 0; i < 15; ++i)
        ids << Insert(1);
    Load();
    Click(2, 2);
    HeaderClick(1);
    HeaderClick(1);
    ASSERT_EQ(RowOf(ids[1]), 14);
    EXPECT_EQ(Highlighted(), QStringList{QString::number(ids[1])});
    EXPECT_TRUE(visible(ids[1]));
    deleteWithEditMenu();
    EXPECT_EQ(Value(ids[1], "VLid"), "(no row)");
    EXPECT_EQ(Count(), 14);

    // Inactive searches shown again: the chosen active search moves below the paused ones.
    w.reset();
    Db()->Execute("DELETE FROM search");
    ids.clear();
    for (int i = 0; i < 20; ++i)
        ids << Insert(i < 15 ? 0 : 1);
    Load();
    Entry("&Inactive Searches")->trigger();
    Click(RowOf(ids[16]), 2);
    Entry("&Inactive Searches")->trigger();
    ASSERT_EQ(RowOf(ids[16]), 17);
    EXPECT_EQ(Highlighted(), QStringList{QString::number(ids[16])});
    EXPECT_TRUE(visible(ids[16]));

    // A requery that leaves the highlight where it was keeps the list where the user put it.
    Click(RowOf(ids[0]), 2);
    grid().scrollToBottom();
    ASSERT_FALSE(visible(ids[0]));
    w->refreshgrid();
    EXPECT_EQ(Highlighted(), QStringList{QString::number(ids[0])});
    EXPECT_FALSE(visible(ids[0]));
}

TEST_F(GridWindow, AfterTheEditorOpensTheEditMenuFollowsTheHighlight) {
    static QVariant opened;
    struct Editor : Launcher {
        void NewFormThread(const LaunchArgs& a) override { opened = a.Arg; }
    };
    platform::RegisterClass("Vantorel.clsfrmcriteria", [] { return std::make_unique<Editor>(); });
    enum class Open { DoubleClick, Enter, EditEntry };
    for (const Open how : {Open::DoubleClick, Open::Enter, Open::EditEntry}) {
        SCOPED_TRACE(int(how));
        SetUp();
        Db()->Execute("DELETE FROM search");
        const qint64 a = Insert(1), b = Insert(1);
        Load();
        opened = {};
        if (how == Open::DoubleClick) {
            DoubleClick(RowOf(b), 2);
        } else {
            Click(RowOf(b), 2);
            if (how == Open::Enter)
                QTest::keyClick(&grid(), Qt::Key_Return);
            else
                EditMenuKeys(Qt::Key_E);
        }
        EXPECT_EQ(opened.toLongLong(), b);
        EXPECT_EQ(Highlighted(), QStringList{QString::number(b)});
        EXPECT_TRUE(EditMenu()->isEnabled());
        for (const char* entry : {"&Entry", "D&uplicate", "&Delete"})
            EXPECT_TRUE(Entry(entry)->isEnabled()) << entry;
        EditMenuKeys(Qt::Key_D);
        EXPECT_EQ(Value(b, "VLid"), "(no row)");
        EXPECT_EQ(Value(a, "VLid"), a);
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        w.reset();
    }
}
