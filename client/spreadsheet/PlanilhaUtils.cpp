/*
 * Turns sheets into prepared report pages and shows them. The single-sheet BuildReport paginates
 * by the paper height less its margins. The multi-sheet one places rows with LayoutRows into
 * TRenderLine records, repeats header and footer on every page and draws each body line on its own
 * page. Both hand every cell to one TPageBuilder, which appends fill, border lines and text to a
 * page and gathers the distinct fonts into the report's font table. GenerateReport and ShowReport
 * add parameter entry, recalculation and a modal preview with PDF export.
 */
#include "spreadsheet/PlanilhaUtils.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "reports/ReportExport.hpp"
#include "reports/ReportPreview.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvFormatSettings.hpp"
#include "spreadsheet/PlanilhaQt.hpp"
#include "spreadsheet/uFormEntradaParam.hpp"

namespace kv {

using report::TDisplayItem;
using report::TPreparedReport;
using report::TReportPage;

// 96 px per 25.4 mm, kept as an exact ratio so whole millimetres give exact page heights.
double MmToPix(double AMm) { return AMm * 480.0 / 127.0; }
// A centimetre is 10 mm, so 1 cm gives 4800 / 127 ≈ 37.8 px.
double CmToPix(double ACm) { return MmToPix(ACm * 10); }
// Inverse of MmToPix: 96 px give 25.4 mm.
double PixToMm(double APix) { return APix * 127.0 / 480.0; }

namespace {

constexpr double kMeasureDpi = 1200;
// A4 size in millimetres; kMultiMargin is the margin on all four sides of the multi-sheet layout.
constexpr int kA4Width = 210, kA4Height = 297, kMultiMargin = 7; // mm

// Report items take QRgb; clWindow maps to white through ToQColor's default.
QRgb Rgb(TColor AColor) { return ToQColor(AColor).rgba(); }

// Puts cells on pages: texts measured on a 1200-dpi device, as the report engine lays out.
class TPageBuilder {
public:
    explicit TPageBuilder(TPreparedReport& AOut, QPointF AOriginMm) : fOut(AOut), fOrigin(AOriginMm), fMeasure(1, 1, QImage::Format_ARGB32) {
        // 1200 dpi as dots per metre is 1200 / 0.0254 ≈ 47244. The 1×1 image serves only as the
        // device whose resolution QFontMetricsF measures against.
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        fMeasure.setDotsPerMeterX(dpm);
        fMeasure.setDotsPerMeterY(dpm);
    }

