/*
 * Turns a prepared report's display lists into drawing on any QPainter device. DrawPage scales
 * millimetres by the device's logical dpi, while PageImage, WritePdf and PrintReport only set up a
 * device before handing it to DrawPage or DrawPages. The PDF and printer page layouts come from
 * Layout, so they get the report's paper size and orientation.
 */
#include "reports/ReportRender.hpp"

#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

#include "base/KvException.hpp"

namespace kv::report {

namespace {

QPageLayout Layout(const TPreparedReport& AReport) {
    const QSizeF s = AReport.PageSize;
    // QPageSize takes the portrait size and QPageLayout the orientation separately: a landscape
    // 297 x 210 report becomes a 210 x 297 page with Landscape set.
    const QPageSize size(QSizeF(std::min(s.width(), s.height()), std::max(s.width(), s.height())), QPageSize::Millimeter);
    return QPageLayout(size, AReport.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// Pages AFirst to ALast, counted from 1; 0 for either means from the first or to the last.
void DrawPages(const TPreparedReport& AReport, QPagedPaintDevice& ADevice, QPainter& APainter, int AFirst = 0, int ALast = 0) {
    const int n = int(AReport.Pages.size());
    // Worked: with 5 pages, AFirst 2 and ALast 9 give indices 1 to 4; with no pages last is -1 and
    // nothing is drawn.
    const int first = AFirst > 0 ? std::min(AFirst, n) - 1 : 0, last = ALast > 0 ? std::min(ALast, n) - 1 : n - 1;
    for (int p = first; p <= last; ++p) {
        // The device starts on its first page, so newPage is called only between pages.
        if (p > first) ADevice.newPage();
        DrawPage(APainter, AReport, p);
    }
}

} // namespace

void DrawPage(QPainter& APainter, const TPreparedReport& AReport, int APage) {
    // Millimetres to device pixels: 96 dpi gives 3.78 px per mm, and the PDF's 1200 dpi gives
    // 47.24.
    const double sx = APainter.device()->logicalDpiX() / 25.4, sy = APainter.device()->logicalDpiY() / 25.4;
    const auto px = [&](const QRectF& r) { return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy); };
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setRenderHint(QPainter::TextAntialiasing);
    // The last font set; the painter's font changes only when a text item uses another index.
    int font = -1;
    for (const TDisplayItem& item : AReport.Pages[size_t(APage)].Items) {
        switch (item.Kind) {
        case TDisplayItem::TKind::Rect:
            APainter.fillRect(px(item.Rect), QColor::fromRgba(item.Fill));
            break;
        case TDisplayItem::TKind::Line: {
            const QRectF r = px(item.Rect);
            APainter.setPen(QPen(QColor::fromRgba(item.Color), item.Pen * sx, Qt::SolidLine, Qt::FlatCap));
            APainter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case TDisplayItem::TKind::Image: {
            const QImage& img = AReport.Images[size_t(item.Image)];
            const QRectF r = px(item.Rect);
            // The image keeps its aspect ratio and is centred: 100 x 50 px in a 40 x 40 box
            // becomes 40 x 20, with 10 above and 10 below.
            const QSizeF fit = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
            APainter.drawImage(QRectF(r.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), img);
            break;
        }
        case TDisplayItem::TKind::Text:
            if (item.Text.isEmpty()) break;
            if (item.Font != font) APainter.setFont(AReport.Fonts[size_t(font = item.Font)]);
            APainter.setPen(QColor::fromRgba(item.Color));
            APainter.drawText(px(item.Rect), item.Flags, item.Text);
            break;
        }
    }
    APainter.restore();
}

QImage PageImage(const TPreparedReport& AReport, int APage, double ADpi) {
    const QSize size(int(AReport.PageSize.width() * ADpi / 25.4 + 0.5), int(AReport.PageSize.height() * ADpi / 25.4 + 0.5));
    QImage img(size, QImage::Format_RGB32);
    // Dots per metre make the image's logical dpi equal ADpi, which DrawPage reads back for its
    // scale: 96 dpi becomes 3780.
    const int dpm = int(ADpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    DrawPage(p, AReport, APage);
    return img;
}

void WritePdf(const TPreparedReport& AReport, const QString& AFileName) {
    QPdfWriter pdf(AFileName);
    pdf.setCreator(QStringLiteral("KvClient"));
    pdf.setPageLayout(Layout(AReport));
    pdf.setResolution(1200);
    QPainter p;
    if (!p.begin(&pdf)) throw Exception("Não foi possível gravar " + AFileName.toStdString());
    DrawPages(AReport, pdf, p);
    if (!p.end()) throw Exception("Não foi possível gravar " + AFileName.toStdString());
}

void PrintReport(const TPreparedReport& AReport, QPrinter& APrinter) {
    // Full-page mode puts the painter's origin at the paper corner, which is where the display
    // list's millimetres are measured from.
    APrinter.setFullPage(true);
    APrinter.setPageLayout(Layout(AReport));
    QPainter p;
    if (!p.begin(&APrinter)) throw Exception("Não foi possível imprimir em " + APrinter.printerName().toStdString());
    // fromPage and toPage are 0 when the user chose all pages, which DrawPages reads as the whole
    // report.
    DrawPages(AReport, APrinter, p, APrinter.fromPage(), APrinter.toPage());
    p.end();
}

bool PrintWithDialog(const TPreparedReport& AReport, QWidget* AParent, bool ADuplex) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(Layout(AReport));
    if (ADuplex) printer.setDuplex(QPrinter::DuplexAuto);
    QPrintDialog dialog(&printer, AParent);
    dialog.setMinMax(1, int(AReport.Pages.size()));
    if (dialog.exec() != QDialog::Accepted) return false;
    // PrintReport applies the report's layout again, so the printed orientation is the report's.
    PrintReport(AReport, printer);
    return true;
}

} // namespace kv::report
