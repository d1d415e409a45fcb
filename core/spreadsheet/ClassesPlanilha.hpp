#pragma once
// The in-memory spreadsheet: a grid of optional cells whose formulas are
// evaluated with the expression evaluator, each cell knowing its dependents
// so that an edit re-evaluates exactly the cells that use it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/KvFormatSettings.hpp"
#include "spreadsheet/PlanilhaTypes.hpp"

namespace kv {

class TCelula;
class TPlanilhaRW;

class TParametro {
public:
    std::string Valor;
    std::string Nome; // without '@'
    TTipoParametro Tipo = TTipoParametro::tpTexto;
    std::string Rotulo;
    std::string Classe; // tpObjeto: the class the value refers to
};

// A rectangle of cell indexes, corners included; parsed from a reference.
struct TAreaRef {
    int Linha1 = 0, Coluna1 = 0, Linha2 = 0, Coluna2 = 0;
};

class TCelula {
public:
    explicit TCelula(TPlanilha* APlanilha);
    ~TCelula();
    TCelula(const TCelula&) = delete;
    TCelula& operator=(const TCelula&) = delete;

    const std::string& Text() const { return fText; }
    // A text starting with '=' (blanks around ignored) is a formula.
    void setText(const std::string& AText);
    std::string getFormatedText() const;
    std::string FormatedText() const { return getFormatedText(); }
    const TFont& Font() const { return fFont; }
    TFont& Font() { return fFont; }
    void SetFont(const TFont& AFont) { fFont = AFont; }
    TAlinhamento Alinhamento = TAlinhamento::taEsquerda;
    const std::string& Expressao() const { return fExpressao; }
    TTipoCelula Tipo = TTipoCelula::tcTexto;
    // Upper-cased cell and range references of the formula, in order.
    const std::vector<std::string>& CelulaRef() const { return fCellRef; }
    TBordaCelulas Bordas;
    int EspessuraBorda = 0;
    TColor CorBorda = clBlack;
    TColor CorPreenchimento = clWindow;
    bool WordBreak = false;
    bool MergedToLeft = false;
    bool MergedToTop = false;

    bool isExpressao() const { return !fExpressao.empty(); }
    bool Calculado() const { return fCalculado; }
    // Brings the value up to date and, while editing, that of every dependent.
    void Avaliar();
    // Dependents: the cells whose formulas use this cell.
    const std::vector<TCelula*>& RefList() const { return fRefList; }
    void AddRef(TCelula* Celula);
    void RemoveRef(TCelula* Celula);
    bool TemReferencia(std::string_view ACell) const;
    void Assign(const TCelula& ACelula);
    TPlanilha* Planilha() const { return fPlanilha; }
    // Position in the grid (row, column); -1 while outside it.
    int Linha() const { return fLinha; }
    int Coluna() const { return fColuna; }

private:
    friend class TPlanilha;
    void setExpressao(const std::string& AExpressao);
    void SairDasReferencias(); // leaves the dependents lists it is on
    void SoltarDependentes();  // empties its own dependents list

    std::string fText;
    TFont fFont;
    std::string fExpressao;
    TPlanilha* fPlanilha;
    bool fCalculado = false;
    std::vector<TCelula*> fRefList;
    std::vector<std::string> fCellRef;
    // Bookkeeping: cells whose dependents list holds this cell; the parsed
    // references; position; recalculation marks.
    std::vector<TCelula*> fPrecedentes;
    std::vector<TAreaRef> fAreas;
    int fLinha = -1, fColuna = -1;
    bool fVisitando = false;
    unsigned fMarca = 0;
};

class TPlanilha {
public:
    TPlanilha(int ANumLinhas, int ANumColunas, const TFormatSettings& AFormato = TFormatSettings::Brazil());
    ~TPlanilha();
    TPlanilha(const TPlanilha&) = delete;
    TPlanilha& operator=(const TPlanilha&) = delete;

    // Each dimension clamped to 1..1000; cells outside the new size are released.
    void setSize(int ANumLinhas, int ANumColunas);
    int NumLinhas() const { return fNumLinhas; }
    int NumColunas() const { return fNumColunas; }
    // Raises "Número de linha fora dos limites" / "Número de coluna fora dos limites".
    TCelula* AddCelula(int ARow, int ACol, const std::string& AText);
    void DelCelula(TCelula* ACelula);
    // Releases every cell and parameter; the size stays.
    void Clear();
    void Calcular();
    std::string Avaliar(const std::string& AExpressao);

