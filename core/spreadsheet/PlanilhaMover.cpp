// Moving and copying blocks of cells, and merged cells.
#include <algorithm>
#include <functional>

#include "base/KvException.hpp"
#include "expressions/AnalisadorLexico.hpp"
#include "services/KvStrings.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace kv {

namespace {

// Lexes a formula, lets ATrocar rename its cell and range tokens and writes it
// back; the result must lex again (a name past column Z cannot be written).
std::string Reescrever(const std::string& AFormula, const std::function<void(TToken&)>& ATrocar) {
    // ATrocar sees only cell and range tokens; every other token is written back unchanged.
    TAnalisadorLexico lexer;
    for (TToken* t : lexer.Execute(AFormula))
        if (t->Tipo == TTipoToken::ttCel || t->Tipo == TTipoToken::ttRang) ATrocar(*t);
    std::string r = lexer.Reconstruir();
    // NUL characters are removed from the rebuilt text.
    std::erase(r, '\0');
    // The text is lexed again only as a check, and its tokens are discarded.
    TAnalisadorLexico().Execute(r);
    return r;
}

// A 1×1 block gives the corner's name alone; a larger one gives "first:last".
std::string NomeDoBloco(int ALeft, int ATop, int ARight, int ABottom) {
    const std::string ini = TPlanilha::CoordToCell({ALeft, ATop});
    if (ALeft == ARight && ATop == ABottom) return ini;
    return ini + ":" + TPlanilha::CoordToCell({ARight, ABottom});
}

} // namespace

// Only a token whose upper-cased text equals ADe exactly is replaced; a range that merely contains
// ADe is untouched.
std::string TPlanilha::AtualizarFormula(const std::string& AFormula, std::string_view ADe, std::string_view APara) const {
    return Reescrever(AFormula, [&](TToken& t) {
        if (UpperCase(t.Valor) == ADe) t.Valor = std::string(APara);
    });
}

