// The built-in formula functions. Each takes its arguments from above the
// argument marker (the '(' of the call) and replaces the marker by its result.
#include <algorithm>
#include <cmath>

#include "expressions/AvaliadorExpressao.hpp"
#include "expressions/detail/PilhaAvaliacao.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv::avaliacao {

namespace {

using TT = TTipoToken;

// The '(' of a call stays on the stack below its arguments, so an open-parenthesis token is what
// ends an argument scan.
bool EMarcador(const TToken* t) { return t->Tipo == TT::ttAbrePar; }

// Overwrites the marker token in place, so it becomes the result. Callers must pop every argument
// first, so that Topo is the marker.
void Resultado(TPilha& pilha, TT tipo, std::string valor) {
    TToken* marcador = pilha.Topo();
    marcador->Tipo = tipo;
    marcador->Valor = std::move(valor);
}

// The values down to the marker, in source order; separators dropped.
std::vector<std::string> TodosArgumentos(TPilha& pilha) {
    std::vector<std::string> args;
    while (!EMarcador(pilha.Topo())) {
        TToken* t = pilha.Pop();
        if (t->Tipo != TT::ttSep) args.push_back(std::move(t->Valor));
    }
    // Pops come out last-first. For a stack of '(', 1, ';', 2 it pops 2, ';', 1, collects [2,1]
    // and reverses that to [1,2].
    std::reverse(args.begin(), args.end());
    return args;
}

// Exactly n arguments with the separators between them, in source order.
std::vector<std::string> Argumentos(TPilha& pilha, size_t n) {
    std::vector<std::string> args(n);
    // Fills from the last index down and demands a separator between each pair. For n = 3 it pops
    // value, ';', value, ';', value, which is five pops.
    for (size_t i = n; i-- > 0;) {
        args[i] = pilha.Pop()->Valor;
        if (i > 0 && pilha.Pop()->Tipo != TT::ttSep) throw EFalha("Argumentos inválidos");
    }
    return args;
}

void ExigirMarcador(const TPilha& pilha) {
    if (!EMarcador(pilha.Topo())) throw EFalha("Argumentos inválidos");
}

// Non-numeric text counts as zero, so SOMA of "abc";2 gives 2.
double NumeroOuZero(const std::string& s) {
    double v = 0;
    return LerNumeroFormula(s, v) ? v : 0;
}

std::string Aspas(const std::string& s) { return "\"" + s + "\""; }

// A number is true when it is nonzero; otherwise the trimmed text must be True or False in any
// case, and anything else fails.
bool Condicao(const std::string& s) {
    double v = 0;
    if (LerNumeroFormula(s, v)) return v != 0;
    if (SameText(Trim(s), "True")) return true;
    if (SameText(Trim(s), "False")) return false;
    throw EFalha("Argumentos inválidos");
}

double Data(const std::string& s, const TFormatSettings& fs) {
    auto d = TryStrToDate(TextoSemAspas(s), fs);
    if (!d) throw EFalha("Argumentos inválidos");
    return *d;
}

// A format pattern whose %s receives the line ("%%" is a percent sign).
std::string FormatarModelo(const std::string& modelo, const std::string& linha) {
    std::string r;
    bool usado = false;
    for (size_t i = 0; i < modelo.size(); ++i) {
        if (modelo[i] != '%') {
            r += modelo[i];
            continue;
        }
        // "%%" gives '%', and the first %s or %S takes the line. A second %s or any other '%'
        // sequence fails, including a lone '%' at the end.
        if (i + 1 < modelo.size() && modelo[i + 1] == '%') {
            r += '%';
        } else if (i + 1 < modelo.size() && (modelo[i + 1] == 's' || modelo[i + 1] == 'S') && !usado) {
            r += linha;
            usado = true;
        } else {
            throw EFalha("Argumentos inválidos");
        }
        // Skips the character after '%', which each accepted branch has consumed.
        ++i;
    }
    return r;
}

std::vector<std::string> Linhas(const std::string& s) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find_first_of("\r\n", i);
        if (j == std::string::npos) j = s.size();
        r.push_back(s.substr(i, j - i));
        // A CR LF pair counts as one break. So "a\r\n\r\nb" gives "a", "", "b", a trailing break
        // adds no empty item, and empty text gives no lines.
        if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return r;
}

} // namespace

