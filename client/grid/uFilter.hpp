#pragma once
// The filters of list windows: propositions of a column, an operator and a value, joined by
// "and" or "or", turned into a condition of the server's condition language (property names,
// no parentheses, dates as 'yyyy-mm-dd', numbers checked, texts quoted), and kept by users in
// preset files. Plain C++ over the list's column metadata; no Qt widgets.
#include <QDate>
#include <QVariant>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataobjects/BaseDataObject.hpp"
#include "grid/GridRowsModel.hpp"

namespace kv {

// Marks a column as a reference to data objects: the key property compared and its class.
struct TAuxObjFilter {
    std::string KeyName;
    TDataObjectClass Classe = nullptr;
    int Value = 0;
};

// A column a filter can name: its identifier in presets, property, title and kind.
struct TFilterColumn {
    int ID = 0;
    std::string Property;
    std::string Caption;
    TGridKind Kind = TGridKind::gkText;
    std::shared_ptr<TAuxObjFilter> Aux;   // set for references
};
// The columns of a list's rows; the identifier is the column's position.
std::vector<TFilterColumn> FilterColumnsOf(const TGridRowsModel& AModel);

class TProposicao {
public:
    enum TOperator { toIgual, toMenor, toMaior, toMenorIgual, toMaiorIgual, toDiferente, toContem, toComecaCom, toIs,
                     toDiasAtras, toDiasAFrente, toNenhum };
    enum TTipoConectivo { tcAND, tcOU };

    // "Erro - DataClass está nula" without a class.
    explicit TProposicao(TDataObjectClass AClass);

    const TFilterColumn* Column() const { return fColumn; }
    // Also resets the operator and the value.
    void SetColumn(const TFilterColumn* AColumn);
    // Null when unset. Texts as QString, numbers as numbers or text, dates as QDate, booleans as
    // bool; for Dias atrás/a frente the number of days.
    const QVariant& Value() const { return fValue; }
    void SetValue(const QVariant& AValue) { fValue = AValue; }
    TOperator Op() const { return fOperator; }
    void SetOp(TOperator AValue) { fOperator = AValue; }
    int Ref() const { return fRef; }
    void SetRef(int AValue) { fRef = AValue; }
    TDataObjectClass Classe() const { return fClass; }
    TTipoConectivo Conectivo() const { return fTipoConectivo; }
    void SetConectivo(TTipoConectivo AValue) { fTipoConectivo = AValue; }

    bool FieldIsObject() const;
    bool FieldIsEnum() const;
    // The operators offered for the column, with their names; empty without a column.
    std::vector<std::pair<std::string, TOperator>> getOperatorsList() const;
    static std::string OperToName(TOperator AOperator);
    std::string OperToSymbol() const;
    // The connective and the term, e.g. "and Nome CONTAINING 'Silva'"; a value that does not fit
    // the column raises.
    std::string Sentence(const QDate& AToday = QDate::currentDate()) const;

private:
    const TFilterColumn* fColumn = nullptr;
    QVariant fValue;
    TOperator fOperator = toNenhum;
    int fRef = -1;
    TDataObjectClass fClass;
    TTipoConectivo fTipoConectivo = tcAND;
};

class TFilterParvona {
public:
    TFilterParvona() = default;
    TFilterParvona(const TFilterParvona&) = delete;
    TFilterParvona& operator=(const TFilterParvona&) = delete;

    std::string Name = "None";

    // Ignores none.
    void Add(std::unique_ptr<TProposicao> AProposition);
    void Del(int AIndex);
    // None when the index is out of range.
    TProposicao* Get(int AIndex) const;
    int Count() const { return int(fProposicoes.size()); }
    bool isEmpty() const { return fProposicoes.empty(); }
    void Clear() { fProposicoes.clear(); }
    // Takes the name and copies of the other's propositions.
    void Assign(const TFilterParvona& AFilter);
    // The condition for the server; empty for an empty filter. Fails with "Filtro inválido"
    // and the reason on the next line.
    std::string Sentence(const QDate& AToday = QDate::currentDate()) const;
    // Appends the file's propositions, their columns found by identifier in AColumns.
    void LoadPresetFromFile(const std::string& AFileName, const std::vector<TFilterColumn>& AColumns);
    void SavePresetToFile(const std::string& AFileName) const;

private:
    std::vector<std::unique_ptr<TProposicao>> fProposicoes;
};

} // namespace kv