    // One cell in the rectangle (sheet pixels from the printable area's top-left).
    void AddCell(TReportPage& APage, const TPlanilha& ASheet, int ARow, int ACol, QRect APx) {
        const TCelula* c = ASheet.Matriz(ARow, ACol);
        if (!c) return;
        // The font's index in fOut.Fonts, added on first use so that equal fonts share one entry.
        const int font = FontIndex(c->Font());
        const QFontMetricsF fm(fOut.Fonts[size_t(font)], &fMeasure);
        // Width the text needs in sheet pixels: its advance with a trailing space at 1200 dpi,
        // scaled by 96/1200, plus 4. An advance of 600 device dots gives 48 + 4 = 52 px.
        const double needed = fm.horizontalAdvance(QString::fromStdString(c->Text() + " ")) * kSheetDpi / kMeasureDpi + 4;
        const double available = APx.width() + 1;
        // Text that doesn't fit widens its box past the cell unless the cell wraps. The -1 cancels
        // the +1 on available, so a fitting cell keeps its own width. Cell 40 px, needed 52: the
        // box is 51 px wide.
        const double width = (needed > available && !c->WordBreak ? needed : available) - 1;
        const QRectF box(Mm(APx.left(), APx.top()), QSizeF(PixToMm(width), PixToMm(APx.height())));

        // Window-coloured cells get no fill item.
        if (c->CorPreenchimento != clWindow) APage.Items.push_back({.Kind = TDisplayItem::TKind::Rect, .Rect = box, .Fill = Rgb(c->CorPreenchimento)});
        const TCelula* left = ACol > 0 ? ASheet.Matriz(ARow, ACol - 1) : nullptr;
        const TCelula* above = ARow > 0 ? ASheet.Matriz(ARow - 1, ACol) : nullptr;
        auto side = [&](QPointF a, QPointF b) {
            // Pen is 0.2 per thickness unit, at least 0.2: thickness 3 gives 0.6.
            APage.Items.push_back({.Kind = TDisplayItem::TKind::Line, .Rect = QRectF(a, b), .Color = Rgb(c->CorBorda),
                                   .Pen = float(std::max(1, c->EspessuraBorda) * 0.2)});
        };
        // The left and top sides are also drawn when the neighbour to the left or above has the
        // facing border. That neighbour draws only its own right or bottom, and only on its own
        // box. The right and bottom sides come from this cell's flags alone.
        if (c->Bordas.Contains(TBordaCelula::bcLeft) || (left && left->Bordas.Contains(TBordaCelula::bcRight)))
            side(box.topLeft(), box.bottomLeft());
        if (c->Bordas.Contains(TBordaCelula::bcRight)) side(box.topRight(), box.bottomRight());
        if (c->Bordas.Contains(TBordaCelula::bcTop) || (above && above->Bordas.Contains(TBordaCelula::bcBottom)))
            side(box.topLeft(), box.topRight());
        if (c->Bordas.Contains(TBordaCelula::bcBottom)) side(box.bottomLeft(), box.bottomRight());

        const int flags = CellTextFlags(c->Alinhamento, c->WordBreak);
        APage.Items.push_back({.Kind = TDisplayItem::TKind::Text, .Rect = box, .Text = QString::fromStdString(c->FormatedText()),
                               .Font = font, .Flags = flags, .Color = Rgb(c->Font().Color)});
    }

private:
    QPointF Mm(int AX, int AY) const { return fOrigin + QPointF(PixToMm(AX), PixToMm(AY)); }
    // Linear search by TFont equality. fFonts and fOut.Fonts grow together, so one index addresses
    // both.
    int FontIndex(const TFont& AFont) {
        for (size_t i = 0; i < fFonts.size(); ++i)
            if (fFonts[i] == AFont) return int(i);
        fFonts.push_back(AFont);
        fOut.Fonts.push_back(PointFont(AFont));
        return int(fFonts.size() - 1);
    }

