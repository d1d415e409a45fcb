/*
 * Evaluates lexed formula tokens to a text result. Numbers travel as Brazilian-format texts, with
 * a comma for decimals and dots dropped as thousands separators, and each operation writes its
 * result back through FormatarNumeroFormula; true is "-1" and false is "0". PosFixa turns the
 * tokens into postfix order, and Execute walks them with a TPilha: operands are pushed, operators
 * overwrite their left operand in place, and functions either run as built-ins or go to the
 * caller's callback with their arguments packed into one ';' text. Cells, parameters and ranges
 * get their values from that same callback.
 */
#include "expressions/AvaliadorExpressao.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "expressions/AnalisadorLexico.hpp"
#include "expressions/ObjetosFormula.hpp"
#include "expressions/detail/PilhaAvaliacao.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

using TT = TTipoToken;
using avaliacao::EFalha;
using avaliacao::TPilha;

// ---- Numbers and texts of values

std::string FormatarNumeroFormula(double value) {
    // Zero, negative zero included, gives "0" at once.
    if (value == 0) return "0";
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[40];
    // -d.ddddddddddddddde±xx
    *std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14).ptr = '\0';
    const char* p = buf;
    std::string r;
    if (*p == '-') {
        r += '-';
        ++p;
    }
    std::string digits;
    // Collects the mantissa without its point, "123450000000000", which the trim below turns into
    // "12345".
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    // p points at 'e', so atoi reads the signed exponent "+03" as 3.
    const int exp = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Fixed notation with a comma for exponents below 15 and magnitudes of at least 0.00001;
    // anything else goes to scientific form.
    if (exp < 15 && std::fabs(value) >= 0.00001) {
        if (exp >= 0) {
            const size_t intLen = size_t(exp) + 1;
            // With exp 3 the integer part takes 4 digits, so "12345" becomes "1234,5", while "1"
            // with exp 2 is padded to "100".
            if (digits.size() <= intLen) {
                r += digits + std::string(intLen - digits.size(), '0');
            } else {
                r += digits.substr(0, intLen) + ',' + digits.substr(intLen);
            }
        } else {
            // 0.05 has exp -2 and digits "5": one zero after the comma, giving "0,05".
            r += "0," + std::string(size_t(-exp - 1), '0') + digits;
        }
    } else {
        // Scientific form keeps the comma and writes 'E' with no '+': 1e20 gives "1E20" and
        // 0.000001 gives "1E-6".
        r += digits.substr(0, 1);
        if (digits.size() > 1) r += ',' + digits.substr(1);
        r += 'E' + std::to_string(exp);
    }
    return r;
}

bool LerNumeroFormula(std::string_view text, double& value) {
    // Reads with Brazilian number settings; on failure value is left untouched.
    auto v = TryStrToFloat(text, TFormatSettings::Brazil());
    if (!v) return false;
    value = *v;
    return true;
}

std::string TextoSemAspas(std::string_view s) {
    // Text that is not wrapped in quotes on both ends comes back unchanged.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
    std::string r;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        // A doubled quote collapses to one unless its second quote is the closing one, so the text
        // "a""b" with its outer quotes gives a"b.
        if (s[i] == '"' && s[i + 1] == '"' && i + 2 < s.size()) ++i;
    }
    return r;
}

std::vector<std::string> DividirLista(std::string_view text, bool AStrict) {
    std::vector<std::string> itens;
    size_t i = 0;
    const size_t n = text.size();
    // When not strict, every byte up to ' ' is a blank that is skipped around items; in strict
    // mode blanks are kept as part of items.
    auto branco = [&](size_t k) { return !AStrict && k < n && static_cast<unsigned char>(text[k]) <= ' '; };
    while (branco(i)) ++i;
    while (i < n) {
        std::string item;
        // A quoted item runs to the next single quote, with each doubled quote inside kept as one.
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const size_t ini = i;
            while (i < n && text[i] != ';' && (AStrict || static_cast<unsigned char>(text[i]) > ' ')) ++i;
            item.assign(text.substr(ini, i - ini));
        }
        itens.push_back(std::move(item));
        while (branco(i)) ++i;
        if (i < n && text[i] == ';') {
            // A trailing ';' adds an empty last item: "a;" gives "a" and "", and "a;;b" gives
            // three items with an empty middle one. Empty text gives no items.
            if (i + 1 == n) itens.emplace_back();
            do ++i;
            while (branco(i));
        }
    }
    return itens;
}

