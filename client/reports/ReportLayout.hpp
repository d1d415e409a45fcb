#pragma once
// Lays a template out into pages: each page a display list (texts, rectangles, lines, images) in
// millimetres, measured with the fonts' metrics at 1200 dpi, so the pages draw the same on paper,
// in PDF and in the preview. Runs on any thread: it reads only its own copies of the template,
// variables and datasets. "[TotalPages#]" is filled in once every page is known.
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>

#include "reports/ReportData.hpp"
#include "reports/ReportTemplate.hpp"

namespace kv::report {

struct TDisplayItem {
    enum class TKind : quint8 { Text, Rect, Line, Image };
    TKind Kind = TKind::Text;
    QRectF Rect;                  // mm; a line runs from the top-left to the bottom-right corner
    QString Text{};
    int Font = 0;                 // index into TPreparedReport::Fonts
    int Flags = 0;                // Qt alignment and word-wrap flags
    QRgb Color = 0xff000000;      // text or line colour
    QRgb Fill = 0;                // rectangles; transparent when alpha is 0
    float Pen = 0.2f;             // line width, mm
    int Image = -1;               // index into TPreparedReport::Images
    int Row = -1;                 // the row of an export the text belongs to; -1: not exported
    std::optional<double> Number{}; // a number printed as Text
};

struct TReportPage {
    std::vector<TDisplayItem> Items;
};

struct TPreparedReport {
    QSizeF PageSize;              // mm
    bool Landscape = false;
    std::vector<QFont> Fonts;
    std::vector<QImage> Images;
    std::vector<TReportPage> Pages;
    int RowCount = 0;             // export rows
    TReportVariables Variables;   // the values the pages were filled with, for whoever keeps them
};

// Stops a layout (a cancelled one fails with EAbort) and hears its progress in percent.
struct TLayoutControl {
    std::shared_ptr<std::atomic<bool>> Cancel;
    std::function<void(int APercent)> Progress;
};

// Fails on a band naming a dataset it was not given, or a picture that cannot be read.
std::shared_ptr<const TPreparedReport> LayoutReport(const TReportTemplate& ATemplate, const TReportVariables& AVariables,
                                                    const TReportDatasets& ADatasets, const TLayoutControl& AControl = {});

} // namespace kv::report
