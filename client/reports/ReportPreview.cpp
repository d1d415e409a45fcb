/*
 * Shows a prepared report as a vertical strip of pages in a scroll area. The scroll ranges come
 * from the page count and the page size at the current zoom, and paintEvent draws only the pages
 * that meet the viewport. Each page drawn is rendered by PageImage into a small cache keyed by
 * page number, which a zoom change or a new report empties. While fPageWidth is set, resizes and
 * new reports recompute the zoom so a page keeps filling the width.
 */
#include "reports/ReportPreview.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "reports/ReportRender.hpp"

namespace kv::report {

namespace {
constexpr int kGap = 12;            // px between pages and around them
constexpr size_t kCachedPages = 8;
constexpr double kScreenDpi = 96;
} // namespace

TReportPreview::TReportPreview(QWidget* AParent) : QAbstractScrollArea(AParent) {
    // StrongFocus lets the view take keyboard focus, so keyPressEvent receives the zoom and
    // Home/End keys.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("Visualização do relatório"));
}

void TReportPreview::SetReport(std::shared_ptr<const TPreparedReport> AReport) {
    fReport = std::move(AReport);
    fCache.clear();
    fPagesDrawn = 0;
    if (fPageWidth) ZoomPageWidth();
    UpdateScroll();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TReportPreview::SetZoom(double AValue) {
    fPageWidth = false;
    // Rounding to hundredths before clamping makes repeated steps of 0.1 land exactly on 1.1, 1.2
    // and so on, so the equality test below skips redundant redraws; 7.0 clamps to 5.
    const double z = std::clamp(std::round(AValue * 100) / 100, 0.1, 5.0);
    if (z == fZoom) return;
    // The scroll position is kept as a fraction of the range: 500 of a maximum of 1000 stays half
    // way down after the zoom changes.
    const double keep = verticalScrollBar()->maximum() > 0 ? double(verticalScrollBar()->value()) / verticalScrollBar()->maximum() : 0;
    fZoom = z;
    fCache.clear();
    UpdateScroll();
    verticalScrollBar()->setValue(int(keep * verticalScrollBar()->maximum()));
    viewport()->update();
}

void TReportPreview::ZoomPageWidth() {
    const double pageMm = fReport ? fReport->PageSize.width() : 210;
    // Worked: a 210 mm page at 96 dpi is 793.7 px, and an 818 px viewport less two gaps gives 794
    // / 793.7, which rounds to zoom 1.0. fPageWidth is set after SetZoom because SetZoom clears
    // it.
    SetZoom((viewport()->width() - 2 * kGap) / (pageMm * kScreenDpi / 25.4));
    fPageWidth = true;
}

QSizeF TReportPreview::PageSizePx() const {
    if (!fReport) return {};
    return fReport->PageSize * (fZoom * kScreenDpi / 25.4);
}

int TReportPreview::CurrentPage() const {
    if (!fReport || fReport->Pages.empty()) return 0;
    const double step = PageSizePx().height() + kGap;
    // At zoom 1 an A4 page is 1122.5 px tall plus a 12 px gap, so a scroll value of 2300 gives
    // page 2.
    return std::clamp(int(verticalScrollBar()->value() / step), 0, int(fReport->Pages.size()) - 1);
}

void TReportPreview::UpdateScroll() {
    const QSizeF page = PageSizePx();
    const int pages = fReport ? int(fReport->Pages.size()) : 0;
    const int h = int(pages * (page.height() + kGap) + kGap), w = int(page.width() + 2 * kGap);
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

const QImage& TReportPreview::PageImageAt(int APage) {
    auto it = fCache.find(APage);
    if (it != fCache.end()) return it->second;
    // With pages 0 to 7 cached and page 12 asked for, page 0 is farthest (12 away) and goes; on
    // equal distances the lowest page number is dropped.
    if (fCache.size() >= kCachedPages) {
        // Forget the page farthest from the one asked for.
        auto far = std::max_element(fCache.begin(), fCache.end(),
                                    [&](const auto& a, const auto& b) { return std::abs(a.first - APage) < std::abs(b.first - APage); });
        fCache.erase(far);
    }
    const double dpr = devicePixelRatioF();
    // The image is drawn at the device pixel ratio times the zoomed dpi and tagged with that
    // ratio, so it paints at logical size but stays sharp on high-density screens.
    QImage img = PageImage(*fReport, APage, fZoom * kScreenDpi * dpr);
    img.setDevicePixelRatio(dpr);
    ++fPagesDrawn;
    return fCache.emplace(APage, std::move(img)).first->second;
}

void TReportPreview::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (!fReport || fReport->Pages.empty()) return;
    const QSizeF page = PageSizePx();
    const double step = page.height() + kGap;
    const int top = verticalScrollBar()->value();
    const double x = std::max<double>(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    // The first page whose extent reaches the top of the view; pages above it are never rendered.
    const int first = std::max(0, int((top - kGap) / step));
    for (int i = first; i < int(fReport->Pages.size()); ++i) {
        const double y = kGap + i * step - top;
        if (y > viewport()->height()) break;
        const QRectF r(x, y, page.width(), page.height());
        p.fillRect(r.translated(3, 3), palette().color(QPalette::Shadow));
        p.drawImage(r.topLeft(), PageImageAt(i));
    }
}

void TReportPreview::resizeEvent(QResizeEvent* AEvent) {
    QAbstractScrollArea::resizeEvent(AEvent);
    if (fPageWidth) ZoomPageWidth();
    UpdateScroll();
}

void TReportPreview::keyPressEvent(QKeyEvent* AEvent) {
    if (AEvent->modifiers() & Qt::ControlModifier) {
        if (AEvent->key() == Qt::Key_Plus || AEvent->key() == Qt::Key_Equal) return ZoomIn();
        if (AEvent->key() == Qt::Key_Minus) return ZoomOut();
    }
    if (AEvent->key() == Qt::Key_Home) return verticalScrollBar()->setValue(0);
    if (AEvent->key() == Qt::Key_End) return verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    QAbstractScrollArea::keyPressEvent(AEvent);
}

void TReportPreview::wheelEvent(QWheelEvent* AEvent) {
    if (AEvent->modifiers() & Qt::ControlModifier) {
        if (AEvent->angleDelta().y() > 0) ZoomIn();
        else if (AEvent->angleDelta().y() < 0) ZoomOut();
        return;
    }
    QAbstractScrollArea::wheelEvent(AEvent);
}

} // namespace kv::report
