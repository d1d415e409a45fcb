// Formulas of the spreadsheet: references, dependents and evaluation.
//
// Evaluation never recurses: a cell's referenced formula cells are brought up
// to date first with an explicit stack, a reference back into that stack is a
// cycle (its cells get "Erro"), and an edit re-evaluates the transitive
// dependents once each, in an order where references come first.
#include <algorithm>

#include "base/KvException.hpp"
#include "expressions/AnalisadorLexico.hpp"
#include "expressions/AvaliadorExpressao.hpp"
#include "services/KvStrings.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace kv {

namespace {

// Splits a reference at ':'; without a colon both corners are the same cell. The corners are kept
// in the order written, with row from y and column from x.
TAreaRef AreaDoNome(const std::string& ref) {
    const size_t dois = ref.find(':');
    const TPoint a = TPlanilha::CellToCoord(std::string_view(ref).substr(0, dois));
    const TPoint b = dois == std::string::npos ? a : TPlanilha::CellToCoord(std::string_view(ref).substr(dois + 1));
    return TAreaRef{a.y, a.x, b.y, b.x};
}

// A value inside a range's list keeps its blanks, ';' and quotes.
void AcrescentarItem(std::string& lista, const std::string& valor) {
    // Quoted only when it holds ';', a quote, a blank or a line break and is not made only of
    // spaces, with inner quotes doubled: a;b becomes "a;b" and say "hi" becomes "say ""hi""". A
    // value of spaces only is appended bare.
    if (valor.find_first_of(";\" \t\r\n") != std::string::npos && valor.find_first_not_of(' ') != std::string::npos)
        lista += '"' + ReplaceAll(valor, "\"", "\"\"") + '"';
    else
        lista += valor;
    // Every item ends with ';', the last one too, so two values 1 and 2 give "1;2;".
    lista += ';';
}

} // namespace

// ---- TCelula

void TCelula::setExpressao(const std::string& AExpressao) {
    // The old entries are dropped while fAreas still holds the old areas, since both Indexar and
    // SairDasReferencias read them. Clearing first would leave stale index entries and dependents
    // links.
    fPlanilha->Indexar(this, false);
    SairDasReferencias();
    fExpressao = AExpressao;
    fCellRef.clear();
    fAreas.clear();
    if (fExpressao.empty()) return;
    TAnalisadorLexico lexer;
    // Only cell and range tokens are kept, upper-cased and in formula order; every other token is
    // ignored.
    for (const TToken* t : lexer.Execute(fExpressao))
        if (t->Tipo == TTipoToken::ttCel || t->Tipo == TTipoToken::ttRang) fCellRef.push_back(UpperCase(t->Valor));
    for (const auto& ref : fCellRef) fAreas.push_back(AreaDoNome(ref));
    // The new areas are indexed, and then this cell joins the dependents list of each cell that
    // getRef resolves from them.
    fPlanilha->Indexar(this, true);
    for (TCelula* c : fPlanilha->getRef(this)) c->AddRef(this);
}

void TCelula::Avaliar() {
    // While loading, nothing is evaluated.
    if (fPlanilha->fState == TPlanilhaState::psLoading) return;
    // Only a stale formula is computed. Atualizar brings its referenced formulas up to date before
    // it.
    if (isExpressao() && !fCalculado) fPlanilha->Atualizar(this);
    // Dependents follow only in the editing state. During Calcular (psCalcAll) every cell is
    // visited anyway.
    if (fPlanilha->fState == TPlanilhaState::psEditing && !fRefList.empty()) fPlanilha->Reavaliar(fRefList);
}

// ---- TPlanilha

std::vector<TCelula*> TPlanilha::getRef(const TCelula* ACelula) const {
    // The resolved cells of every area, concatenated in area order; overlapping areas repeat
    // cells.
    std::vector<TCelula*> r;
    for (const auto& area : ACelula->fAreas) {
        auto celulas = Resolver(area);
        r.insert(r.end(), celulas.begin(), celulas.end());
    }
    return r;
}

void TPlanilha::Calcula(TCelula* ACelula) {
    ++fNumAvaliacoes;
    // For a formula cell, fText holds the computed value while fExpressao keeps the formula.
    ACelula->fText = Avaliar(ACelula->fExpressao);
    ACelula->fCalculado = true;
}

