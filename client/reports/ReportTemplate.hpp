#pragma once
// A report template: one page setup and its bands, each holding text memos, lines, pictures or a
// table. Read from our XML form:
//   <Report ParentReport="base.xml">
//     <Page Orientation="poPortrait|poLandscape" PaperWidth="210" PaperHeight="297" FirstPageNumber="1"
//           LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
//       <Band Name="" Type="ReportTitle|PageHeader|ColumnHeader|MasterData|Child|GroupHeader|
//             GroupFooter|Summary|PageFooter" Height="mm" DataSet="" Condition="field" Parent="band" Tag="0">
//         <Memo Name="" Left Top Width Height Font="Arial,9,Bold" Align="Left|Center|Right" Color="#rrggbb"
//               Fill="#rrggbb" Frame="LTRB" FrameColor="#rrggbb" Stretch="1" WordWrap="1" Style=""
//               Highlight="&lt;Line&gt; mod 2 = 0" Tag="0">[Variable] text</Memo>
//         <Line Left Top Width Height Color/>  <Picture Left Top Width Height File/>  <Table DataSet Font Fill Frame HeaderFont HeaderFill/>
// Lengths are millimetres; a Width of 0 runs to the right margin. A child report names its parent
// in ParentReport: it takes the parent's page and bands, its own page attributes win and a band of
// the same name replaces the parent's. Plain values: safe to copy to a worker.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kv::report {

enum class TBandType { ReportTitle, PageHeader, ColumnHeader, MasterData, Child, GroupHeader, GroupFooter, Summary, PageFooter };
enum class TObjectKind { Memo, Line, Picture, Table };

// A highlight: the fill and font colour a memo takes on the rows where Line mod Divisor == Rest.
struct THighlight {
    QString Condition;      // as written, "<Line> mod 2 = 0"
    QColor Fill;
    QColor FontColor;
};

struct TReportObject {
    TObjectKind Kind = TObjectKind::Memo;
    QString Name;
    QRectF Rect;            // within the band, mm
    QString Text;
    QFont Font;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    QColor Color = Qt::black;
    QColor Fill;            // invalid: transparent
    QString Frame;          // sides drawn: any of "LTRB"
    QColor FrameColor = Qt::black;
    bool Stretch = false;   // the memo (and its band) grows to fit the text
    bool WordWrap = true;
    bool Visible = true;
    QString Style;
    std::optional<THighlight> Highlight;
    QString File;           // pictures
    QString DataSet;        // tables: the dataset whose fields become columns
    QFont HeaderFont;       // tables: the column titles (Font and Fill are the cells')
    QColor HeaderFill;
    int Tag = 0;
};

struct TBand {
    TBandType Type = TBandType::MasterData;
    QString Name;
    double Height = 5;
    QString DataSet;
    QString Condition;      // group headers: the field whose change starts a group
    QString Parent;         // child bands: the band they follow
    int Tag = 0;
    std::vector<TReportObject> Objects;
};

struct TPageSetup {
    QString Orientation = QStringLiteral("poPortrait");
    double PaperWidth = 210, PaperHeight = 297;   // as given for portrait; swapped for landscape
    // Margins the template states; absent ones are 10 mm.
    std::optional<double> LeftMargin, RightMargin, TopMargin, BottomMargin;
    int FirstPageNumber = 1;                       // what [Page#] prints on the first page
    bool Landscape() const { return Orientation == QLatin1String("poLandscape"); }
    QSizeF PageSize() const;                       // mm, as printed
    QRectF PrintArea() const;                      // mm, inside the margins
};

struct TReportTemplate {
    QString ParentReport;
    TPageSetup Page;
    bool HasOrientation = false;                   // the file itself states one (not its parent)
    std::vector<TBand> Bands;

    TReportObject* FindObject(const QString& AName);
    TBand* FindBand(const QString& AName);
};

// Reads a template from its text; AParent loads a ParentReport by name (none: the parent is
// refused). Fails with the line and the reason on a malformed template.
using TTemplateLoader = std::function<TReportTemplate(const QString& AName)>;
TReportTemplate ParseTemplate(const QByteArray& AXml, const TTemplateLoader& AParent = {});
TReportTemplate LoadTemplateFile(const QString& AFileName);

// "Arial,9,Bold|Italic": family, points and styles. Arial stands for Liberation Sans, whose
// metrics are the same and which every build machine has.
QFont ParseFont(const QString& AText);
void RegisterReportFonts();

} // namespace kv::report
