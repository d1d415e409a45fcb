/*
 * Writes a prepared report to a file in one of eight formats. PDF and the two image formats work
 * from the laid-out pages directly. The data formats first turn the exported text items into a
 * grid through GridOf, and a writer per format then serialises that grid. Text outputs go through
 * WriteText, so a failed write leaves any earlier file in place. Every failure raises an Exception
 * that names the file. CsvField is public and stops text from being run as a spreadsheet formula.
 */
#include "reports/ReportExport.hpp"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>
#include <cmath>
#include <xlsxwriter.h>

#include "base/KvException.hpp"
#include "reports/ReportRender.hpp"

namespace kv::report {

namespace {

// One grid cell; Number is kept only while a single text item has filled the cell.
struct TCell {
    QString Text;
    std::optional<double> Number;
};

// The exported texts as rows and columns.
struct TGrid {
    // Indexed by exported row number; once GridOf returns, every kept row has exactly Columns
    // cells.
    std::vector<std::vector<TCell>> Rows;
    int Columns = 0;
};

// Columns come from the left edges of every exported text on all pages, rounded to tenths of a
// millimetre so edges differing only by float noise share a column. The map's key order makes
// columns run left to right. Example: edges of 10.0 and 45.25 mm give keys 100 and 453, which
// become columns 0 and 1.
TGrid GridOf(const TPreparedReport& AReport) {
    QMap<qint64, int> columns;   // left edge in 1/10 mm -> column
    for (const auto& page : AReport.Pages)
        for (const auto& item : page.Items)
            if (item.Kind == TDisplayItem::TKind::Text && item.Row >= 0) columns.insert(std::llround(item.Rect.left() * 10), 0);
    int n = 0;
    for (auto it = columns.begin(); it != columns.end(); ++it) it.value() = n++;
    TGrid grid;
    grid.Columns = n;
    // Rows are the row numbers handed out during layout; items with Row -1 (page headers, footers,
    // repeated table titles) are skipped here and in the loop below.
    grid.Rows.resize(size_t(AReport.RowCount));
    for (const auto& page : AReport.Pages)
        for (const auto& item : page.Items) {
            if (item.Kind != TDisplayItem::TKind::Text || item.Row < 0) continue;
            auto& row = grid.Rows[size_t(item.Row)];
            // A row is sized on first touch; rows never touched stay empty vectors and are erased
            // below.
            row.resize(size_t(n));
            TCell& cell = row[size_t(columns.value(std::llround(item.Rect.left() * 10)))];
            // Two texts at the same left edge in one row are joined with a space, and the cell
            // stops being a number because the joined text is no longer one value.
            if (cell.Text.isEmpty()) {
                cell.Text = item.Text;
                cell.Number = item.Number;
            } else {
                cell.Text += ' ' + item.Text;
                cell.Number.reset();
            }
        }
    // Bands that printed nothing leave no empty line.
    std::erase_if(grid.Rows, [](const auto& r) {
        return std::all_of(r.begin(), r.end(), [](const TCell& c) { return c.Text.isEmpty(); });
    });
    // Keeps every row at Columns cells for the writers that index by column.
    for (auto& r : grid.Rows) r.resize(size_t(n));
    return grid;
}

// Gives 15 significant digits with a decimal comma to match the Brazilian texts, so 1234.5 becomes
// "1234,5"; the comma cannot clash with the ';' CSV separator.
QString NumberText(double AValue) { return QString::number(AValue, 'g', 15).replace('.', ','); }

// Raises the report's Exception with the file name and, when given, the reason after a colon.
[[noreturn]] void CannotWrite(const QString& AFileName, const QString& AWhy = {}) {
    throw Exception("Não foi possível gravar " + AFileName.toStdString() + (AWhy.isEmpty() ? "" : ": " + AWhy.toStdString()));
}

void WriteText(const QString& AFileName, const QByteArray& AData) {
    // QSaveFile writes to a temporary file and replaces AFileName only on commit, so a failed
    // open, a short write or a failed commit leaves the old file as it was.
    QSaveFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() || !f.commit()) CannotWrite(AFileName, f.errorString());
}

void WriteCsv(const TGrid& AGrid, const QString& AFileName) {
    // The UTF-8 byte order mark lets spreadsheets detect the encoding of accented texts.
    QString out = QStringLiteral("\uFEFF");
    for (const auto& row : AGrid.Rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) out += ';';
            // Numbers are written bare with a decimal comma; only text goes through CsvField, so
            // only text can get the formula apostrophe.
            out += row[c].Number ? NumberText(*row[c].Number) : CsvField(row[c].Text, false);
        }
        // Fields are separated by ';' and rows end in CRLF.
        out += QLatin1String("\r\n");
    }
    WriteText(AFileName, out.toUtf8());
}

