/*
 * Addresses the cells of a Qt table as a flex grid does, and keeps the selection in its own
 * numbers (row_, col_, rowSel_, colSel_ and the list rows_) instead of in Qt's selection model.
 * Setters, presses, drags and arrow keys change these numbers and then call showSelection, which
 * rebuilds Qt's highlight from them. Grid row r is model row r - 1 throughout. The mouse handlers
 * on the cells update the pointer cell before they raise press and click signals, so handlers can
 * read it. A left press saves the old selection, which stays available to UndoPress until the
 * release has been handled or a setter drops it.
 */
#include "flexgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <utility>

namespace flexgrid {

// Keys outside this table give 0, so handlers still get a KeyDown or KeyUp but with a code that
// matches no key.
int KeyCode(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return MSHFlexGrid::vbKeyControl;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Delete:
        return MSHFlexGrid::vbKeyDelete;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Menu:
        return MSHFlexGrid::vbKeyApps;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Right:
        return 39;
    default:
        break;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // the same codes as ASCII
    // F1 gives 112 and the rest follow in order: F10 is 112 + 9 = 121, the value of vbKeyF10.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F16)
        return 112 + (qtKey - Qt::Key_F1);
    return 0;
}

// The masks are separate bits, so combinations add up: Shift with Ctrl gives 1 | 2 = 3. Test for
// one modifier with &, not with ==.
int ShiftMask(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? MSHFlexGrid::ShiftMask : 0) |
           (modifiers & Qt::ControlModifier ? MSHFlexGrid::CtrlMask : 0) |
           (modifiers & Qt::AltModifier ? MSHFlexGrid::AltMask : 0);
}

} // namespace flexgrid

namespace {

int ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return MSHFlexGrid::LeftButton;
    case Qt::RightButton:
        return MSHFlexGrid::RightButton;
    case Qt::MiddleButton:
        return MSHFlexGrid::MiddleButton;
    default:
        return 0;
    }
}

} // namespace

MSHFlexGrid::MSHFlexGrid(QWidget* parent) : QTableWidget(parent) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid keeps its own selection rectangle and shows it through the selection model.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking Qt reports moves only while a button is held, and the pointer cell would go
    // stale between presses.
    setMouseTracking(true);
    // Moving the current cell (each requery leaves it on the last row) must not scroll the list.
    setAutoScroll(false);
    // The header is a widget of its own with its own viewport, so its mouse events reach the grid
    // only through eventFilter.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // The picture column is narrower than the style's smallest section.
    horizontalHeader()->setMinimumSectionSize(8);
}

// Three data rows give 4. A header that is shown above no data rows still counts as 1; the hidden
// header that Clear leaves is what makes it 0.
int MSHFlexGrid::Rows() const {
    return horizontalHeader()->isHidden() && rowCount() == 0 ? 0 : rowCount() + 1;
}

// The row is not checked against the data: showSelection shows nothing for a row outside it, while
// Row still returns the number set. Dropping the saved press first keeps a later UndoPress from
// overwriting this choice.
void MSHFlexGrid::setRow(int row) {
    endPress();
    rows_.clear();
    row_ = rowSel_ = row;
    colSel_ = col_;
    showSelection();
}
// This collapses the rows as well, so Row and Col must be set before RowSel and ColSel. Row 3, Col
// 1, RowSel 5, ColSel 8 selects rows 3 to 5; setting Col last would leave the single cell in row
// 3.
void MSHFlexGrid::setCol(int col) {
    endPress();
    rows_.clear();
    col_ = colSel_ = col;
    rowSel_ = row_;
    showSelection();
}
void MSHFlexGrid::setRowSel(int row) {
    endPress();
    rows_.clear();
    rowSel_ = row;
    showSelection();
}
void MSHFlexGrid::setColSel(int col) {
    endPress();
    colSel_ = col;
    showSelection();
}

