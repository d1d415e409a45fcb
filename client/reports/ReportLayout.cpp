/*
 * Turns a report template and its data snapshots into prepared pages of positioned fills, lines,
 * texts and images, in millimetres. TLayout walks the bands in order. The report title, page
 * headers and column headers open a page, and each master data band prints once per dataset row
 * inside its group headers and footers. Summaries close the report, and page footers are pinned to
 * the bottom of every page. Texts are measured with font metrics bound to a 1200 dpi image, so
 * heights don't depend on the screen. Each band or table row meant for the exports gets a running
 * row number, and [TotalPages#] is filled in once the last page exists.
 */
#include "reports/ReportLayout.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <cmath>
#include <unordered_map>

#include "base/KvException.hpp"

namespace kv::report {

namespace {

constexpr double kMeasureDpi = 1200;     // the resolution texts are measured at
constexpr double kPad = 0.5;             // mm between a memo's frame and its text
constexpr float kFramePen = 0.2f;        // mm

// At 1200 dpi, 1200 px are 25.4 mm, so 100 px are about 2.12 mm.
double PxToMm(double APx) { return APx * 25.4 / kMeasureDpi; }
double MmToPx(double AMm) { return AMm * kMeasureDpi / 25.4; }

// The row a band prints for: its dataset and row, and the line number within its band.
struct TRowContext {
    const TReportDataset* Data = nullptr;
    // -1 for bands printed without a row (titles, headers, footers, summaries); Field then finds
    // no dataset values for them.
    int Row = -1;
    // One-based: the row at index r prints with Line r+1. It is 0 when there is no row.
    int Line = 0;
};

// Used once per report: Run lays everything out and hands back the prepared report it built.
class TLayout {
public:
    TLayout(const TReportTemplate& ATemplate, const TReportVariables& AVariables, const TReportDatasets& ADatasets,
            const TLayoutControl& AControl)
        : fT(ATemplate), fVars(AVariables), fData(ADatasets), fControl(AControl), fArea(ATemplate.Page.PrintArea()),
          fNow(QDateTime::currentDateTime()), fMeasureDevice(1, 1, QImage::Format_ARGB32) {
        // Dots per metre for 1200 dpi, about 47244, so every QFontMetricsF created on this image
        // measures in 1200 dpi pixels.
        const int dpm = int(std::lround(kMeasureDpi / 0.0254));
        fMeasureDevice.setDotsPerMeterX(dpm);
        fMeasureDevice.setDotsPerMeterY(dpm);
        fOut = std::make_shared<TPreparedReport>();
        fOut->PageSize = ATemplate.Page.PageSize();
        fOut->Landscape = ATemplate.Page.Landscape();
        // The output holds its own copy of the variables, so it does not depend on the caller's
        // map after layout.
        fOut->Variables = AVariables;
    }

    std::shared_ptr<const TPreparedReport> Run() {
        // Footer heights are summed before the first page starts, since Bottom() and Room() depend
        // on them.
        for (const auto& b : fT.Bands)
            if (b.Type == TBandType::PageFooter) fFooterHeight += b.Height;
        StartPage();
        // Each master data band prints in template order, with its own groups.
        for (size_t i = 0; i < fT.Bands.size(); ++i)
            if (fT.Bands[i].Type == TBandType::MasterData) PrintMaster(i);
        // Summaries close the report, also those a parent template declares before the data.
        for (const auto& b : fT.Bands)
            if (b.Type == TBandType::Summary) PutBand(b, {});
        EndPage();
        // Runs after the last page exists, because only then is the page count known.
        ResolveTotalPages();
        return fOut;
    }

private:
    // ----- pages
    void StartPage() {
        fOut->Pages.emplace_back();
        fY = fArea.top();
        // The report title prints only on the first page and is the only band of this loop that is
        // exported. Page headers are never exported, and column headers are exported only on the
        // first page, so the exports hold each title once.
        const bool first = fOut->Pages.size() == 1;
        for (const auto& b : fT.Bands)
            if ((b.Type == TBandType::ReportTitle && first) || b.Type == TBandType::PageHeader) Emit(b, {}, b.Type == TBandType::ReportTitle);
        for (const auto& b : fT.Bands)
            if (b.Type == TBandType::ColumnHeader) Emit(b, {}, first);
        // Where the body starts; Room uses it to tell an empty page from one that already holds
        // something.
        fPageTop = fY;
    }

