#pragma once
// The sheet's grid: column letters and row numbers in the headers, dashed red page-break guides
// over the cells, Delete clearing the selected block, moving (or, with Ctrl, copying) the
// selected block by dragging its outline, and a host's objects dropped on a cell. Tab moves
// between cells; Ctrl+Tab leaves the grid. GUI thread only.
#include <QTableView>
#include <functional>

namespace kv {

class TPlanilhaDrag;
class TPlanilhaModel;

class TPlanilhaGrid : public QTableView {
public:
    TPlanilhaGrid(TPlanilhaModel& AModel, QWidget* AParent = nullptr);

    // The selected block in sheet coordinates (left/right columns, top/bottom rows); the current
    // cell when nothing is selected, an invalid rectangle without either.
    QRect Selecao() const;
    void SelectBlock(const QRect& ABlock);
    // A press this close to the selected block's outline grabs the block.
    static constexpr int kMoveGrip = 3;

    std::function<void()> OnDelete;
    // (target top-left: x column, y row; copy).
    std::function<void(QPoint ADestino, bool ACopiar)> OnMove;
    // A host's object dropped on the cell (x column, y row).
    std::function<void(TPlanilhaDrag& ADrag, QPoint ACell)> OnDropObject;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    bool OnSelectionOutline(const QPoint& APos) const;
    QRect BlockRect(const QRect& ABlock) const; // viewport pixels
    QPoint CellAt(const QPoint& APos) const;
    // Takes a host's object as a copy (the host keeps what it dragged); over a cell only when
    // AOverCell is set.
    bool AcceptDrop(QDropEvent* AEvent, bool AOverCell) const;
    void PaintPageGuides(QPainter& APainter) const;

    TPlanilhaModel& fModel;
    bool fMoving = false;
    QPoint fSizeSel, fOffSetSel, fHover;
};

} // namespace kv
