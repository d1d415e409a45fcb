// Cells, the grid, cell names and layout of the spreadsheet.
#include "spreadsheet/ClassesPlanilha.hpp"

#include <algorithm>
#include <cmath>

#include "base/KvException.hpp"
#include "expressions/AvaliadorExpressao.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

// Display names of the parameter types, indexed by their position.
const char* const TipoParametroArray[5] = {"Texto", "Numero", "Moeda", "Data", "Referência"};

namespace {
// Width and height given to columns and rows that setSize creates.
constexpr int kLarguraPadrao = 64;
constexpr int kAlturaPadrao = 18;
// Each grid dimension is kept between 1 and 1000, whatever setSize is asked for.
int Limitar(int v) { return std::clamp(v, 1, 1000); }
} // namespace

// ---- TCelula

TCelula::TCelula(TPlanilha* APlanilha) : fFont(APlanilha->Font()), fPlanilha(APlanilha) {}

// Undoes every link before the members go: the index entry, this cell's place in the dependents
// lists of the cells it reads, and the links of the cells that read it. After Liberar these lists
// are already empty and the calls do nothing.
TCelula::~TCelula() {
    fPlanilha->Indexar(this, false);
    SairDasReferencias();
    SoltarDependentes();
}

void TCelula::setText(const std::string& AText) {
    fText = AText;
    const std::string t = Trim(AText);
    // A lone "=" is text; only a trimmed text longer than one character that starts with '=' is a
    // formula, passed on without the '='.
    const bool formula = t.size() > 1 && t[0] == '=';
    // The cached result is marked stale before the new expression is set and evaluated.
    fCalculado = false;
    setExpressao(formula ? t.substr(1) : std::string());
    Avaliar();
}

// fRefList holds the cells that read this one and fPrecedentes the cells this one reads; AddRef
// updates both sides, and the duplicate check keeps each pair listed once.
void TCelula::AddRef(TCelula* Celula) {
    if (std::find(fRefList.begin(), fRefList.end(), Celula) != fRefList.end()) return;
    fRefList.push_back(Celula);
    Celula->fPrecedentes.push_back(this);
}

void TCelula::RemoveRef(TCelula* Celula) {
    auto it = std::find(fRefList.begin(), fRefList.end(), Celula);
    if (it == fRefList.end()) return;
    fRefList.erase(it);
    // The back-link is removed only when the forward link existed, so both lists stay in step.
    std::erase(Celula->fPrecedentes, this);
}

void TCelula::SairDasReferencias() {
    for (TCelula* p : fPrecedentes) std::erase(p->fRefList, this);
    fPrecedentes.clear();
}

void TCelula::SoltarDependentes() {
    for (TCelula* d : fRefList) std::erase(d->fPrecedentes, this);
    fRefList.clear();
}

bool TCelula::TemReferencia(std::string_view ACell) const {
    // Stored references are upper-case, so the name is upper-cased before the exact match.
    const std::string nome = UpperCase(ACell);
    if (std::find(fCellRef.begin(), fCellRef.end(), nome) != fCellRef.end()) return true;
    const size_t dois = nome.find(':');
    const TPoint a = TPlanilha::CellToCoord(nome.substr(0, dois));
    const TPoint b = dois == std::string::npos ? a : TPlanilha::CellToCoord(nome.substr(dois + 1));
    for (const auto& ref : fCellRef) {
        const size_t p = ref.find(':');
        if (p == std::string::npos) continue;
        const TPoint i = TPlanilha::CellToCoord(ref.substr(0, p)), f = TPlanilha::CellToCoord(ref.substr(p + 1));
        auto dentro = [&](TPoint q) { return q.x >= i.x && q.x <= f.x && q.y >= i.y && q.y <= f.y; };
        // For each range reference the result is true when either corner of the name or range
        // asked for lies inside it; with "A1:C3" stored, "B2" at (1,1) matches.
        if (dentro(a) || dentro(b)) return true;
    }
    return false;
}

void TCelula::Assign(const TCelula& ACelula) {
    // A formula is copied as "=" plus its expression, so setText parses and evaluates it again in
    // this cell.
    setText(ACelula.isExpressao() ? "=" + ACelula.fExpressao : ACelula.fText);
    Alinhamento = ACelula.Alinhamento;
    Tipo = ACelula.Tipo;
    Bordas = ACelula.Bordas;
    fFont = ACelula.fFont;
    CorBorda = ACelula.CorBorda;
    CorPreenchimento = ACelula.CorPreenchimento;
    WordBreak = ACelula.WordBreak;
}