    TPreparedReport& fOut;
    QPointF fOrigin;
    QImage fMeasure;
    std::vector<TFont> fFonts;
};

// Rows of the sheets from ATop on; a row crossing ABottom (when not 0) stays on its page.
void LayoutRows(std::span<TPlanilha* const> ASheets, int ATop, int ABottom, std::vector<TRenderLine>& AOut) {
    // y is the running top within the printable area; page counts the wraps. Rows of each sheet
    // continue where the previous sheet ended.
    int y = ATop, page = 0;
    for (const TPlanilha* s : ASheets)
        for (int i = 0; i < s->NumLinhas(); ++i) {
            AOut.push_back({s, y, page, i});
            y += s->GetRowHeights(i);
            // The test follows the advance, so the row that reaches ABottom keeps its page. ATop
            // 0, ABottom 100, heights 60, 60, 30: the first two rows get tops 0 and 60 on page 0,
            // the third gets top 0 on page 1. With ABottom 0 every row stays on page 0.
            if (ABottom != 0 && y >= ABottom) {
                y = ATop;
                ++page;
            }
        }
}

void DrawLine(TPageBuilder& ABuilder, TReportPage& APage, const TRenderLine& ALine) {
    const TPlanilha& s = *ALine.Planilha;
    const int h = s.GetRowHeights(ALine.LineNumber);
    // x sums the column widths with no gap between columns; the single-sheet BuildReport adds 1 px
    // per column.
    for (int i = 0, x = 0; i < s.NumColunas(); x += s.GetColWidths(i), ++i)
        ABuilder.AddCell(APage, s, ALine.LineNumber, i, QRect(x, ALine.Top, s.GetColWidths(i), h));
}

} // namespace

std::shared_ptr<TPreparedReport> BuildReport(const TPlanilha& APlanilha) {
    auto out = std::make_shared<TPreparedReport>();
    out->PageSize = QSizeF(APlanilha.LarguraPapel, APlanilha.AlturaPapel);
    out->Landscape = APlanilha.OrientacaoPapel() == 1;
    // hp is the printable height in sheet pixels. When it is zero or negative the margins leave no
    // room, and every row goes on one page.
    const double hp = MmToPix(APlanilha.AlturaPapel - APlanilha.MargemSuperior - APlanilha.MargemInferior);
    std::vector<int> colPos{0}, rowPos{0};
    // Prefix sums with 1 px per grid line: widths 50 and 40 give positions 0, 51 and 92. Cell j
    // spans colPos[j] to colPos[j+1] - 1.
    for (int j = 0; j < APlanilha.NumColunas(); ++j) colPos.push_back(colPos.back() + APlanilha.GetColWidths(j) + 1);
    for (int i = 0; i < APlanilha.NumLinhas(); ++i) rowPos.push_back(rowPos.back() + APlanilha.GetRowHeights(i) + 1);
    // One page per full hp of total height, plus one: hp 1000 and a total of 2500 give 3 pages.
    const int pages = hp > 0 ? std::max(1, int(rowPos.back() / hp) + 1) : 1;
    out->Pages.resize(size_t(pages));
    TPageBuilder builder(*out, QPointF(APlanilha.MargemEsquerda, APlanilha.MargemSuperior));
    for (int i = 0; i < APlanilha.NumLinhas(); ++i) {
        // A row goes to the page on which its top lies, capped at the last page, and is shifted up
        // by that page's start. A row starting near the bottom keeps its full height and can
        // extend past hp.
        const int k = hp > 0 ? std::min(pages - 1, int(rowPos[size_t(i)] / hp)) : 0;
        const double offset = k * hp;
        for (int j = 0; j < APlanilha.NumColunas(); ++j) {
            const int top = int(rowPos[size_t(i)] - offset), bottom = int(rowPos[size_t(i) + 1] - offset);
            builder.AddCell(out->Pages[size_t(k)], APlanilha, i, j,
                            QRect(QPoint(colPos[size_t(j)], top), QPoint(colPos[size_t(j) + 1] - 1, bottom - 1)));
        }
    }
    return out;
}

std::shared_ptr<TPreparedReport> BuildReport(TPlanilha* AHeader, TPlanilha* AFooter, std::span<TPlanilha* const> ABody) {
    auto out = std::make_shared<TPreparedReport>();
    out->PageSize = QSizeF(kA4Width, kA4Height);
    // The A4 area less 7 mm on each side, rounded term by term: 793 - 2 × 26 = 741 px wide, and
    // likewise 1122 - 52 = 1070 px high.
    const int areaW = int(MmToPix(kA4Width)) - 2 * int(MmToPix(kMultiMargin));
    const int areaH = int(MmToPix(kA4Height)) - 2 * int(MmToPix(kMultiMargin));
    std::vector<TRenderLine> header, footer, body;
    int headerH = 0, footerH = 0;
    if (AHeader) {
        // Header rows start at the top, and the body starts headerH below it.
        LayoutRows(std::span(&AHeader, 1), 0, areaH, header);
        headerH = AHeader->getMaxHeight();
    }
    if (AFooter) {
        footerH = AFooter->getMaxHeight();
        // Footer rows start footerH above the area's bottom: with areaH 1070 and footerH 50 they
        // begin at 1020.
        LayoutRows(std::span(&AFooter, 1), areaH - footerH, areaH, footer);
    }
    for (TPlanilha* s : ABody)
        if (s->getMaxWidth() > areaW) s->FitToWidth(int(kSheetDpi));
    // Body rows flow from below the header to 10 px above the footer, continuing page by page
    // across sheets.
    LayoutRows(ABody, headerH, areaH - footerH - 10, body);
    // An empty body still gives one page, which carries the header and footer.
    out->Pages.resize(body.empty() ? 1 : size_t(body.back().PageIndex + 1));
    TPageBuilder builder(*out, QPointF(kMultiMargin, kMultiMargin));
    // Header and footer lines go on every page; DrawLine uses only their Top, so the PageIndex
    // LayoutRows gave them plays no part.
    for (TReportPage& page : out->Pages) {
        for (const TRenderLine& l : header) DrawLine(builder, page, l);
        for (const TRenderLine& l : footer) DrawLine(builder, page, l);
    }
    for (const TRenderLine& l : body) DrawLine(builder, out->Pages[size_t(l.PageIndex)], l);
    return out;
}

void GenerateReport2(TPreparedReport& AReport, TPlanilha* AHeader, TPlanilha* AFooter, std::span<TPlanilha* const> ABody) {
    // The built report is moved into the caller's object, replacing whatever it held before.
    AReport = std::move(*BuildReport(AHeader, AFooter, ABody));
    // Dates use the Brazilian settings; a single Now() feeds both strings so that they agree.
    const TFormatSettings& fs = TFormatSettings::Brazil();
    const double agora = Now();
    const QString data = QString::fromStdString(DateToStr(agora, fs)), dataHora = QString::fromStdString(DateTimeToStr(agora, fs));
    AReport.Variables = {{QStringLiteral("Estabelecimento"), QString()},
                         {QStringLiteral("CNPJ"), QString()},
                         {QStringLiteral("DataEmissao"), data},
                         {QStringLiteral("Dataini"), dataHora},
                         {QStringLiteral("Datafim"), dataHora}};
}

void GenerateReport3(TPreparedReport& AReport, std::span<TPlanilha* const> ASheets) {
    GenerateReport2(AReport, nullptr, nullptr, ASheets);
}

bool PedirParametros(TPlanilha& APlanilha, QWidget* AParent) {
    // A sheet without parameters skips the dialog and counts as confirmed.
    if (APlanilha.Parametros().empty()) return true;
    TFormEntradaParam form(APlanilha, AParent);
    return form.exec() == QDialog::Accepted;
}

void GenerateReport(TPlanilha& APlanilha, QWidget* AParent) {
    if (!PedirParametros(APlanilha, AParent)) return;
    // Calculated only after the dialog was confirmed, before the pages take the cells' formatted
    // texts.
    APlanilha.Calcular();
    ShowReport(BuildReport(APlanilha), AParent);
}

void GenerateReport(TPlanilha* AHeader, TPlanilha* AFooter, std::span<TPlanilha* const> ABody, QWidget* AParent) {
    // Unlike the single-sheet overload, this one asks no parameters and does no recalculation.
    ShowReport(BuildReport(AHeader, AFooter, ABody), AParent);
}

void ShowReport(std::shared_ptr<const TPreparedReport> AReport, QWidget* AParent) {
    // Lives on the stack: exec blocks until the dialog closes. The preview, buttons and layout are
    // children of dlg and go with it.
    QDialog dlg(AParent);
    dlg.setWindowTitle(QObject::tr("Relatório"));
    auto* preview = new report::TReportPreview(&dlg);
    preview->SetReport(AReport);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    QPushButton* pdf = buttons->addButton(QObject::tr("Salvar PDF"), QDialogButtonBox::ActionRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Captures by reference; it can run only inside dlg.exec(), while dlg and AReport still exist.
    // Export errors are shown in a message box instead of escaping the slot.
    QObject::connect(pdf, &QPushButton::clicked, &dlg, [&] {
        const QString name = QFileDialog::getSaveFileName(&dlg, QObject::tr("Salvar PDF"), {}, "PDF (*.pdf)");
        if (name.isEmpty()) return;
        try {
            report::ExportReport(*AReport, report::TExportFormat::Pdf, name);
        } catch (const std::exception& e) {
            QMessageBox::critical(&dlg, dlg.windowTitle(), QString::fromStdString(e.what()));
        }
    });
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(preview);
    lay->addWidget(buttons);
    dlg.resize(900, 700);
    preview->ZoomPageWidth();
    dlg.exec();
}

} // namespace kv
