#pragma once
// Draws one sheet cell in the grid: its fill, its borders (a side is also drawn when the
// neighbour on that side has the facing border) and its formatted text in its own font.
// An absent cell leaves the grid's background. GUI thread only.
#include <QStyledItemDelegate>

namespace kv {

class TPlanilhaModel;

class TPlanilhaDelegate : public QStyledItemDelegate {
public:
    TPlanilhaDelegate(const TPlanilhaModel& AModel, QObject* AParent) : QStyledItemDelegate(AParent), fModel(AModel) {}

    void SetDrawLines(bool AValue) { fDrawLines = AValue; }
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    const TPlanilhaModel& fModel;
    bool fDrawLines = true;
};

} // namespace kv