std::string TCelula::getFormatedText() const {
    // Text and date cells show the typed text unchanged.
    if (Tipo == TTipoCelula::tcTexto || Tipo == TTipoCelula::tcData) return fText;
    std::string limpo = Trim(fText);
    if (limpo.empty()) limpo = "0";
    // Strips currency marks, dots and blanks like ClearStringValor: "R$ 1.234,50" leaves "1234,50"
    // for the sheet's settings to read.
    std::erase_if(limpo, [](char ch) { return ch == '$' || ch == 'R' || ch == 'r' || ch == '.' || ch == ' '; });
    const TFormatSettings& fs = fPlanilha->Formato();
    const auto valor = TryStrToCurr(limpo, fs);
    // Text that still does not read as an amount is shown as typed.
    if (!valor) return fText;
    const Currency v = *valor;
    const Currency absoluto = Currency::FromRaw(v.Raw < 0 ? -v.Raw : v.Raw);
    auto numero = [&](Currency c) { return FormatCurr("#,##0.00", c, fs); };
    switch (Tipo) {
    case TTipoCelula::tcNumero: return numero(v);
    case TTipoCelula::tcMoeda: return CurrToStrF(v, TFloatFormat::ffCurrency, 2, fs);
    // Accounting style: a negative amount appears without its sign in parentheses, so -5 shows as
    // the two-decimal 5 inside "(" and ")".
    case TTipoCelula::tcContabil: return v.Raw < 0 ? "(" + numero(absoluto) + ")" : numero(v);
    // Positive amounts get " C", negative ones are shown without sign and get " D", and zero has
    // no mark.
    case TTipoCelula::tcContabil2:
        if (v.Raw > 0) return numero(v) + " C";
        if (v.Raw == 0) return numero(v);
        return numero(absoluto) + " D";
    default: return fText;
    }
}

// ---- TPlanilha: grid and names

TPlanilha::TPlanilha(int ANumLinhas, int ANumColunas, const TFormatSettings& AFormato) : fFormato(&AFormato) {
    // Only AFormato's address is stored, so that settings object must outlive the sheet.
    setSize(ANumLinhas, ANumColunas);
}

// Clear unlinks every cell before the members are destroyed.
TPlanilha::~TPlanilha() { Clear(); }

TCelula* TPlanilha::Matriz(int ARow, int ACol) const {
    if (ARow < 0 || ACol < 0 || ARow >= fNumLinhas || ACol >= fNumColunas) return nullptr;
    // Row-major storage: row r, column c sits at r * fNumColunas + c; out-of-range coordinates
    // give null instead of an exception.
    return fMatriz[size_t(ARow) * size_t(fNumColunas) + size_t(ACol)].get();
}

void TPlanilha::setSize(int ANumLinhas, int ANumColunas) {
    const int linhas = Limitar(ANumLinhas), colunas = Limitar(ANumColunas);
    // An unchanged size leaves cells and layout untouched.
    if (linhas == fNumLinhas && colunas == fNumColunas) return;
    // Cells that fall outside leave every dependents list before they go.
    for (int r = 0; r < fNumLinhas; ++r)
        for (int c = 0; c < fNumColunas; ++c)
            if ((r >= linhas || c >= colunas) && Matriz(r, c)) Liberar(Matriz(r, c));

    // Surviving cells move to their row-major place under the new column count; new rows and
    // columns start at the default height and width.
    std::vector<std::unique_ptr<TCelula>> nova(size_t(linhas) * size_t(colunas));
    std::vector<int> alturas(size_t(linhas), kAlturaPadrao), larguras(size_t(colunas), kLarguraPadrao);
    for (int r = 0; r < std::min(linhas, fNumLinhas); ++r) {
        alturas[size_t(r)] = fRowHeights[size_t(r)];
        for (int c = 0; c < std::min(colunas, fNumColunas); ++c)
            nova[size_t(r) * size_t(colunas) + size_t(c)] = std::move(fMatriz[size_t(r) * size_t(fNumColunas) + size_t(c)]);
    }
    for (int c = 0; c < std::min(colunas, fNumColunas); ++c) larguras[size_t(c)] = fColWidths[size_t(c)];
    fMatriz = std::move(nova);
    fRowHeights = std::move(alturas);
    fColWidths = std::move(larguras);
    fNumLinhas = linhas;
    fNumColunas = colunas;
    // Called only after the new dimensions are stored.
    ReconstruirIndice();
}

void TPlanilha::Colocar(TCelula* ACelula, int ARow, int ACol) {
    // Takes ownership of the raw pointer; a cell already in that slot is destroyed by the reset.
    fMatriz[size_t(ARow) * size_t(fNumColunas) + size_t(ACol)].reset(ACelula);
    ACelula->fLinha = ARow;
    ACelula->fColuna = ACol;
}

