#pragma once
// A grid whose rows grow to fit their wrapped text, up to MaxMemoLines lines. Only the rows on
// screen are measured, so a long list costs no more than a short one. GUI thread only.
#include <QTableView>

namespace kv {

class TMyDBGrid : public QTableView {
public:
    explicit TMyDBGrid(QWidget* AParent = nullptr);
    int MaxMemoLines() const { return fMaxMemoLines; }
    void SetMaxMemoLines(int AValue);
    // The height a row needs: the default height, or its tallest wrapped text plus 4, at most
    // MaxMemoLines lines of text plus 4.
    int DataRowHeight(int ARow) const;
    // Measures the rows on screen again and repaints.
    void ForceRepaint();
    void setModel(QAbstractItemModel* AModel) override;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void UpdateRowHeights();
    int fMaxMemoLines = 4;
};

} // namespace kv
