// The sheet editor as a user drives it: the formula bar, Delete on a block, formatting that
// creates cells or skips absent ones, borders, the size and paper dialog, dragging a block, and
// the pages a sheet gives as a report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include "UserScript.hpp"
#include "entities/ClassesGeral.hpp"
#include "spreadsheet/PlanilhaDrag.hpp"
#include "spreadsheet/PlanilhaGrid.hpp"
#include "spreadsheet/PlanilhaUtils.hpp"
#include "spreadsheet/uFormConfig.hpp"
#include "spreadsheet/uPlanilhaFrame.hpp"

namespace {

using namespace kv;

// Shows a 900 by 600 frame and waits until it is exposed, so visual rectangles and mouse positions
// are real.
class SheetFrame : public ::testing::Test {
protected:
    void SetUp() override {
        frame.resize(900, 600);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    TPlanilha& sheet() { return frame.Planilha(); }
    TPlanilhaGrid& grid() { return *frame.Grid(); }
    // SelectBlock takes a QRect with columns as x and rows as y, hence the reordering. For
    // example, Select(0, 0, 1, 1) covers rows 0 to 1 and columns 0 to 1.
    void Select(int ATop, int ALeft, int ABottom, int ARight) { grid().SelectBlock(QRect(QPoint(ALeft, ATop), QPoint(ARight, ABottom))); }
    // The viewport point at a cell's centre, used for mouse and drop events.
    QPoint CellCenter(int ARow, int ACol) { return grid().visualRect(grid().model()->index(ARow, ACol)).center(); }

    TPlanilhaFrame frame;
};

TEST_F(SheetFrame, ANewFrameHoldsFiftyRowsTwelveLettersAndOneTextParameter) {
    EXPECT_EQ(grid().model()->rowCount(), 50);
    EXPECT_EQ(grid().model()->columnCount(), 12);
    EXPECT_EQ(grid().model()->headerData(0, Qt::Horizontal).toString(), "A");
    EXPECT_EQ(grid().model()->headerData(11, Qt::Horizontal).toString(), "L");
    EXPECT_EQ(grid().model()->headerData(0, Qt::Vertical).toInt(), 1);
    ASSERT_EQ(sheet().Parametros().size(), 1u);
    EXPECT_EQ(sheet().Parametros()[0]->Nome, "param1");
    // A new frame comes with one parameter already holding this value.
    EXPECT_EQ(sheet().Parametros()[0]->Valor, "Empresa 1c");
}

TEST_F(SheetFrame, LoadingAFileAdaptsTheGridToItsSizeAndWidths) {
    // The stored sheet has 3 rows and 2 columns, column 1 is 100 wide, row 2 is 30 high, and a
    // formula sits at row 2, column 1.
    TPlanilha stored(3, 2);
    stored.SetColWidths(1, 100);
    stored.SetRowHeights(2, 30);
    stored.AddCelula(2, 1, "=SOMA(1;2)");
    // Loading resizes the grid to the stored sheet, and the formula SOMA(1;2) shows 3.
    frame.LoadFromXML(stored.Serialize());
    EXPECT_EQ(grid().model()->rowCount(), 3);
    EXPECT_EQ(grid().model()->columnCount(), 2);
    EXPECT_EQ(grid().horizontalHeader()->sectionSize(1), 100);
    EXPECT_EQ(grid().verticalHeader()->sectionSize(2), 30);
    EXPECT_EQ(grid().model()->index(2, 1).data().toString(), "3");
    // Widths dragged in the grid go back to the sheet.
    grid().horizontalHeader()->resizeSection(0, 80);
    // Resizing a header section writes the new width back into the sheet.
    EXPECT_EQ(sheet().GetColWidths(0), 80);
}

TEST_F(SheetFrame, AFormulaTypedInTheBarShowsInRedCourierUnderFormula) {
    grid().setCurrentIndex(grid().model()->index(1, 1));
    frame.FormulaBar()->setFocus();
    QTest::keyClicks(frame.FormulaBar(), "=SOMA(1;2)");
    // Return commits the bar's text into B2 as an expression.
    QTest::keyClick(frame.FormulaBar(), Qt::Key_Return);
    TCelula* c = sheet().Matriz(1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isExpressao());
    EXPECT_EQ(c->FormatedText(), "3");

    grid().setCurrentIndex(grid().model()->index(0, 0));
    // An empty cell shows the label "Texto" and an empty bar.
    EXPECT_EQ(frame.FormulaLabel()->text(), "Texto");
    EXPECT_EQ(frame.FormulaBar()->text(), "");
    grid().setCurrentIndex(grid().model()->index(1, 1));
    EXPECT_EQ(frame.FormulaBar()->text(), "=SOMA(1;2)");
    EXPECT_EQ(frame.FormulaLabel()->text(), "Fórmula");
    // A formula is shown in the bar in Courier new, drawn in red.
    EXPECT_EQ(frame.FormulaBar()->font().family(), "Courier new");
    EXPECT_EQ(frame.FormulaBar()->palette().color(QPalette::Text), QColor(Qt::red));
    // Passing through the bar without typing creates nothing.
    grid().setCurrentIndex(grid().model()->index(5, 5));
    // Focusing the bar and leaving it without typing must not create the cell.
    frame.FormulaBar()->setFocus();
    grid().setFocus();
    EXPECT_EQ(sheet().Matriz(5, 5), nullptr);
}

TEST_F(SheetFrame, TypingOnTheGridEditsTheCellInPlace) {
    // Puts 4 in A1, which the formula typed below refers to.
    frame.setValCelula("4", 0, 0);
    grid().setCurrentIndex(grid().model()->index(2, 1));
    grid().setFocus();
    // Pressing '=' on the grid opens the in-cell editor, so the focus leaves the grid.
    QTest::keyClick(&grid(), '=');
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, &grid());
    QTest::keyClicks(editor, "A1*3");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the editor commits on a queued call
    ASSERT_NE(sheet().Matriz(2, 1), nullptr);
    EXPECT_EQ(sheet().Matriz(2, 1)->Expressao(), "A1*3");
    // A1*3 with A1 holding 4 gives 12.
    EXPECT_EQ(grid().model()->index(2, 1).data().toString(), "12");
    // The editor opens on the formula, not on its value.
    grid().setCurrentIndex(grid().model()->index(2, 1));
    // The edit role returns the formula with its leading '=', not the value.
    EXPECT_EQ(grid().model()->index(2, 1).data(Qt::EditRole).toString(), "=A1*3");
}

TEST(SheetFrameLifetime, ClosingWithTheEditorOpenLeavesTheReleasedSheetAlone) {
    // The frame is held in a unique_ptr so it can be destroyed while the editor opened by typing
    // "7" is still open.
    auto frame = std::make_unique<TPlanilhaFrame>();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    frame->Grid()->setCurrentIndex(frame->Grid()->model()->index(1, 1));
    frame->Grid()->setFocus();
    QTest::keyClicks(frame->Grid(), "7");
    frame.reset(); // the open editor must not commit into the sheet already released
}

// Drags as the window system delivers them to the grid: enter, move, drop at one point.
bool Drop(TPlanilhaGrid& AGrid, const QMimeData& AData, QPoint APos, Qt::DropActions AActions = Qt::CopyAction | Qt::MoveAction) {
    // Each event is sent synchronously to the viewport, which is where an item view receives
    // drops.
    QDragEnterEvent enter(APos, AActions, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AGrid.viewport(), &enter);
    QDragMoveEvent move(APos, AActions, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AGrid.viewport(), &move);
    QDropEvent drop(APos, AActions, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AGrid.viewport(), &drop);
    // A drop counts as taken only if it is accepted with the copy action.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

TEST_F(SheetFrame, AHostsObjectDroppedOnTheGridLandsInTheCellUnderThePointer) {
    // Two date parameters; their names joined by ';' become drag.Texto by the time the handler
    // runs.
    for (const char* nome : {"inicio", "fim"}) {
        auto p = std::make_unique<TParametro>();
        p->Nome = nome;
        p->Tipo = TTipoParametro::tpData;
        sheet().Parametros().push_back(std::move(p));
    }
    TFeriado feriado;
    TPlanilhaDrag drag(&feriado);

    // Without a handler the drop is taken and nothing changes.
    EXPECT_TRUE(Drop(grid(), drag, CellCenter(3, 2)));
    EXPECT_EQ(sheet().Matriz(3, 2), nullptr);

    TObject* dropped = nullptr;
    std::string datas;
    // Records the object and the drag text, and supplies a formula when the text arrives empty.
    frame.OnDrop = [&](TObject* AObjeto, std::string& ATexto) {
        dropped = AObjeto;
        datas = drag.Texto;
        if (ATexto.empty()) ATexto = "=SOMA(1;2)";
    };
    // TipoDrop sets the new cell's type. A currency cell comes out aligned right.
    frame.TipoDrop = TTipoCelula::tcMoeda;
    EXPECT_TRUE(Drop(grid(), drag, CellCenter(3, 2)));
    EXPECT_EQ(dropped, &feriado);
    EXPECT_EQ(datas, "inicio;fim");
    TCelula* c = sheet().Matriz(3, 2);
    ASSERT_NE(c, nullptr);
    // The expression is stored without its leading '='.
    EXPECT_EQ(c->Expressao(), "SOMA(1;2)");
    EXPECT_EQ(c->Tipo, TTipoCelula::tcMoeda);
    EXPECT_EQ(c->Alinhamento, TAlinhamento::taDireita);
    EXPECT_EQ(grid().model()->index(3, 2).data().toString(), QString::fromStdString(c->FormatedText()));

    // Refused: a text from another program, a drag that only offers a move, and a point past
    // the last cell. The handler returning nothing writes nothing.
    QMimeData text;
    text.setText("=SOMA(1;2)");
    EXPECT_FALSE(Drop(grid(), text, CellCenter(4, 4)));
    EXPECT_FALSE(Drop(grid(), drag, CellCenter(4, 4), Qt::MoveAction));
    // An x coordinate beyond the header's length lies right of the last column.
    const QPoint pastTheEnd(grid().horizontalHeader()->length() + 10, 5);
    EXPECT_FALSE(Drop(grid(), drag, pastTheEnd));
    EXPECT_EQ(sheet().Matriz(4, 4), nullptr);
    // A handler that leaves the text empty gets the drop accepted but writes no cell.
    frame.OnDrop = [](TObject*, std::string&) {};
    EXPECT_TRUE(Drop(grid(), drag, CellCenter(4, 4)));
    EXPECT_EQ(sheet().Matriz(4, 4), nullptr);
}

TEST_F(SheetFrame, DeleteRemovesTheBlocksCellsAndDependentsRecalculate) {
    // setValCelula takes the column before the row, unlike Matriz. These calls fill A1=2, B1=3 and
    // C1=7, and put SOMA(A1:C1)=12 in A3.
    frame.setValCelula("2", 0, 0);
    frame.setValCelula("3", 1, 0);
    frame.setValCelula("7", 2, 0);
    frame.setValCelula("=SOMA(A1:C1)", 0, 2);
    EXPECT_EQ(sheet().Matriz(2, 0)->FormatedText(), "12");
    Select(0, 0, 1, 1);
    grid().setFocus();
    // Delete on rows 0 to 1, columns 0 to 1 removes A1 and B1 but leaves C1. A3 then recalculates
    // to 7.
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(sheet().Matriz(0, 0), nullptr);
    EXPECT_EQ(sheet().Matriz(0, 1), nullptr);
    ASSERT_NE(sheet().Matriz(0, 2), nullptr);
    EXPECT_EQ(sheet().Matriz(2, 0)->FormatedText(), "7");
}

TEST_F(SheetFrame, StyleCommandsCreateCellsWhileFontNameAndSizeSkipAbsentOnes) {
    struct Case {
        const char* name;
        std::function<void(TPlanilhaFrame&)> command;
        bool creates;
    };
    const Case cases[] = {
        {"bold", [](TPlanilhaFrame& f) { f.SetFontStyle(TFontStyle::fsBold, true); }, true},
        {"alignment", [](TPlanilhaFrame& f) { f.SetAlinhamento(TAlinhamento::taCentro); }, true},
        {"fill", [](TPlanilhaFrame& f) { f.SetCorPreenchimento(0x00ff00); }, true},
        {"font name", [](TPlanilhaFrame& f) { f.SetFontName("Courier New"); }, false},
        {"font size", [](TPlanilhaFrame& f) { f.SetFontSize("14"); }, false},
        {"border colour", [](TPlanilhaFrame& f) { f.SetCorBorda(0xff); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(10, 2, 11, 3);
        // Clears the block, so every case starts on absent cells.
        frame.LimparSelecao();
        c.command(frame);
        // getSelecteds yields one entry per selected position, with null where no cell exists.
        for (TCelula* cell : frame.getSelecteds()) EXPECT_EQ(cell != nullptr, c.creates);
    }
    Select(10, 2, 11, 3);
    frame.LimparSelecao();
    // Bold creates the cells first, after which the font name does apply to them.
    frame.SetFontStyle(TFontStyle::fsBold, true);
    frame.SetFontName("Courier New");
    for (TCelula* cell : frame.getSelecteds()) {
        EXPECT_TRUE(cell->Font().Style.Contains(TFontStyle::fsBold));
        EXPECT_EQ(cell->Font().Name, "Courier New");
    }
}

TEST_F(SheetFrame, OuterBordersOnASingleCellAndOnAFullyBorderedBlock) {
    using B = TBordaCelula;
    const TBordaCelulas all{B::bcLeft, B::bcRight, B::bcTop, B::bcBottom};
    Select(0, 0, 0, 0);
    // A single selected cell gets all four outer sides.
    frame.OuterBorders();
    EXPECT_TRUE(sheet().Matriz(0, 0)->Bordas == all);

    Select(2, 2, 4, 4);
    // After AllBorders, OuterBorders leaves the block's first column with only its outer sides,
    // while the other listed cells keep all four.
    frame.AllBorders();
    frame.OuterBorders();
    struct Case {
        int row, col;
        TBordaCelulas expected;
    };
    const Case cases[] = {
        {2, 2, {B::bcLeft, B::bcTop}}, {3, 2, {B::bcLeft}}, {4, 2, {B::bcLeft, B::bcBottom}},
        {2, 3, all}, {3, 3, all}, {4, 4, all}, {3, 4, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_TRUE(sheet().Matriz(c.row, c.col)->Bordas == c.expected);
    }
}

TEST_F(SheetFrame, ThePaperDialogAppliesOnlyWithYesWhenTheSheetShrinks) {
    struct Case {
        const char *cols, *rows;
        QMessageBox::StandardButton answer; // NoButton: nothing is asked
        int expectedCols, expectedRows, expectedHeight;
    };
    // Shrinking answered No keeps 12 by 50 and height 297. Yes applies 5 columns and height 250.
    // Growing asks nothing, and asking for 40 columns yields 26.
    const Case cases[] = {
        {"5", "50", QMessageBox::No, 12, 50, 297},
        {"12", "40", QMessageBox::No, 12, 50, 297},
        {"5", "50", QMessageBox::Yes, 5, 50, 250},
        {"40", "60", QMessageBox::NoButton, 26, 60, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        kvtest::TUserScript script;
        script.Then([&] {
            auto* dlg = dynamic_cast<TFormConfig*>(QApplication::activeModalWidget());
            if (!dlg) return false;
            dlg->eNumCols->setText(c.cols);
            dlg->eNumLinhas->setText(c.rows);
            dlg->eAlt->setText("250");
            // Aplicar and reject are queued, so the shrink question comes up from inside Aplicar
            // and the second step can answer it.
            QMetaObject::invokeMethod(dlg, [dlg] { dlg->Aplicar(); dlg->reject(); }, Qt::QueuedConnection);
            return true;
        });
        // Only the shrink cases get a second step to answer the question.
        if (c.answer != QMessageBox::NoButton) script.Then([&] { return kvtest::Answer(c.answer); });
        frame.Configurar();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(sheet().NumColunas(), c.expectedCols);
        EXPECT_EQ(sheet().NumLinhas(), c.expectedRows);
        EXPECT_EQ(sheet().AlturaPapel, c.expectedHeight);
        EXPECT_EQ(grid().model()->columnCount(), c.expectedCols);
    }
}

TEST_F(SheetFrame, DraggingTheBlocksOutlineMovesItAndWithCtrlCopiesIt) {
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        // Each round starts from an empty sheet.
        sheet().Clear();
        frame.setValCelula("1", 0, 0);
        frame.setValCelula("2", 1, 1);
        Select(0, 0, 1, 1);
        const QRect first = grid().visualRect(grid().model()->index(0, 0));
        // Pressed on the block's left edge, in its second row: the block follows that cell.
        const QPoint grip(first.left() + 1, CellCenter(1, 0).y());
        // The press lands in the block's second row, on A1's left edge. Releasing on (5,3) puts
        // that cell there, so A1 goes to (4,3) and B2 to (5,4).
        QTest::mousePress(grid().viewport(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(grid().viewport(), CellCenter(5, 3));
        QTest::mouseRelease(grid().viewport(), Qt::LeftButton, copy ? Qt::ControlModifier : Qt::NoModifier, CellCenter(5, 3));
        ASSERT_NE(sheet().Matriz(4, 3), nullptr);
        EXPECT_EQ(sheet().Matriz(4, 3)->Text(), "1");
        ASSERT_NE(sheet().Matriz(5, 4), nullptr);
        EXPECT_EQ(sheet().Matriz(5, 4)->Text(), "2");
        // Without Ctrl the origin is emptied; with Ctrl it stays.
        EXPECT_EQ(sheet().Matriz(0, 0) != nullptr, copy);
        // The selection follows the block to rows 4 to 5, columns 3 to 4.
        EXPECT_EQ(grid().Selecao(), QRect(QPoint(3, 4), QPoint(4, 5)));
    }
}

TEST(SheetReport, PagesFollowThePrintableHeightAtNinetySixDpi) {
    // 141 mm paper with 7 mm margins: 127 mm printable, exactly 480 sheet pixels.
    struct Case {
        int rows, height, pages;
    };
    // Each row takes its height plus one pixel.
    for (const Case& c : {Case{48, 19, 3}, Case{47, 19, 2}, Case{1, 18, 1}, Case{24, 39, 3}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.height);
        // 48 rows of 19 px take 960 px, two full 480 px pages, giving 3 pages. 47 rows take 940
        // px, giving 2. One row gives 1. 24 rows of 39 px take 960 px, giving 3.
        TPlanilha s(c.rows, 2);
        s.AlturaPapel = 141;
        for (int i = 0; i < c.rows; ++i) s.SetRowHeights(i, c.height);
        // A cell in the last row makes the content reach the end of the sheet.
        s.AddCelula(c.rows - 1, 0, "fim");
        auto report = BuildReport(s);
        ASSERT_EQ(int(report->Pages.size()), c.pages);
        // The last row starts before the end of the printed pages, so the last page of an
        // exact fit is empty.
        const bool exact = c.rows * (c.height + 1) % 480 == 0;
        EXPECT_EQ(report->Pages.back().Items.empty(), exact);
    }
}

TEST(SheetReport, ALongTextWidensItsBoxUnlessTheCellWraps) {
    TPlanilha s(1, 3);
    // The same long text goes in column 0 unwrapped and in column 1 with WordBreak.
    s.AddCelula(0, 0, std::string(60, 'x'));
    s.AddCelula(0, 1, std::string(60, 'y'))->WordBreak = true;
    auto report = BuildReport(s);
    std::map<QString, double> widths;
    for (const auto& item : report->Pages[0].Items)
        if (item.Kind == report::TDisplayItem::TKind::Text) widths[item.Text.left(1)] = item.Rect.width();
    // The unwrapped box grows past two 64 px columns, converted to mm. The wrapped box stays 65 px
    // wide.
    EXPECT_GT(widths["x"], PixToMm(64) * 2);
    EXPECT_NEAR(widths["y"], PixToMm(65), 0.01); // the column and its one-pixel gap
}

TEST(SheetReport, ACellShowsTheLeftAndTopSidesItsNeighboursDraw) {
    TPlanilha s(2, 2);
    // Only a has borders. b, c and d are filled so that their sides facing a show.
    s.AddCelula(0, 0, "a")->Bordas = {TBordaCelula::bcRight, TBordaCelula::bcBottom};
    s.AddCelula(0, 1, "b");
    s.AddCelula(1, 0, "c");
    s.AddCelula(1, 1, "d");
    auto report = BuildReport(s);
    // a's right and bottom sides, b's left side and c's top side.
    int lines = 0;
    for (const auto& item : report->Pages[0].Items) lines += item.Kind == report::TDisplayItem::TKind::Line;
    EXPECT_EQ(lines, 4);
}

TEST(SheetReport, HeaderAndFooterRepeatOnEveryPageOfTheBody) {
    TPlanilha header(1, 1), footer(1, 1), body(120, 1);
    header.AddCelula(0, 0, "cabeçalho");
    footer.AddCelula(0, 0, "rodapé");
    for (int i = 0; i < body.NumLinhas(); ++i) body.AddCelula(i, 0, std::to_string(i + 1));
    TPlanilha* bodies[] = {&body};
    // One header and one footer framing a list of body sheets.
    auto report = BuildReport(&header, &footer, bodies);
    // 120 rows of 18 px between an 18 px header and an 18 px footer on A4 less 7 mm margins.
    ASSERT_EQ(report->Pages.size(), 3u);
    for (const auto& page : report->Pages) {
        int marks = 0;
        // Each page must carry the header text and the footer text exactly once each.
        for (const auto& item : page.Items) marks += item.Text == "cabeçalho" || item.Text == "rodapé";
        EXPECT_EQ(marks, 2);
    }
}

TEST(SheetReport, SheetsLaidOutIntoTheCallersReportCarryTheHeadingVariables) {
    TPlanilha header(1, 1), body(120, 1);
    header.AddCelula(0, 0, "cabeçalho");
    for (int i = 0; i < body.NumLinhas(); ++i) body.AddCelula(i, 0, std::to_string(i + 1));
    TPlanilha* bodies[] = {&body};
    auto texts = [](const report::TPreparedReport& AReport) {
        std::vector<QStringList> out;
        for (const auto& page : AReport.Pages) {
            out.emplace_back();
            for (const auto& item : page.Items) out.back() << item.Text;
        }
        return out;
    };

    // The caller's report starts with 7 stale pages and a stale variable.
    report::TPreparedReport mine;
    mine.Pages.resize(7);
    mine.Variables["Antiga"] = "x";
    GenerateReport2(mine, &header, nullptr, bodies);
    // The pages must equal those of a fresh build, so the stale pages are gone.
    EXPECT_EQ(texts(mine), texts(*BuildReport(&header, nullptr, bodies)));
    const QString today = QDate::currentDate().toString("dd/MM/yyyy");
    // The variables are replaced wholesale: "Antiga" is dropped, Dataini equals Datafim, and
    // DataEmissao is today.
    EXPECT_EQ(mine.Variables, (report::TReportVariables{{"Estabelecimento", ""}, {"CNPJ", ""}, {"DataEmissao", today},
                                                        {"Dataini", mine.Variables["Datafim"]}, {"Datafim", mine.Variables["Datafim"]}}));
    // Datafim holds today's date followed by a time of the form hh:mm:ss.
    EXPECT_TRUE(QRegularExpression("^" + today + " \\d\\d:\\d\\d:\\d\\d$").match(mine.Variables["Datafim"]).hasMatch())
        << mine.Variables["Datafim"].toStdString();

    // Bodies only, with no header or footer. DataEmissao must still be today afterwards.
    GenerateReport3(mine, bodies);
    EXPECT_EQ(texts(mine), texts(*BuildReport(nullptr, nullptr, bodies)));
    EXPECT_EQ(mine.Variables.at("DataEmissao"), today);
}

} // namespace