void WriteXlsx(const TGrid& AGrid, const QString& AFileName) {
    const QByteArray name = QFile::encodeName(AFileName);
    lxw_workbook_options options{};
    // Constant-memory mode flushes each row as it goes, which requires rows to be written in
    // ascending order, as these loops do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    // workbook_new_opt returns null when the workbook cannot be created.
    if (!book) CannotWrite(AFileName);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_error err = LXW_NO_ERROR;
    // Stops at the first write error but still closes the workbook below so it is released; a
    // write error is reported before a close error.
    for (size_t r = 0; r < AGrid.Rows.size() && err == LXW_NO_ERROR; ++r)
        for (size_t c = 0; c < AGrid.Rows[r].size() && err == LXW_NO_ERROR; ++c) {
            const TCell& cell = AGrid.Rows[r][c];
            // Empty text cells are left unwritten, and text is always written as a string, so a
            // leading '=' never becomes a formula.
            if (cell.Number) err = worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), *cell.Number, nullptr);
            else if (!cell.Text.isEmpty())
                err = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), cell.Text.toUtf8().constData(), nullptr);
        }
    const lxw_error closed = workbook_close(book);
    if (err != LXW_NO_ERROR) CannotWrite(AFileName, QString::fromUtf8(lxw_strerror(err)));
    if (closed != LXW_NO_ERROR) CannotWrite(AFileName, QString::fromUtf8(lxw_strerror(closed)));
}

void WriteHtml(const TGrid& AGrid, const QString& AFileName) {
    QString out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<table border=\"1\" cellspacing=\"0\">\n");
    for (const auto& row : AGrid.Rows) {
        out += QLatin1String("<tr>");
        // Number cells are right-aligned, and all text is HTML-escaped.
        for (const auto& cell : row)
            out += (cell.Number ? QLatin1String("<td align=\"right\">") : QLatin1String("<td>")) + cell.Text.toHtmlEscaped() +
                   QLatin1String("</td>");
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</table>\n</body></html>\n");
    WriteText(AFileName, out.toUtf8());
}

void WritePlainText(const TGrid& AGrid, const QString& AFileName) {
    // One width per column: the longest text in it after line breaks become spaces, so each row
    // stays on one output line.
    std::vector<qsizetype> widths(size_t(AGrid.Columns), 0);
    const auto flat = [](const QString& s) { return QString(s).replace('\n', ' '); };
    for (const auto& row : AGrid.Rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], flat(row[c].Text).size());
    QString out;
    for (const auto& row : AGrid.Rows) {
        QString line;
        for (size_t c = 0; c < row.size(); ++c) {
            const QString t = flat(row[c].Text);
            // Numbers are right-justified and texts left-justified, with two spaces between
            // columns; justification pads but never cuts a text.
            line += (row[c].Number ? t.rightJustified(widths[c]) : t.leftJustified(widths[c])) + QLatin1String("  ");
        }
        while (line.endsWith(' ')) line.chop(1);
        out += line + '\n';
    }
    WriteText(AFileName, out.toUtf8());
}