    void EndPage() {
        // Footers are pinned to the bottom of the print area however full the page is, and they
        // are not exported.
        fY = fArea.bottom() - fFooterHeight;
        for (const auto& b : fT.Bands)
            if (b.Type == TBandType::PageFooter) Emit(b, {}, false);
    }

    double Bottom() const { return fArea.bottom() - fFooterHeight; }

    // Moves to a new page when AHeight does not fit, unless the page holds nothing yet.
    void Room(double AHeight) {
        // The 1e-6 mm tolerance absorbs float drift. A band taller than a whole page is printed on
        // the empty page anyway, instead of opening new pages without end.
        if (fY + AHeight > Bottom() + 1e-6 && fY > fPageTop + 1e-6) {
            EndPage();
            StartPage();
        }
    }

    void PutBand(const TBand& ABand, const TRowContext& ARow) {
        // A band holding a table object lays out only its visible tables, which break pages by
        // themselves; its other objects are not placed.
        if (HasTable(ABand)) return PutTables(ABand);
        // Room is checked against the stretched height for this row, so a growing memo moves the
        // whole band to the next page.
        Room(BandHeight(ABand, ARow));
        Emit(ABand, ARow, true);
        // Child bands follow their parent with the same row, recursively; an unnamed band takes no
        // children.
        for (const auto& c : fT.Bands)
            if (c.Type == TBandType::Child && c.Parent == ABand.Name && !ABand.Name.isEmpty()) PutBand(c, ARow);
    }

    // ----- data bands
    void PrintMaster(size_t AIndex) {
        const TBand& master = fT.Bands[AIndex];
        std::vector<const TBand*> headers, footers;
        // Group headers are the GroupHeader bands immediately before the master, outermost first.
        for (size_t i = AIndex; i-- > 0 && fT.Bands[i].Type == TBandType::GroupHeader;) headers.insert(headers.begin(), &fT.Bands[i]);
        // Group footers are the GroupFooter bands after the master, skipping Child bands, up to
        // the first band of any other type.
        for (size_t i = AIndex + 1; i < fT.Bands.size(); ++i) {
            const auto t = fT.Bands[i].Type;
            if (t == TBandType::GroupFooter) footers.push_back(&fT.Bands[i]);
            else if (t != TBandType::Child) break;
        }
        // A master band without a dataset prints once, with no row.
        if (master.DataSet.isEmpty()) return PutBand(master, {});
        const TReportDataset& data = Dataset(master.DataSet);
        std::vector<int> conditions;
        // The index is -1 when a header's condition is not a field name; that group then opens
        // only on the first row or when an outer group changes.
        for (const TBand* h : headers) conditions.push_back(data.FieldIndex(h->Condition));
        // Footer i closes header n-1-i: the innermost footer comes first in the template.
        auto footerOf = [&](size_t ALevel) -> const TBand* {
            // With two headers, level 1 (the inner one) maps to footers[0] and level 0 to
            // footers[1]; a level without a matching footer yields nullptr.
            size_t i = headers.size() - 1 - ALevel;
            return i < footers.size() ? footers[i] : nullptr;
        };
        const int rows = data.RowCount();
        int lastPercent = -1;
        for (int r = 0; r < rows; ++r) {
            // Checked once per row; EAbort unwinds out of Run, and no report is returned.
            if (fControl.Cancel && *fControl.Cancel) throw EAbort("");
            // changed is the outermost level whose condition field differs from the previous row;
            // that group and every group inside it close and reopen. Example with groups on A and
            // B and rows (x,1), (x,2), (y,1): changed is 0, then 1, then 0. Row 1 closes and
            // reopens only B, and row 2 closes B then A and opens A then B.
            size_t changed = headers.size();
            for (size_t k = 0; k < headers.size(); ++k) {
                const int f = conditions[k];
                if (r == 0 || (f >= 0 && data.Value(r, f).Text != data.Value(r - 1, f).Text)) {
                    changed = k;
                    break;
                }
            }
            // Footers close innermost first and print with the previous row and its line number,
            // so their fields show the group that is ending.
            if (r > 0)
                for (size_t k = headers.size(); k-- > changed;)
                    if (const TBand* f = footerOf(k)) PutBand(*f, {&data, r - 1, r});
            // Headers open outermost first, with the new row.
            for (size_t k = changed; k < headers.size(); ++k) PutBand(*headers[k], {&data, r, r + 1});
            PutBand(master, {&data, r, r + 1});
            if (fControl.Progress && rows > 0) {
                // The 64-bit product keeps (r+1)*100 from overflowing; the callback fires only
                // when the whole percentage changes.
                const int p = int(int64_t(r + 1) * 100 / rows);
                if (p != lastPercent) fControl.Progress(lastPercent = p);
            }
        }
        // After the last row, every open group closes, innermost first.
        if (rows > 0)
            for (size_t k = headers.size(); k-- > 0;)
                if (const TBand* f = footerOf(k)) PutBand(*f, {&data, rows - 1, rows});
    }

