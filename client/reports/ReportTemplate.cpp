/*
 * Reads the XML template form into plain structs. ParseTemplate checks the Report root and may
 * start from a parent template obtained through the caller's loader. ReadPage then layers each
 * Page's attributes and bands on top, with ReadBand and ReadObject reading the elements beneath.
 * An unknown element or band type, or an unreadable number or colour, throws through Fail with the
 * reader's line number. Absent attributes keep the value already in the struct, which is how a
 * child template inherits its parent's page setup.
 */
#include "reports/ReportTemplate.hpp"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <mutex>

#include "base/KvException.hpp"

namespace kv::report {

namespace {

// Band type names as written in the Type attribute; ReadBand searches them in order and fails on
// any other name.
const std::pair<const char*, TBandType> kBandTypes[] = {
    {"ReportTitle", TBandType::ReportTitle}, {"PageHeader", TBandType::PageHeader},
    {"ColumnHeader", TBandType::ColumnHeader}, {"MasterData", TBandType::MasterData},
    {"Child", TBandType::Child}, {"GroupHeader", TBandType::GroupHeader},
    {"GroupFooter", TBandType::GroupFooter}, {"Summary", TBandType::Summary},
    {"PageFooter", TBandType::PageFooter}};

[[noreturn]] void Fail(const QXmlStreamReader& AXml, const QString& AWhy) {
    throw Exception(QStringLiteral("Modelo de relatório inválido (linha %1): %2").arg(AXml.lineNumber()).arg(AWhy).toStdString());
}

// An absent attribute returns ADefault; one that is present but not a number, such as "abc", fails
// rather than reading as 0.
double Number(const QXmlStreamReader& AXml, const QXmlStreamAttributes& AAttrs, const char* AName, double ADefault) {
    if (!AAttrs.hasAttribute(QLatin1String(AName))) return ADefault;
    bool ok = false;
    double v = AAttrs.value(QLatin1String(AName)).toDouble(&ok);
    if (!ok) Fail(AXml, QStringLiteral("%1 não é um número").arg(QLatin1String(AName)));
    return v;
}

std::optional<double> OptNumber(const QXmlStreamReader& AXml, const QXmlStreamAttributes& AAttrs, const char* AName) {
    if (!AAttrs.hasAttribute(QLatin1String(AName))) return std::nullopt;
    // Keeps absent apart from a stated 0, so a template's explicit zero margin survives and only
    // stated margins override a parent's.
    return Number(AXml, AAttrs, AName, 0);
}

QColor Color(const QXmlStreamReader& AXml, const QXmlStreamAttributes& AAttrs, const char* AName, QColor ADefault) {
    if (!AAttrs.hasAttribute(QLatin1String(AName))) return ADefault;
    QColor c = QColor::fromString(AAttrs.value(QLatin1String(AName)));
    if (!c.isValid()) Fail(AXml, QStringLiteral("%1 não é uma cor").arg(QLatin1String(AName)));
    return c;
}

// Substring tests: "Center" wins over "Right", and only "Top" changes the vertical alignment,
// while anything else is centred; "TopRight" gives AlignRight | AlignTop.
Qt::Alignment Align(const QString& AText) {
    Qt::Alignment h = Qt::AlignLeft;
    if (AText.contains(QLatin1String("Center"))) h = Qt::AlignHCenter;
    else if (AText.contains(QLatin1String("Right"))) h = Qt::AlignRight;
    Qt::Alignment v = AText.contains(QLatin1String("Top")) ? Qt::AlignTop : Qt::AlignVCenter;
    return h | v;
}

TReportObject ReadObject(QXmlStreamReader& AXml, TObjectKind AKind) {
    const auto a = AXml.attributes();
    TReportObject o;
    o.Kind = AKind;
    o.Name = a.value(QLatin1String("Name")).toString();
    o.Rect = QRectF(Number(AXml, a, "Left", 0), Number(AXml, a, "Top", 0), Number(AXml, a, "Width", 0),
                    Number(AXml, a, "Height", AKind == TObjectKind::Line ? 0 : 5));
    o.Font = ParseFont(a.value(QLatin1String("Font")).toString());
    o.Align = Align(a.value(QLatin1String("Align")).toString());
    o.Color = Color(AXml, a, "Color", Qt::black);
    o.Fill = Color(AXml, a, "Fill", QColor());
    o.Frame = a.value(QLatin1String("Frame")).toString();
    o.FrameColor = Color(AXml, a, "FrameColor", Qt::black);
    // Stretch is on only for "1"; WordWrap is on unless the value is "0", including when the
    // attribute is absent.
    o.Stretch = a.value(QLatin1String("Stretch")) == QLatin1String("1");
    o.WordWrap = a.value(QLatin1String("WordWrap")) != QLatin1String("0");
    o.Style = a.value(QLatin1String("Style")).toString();
    if (a.hasAttribute(QLatin1String("Highlight")))
        o.Highlight = THighlight{a.value(QLatin1String("Highlight")).toString(), QColor(), QColor()};
    o.File = a.value(QLatin1String("File")).toString();
    o.DataSet = a.value(QLatin1String("DataSet")).toString();
    if (a.hasAttribute(QLatin1String("HeaderFont"))) {
        o.HeaderFont = ParseFont(a.value(QLatin1String("HeaderFont")).toString());
    } else {
        // Without a HeaderFont, a table's titles use the cell font in bold.
        o.HeaderFont = o.Font;
        o.HeaderFont.setBold(true);
    }
    o.HeaderFill = Color(AXml, a, "HeaderFill", QColor());
    o.Tag = int(Number(AXml, a, "Tag", 0));
    // readElementText consumes the memo up to its end tag and skipCurrentElement does the same for
    // other kinds, so the band's loop resumes at the next sibling.
    if (AKind == TObjectKind::Memo) o.Text = AXml.readElementText();
    else AXml.skipCurrentElement();
    return o;
}

TBand ReadBand(QXmlStreamReader& AXml) {
    const auto a = AXml.attributes();
    TBand b;
    const auto type = a.value(QLatin1String("Type"));
    auto it = std::find_if(std::begin(kBandTypes), std::end(kBandTypes), [&](const auto& t) { return type == QLatin1String(t.first); });
    if (it == std::end(kBandTypes)) Fail(AXml, QStringLiteral("tipo de banda desconhecido \"%1\"").arg(type));
    b.Type = it->second;
    b.Name = a.value(QLatin1String("Name")).toString();
    b.Height = Number(AXml, a, "Height", 5);
    b.DataSet = a.value(QLatin1String("DataSet")).toString();
    b.Condition = a.value(QLatin1String("Condition")).toString();
    b.Parent = a.value(QLatin1String("Parent")).toString();
    b.Tag = int(Number(AXml, a, "Tag", 0));
    while (AXml.readNextStartElement()) {
        const auto n = AXml.name();
        if (n == QLatin1String("Memo")) b.Objects.push_back(ReadObject(AXml, TObjectKind::Memo));
        else if (n == QLatin1String("Line")) b.Objects.push_back(ReadObject(AXml, TObjectKind::Line));
        else if (n == QLatin1String("Picture")) b.Objects.push_back(ReadObject(AXml, TObjectKind::Picture));
        else if (n == QLatin1String("Table")) b.Objects.push_back(ReadObject(AXml, TObjectKind::Table));
        else Fail(AXml, QStringLiteral("elemento desconhecido <%1>").arg(n));
    }
    return b;
}

void ReadPage(QXmlStreamReader& AXml, TReportTemplate& AOut) {
    const auto a = AXml.attributes();
    TPageSetup& p = AOut.Page;
    if (a.hasAttribute(QLatin1String("Orientation"))) {
        p.Orientation = a.value(QLatin1String("Orientation")).toString();
        AOut.HasOrientation = true;
    }
    // Each default is the current value, so an attribute the file leaves out keeps the parent's
    // setting.
    p.PaperWidth = Number(AXml, a, "PaperWidth", p.PaperWidth);
    p.PaperHeight = Number(AXml, a, "PaperHeight", p.PaperHeight);
    p.FirstPageNumber = int(Number(AXml, a, "FirstPageNumber", p.FirstPageNumber));
    if (auto v = OptNumber(AXml, a, "LeftMargin")) p.LeftMargin = v;
    if (auto v = OptNumber(AXml, a, "RightMargin")) p.RightMargin = v;
    if (auto v = OptNumber(AXml, a, "TopMargin")) p.TopMargin = v;
    if (auto v = OptNumber(AXml, a, "BottomMargin")) p.BottomMargin = v;
    while (AXml.readNextStartElement()) {
        if (AXml.name() != QLatin1String("Band")) Fail(AXml, QStringLiteral("elemento desconhecido <%1>").arg(AXml.name()));
        TBand b = ReadBand(AXml);
        // A named band replaces a band of the same name in place, keeping its position; unnamed
        // bands are always appended.
        TBand* same = b.Name.isEmpty() ? nullptr : AOut.FindBand(b.Name);
        if (same) *same = std::move(b);
        else AOut.Bands.push_back(std::move(b));
    }
}

} // namespace

QSizeF TPageSetup::PageSize() const {
    double s = std::min(PaperWidth, PaperHeight), l = std::max(PaperWidth, PaperHeight);
    // Orientation alone decides the shape: paper given as 210 x 297 or as 297 x 210 both give 297
    // x 210 in landscape.
    return Landscape() ? QSizeF(l, s) : QSizeF(s, l);
}

QRectF TPageSetup::PrintArea() const {
    QSizeF s = PageSize();
    // Absent margins are 10 mm: A4 portrait with none stated gives (10, 10, 190, 277).
    double l = LeftMargin.value_or(10), r = RightMargin.value_or(10), t = TopMargin.value_or(10), b = BottomMargin.value_or(10);
    return QRectF(l, t, s.width() - l - r, s.height() - t - b);
}

// Returns the first match across all bands; the pointer points into the Bands vectors and is
// invalidated when those vectors reallocate.
TReportObject* TReportTemplate::FindObject(const QString& AName) {
    for (auto& b : Bands)
        for (auto& o : b.Objects)
            if (o.Name == AName) return &o;
    return nullptr;
}

TBand* TReportTemplate::FindBand(const QString& AName) {
    for (auto& b : Bands)
        if (b.Name == AName) return &b;
    return nullptr;
}

TReportTemplate ParseTemplate(const QByteArray& AXml, const TTemplateLoader& AParent) {
    QXmlStreamReader xml(AXml);
    TReportTemplate out;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Report")) Fail(xml, QStringLiteral("falta <Report>"));
    out.ParentReport = xml.attributes().value(QLatin1String("ParentReport")).toString();
    if (!out.ParentReport.isEmpty()) {
        if (!AParent) Fail(xml, QStringLiteral("modelo pai não disponível"));
        QString parentName = out.ParentReport;
        // The parent replaces the whole result, so ParentReport is written back afterwards and
        // HasOrientation is reset to reflect only this file's Page.
        out = AParent(parentName);
        out.ParentReport = parentName;
        out.HasOrientation = false;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Page")) Fail(xml, QStringLiteral("elemento desconhecido <%1>").arg(xml.name()));
        ReadPage(xml, out);
    }
    // Errors the reader meets after the last element it returned, such as an unclosed tag, are
    // reported here.
    if (xml.hasError()) Fail(xml, xml.errorString());
    return out;
}

TReportTemplate LoadTemplateFile(const QString& AFileName) {
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception("Arquivo de relatório inexistente: " + AFileName.toStdString());
    const QString dir = QFileInfo(AFileName).absolutePath();
    // Parent names are resolved against this file's directory, and the parent is loaded by this
    // same function, so a parent may itself name a parent.
    return ParseTemplate(f.readAll(), [dir](const QString& AName) { return LoadTemplateFile(dir + '/' + AName); });
}

QFont ParseFont(const QString& AText) {
    const QStringList parts = AText.split(',');
    // Worked: "" gives Arial at 9 pt; "Times,0" gives Times at 9 pt, because the size must parse
    // and be positive; "Arial,9,Bold|Italic" sets both styles.
    QFont f(parts.value(0).trimmed().isEmpty() ? QStringLiteral("Arial") : parts.value(0).trimmed());
    bool ok = false;
    double pt = parts.value(1).toDouble(&ok);
    f.setPointSizeF(ok && pt > 0 ? pt : 9);
    const QString style = parts.value(2);
    f.setBold(style.contains(QLatin1String("Bold")));
    f.setItalic(style.contains(QLatin1String("Italic")));
    f.setUnderline(style.contains(QLatin1String("Underline")));
    // Unhinted glyphs scale linearly, so text measured for layout fits at every zoom and device.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void RegisterReportFonts() {
    static std::once_flag once;
    // call_once makes the substitution happen once, even when several threads call this.
    std::call_once(once, [] { QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans")); });
}

} // namespace kv::report