// With six data rows, the list 5, 2, 2, 9 becomes 2, 5: row 9 is dropped, then sorting brings the
// duplicates together for unique to remove. Row is then 2 and RowSel 5, while rows_ records that
// rows 3 and 4 are not part of it.
void MSHFlexGrid::SelectRows(const QList<int>& rows, int firstCol, int lastCol) {
    endPress();
    QList<int> kept;
    for (int r : rows)
        if (r >= 1 && r <= rowCount())
            kept << r;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.isEmpty()) {
        // Row 0 is the header row, which showSelection never highlights, so an empty list ends
        // with nothing selected.
        setRow(0);
        setCol(0);
        return;
    }
    row_ = kept.first();
    rowSel_ = kept.last();
    col_ = firstCol;
    colSel_ = lastCol;
    rows_ = kept;
    showSelection();
}

void MSHFlexGrid::UndoPress() {
    if (!beforePress_)
        return;
    // The fields are written directly because the setters would drop the saved selection and
    // collapse the rectangle halfway through. The endPress below makes a second call do nothing.
    row_ = beforePress_->row;
    col_ = beforePress_->col;
    rowSel_ = beforePress_->rowSel;
    colSel_ = beforePress_->colSel;
    rows_ = beforePress_->rows;
    endPress();
    showSelection();
}

void MSHFlexGrid::setRowHighlight(int firstCol, int lastCol) {
    rowFirstCol_ = firstCol;
    rowLastCol_ = lastCol;
    showSelection();
}

void MSHFlexGrid::ScrollToRow(int row) {
    if (row < 1 || row > rowCount())
        return;
    // scrollTo also brings column 0 into view, which would move a list scrolled to the right; the
    // old horizontal position is put back afterwards.
    const int across = horizontalScrollBar()->value();
    scrollTo(model()->index(row - 1, 0), QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(across);
}

QList<int> MSHFlexGrid::SelectedRows() const {
    // The anchor can lie below the far end after an upward drag, so the two are ordered first. One
    // row counts as highlighted only when the selection spans several columns: row 4 with columns
    // 1 to 8 gives 4, row 4 with column 2 alone gives an empty list.
    const int top = std::min(row_, rowSel_), bottom = std::max(row_, rowSel_);
    if (top < 1 || bottom > rowCount() || (top == bottom && col_ == colSel_))
        return {};
    if (!rows_.isEmpty())
        return rows_;
    QList<int> rows;
    for (int r = top; r <= bottom; ++r)
        rows << r;
    return rows;
}

QPoint MSHFlexGrid::CellScreenPos(int row, int col) const {
    // A row outside the data is moved to the nearest one: row 5 of a three-row grid gives the
    // third row. The max keeps the clamp range valid in an empty grid. The position is also
    // limited to the visible area, so a cell that is scrolled away still gives a point at its
    // edge.
    const int r = std::clamp(row, 1, std::max(1, rowCount())) - 1;
    return viewport()->mapToGlobal(
        QPoint(std::max(0, columnViewportPosition(col)),
               std::clamp(rowViewportPosition(r) + rowHeight(r), 0, viewport()->height())));
}

QString MSHFlexGrid::TextMatrix(int row, int col) const {
    if (row == 0) {
        const QTableWidgetItem* h = horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    // A cell without an item, or a position outside the table, gives an empty string.
    const QTableWidgetItem* cell = item(row - 1, col);
    return cell ? cell->text() : QString();
}

void MSHFlexGrid::setContent(const QStringList& header, const QList<QStringList>& rows,
                             const QList<QIcon>& pictures) {
    // Painting is held back so that the half-filled table is not shown. Both ways out of this
    // method must turn it on again.
    setUpdatesEnabled(false);
    clearContents();
    if (rows.isEmpty()) {
        Clear();
        setUpdatesEnabled(true);
        return;
    }
    horizontalHeader()->show();
    // Column widths survive: the column count only grows to the query's.
    if (columnCount() < header.size())
        setColumnCount(header.size());
    setHorizontalHeaderLabels(header);
    // The table takes items only inside its current size, so the column and row counts are set
    // before the cells are filled.
    setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 1; c < rows[r].size(); ++c)
            setItem(r, c, new QTableWidgetItem(rows[r][c]));
        // Column 0 holds the picture alone, and the text a row supplies for it is not used. A
        // picture list shorter than the rows leaves an empty icon.
        auto* picture = new QTableWidgetItem;
        picture->setIcon(pictures.value(r));
        setItem(r, 0, picture);
    }
    // The selection is kept as row numbers, not as records. If row 7 was selected and five rows
    // arrive, nothing is highlighted, but Row stays 7 and shows again once there are enough rows.
    showSelection();
    setUpdatesEnabled(true);
}

