/*
 * Paints each sheet cell by hand from the model's cell data rather than through the base style:
 * fill, borders, then text, restoring the painter state on every path.
 */
#include "spreadsheet/PlanilhaDelegate.hpp"

#include <QPainter>

#include "spreadsheet/PlanilhaModel.hpp"
#include "spreadsheet/PlanilhaQt.hpp"

namespace kv {

void TPlanilhaDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const {
    const TCelula* c = fModel.Celula(AIndex);
    const bool selected = AOption.state & QStyle::State_Selected;
    const QRect r = AOption.rect;
    APainter->save();
    // A selected cell gets a lightened highlight instead of its fill and grid lines; an absent
    // cell gets nothing more.
    if (selected) APainter->fillRect(r, AOption.palette.color(QPalette::Highlight).lighter(170));
    if (!c) {
        APainter->restore();
        return;
    }
    if (!selected) {
        const QColor fill = ToQColor(c->CorPreenchimento, AOption.palette.color(QPalette::Base));
        APainter->fillRect(r, fill);
        if (fDrawLines) {
            APainter->setPen(QColor(0xF0, 0xF0, 0xF0));
            APainter->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    const TPlanilha& p = *fModel.Planilha();
    const int row = AIndex.row(), col = AIndex.column();
    // Left and top edges are also drawn from the neighbour's facing border, so a border set on
    // either side of a shared edge shows.
    const TCelula* left = col > 0 ? p.Matriz(row, col - 1) : nullptr;
    const TCelula* above = row > 0 ? p.Matriz(row - 1, col) : nullptr;
    // The pen is at least one pixel wide.
    APainter->setPen(QPen(ToQColor(c->CorBorda), std::max(1, c->EspessuraBorda)));
    const int L = r.left(), T = r.top(), R = r.right(), B = r.bottom();
    if (c->Bordas.Contains(TBordaCelula::bcLeft) || (left && left->Bordas.Contains(TBordaCelula::bcRight)))
        APainter->drawLine(L, T, L, B);
    if (c->Bordas.Contains(TBordaCelula::bcTop) || (above && above->Bordas.Contains(TBordaCelula::bcBottom)))
        APainter->drawLine(L, T, R, T);
    if (c->Bordas.Contains(TBordaCelula::bcBottom)) APainter->drawLine(L, B, R, B);
    if (c->Bordas.Contains(TBordaCelula::bcRight)) APainter->drawLine(R, T, R, B);

    const int flags = CellTextFlags(c->Alinhamento, c->WordBreak);
    APainter->setFont(SheetFont(c->Font()));
    APainter->setPen(ToQColor(c->Font().Color));
    // The text keeps two pixels from each side and one from the top.
    APainter->drawText(r.adjusted(2, 1, -2, 0), flags, QString::fromStdString(c->FormatedText()));
    APainter->restore();
}

} // namespace kv
