// The report engine, each against its baseline in the same run:
// - a 10,000-row banded report (column titles, framed lines, page numbers of a total) laid out
//   and written to PDF, against a plain QPainter loop drawing the same table into a QPdfWriter
//   (goal: within 3x);
// - the first page of that report shown in the preview, layout of all pages included
//   (goal: under 200 ms);
// - 100,000 rows of a prepared report exported to XLSX, against writing the same cells with
//   libxlsxwriter directly (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <cstdlib>
#include <xlsxwriter.h>

#include "../BenchTimed.hpp"
#include "reports/Report.hpp"
#include "reports/ReportExport.hpp"
#include "reports/ReportPreview.hpp"
#include "reports/ReportRender.hpp"

namespace {

using namespace kv::report;

// kRows sizes the banded PDF and preview report; kXlsxRows sizes both XLSX exports.
constexpr int kRows = 10000;
constexpr int kXlsxRows = 100000;

// The painter loop below copies these sizes in millimetres: 10 mm margins, a 6 mm column header, 5
// mm data rows and a 6 mm footer. The column widths 20 + 90 + 45 + 35 add up to 190.
const char* kTemplate = R"(<Report><Page LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
  <Band Type="ColumnHeader" Height="6">
    <Memo Left="0" Width="20" Height="6" Font="Arial,9,Bold">Código</Memo>
    <Memo Left="20" Width="90" Height="6" Font="Arial,9,Bold">Nome</Memo>
    <Memo Left="110" Width="45" Height="6" Font="Arial,9,Bold">Cidade</Memo>
    <Memo Left="155" Width="35" Height="6" Font="Arial,9,Bold" Align="Right">Valor</Memo>
  </Band>
  <Band Type="MasterData" Height="5" DataSet="Dados">
    <Memo Left="0" Width="20" Height="5" Font="Arial,9" Frame="B" FrameColor="#c0c0c0">[Codigo]</Memo>
    <Memo Left="20" Width="90" Height="5" Font="Arial,9" Frame="B" FrameColor="#c0c0c0">[Nome]</Memo>
    <Memo Left="110" Width="45" Height="5" Font="Arial,9" Frame="B" FrameColor="#c0c0c0">[Cidade]</Memo>
    <Memo Left="155" Width="35" Height="5" Font="Arial,9" Align="Right" Frame="B" FrameColor="#c0c0c0">[Valor]</Memo>
  </Band>
  <Band Type="PageFooter" Height="6">
    <Memo Left="0" Width="0" Height="6" Font="Arial,9" Align="Center">Pág [Page#] de [TotalPages#]</Memo>
  </Band>
</Page></Report>)";

// Each value carries its text and, where given, a number. For i = 3 the row is Codigo "4" (4),
// Cidade "Recife" because i is odd, and Valor "3,75" with 3.75.
TReportDataset Data(int ARows) {
    TReportDataset d(QStringList{"Codigo", "Nome", "Cidade", "Valor"});
    for (int i = 0; i < ARows; ++i)
        d.AddRow({{QString::number(i + 1), double(i + 1)},
                  {QStringLiteral("Cliente número %1 da carteira").arg(i + 1), std::nullopt},
                  {i % 2 ? QStringLiteral("Recife") : QStringLiteral("Olinda"), std::nullopt},
                  {QString::number(i * 1.25, 'f', 2).replace('.', ','), i * 1.25}});
    return d;
}

// Built once on the first call, so template parsing and data generation stay outside every timed
// body that uses it.
const TReport& Banded() {
    static const TReport r = [] {
        TReport out;
        out.Template = ParseTemplate(kTemplate);
        out.Datasets["Dados"] = Data(kRows);
        return out;
    }();
    return r;
}

// The same file names are overwritten on every iteration.
QString Temp(const char* AName) { return QDir::temp().filePath(QString::fromLatin1(AName)); }

void BM_BandedReportToPdf(benchmark::State& state) {
    const TReport& r = Banded();
    // Prepare runs inside the timed body, so the engine's figure includes laying out all pages as
    // well as writing them.
    kvbench::Timed(state, "engine pdf", [&] { WritePdf(*r.Prepare(), Temp("bench_engine.pdf")); });
}

// The same table drawn by hand: titles on each page, four texts and a line per row, the page
// number at the foot (the total is known in advance here).
void BM_PainterLoopToPdf(benchmark::State& state) {
    const TReportDataset& d = Banded().Datasets.at("Dados");
    kvbench::Timed(state, "painter pdf", [&] {
        // Called on every iteration, so its cost is part of the painter figure as well.
        RegisterReportFonts();
        QPdfWriter pdf(Temp("bench_painter.pdf"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF());
        // At 1200 dpi, mm = 1200 / 25.4, about 47.24 device units per millimetre.
        pdf.setResolution(1200);
        QPainter p(&pdf);
        const double mm = 1200 / 25.4;
        QFont bold = ParseFont("Arial,9,Bold"), plain = ParseFont("Arial,9");
        const double widths[] = {20, 90, 45, 35};
        // 277 is 297 mm less both margins; removing the 6 mm header and 6 mm footer leaves 265,
        // and 265 / 5 gives 53 rows per page.
        const int perPage = int((277 - 6 - 6) / 5);
        // A ceiling division: 10,000 rows at 53 per page gives 189 pages, since 188 pages hold
        // only 9,964 rows.
        const int pages = (d.RowCount() + perPage - 1) / perPage;
        p.setPen(QPen(QColor(192, 192, 192), 0.2 * mm));
        for (int r = 0; r < d.RowCount(); ++r) {
            const int onPage = r % perPage;
            // The writer starts on a page, so a new page is requested only from the second page
            // on.
            if (onPage == 0) {
                if (r > 0) pdf.newPage();
                p.setFont(bold);
                p.setPen(Qt::black);
                double x = 10;
                for (int c = 0; c < 4; ++c) {
                    p.drawText(QRectF(x * mm, 10 * mm, widths[c] * mm, 6 * mm), Qt::AlignVCenter, d.Fields()[c]);
                    x += widths[c];
                }
                p.setFont(plain);
                // The footer starts at 281 mm, which is 297 less the 10 mm margin and the 6 mm
                // band height.
                p.drawText(QRectF(10 * mm, 281 * mm, 190 * mm, 6 * mm), Qt::AlignCenter,
                           QStringLiteral("Pág %1 de %2").arg(r / perPage + 1).arg(pages));
            }
            // 16 is the 10 mm top margin plus the 6 mm header. The last row, onPage 52, starts at
            // 276 mm and its line lies at 281 mm, where the footer begins.
            const double y = 16 + onPage * 5;
            double x = 10;
            for (int c = 0; c < 4; ++c) {
                p.setPen(Qt::black);
                // The text is inset 0.5 mm on each side of its cell.
                p.drawText(QRectF((x + 0.5) * mm, (y + 0.5) * mm, (widths[c] - 1) * mm, 4 * mm),
                           (c == 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, d.Value(r, c).Text);
                p.setPen(QPen(QColor(192, 192, 192), 0.2 * mm));
                p.drawLine(QPointF(x * mm, (y + 5) * mm), QPointF((x + widths[c]) * mm, (y + 5) * mm));
                x += widths[c];
            }
        }
    });
}

// The preview is shown once. Each iteration prepares the report again and repaints synchronously,
// so laying out every page plus painting the first one is timed.
void BM_FirstPreviewPage(benchmark::State& state) {
    const TReport& r = Banded();
    TReportPreview preview;
    preview.resize(900, 700);
    preview.show();
    kvbench::Timed(state, "first page", [&] {
        preview.SetReport(r.Prepare());
        preview.repaint();
    });
}

// Prepared once and kept, so the engine XLSX benchmark times only the export.
std::shared_ptr<const TPreparedReport> BigTable() {
    static const auto pages = [] {
        TReport r;
        r.Template = ParseTemplate(R"(<Report><Page><Band Type="MasterData" Height="0"><Table DataSet="Dados"/></Band></Page></Report>)");
        r.Datasets["Dados"] = Data(kXlsxRows);
        return r.Prepare();
    }();
    return pages;
}

void BM_ExportXlsx100k(benchmark::State& state) {
    auto pages = BigTable();
    kvbench::Timed(state, "engine xlsx", [&] { ExportReport(*pages, TExportFormat::Xlsx, Temp("bench_engine.xlsx")); });
}

// The dataset is built before timing starts; only workbook creation, writing and closing are
// measured.
void BM_DirectXlsx100k(benchmark::State& state) {
    const TReportDataset d = Data(kXlsxRows);
    kvbench::Timed(state, "direct xlsx", [&] {
        lxw_workbook_options options{};
        // libxlsxwriter's constant-memory mode flushes each row as the next one starts, so rows
        // must be written in ascending order, as both loops below do.
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(Temp("bench_direct.xlsx").toUtf8().constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // Titles fill row 0, so data row r goes to sheet row r + 1.
        for (int c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, lxw_col_t(c), d.Fields()[c].toUtf8().constData(), nullptr);
        for (int r = 0; r < d.RowCount(); ++r)
            for (int c = 0; c < 4; ++c) {
                const TReportValue& v = d.Value(r, c);
                // Values with a number, such as Codigo and Valor, become numeric cells; the rest
                // are written as strings.
                if (v.Number) worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), *v.Number, nullptr);
                else worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), v.Text.toUtf8().constData(), nullptr);
            }
        // Closing writes the file and frees the workbook, so it is part of the timed cost.
        workbook_close(book);
    });
}

} // namespace

BENCHMARK(BM_BandedReportToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PainterLoopToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPreviewPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportXlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectXlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto& s = kvbench::Seconds();
    // Each ratio is printed only when its baseline ran. A name that is absent reads as 0 because
    // operator[] inserts it.
    if (s["painter pdf"] > 0)
        std::printf("10,000-row banded report to PDF / QPainter loop: %.2f (goal <= 3)\n", s["engine pdf"] / s["painter pdf"]);
    if (s["first page"] > 0) std::printf("first preview page of 10,000 rows: %.0f ms (goal < 200)\n", s["first page"] * 1e3);
    if (s["direct xlsx"] > 0)
        std::printf("100,000-row XLSX export / direct libxlsxwriter: %.2f (goal <= 1.5)\n", s["engine xlsx"] / s["direct xlsx"]);
    benchmark::Shutdown();
    return 0;
}
