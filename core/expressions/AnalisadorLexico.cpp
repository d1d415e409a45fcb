/*
 * Runs the formula lexer. Execute walks the text one byte at a time through numbered states,
 * collecting the current token's characters in cur. Emit stores each finished token in the deque
 * pool and lists its address for the caller. States 0, 1, 3, 8, 9, 11, 19 and 22 read at the top
 * level; state 2 starts an item inside parentheses, and 4 to 7, 12, 15, 16 and 20 read it; state
 * 10 follows a ')' or a closed item; 17 reads a quoted string; 21 reads a property name after '.'.
 * A ')' of an empty argument list makes no token but is recorded in fSemFecha, which
 * ParentesesAbertos and Reconstruir take into account.
 */
#include "expressions/AnalisadorLexico.hpp"

#include "base/KvException.hpp"

namespace kv {

namespace {
// ASCII letters and '_' only, so a byte of an accented letter is invalid outside a string.
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsOper(char ch) {
    switch (ch) {
    // These seven are the only operator characters; ';', '(', ')' and '.' are typed separately by
    // TipoDoSimbolo.
    case '*': case '+': case '-': case '/': case '<': case '=': case '>': return true;
    default: return false;
    }
}
bool IsComparison(char ch) { return ch == '<' || ch == '=' || ch == '>'; }
} // namespace

TTipoToken TipoDoSimbolo(std::string_view text) {
    // The three comparisons are matched whole; any other text is typed by its first character
    // alone, which is how a pair such as "+=" produced by close still gets ttOper.
    if (text == "<=" || text == ">=" || text == "<>") return TTipoToken::ttOper;
    if (text.empty()) return TTipoToken::ttNenhum;
    switch (text[0]) {
    case '(': return TTipoToken::ttAbrePar;
    case ')': return TTipoToken::ttFechaPar;
    case '.': return TTipoToken::ttPonto;
    case ';': return TTipoToken::ttSep;
    default: return IsOper(text[0]) ? TTipoToken::ttOper : TTipoToken::ttNenhum;
    }
}

void TAnalisadorLexico::Emit(std::string_view text, TTipoToken tipo) {
    // At the end of the text c is '\0', and state 10 still passes it to EmitChar; this check drops
    // it.
    if (text.size() == 1 && text[0] == '\0') return; // the end marker is never a token
    // The deque keeps each token's address fixed as more are added, and it is never cleared, so
    // pointers from earlier runs stay valid.
    fPool.push_back(TToken{std::string(text), tipo});
    fTokenList.push_back(&fPool.back());
}

void TAnalisadorLexico::EmitChar(std::string_view text) { Emit(text, TipoDoSimbolo(text)); }

void TAnalisadorLexico::Invalid(std::string_view expr, size_t pos) const {
    std::string ch;
    if (pos >= expr.size()) {
        ch = "fim da expressão";
    } else {
        // The whole character when it is a multi-byte UTF-8 sequence.
        size_t end = pos + 1;
        // A lead byte 11xxxxxx starts a multi-byte character, and the 10xxxxxx continuation bytes
        // after it are taken too, so "ç" is shown whole; c holds expr[pos], since Execute sets it
        // before calling this.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0)
            while (end < expr.size() && (static_cast<unsigned char>(expr[end]) & 0xC0) == 0x80) ++end;
        ch.assign(expr.substr(pos, end - pos));
    }
    // Positions count characters from 1.
    size_t position = 1;
    // Continuation bytes are not counted: in "aé+" an error at the '+' (byte 3) reports position
    // 3.
    for (size_t k = 0; k < pos && k < expr.size(); ++k)
        if ((static_cast<unsigned char>(expr[k]) & 0xC0) != 0x80) ++position;
    throw Exception("Caracter inválido na expressão: " + ch + " (posição " + std::to_string(position) + ")");
}

long TAnalisadorLexico::ParentesesAbertos() const {
    // Starts below zero by the number of recorded empty-argument ')' characters, since each closed
    // a '(' token without making a ')' token: "SOMA()" gives 1 - 1 = 0.
    long n = -long(fSemFecha.size());
    for (const TToken* t : fTokenList) n += t->Tipo == TTipoToken::ttAbrePar ? 1 : t->Tipo == TTipoToken::ttFechaPar ? -1 : 0;
    return n;
}

std::string TAnalisadorLexico::Reconstruir() const {
    std::string r;
    size_t proxima = 0;
    for (size_t i = 0; i < fTokenList.size(); ++i) {
        const TToken* t = fTokenList[i];
        // The property token carries its own dot.
        if (t->Tipo != TTipoToken::ttNenhum && t->Tipo != TTipoToken::ttPonto) r += t->Valor;
        // fSemFecha grows in token order, so a single cursor walks it alongside the tokens.
        if (proxima < fSemFecha.size() && fSemFecha[proxima] == i) {
            r += ')';
            ++proxima;
        }
    }
    return r;
}

std::vector<TToken*> TAnalisadorLexico::Execute(std::string_view AExpressao) {
    // fPool is kept, so tokens handed out by earlier runs still belong to the lexer.
    fTokenList.clear();
    fSemFecha.clear();
    fEstado = 0;
    // Text made only of spaces and tabs gives no tokens and no error.
    if (AExpressao.find_first_not_of(" \t") == std::string_view::npos) return {};

    const size_t n = AExpressao.size();
    std::string cur;
    // The loop runs one step past the text, with c set to '\0' and end true, so the state reading
    // the last token can close it.
    for (size_t i = 0; i <= n; ++i) {
        // c is a member so that Invalid can show the offending character.
        c = i < n ? AExpressao[i] : '\0';
        const char next = i + 1 < n ? AExpressao[i + 1] : '\0';
        const bool end = i == n;
        // A line break never changes state: it stays in a token being read, and between tokens it
        // is dropped by the cur.clear() of states 0, 2 and 10.
        if (c == '\n' || c == '\r') {
            cur += c;
            continue;
        }
        // Only spaces are skipped, and only outside strings; a tab outside a string is an invalid
        // character.
        if (c == ' ' && fEstado != 17) continue;

        // Finishes the token in cur at its terminating character.
        auto close = [&](int estado, TTipoToken tipo, bool literal = false) {
            fEstado = estado;
            Emit(cur, tipo);
            // An operator terminator followed by '<', '=' or '>' is emitted as one two-character
            // token and next is skipped: in "1<=2" state 3 closes "1" at '<' and emits "<=".
            // Otherwise the terminator becomes its own token, except at the end, where c is '\0',
            // and after a literal, whose closing quote is already in cur.
            if (IsOper(c) && IsComparison(next)) {
                EmitChar(std::string{c, next});
                ++i;
            } else if (!end && !literal) {
                EmitChar(std::string(1, c));
            }
            // The loop appends c right after this, so the terminator sits in cur: the next state's
            // cur.clear() drops it, or after a cell closed at '.' it stays as the leading '.' of
            // the property read in state 22.
            cur.clear();
        };
        auto invalid = [&] { Invalid(AExpressao, i); };
        // The end of the text ends a number, cell or parameter read after an
        // operator that follows ')', unless a parenthesis is still open.
        auto closeAtEnd = [&](TTipoToken tipo) {
            // For "SOMA(1" the end is reached in state 6 with one '(' still open, so this raises
            // "fim da expressão (posição 7)".
            if (ParentesesAbertos() > 0) invalid();
            close(0, tipo);
        };

        switch (fEstado) {
        // A top-level item: a letter starts a function name or a cell, a digit or '-' a number,
        // '@' a parameter and '"' a string.
        case 0:
            cur.clear();
            if (c == '"') fEstado = 17;
            else if (c == ';') EmitChar(";");
            else if (IsLetter(c)) fEstado = 1;
            else if (IsDigit(c)) fEstado = 3;
            else if (c == '(') { EmitChar("("); fEstado = 2; }
            else if (c == '-') fEstado = 11;
            else if (c == '@') fEstado = 19;
            else if (!end) invalid();
            break;
        case 1:
            // A top-level name must be a function followed by '(' or a cell whose letters are
            // followed by digits (state 8); anything else is invalid.
            if (IsLetter(c)) {}
            else if (IsDigit(c)) fEstado = 8;
            else if (c == '(') close(2, TTipoToken::ttFunc);
            else invalid();
            break;
        case 2:
            // Starts an item inside parentheses, entered after '(' and after a ';' or operator
            // there.
            cur.clear();
            if (IsLetter(c)) fEstado = 5;
            else if (IsDigit(c)) fEstado = 6;
            else if (c == '(') EmitChar("(");
            else if (c == '-') fEstado = 4;
            else if (c == '"') fEstado = 17;
            else if (c == '@') fEstado = 20;
            else if (c == ')') { // empty argument list: no ')' token
                // Records the token just before the ')', normally the call's '(', so Reconstruir
                // writes the ')' back after it.
                if (!fTokenList.empty()) fSemFecha.push_back(fTokenList.size() - 1);
                fEstado = 0;
            }
            else invalid();
            break;
        case 3:
            // A top-level number ends only at an operator or the end; ',' starts its decimal part,
            // as in "3,5".
            if (IsOper(c) || end) close(0, TTipoToken::ttNum);
            else if (IsDigit(c)) {}
            else if (c == ',') fEstado = 9;
            else invalid();
            break;
        case 4:
            if (IsDigit(c)) fEstado = 6;
            else invalid();
            break;
        case 5:
            if (IsLetter(c)) {}
            else if (IsDigit(c)) fEstado = 7;
            else if (c == '(') close(2, TTipoToken::ttFunc);
            else invalid();
            break;
        case 6:
            // Inside parentheses a number also ends at ')' (to state 10) or at ';' (back to state
            // 2).
            if (IsOper(c)) close(2, TTipoToken::ttNum);
            else if (end) closeAtEnd(TTipoToken::ttNum);
            else if (IsDigit(c)) {}
            else if (c == ',') fEstado = 12;
            else if (c == ')') close(10, TTipoToken::ttNum);
            else if (c == ';') close(2, TTipoToken::ttNum);
            else invalid();
            break;
        case 7:
            // A cell inside parentheses such as A1; ':' continues to the second cell of a range
            // such as A1:B2, read in states 15 and 16.
            if (IsDigit(c)) {}
            else if (c == ')') close(10, TTipoToken::ttCel);
            else if (c == ':') fEstado = 15;
            else if (c == ';' || IsOper(c)) close(2, TTipoToken::ttCel);
            else if (end) closeAtEnd(TTipoToken::ttCel);
            else invalid();
            break;
        case 8:
            if (IsOper(c) || end) close(0, TTipoToken::ttCel);
            else if (c == '.') close(22, TTipoToken::ttCel);
            else if (IsDigit(c)) {}
            else invalid();
            break;
        case 9:
            if (IsOper(c) || end) close(0, TTipoToken::ttNum);
            else if (IsDigit(c)) {}
            else invalid();
            break;
        case 10:
            // A following '=' or '>' joins the character into a two-character operator such as
            // "<=", ">=" or "<>".
            cur.clear();
            if (c == ')') EmitChar(")");
            else if (IsOper(c) || c == ';' || end) {
                if (next == '=' || next == '>') {
                    EmitChar(std::string{c, next});
                    ++i;
                } else {
                    EmitChar(std::string(1, c));
                }
                fEstado = 2;
            } else if (c == '.') {
                EmitChar(".");
                fEstado = 21;
            } else invalid();
            break;
        case 11:
            // A top-level '-' must begin a negative number; cur keeps the '-', so the token reads
            // "-5".
            if (IsDigit(c)) fEstado = 3;
            else invalid();
            break;
        case 12:
            if (IsDigit(c)) {}
            else if (IsOper(c) || c == ';') close(2, TTipoToken::ttNum);
            else if (c == ')') close(10, TTipoToken::ttNum);
            else if (end) closeAtEnd(TTipoToken::ttNum);
            else invalid();
            break;
        case 15:
            if (IsLetter(c)) {}
            else if (IsDigit(c)) fEstado = 16;
            else invalid();
            break;
        case 16:
            if (IsDigit(c)) {}
            else if (c == ';') close(2, TTipoToken::ttRang);
            else if (c == ')') close(10, TTipoToken::ttRang);
            else invalid();
            break;
        case 17:
            // The token text keeps both quotes; literal=true stops close from emitting the closing
            // quote a second time. Every other character, spaces and line breaks included, stays
            // in cur.
            if (c == '"') {
                cur += c;
                close(10, TTipoToken::ttLiteral, true);
            }
            break;
        case 19:
            if (IsLetter(c) || IsDigit(c)) {}
            else if (c == ';' || IsOper(c) || end) close(0, TTipoToken::ttParam);
            else invalid();
            break;
        case 20:
            if (IsLetter(c) || IsDigit(c)) {}
            else if (c == ')') close(10, TTipoToken::ttParam);
            else if (c == ';' || IsOper(c)) close(2, TTipoToken::ttParam);
            else if (end) closeAtEnd(TTipoToken::ttParam);
            else invalid();
            break;
        case 21:
            if (IsLetter(c)) {}
            else if (IsOper(c) || c == ';' || end) close(2, TTipoToken::ttPropriedade);
            else if (c == ')') close(10, TTipoToken::ttPropriedade);
            else invalid();
            break;
        case 22:
            if (IsLetter(c)) {}
            else if (IsOper(c) || c == ';' || end) close(0, TTipoToken::ttPropriedade);
            else invalid();
            break;
        default:
            invalid();
        }
        // The end sentinel is never added to cur.
        if (!end) cur += c;
    }
    // The caller gets copies of the pointers; the tokens stay in fPool.
    return fTokenList;
}

} // namespace kv
