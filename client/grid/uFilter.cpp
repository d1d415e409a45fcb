/*
 * Turns filter propositions into condition text for the server and keeps them in preset files.
 * FilterColumnsOf makes the columns from a grid model. A TProposicao points at one of those
 * columns without owning it, so the column vector must outlive it. Its Sentence checks the value
 * against the column's kind through converters that throw Exception naming the column.
 * TFilterParvona owns its propositions, joins their sentences and drops the first connective. It
 * writes them line by line: the count, then each proposition's column ID, operator, encoded value
 * and, for reference columns, the reference, and finally one connective per proposition.
 */
#include "grid/uFilter.hpp"

#include <QDateTime>
#include <cmath>
#include <fstream>

#include "base/KvException.hpp"

namespace kv {

namespace {

// Single quotes are doubled inside the literal: O'Brien becomes 'O''Brien'.
std::string Quoted(const QString& AText) {
    QString t = AText;
    return "'" + t.replace(u'\'', QStringLiteral("''")).toStdString() + "'";
}

// The message reads, for example, "Número inválido em Idade: abc".
[[noreturn]] void Refuse(const TFilterColumn& AColumn, const QVariant& AValue, const char* AWhat) {
    throw Exception(std::string(AWhat) + " em " + AColumn.Caption + ": " + AValue.toString().toStdString());
}

// Date and date-time values are used directly. Text is tried as dd/MM/yyyy, then as ISO on its
// first ten characters, so a 'yyyy-MM-ddTHH:mm' text reads as its date.
QDate DateOf(const TFilterColumn& AColumn, const QVariant& AValue) {
    if (AValue.typeId() == QMetaType::QDate) return AValue.toDate();
    if (AValue.typeId() == QMetaType::QDateTime) return AValue.toDateTime().date();
    QString t = AValue.toString().trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid()) d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid()) Refuse(AColumn, AValue, "Data inválida");
    return d;
}

long long IntegerOf(const TFilterColumn& AColumn, const QVariant& AValue) {
    bool ok = false;
    // Text is trimmed first, so " 12 " reads as 12; other types go through QVariant's conversion.
    long long n = AValue.typeId() == QMetaType::QString ? AValue.toString().trimmed().toLongLong(&ok) : AValue.toLongLong(&ok);
    if (!ok) Refuse(AColumn, AValue, "Número inválido");
    return n;
}

// A number for the server: digits and at most one '.' (the user may type a decimal comma).
std::string DecimalOf(const TFilterColumn& AColumn, const QVariant& AValue) {
    bool ok = false;
    double d = AValue.typeId() == QMetaType::QString ? AValue.toString().trimmed().replace(u',', u'.').toDouble(&ok)
                                                     : AValue.toDouble(&ok);
    if (!ok || !std::isfinite(d)) Refuse(AColumn, AValue, "Número inválido");
    // Six decimals, then trailing zeros cut: "1,50" becomes 1.5, then "1.500000", then "1.5"; 3.0
    // becomes "3". Finer digits are rounded.
    QString t = QString::number(d, 'f', 6);
    while (t.endsWith(u'0')) t.chop(1);
    if (t.endsWith(u'.')) t.chop(1);
    return t.toStdString();
}

bool BoolOf(const TFilterColumn& AColumn, const QVariant& AValue) {
    // Text is trimmed and lowercased before comparison; any other word throws.
    if (AValue.typeId() == QMetaType::Bool) return AValue.toBool();
    QString t = AValue.toString().trimmed().toLower();
    if (t == u"1" || t == u"true" || t == u"sim") return true;
    if (t == u"0" || t == u"false" || t == u"não" || t == u"nao") return false;
    Refuse(AColumn, AValue, "Valor lógico inválido");
}

// The value as a literal of the column's kind.
std::string Literal(const TFilterColumn& AColumn, const QVariant& AValue) {
    switch (AColumn.Kind) {
    case TGridKind::gkText:
    // Time values are passed as quoted text.
    case TGridKind::gkTime: return Quoted(AValue.toString());
    case TGridKind::gkDate: return "'" + DateOf(AColumn, AValue).toString(Qt::ISODate).toStdString() + "'";
    case TGridKind::gkDateTime:
        // Only a real date-time value keeps its time; any other value gives the date alone.
        if (AValue.typeId() == QMetaType::QDateTime)
            return "'" + AValue.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + "'";
        return "'" + DateOf(AColumn, AValue).toString(Qt::ISODate).toStdString() + "'";
    case TGridKind::gkFloat:
    case TGridKind::gkCurrency: return DecimalOf(AColumn, AValue);
    // Every other kind is written as a whole number.
    default: return std::to_string(IntegerOf(AColumn, AValue));
    }
}