void TPlanilha::Liberar(TCelula* ACelula) {
    Indexar(ACelula, false);
    ACelula->SairDasReferencias();
    ACelula->SoltarDependentes();
    // A cell held by its own grid slot is destroyed through the unique_ptr, so it is not deleted
    // twice; any other cell is deleted directly.
    if (ACelula->fLinha >= 0) {
        auto& slot = fMatriz[size_t(ACelula->fLinha) * size_t(fNumColunas) + size_t(ACelula->fColuna)];
        if (slot.get() == ACelula) {
            slot.reset();
            return;
        }
    }
    delete ACelula;
}

TCelula* TPlanilha::AddCelula(int ARow, int ACol, const std::string& AText) {
    // Both bounds are checked before the grid is touched.
    if (ARow < 0 || ARow > fNumLinhas - 1) throw Exception("Número de linha fora dos limites");
    if (ACol < 0 || ACol > fNumColunas - 1) throw Exception("Número de coluna fora dos limites");
    TCelula* celula = Matriz(ARow, ACol);
    if (!celula) {
        celula = new TCelula(this);
        Colocar(celula, ARow, ACol);
        // Formulas already written against this position now depend on it.
        RegistrarDependentes(celula);
    }
    // The text is set last, so evaluation happens after the dependents are registered.
    celula->setText(AText);
    return celula;
}

void TPlanilha::RegistrarDependentes(TCelula* ACelula) {
    for (TCelula* d : DependentesDaPosicao(ACelula->fLinha, ACelula->fColuna)) {
        ACelula->AddRef(d);
        // Dependents are marked stale so their next evaluation reads the new cell.
        d->fCalculado = false;
    }
}

void TPlanilha::DelCelula(TCelula* ACelula) {
    if (!ACelula) return;
    ACelula->fText.clear();
    ACelula->setExpressao(std::string());
    // Dependents see the emptied cell before it goes.
    const std::vector<TCelula*> dependentes = ACelula->fRefList;
    // The list is copied because Liberar clears fRefList.
    Reavaliar(dependentes);
    Liberar(ACelula);
}

void TPlanilha::Clear() {
    fParametros.clear();
    // The index is emptied first, so the cells below need no unindexing one by one.
    fIndice.assign(size_t(fNumLinhas), {});
    for (auto& slot : fMatriz)
        if (slot) {
            TCelula* c = slot.get();
            c->fAreas.clear(); // the index is already empty
            c->SairDasReferencias();
            c->SoltarDependentes();
            // The reset runs the cell destructor, whose unlinking calls now find empty lists.
            slot.reset();
        }
}

TCelula* TPlanilha::getCell(std::string_view ACellName) const {
    const TPoint p = CellToCoord(ACellName);
    // The row comes from p.y and the column from p.x; names outside the grid give null.
    return Matriz(p.y, p.x);
}

std::vector<TCelula*> TPlanilha::getCellList(std::string_view AParam) const {
    std::vector<TCelula*> r;
    for (const auto& item : DividirLista(UpperCase(AParam), false)) {
        const size_t dois = item.find(':');
        // A single name outside the grid or without a cell is skipped; a range adds every existing
        // cell inside it, clipped to the grid.
        if (dois == std::string::npos) {
            if (TCelula* c = getCell(item)) r.push_back(c);
            continue;
        }
        const TPoint a = CellToCoord(std::string_view(item).substr(0, dois));
        const TPoint b = CellToCoord(std::string_view(item).substr(dois + 1));
        auto celulas = Resolver(TAreaRef{a.y, a.x, b.y, b.x});
        r.insert(r.end(), celulas.begin(), celulas.end());
    }
    return r;
}

std::vector<TCelula*> TPlanilha::Resolver(const TAreaRef& AArea) const {
    std::vector<TCelula*> r;
    // Clamped to the grid; a range whose first row or column exceeds its last yields nothing.
    const int r1 = std::max(AArea.Linha1, 0), r2 = std::min(AArea.Linha2, fNumLinhas - 1);
    const int c1 = std::max(AArea.Coluna1, 0), c2 = std::min(AArea.Coluna2, fNumColunas - 1);
    for (int l = r1; l <= r2; ++l)
        for (int c = c1; c <= c2; ++c)
            if (TCelula* cel = fMatriz[size_t(l) * size_t(fNumColunas) + size_t(c)].get()) r.push_back(cel);
    return r;
}

