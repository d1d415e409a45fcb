// The grid print window: the visible columns in display order, the rows, the title block, the
// orientation reaching PDF, printer and images, grid lines, safe exports, and the grid itself
// left where it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

#include "KvTestSupport.hpp"
#include "ReportTestSupport.hpp"
#include "forms/uPrintDBGrid.hpp"

namespace kv {
namespace {

using report::TDisplayItem;
using report::TExportFormat;

// Código, Nome and Cidade, with Cidade hidden and Nome moved before Código.
class PrintDBGrid : public ::testing::Test {
protected:
    void SetUp() override {
        fModel.setHorizontalHeaderLabels({"Código", "Nome", "Cidade"});
        const char* rows[][3] = {{"1", "Ana", "Recife"}, {"2", "=HYPERLINK(\"http://mal\")", "Olinda"}, {"3", "Caio", "Natal"}};
        for (auto& r : rows) {
            auto* code = new QStandardItem;
            code->setData(QString(r[0]).toInt(), Qt::EditRole);
            fModel.appendRow({code, new QStandardItem(r[1]), new QStandardItem(r[2])});
        }
        fView.setModel(&fModel);
        fView.setColumnHidden(2, true);
        fView.horizontalHeader()->moveSection(1, 0);
        fView.setCurrentIndex(fModel.index(1, 0));
    }

    // Builds and waits for the pages.
    void Build(TfrmPrintDBGrid& AWindow) {
        bool built = false;
        std::exception_ptr failure;
        AWindow.OnBuilt = [&](std::exception_ptr f) {
            failure = f;
            built = true;
        };
        AWindow.ShowReport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return built; }, 20000));
        ASSERT_FALSE(failure);
    }

    QString File(const char* AName) { return QString::fromStdString((fDir / AName).string()); }

    QStandardItemModel fModel;
    QTableView fView;
    kv::test::TTempDir fDir;
};

TEST_F(PrintDBGrid, PrintsTheVisibleColumnsInDisplayOrderUnderTheTitle) {
    TfrmPrintDBGrid w(&fModel, fView.horizontalHeader());
    w.SetTitulo("Clientes");
    w.SetObs("Somente ativos");
    Build(w);
    w.Export(TExportFormat::Pdf, File("g.pdf"));
    const QString text = kvtest::PdfText(File("g.pdf"));
    EXPECT_TRUE(text.contains("Clientes"));
    EXPECT_TRUE(text.contains("Somente ativos"));
    EXPECT_TRUE(text.contains("Total de páginas: 1"));
    EXPECT_TRUE(text.contains(QDate::currentDate().toString("dd/MM/yyyy")));
    EXPECT_TRUE(text.contains("Pág 1 de 1"));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(Nome\s+Código)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(R"(Ana\s+1)")));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(Caio\s+3)")));
    EXPECT_FALSE(text.contains("Cidade"));
    EXPECT_FALSE(text.contains("Recife"));
    EXPECT_FALSE(kvtest::PdfLandscape(File("g.pdf")));
    // The grid stays on the row the user had.
    EXPECT_EQ(fView.currentIndex().row(), 1);

    // The exports: the formula in a name is neutralised in CSV and kept a string in XLSX.
    w.Export(TExportFormat::Csv, File("g.csv"));
    QFile csv(File("g.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    // The title block lies above: its right-hand column stays empty in the table rows.
    EXPECT_EQ(lines[lines.size() - 4], "Nome;Código;");
    EXPECT_EQ(lines[lines.size() - 2], "\"'=HYPERLINK(\"\"http://mal\"\")\";2;");
    w.Export(TExportFormat::Xlsx, File("g.xlsx"));
    const QString sheet = kvtest::ZipPart(File("g.xlsx"), "xl/worksheets/sheet1.xml");
    EXPECT_FALSE(sheet.contains("<f>"));
    EXPECT_TRUE(sheet.contains(R"(<t>=HYPERLINK("http://mal")</t>)")) << sheet.toStdString();
}

TEST_F(PrintDBGrid, LandscapeReachesPdfPrinterAndImages) {
    TfrmPrintDBGrid w(&fModel, fView.horizontalHeader());
    w.show();
    // Choose "Paisagem" in the list over the orientation cell, then "Atualizar".
    QTableWidget* grid = w.PropertyGrid();
    grid->setCurrentCell(7, 1);
    auto* combo = w.findChild<QComboBox*>("cbOrientacao");
    ASSERT_TRUE(combo && combo->isVisible());
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_TRUE(w.Landscape());
    EXPECT_EQ(grid->item(7, 1)->text(), "Paisagem");
    Build(w);
    w.Export(TExportFormat::Pdf, File("l.pdf"));
    EXPECT_TRUE(kvtest::PdfLandscape(File("l.pdf")));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(File("impresso.pdf"));
    w.Print(printer);
    EXPECT_TRUE(kvtest::PdfLandscape(File("impresso.pdf")));
    EXPECT_TRUE(kvtest::PdfText(File("impresso.pdf")).contains("Caio"));

    const QStringList images = w.Export(TExportFormat::Jpg, File("l.jpg"));
    ASSERT_EQ(images.size(), 1);
    const QImage img(images[0]);
    EXPECT_GT(img.width(), img.height());
}

TEST_F(PrintDBGrid, GridLinesTitleTypingAndAnEmptyGrid) {
    TfrmPrintDBGrid w(&fModel, fView.horizontalHeader());
    const auto lines = [&] {
        int n = 0;
        for (const auto& item : w.Prepared()->Pages[0].Items) n += item.Kind == TDisplayItem::TKind::Line;
        return n;
    };
    Build(w);
    EXPECT_EQ(lines(), 4 * 2 * 4);   // titles and three rows of two framed cells
    // Clicking the grid-lines value turns them off.
    QTableWidget* grid = w.PropertyGrid();
    const QRect cell = grid->visualItemRect(grid->item(6, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(w.ExibirLinhasGrade());
    // Typing in the title cell stores the title.
    grid->item(0, 1)->setText("Digitado");
    EXPECT_EQ(w.Titulo(), "Digitado");
    Build(w);
    EXPECT_EQ(lines(), 0);

    QStandardItemModel empty;
    empty.setHorizontalHeaderLabels({"Código", "Nome"});
    TfrmPrintDBGrid e(&empty, nullptr);
    e.SetTitulo("Vazio");
    Build(e);
    e.Export(TExportFormat::Pdf, File("e.pdf"));
    const QString text = kvtest::PdfText(File("e.pdf"));
    EXPECT_TRUE(text.contains("Vazio"));
    EXPECT_TRUE(text.contains(QRegularExpression(R"(Código\s+Nome)")));
}

TEST_F(PrintDBGrid, ClosingStopsABuildSilently) {
    QStandardItemModel big(60000, 2);
    for (int r = 0; r < big.rowCount(); ++r) big.setItem(r, 0, new QStandardItem(QString::number(r)));
    TfrmPrintDBGrid w(&big, nullptr);
    bool built = false;
    w.OnBuilt = [&](std::exception_ptr) { built = true; };
    w.show();
    w.ShowReport();
    EXPECT_TRUE(w.Building());
    w.close();
    EXPECT_FALSE(w.Building());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(built);
    EXPECT_FALSE(w.Prepared());
}

} // namespace
} // namespace kv
