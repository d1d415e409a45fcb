/*
 * Turns a condition that a client sends on a data-object class into an SQL WHERE fragment.
 * Tokenize splits the text into words, quoted literals, parentheses and commas, and refuses
 * control characters. TConditionParser then walks those tokens once, expecting
 * property–operator–value terms joined by AND or OR. It rebuilds the SQL only from column names
 * and accepted literals. Column names come from GetFieldName, which prefers a property's first
 * annotation value, and ParseProperties maps a list of properties to columns the same way. Any
 * deviation raises before SQL is returned.
 */
#include "persistence/ConditionParser.hpp"

#include <cctype>

#include "services/KvStrings.hpp"

namespace kv {

namespace {

enum class TTok : uint8_t { Word, Text, Open, Close, Comma };
struct TToken {
    TTok Kind;
    std::string Text; // a text literal as written, quotes included
};

// Every parse error passes through here and carries the same prefix.
[[noreturn]] void Reject(const std::string& what) { throw Exception("Condição inválida: " + what); }

// Flags bytes below 0x20 and DEL; bytes from 0x80 upward, as in UTF-8 text, pass.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Words end at blanks, quotes, parentheses and commas; a quoted literal keeps
// its case and its blanks, with inner quotes doubled. Control characters (NUL,
// tab, line breaks...) are refused anywhere, before any token is made. Every
// pass of every loop moves forward by at least one character.
std::vector<TToken> Tokenize(std::string_view s) {
    for (size_t k = 0; k < s.size(); ++k)
        if (IsControl(s[k])) Reject("caractere de controle na posição " + std::to_string(k + 1));
    std::vector<TToken> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ') { ++i; continue; }
        if (c == '(') { out.push_back({TTok::Open, "("}); ++i; continue; }
        if (c == ')') { out.push_back({TTok::Close, ")"}); ++i; continue; }
        if (c == ',') { out.push_back({TTok::Comma, ","}); ++i; continue; }
        if (c == '\'') {
            // Scans to the closing quote and steps over doubled quotes, so 'a''b' becomes one
            // token that includes both outer quotes.
            size_t j = i + 1;
            for (;;) {
                if (j >= s.size()) Reject("aspas não fechadas");
                if (s[j] == '\'') {
                    if (j + 1 < s.size() && s[j + 1] == '\'') { j += 2; continue; }
                    break;
                }
                ++j;
            }
            out.push_back({TTok::Text, std::string(s.substr(i, j + 1 - i))});
            i = j + 1;
            continue;
        }
        // A word runs to the next delimiter, so "Id>=1" is a single word that then fails as a
        // property name; operators must be separated by blanks.
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '(' && s[j] != ')' && s[j] != ',' && s[j] != '\'') ++j;
        if (j == i) Reject("caractere inesperado na posição " + std::to_string(i + 1)); // never an empty word
        out.push_back({TTok::Word, std::string(s.substr(i, j - i))});
        i = j;
    }
    return out;
}

// Allows an optional sign, then digits with at most one dot, and at least one digit: "-1.5" and
// ".5" pass, while "1.2.3", "+" and "1e5" do not.
bool IsNumber(std::string_view w) {
    size_t i = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    size_t digits = 0, dots = 0;
    for (; i < w.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(w[i]))) ++digits;
        else if (w[i] == '.' && dots == 0) ++dots;
        else return false;
    }
    return digits > 0;
}

bool IsOperator(std::string_view w) {
    // Compared ignoring case. BETWEEN is handled apart in Term, and NOT is accepted only before a
    // property.
    static const char* const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "LIKE", "STARTING", "CONTAINING", "IN", "IS"};
    for (const char* op : ops)
        if (SameText(w, op)) return true;
    return false;
}

class TConditionParser {
public:
    TConditionParser(TDataObjectClass cls, std::vector<TToken> toks) : fClass(cls), fToks(std::move(toks)) {}

    // Each pass emits one term and then requires AND or OR followed by another term. The result
    // starts with a space. A parenthesis cannot open a group, because Term rejects a non-word
    // where a property is expected.
    std::string Run() {
        std::string sql;
        for (;;) {
            sql += " " + Term();
            if (AtEnd()) break;
            const TToken& t = Take("um operador lógico");
            std::string word = UpperCase(t.Text);
            if (t.Kind != TTok::Word || (word != "AND" && word != "OR"))
                throw Exception("Erro - GetList, Operador lógico inválido : " + t.Text);
            if (AtEnd()) Reject("termo ausente após " + word);
            sql += " " + word;
        }
        return sql;
    }

private:
    bool AtEnd() const { return fPos >= fToks.size(); }
    // Consumes the next token; running out raises with the thing that was expected.
    const TToken& Take(const char* what) {
        if (AtEnd()) Reject(std::string("falta ") + what);
        return fToks[fPos++];
    }

