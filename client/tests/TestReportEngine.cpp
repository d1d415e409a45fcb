// The report engine: templates and their errors, fields and variables, bands across pages,
// groups, tables, the exports' safety and the lazy preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>

#include "KvTestSupport.hpp"
#include "ReportTestSupport.hpp"
#include "reports/Report.hpp"
#include "reports/ReportExport.hpp"
#include "reports/ReportPreview.hpp"
#include "reports/ReportRender.hpp"
#include "reports/ReportStyles.hpp"
#include "entities/ClassesLivroContabilidade.hpp"

namespace kv::report {
namespace {

using kv::test::TTempDir;

// A banded list: a title with two variables, a page footer numbering the pages, a group header
// per city and one line per person.
const char* kBandedTemplate = R"(<Report>
  <Page Orientation="poPortrait" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <Band Name="Titulo" Type="ReportTitle" Height="12">
      <Memo Name="MemoTitulo" Left="0" Top="0" Width="0" Height="8" Font="Arial,14,Bold">[Titulo]</Memo>
      <Memo Left="0" Top="8" Width="100" Height="4">Nota: [Nota] em [Date]</Memo>
    </Band>
    <Band Type="ColumnHeader" Height="5">
      <Memo Left="0" Top="0" Width="60" Height="5" Font="Arial,9,Bold">Nome</Memo>
      <Memo Left="60" Top="0" Width="30" Height="5" Font="Arial,9,Bold">Valor</Memo>
    </Band>
    <Band Type="GroupHeader" Height="6" Condition="Cidade">
      <Memo Left="0" Top="0" Width="90" Height="6" Font="Arial,10,Bold">Cidade: [Cidade]</Memo>
    </Band>
    <Band Name="Linha" Type="MasterData" Height="5" DataSet="Pessoas">
      <Memo Left="0" Top="0" Width="60" Height="5" Frame="B">[Nome]</Memo>
      <Memo Left="60" Top="0" Width="30" Height="5" Align="Right" Frame="B">[Valor]</Memo>
    </Band>
    <Band Type="GroupFooter" Height="5">
      <Memo Left="0" Top="0" Width="90" Height="5">Fim de [Cidade]</Memo>
    </Band>
    <Band Type="Summary" Height="6"><Memo Left="0" Top="0" Width="90" Height="6">Fim da lista</Memo></Band>
    <Band Type="PageFooter" Height="6">
      <Memo Left="0" Top="0" Width="0" Height="6" Align="Center">Pág [Page#] de [TotalPages#]</Memo>
    </Band>
  </Page>
</Report>)";

// Builds the "Pessoas" dataset with fields Nome, Cidade and Valor. Rows below ARows / 2 (integer
// division) go to Recife and the rest to Olinda. For ARows = 4, rows 0 and 1 are Recife and rows 2
// and 3 are Olinda, with Valor 0, 10, 20 and 30. Each cell is a text plus an optional number, and
// only Valor carries the number.
TReportDataset People(int ARows) {
    TReportDataset d(QStringList{"Nome", "Cidade", "Valor"});
    for (int i = 0; i < ARows; ++i)
        d.AddRow({{QStringLiteral("Pessoa %1").arg(i + 1), {}}, {i < ARows / 2 ? "Recife" : "Olinda", {}},
                  {QString::number(i * 10), double(i * 10)}});
    return d;
}

// Builds the banded report. "Titulo" and "Nota" fill the title band's [Titulo] and [Nota]. Nota
// holds "[Page#]" so the tests can check that a variable's value is not expanded again. The
// dataset key "Pessoas" must match the MasterData band's DataSet attribute, or Prepare fails.
TReport Banded(int ARows) {
    TReport r;
    r.Template = ParseTemplate(kBandedTemplate);
    r.Variables["Titulo"] = "Lista de pessoas";
    r.Variables["Nota"] = "[Page#] fica como está";
    r.Datasets["Pessoas"] = People(ARows);
    return r;
}

// 120 rows do not fit on fewer than three portrait pages. The prepared page count must equal the
// PDF's page count, or [TotalPages#] would print a wrong total.
TEST(ReportEngine, BandsFlowAcrossPagesWithFieldsAndTotals) {
    TTempDir dir;
    const QString pdf = QString::fromStdString((dir / "lista.pdf").string());
    auto pages = Banded(120).Prepare();
    WritePdf(*pages, pdf);
    const QString text = kvtest::PdfText(pdf);
    const int n = kvtest::PdfPages(pdf);
    EXPECT_GE(n, 3);
    EXPECT_EQ(int(pages->Pages.size()), n);
    EXPECT_TRUE(text.contains("Lista de pessoas"));
    EXPECT_EQ(pages->Variables.at("Titulo"), "Lista de pessoas");
    // A variable's value prints as written, never read as a field.
    EXPECT_TRUE(text.contains("Nota: [Page#] fica como está em " + QDate::currentDate().toString("dd/MM/yyyy")));
    // With n pages, the first footer reads "Pág 1 de n" and the last reads "Pág n de n", so
    // [TotalPages#] is already known while page 1 is laid out.
    EXPECT_TRUE(text.contains(QStringLiteral("Pág 1 de %1").arg(n)));
    EXPECT_TRUE(text.contains(QStringLiteral("Pág %1 de %1").arg(n)));
    EXPECT_TRUE(text.contains("Pessoa 120"));
    // The 120 rows split into 60 Recife and 60 Olinda. Each group's header and footer print
    // exactly once, even where a group runs across a page break.
    EXPECT_EQ(text.count("Cidade: Recife"), 1);
    EXPECT_EQ(text.count("Fim de Recife"), 1);
    EXPECT_EQ(text.count("Fim de Olinda"), 1);
    // The column titles head every page; the title only the first.
    EXPECT_EQ(text.count("Lista de pessoas"), 1);
    // The regex allows any whitespace between the two column titles, because the PDF text
    // extraction may separate them in different ways.
    EXPECT_EQ(QRegularExpression(R"(Nome\s+Valor)").globalMatch(text).hasNext(), true);
    EXPECT_EQ(text.count(QRegularExpression(R"(Nome\s+Valor)")), n);
    // The template's Orientation is poPortrait, so the PDF pages must not come out landscape.
    EXPECT_FALSE(kvtest::PdfLandscape(pdf));
}

// With 4 rows the first two are Recife and the last two Olinda. The CSV must list each band in
// print order: title, column header, then each group as header, rows and footer, and finally the
// summary.
TEST(ReportEngine, GroupsOpenAndCloseInRowOrder) {
    TTempDir dir;
    const QString csv = QString::fromStdString((dir / "g.csv").string());
    ExportReport(*Banded(4).Prepare(), TExportFormat::Csv, csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file starts with a UTF-8 byte order mark and uses CRLF line ends. The mark is stripped
    // and empty lines are dropped before comparing.
    QStringList lines = QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split("\r\n", Qt::SkipEmptyParts);
    // One line per printed band; the title band's two memos share its first column.
    const QStringList expected = {"Lista de pessoas Nota: [Page#] fica como está em " + QDate::currentDate().toString("dd/MM/yyyy") + ";",
                                  "Nome;Valor", "Cidade: Recife;", "Pessoa 1;0", "Pessoa 2;10", "Fim de Recife;",
                                  "Cidade: Olinda;", "Pessoa 3;20", "Pessoa 4;30", "Fim de Olinda;", "Fim da lista;"};
    // Each line is trimmed so that padding around a band's text does not affect the comparison.
    for (QString& l : lines) l = l.trimmed();
    EXPECT_EQ(lines.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST(ReportEngine, MalformedTemplatesFailWithTheirLineAndReason) {
    const struct {
        const char* Xml;
        const char* Message;
    } cases[] = {
        {"<Relatorio/>", "Modelo de relatório inválido (linha 1): falta <Report>"},
        {"<Report><Page><Band Type=\"Rodape\"/></Page></Report>", "Modelo de relatório inválido (linha 1): tipo de banda desconhecido \"Rodape\""},
        {"<Report>\n<Page LeftMargin=\"dez\"/></Report>", "Modelo de relatório inválido (linha 2): LeftMargin não é um número"},
        {"<Report><Page><Band Type=\"Summary\"><Circle/></Band></Page></Report>", "Modelo de relatório inválido (linha 1): elemento desconhecido <Circle>"},
        {"<Report><Page><Band Type=\"Summary\"><Memo Fill=\"azulado\"/></Band></Page></Report>", "Modelo de relatório inválido (linha 1): Fill não é uma cor"},
        {"<Report ParentReport=\"base.xml\"/>", "Modelo de relatório inválido (linha 1): modelo pai não disponível"},
        {"<Report><Page>", "Modelo de relatório inválido (linha 1): Premature end of document."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::test::ErrorOf([&] { ParseTemplate(c.Xml); }), c.Message) << c.Xml;
    EXPECT_EQ(kv::test::ErrorOf([] { LoadTemplateFile("/nao/existe.xml"); }), "Arquivo de relatório inexistente: /nao/existe.xml");
    // With the datasets removed, Prepare must fail and name the DataSet that the MasterData band
    // asks for.
    TReport r = Banded(1);
    r.Datasets.clear();
    EXPECT_EQ(kv::test::ErrorOf([&] { r.Prepare(); }), "Conjunto de dados não informado: Pessoas");
}

// The child names its parent by the bare name "base.xml", which is written in the same directory.
// The Page takes the parent's orientation and LeftMargin and the child's TopMargin. Bands are
// merged by name: the child's "Rodape" replaces the parent's in place at index 1, after
// "Cabecalho", and the Summary band is added after it, which gives three bands.
TEST(ReportEngine, ChildTemplateTakesItsParentsBandsAndPage) {
    TTempDir dir;
    QFile base(QString::fromStdString((dir / "base.xml").string()));
    ASSERT_TRUE(base.open(QIODevice::WriteOnly));
    base.write(R"(<Report><Page Orientation="poLandscape" LeftMargin="5">
        <Band Name="Cabecalho" Type="PageHeader" Height="5"><Memo Left="0" Top="0" Width="80">Empresa [Estabelecimento]</Memo></Band>
        <Band Name="Rodape" Type="PageFooter" Height="5"><Memo Left="0" Top="0" Width="80">rodapé da base</Memo></Band>
      </Page></Report>)");
    base.close();
    QFile child(QString::fromStdString((dir / "filho.xml").string()));
    ASSERT_TRUE(child.open(QIODevice::WriteOnly));
    child.write(R"(<Report ParentReport="base.xml"><Page TopMargin="20">
        <Band Name="Rodape" Type="PageFooter" Height="5"><Memo Left="0" Top="0" Width="80">rodapé do filho</Memo></Band>
        <Band Type="Summary" Height="5"><Memo Left="0" Top="0" Width="80">corpo</Memo></Band>
      </Page></Report>)");
    child.close();
    const TReportTemplate t = LoadTemplateFile(child.fileName());
    EXPECT_TRUE(t.Page.Landscape());
    EXPECT_EQ(t.Page.LeftMargin, 5);
    EXPECT_EQ(t.Page.TopMargin, 20);
    ASSERT_EQ(t.Bands.size(), 3u);
    EXPECT_EQ(t.Bands[1].Objects[0].Text, "rodapé do filho");
}

// The Table lists no columns, so it takes the dataset's fields in order. Its band has Height 0,
// and 200 rows are more than one page can hold.
TEST(ReportEngine, TableFillsColumnsAndRepeatsTitlesOnEveryPage) {
    TReport r;
    r.Template = ParseTemplate(R"(<Report><Page><Band Type="MasterData" Height="0">
        <Table DataSet="Grade" Frame="LTRB" HeaderFill="#c0c0c0"/></Band></Page></Report>)");
    TReportDataset d(QStringList{"Código", "Nome"});
    for (int i = 1; i <= 200; ++i) d.AddRow({{QString::number(i), double(i)}, {QStringLiteral("Item %1").arg(i), {}}});
    r.Datasets["Grade"] = d;
    TTempDir dir;
    const QString pdf = QString::fromStdString((dir / "t.pdf").string());
    auto pages = r.Prepare();
    WritePdf(*pages, pdf);
    const QString text = kvtest::PdfText(pdf);
    EXPECT_GT(pages->Pages.size(), 1u);
    // "Código" is a column title and never a cell value, so counting it shows the title row is
    // repeated once per page.
    EXPECT_EQ(text.count(QStringLiteral("Código")), int(pages->Pages.size()));
    EXPECT_TRUE(text.contains("Item 200"));
    // Exports hold the titles once and every row.
    const QString csv = QString::fromStdString((dir / "t.csv").string());
    ExportReport(*pages, TExportFormat::Csv, csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // These are the UTF-8 byte order mark bytes.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
    // 201 lines are one title line plus the 200 rows; page breaks add no extra title lines.
    ASSERT_EQ(lines.size(), 201);
    EXPECT_EQ(lines[0], QStringLiteral("Código;Nome"));
    EXPECT_EQ(lines[200], "200;Item 200");
}

// The dataset is built from the objects' class description, so fields are found by name. The money
// value prints with a comma decimal ("12,50") and also keeps its numeric value.
TEST(ReportEngine, DatasetsFromDataObjectsByReflection) {
    TPartida a(10, 3, "pagamento", Currency::FromDouble(12.5)), b(20, 0, "recebimento", Currency::FromDouble(-3));
    const TReportDataset d = DatasetFromObjects(TPartida::StaticClass(), {&a, &b});
    const int valor = d.FieldIndex("valor"), historico = d.FieldIndex("HistoricoVariavel");
    ASSERT_GE(valor, 0);
    ASSERT_GE(historico, 0);
    ASSERT_EQ(d.RowCount(), 2);
    EXPECT_EQ(d.Value(0, historico).Text, "pagamento");
    EXPECT_EQ(d.Value(0, valor).Text, "12,50");
    EXPECT_EQ(d.Value(1, valor).Number, -3.0);
    // A text-only field leaves Number empty, so it is not treated as zero.
    EXPECT_FALSE(d.Value(0, historico).Number);
}

TEST(ReportEngine, AlternateRowsTakeTheHighlight) {
    TReport r;
    r.Template = ParseTemplate(R"(<Report><Page><Band Type="MasterData" Height="5" DataSet="D">
        <Memo Left="0" Width="50" Highlight="&lt;Line&gt; mod 2 = 0">[Nome]</Memo></Band></Page></Report>)");
    r.Template.FindObject("")->Highlight->Fill = QColor("#eeeeff");
    TReportDataset d(QStringList{"Nome"});
    for (int i = 0; i < 7; ++i) d.AddRow({{QString::number(i), std::nullopt}});
    r.Datasets["D"] = d;
    const auto pages = r.Prepare();
    int filled = 0;
    // A bool adds 0 or 1, so this counts the rectangles painted with the highlight colour.
    for (const auto& item : pages->Pages[0].Items) filled += item.Kind == TDisplayItem::TKind::Rect && item.Fill == QColor("#eeeeff").rgba();
    EXPECT_EQ(filled, 3);   // lines 2, 4 and 6
}

// The computed field is added after the two declared fields, at index 2. 2 × 1.5 = 3 prints as
// "3", with no decimals.
TEST(ReportEngine, ComputedFieldsAndStyles) {
    TReportDataset d(QStringList{"Qtd", "Preco"});
    d.AddRow({{"2", 2.0}, {"1,5", 1.5}});
    d.AddComputedField("Total", "@Qtd*@Preco");
    EXPECT_EQ(d.Value(0, 2).Text, "3");
    EXPECT_EQ(d.Value(0, 2).Number, 3.0);

    TReportTemplate t = ParseTemplate(R"(<Report><Page><Band Type="Summary">
        <Memo Name="A" Style="Destaque">x</Memo><Memo Name="B" Style="Outro">y</Memo></Band></Page></Report>)");
    // Styles apply by name. B asks for "Outro", which the sheet lacks, so B keeps an invalid
    // (unset) fill. A sheet whose root is not <Styles> is rejected.
    ApplyStyles(t, ParseStyleSheet(R"(<Styles><Style Name="Destaque" Fill="#ffff00" Color="#0000ff"/></Styles>)"));
    EXPECT_EQ(t.FindObject("A")->Fill, QColor("#ffff00"));
    EXPECT_EQ(t.FindObject("A")->Color, QColor("#0000ff"));
    EXPECT_FALSE(t.FindObject("B")->Fill.isValid());
    EXPECT_EQ(kv::test::ErrorOf([] { ParseStyleSheet("<Estilos/>"); }), "Estilo de relatório inválido (linha 1)");
}

// Text starting with =, +, -, @, a tab or CR gets a leading apostrophe, so spreadsheets do not
// read it as a formula. A field holding ; or a quote or CR is wrapped in quotes, with inner quotes
// doubled. "-5" passes through unchanged only because it is flagged as a number.
TEST(ReportEngine, CsvGuardsFormulasAndKeepsNumbers) {
    const struct {
        const char* Text;
        bool Number;
        const char* Field;
    } cases[] = {
        {"=HYPERLINK(\"http://x\";\"y\")", false, "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        {"+1", false, "'+1"}, {"-abc", false, "'-abc"}, {"@SUM(A1)", false, "'@SUM(A1)"},
        {"\tx", false, "'\tx"}, {"\rx", false, "\"'\rx\""}, {"-5", true, "-5"}, {"texto", false, "texto"},
        {"a;b", false, "\"a;b\""}, {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.Text, c.Number), c.Field) << c.Text;
}

// One prepared report goes to both CSV and XLSX. The CSV guards the text and keeps the number in
// its displayed form "-7,5". The XLSX sheet holds the text as an inline string with no formula,
// and the number as a value with a dot decimal.
TEST(ReportEngine, SpreadsheetExportsKeepTextAsText) {
    TReport r;
    r.Template = ParseTemplate(R"(<Report><Page><Band Type="MasterData" Height="5" DataSet="D">
        <Memo Left="0" Width="50">[Texto]</Memo><Memo Left="50" Width="30">[Valor]</Memo></Band></Page></Report>)");
    TReportDataset d(QStringList{"Texto", "Valor"});
    d.AddRow({{"=HYPERLINK(\"http://mal\")", {}}, {"-7,5", -7.5}});
    r.Datasets["D"] = d;
    auto pages = r.Prepare();
    TTempDir dir;
    const QString csv = QString::fromStdString((dir / "x.csv").string());
    const QString xlsx = QString::fromStdString((dir / "x.xlsx").string());
    ExportReport(*pages, TExportFormat::Csv, csv);
    ExportReport(*pages, TExportFormat::Xlsx, xlsx);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("\"'=HYPERLINK(\"\"http://mal\"\")\";-7,5\r\n"));
    const QString sheet = kvtest::ZipPart(xlsx, "xl/worksheets/sheet1.xml");
    EXPECT_FALSE(sheet.contains("<f>")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("<v>-7.5</v>")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(R"(<c r="A1" t="inlineStr"><is><t>=HYPERLINK("http://mal")</t></is></c>)")) << sheet.toStdString();
}

// ExportReport returns the list of paths it wrote. Each format must write at least one file, and
// every file must be non-empty.
TEST(ReportEngine, EveryFormatIsWritten) {
    auto pages = Banded(10).Prepare();
    TTempDir dir;
    for (auto format : {TExportFormat::Pdf, TExportFormat::Xlsx, TExportFormat::Html, TExportFormat::Odt, TExportFormat::Text,
                        TExportFormat::Csv, TExportFormat::Jpg, TExportFormat::Png}) {
        const QString name = QString::fromStdString((dir / "r.").string()) + ExportExtension(format);
        const QStringList written = ExportReport(*pages, format, name);
        ASSERT_FALSE(written.isEmpty());
        for (const QString& w : written) EXPECT_GT(QFile(w).size(), 0) << w.toStdString();
    }
    QFile text(QString::fromStdString((dir / "r.txt").string()));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(text.readAll()).contains("Pessoa 10"));
    // Writing under a directory that does not exist fails with a message starting with "Não foi
    // possível gravar" and the path. rfind(..., 0) == 0 checks that prefix.
    EXPECT_EQ(kv::test::ErrorOf([&] { ExportReport(*pages, TExportFormat::Csv, "/nao/existe/r.csv"); }).rfind("Não foi possível gravar /nao/existe/r.csv", 0), 0u);
}

// The cancel flag is already true at start, so the first run must end with an EAbort whose message
// is empty. qWaitFor keeps processing events while it polls done.
TEST(ReportEngine, WorkerBuildsCancelAndReportBack) {
    auto report = std::make_shared<TReport>(Banded(5000));
    QObject context;
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    std::exception_ptr failure;
    bool done = false;
    PrepareAsync(report, &context, cancel, {}, [&](auto, std::exception_ptr f) {
        failure = f;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(kv::test::ErrorOf<EAbort>([&] { std::rethrow_exception(failure); }), "");
    EXPECT_THROW(std::rethrow_exception(failure), EAbort);

    // With the flag cleared, the same report is built in full, and the last progress value passed
    // to the callback is 100.
    cancel->store(false);
    done = false;
    int lastProgress = -1;
    std::shared_ptr<const TPreparedReport> pages;
    PrepareAsync(report, &context, cancel, [&](int p) { lastProgress = p; }, [&](auto p, std::exception_ptr) {
        pages = p;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    ASSERT_TRUE(pages);
    EXPECT_GT(pages->Pages.size(), 10u);
    EXPECT_EQ(lastProgress, 100);
}

// 2000 rows give more than 30 pages. At page width in a 700×500 view, only one or two pages are
// visible, so only those are painted. End jumps to the last page, and Ctrl+Minus lowers the zoom
// by 0.1.
TEST(ReportEngine, PreviewDrawsOnlyThePagesInView) {
    TReportPreview preview;
    preview.resize(700, 500);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto pages = Banded(2000).Prepare();
    ASSERT_GT(pages->Pages.size(), 30u);
    preview.SetReport(pages);
    preview.ZoomPageWidth();
    QApplication::processEvents();
    preview.repaint();
    EXPECT_GE(preview.PagesDrawn(), 1);
    EXPECT_LE(preview.PagesDrawn(), 2);
    QTest::keyClick(&preview, Qt::Key_End);
    preview.repaint();
    EXPECT_EQ(preview.CurrentPage(), int(pages->Pages.size()) - 1);
    EXPECT_LE(preview.PagesDrawn(), 4);
    const double z = preview.Zoom();
    QTest::keyClick(&preview, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(preview.Zoom(), z - 0.1, 0.011);
    // 99 is far above the maximum, so the zoom is clamped to 5.
    preview.SetZoom(99);
    EXPECT_EQ(preview.Zoom(), 5);
}

} // namespace
} // namespace kv::report