void TPlanilha::Atualizar(TCelula* ACelula) {
    auto pendente = [](const TCelula* c) { return c->isExpressao() && !c->fCalculado; };
    if (!pendente(ACelula)) return;
    // A frame: the cell, a snapshot of its references, and the index of the next reference to
    // check.
    struct TQuadro {
        TCelula* Celula;
        std::vector<TCelula*> Refs;
        size_t Proxima;
    };
    std::vector<TQuadro> pilha;
    // Marking fVisitando lets a reference back to a cell still on the stack be seen as a cycle.
    auto entrar = [&](TCelula* c) {
        c->fVisitando = true;
        pilha.push_back(TQuadro{c, getRef(c), 0});
    };
    entrar(ACelula);
    try {
        while (!pilha.empty()) {
            TCelula* atual = pilha.back().Celula;
            // A cell on the stack can only be calculated already if cycle marking set it to
            // "Erro"; it is popped without evaluation.
            if (atual->fCalculado) { // closed by a cycle found above it
                atual->fVisitando = false;
                pilha.pop_back();
                continue;
            }
            TCelula* proxima = nullptr;
            auto& q = pilha.back();
            // Proxima survives between iterations, so after a child is computed the scan resumes
            // there, finds the child no longer pending and moves on.
            for (; q.Proxima < q.Refs.size(); ++q.Proxima)
                if (pendente(q.Refs[q.Proxima])) {
                    proxima = q.Refs[q.Proxima];
                    break;
                }
            // All references are up to date, so evaluating reads fresh values through ValorCelula.
            if (!proxima) {
                Calcula(atual);
                atual->fVisitando = false;
                pilha.pop_back();
            } else if (proxima->fVisitando) {
                // A cycle: the cells from the reached one up to the top.
                for (auto it = pilha.rbegin(); it != pilha.rend(); ++it) {
                    // Example: A1=B1 and B1=A1. The stack is [A1,B1], and B1 reaches A1, which is
                    // visiting, so B1 and A1 get "Erro". A cell below the reached one, say C1=A1
                    // at the bottom, is not marked; it is evaluated later and reads "Erro".
                    it->Celula->fText = "Erro";
                    it->Celula->fCalculado = true;
                    if (it->Celula == proxima) break;
                }
            } else {
                entrar(proxima);
            }
        }
    } catch (...) {
        // Visiting flags are cleared so later evaluations do not take these cells for a cycle; the
        // cells stay stale.
        for (auto& q : pilha) q.Celula->fVisitando = false;
        throw;
    }
}

void TPlanilha::Reavaliar(const std::vector<TCelula*>& ACelulas) {
    // While loading, the cells are only marked stale.
    if (fState == TPlanilhaState::psLoading) {
        for (TCelula* c : ACelulas) c->fCalculado = false;
        return;
    }
    // Each affected cell once: the given ones and, while editing, their dependents.
    const unsigned marca = ++fMarcaAtual;
    // A reversed stack pops the first given cell first. This gives a depth-first order where each
    // cell precedes its dependents.
    std::vector<TCelula*> ordem, aVisitar(ACelulas.rbegin(), ACelulas.rend());
    while (!aVisitar.empty()) {
        TCelula* c = aVisitar.back();
        aVisitar.pop_back();
        if (c->fMarca == marca) continue;
        c->fMarca = marca;
        ordem.push_back(c);
        if (fState == TPlanilhaState::psEditing)
            for (auto it = c->fRefList.rbegin(); it != c->fRefList.rend(); ++it) aVisitar.push_back(*it);
    }
    // All cells are marked stale before any evaluation, so Atualizar on an early cell recomputes
    // the stale cells it references, and later ones already done are skipped. Example: the A1
    // dependents are [B1,C1], with C1=B1+A1. The order is B1, C1, and C1 reads a fresh B1.
    for (TCelula* c : ordem) c->fCalculado = false;
    for (TCelula* c : ordem) Atualizar(c);
}

void TPlanilha::Calcular() {
    // Every formula is marked stale, then each is evaluated once; cells already computed as
    // references are skipped. The sheet ends in psEditing whatever state it started in, even when
    // an exception is rethrown.
    fState = TPlanilhaState::psCalcAll;
    try {
        for (auto& slot : fMatriz)
            if (slot) slot->fCalculado = false;
        for (auto& slot : fMatriz)
            if (slot) Atualizar(slot.get());
    } catch (...) {
        fState = TPlanilhaState::psEditing;
        throw;
    }
    fState = TPlanilhaState::psEditing;
}

std::string TPlanilha::ValorCelula(TCelula* ACelula) {
    // A missing cell reads as "0".
    if (!ACelula) return "0";
    // Only an evaluation from outside the cells (or a cycle) meets a stale formula here.
    if (ACelula->isExpressao() && !ACelula->fCalculado && !ACelula->fVisitando) Atualizar(ACelula);
    return ACelula->fText;
}

