/*
 * A table view whose rows grow to fit their word-wrapped text, capped at MaxMemoLines lines.
 * Column resizes, view resizes, vertical scrolls and model resets, inserts and data changes all
 * re-measure the rows around the viewport. Model signals wait for the event loop so the view has
 * laid out first. DataRowHeight measures one row's visible cells, and UpdateRowHeights applies
 * only the heights that changed.
 */
#include "grid/MyDBGrid.hpp"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace kv {

TMyDBGrid::TMyDBGrid(QWidget* AParent) : QTableView(AParent) {
    setWordWrap(true);
    // A new column width changes the wrapping, so the rows are measured again.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { UpdateRowHeights(); });
}

void TMyDBGrid::setModel(QAbstractItemModel* AModel) {
    QTableView::setModel(AModel);
    if (!AModel) return;
    // Rows are measured after the view has laid out the new rows.
    auto later = [this] { QTimer::singleShot(0, this, [this] { UpdateRowHeights(); }); };
    connect(AModel, &QAbstractItemModel::modelReset, this, later);
    connect(AModel, &QAbstractItemModel::rowsInserted, this, later);
    connect(AModel, &QAbstractItemModel::dataChanged, this, later);
    // Measures the rows the new model already holds.
    later();
}

void TMyDBGrid::SetMaxMemoLines(int AValue) {
    // Values below 1 become 1, so a row always has room for at least one line.
    fMaxMemoLines = std::max(1, AValue);
    ForceRepaint();
}

int TMyDBGrid::DataRowHeight(int ARow) const {
    int height = verticalHeader()->defaultSectionSize();
    const QFontMetrics fm(font());
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c)) continue;
        QString text = model()->index(ARow, c).data().toString();
        if (text.isEmpty()) continue;
        // 4 pixels are kept for the cell margins, the width is at least 1, and the 100000-pixel
        // height lets the whole text be measured.
        QRect r = fm.boundingRect(QRect(0, 0, std::max(1, columnWidth(c) - 4), 100000), Qt::TextWordWrap, text);
        height = std::max(height, r.height() + 4);
    }
    // With a "Wg" height of 16 and 4 lines, the cap is 68. A cap below the default section size
    // makes rows shorter than the default.
    return std::min(height, fm.boundingRect(QStringLiteral("Wg")).height() * fMaxMemoLines + 4);
}

void TMyDBGrid::UpdateRowHeights() {
    if (!model() || model()->rowCount() == 0) return;
    // rowAt gives -1 where there is no row; the first row is at least 0.
    int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height());
    // -1 here means the rows end above the viewport's bottom, so every row through the last one is
    // measured.
    if (last < 0) last = model()->rowCount() - 1;
    // Rows that scroll into view may push later ones out: measure a screenful past the last.
    last = std::min(model()->rowCount() - 1, last + (last - first) + 1);
    for (int r = first; r <= last; ++r) {
        int h = DataRowHeight(r);
        // Setting only changed heights avoids needless relayouts.
        if (rowHeight(r) != h) setRowHeight(r, h);
    }
}

void TMyDBGrid::ForceRepaint() {
    UpdateRowHeights();
    viewport()->update();
}

void TMyDBGrid::resizeEvent(QResizeEvent* AEvent) {
    QTableView::resizeEvent(AEvent);
    UpdateRowHeights();
}

void TMyDBGrid::scrollContentsBy(int ADx, int ADy) {
    QTableView::scrollContentsBy(ADx, ADy);
    // A horizontal scroll shows no new rows.
    if (ADy != 0) UpdateRowHeights();
}

} // namespace kv