bool IsDateKind(TGridKind K) { return K == TGridKind::gkDate || K == TGridKind::gkDateTime; }

// Preset values are one line each: null is "NULL"; a text that would read otherwise (the text
// "NULL", a leading backslash, a line break) is written after a backslash with its breaks escaped.
std::string EncodeValue(const QVariant& AValue) {
    if (AValue.isNull()) return "NULL";
    QString t = AValue.typeId() == QMetaType::QDate ? AValue.toDate().toString(Qt::ISODate) : AValue.toString();
    // The text "NULL" is written as \NULL, and "a", a line break, "b" as \a\nb.
    if (t != u"NULL" && !t.startsWith(u'\\') && !t.contains(u'\n') && !t.contains(u'\r')) return t.toStdString();
    t.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
    return "\\" + t.toStdString();
}

// Reverses EncodeValue. After the leading backslash, \n and \r become breaks, any other escaped
// character stands for itself, and a lone final backslash is kept. Values always come back as text
// or null, which the converters in Sentence accept.
QVariant DecodeValue(const std::string& ALine) {
    if (ALine == "NULL") return {};
    QString t = QString::fromStdString(ALine);
    if (!t.startsWith(u'\\')) return t;
    QString out;
    for (qsizetype i = 1; i < t.size(); ++i) {
        if (t[i] == u'\\' && i + 1 < t.size()) {
            QChar n = t[++i];
            out += n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
        } else {
            out += t[i];
        }
    }
    return out;
}

int ParseNumber(const std::string& ALine) {
    std::string line = ALine;
    // The carriage return is dropped so files with CRLF lines still read.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
        std::size_t used = 0;
        int n = std::stoi(line, &used);
        // The whole line must be the number: "12x" fails, and empty or out-of-range lines fail
        // through the caught stoi exception.
        if (used == line.size()) return n;
    } catch (const std::exception&) {
    }
    throw Exception("'" + line + "' não é um valor inteiro válido");
}

int ReadNumber(std::istream& AIn) {
    std::string line;
    if (!std::getline(AIn, line)) throw Exception("Fim inesperado do arquivo de filtro");
    return ParseNumber(line);
}

} // namespace

// Each column's ID is its model position, and its caption is the model's header text.
std::vector<TFilterColumn> FilterColumnsOf(const TGridRowsModel& AModel) {
    std::vector<TFilterColumn> out;
    for (int c = 0; c < AModel.columnCount(); ++c) {
        const TGridColumnInfo& info = AModel.Columns()[std::size_t(c)];
        TFilterColumn col{c, info.Name.toStdString(), AModel.headerData(c, Qt::Horizontal).toString().toStdString(),
                          info.Kind, nullptr};
        // Reference columns compare the column's own property as the key, with the class found
        // from the column's reference class name.
        if (info.Kind == TGridKind::gkRef)
            col.Aux = std::make_shared<TAuxObjFilter>(
                TAuxObjFilter{info.Name.toStdString(), GetClass(info.RefClass.toStdString()), 0});
        out.push_back(std::move(col));
    }
    return out;
}

// ---- TProposicao ----

TProposicao::TProposicao(TDataObjectClass AClass) : fClass(AClass) {
    if (!AClass) throw Exception("Erro - DataClass está nula");
}

// The operator and value are reset because the new column may not offer the old operator.
void TProposicao::SetColumn(const TFilterColumn* AColumn) {
    fColumn = AColumn;
    fOperator = toNenhum;
    fValue = QVariant();
}

bool TProposicao::FieldIsObject() const { return fColumn && fColumn->Aux; }
bool TProposicao::FieldIsEnum() const { return fColumn && fColumn->Kind == TGridKind::gkEnum; }