bool ExecutarFuncaoInterna(const std::string& ANome, TPilha& pilha, const TFormatSettings& fs) {
    if (ANome == "SOMA") {
        double soma = 0;
        for (const auto& a : TodosArgumentos(pilha)) soma += NumeroOuZero(a);
        Resultado(pilha, TT::ttNum, FormatarNumeroFormula(soma));
    } else if (ANome == "TEXTO") {
        std::string r;
        for (const auto& a : TodosArgumentos(pilha)) r += TextoSemAspas(a);
        Resultado(pilha, TT::ttLiteral, r);
    } else if (ANome == "MOEDA") {
        std::string v = pilha.Pop()->Valor;
        ExigirMarcador(pilha);
        // Text that does not parse as currency becomes zero.
        const Currency valor = TryStrToCurr(v, fs).value_or(Currency{});
        Resultado(pilha, TT::ttLiteral, Aspas(CurrToStrF(valor, TFloatFormat::ffCurrency, 2, fs)));
    } else if (ANome == "DATADIF") {
        auto a = Argumentos(pilha, 3);
        ExigirMarcador(pilha);
        // The first date minus the second, in days. Unknown units give 0. For 90 days in unit "M",
        // 90 / 30.4375 = 2.96, which truncates to 2; negatives truncate toward zero.
        const double dias = Data(a[0], fs) - Data(a[1], fs);
        const std::string unidade = TextoSemAspas(a[2]);
        double r = 0;
        if (unidade == "D") r = std::trunc(dias);
        else if (unidade == "M") r = std::trunc(dias / 30.4375);
        else if (unidade == "A") r = std::trunc(dias / 365.25);
        Resultado(pilha, TT::ttLiteral, FormatarNumeroFormula(r));
    } else if (ANome == "SE") {
        auto a = Argumentos(pilha, 3);
        const std::string& escolhido = Condicao(a[0]) ? a[1] : a[2];
        // The result kind follows the chosen text: a leading double quote makes it a literal,
        // anything else a number.
        Resultado(pilha, !escolhido.empty() && escolhido[0] == '"' ? TT::ttLiteral : TT::ttNum, escolhido);
    } else if (ANome == "ABS") {
        std::string v = pilha.Pop()->Valor;
        ExigirMarcador(pilha);
        double n = 0;
        if (!LerNumeroFormula(v, n)) throw EFalha("Argumentos inválidos");
        Resultado(pilha, TT::ttNum, FormatarNumeroFormula(std::fabs(n)));
    } else if (ANome == "HOJE") {
        // No ')' follows an empty argument list, so the marker was output twice.
        pilha.Pop();
        Resultado(pilha, TT::ttLiteral, Aspas(DateToStr(Date(), fs)));
    } else if (ANome == "LISTA") {
        auto a = Argumentos(pilha, 2);
        const std::string modelo = TextoSemAspas(a[1]);
        std::string r;
        // Each line of the first argument passes through the pattern and the results are
        // concatenated; "[%s]" over "a\nb" gives "[a][b]".
        for (const auto& linha : Linhas(TextoSemAspas(a[0]))) r += FormatarModelo(modelo, linha);
        // Runs after formatting, so "{&quot;}" in the pattern or in a line ends up as a literal
        // quote in the result.
        r = ReplaceAll(r, "{&quot;}", "\"");
        std::erase_if(r, [](char ch) { return ch == '\r' || ch == '\n'; });
        Resultado(pilha, TT::ttLiteral, Aspas(r));
    } else {
        // Nothing has been popped, so the stack is unchanged for the caller.
        return false;
    }
    return true;
}

} // namespace kv::avaliacao