    const TReportDataset& Dataset(const QString& AName) {
        auto it = fData.find(AName);
        // A band or table that names a dataset not supplied stops the layout with this error.
        if (it == fData.end()) throw Exception("Conjunto de dados não informado: " + AName.toStdString());
        return it->second;
    }

    // ----- measuring
    int FontIndex(const QFont& AFont) {
        // Fonts are deduplicated by QFont::key(). An index points both into the output's font list
        // and into fMetrics, because both are pushed together.
        const QString key = AFont.key();
        auto it = fFontIndex.find(key);
        if (it != fFontIndex.end()) return it->second;
        fOut->Fonts.push_back(AFont);
        fMetrics.emplace_back(AFont, &fMeasureDevice);
        return fFontIndex[key] = int(fOut->Fonts.size() - 1);
    }

    // The height in mm a text needs in a width of AWidth mm.
    double TextHeight(int AFont, const QString& AText, double AWidth, bool AWrap) {
        const QFontMetricsF& fm = fMetrics[size_t(AFont)];
        // Fast path: unwrapped text, or a single line that fits, needs one line height per line,
        // so "a\nb" without wrap takes two lines. Otherwise Qt wraps the text at the width inside
        // an unbounded height.
        if (!AWrap || (!AText.contains('\n') && fm.horizontalAdvance(AText) <= MmToPx(AWidth)))
            return PxToMm(fm.height() * std::max<qsizetype>(1, AText.count('\n') + 1));
        return PxToMm(fm.boundingRect(QRectF(0, 0, MmToPx(AWidth), 1e9), Qt::TextWordWrap, AText).height());
    }

    double ObjectWidth(const TReportObject& AObject) const {
        // A width of zero or less means the object runs to the right edge of the print area.
        return AObject.Rect.width() > 0 ? AObject.Rect.width() : fArea.width() - AObject.Rect.left();
    }

    double BandHeight(const TBand& ABand, const TRowContext& ARow) {
        // The height starts at the designed height and only grows: each visible stretching memo
        // needs its top offset plus its measured text plus padding above and below.
        double h = ABand.Height;
        for (const auto& o : ABand.Objects)
            if (o.Kind == TObjectKind::Memo && o.Stretch && o.Visible) {
                // Page-total positions play no part in measuring and are thrown away.
                std::vector<int> unused;
                const QString text = Expand(o.Text, ARow, unused);
                h = std::max(h, o.Rect.top() + TextHeight(FontIndex(o.Font), text, ObjectWidth(o) - 2 * kPad, o.WordWrap) + 2 * kPad);
            }
        return h;
    }

