// The sheet editor's tool bars as a user drives them: each action and combo on the selected
// block, the colour dialogs accepted and cancelled, the grid lines and the side panel toggles,
// the commands that open the parameter list, the paper dialog and the report, and every
// command reached with the keyboard alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include "UserScript.hpp"
#include "spreadsheet/PlanilhaGrid.hpp"
#include "spreadsheet/uFormConfig.hpp"
#include "spreadsheet/uFormEntradaParam.hpp"
#include "spreadsheet/uFormListParam.hpp"
#include "spreadsheet/uPlanilhaFrame.hpp"

namespace {

using namespace kv;
using B = TBordaCelula;

// Fixture that shows the sheet frame at 1000 by 600 and selects the block of rows 10 to 11 and
// columns 2 to 3 before each test, so every test starts with the same four-cell selection.
class SheetToolBars : public ::testing::Test {
protected:
    void SetUp() override {
        frame.resize(1000, 600);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // Block() walks these same rows and columns, so the two must be changed together.
        Select(10, 2, 11, 3);
    }
    TPlanilha& sheet() { return frame.Planilha(); }
    TPlanilhaGrid& grid() { return *frame.Grid(); }
    // QRect takes x as the column and y as the row, so the arguments are reordered: Select(10, 2,
    // 11, 3) builds the rect from point (2, 10) to point (3, 11).
    void Select(int ATop, int ALeft, int ABottom, int ARight) { grid().SelectBlock(QRect(QPoint(ALeft, ATop), QPoint(ARight, ABottom))); }
    // The tool bar action with this hint.
    QAction* Action(const QString& AHint) {
        // The tooltip must match exactly, and the first match wins. When nothing matches, a
        // non-fatal failure is recorded and a shared parentless action is returned, so the
        // caller's trigger() reaches no slot instead of dereferencing null.
        for (QAction* a : frame.findChildren<QAction*>())
            if (a->toolTip() == AHint) return a;
        ADD_FAILURE() << "no action " << AHint.toStdString();
        static QAction none;
        return &none;
    }
    QComboBox* ComboWith(const QString& AItem) {
        // A combo is found by an item it lists, such as "Contábil 2" for the type combo or "76"
        // for the size combo. Font combos are skipped because their family list could also hold
        // the item. Returns nullptr when no combo matches, and callers assert on that.
        for (QComboBox* c : frame.findChildren<QComboBox*>())
            if (!qobject_cast<QFontComboBox*>(c) && c->findText(AItem) >= 0) return c;
        return nullptr;
    }
    // The block's cells, all of which must exist.
    std::vector<std::tuple<int, int, TCelula*>> Block() {
        std::vector<std::tuple<int, int, TCelula*>> out;
        // Pointers are gathered row by row over the same block as SetUp, with (10, 2) first. Any
        // entry may be null where no cell exists, so callers check it or expect it.
        for (int r = 10; r <= 11; ++r)
            for (int c = 2; c <= 3; ++c) out.emplace_back(r, c, sheet().Matriz(r, c));
        return out;
    }

