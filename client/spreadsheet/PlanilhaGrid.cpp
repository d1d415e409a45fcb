/*
 * Shows the sheet model in a table view and adds three interactions: dragging the selection by its
 * outline to a new place, dropping host objects carried by TPlanilhaDrag onto cells, and Delete
 * passed to the host. Results go out through OnMove, OnDropObject and OnDelete. A block move is
 * carried by fMoving, fHover, fOffSetSel and fSizeSel, which are set on press, updated on move,
 * drawn by paintEvent and cleared on release. Paint also draws red dotted page guides from the
 * sheet's paper size.
 */
#include "spreadsheet/PlanilhaGrid.hpp"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "spreadsheet/PlanilhaDrag.hpp"
#include "spreadsheet/PlanilhaModel.hpp"
#include "spreadsheet/PlanilhaUtils.hpp"

namespace kv {

TPlanilhaGrid::TPlanilhaGrid(TPlanilhaModel& AModel, QWidget* AParent) : QTableView(AParent), fModel(AModel) {
    setModel(&AModel);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setEditTriggers(DoubleClicked | AnyKeyPressed | EditKeyPressed);
    setSelectionMode(ContiguousSelection);
    setTabKeyNavigation(true);
    horizontalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumWidth(24);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    setMouseTracking(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

QRect TPlanilhaGrid::Selecao() const {
    QRect r;
    // Rects here hold columns in x and rows in y; the ranges are united, and with no selection the
    // current cell stands alone, else the rect stays null.
    for (const QItemSelectionRange& s : selectionModel()->selection())
        r = r.united(QRect(QPoint(s.left(), s.top()), QPoint(s.right(), s.bottom())));
    if (r.isNull() && currentIndex().isValid()) r = QRect(currentIndex().column(), currentIndex().row(), 1, 1);
    return r;
}

void TPlanilhaGrid::SelectBlock(const QRect& ABlock) {
    const QModelIndex tl = model()->index(ABlock.top(), ABlock.left());
    // The current index moves to the top-left without touching the selection, which the next call
    // replaces.
    selectionModel()->setCurrentIndex(tl, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(tl, model()->index(ABlock.bottom(), ABlock.right())),
                             QItemSelectionModel::ClearAndSelect);
}

QRect TPlanilhaGrid::BlockRect(const QRect& ABlock) const {
    const QRect a = visualRect(model()->index(ABlock.top(), ABlock.left()));
    const QRect b = visualRect(model()->index(ABlock.bottom(), ABlock.right()));
    return a.united(b);
}

QPoint TPlanilhaGrid::CellAt(const QPoint& APos) const {
    return {columnAt(APos.x()), rowAt(APos.y())};
}

bool TPlanilhaGrid::OnSelectionOutline(const QPoint& APos) const {
    const QRect sel = Selecao();
    if (!sel.isValid()) return false;
    const QRect r = BlockRect(sel);
    // The grip is a band kMoveGrip pixels wide on each side of the selection's pixel outline.
    const QRect outer = r.adjusted(-kMoveGrip, -kMoveGrip, kMoveGrip, kMoveGrip);
    const QRect inner = r.adjusted(kMoveGrip, kMoveGrip, -kMoveGrip, -kMoveGrip);
    return outer.contains(APos) && !inner.contains(APos);
}

void TPlanilhaGrid::keyPressEvent(QKeyEvent* AEvent) {
    // Tab moves between cells, so Ctrl+Tab and Ctrl+Shift+Tab leave the grid.
    if ((AEvent->key() == Qt::Key_Tab || AEvent->key() == Qt::Key_Backtab) && (AEvent->modifiers() & Qt::ControlModifier)) {
        // Calls the scroll area's version directly, bypassing the view's, which moves between
        // cells when Tab navigation is on; Ctrl+Tab goes forward, Ctrl+Shift+Tab back.
        QAbstractScrollArea::focusNextPrevChild(AEvent->key() == Qt::Key_Tab && !(AEvent->modifiers() & Qt::ShiftModifier));
        return;
    }
    // Delete outside editing goes only to OnDelete; Ctrl+Delete reaches the base view.
    if (AEvent->key() == Qt::Key_Delete && state() != EditingState && !(AEvent->modifiers() & Qt::ControlModifier)) {
        if (OnDelete) OnDelete();
        return;
    }
    QTableView::keyPressEvent(AEvent);
}

void TPlanilhaGrid::mousePressEvent(QMouseEvent* AEvent) {
    const QPoint pos = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton && OnSelectionOutline(pos)) {
        const QRect sel = Selecao();
        QPoint cell = CellAt(pos);
        // The grabbed cell is clamped into the selection and kept as an offset from its top-left:
        // with columns 2 to 4 and rows 1 to 2 selected, a press at column 3 row 2 gives offset
        // (1,1) and size (2,1).
        cell.setX(std::clamp(cell.x(), sel.left(), sel.right()));
        cell.setY(std::clamp(cell.y(), sel.top(), sel.bottom()));
        fSizeSel = {sel.width() - 1, sel.height() - 1};
        fOffSetSel = cell - sel.topLeft();
        fHover = cell;
        fMoving = true;
        viewport()->setCursor(Qt::SizeAllCursor);
        viewport()->update();
        return;
    }
    QTableView::mousePressEvent(AEvent);
}

void TPlanilhaGrid::mouseMoveEvent(QMouseEvent* AEvent) {
    if (!fMoving) return QTableView::mouseMoveEvent(AEvent);
    const QPoint cell = CellAt(AEvent->position().toPoint());
    // Positions outside any cell keep the last hovered cell.
    if (cell.x() >= 0 && cell.y() >= 0 && cell != fHover) {
        fHover = cell;
        viewport()->update();
    }
}

void TPlanilhaGrid::mouseReleaseEvent(QMouseEvent* AEvent) {
    viewport()->unsetCursor();
    if (!fMoving) return QTableView::mouseReleaseEvent(AEvent);
    fMoving = false;
    viewport()->update();
    const QPoint cell = CellAt(AEvent->position().toPoint());
    if (cell.x() < 0 || cell.y() < 0) return;
    // The block's new top-left keeps the grab offset, clamped to zero: offset (1,1) released at
    // column 0 row 5 gives (0,4). A release outside the cells ends the move without OnMove.
    const QPoint target(std::max(0, cell.x() - fOffSetSel.x()), std::max(0, cell.y() - fOffSetSel.y()));
    if (OnMove) OnMove(target, AEvent->modifiers() & Qt::ControlModifier);
}

bool TPlanilhaGrid::AcceptDrop(QDropEvent* AEvent, bool AOverCell) const {
    const QPoint cell = CellAt(AEvent->position().toPoint());
    // A drop needs a TPlanilhaDrag carrier and the copy action, and moves and drops must be over a
    // cell.
    const bool ok = TPlanilhaDrag::From(AEvent->mimeData()) && (AEvent->possibleActions() & Qt::CopyAction) &&
                    (!AOverCell || (cell.x() >= 0 && cell.y() >= 0));
    if (ok) {
        AEvent->setDropAction(Qt::CopyAction);
        AEvent->accept();
    } else {
        AEvent->ignore();
    }
    return ok;
}

// Entering over a header or past the last cell still starts the drag here; moves decide.
void TPlanilhaGrid::dragEnterEvent(QDragEnterEvent* AEvent) { AcceptDrop(AEvent, false); }

void TPlanilhaGrid::dragMoveEvent(QDragMoveEvent* AEvent) { AcceptDrop(AEvent, true); }

void TPlanilhaGrid::dropEvent(QDropEvent* AEvent) {
    if (!AcceptDrop(AEvent, true)) return;
    if (OnDropObject) OnDropObject(*TPlanilhaDrag::From(AEvent->mimeData()), CellAt(AEvent->position().toPoint()));
}

void TPlanilhaGrid::paintEvent(QPaintEvent* AEvent) {
    QTableView::paintEvent(AEvent);
    QPainter p(viewport());
    PaintPageGuides(p);
    if (fMoving) {
        // The preview is clamped to the sheet, so it shrinks at the last row or column instead of
        // showing cells that do not exist.
        const QPoint tl(std::max(0, fHover.x() - fOffSetSel.x()), std::max(0, fHover.y() - fOffSetSel.y()));
        const QPoint br(std::min(model()->columnCount() - 1, tl.x() + fSizeSel.x()),
                        std::min(model()->rowCount() - 1, tl.y() + fSizeSel.y()));
        p.setPen(QPen(Qt::gray, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(BlockRect(QRect(tl, br)));
    }
}

void TPlanilhaGrid::PaintPageGuides(QPainter& APainter) const {
    const TPlanilha* s = fModel.Planilha();
    if (!s) return;
    // Page size in pixels is the paper size less its margins; a size of zero or less draws no
    // guides.
    const double w = MmToPix(s->LarguraPapel - s->MargemEsquerda - s->MargemDireita);
    const double h = MmToPix(s->AlturaPapel - s->MargemSuperior - s->MargemInferior);
    if (w <= 0 || h <= 0) return;
    const int x0 = horizontalOffset(), y0 = verticalOffset();
    const QRect clip = viewport()->rect();
    APainter.setPen(QPen(Qt::red, 1, Qt::DotLine));
    const int gx = int(w) - x0;
    APainter.drawLine(gx, 0, gx, clip.bottom());
    const int rowsEnd = verticalHeader()->length();
    // One line per whole page in the total height of the rows, labelled with the number of the
    // page it starts: with h 500 and rows 1200 high, lines at 500 and 1000 read 2 and 3.
    for (int k = 1; k <= int(rowsEnd / h); ++k) {
        const int y = int(k * h) - y0;
        if (y < 0 || y > clip.bottom()) continue;
        APainter.drawLine(0, y, clip.right(), y);
        const QString n = QString::number(k + 1);
        const QRect box(0, y + 1, gx - 2, APainter.fontMetrics().height());
        APainter.drawText(box, Qt::AlignRight | Qt::AlignTop, n);
    }
}

} // namespace kv
