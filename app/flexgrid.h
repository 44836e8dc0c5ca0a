#pragma once
#include <QTableWidget>

#include <optional>

// The main window's grid of searches, with the cell addressing of a flex grid: row 0 is the
// header row and the data rows are 1 to Rows() - 1. The current cell (Row, Col) and the far
// end of the selection (RowSel, ColSel) make the selected rectangle; MouseRow and MouseCol are
// the cell the pointer was last over. The grid draws its own selection: a left press chooses
// a cell and a drag extends the rectangle. It raises the events of a flex grid in their order:
// MouseDown, then Click on release (for the left and the right button), DblClick for the
// second press of a double click, KeyDown/KeyUp with the key code and the modifier mask, and
// RowColChange when the user moves the current row with the arrow keys. DragEnded follows the
// release of a left press on a cell.
class MSHFlexGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit MSHFlexGrid(QWidget* parent = nullptr);

    // Mouse buttons and modifier masks as the events give them.
    enum Button { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
    enum Shift { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };
    // Key codes the grid's handlers look at.
    static constexpr int vbKeyControl = 17;
    static constexpr int vbKeyDelete = 46;
    static constexpr int vbKeyReturn = 13;
    static constexpr int vbKeyF10 = 121;
    static constexpr int vbKeyApps = 93; // the Menu key

    // Header row plus data rows; 0 when the grid was cleared.
    int Rows() const;
    int Row() const { return row_; }
    int Col() const { return col_; }
    int RowSel() const { return rowSel_; }
    int ColSel() const { return colSel_; }
    // Setting Row or Col collapses the selection to the new current cell, as in a flex grid;
    // RowSel and ColSel then stretch it.
    void setRow(int row);
    void setCol(int col);
    void setRowSel(int row);
    void setColSel(int col);
    // Highlights whole rows that need not be adjacent (columns firstCol to lastCol): Row and Col
    // become the first of them, RowSel and ColSel the last. Any other change of the selection
    // ends it. Rows outside the data rows are left out.
    void SelectRows(const QList<int>& rows, int firstCol, int lastCol);
    // Scrolls the list up or down so that the data row shows whole; the columns stay put.
    void ScrollToRow(int row);
    // The data rows the highlight covers, top to bottom; empty when nothing is highlighted
    // (a single cell is only the current cell).
    QList<int> SelectedRows() const;
    // A selection over several rows shows as whole rows, columns firstCol to lastCol.
    void setRowHighlight(int firstCol, int lastCol);
    int MouseRow() const { return mouseRow_; }
    int MouseCol() const { return mouseCol_; }
    // A left press on a cell until its release: the cell pressed is the anchor of the selection.
    bool Dragging() const { return dragging_; }
    // A left press moves the selection before anyone knows whether it chooses anything. While
    // the handlers of its release run (Click, DragEnded), this puts the selection back as it was
    // before the press; once the selection has been set since, it does nothing.
    void UndoPress();
    // Where the pointer was, on the screen, when MouseRow and MouseCol were last read.
    QPoint MousePos() const { return mousePos_; }
    // The bottom left corner of a cell on the screen, where a menu for it opens.
    QPoint CellScreenPos(int row, int col) const;

    // The text of a cell; row 0 gives the header.
    QString TextMatrix(int row, int col) const;

    // Replaces the whole content: the header texts and the data rows (empty rows clear the grid,
    // header row included). The selection is kept as far as it still fits.
    void setContent(const QStringList& header, const QList<QStringList>& rows,
                    const QList<QIcon>& pictures);
    void Clear();

signals:
    void MouseDown(int button, int shift, int x, int y);
    void Click();
    void DblClick();
    void KeyDown(int keyCode, int shift);
    void KeyUp(int keyCode, int shift);
    void RowColChange();
    void LostFocus();
    // The left button that made a drag (or a click) is up again: released on the grid (after
    // Click), or its release went elsewhere and no Click comes.
    void DragEnded(bool released);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Selection {
        int row, col, rowSel, colSel;
        QList<int> rows;
    };
    void trackMouse(const QWidget* from, const QPoint& pos);
    void showSelection();
    void endPress() { beforePress_.reset(); }

    int row_ = 0, col_ = 0, rowSel_ = 0, colSel_ = 0;
    QList<int> rows_; // the rows of SelectRows, while they are the selection
    // The selection before a left press, until the press's release has been handled.
    std::optional<Selection> beforePress_;
    int rowFirstCol_ = -1, rowLastCol_ = -1;
    int mouseRow_ = 0, mouseCol_ = 0;
    QPoint mousePos_;
    bool dragging_ = false;
    bool afterDoubleClick_ = false;
};

namespace flexgrid {
// The key code and the modifier mask of a key event, as a flex grid gives them.
int KeyCode(int qtKey);
int ShiftMask(Qt::KeyboardModifiers modifiers);
} // namespace flexgrid