void MSHFlexGrid::Clear() {
    clearContents();
    setRowCount(0);
    horizontalHeader()->hide();
    showSelection();
}

void MSHFlexGrid::showSelection() {
    QItemSelectionModel* sel = selectionModel();
    if (!sel)
        return;
    const int top = std::min(row_, rowSel_), bottom = std::max(row_, rowSel_);
    int left = std::min(col_, colSel_), right = std::max(col_, colSel_);
    // Several rows show whole, also while a drag is still making them.
    if (top != bottom && rowFirstCol_ >= 0) {
        left = rowFirstCol_;
        right = rowLastCol_;
    }
    // Only data cells can be selected; a rectangle that reaches the header row shows nothing.
    if (top < 1 || bottom > rowCount() || left < 0 || right >= columnCount()) {
        sel->clearSelection();
        sel->clearCurrentIndex();
        return;
    }
    // NoUpdate moves the focus cell without touching the highlight, which is settled separately
    // below.
    sel->setCurrentIndex(model()->index(row_ - 1, col_), QItemSelectionModel::NoUpdate);
    // A single cell is the current cell only: it shows its focus frame, not a highlight.
    if (top == bottom && left == right) {
        sel->clearSelection();
        return;
    }
    QItemSelection highlight;
    if (rows_.isEmpty())
        highlight.select(model()->index(top - 1, left), model()->index(bottom - 1, right));
    // Separate rows are added one by one: rows 2 and 5 become model rows 1 and 4, with nothing
    // between them. ClearAndSelect then replaces the old highlight in one step.
    for (int r : rows_)
        highlight.select(model()->index(r - 1, left), model()->index(r - 1, right));
    sel->select(highlight, QItemSelectionModel::ClearAndSelect);
}

// The position is relative to the widget given in from, so the header and the cells must each pass
// their own viewport. The screen position is updated even when a drag keeps its last cell.
void MSHFlexGrid::trackMouse(const QWidget* from, const QPoint& pos) {
    mousePos_ = from->mapToGlobal(pos);
    if (from == horizontalHeader()->viewport()) {
        mouseRow_ = 0;
        mouseCol_ = horizontalHeader()->logicalIndexAt(pos);
        return;
    }
    // Off the cells (below the last row, right of the last column) is no cell, -1; a drag that
    // leaves the cells keeps the last cell it was over.
    const int r = rowAt(pos.y()), c = columnAt(pos.x());
    if (dragging_ && (r < 0 || c < 0))
        return;
    mouseRow_ = r < 0 ? -1 : r + 1;
    mouseCol_ = c;
}

void MSHFlexGrid::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    afterDoubleClick_ = false;
    trackMouse(viewport(), event->position().toPoint());
    if (event->button() == Qt::LeftButton && mouseRow_ > 0 && mouseCol_ >= 0) {
        // The selection is saved before it changes, and the fields are set directly because a
        // setter would discard that copy. MouseDown comes last, so its handlers already see the
        // pressed cell as the selection. A press beside the cells leaves the selection alone.
        beforePress_ = Selection{row_, col_, rowSel_, colSel_, rows_};
        rows_.clear();
        row_ = rowSel_ = mouseRow_;
        col_ = colSel_ = mouseCol_;
        dragging_ = true;
        showSelection();
    }
    emit MouseDown(ButtonOf(event->button()), flexgrid::ShiftMask(event->modifiers()),
                   event->position().toPoint().x(), event->position().toPoint().y());
}