// Equal and different come first for every column, and object columns get only those. Text adds
// contains and starts-with. Numbers and dates add the four comparisons, and dates also get days
// ago and ahead. Other kinds get only the first two.
std::vector<std::pair<std::string, TProposicao::TOperator>> TProposicao::getOperatorsList() const {
    std::vector<std::pair<std::string, TOperator>> out;
    if (!fColumn) return out;
    for (TOperator o : {toIgual, toDiferente}) out.emplace_back(OperToName(o), o);
    if (FieldIsObject()) return out;
    TGridKind k = fColumn->Kind;
    if (k == TGridKind::gkText) {
        for (TOperator o : {toContem, toComecaCom}) out.emplace_back(OperToName(o), o);
    } else if (k == TGridKind::gkInt || k == TGridKind::gkFloat || k == TGridKind::gkCurrency || IsDateKind(k)) {
        for (TOperator o : {toMaior, toMenor, toMaiorIgual, toMenorIgual}) out.emplace_back(OperToName(o), o);
        if (IsDateKind(k))
            for (TOperator o : {toDiasAtras, toDiasAFrente}) out.emplace_back(OperToName(o), o);
    }
    return out;
}

std::string TProposicao::OperToName(TOperator AOperator) {
    switch (AOperator) {
    case toIgual: return "igual";
    case toMenor: return "menor";
    case toMaior: return "maior";
    case toMenorIgual: return "menor ou igual";
    case toMaiorIgual: return "maior ou igual";
    case toDiferente: return "Diferente";
    case toContem: return "Contém";
    case toComecaCom: return "Começa com";
    case toDiasAtras: return "Dias atrás";
    case toDiasAFrente: return "Dias a frente";
    default: return {};
    }
}

// The operators of the server's condition language: containment and prefix instead of a LIKE
// pattern, so the user's % and _ are plain characters.
std::string TProposicao::OperToSymbol() const {
    switch (fOperator) {
    case toIgual: return "=";
    case toMenor: return "<";
    case toMaior: return ">";
    case toMenorIgual: return "<=";
    case toMaiorIgual: return ">=";
    case toDiferente: return "<>";
    case toContem: return "CONTAINING";
    case toComecaCom: return "STARTING";
    case toIs: return "IS";
    // "N days ago" means on or after today minus N, and "N days ahead" means on or before today
    // plus N.
    case toDiasAtras: return ">=";
    case toDiasAFrente: return "<=";
    default: return {};
    }
}

std::string TProposicao::Sentence(const QDate& AToday) const {
    if (!fColumn) throw Exception("Proposição sem coluna");
    const std::string conn = fTipoConectivo == tcOU ? "or " : "and ";
    const TFilterColumn& col = *fColumn;
    if (FieldIsObject()) {
        // For reference columns a null value gives IS NULL whatever the operator. Otherwise the
        // stored reference is compared, not the value.
        if (fValue.isNull()) return conn + col.Aux->KeyName + " IS NULL";
        if (fOperator != toIgual && fOperator != toDiferente)
            throw Exception("Operador não permitido em " + col.Caption + ": " + OperToName(fOperator));
        return conn + col.Aux->KeyName + " " + OperToSymbol() + " " + std::to_string(fRef);
    }
    // A null value gives IS NULL for any operator, even an unchosen one.
    if (fValue.isNull() || fOperator == toIs) return conn + col.Property + " IS NULL";
    switch (fOperator) {
    case toNenhum: throw Exception("Operador não escolhido em " + col.Caption);
    case toContem:
    case toComecaCom:
        if (col.Kind != TGridKind::gkText)
            throw Exception("Operador não permitido em " + col.Caption + ": " + OperToName(fOperator));
        return conn + col.Property + " " + OperToSymbol() + " " + Quoted(fValue.toString());
    case toDiasAtras:
    case toDiasAFrente: {
        if (!IsDateKind(col.Kind)) throw Exception("Operador não permitido em " + col.Caption + ": " + OperToName(fOperator));
        long long days = IntegerOf(col, fValue);
        // With 7 days, Dias atrás gives >= today minus 7 and Dias a frente gives <= today plus 7.
        QDate d = AToday.addDays(fOperator == toDiasAtras ? -days : days);
        return conn + col.Property + " " + OperToSymbol() + " '" + d.toString(Qt::ISODate).toStdString() + "'";
    }
    default:
        if (col.Kind == TGridKind::gkBool) {
            // True is stored as -1 (any non-zero reads true): booleans compare with zero.
            if (fOperator != toIgual && fOperator != toDiferente)
                throw Exception("Operador não permitido em " + col.Caption + ": " + OperToName(fOperator));
            // A false value with Diferente counts as true and gives "<> 0".
            bool isTrue = BoolOf(col, fValue) == (fOperator == toIgual);
            return conn + col.Property + (isTrue ? " <> 0" : " = 0");
        }
        // Literal checks the value against the column's kind and throws when it does not fit.
        return conn + col.Property + " " + OperToSymbol() + " " + Literal(col, fValue);
    }
}

// ---- TFilterParvona ----