void TPlanilha::Simbolo(const std::string& ASimbolo, int ATipo, std::string& AValor) {
    switch (TTipoToken(ATipo)) {
    case TTipoToken::ttCel:
        AValor = ValorCelula(getCell(ASimbolo));
        break;
    case TTipoToken::ttRang:
        // A range becomes a ';'-terminated list of its values.
        AValor.clear();
        for (TCelula* c : getCellList(ASimbolo)) AcrescentarItem(AValor, ValorCelula(c));
        break;
    case TTipoToken::ttParam: {
        AValor.clear();
        // The first parameter whose '@'-prefixed name matches wins; an unknown one yields an empty
        // value.
        for (const auto& p : fParametros)
            if ("@" + p->Nome == ASimbolo) {
                AValor = p->Valor;
                break;
            }
        break;
    }
    case TTipoToken::ttFunc: {
        // AValor arrives holding the argument text, which is split before AValor is cleared to
        // take the result.
        const auto args = DividirLista(AValor, true);
        AValor.clear();
        // Without a callback, evaluation throws, and the exception propagates out through
        // Atualizar.
        if (!OnFuncMethod) throw Exception("Função não implementada");
        OnFuncMethod(this, ASimbolo, args, AValor);
        break;
    }
    default:
        // Other token types leave AValor as it came.
        break;
    }
}

std::string TPlanilha::Avaliar(const std::string& AExpressao) {
    TAnalisadorLexico lexer;
    auto tokens = lexer.Execute(AExpressao);
    // Evaluated with the sheet's format settings; symbols are resolved through Simbolo, so stale
    // referenced cells are computed on demand.
    TAvaliadorExpressao avaliador(*fFormato);
    return avaliador.Execute(tokens, [this](const std::string& s, TTipoToken t, std::string& v) { Simbolo(s, int(t), v); });
}

// ---- Which formulas use which positions

void TPlanilha::Indexar(TCelula* ACelula, bool AIncluir) {
    for (const auto& a : ACelula->fAreas) {
        // Each area is clipped to the grid. Rows past the end make the loop empty, and an empty
        // column span is skipped. Example: A1:C2 adds {0,2,cell} to rows 0 and 1.
        const int r1 = std::max(a.Linha1, 0), r2 = std::min(a.Linha2, fNumLinhas - 1);
        const int c1 = std::max(a.Coluna1, 0), c2 = std::min(a.Coluna2, fNumColunas - 1);
        if (c1 > c2) continue;
        for (int l = r1; l <= r2; ++l) {
            auto& linha = fIndice[size_t(l)];
            if (AIncluir) linha.push_back(TEntradaIndice{c1, c2, ACelula});
            else std::erase_if(linha, [&](const TEntradaIndice& e) { return e.Celula == ACelula; });
        }
    }
}

void TPlanilha::ReconstruirIndice() {
    // Gives one empty list per current row, then indexes every formula.
    fIndice.assign(size_t(fNumLinhas), {});
    for (auto& slot : fMatriz)
        if (slot && slot->isExpressao()) Indexar(slot.get(), true);
}

std::vector<TCelula*> TPlanilha::DependentesDaPosicao(int ARow, int ACol) const {
    std::vector<TCelula*> r;
    if (ARow < 0 || ARow >= fNumLinhas) return r;
    for (const auto& e : fIndice[size_t(ARow)])
        if (ACol >= e.Coluna1 && ACol <= e.Coluna2) r.push_back(e.Celula);
    // In grid order, each formula once.
    std::sort(r.begin(), r.end(), [](const TCelula* a, const TCelula* b) {
        if (a->fLinha != b->fLinha) return a->fLinha < b->fLinha;
        return a->fColuna != b->fColuna ? a->fColuna < b->fColuna : a < b;
    });
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

std::vector<TCelula*> TPlanilha::ObterDependencias(std::string_view ACell) const {
    // These are declared outside the try so the handler can report the zero-based position where
    // the scan failed.
    int linha = 0, coluna = 0;
    try {
        std::vector<TCelula*> r;
        for (linha = 0; linha < fNumLinhas; ++linha)
            for (coluna = 0; coluna < fNumColunas; ++coluna) {
                TCelula* c = Matriz(linha, coluna);
                // A full scan of the grid through TemReferencia, without the index.
                if (c && c->isExpressao() && c->TemReferencia(ACell)) r.push_back(c);
            }
        return r;
    } catch (const std::exception& e) {
        throw Exception("linha: " + std::to_string(linha) + ", coluna: " + std::to_string(coluna) + e.what());
    }
}

} // namespace kv