void TPlanilha::Mover(TRect Selecao, TPoint Destino, bool ACopiar) {
    TRect s = Selecao;
    // The corners may be given either way round.
    if (s.Left > s.Right) std::swap(s.Left, s.Right);
    if (s.Top > s.Bottom) std::swap(s.Top, s.Bottom);
    if (s.Top < 0 || s.Bottom >= fNumLinhas || Destino.y < 0) throw Exception("Número de linha fora dos limites");
    if (s.Left < 0 || s.Right >= fNumColunas || Destino.x < 0) throw Exception("Número de coluna fora dos limites");
    const int largura = s.Right - s.Left + 1, altura = s.Bottom - s.Top + 1;
    // The destination must fit in 1000 rows and columns. Example: a 6-row block at row 995 reaches
    // 1001 and throws.
    if (Destino.y + altura > 1000) throw Exception("Número de linha fora dos limites");
    if (Destino.x + largura > 1000) throw Exception("Número de coluna fora dos limites");
    // These are offsets; moving the block at column 2, row 1 to (0,0) gives dc=-2 and dl=-1.
    const int dc = Destino.x - s.Left, dl = Destino.y - s.Top;
    const std::string de = NomeDoBloco(s.Left, s.Top, s.Right, s.Bottom);
    const std::string para = NomeDoBloco(Destino.x, Destino.y, Destino.x + largura - 1, Destino.y + altura - 1);

    auto deslocar = [&](std::string_view nome) {
        const TPoint p = CellToCoord(nome);
        // A name outside the block is kept, and one inside is shifted. Example: column 24 with
        // dc=2 gives 26 past column Z, which throws.
        if (p.x < s.Left || p.x > s.Right || p.y < s.Top || p.y > s.Bottom) return std::string(nome);
        // Formulas name columns A to Z only.
        if (p.x + dc > 25) throw Exception("Referência fora das colunas A a Z: " + std::string(nome));
        return CoordToCell({p.x + dc, p.y + dl});
    };
    // Row-major index into the block-sized vectors.
    auto indice = [&](int r, int c) { return size_t(r - s.Top) * size_t(largura) + size_t(c - s.Left); };

    // Every formula is rewritten before anything changes, so a formula that
    // cannot be written leaves the sheet as it was.
    std::vector<std::string> novas(size_t(largura) * size_t(altura));
    for (int r = s.Top; r <= s.Bottom; ++r)
        for (int c = s.Left; c <= s.Right; ++c) {
            const TCelula* cel = Matriz(r, c);
            if (!cel || !cel->isExpressao()) continue;
            novas[indice(r, c)] = Reescrever(cel->fExpressao, [&](TToken& t) {
                const size_t dois = t.Valor.find(':');
                // Range corners shift independently, so a range only partly inside the block moves
                // only its inside corner.
                if (dois == std::string::npos) t.Valor = deslocar(t.Valor);
                else t.Valor = deslocar(t.Valor.substr(0, dois)) + ":" + deslocar(t.Valor.substr(dois + 1));
            });
        }
    std::vector<std::pair<TCelula*, std::string>> renomeadas;
    // A formula anywhere whose token is exactly the whole block's name is renamed to the
    // destination's name. This is computed before any change.
    for (TCelula* c : ObterDependencias(de)) renomeadas.emplace_back(c, AtualizarFormula(c->fExpressao, de, para));

    // The grid only grows here, to hold the destination.
    setSize(std::max(fNumLinhas, Destino.y + altura), std::max(fNumColunas, Destino.x + largura));

    std::vector<TCelula*> afetados;
    std::vector<std::unique_ptr<TCelula>> bloco(novas.size());
    for (int r = s.Top; r <= s.Bottom; ++r)
        for (int c = s.Left; c <= s.Right; ++c) {
            TCelula* cel = Matriz(r, c);
            if (!cel) continue;
            // Copying leaves the source and places a clone. Moving empties the source slot, and
            // its dependents are collected for re-evaluation.
            if (ACopiar) {
                bloco[indice(r, c)] = std::make_unique<TCelula>(this);
                bloco[indice(r, c)]->Assign(*cel);
            } else {
                // Formulas naming the old position see it empty from now on.
                afetados.insert(afetados.end(), cel->fRefList.begin(), cel->fRefList.end());
                cel->SoltarDependentes();
                bloco[indice(r, c)] = std::move(fMatriz[size_t(r) * size_t(fNumColunas) + size_t(c)]);
            }
        }
    std::vector<TCelula*> colocadas;
    for (int r = s.Top; r <= s.Bottom; ++r)
        for (int c = s.Left; c <= s.Right; ++c) {
            auto& cel = bloco[indice(r, c)];
            if (!cel) continue;
            // A cell already at the destination is replaced. Its dependents join afetados, and it
            // is dropped from afetados and renomeadas before Liberar, so neither list keeps it.
            if (TCelula* antiga = Matriz(r + dl, c + dc)) {
                afetados.insert(afetados.end(), antiga->fRefList.begin(), antiga->fRefList.end());
                std::erase(afetados, antiga);
                std::erase_if(renomeadas, [&](const auto& p) { return p.first == antiga; });
                Liberar(antiga);
            }
            TCelula* nova = cel.release();
            Colocar(nova, r + dl, c + dc);
            // Placing first fixes the position, then setExpressao indexes the shifted formula and
            // registers its references there.
            if (nova->isExpressao()) nova->setExpressao(novas[indice(r, c)]);
            colocadas.push_back(nova);
        }
    for (TCelula* cel : colocadas) {
        // This runs as a second pass, once every block cell is in place; the dependents list read
        // next joins afetados.
        RegistrarDependentes(cel);
        afetados.insert(afetados.end(), cel->fRefList.begin(), cel->fRefList.end());
        if (cel->isExpressao()) afetados.push_back(cel);
    }
    for (auto& [cel, formula] : renomeadas) {
        // Block cells already hold their shifted formula, and the rename must not overwrite it.
        if (std::find(colocadas.begin(), colocadas.end(), cel) != colocadas.end()) continue; // already shifted
        cel->setExpressao(formula);
        afetados.push_back(cel);
    }
    // Formulas that reference the destination block are re-evaluated as well.
    for (TCelula* c : ObterDependencias(para)) afetados.push_back(c);
    std::sort(afetados.begin(), afetados.end());
    // Each cell is passed once; Reavaliar then follows their dependents while editing.
    afetados.erase(std::unique(afetados.begin(), afetados.end()), afetados.end());
    Reavaliar(afetados);
}

void TPlanilha::MergeCells(std::string_view ACellIni, std::string_view ACellFim) {
    TPoint a = CellToCoord(ACellIni), b = CellToCoord(ACellFim);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    if (a.y < 0 || b.y >= fNumLinhas) throw Exception("Número de linha fora dos limites");
    if (a.x < 0 || b.x >= fNumColunas) throw Exception("Número de coluna fora dos limites");
    // The covered cells: the first row's are merged to the left, the first
    // column's to the top, the others both ways.
    for (int r = a.y; r <= b.y; ++r)
        for (int c = a.x; c <= b.x; ++c) {
            // The top-left cell is left alone. Example: merging a 2×2 block marks the cell to its
            // right to the left, the one below it to the top, and the far corner both ways.
            if (r == a.y && c == a.x) continue;
            TCelula* cel = AddCelula(r, c, "");
            cel->MergedToLeft = c > a.x;
            cel->MergedToTop = r > a.y;
        }
}

void TPlanilha::UnMergeCells(std::string_view ACellIni, std::string_view ACellFim) {
    TPoint a = CellToCoord(ACellIni), b = CellToCoord(ACellFim);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    // Cells inside the rectangle keep their content; only existing cells have their merge flags
    // cleared.
    for (int r = a.y; r <= b.y; ++r)
        for (int c = a.x; c <= b.x; ++c)
            if (TCelula* cel = Matriz(r, c)) {
                cel->MergedToLeft = false;
                cel->MergedToTop = false;
            }
}

} // namespace kv