    TPlanilhaFrame frame;
};

TEST_F(SheetToolBars, EachActionReachesTheSelectedBlock) {
    // All four borders, compared against in the "all borders" case.
    const TBordaCelulas all{B::bcLeft, B::bcRight, B::bcTop, B::bcBottom};
    struct Case {
        const char* hint;
        std::function<bool(const TCelula&, int ARow, int ACol)> holds;
    };
    // In order, each on what the previous ones left, so a command wired to another's effect shows.
    const Case cases[] = {
        {"Aplicar negrito a texto selecionado", [](const TCelula& c, int, int) { return c.Font().Style.Contains(TFontStyle::fsBold); }},
        {"aplicar itálico ao texto selecionado", [](const TCelula& c, int, int) { return c.Font().Style.Contains(TFontStyle::fsItalic); }},
        {"Sublinhar texto selecionado", [](const TCelula& c, int, int) { return c.Font().Style.Contains(TFontStyle::fsUnderline); }},
        {"Aplicar negrito a texto selecionado", [](const TCelula& c, int, int) { return !c.Font().Style.Contains(TFontStyle::fsBold); }},
        {"Quebrar texto automaticamente", [](const TCelula& c, int, int) { return c.WordBreak; }},
        {"Alinhar texto à direita", [](const TCelula& c, int, int) { return c.Alinhamento == TAlinhamento::taDireita; }},
        {"Centralizar texto", [](const TCelula& c, int, int) { return c.Alinhamento == TAlinhamento::taCentro; }},
        {"Alinhar texto à esquerda", [](const TCelula& c, int, int) { return c.Alinhamento == TAlinhamento::taEsquerda; }},
        {"Aplicar todas as bordas na seleção", [&](const TCelula& c, int, int) { return c.Bordas == all; }},
        {"Retirar bordas da seleção", [](const TCelula& c, int, int) { return c.Bordas.Empty(); }},
        {"Aplicar bordas externas na seleção",
         [](const TCelula& c, int r, int col) {
             // Each cell of the 2 by 2 block lies on two outer edges: (10, 2) gets left and top,
             // and (11, 3) gets right and bottom.
             return c.Bordas == TBordaCelulas{col == 2 ? B::bcLeft : B::bcRight, r == 10 ? B::bcTop : B::bcBottom};
         }},
        {"Retirar bordas da seleção", [](const TCelula& c, int, int) { return c.Bordas.Empty(); }},
        {"Aplicar borda superior na seleção", [](const TCelula& c, int r, int) { return c.Bordas == (r == 10 ? TBordaCelulas{B::bcTop} : TBordaCelulas{}); }},
        {"Aplicar borda inferior na seleção", [](const TCelula& c, int r, int) { return c.Bordas.Contains(B::bcBottom) == (r == 11); }},
        {"Aplicar borda esquerda na seleção", [](const TCelula& c, int, int col) { return c.Bordas.Contains(B::bcLeft) == (col == 2); }},
        {"Aplicar borda direita na seleção", [](const TCelula& c, int, int col) { return c.Bordas.Contains(B::bcRight) == (col == 3); }},
    };
    // Each action is triggered once and then every block cell is checked. The second bold entry
    // expects the toggle to clear bold. Each "Retirar" entry leaves no borders, so the next border
    // entry starts from none. The later side-border checks use Contains, so borders added by
    // earlier entries may remain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        Action(c.hint)->trigger();
        for (auto [r, col, cell] : Block()) {
            // Asserted because the cell is dereferenced in the check that follows.
            ASSERT_NE(cell, nullptr);
            EXPECT_TRUE(c.holds(*cell, r, col)) << r << "," << col;
        }
    }
}

TEST_F(SheetToolBars, TheCombosApplyWhatIsChosenByKeyboard) {
    frame.AllBorders(); // the block's cells exist: font name and size skip absent ones
    // Key_Down picks the item after the current one. The expectation is that this gives tcNumero
    // with right alignment on every block cell.
    QComboBox* tipo = ComboWith("Contábil 2");
    ASSERT_NE(tipo, nullptr);
    tipo->setFocus();
    QTest::keyClick(tipo, Qt::Key_Down);
    for (auto [r, col, cell] : Block()) {
        EXPECT_EQ(cell->Tipo, TTipoCelula::tcNumero);
        EXPECT_EQ(cell->Alinhamento, TAlinhamento::taDireita);
    }

    QComboBox* size = ComboWith("76");
    ASSERT_NE(size, nullptr);
    size->setFocus();
    // The size combo is editable. Selecting its text first makes the typed "14" replace the old
    // size rather than append to it, and Return commits it.
    size->lineEdit()->selectAll();
    QTest::keyClicks(size, "14");
    QTest::keyClick(size, Qt::Key_Return);
    for (auto [r, col, cell] : Block()) EXPECT_EQ(cell->Font().Size, 14);

    auto* font = frame.findChild<QFontComboBox*>();
    ASSERT_NE(font, nullptr);
    // With more than one family, Key_Down is sure to move to another font. The chosen family is
    // read after the move, so the test does not depend on which fonts are installed.
    ASSERT_GT(font->count(), 1);
    font->setFocus();
    QTest::keyClick(font, Qt::Key_Down);
    const std::string chosen = font->currentFont().family().toStdString();
    for (auto [r, col, cell] : Block()) EXPECT_EQ(cell->Font().Name, chosen);
}