// ---- Evaluation

namespace {

bool EOperadorOuFuncao(TT t) { return t == TT::ttOper || t == TT::ttFunc || t == TT::ttPropriedade; }

// Smaller binds tighter; equal precedence groups from the right.
int Precedencia(const TToken* t) {
    if (t->Tipo == TT::ttFunc) return 0;
    if (t->Tipo == TT::ttPropriedade) return 1;
    // Only the first character is read, so "<=" and "<>" rank 5 with '<' and '=', and ">=" ranks 4
    // with '>'.
    const char ch = t->Valor.empty() ? '\0' : t->Valor[0];
    if (ch == '*' || ch == '/') return 3;
    if (ch == '+' || ch == '-' || ch == '>') return 4;
    return 5;
}

std::vector<TToken*> PosFixa(const std::vector<TToken*>& tokens) {
    std::vector<TToken*> saida, pilha;
    saida.reserve(tokens.size() + 4);
    TT anterior = TT::ttNenhum;
    for (TToken* t : tokens) {
        switch (t->Tipo) {
        case TT::ttOper:
        case TT::ttFunc:
        case TT::ttPropriedade:
            // At most one stacked operator is moved out, and only when the new one binds looser:
            // "2*3+1" becomes 2 3 * 1 +, while "1+2*3" becomes 1 2 3 * +.
            if (!pilha.empty() && EOperadorOuFuncao(pilha.back()->Tipo) && Precedencia(t) > Precedencia(pilha.back())) {
                saida.push_back(pilha.back());
                pilha.pop_back();
            }
            pilha.push_back(t);
            break;
        case TT::ttSep:
            // A ';' first sends out one pending operator, so an argument's last operation finishes
            // before the separator; the separator itself goes to the output so that functions can
            // tell their arguments apart.
            if (!pilha.empty() && pilha.back()->Tipo == TT::ttOper) {
                saida.push_back(pilha.back());
                pilha.pop_back();
            }
            saida.push_back(t);
            break;
        case TT::ttAbrePar:
            pilha.push_back(t);
            // A '(' that follows a function name is both stacked for grouping and copied to the
            // output, where it marks where the call's arguments begin.
            if (anterior == TT::ttFunc) saida.push_back(t); // the call's argument marker
            break;
        case TT::ttFechaPar:
            while (!pilha.empty()) {
                TToken* topo = pilha.back();
                pilha.pop_back();
                if (topo->Tipo == TT::ttAbrePar) break;
                saida.push_back(topo);
            }
            // Once its arguments are out, the function under the '(' follows them.
            if (!pilha.empty() && pilha.back()->Tipo == TT::ttFunc) {
                saida.push_back(pilha.back());
                pilha.pop_back();
            }
            break;
        case TT::ttNenhum:
        case TT::ttPonto:
            break;
        default:
            saida.push_back(t);
        }
        anterior = t->Tipo;
    }
    while (!pilha.empty()) {
        // A grouping parenthesis still open: an incomplete formula. (The '(' of a
        // call without arguments has no ')' token; it is the call's marker.)
        if (pilha.back()->Tipo == TT::ttAbrePar && std::find(saida.begin(), saida.end(), pilha.back()) == saida.end())
            throw EFalha("parêntese não fechado");
        saida.push_back(pilha.back());
        pilha.pop_back();
    }
    return saida;
}

// An operand of an operator: never a separator or an argument marker.
TToken* Operando(TPilha& pilha, bool retirar) {
    // The right operand is popped and the left one only read, because the result is written into
    // the left token.
    TToken* t = retirar ? pilha.Pop() : pilha.Topo();
    if (t->Tipo == TT::ttSep || t->Tipo == TT::ttAbrePar) throw EFalha("operador inválido");
    return t;
}

double NumeroSemMilhar(const std::string& s) {
    std::string limpo = s;
    // "1.234,5" reads as 1234.5; unreadable text counts as 0.
    std::erase(limpo, '.');
    double v = 0;
    return LerNumeroFormula(limpo, v) ? v : 0;
}

void Operar(TToken* op, TPilha& pilha) {
    const std::string& o = op->Valor;
    TToken* direito = Operando(pilha, true);
    TToken* esquerdo = Operando(pilha, false);
    // Against a literal only "=" and "<>" compare, as raw texts including their quotes; any other
    // operator leaves the left operand unchanged.
    if (direito->Tipo == TT::ttLiteral) {
        if (o == "=") esquerdo->Valor = esquerdo->Valor == direito->Valor ? "-1" : "0";
        else if (o == "<>") esquerdo->Valor = esquerdo->Valor != direito->Valor ? "-1" : "0";
        return;
    }
    const double a = NumeroSemMilhar(esquerdo->Valor), b = NumeroSemMilhar(direito->Valor);
    auto logico = [](bool v) { return std::string(v ? "-1" : "0"); };
    std::string r;
    if (o == "+") r = FormatarNumeroFormula(a + b);
    else if (o == "-") r = FormatarNumeroFormula(a - b);
    else if (o == "*") r = FormatarNumeroFormula(a * b);
    else if (o == "/") {
        // Raised here and turned into "Erro" by Execute.
        if (b == 0) throw EFalha("Divisão por zero");
        r = FormatarNumeroFormula(a / b);
    } else if (o == "<") r = logico(a < b);
    else if (o == "=") r = logico(a == b);
    else if (o == ">") r = logico(a > b);
    else if (o == "<=") r = logico(a <= b);
    else if (o == ">=") r = logico(a >= b);
    else if (o == "<>") r = logico(a != b);
    else throw EFalha("operador inválido");
    // The left token stays on the stack and now holds the result.
    esquerdo->Valor = std::move(r);
}

// Arguments for a function of the caller: one text, ';' between them, an
// argument with ';' or '"' quoted, a single empty argument as "".
std::string ArgumentosExternos(TPilha& pilha) {
    std::vector<std::string> args;
    TToken* valor = pilha.Pop();
    if (valor->Tipo != TT::ttAbrePar) { // F() has no arguments, its marker is on top
        for (;;) {
            // Values are popped right to left, so each goes to the front; popping stops at the
            // first token after a value that is not ';', which is the call's '(' marker.
            args.insert(args.begin(), valor->Valor);
            if (pilha.Pop()->Tipo != TT::ttSep) break;
            valor = pilha.Pop();
        }
    }
    // A single empty argument becomes two quote characters, unlike F(), which gives an empty text.
    if (args.size() == 1 && args[0].empty()) return "\"\"";
    std::string r;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) r += ';';
        const std::string& a = args[i];
        // An argument containing ';' or '"' is quoted with its quotes doubled, so arguments 1 and
        // x;y give 1;"x;y".
        if (a.find_first_of(";\"") != std::string::npos) r += '"' + ReplaceAll(a, "\"", "\"\"") + '"';
        else r += a;
    }
    return r;
}

