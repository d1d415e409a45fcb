#pragma once
// The sheet editor: a grid of the sheet's cells, a formula bar, formatting tool bars (font,
// size, style, alignment, wrap, colours, cell type, borders), the size and paper dialog, the
// parameter list and "Mostrar relatório". The frame owns its sheet. Coordinates are the
// sheet's (row and column from 0). GUI thread only.
#include <QWidget>
#include <functional>
#include <memory>

#include "spreadsheet/ClassesPlanilha.hpp"

class QAction;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolBar;

namespace kv {

class TPlanilhaDelegate;
class TPlanilhaDrag;
class TPlanilhaGrid;
class TPlanilhaModel;

class TPlanilhaFrame : public QWidget {
public:
    explicit TPlanilhaFrame(QWidget* AParent = nullptr);
    ~TPlanilhaFrame() override;

    TPlanilha& Planilha() const { return *fPlanilha; }
    // Takes over a sheet (the previous one is released) and shows it.
    void SetPlanilha(std::unique_ptr<TPlanilha> APlanilha);
    void LoadFromXML(const std::string& AXML);

    TCelula* getCelula() const;
    // The selected block row by row, absent cells as null.
    std::vector<TCelula*> getSelecteds() const;
    bool TemParametros() const { return true; }
    // Writes a cell's text ("=…" makes a formula), creating the cell when absent.
    TCelula* setValCelula(const std::string& AText, int ACol, int ARow);
    void LimparSelecao();
    // Moves (or copies) the selected block so that its top-left lands on ADestino (x column, y row).
    void MoveCell(QPoint ADestino, bool ACopiar);
    // Functions the sheet does not know have no value here; hosts set the sheet's OnFuncMethod.
    void FuncMethod(TPlanilha* ASender, const std::string& AFuncao, const std::vector<std::string>& AArgs, std::string& AValor);

    // The host's handler of objects dropped on a cell: (dragged object, text to write in/out).
    // Before it runs, the drag's Texto holds the names of the sheet's date parameters.
    TOnDrop OnDrop;
    // The type a cell written by a drop takes (numbers, money, dates and accounting figures
    // are right-aligned); the host's choice.
    TTipoCelula TipoDrop = TTipoCelula::tcTexto;
    // A drop of ADrag's object on the cell (row, column); nothing without OnDrop.
    void DropObject(TPlanilhaDrag& ADrag, int ARow, int ACol);

    // Formatting commands on the selected block.
    void SetFontName(const std::string& AName);
    void SetFontSize(const QString& ASize);
    void SetFontStyle(TFontStyle AStyle, bool AOn);
    void SetAlinhamento(TAlinhamento AValue);
    void SetWordBreak(bool AOn);
    void SetFontColor(TColor AColor);
    void SetTipo(TTipoCelula ATipo);
    void SetCorPreenchimento(TColor AColor);
    void SetCorBorda(TColor AColor);
    void AllBorders();
    void NoBorders();
    void OuterBorders();
    void SideBorder(TBordaCelula ASide, bool AOn);
    void SetDrawLines(bool AOn);

    // Dialogs and reports.
    void Configurar();
    void EditarParametros();
    void MostrarRelatorio();

    TPlanilhaGrid* Grid() const { return fGrid; }
    QLineEdit* FormulaBar() const { return fEdit1; }
    QLabel* FormulaLabel() const { return fLabel1; }
    QWidget* ToolPanel() const { return fPnlTool; }

private:
    void BuildToolBars();
    void ChainFocus();
    void ShowCell();
    void CommitFormulaBar();
    void SyncGridSize();
    void Refresh();
    // Calls AFn on every position of the selected block; absent cells are created first when
    // ACreate is set, skipped otherwise.
    void ForEachSelected(bool ACreate, const std::function<void(TCelula&, int ARow, int ACol)>& AFn);
    void AskColor(const std::function<void(TColor)>& AApply);

    std::unique_ptr<TPlanilha> fPlanilha;
    TPlanilhaModel* fModel;
    TPlanilhaGrid* fGrid;
    TPlanilhaDelegate* fDelegate;
    QLabel* fLabel1;
    QLineEdit* fEdit1;
    QFontComboBox* fFontCombo;
    QComboBox* fSizeCombo;
    QComboBox* fTipoCombo;
    QAction *fBold, *fItalic, *fUnderline, *fLeft, *fRight, *fCenter, *fWrap;
    QAction *fBorderLeft, *fBorderRight, *fBorderTop, *fBorderBottom;
    QToolBar *fBar1, *fBar2, *fBar3;
    QSplitter* fSplitter;
    QWidget* fPnlTool;
    bool fShowing = false; // the controls are following the current cell, not the user
};

} // namespace kv