    // Expects an optional NOT and a property, then BETWEEN lit AND lit, IS NULL, or an operator
    // and a value. The operator is written in upper case, and IS NOT NULL is refused because only
    // NULL may follow IS.
    std::string Term() {
        std::string sql;
        const TToken* t = &Take("a propriedade");
        if (t->Kind == TTok::Word && SameText(t->Text, "NOT")) {
            sql = "NOT ";
            t = &Take("a propriedade");
        }
        if (t->Kind != TTok::Word) Reject("propriedade esperada em lugar de " + t->Text);
        sql += GetFieldName(fClass, t->Text);
        const TToken& op = Take("o operador");
        std::string opName = UpperCase(op.Text);
        // Checked before IsOperator because BETWEEN is not in the operator list.
        if (op.Kind == TTok::Word && opName == "BETWEEN") {
            std::string low = Literal();
            const TToken& conj = Take("AND do intervalo");
            if (conj.Kind != TTok::Word || !SameText(conj.Text, "AND")) Reject("AND esperado no intervalo");
            return sql + " BETWEEN " + low + " AND " + Literal();
        }
        if (op.Kind != TTok::Word || !IsOperator(op.Text)) Reject("operador não permitido: " + op.Text);
        if (opName == "IS") {
            const TToken& v = Take("o valor");
            if (v.Kind != TTok::Word || !SameText(v.Text, "NULL")) Reject("valor não permitido após IS: " + v.Text);
            return sql + " IS NULL";
        }
        return sql + " " + opName + " " + Value();
    }

    // A literal or a parenthesised list of literals.
    std::string Value() {
        // An opening parenthesis starts a non-empty list: "(1,2)" is copied as "(1,2)", while "()"
        // fails because Literal meets the Close token.
        if (!AtEnd() && fToks[fPos].Kind == TTok::Open) {
            ++fPos;
            std::string list = "(" + Literal();
            for (;;) {
                const TToken& t = Take("o fim da lista");
                if (t.Kind == TTok::Close) return list + ")";
                if (t.Kind != TTok::Comma) Reject("valor não permitido na lista: " + t.Text);
                list += "," + Literal();
            }
        }
        return Literal();
    }

    // Quoted literals go through as written, doubled quotes included; numbers must pass IsNumber,
    // and NULL is written in upper case. Any other bare word, such as a column name, is refused.
    std::string Literal() {
        const TToken& t = Take("o valor");
        if (t.Kind == TTok::Text) return t.Text;
        if (t.Kind == TTok::Word && IsNumber(t.Text)) return t.Text;
        if (t.Kind == TTok::Word && SameText(t.Text, "NULL")) return "NULL";
        Reject("valor não permitido: " + t.Text);
    }

    TDataObjectClass fClass;
    std::vector<TToken> fToks;
    size_t fPos = 0;
};

} // namespace

// Looks up only the part before the first dot, so "Cliente.Nome" resolves Cliente. An empty name
// or a leading dot raises, and that message names the parent class.
std::string GetFieldName(TDataObjectClass AType, std::string_view AName) {
    if (!AType) throw Exception("Parâmetro 'Atype' não pode ser nulo");
    std::string_view head = AName.substr(0, AName.find('.'));
    if (head.empty())
        throw Exception("getFieldName: Propriedade inválida para a classe: " +
                        (AType->ClassParent() ? AType->ClassParent()->QualifiedClassName() : std::string()));
    const TRttiProperty* p = AType->GetProperty(head);
    if (!p) throw Exception("Propriedade inválida: " + std::string(AName));
    const Annotation* a = p->FirstAnnotation();
    return a && !a->Valor.empty() ? a->Valor : p->Name();
}

std::string ParseCondition(TDataObjectClass AType, std::string_view ACondition) {
    if (!AType) throw Exception("Parâmetro 'Atype' não pode ser nulo");
    auto toks = Tokenize(ACondition);
    // A blank or all-space condition yields no tokens and gives an empty string.
    if (toks.empty()) return {};
    return TConditionParser(AType, std::move(toks)).Run();
}

// Unlike GetFieldName, a property with no annotation is skipped here; an annotation with an empty
// value falls back to the property name.
std::string ParseProperties(TDataObjectClass AType, const std::vector<std::string>& ANames) {
    if (!AType) throw Exception("Parâmetro 'Atype' não pode ser nulo");
    std::string out;
    for (const auto& name : ANames) {
        const TRttiProperty* p = AType->GetProperty(name);
        if (!p)
            throw Exception("Propriedade " + name + " não encontrada na classe " + AType->QualifiedClassName());
        const Annotation* a = p->FirstAnnotation();
        if (!a) continue;
        if (!out.empty()) out += ",";
        out += a->Valor.empty() ? p->Name() : a->Valor;
    }
    return out;
}

} // namespace kv