    // ----- text fields
    QString Expand(const QString& AText, const TRowContext& ARow, std::vector<int>& ATotalAt) const {
        // A text without '[' is returned as it is.
        if (!AText.contains('[')) return AText;
        QString out;
        out.reserve(AText.size());
        qsizetype i = 0;
        while (i < AText.size()) {
            const qsizetype open = AText.indexOf('[', i);
            // Tokens run from a '[' to the next ']'; an unmatched '[' and everything after it are
            // copied unchanged.
            const qsizetype close = open < 0 ? -1 : AText.indexOf(']', open);
            if (close < 0) {
                out += QStringView(AText).mid(i);
                break;
            }
            out += QStringView(AText).mid(i, open - i);
            const QString name = AText.mid(open + 1, close - open - 1);
            // [TotalPages#] is dropped and its position in the output recorded, to be filled once
            // the page count is known, while unknown names stay with their brackets. Example:
            // "Página [Page#] de [TotalPages#]" on page 2 yields "Página 2 de " with position 12.
            if (name == QLatin1String("TotalPages#")) ATotalAt.push_back(int(out.size()));
            else if (auto v = Field(name, ARow)) out += *v;
            else out += QStringView(AText).mid(open, close - open + 1);
            i = close + 1;
        }
        return out;
    }

    std::optional<QString> Field(const QString& AName, const TRowContext& ARow) const {
        // Gives the current page's number, since the page being built is already in the list; with
        // FirstPageNumber 1 the third page prints 3.
        if (AName == QLatin1String("Page#")) return QString::number(fT.Page.FirstPageNumber - 1 + int(fOut->Pages.size()));
        // Date and time come from the one moment taken when layout began, so every page shows the
        // same values.
        if (AName == QLatin1String("Date")) return fNow.toString(QStringLiteral("dd/MM/yyyy"));
        if (AName == QLatin1String("Time")) return fNow.toString(QStringLiteral("hh:mm:ss"));
        if (AName == QLatin1String("Line#") || AName == QLatin1String("Line")) return QString::number(ARow.Line);
        // Variables are looked up before dataset fields, so a variable hides a field of the same
        // name.
        if (auto it = fVars.find(AName); it != fVars.end()) return it->second;
        // [Field] of the band's row, or [DataSet."Field"] / [DataSet.Field] of any dataset's same row.
        const TReportDataset* data = ARow.Data;
        QString field = AName;
        // Only a dot after the first character names a dataset, so a leading dot is not a
        // qualifier.
        if (const qsizetype dot = AName.indexOf('.'); dot > 0) {
            auto it = fData.find(AName.left(dot));
            // An unknown dataset name leaves the bracketed text as written.
            if (it == fData.end()) return std::nullopt;
            data = &it->second;
            field = AName.mid(dot + 1);
            if (field.startsWith('"') && field.endsWith('"') && field.size() >= 2) field = field.mid(1, field.size() - 2);
        }
        // Qualified names read the other dataset at the band's row index; a row outside that
        // dataset, or a band with no row, finds nothing.
        if (!data || ARow.Row < 0 || ARow.Row >= data->RowCount()) return std::nullopt;
        const int f = data->FieldIndex(field);
        if (f < 0) return std::nullopt;
        return data->Value(ARow.Row, f).Text;
    }

    // The number of a memo that prints only one field of a row, for the exports.
    static std::optional<double> NumberOf(const QString& AText, const TRowContext& ARow) {
        // Only a memo whose template text is a single bracketed field of the band's own dataset
        // yields a number. "[A] [B]", text around the field, or a field holding text give nullopt.
        if (!ARow.Data || !AText.startsWith('[') || !AText.endsWith(']') || AText.count('[') != 1) return std::nullopt;
        const int f = ARow.Data->FieldIndex(AText.mid(1, AText.size() - 2));
        return f < 0 ? std::nullopt : ARow.Data->Value(ARow.Row, f).Number;
    }

