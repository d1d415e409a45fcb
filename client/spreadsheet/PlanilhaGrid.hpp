#pragma once
// The sheet's grid: column letters and row numbers in the headers, dashed red page-break guides
// over the cells, Delete clearing the selected block, and moving (or, with Ctrl, copying) the
// selected block by dragging its outline. GUI thread only.
#include <QTableView>
#include <functional>

namespace kv {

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

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;

private:
    bool OnSelectionOutline(const QPoint& APos) const;
    QRect BlockRect(const QRect& ABlock) const; // viewport pixels
    QPoint CellAt(const QPoint& APos) const;
    void PaintPageGuides(QPainter& APainter) const;

    TPlanilhaModel& fModel;
    bool fMoving = false;
    QPoint fSizeSel, fOffSetSel, fHover;
};

} // namespace kv