void TFilterParvona::Add(std::unique_ptr<TProposicao> AProposition) {
    // A null pointer is dropped.
    if (AProposition) fProposicoes.push_back(std::move(AProposition));
}

void TFilterParvona::Del(int AIndex) {
    // An out-of-range index is ignored.
    if (AIndex >= 0 && AIndex < Count()) fProposicoes.erase(fProposicoes.begin() + AIndex);
}

TProposicao* TFilterParvona::Get(int AIndex) const {
    return AIndex >= 0 && AIndex < Count() ? fProposicoes[std::size_t(AIndex)].get() : nullptr;
}

void TFilterParvona::Assign(const TFilterParvona& AFilter) {
    if (&AFilter == this) return;
    Name = AFilter.Name;
    Clear();
    // Each copy keeps pointing at the same column as its source.
    for (const auto& p : AFilter.fProposicoes) fProposicoes.push_back(std::make_unique<TProposicao>(*p));
}

std::string TFilterParvona::Sentence(const QDate& AToday) const {
    std::string out;
    try {
        // Terms are joined with single spaces; the first failure stops the join and is rethrown
        // with the prefix.
        for (const auto& p : fProposicoes) out += (out.empty() ? "" : " ") + p->Sentence(AToday);
    } catch (const std::exception& e) {
        throw Exception(std::string("Filtro inválido\n") + e.what());
    }
    // The first proposition's connective goes.
    if (!out.empty()) out.erase(0, out.find(' ') + 1);
    return out;
}

void TFilterParvona::SavePresetToFile(const std::string& AFileName) const {
    // Binary mode writes "\n" as it is on every platform.
    std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception("Não foi possível gravar o filtro: " + AFileName);
    out << Count() << "\n";
    for (const auto& p : fProposicoes) {
        // A proposition without a column is saved with ID -1. The operator is saved as its enum
        // index, so reordering TOperator changes what saved files mean.
        out << (p->Column() ? p->Column()->ID : -1) << "\n" << int(p->Op()) << "\n" << EncodeValue(p->Value()) << "\n";
        // The loader decides whether this line exists from the column it finds for the ID, so
        // loading needs the same columns as saving.
        if (p->FieldIsObject()) out << p->Ref() << "\n";
    }
    // The connectives follow every proposition, one line each (1 for "or"): a reader that stops
    // after the propositions still reads the file, and a file without them loads with "and".
    for (const auto& p : fProposicoes) out << (p->Conectivo() == TProposicao::tcOU ? 1 : 0) << "\n";
    // A failed write shows up on flush.
    if (!out.flush()) throw Exception("Não foi possível gravar o filtro: " + AFileName);
}

void TFilterParvona::LoadPresetFromFile(const std::string& AFileName, const std::vector<TFilterColumn>& AColumns) {
    std::ifstream in(AFileName, std::ios::binary);
    if (!in) throw Exception("Arquivo de filtro inexistente: " + AFileName);
    int n = ReadNumber(in);
    std::vector<std::unique_ptr<TProposicao>> read;
    for (int i = 0; i < n; ++i) {
        // Each loaded proposition gets the base data object class.
        auto p = std::make_unique<TProposicao>(&TBaseDataObject::StaticClass());
        int id = ReadNumber(in);
        // An unknown ID leaves the proposition without a column, and its Sentence then throws.
        for (const auto& c : AColumns)
            if (c.ID == id) {
                // SetColumn resets the operator and value, so it must come before SetOp and
                // SetValue.
                p->SetColumn(&c);
                break;
            }
        int op = ReadNumber(in);
        // The operator must lie between 0 and toNenhum.
        if (op < 0 || op > TProposicao::toNenhum) throw Exception("Operador inválido no filtro: " + std::to_string(op));
        p->SetOp(TProposicao::TOperator(op));
        std::string line;
        if (!std::getline(in, line)) throw Exception("Fim inesperado do arquivo de filtro");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        p->SetValue(DecodeValue(line));
        if (p->FieldIsObject()) p->SetRef(ReadNumber(in));
        read.push_back(std::move(p));
    }
    std::string line;
    for (auto& p : read) {
        // When the connective lines run out, the rest stay "and"; a line that is not a number
        // throws.
        if (!std::getline(in, line)) break;
        p->SetConectivo(ParseNumber(line) == 1 ? TProposicao::tcOU : TProposicao::tcAND);
    }
    // A file that fails half-way adds nothing.
    for (auto& p : read) fProposicoes.push_back(std::move(p));
}

} // namespace kv
