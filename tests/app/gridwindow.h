#pragma once
// A loaded main window over a real db.mdb in a temporary program folder, with the process end,
// the message box and the shell opener caught, and helpers that click the grid as a user does.
#include "app/frmmain.h"
#include "platform/apartment.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "platform/shell.h"
#include "platform/userstore.h"
#include "store/launcher.h"
#include "store/searchtable.h"
#include "store/settings.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace gridtest {

struct Ended {
    int code;
};

// Columns of a test row; what is not given stays NULL (a never-due search: no interval).
using Columns = std::map<QString, QVariant>;

class GridWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(folder.path());
        platform::SetEndProcessHook([](int code) { throw Ended{code}; });
        platform::SetMessageBoxSink(
            [this](const QString& text, const QString&) { messages << text; });
        platform::SetShellOpener([this](const QString& target) { opened << target; });
        for (const char* key : {"LogEvents", "ConnectionString", "DisplayInactive", "24Hours"})
            platform::DeleteSetting("Vantorel", "Settings", key);
        { auto db = Db(); } // makes the file with its table
    }
    void TearDown() override {
        if (w && w->gridMenu())
            w->gridMenu()->hide();
        w.reset();
        platform::SetEndProcessHook({});
        platform::ResetMessageBoxSink();
        platform::ResetShellOpener();
        platform::UnregisterClass("Vantorel.MTDemo");
        platform::UnregisterClass("Vantorel.clsfrmcriteria");
    }

    std::unique_ptr<platform::db::Connection> Db() {
        return store::Connect("Data Source=" + folder.file("db.mdb"));
    }
    qint64 Insert(const Columns& columns) {
        QStringList names, marks;
        QVariantList values;
        for (const auto& [name, value] : columns) {
            names << name;
            marks << "?";
            values << value;
        }
        auto db = Db();
        if (names.isEmpty())
            db->Execute("INSERT INTO search (VLURL) VALUES (NULL)");
        else
            db->Execute("INSERT INTO search (" + names.join(",") + ") VALUES (" + marks.join(",") +
                            ")",
                        values);
        return db->Query("SELECT max(VLid) FROM search").Field(0).toLongLong();
    }
    qint64 Insert(const QVariant& state, const QString& url = "127.0.0.1/page") {
        return Insert({{"VLactive", state}, {"VLURL", url}, {"VLfind", "word"}});
    }
    QVariant Value(qint64 id, const QString& column) {
        auto rs = Db()->Query("SELECT " + column + " FROM search WHERE VLid = ?", {id});
        return rs.eof() ? QVariant("(no row)") : rs.Field(0);
    }
    int Count() { return Db()->Query("SELECT count(*) FROM search").Field(0).toInt(); }

    void Load() {
        w = std::make_unique<frmMain>();
        w->Load();
        w->show();
        QApplication::processEvents();
    }
    MSHFlexGrid& grid() { return *w->grid(); }
    // The grid row (1 = first data row) that shows the search.
    int RowOf(qint64 id) {
        for (int r = 1; r < grid().Rows(); ++r)
            if (grid().TextMatrix(r, 1) == QString::number(id))
                return r;
        return -1;
    }
    // The ids of the rows that show a highlight, top to bottom.
    QStringList Highlighted() {
        QStringList ids;
        for (int r = 1; r < grid().Rows(); ++r)
            if (grid().selectionModel()->rowIntersectsSelection(r - 1))
                ids << grid().TextMatrix(r, 1);
        return ids;
    }
    QStringList IdsShown() {
        QStringList ids;
        for (int r = 1; r < grid().Rows(); ++r)
            ids << grid().TextMatrix(r, 1);
        return ids;
    }

    QPoint CellPos(int row, int col) {
        return {grid().columnViewportPosition(col) + 4, grid().rowViewportPosition(row - 1) + 4};
    }
    void Click(int row, int col, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(grid().viewport(), button, mods, CellPos(row, col));
    }
    // As the desktop delivers it: press, release, press, double click, release.
    void DoubleClick(int row, int col) {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, CellPos(row, col));
        QTest::mousePress(grid().viewport(), Qt::LeftButton, {}, CellPos(row, col));
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, CellPos(row, col));
        QTest::mouseRelease(grid().viewport(), Qt::LeftButton, {}, CellPos(row, col));
    }
    // The start-up makes running searches active; a search is marked running after it.
    void MarkRunning(qint64 id) {
        Db()->Execute("UPDATE search SET VLactive = 3 WHERE VLid = ?", {id});
        w->refreshgrid();
    }
    void RightClick(qint64 id) { Click(RowOf(id), 2, Qt::RightButton); }
    void HeaderClick(int col) {
        QWidget* header = grid().horizontalHeader()->viewport();
        QTest::mouseClick(header, Qt::LeftButton, {},
                          QPoint(grid().horizontalHeader()->sectionViewportPosition(col) + 4, 4));
    }
    // A left-button drag from one cell to another.
    void Drag(int fromRow, int fromCol, int toRow, int toCol) {
        QWidget* vp = grid().viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, CellPos(fromRow, fromCol));
        QMouseEvent move(QEvent::MouseMove, CellPos(toRow, toCol),
                         vp->mapToGlobal(CellPos(toRow, toCol)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, CellPos(toRow, toCol));
    }
    QAction* Entry(const QString& caption) {
        for (QAction* a : w->gridMenu()->actions())
            if (a->text() == caption)
                return a;
        for (QAction* top : w->menus()->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a->text() == caption)
                        return a;
        ADD_FAILURE() << "no entry " << caption.toStdString();
        static QAction none;
        return &none;
    }
    QAction* EditMenu() {
        for (QAction* top : w->menus()->actions())
            if (top->text() == "&Edit")
                return top;
        return nullptr;
    }
    // Alt+E and an access key, as a user's keys choose an entry of the main menu "&Edit"; a
    // disabled menu or entry does nothing.
    void EditMenuKeys(Qt::Key accessKey) {
        QTest::keyClick(w.get(), Qt::Key_E, Qt::AltModifier);
        QMenu* menu = EditMenu()->menu();
        if (menu->isVisible())
            QTest::keyClick(menu, accessKey);
        menu->hide();
    }
    // Runs a context menu entry as the user does: the menu is open, the entry is chosen.
    void Choose(const QString& caption) {
        QAction* a = Entry(caption);
        EXPECT_TRUE(a->isEnabled()) << caption.toStdString();
        w->gridMenu()->hide();
        a->trigger();
    }

    testing_support::TempFolder folder;
    std::unique_ptr<frmMain> w;
    QStringList messages;
    QStringList opened;
};

} // namespace gridtest
