// The grid of searches: its requery, its selection, and what clicks and keys on it do.
#include "app/flexgrid.h"
#include "app/frmmain.h"
#include "app/statepictures.h"
#include "platform/gui/messagebox.h"
#include "platform/process.h"
#include "platform/programfolder.h"
#include "store/helpers.h"
#include "store/searchtable.h"

#include <QMenu>
#include <QStatusBar>

namespace {

constexpr int kIdColumn = 1;
constexpr int kLastTextColumn = 8;
constexpr int kStateColumn = 9;

// Selects row from column 1 to column 8.
void SelectRow(MSHFlexGrid& grid, int row) {
    grid.setRow(row);
    grid.setCol(kIdColumn);
    grid.setRowSel(row);
    grid.setColSel(kLastTextColumn);
}

bool IsNumeric(const QString& text) {
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

void frmMain::buildGridMenu() {
    mnupopup = new QMenu(this);
    mnupopup->setObjectName(QStringLiteral("mnupopup"));
    auto add = [this](const QString& caption, void (frmMain::*slot)()) {
        QAction* a = mnupopup->addAction(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    grdedit = add(QStringLiteral("Edit"), &frmMain::EditEntry);
    mnurunnow = add(QStringLiteral("Run Now!"), &frmMain::mnurunnowClick);
    grdRun = add(QStringLiteral("Start"), &frmMain::grdRunClick);
    grdpause = add(QStringLiteral("Pause"), &frmMain::grdpauseClick);
    grdbrowseURL = add(QStringLiteral("Browse..."), &frmMain::grdbrowseURLClick);
    mnupopup->addSeparator();
    grdDuplicate = add(QStringLiteral("Duplicate"), &frmMain::DuplicateIt);
    grddelete = add(QStringLiteral("Delete"), &frmMain::deleteit);
    mnuclearcache = add(QStringLiteral("Clear cache"), &frmMain::mnuclearcacheClick);
    mnupopup->addSeparator();
    mnurefresh1 = add(QStringLiteral("Refresh"), &frmMain::mnurefreshClick);
}

// ---------------------------------------------------------------- requery

void frmMain::fillGrid() {
    // The query is read whole before the grid changes, so a failure leaves the grid as it was.
    auto db = store::Connect(txtconnstr);
    platform::db::Recordset rs = db->Query(txtrecordsource);
    QStringList header;
    for (int i = 0; i < rs.FieldCount(); ++i)
        header << rs.FieldName(i);
    QList<QStringList> rows;
    QList<QIcon> pictures;
    for (; !rs.eof(); rs.MoveNext()) {
        QStringList cells;
        for (int c = 0; c < rs.FieldCount(); ++c) {
            const QVariant v = rs.Field(c);
            cells << (v.isNull() ? QString() : v.toString());
        }
        rows << cells;
        pictures << StatePicture(rs.Field(kStateColumn));
    }
    MSHFlexGrid1->setContent(header, rows, pictures);
    // Drawing the pictures leaves the current cell on the last row drawn.
    if (!rows.isEmpty()) {
        MSHFlexGrid1->setRow(rows.size());
        MSHFlexGrid1->setCol(0);
    }
}

void frmMain::refreshgrid() {
    if (passRunning_) {
        // A pass refreshes once at its end instead of twice per started search.
        gridRefreshPending_ = true;
        return;
    }
    if (MSHFlexGrid1->Dragging()) {
        // Rows must not move under a held button: the drag's first row is where it was
        // pressed, and its rows are the ones the pointer passes. The refresh comes on release.
        gridRefreshPending_ = true;
        return;
    }
    // The highlight goes with the searches, not with the row numbers: a sort or a changed row
    // moves them.
    const QStringList chosen = targetIds();
    const QList<int> rowsBefore = MSHFlexGrid1->SelectedRows();
    try {
        fillGrid();
    } catch (const std::exception&) {
        // The grid keeps what it showed; the next refresh tries again.
        return;
    }
    if (chosen.isEmpty())
        followHighlight();
    else
        keepChosen(chosen, rowsBefore);
}

QStringList frmMain::targetIds() const {
    // The one source of every command's targets. Nothing else is remembered as a target, so a
    // command can act only on searches that show highlighted when it is chosen.
    QStringList ids;
    for (int r : MSHFlexGrid1->SelectedRows())
        if (const QString id = MSHFlexGrid1->TextMatrix(r, kIdColumn); !id.isEmpty())
            ids << id;
    return ids;
}

QString frmMain::selectedIDs() const {
    const QStringList ids = targetIds();
    return ids.size() > 1 ? QLatin1Char('(') + ids.join(QLatin1Char(',')) + QLatin1Char(')')
                          : QString();
}

QString frmMain::updateID() const {
    const QStringList ids = targetIds();
    return ids.size() == 1 ? ids.first() : QString();
}

void frmMain::keepChosen(const QStringList& chosen, const QList<int>& rowsBefore) {
    QList<int> rows;
    for (int r = 1; r < MSHFlexGrid1->Rows(); ++r)
        if (chosen.contains(MSHFlexGrid1->TextMatrix(r, kIdColumn)))
            rows << r;
    MSHFlexGrid1->SelectRows(rows, kIdColumn, kLastTextColumn);
    if (rows.isEmpty() && !chosen.isEmpty())
        // Every chosen search is gone: nothing is chosen, as after a refresh.
        mnuedit->menuAction()->setEnabled(false);
    // The commands act on what is highlighted, so it is brought where the user sees it when it
    // moved. A highlight that stayed leaves the list where the user scrolled it.
    if (const QList<int> now = MSHFlexGrid1->SelectedRows(); !now.isEmpty() && now != rowsBefore)
        MSHFlexGrid1->ScrollToRow(now.first());
    followHighlight();
}

void frmMain::followHighlight() {
    if (!targetIds().isEmpty())
        return;
    // The Edit menu itself follows the choices; its entries and the context menu's would act
    // on nothing.
    for (QAction* a : {mnueditentry, mnuduplicate, mnudelete, grdedit, mnurunnow, grdRun, grdpause,
                       grdbrowseURL, grdDuplicate, grddelete, mnuclearcache})
        a->setEnabled(false);
}

void frmMain::editEntriesFollowHighlight() {
    const qsizetype chosen = targetIds().size();
    mnueditentry->setEnabled(chosen == 1);
    mnuduplicate->setEnabled(chosen > 0);
    mnudelete->setEnabled(chosen > 0);
    followHighlight();
}

void frmMain::requery(const QString& id) {
    const QList<int> rowsBefore = MSHFlexGrid1->SelectedRows();
    try {
        fillGrid();
        keepChosen(id.isEmpty() ? QStringList() : QStringList{id}, rowsBefore);
    } catch (const std::exception& e) {
        gridFailure(e);
    }
}

void frmMain::refreshshowgrid() {
    // A refresh shows the table as it is now and lets go of the selection; it does not click
    // again where the pointer last was (that would sort again or reopen the menu).
    try {
        fillGrid();
    } catch (const std::exception&) {
    }
    MSHFlexGrid1->setRow(0);
    MSHFlexGrid1->setCol(0);
    // Nothing is chosen from here on, also during the wait of ClearGridState that follows.
    followHighlight();
    statusBar()->clearMessage();
}

void frmMain::ClearGridState() { clearChoice(choiceSerial_); }

void frmMain::clearChoice(quint64 since) {
    // Timers (the scheduler pass, a pending refresh) may run during the wait, and so may the
    // user's clicks: searches chosen since the command began stay chosen and highlighted, with
    // their menu's entries, for the menu opened on them acts on them.
    store::WaitSeconds(0.5f);
    if (choiceSerial_ != since)
        return;
    MSHFlexGrid1->setCol(0);
    MSHFlexGrid1->setColSel(0);
    MSHFlexGrid1->setRow(0);
    MSHFlexGrid1->setRowSel(0);
    grdRun->setEnabled(false);
    grdpause->setEnabled(false);
    grdbrowseURL->setEnabled(false);
    mnuedit->menuAction()->setEnabled(false);
    mnuduplicate->setEnabled(false);
    mnudelete->setEnabled(false);
    followHighlight();
}

// ---------------------------------------------------------------- clicks

void frmMain::gridFailure(const std::exception& e) {
    if (++GridErrorCount <= 100)
        return;
    const QString text =
        QStringLiteral("More than 100 errors, so exiting.  Check database and try again.");
    platform::MsgBox(platform::ErrorText(e) + QStringLiteral("  ") + text,
                     QString::fromLatin1(platform::kApplicationTitle));
    WTL(text);
    platform::EndProcess(1);
}

void frmMain::MSHFlexGrid1Click() {
    // A double click opens the search its first click was on (below).
    const int clickedRow = MSHFlexGrid1->MouseRow();
    clickedId_ = clickedRow > 0 ? MSHFlexGrid1->TextMatrix(clickedRow, kIdColumn) : QString();
    if (CtrlSeen || CtrlLastKey) {
        // The click chose nothing: the highlight its press moved goes back.
        MSHFlexGrid1->UndoPress();
        return;
    }
    clickAt(MSHFlexGrid1->MouseRow(), MSHFlexGrid1->MouseCol(), MSHFlexGrid1->MousePos());
}

void frmMain::clickAt(int mouseRow, int mouseCol, const QPoint& menuAt) {
    if (MSHFlexGrid1->Rows() == 0)
        return;
    if (!StartupDone_) {
        mnueditentry->setEnabled(false);
        mnuduplicate->setEnabled(false);
        mnudelete->setEnabled(false);
        mnurunnow->setEnabled(false);
        requery({});
        return;
    }

    if (mouseRow == 0) {
        // Header: sort by the clicked column; one direction alternates across all columns.
        if (mouseCol >= 1 && mouseCol <= 8) {
            SortDirection = SortDirection == store::GridAscending() ? store::GridDescending()
                                                                    : store::GridAscending();
            SortOrder = store::GridSortOrder(mouseCol);
        }
        txtrecordsource = store::GridQuery(true) + InactiveFilter + SortOrder + SortDirection;
        MSHFlexGrid1->setColSel(0);
        refreshgrid();
        return;
    }
    if (mouseRow < 0)
        return;

    ++choiceSerial_;
    if (const QList<int> rows = MSHFlexGrid1->SelectedRows();
        RightButtonDown && rows.size() > 1 && !rows.contains(mouseRow))
        // A right click outside several highlighted rows is on another search: it is chosen
        // alone, as a right click chooses the one it is on when a single row is highlighted.
        SelectRow(*MSHFlexGrid1, mouseRow);
    MSHFlexGrid1->setColSel(kIdColumn);
    if (const QList<int> rows = MSHFlexGrid1->SelectedRows(); rows.size() > 1) {
        // Several rows: the targets are the ids of the selected rows, whatever column the drag
        // started in, and the whole rows show it.
        grdedit->setEnabled(false);
        for (QAction* a :
             {mnurunnow, grdbrowseURL, grdRun, grdpause, grdDuplicate, grddelete, mnuclearcache})
            a->setEnabled(true);
        mnuedit->menuAction()->setEnabled(true);
        mnueditentry->setEnabled(false);
        mnuduplicate->setEnabled(true);
        mnudelete->setEnabled(true);
        MSHFlexGrid1->SelectRows(rows, kIdColumn, kLastTextColumn);
        mnupopup->popup(menuAt);
        return;
    }

    const QString id = MSHFlexGrid1->TextMatrix(mouseRow, kIdColumn);
    if (id.isEmpty())
        return;
    if (IsNumeric(id)) {
        for (QAction* a : {mnuedit->menuAction(), mnueditentry, mnuduplicate, mnudelete, grdedit,
                           grdDuplicate, grddelete, mnuclearcache})
            a->setEnabled(true);
        if (RightButtonDown) {
            try {
                setSingleTargetMenus(id);
            } catch (const std::exception& e) {
                gridFailure(e);
            }
            SelectRow(*MSHFlexGrid1, mouseRow);
            mnupopup->popup(menuAt);
        } else if (mouseCol == 0) {
            try {
                toggleState(id);
            } catch (const std::exception& e) {
                gridFailure(e);
            }
        }
    }
    requery(id);
}

void frmMain::setSingleTargetMenus(const QString& id) {
    auto db = store::Connect(txtconnstr);
    const platform::db::Recordset rs = store::SearchStateAndAddress(*db, id.trimmed().toLongLong());
    // A row deleted meanwhile leaves the entries as they were.
    if (rs.eof())
        return;
    const QVariant state = rs.Field(0);
    const bool active = !state.isNull() && state.toInt() == store::Active;
    grdRun->setEnabled(!active);
    grdpause->setEnabled(active);
    mnurunnow->setEnabled(active);
    const QVariant url = rs.Field(1);
    grdbrowseURL->setEnabled(!url.isNull() && !url.toString().isEmpty());
}

void frmMain::toggleState(const QString& id) {
    // A running search (3) is left alone; 1 pauses, anything else starts.
    auto db = store::Connect(txtconnstr);
    const qint64 key = id.trimmed().toLongLong();
    const platform::db::Recordset rs = store::ToggleableState(*db, key);
    if (rs.eof())
        return;
    const QVariant state = rs.Field(0);
    const bool active = !state.isNull() && state.toInt() == store::Active;
    store::SetToggledState(*db, key, active ? store::Paused : store::Active);
}

void frmMain::MSHFlexGrid1DblClick() {
    if (MSHFlexGrid1->MouseRow() <= 0 || clickedId_.isEmpty())
        return;
    // The first click can move its search away from the pointer: a click on a picture that
    // pauses it takes it out of a list of the active searches, and the next one moves up. The
    // search the first click was on is opened where it is now, or nothing when it is gone.
    for (int r = 1; r < MSHFlexGrid1->Rows(); ++r)
        if (MSHFlexGrid1->TextMatrix(r, kIdColumn) == clickedId_) {
            openRow(r);
            return;
        }
}

void frmMain::openRow(int row) {
    if (row <= 0)
        return;
    const QString id = MSHFlexGrid1->TextMatrix(row, kIdColumn);
    if (id.isEmpty())
        return;
    // The search opened is the one chosen: a click held with Ctrl chose nothing, so the row is
    // chosen here as a left click on it would, without the state toggle.
    if (targetIds() != QStringList{id}) {
        RightButtonDown = false;
        MSHFlexGrid1->setRow(row);
        MSHFlexGrid1->setCol(kIdColumn);
        clickAt(row, kIdColumn, {});
    }
    EditEntry();
}

void frmMain::MSHFlexGrid1MouseDown(int button, int /*shift*/, int /*x*/, int /*y*/) {
    // Only a right press on a search arms the Delete key; one on the header chose nothing.
    RightButtonDown = button == MSHFlexGrid::RightButton && MSHFlexGrid1->MouseRow() > 0;
    // A press on a search begins a new choice, which a command that ends now must not undo;
    // one with Ctrl held chooses nothing.
    if (MSHFlexGrid1->MouseRow() > 0 && !CtrlSeen && !CtrlLastKey)
        ++choiceSerial_;
}

void frmMain::MSHFlexGrid1RowColChange() {
    // The row moved to with the keyboard is chosen as a left click on it chooses it; the picture
    // column is not clicked, so no state changes.
    RightButtonDown = false;
    clickAt(MSHFlexGrid1->Row(), kIdColumn, {});
}

void frmMain::MSHFlexGrid1KeyDown(int keyCode, int shift) {
    CtrlLastKey = false;
    if (keyCode == MSHFlexGrid::vbKeyControl || shift == MSHFlexGrid::CtrlMask) {
        CtrlSeen = true;
        CtrlLastKey = true;
        return;
    }
    if (RightButtonDown && keyCode == MSHFlexGrid::vbKeyDelete) {
        keyboardDelete();
        return;
    }
    // The keys of a list act on the current row, when one is chosen: the Menu key and Shift+F10
    // as a right click on it, Enter as a double click.
    const int row = MSHFlexGrid1->Row();
    if (row <= 0 || MSHFlexGrid1->SelectedRows().isEmpty())
        return;
    if ((keyCode == MSHFlexGrid::vbKeyApps && shift == 0) ||
        (keyCode == MSHFlexGrid::vbKeyF10 && shift == MSHFlexGrid::ShiftMask)) {
        RightButtonDown = true;
        clickAt(row, kIdColumn, MSHFlexGrid1->CellScreenPos(row, kIdColumn));
    } else if (keyCode == MSHFlexGrid::vbKeyReturn && shift == 0) {
        openRow(row);
    }
}

void frmMain::MSHFlexGrid1DragEnded(bool released) {
    // Without its release the press chose nothing: the highlight it moved goes back.
    if (!released)
        MSHFlexGrid1->UndoPress();
    if (gridRefreshPending_ && !passRunning_) {
        gridRefreshPending_ = false;
        refreshgrid();
    }
}

void frmMain::MSHFlexGrid1LostFocus() {
    // A Ctrl key released where the grid does not see it would otherwise keep every click off.
    CtrlSeen = false;
    CtrlLastKey = false;
}

void frmMain::MSHFlexGrid1KeyUp(int keyCode, int /*shift*/) {
    // Clicks are ignored only while Ctrl is held down.
    if (keyCode == MSHFlexGrid::vbKeyControl) {
        CtrlSeen = false;
        CtrlLastKey = false;
    }
}