    TCelula* Matriz(int ARow, int ACol) const;
    TCelula* getCell(std::string_view ACellName) const;
    std::vector<TCelula*> getCellList(std::string_view AParam) const;
    static TPoint CellToCoord(std::string_view ACell);
    static std::string CoordToCell(TPoint APoint);
    std::vector<TCelula*> ObterDependencias(std::string_view ACell) const;

    int GetRowHeights(int Index) const { return fRowHeights.at(size_t(Index)); }
    void SetRowHeights(int Index, int Value) { fRowHeights.at(size_t(Index)) = Value; }
    int GetColWidths(int Index) const { return fColWidths.at(size_t(Index)); }
    void SetColWidths(int Index, int Value) { fColWidths.at(size_t(Index)) = Value; }
    void setDefaultRowHeight(int AHeight);
    void setDefaultoColWidth(int AWidth);
    int getMaxHeight() const;
    int getMaxWidth() const;
    TRect GetCellRect(int ARow, int ACol) const;
    // The cell must exist; measures its text plus ten spaces at the column width.
    int AdjustCellHeight(const TMedirTexto& AMedir, int ARow, int ACol);
    void FitToWidth(int APixelsPerInch);
    void setOrientacaoPapel(int Value);
    int OrientacaoPapel() const { return fOrientacaoPapel; }

    // Selecao: Left/Right columns, Top/Bottom rows; Destino: new top-left (x column, y row).
    void Mover(TRect Selecao, TPoint Destino, bool ACopiar);
    void MergeCells(std::string_view ACellIni, std::string_view ACellFim);
    void UnMergeCells(std::string_view ACellIni, std::string_view ACellFim);

    // File form.
    void LoadFromXML(const std::string& AXML);
    void LoadFromFile(const std::string& AFilename);
    void SaveToFile(const std::string& AFilename) const;
    std::string Serialize() const;
    std::unique_ptr<TPlanilhaRW> SaveToWriter() const;
    void LoadFromReader(const TPlanilhaRW& AReader);

    std::vector<std::unique_ptr<TParametro>>& Parametros() { return fParametros; }
    std::vector<std::string>& Classes() { return fClasses; }
    const TFont& Font() const { return fFont; }
    TPlanilhaState State() const { return fState; }
    const TFormatSettings& Formato() const { return *fFormato; }
    TOnFuncMethod OnFuncMethod;

    int AlturaPapel = 297;
    int LarguraPapel = 210;
    int MargemEsquerda = 7;
    int MargemDireita = 7;
    int MargemSuperior = 7;
    int MargemInferior = 7;

    // Formula evaluations of cells since creation (each recalculation counts).
    uint64_t NumAvaliacoes() const { return fNumAvaliacoes; }

private:
    friend class TCelula;
    // Values of formula cells, never recursing: references first, cycles "Erro".
    void Atualizar(TCelula* ACelula);
    void Calcula(TCelula* ACelula);
    // Re-evaluates the cells and, while editing, every cell that depends on them.
    void Reavaliar(const std::vector<TCelula*>& ACelulas);
    void Simbolo(const std::string& ASimbolo, int ATipo, std::string& AValor);
    std::string ValorCelula(TCelula* ACelula);
    std::vector<TCelula*> Resolver(const TAreaRef& AArea) const;
    std::vector<TCelula*> getRef(const TCelula* ACelula) const;
    void Colocar(TCelula* ACelula, int ARow, int ACol);
    void Liberar(TCelula* ACelula);
    // Which formulas use which positions: per row, the column spans referenced.
    void Indexar(TCelula* ACelula, bool AIncluir);
    void ReconstruirIndice();
    std::vector<TCelula*> DependentesDaPosicao(int ARow, int ACol) const;
    void RegistrarDependentes(TCelula* ACelula);
    std::string AtualizarFormula(const std::string& AFormula, std::string_view ADe, std::string_view APara) const;

    struct TEntradaIndice {
        int Coluna1, Coluna2;
        TCelula* Celula;
    };

    std::vector<std::unique_ptr<TCelula>> fMatriz; // row-major
    int fNumLinhas = 0, fNumColunas = 0;
    std::vector<std::unique_ptr<TParametro>> fParametros;
    std::vector<int> fRowHeights, fColWidths;
    std::vector<std::string> fClasses;
    TPlanilhaState fState = TPlanilhaState::psLoading;
    int fOrientacaoPapel = 0;
    TFont fFont;
    const TFormatSettings* fFormato;
    std::vector<std::vector<TEntradaIndice>> fIndice;
    uint64_t fNumAvaliacoes = 0;
    unsigned fMarcaAtual = 0;
};

} // namespace kv