TPoint TPlanilha::CellToCoord(std::string_view ACell) {
    TPoint p{-1, -1};
    if (ACell.empty()) return p;
    char primeira = ACell[0];
    if (primeira >= 'a' && primeira <= 'z') primeira = char(primeira - 'a' + 'A');
    // Only the first character sets the column, with A as 0, and every digit anywhere adds to the
    // row: "b12" gives (1,11) and "AA5" gives (0,4).
    p.x = static_cast<unsigned char>(primeira) - 65;
    int64_t linha = 0;
    bool digitos = false;
    for (char ch : ACell)
        if (ch >= '0' && ch <= '9') {
            digitos = true;
            // Capped at one billion so a long run of digits cannot overflow.
            linha = std::min<int64_t>(linha * 10 + (ch - '0'), 1000000000);
        }
    p.y = digitos ? int(linha) - 1 : -1; // no digits: no row, like a name outside the grid
    return p;
}

std::string TPlanilha::CoordToCell(TPoint APoint) {
    // Inverse for single-letter columns: (2,4) gives "C5".
    return std::string(1, char(65 + APoint.x)) + std::to_string(APoint.y + 1);
}

// ---- Layout

void TPlanilha::setDefaultRowHeight(int AHeight) { std::fill(fRowHeights.begin(), fRowHeights.end(), AHeight); }
// Overwrites every existing row or column; setSize still gives new ones the fixed defaults.
void TPlanilha::setDefaultoColWidth(int AWidth) { std::fill(fColWidths.begin(), fColWidths.end(), AWidth); }

int TPlanilha::getMaxHeight() const {
    int s = 0;
    for (int h : fRowHeights) s += h;
    return s;
}

int TPlanilha::getMaxWidth() const {
    int s = 0;
    for (int w : fColWidths) s += w;
    return s;
}

TRect TPlanilha::GetCellRect(int ARow, int ACol) const {
    TRect r;
    // Only the size is computed: Right holds the width and Bottom the height. Widths of the
    // following cells marked MergedToLeft are added, stopping at the first missing or unmerged
    // cell; at() throws for a column or row out of range.
    r.Right = fColWidths.at(size_t(ACol));
    for (int c = ACol + 1; c < fNumColunas; ++c) {
        const TCelula* cel = Matriz(ARow, c);
        if (!cel || !cel->MergedToLeft) break;
        r.Right += fColWidths[size_t(c)];
    }
    r.Bottom = fRowHeights.at(size_t(ARow));
    // The same downward, through cells marked MergedToTop.
    for (int l = ARow + 1; l < fNumLinhas; ++l) {
        const TCelula* cel = Matriz(l, ACol);
        if (!cel || !cel->MergedToTop) break;
        r.Bottom += fRowHeights[size_t(l)];
    }
    return r;
}

int TPlanilha::AdjustCellHeight(const TMedirTexto& AMedir, int ARow, int ACol) {
    const TCelula* cel = Matriz(ARow, ACol);
    if (!cel) throw Exception("Célula inexistente");
    // Measured with ten extra spaces against the column's width.
    const int altura = AMedir(cel->Text() + std::string(10, ' '), fColWidths.at(size_t(ACol)), cel->Font());
    // The row only grows: it becomes the measured height plus 3 once that height reaches the
    // current one, and is never reduced.
    if (altura >= fRowHeights[size_t(ARow)]) fRowHeights[size_t(ARow)] = altura + 3;
    return fRowHeights[size_t(ARow)];
}

void TPlanilha::FitToWidth(int APixelsPerInch) {
    // Paper width less both margins, divided by 10, times pixels per inch, divided by 2.54: (210 -
    // 10 - 10) / 10 * 96 / 2.54 is about 718.
    const double imprimivel = (LarguraPapel - MargemEsquerda - MargemDireita) / 10.0 * APixelsPerInch / 2.54;
    const int total = getMaxWidth();
    if (total <= 0) return;
    // One factor scales row heights, column widths and font sizes alike, each truncated to int; an
    // empty total width returns first, so there is no division by zero.
    const double fator = imprimivel / total;
    for (int& h : fRowHeights) h = int(h * fator);
    for (int& w : fColWidths) w = int(w * fator);
    for (auto& slot : fMatriz)
        if (slot) slot->fFont.Size = int(slot->fFont.Size * fator);
}

void TPlanilha::setOrientacaoPapel(int Value) {
    fOrientacaoPapel = Value;
    const int maior = std::max(LarguraPapel, AlturaPapel), menor = std::min(LarguraPapel, AlturaPapel);
    // 1 puts the longer side in LarguraPapel; any other value puts it in AlturaPapel.
    LarguraPapel = Value == 1 ? maior : menor;
    AlturaPapel = Value == 1 ? menor : maior;
}

} // namespace kv