void ExpandirIntervalo(const std::string& valor, TPilha& pilha) {
    // A range value such as "1;2;3" is pushed as numbers with ';' separators between them, so the
    // enclosing function sees one argument per item; an empty value pushes nothing.
    const auto itens = DividirLista(valor, false);
    for (size_t i = 0; i < itens.size(); ++i) {
        if (i) pilha.Push(pilha.Novo(";", TT::ttSep));
        pilha.Push(pilha.Novo(itens[i], TT::ttNum));
    }
}

std::string ResultadoFinal(const TPilha& pilha) {
    // An empty stack, or a ';' left outside any call, is a failure.
    if (pilha.Vazia()) throw EFalha("Argumentos inválidos");
    for (const TToken* t : pilha.Itens())
        if (t->Tipo == TT::ttSep) throw EFalha("Argumentos inválidos"); // a ';' outside any call
    std::string r = pilha.Topo()->Valor;
    // The outer quotes of a literal become spaces and are then trimmed away, so "abc" with its
    // quotes gives abc; quotes inside are not touched.
    if (!r.empty() && r.front() == '"') r.front() = ' ';
    if (!r.empty() && r.back() == '"') r.back() = ' ';
    // Trim: blanks and control characters on both ends.
    size_t a = 0, b = r.size();
    while (a < b && static_cast<unsigned char>(r[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(r[b - 1]) <= ' ') --b;
    return r.substr(a, b - a);
}

} // namespace

void TAvaliadorExpressao::SetVariable(const std::string& AName, const std::string& AValue) {
    // Execute looks up the lowercased token text, '@' included, so names match without regard to
    // case and must be given with their '@'.
    fVariablesMap[LowerCase(AName)] = AValue;
}

std::string TAvaliadorExpressao::Execute(std::string_view AExpressao, const TFuncValorSimbolo& AFunc) {
    TAnalisadorLexico lexer;
    // Lexer errors are raised here, outside the try of the token overload, so they reach the
    // caller instead of becoming "Erro".
    return Execute(lexer.Execute(AExpressao), AFunc);
}

std::string TAvaliadorExpressao::Execute(const std::vector<TToken*>& tokens, const TFuncValorSimbolo& AFunc) {
    try {
        for (TToken* t : tokens) {
            // Variables are replaced before evaluation; the token stays a ttParam and is still
            // offered to AFunc below under its new text.
            if (t->Tipo != TT::ttParam || t->Valor.empty() || t->Valor[0] != '@') continue;
            auto it = fVariablesMap.find(LowerCase(t->Valor));
            if (it != fVariablesMap.end()) t->Valor = it->second;
        }
        TPilha pilha;
        for (TToken* t : PosFixa(tokens)) {
            switch (t->Tipo) {
            case TT::ttNenhum:
            case TT::ttFechaPar:
            case TT::ttPonto:
            case TT::ttObjeto:
                break;
            case TT::ttNum:
            case TT::ttSep:
            case TT::ttAbrePar:
            case TT::ttLiteral:
                pilha.Push(t);
                break;
            case TT::ttCel:
            case TT::ttParam: {
                // A cell starts with an empty value and a parameter with its own text, so without
                // AFunc a parameter keeps its substituted value or its "@name".
                std::string valor = t->Tipo == TT::ttCel ? std::string() : t->Valor;
                if (AFunc) AFunc(t->Valor, t->Tipo, valor);
                t->Valor = std::move(valor);
                pilha.Push(t);
                break;
            }
            case TT::ttRang: {
                std::string valor;
                if (AFunc) AFunc(t->Valor, TT::ttRang, valor);
                // The range token itself is not pushed; its items take its place.
                ExpandirIntervalo(valor, pilha);
                break;
            }
            case TT::ttOper:
                Operar(t, pilha);
                break;
            case TT::ttFunc: {
                // Built-in functions are tried first by uppercase name; only unknown names go to
                // AFunc, with the packed arguments as the starting value.
                if (avaliacao::ExecutarFuncaoInterna(UpperCase(t->Valor), pilha, *fFormat)) break;
                if (!AFunc) throw EFalha("Função inválida: Função inexistente");
                std::string valor = ArgumentosExternos(pilha);
                AFunc(t->Valor, TT::ttFunc, valor);
                t->Valor = std::move(valor);
                pilha.Push(t);
                break;
            }
            case TT::ttPropriedade: {
                // The operand below is read as an integer handle, and an unreadable one counts as
                // 0, which gives an empty text; substr(1) drops the property's leading '.', so
                // ".Nome" on handle 42 reads property "Nome" of 42.
                const auto handle = TryStrToInt64(pilha.Pop()->Valor).value_or(0);
                t->Valor = handle ? LerPropriedadeFormula(handle, t->Valor.substr(1)) : std::string();
                pilha.Push(t);
                break;
            }
            }
        }
        return ResultadoFinal(pilha);
    } catch (...) {
        // Any failure while evaluating, from EFalha or from a callback, gives the text "Erro".
        return "Erro";
    }
}

} // namespace kv