void MSHFlexGrid::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && !(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the drag is over.
        dragging_ = false;
        // The signal goes out before endPress so that a handler can still call UndoPress. The
        // release handler keeps the same order.
        emit DragEnded(false);
        endPress();
    }
    trackMouse(viewport(), event->position().toPoint());
    if (dragging_ && (event->buttons() & Qt::LeftButton) && mouseRow_ > 0 && mouseCol_ >= 0 &&
        (mouseRow_ != rowSel_ || mouseCol_ != colSel_)) {
        rows_.clear();
        rowSel_ = mouseRow_;
        colSel_ = mouseCol_;
        showSelection();
    }
}

void MSHFlexGrid::mouseReleaseEvent(QMouseEvent* event) {
    trackMouse(viewport(), event->position().toPoint());
    // The pointer was tracked just above while dragging_ was still set, so a release beside the
    // cells counts for the last cell of the drag. The exchange clears the flag before any signal,
    // and handlers therefore see Dragging as false.
    const bool dragged = event->button() == Qt::LeftButton && std::exchange(dragging_, false);
    // The release of a double click's second press raises no Click, as in a flex grid.
    if (!std::exchange(afterDoubleClick_, false) &&
        (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
        emit Click();
    if (dragged)
        emit DragEnded(true);
    endPress();
}

void MSHFlexGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    trackMouse(viewport(), event->position().toPoint());
    // Qt sends this event in place of the second press, so no MouseDown is raised and no drag
    // starts. The flag lets the release that follows skip Click.
    afterDoubleClick_ = true;
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void MSHFlexGrid::keyPressEvent(QKeyEvent* event) {
    const int code = flexgrid::KeyCode(event->key());
    emit KeyDown(code, flexgrid::ShiftMask(event->modifiers()));
    // Up and down move the current row, which the window then chooses as a click would. With
    // no row highlighted the first press goes to the first row.
    if ((code == 38 || code == 40) && rowCount() > 0) {
        // From row 3, up gives 2; from row 1 it stays at 1, and RowColChange is still raised.
        const int next = SelectedRows().isEmpty()
                             ? 1
                             : std::clamp(row_ + (code == 38 ? -1 : 1), 1, rowCount());
        rows_.clear();
        // Only the rows change here, so a highlight over columns 1 to 8 moves along whole. setRow
        // would shrink it to one cell, SelectedRows would be empty, and the next arrow key would
        // jump to row 1 unless a handler had highlighted the row again.
        row_ = rowSel_ = next;
        if (col_ < 0)
            col_ = colSel_ = 1;
        showSelection();
        scrollToItem(item(next - 1, 1));
        emit RowColChange();
    }
}

void MSHFlexGrid::keyReleaseEvent(QKeyEvent* event) {
    // A held key makes Qt send repeated releases; these are skipped so that KeyUp means the key is
    // really up. KeyDown does repeat.
    if (!event->isAutoRepeat())
        emit KeyUp(flexgrid::KeyCode(event->key()), flexgrid::ShiftMask(event->modifiers()));
}

void MSHFlexGrid::focusOutEvent(QFocusEvent* event) {
    QTableWidget::focusOutEvent(event);
    emit LostFocus();
}

bool MSHFlexGrid::event(QEvent* event) {
    // A modal window that opens during a drag gets the release: the drag is over.
    if (event->type() == QEvent::WindowBlocked && std::exchange(dragging_, false)) {
        emit DragEnded(false);
        endPress();
    }
    return QTableWidget::event(event);
}

bool MSHFlexGrid::eventFilter(QObject* watched, QEvent* event) {
    // The header row is row 0 of the grid.
    if (watched == horizontalHeader()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // A quick second click on the header is a click of its own: it sorts again.
            auto* e = static_cast<QMouseEvent*>(event);
            setFocus(Qt::MouseFocusReason);
            trackMouse(horizontalHeader()->viewport(), e->position().toPoint());
            emit MouseDown(ButtonOf(e->button()), flexgrid::ShiftMask(e->modifiers()),
                           e->position().toPoint().x(), e->position().toPoint().y());
            // Returning true keeps the press from the header view itself. The selection is not
            // touched, so a header click leaves the chosen rows as they are.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // The pointer cell is not tracked again here: Click reports the header column where
            // the press happened, even if the pointer has moved since.
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
                emit Click();
            return true;
        }
        default:
            break;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}