void WriteOdt(const TGrid& AGrid, const QString& AFileName) {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // An empty grid yields an empty document rather than a zero-sized table.
    if (AGrid.Columns > 0 && !AGrid.Rows.empty()) {
        QTextTableFormat format;
        format.setCellPadding(2);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        QTextTable* table = cursor.insertTable(int(AGrid.Rows.size()), AGrid.Columns, format);
        // ODT keeps only the texts; numbers lose their numeric value.
        for (int r = 0; r < int(AGrid.Rows.size()); ++r)
            for (int c = 0; c < AGrid.Columns; ++c) table->cellAt(r, c).firstCursorPosition().insertText(AGrid.Rows[size_t(r)][size_t(c)].Text);
    }
    // QTextDocumentWriter's "ODF" format writes an OpenDocument text file; write reports only
    // success or failure, so the error carries no reason.
    QTextDocumentWriter writer(AFileName, "ODF");
    if (!writer.write(&doc)) CannotWrite(AFileName);
}

QStringList WriteImages(const TPreparedReport& AReport, const QString& AFileName, const char* AFormat) {
    const QFileInfo info(AFileName);
    // Page files keep the directory, full base name and suffix of AFileName, so "/tmp/rel.png"
    // gives "/tmp/rel_1.png", "/tmp/rel_2.png" and so on.
    const QString base = info.path() + '/' + info.completeBaseName();
    QStringList names;
    for (int p = 0; p < int(AReport.Pages.size()); ++p) {
        const QString name = QStringLiteral("%1_%2.%3").arg(base).arg(p + 1).arg(info.suffix());
        // Each page is rendered by PageImage and saved at quality 90; the first failure stops the
        // export, and pages already saved stay on disk.
        if (!PageImage(AReport, p, 150).save(name, AFormat, 90)) CannotWrite(name);
        names << name;
    }
    return names;
}

} // namespace

// Example: "=SUM(A1)" becomes "'=SUM(A1)", and a;"b becomes "a;""b" with its quote doubled. The
// apostrophe goes in first, so a quoted field keeps it inside the quotes. ANumber skips the
// apostrophe so that a number such as "-5" is left as it is.
QString CsvField(const QString& AText, bool ANumber) {
    QString t = AText;
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (!ANumber && !t.isEmpty() && kFormulaStarts.contains(t[0])) t.prepend('\'');
    if (t.contains(';') || t.contains('"') || t.contains('\n') || t.contains('\r'))
        t = '"' + t.replace('"', QLatin1String("\"\"")) + '"';
    return t;
}

// Returns an empty string for a value outside the enumeration.
QString ExportExtension(TExportFormat AFormat) {
    switch (AFormat) {
    case TExportFormat::Pdf: return QStringLiteral("pdf");
    case TExportFormat::Xlsx: return QStringLiteral("xlsx");
    case TExportFormat::Html: return QStringLiteral("html");
    case TExportFormat::Odt: return QStringLiteral("odt");
    case TExportFormat::Text: return QStringLiteral("txt");
    case TExportFormat::Csv: return QStringLiteral("csv");
    case TExportFormat::Jpg: return QStringLiteral("jpg");
    case TExportFormat::Png: return QStringLiteral("png");
    }
    return {};
}

// Each data format builds a fresh grid from the pages, while PDF and the images render the pages
// themselves. Every format except the images returns just AFileName.
QStringList ExportReport(const TPreparedReport& AReport, TExportFormat AFormat, const QString& AFileName) {
    switch (AFormat) {
    case TExportFormat::Pdf: WritePdf(AReport, AFileName); break;
    case TExportFormat::Xlsx: WriteXlsx(GridOf(AReport), AFileName); break;
    case TExportFormat::Html: WriteHtml(GridOf(AReport), AFileName); break;
    case TExportFormat::Odt: WriteOdt(GridOf(AReport), AFileName); break;
    case TExportFormat::Text: WritePlainText(GridOf(AReport), AFileName); break;
    case TExportFormat::Csv: WriteCsv(GridOf(AReport), AFileName); break;
    case TExportFormat::Jpg: return WriteImages(AReport, AFileName, "JPG");
    case TExportFormat::Png: return WriteImages(AReport, AFileName, "PNG");
    }
    return {AFileName};
}

} // namespace kv::report
