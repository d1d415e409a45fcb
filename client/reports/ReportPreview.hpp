#pragma once
// The preview of prepared pages: pages one below the other, drawn only when they come into view
// and kept as images for the current zoom, so scrolling a long report never draws it whole.
// Ctrl++ and Ctrl+- zoom, PageUp/PageDown and the arrows scroll. GUI thread only.
#include <QAbstractScrollArea>
#include <map>

#include "reports/ReportLayout.hpp"

namespace kv::report {

class TReportPreview : public QAbstractScrollArea {
public:
    explicit TReportPreview(QWidget* AParent = nullptr);

    void SetReport(std::shared_ptr<const TPreparedReport> AReport);
    const std::shared_ptr<const TPreparedReport>& Report() const { return fReport; }
    void Clear() { SetReport(nullptr); }

    double Zoom() const { return fZoom; }
    // Between 0.1 and 5.
    void SetZoom(double AValue);
    void ZoomIn() { SetZoom(fZoom + 0.1); }
    void ZoomOut() { SetZoom(fZoom - 0.1); }
    // The zoom at which a page fills the width of the view.
    void ZoomPageWidth();
    // The page at the top of the view (0 without pages).
    int CurrentPage() const;
    // How many pages have been drawn since the report was set (the lazy drawing shows here).
    int PagesDrawn() const { return fPagesDrawn; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    QSizeF PageSizePx() const;
    void UpdateScroll();
    const QImage& PageImageAt(int APage);

    std::shared_ptr<const TPreparedReport> fReport;
    double fZoom = 1;
    bool fPageWidth = false;
    std::map<int, QImage> fCache;
    int fPagesDrawn = 0;
};

} // namespace kv::report