TEST_F(SheetToolBars, ColourDialogsChangeNothingWhenCancelled) {
    struct Case {
        const char* hint;
        std::function<TColor(const TCelula&)> colour;
        bool creates;
    };
    const Case cases[] = {
        {"Cor do texto", [](const TCelula& c) { return c.Font().Color; }, true},
        {"Cor da célula", [](const TCelula& c) { return c.CorPreenchimento; }, true},
        {"Cor da borda", [](const TCelula& c) { return c.CorBorda; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // Each action starts from a cleared selection with only one cell created, whose colour is
        // read before the dialog opens.
        frame.LimparSelecao();
        TCelula* first = frame.setValCelula("x", 2, 10);
        const TColor before = c.colour(*first);
        // Cancel runs before accept, so the cancelled case is compared with the untouched colour.
        for (bool accept : {false, true}) {
            kvtest::TUserScript script;
            // The step returns false until a colour dialog is the active modal widget. It then
            // sets the colour and closes the dialog.
            script.Then([accept] {
                auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                if (!dlg) return false;
                dlg->setCurrentColor(QColor(0x20, 0x40, 0x60));
                // Queued, so accept or reject runs from the dialog's own event loop after the step
                // has returned.
                QMetaObject::invokeMethod(dlg, [dlg, accept] { accept ? dlg->accept() : dlg->reject(); }, Qt::QueuedConnection);
                return true;
            });
            Action(c.hint)->trigger();
            ASSERT_TRUE(script.Done());
            // QColor(0x20, 0x40, 0x60) is expected as 0x604020: red sits in the low byte, green in
            // the middle and blue in the high byte.
            EXPECT_EQ(c.colour(*first), accept ? 0x604020 : before);
            for (auto [r, col, cell] : Block())
                if (cell != first) {
                    // The other block cells are expected only after an accepted dialog for an
                    // action marked creates; the border colour never creates them.
                    EXPECT_EQ(cell != nullptr, accept && c.creates) << r << "," << col;
                }
        }
    }
}

TEST_F(SheetToolBars, GridLinesAndTheSidePanelFollowTheirToggles) {
    // Cell (1, 1) gets a green fill, and the current index moves to (5, 5), so the sampled cell is
    // not the current one.
    frame.setValCelula("x", 1, 1)->CorPreenchimento = 0x00ff00;
    grid().setCurrentIndex(grid().model()->index(5, 5));
    const QRect cell = grid().visualRect(grid().model()->index(1, 1));
    // Reads the viewport pixel on the cell's left edge at mid-height. That pixel is the grid line
    // colour F0F0F0 while lines are shown and the green fill once they are hidden.
    auto edge = [&] { return grid().viewport()->grab().toImage().pixelColor(cell.left(), cell.center().y()); };
    QAction* lines = Action("Exibir linhas de grade");
    ASSERT_TRUE(lines->isChecked());
    EXPECT_EQ(edge(), QColor(0xF0, 0xF0, 0xF0));
    lines->trigger();
    EXPECT_FALSE(grid().showGrid());
    EXPECT_EQ(edge(), QColor(Qt::green));
    lines->trigger();
    EXPECT_TRUE(grid().showGrid());
    EXPECT_EQ(edge(), QColor(0xF0, 0xF0, 0xF0));

    auto* splitter = frame.findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    QAction* panel = Action("Painel lateral");
    ASSERT_TRUE(frame.ToolPanel()->isVisible());
    panel->trigger();
    QApplication::processEvents(); // the splitter lays out on a posted request
    EXPECT_FALSE(frame.ToolPanel()->isVisible());
    EXPECT_FALSE(splitter->handle(1)->isVisible());
    // With the panel hidden, the grid takes the splitter's full width.
    EXPECT_EQ(grid().width(), splitter->width());
    panel->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(frame.ToolPanel()->isVisible());
    EXPECT_TRUE(splitter->handle(1)->isVisible());
}

TEST_F(SheetToolBars, TheReportCommandsOpenTheirWindows) {
    // Builds a step that matches only a modal QDialog accepted by AIs, then closes it by a queued
    // accept or reject. Reject is the default.
    auto closes = [](auto AIs, bool AAccept = false) {
        return [AIs, AAccept] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg || !AIs(dlg)) return false;
            QMetaObject::invokeMethod(dlg, [dlg, AAccept] { AAccept ? dlg->accept() : dlg->reject(); }, Qt::QueuedConnection);
            return true;
        };
    };
    struct Case {
        const char* text;
        std::vector<std::function<bool()>> steps;
    };
    // These commands are found by their text, not by the tooltip that Action() uses.
    const Case cases[] = {
        {"Parâmetros do relatório", {closes([](QDialog* d) { return dynamic_cast<TFormListParam*>(d) != nullptr; })}},
        {"Configurações do relatório", {closes([](QDialog* d) { return dynamic_cast<TFormConfig*>(d) != nullptr; })}},
        // The sheet's parameter is asked first, then its pages are shown.
        {"Mostrar relatório",
         {closes([](QDialog* d) { return dynamic_cast<TFormEntradaParam*>(d) != nullptr; }, true),
          closes([](QDialog* d) { return d->windowTitle() == "Relatório"; })}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kvtest::TUserScript script;
        for (const auto& s : c.steps) script.Then(s);
        QAction* a = nullptr;
        // When several actions share the text, the last one found is used.
        for (QAction* each : frame.findChildren<QAction*>())
            if (each->text() == c.text) a = each;
        ASSERT_NE(a, nullptr);
        a->trigger();
        // EXPECT rather than ASSERT, so the remaining cases still run after a failure.
        EXPECT_TRUE(script.Done());
    }
}

TEST_F(SheetToolBars, TabReachesEveryCommandInReadingOrderAndCtrlTabLeavesTheGrid) {
    std::vector<QWidget*> expected;
    const auto bars = frame.findChildren<QToolBar*>();
    // Exactly three bars are expected, taken in the order findChildren returns them.
    ASSERT_EQ(bars.size(), 3);
    for (QToolBar* bar : bars) {
        // The formula bar is expected in the tab order just before the third bar's widgets, and
        // the grid comes last.
        if (bar == bars[2]) expected.push_back(frame.FormulaBar());
        for (QAction* a : bar->actions())
            if (!a->isSeparator()) expected.push_back(bar->widgetForAction(a));
    }
    expected.push_back(&grid());
    std::vector<QWidget*> walk{expected.front()};
    expected.front()->setFocus();
    // The walk stops at the grid, or after expected.size() + 1 entries, so a tab cycle that never
    // reaches the grid still ends and fails the comparison.
    while (walk.back() != &grid() && walk.size() <= expected.size()) {
        QTest::keyClick(walk.back(), Qt::Key_Tab);
        walk.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(walk, expected);

    // Space presses a focused command.
    QWidget* bold = bars[0]->widgetForAction(Action("Aplicar negrito a texto selecionado"));
    bold->setFocus();
    // Space on the focused bold button applies bold to the selected block.
    QTest::keyClick(bold, Qt::Key_Space);
    for (auto [r, col, cell] : Block()) {
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->Font().Style.Contains(TFontStyle::fsBold));
    }

    const QModelIndex current = grid().currentIndex();
    grid().setFocus();
    // Ctrl+Tab must move focus out of the grid rather than between its cells.
    QTest::keyClick(&grid(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(QApplication::focusWidget(), &grid());
    grid().setFocus();
    QTest::keyClick(&grid(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+Backtab goes back to the widget just before the grid in the expected order, and
    // the grid's current cell stays where it was.
    EXPECT_EQ(QApplication::focusWidget(), expected[expected.size() - 2]);
    EXPECT_EQ(grid().currentIndex(), current);
}

} // namespace