    static bool Highlighted(const THighlight& AHighlight, int ALine) {
        // Only conditions of the form "<Line#> mod N = M" (or <Line>) are understood, in any
        // letter case; any other condition never highlights.
        static const QRegularExpression rx(QStringLiteral(R"(^\s*<Line#?>\s+mod\s+(\d+)\s*=\s*(\d+)\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = rx.match(AHighlight.Condition);
        if (!m.hasMatch() || m.captured(1).toInt() == 0) return false;
        return ALine % m.captured(1).toInt() == m.captured(2).toInt();
    }

    // ----- emitting
    void Emit(const TBand& ABand, const TRowContext& ARow, bool AExported) {
        // The band is measured before anything is placed, so every object in it sees the final
        // height h.
        const double h = BandHeight(ABand, ARow);
        // A row number is taken even for a band that prints no text; GridOf drops such rows.
        const int row = AExported ? fOut->RowCount++ : -1;
        auto& items = fOut->Pages.back().Items;
        for (const auto& o : ABand.Objects) {
            if (!o.Visible) continue;
            QRectF r(fArea.left() + o.Rect.left(), fY + o.Rect.top(), ObjectWidth(o), o.Rect.height());
            if (o.Kind == TObjectKind::Line) {
                // Lines keep their own width, so a width of 0 stays a vertical line instead of
                // running to the right edge.
                r.setWidth(o.Rect.width());
                TDisplayItem line;
                line.Kind = TDisplayItem::TKind::Line;
                line.Rect = r;
                line.Color = o.Color.rgba();
                line.Pen = 0.3f;
                items.push_back(std::move(line));
                continue;
            }
            // A memo as high as its band grows with it, so the frames of a row line up.
            if (o.Stretch || std::abs(o.Rect.bottom() - ABand.Height) < 0.01) r.setBottom(fY + h);
            if (o.Kind == TObjectKind::Picture) {
                PutPicture(o, r);
                continue;
            }
            QColor fill = o.Fill, color = o.Color;
            if (o.Highlight && Highlighted(*o.Highlight, ARow.Line)) {
                if (o.Highlight->Fill.isValid()) fill = o.Highlight->Fill;
                if (o.Highlight->FontColor.isValid()) color = o.Highlight->FontColor;
            }
            std::vector<int> totalAt;
            TDisplayItem text;
            text.Text = Expand(o.Text, ARow, totalAt);
            PutCell(r, fill, o.Frame, o.FrameColor, std::move(text), FontIndex(o.Font), color, o.Align, o.WordWrap);
            // PutCell pushes the text last, so back() is the text item to mark.
            auto& placed = items.back();
            placed.Row = row;
            // The number comes from the template text, not the expanded one.
            placed.Number = NumberOf(o.Text, ARow);
            // These page and item indexes stay valid because items are only ever appended.
            if (!totalAt.empty()) fTotals.push_back({fOut->Pages.size() - 1, items.size() - 1, std::move(totalAt)});
        }
        fY += h;
    }

    // A framed, filled text cell: the fill, the frame lines, then the text, which is the last item
    // placed, so the caller can mark it.
    void PutCell(const QRectF& ARect, const QColor& AFill, const QString& AFrame, const QColor& AFrameColor, TDisplayItem AText,
                 int AFont, const QColor& AColor, Qt::Alignment AAlign, bool AWrap) {
        auto& items = fOut->Pages.back().Items;
        // A transparent or invalid fill adds no rectangle.
        if (AFill.isValid() && AFill.alpha() > 0) {
            TDisplayItem rect;
            rect.Kind = TDisplayItem::TKind::Rect;
            rect.Rect = ARect;
            rect.Fill = AFill.rgba();
            items.push_back(std::move(rect));
        }
        const auto side = [&](QChar ASide, QPointF AFrom, QPointF ATo) {
            // AFrame names the sides by letter: "LTRB" frames all four, and "B" only draws the
            // bottom line.
            if (!AFrame.contains(ASide)) return;
            TDisplayItem line;
            line.Kind = TDisplayItem::TKind::Line;
            line.Rect = QRectF(AFrom, ATo);
            line.Color = AFrameColor.rgba();
            line.Pen = kFramePen;
            items.push_back(std::move(line));
        };
        side('L', ARect.topLeft(), ARect.bottomLeft());
        side('T', ARect.topLeft(), ARect.topRight());
        side('R', ARect.topRight(), ARect.bottomRight());
        side('B', ARect.bottomLeft(), ARect.bottomRight());
        AText.Kind = TDisplayItem::TKind::Text;
        // The text sits inside the cell by kPad on every side, matching the padding that
        // BandHeight and RowHeight add.
        AText.Rect = ARect.adjusted(kPad, kPad, -kPad, -kPad);
        AText.Font = AFont;
        AText.Color = AColor.rgba();
        AText.Flags = int(AAlign) | (AWrap ? Qt::TextWordWrap : 0);
        items.push_back(std::move(AText));
    }

    void PutPicture(const TReportObject& AObject, const QRectF& ARect) {
        // The file is loaded and stored again for every placement; a missing or unreadable file
        // stops the layout.
        QImage img(AObject.File);
        if (img.isNull()) throw Exception("Imagem não encontrada: " + AObject.File.toStdString());
        fOut->Images.push_back(std::move(img));
        TDisplayItem item;
        item.Kind = TDisplayItem::TKind::Image;
        item.Rect = ARect;
        item.Image = int(fOut->Images.size() - 1);
        fOut->Pages.back().Items.push_back(std::move(item));
    }

    // ----- tables: a column per field, a row per record, the titles again on every page
    static bool HasTable(const TBand& ABand) {
        return std::any_of(ABand.Objects.begin(), ABand.Objects.end(), [](const auto& o) { return o.Kind == TObjectKind::Table; });
    }

    void PutTables(const TBand& ABand) {
        for (const auto& o : ABand.Objects)
            if (o.Kind == TObjectKind::Table && o.Visible) PutTable(o);
    }

    void PutTable(const TReportObject& ATable) {
        const TReportDataset& data = Dataset(ATable.DataSet);
        const int cols = int(data.Fields().size());
        if (cols == 0) return;
        const int cellFont = FontIndex(ATable.Font), headFont = FontIndex(ATable.HeaderFont);
        // These references are used only in the width pass below.
        const QFontMetricsF& cm = fMetrics[size_t(cellFont)];
        const QFontMetricsF& hm = fMetrics[size_t(headFont)];
        std::vector<double> widths(static_cast<size_t>(cols));
        for (int c = 0; c < cols; ++c) {
            double w = hm.horizontalAdvance(data.Fields()[c]);
            for (int r = 0; r < data.RowCount(); ++r) w = std::max(w, cm.horizontalAdvance(data.Value(r, c).Text));
            // Each column is as wide as its widest text, title included, plus padding on both
            // sides and 0.2 mm.
            widths[size_t(c)] = PxToMm(w) + 2 * kPad + 0.2;
        }
        const double avail = fArea.width() - ATable.Rect.left();
        double total = 0;
        for (double w : widths) total += w;
        // Columns that are too wide shrink in proportion, so widths of 60 and 90 mm in 100 mm
        // become 40 and 60; a narrower table keeps its natural widths.
        if (total > avail)
            for (double& w : widths) w *= avail / total;

        // The table's top offset is applied once, on its first page only.
        fY += ATable.Rect.top();
        bool titlesExported = false;
        auto titles = [&] {
            std::vector<QString> texts(data.Fields().begin(), data.Fields().end());
            // Titles are exported the first time only; repeats on later pages print but stay out
            // of the exports.
            PutTableRow(texts, {}, widths, ATable, headFont, ATable.HeaderFill, !titlesExported);
            titlesExported = true;
        };
        titles();
        const int rows = data.RowCount();
        int lastPercent = -1;
        std::vector<QString> texts(static_cast<size_t>(cols));
        std::vector<std::optional<double>> numbers(static_cast<size_t>(cols));
        for (int r = 0; r < rows; ++r) {
            if (fControl.Cancel && *fControl.Cancel) throw EAbort("");
            for (int c = 0; c < cols; ++c) {
                texts[size_t(c)] = data.Value(r, c).Text;
                numbers[size_t(c)] = data.Value(r, c).Number;
            }
            // A row that does not fit moves to a new page, whose body starts with the titles
            // again.
            if (fY + RowHeight(texts, widths, cellFont) > Bottom() + 1e-6) {
                EndPage();
                StartPage();
                titles();
            }
            PutTableRow(texts, numbers, widths, ATable, cellFont, ATable.Fill, true);
            if (fControl.Progress) {
                const int p = int(int64_t(r + 1) * 100 / rows);
                if (p != lastPercent) fControl.Progress(lastPercent = p);
            }
        }
    }

    double RowHeight(const std::vector<QString>& ATexts, const std::vector<double>& AWidths, int AFont) {
        double h = 0;
        for (size_t c = 0; c < ATexts.size(); ++c) h = std::max(h, TextHeight(AFont, ATexts[c], AWidths[c] - 2 * kPad, true));
        // The tallest wrapped cell, plus padding above and below, sets the row height.
        return h + 2 * kPad;
    }

    void PutTableRow(const std::vector<QString>& ATexts, const std::vector<std::optional<double>>& ANumbers,
                     const std::vector<double>& AWidths, const TReportObject& ATable, int AFont, const QColor& AFill, bool AExported) {
        const double h = RowHeight(ATexts, AWidths, AFont);
        const int row = AExported ? fOut->RowCount++ : -1;
        double x = fArea.left() + ATable.Rect.left();
        for (size_t c = 0; c < ATexts.size(); ++c) {
            // Titles pass no numbers, so only data cells can be right-aligned and carry a value.
            const bool number = c < ANumbers.size() && ANumbers[c].has_value();
            TDisplayItem text;
            text.Text = ATexts[c];
            PutCell(QRectF(x, fY, AWidths[c], h), AFill, ATable.Frame, ATable.FrameColor, std::move(text), AFont,
                    ATable.Color,
                    (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, true);
            auto& placed = fOut->Pages.back().Items.back();
            placed.Row = row;
            if (number) placed.Number = ANumbers[c];
            x += AWidths[c];
        }
        fY += h;
    }

    void ResolveTotalPages() {
        const QString total = QString::number(fOut->Pages.size());
        for (auto& t : fTotals) {
            QString& text = fOut->Pages[t.Page].Items[t.Item].Text;
            // Inserting from the last position backwards keeps the earlier positions valid: with
            // positions 3 and 10, position 10 is filled first.
            for (auto it = t.At.rbegin(); it != t.At.rend(); ++it) text.insert(*it, total);
        }
    }

    struct TTotalAt {
        // The page index, the item index within that page, and the character positions to fill.
        size_t Page, Item;
        std::vector<int> At;
    };

    // The template, variables, datasets and control are held by reference, so they must outlive
    // Run.
    const TReportTemplate& fT;
    const TReportVariables& fVars;
    const TReportDatasets& fData;
    const TLayoutControl& fControl;
    const QRectF fArea;
    const QDateTime fNow;
    QImage fMeasureDevice;
    // Held by a shared pointer so the result outlives this object; Run hands it back as const.
    std::shared_ptr<TPreparedReport> fOut;
    std::unordered_map<QString, int> fFontIndex;
    std::vector<QFontMetricsF> fMetrics;
    std::vector<TTotalAt> fTotals;
    // fY is the next free height on the current page in mm, fPageTop is where the body begins
    // after the headers, and fFooterHeight is the space kept for footers.
    double fY = 0, fPageTop = 0, fFooterHeight = 0;
};

} // namespace

std::shared_ptr<const TPreparedReport> LayoutReport(const TReportTemplate& ATemplate, const TReportVariables& AVariables,
                                                    const TReportDatasets& ADatasets, const TLayoutControl& AControl) {
    // Fonts are registered before the layout measures any text.
    RegisterReportFonts();
    // The layout object is temporary; only the prepared report it built survives the call.
    return TLayout(ATemplate, AVariables, ADatasets, AControl).Run();
}

} // namespace kv::report
