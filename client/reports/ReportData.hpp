#pragma once
// What a report prints: named variables (texts printed as written, never read as fields or
// expressions) and named datasets, each a snapshot of rows taken on the GUI thread, so the
// worker that lays the report out never touches a model or a data object. Plain values.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "dataobjects/Rtti.hpp"

class QAbstractItemModel;

namespace kv::report {

// A cell: the text printed and, for numbers, the value (exports keep numbers as numbers).
struct TReportValue {
    QString Text;
    std::optional<double> Number;
};

class TReportDataset {
public:
    TReportDataset() = default;
    explicit TReportDataset(QStringList AFields) : fFields(std::move(AFields)) {}

    const QStringList& Fields() const { return fFields; }
    int FieldIndex(const QString& AName) const;   // -1 when absent (names compare without case)
    int RowCount() const { return int(fRows.size()); }
    const TReportValue& Value(int ARow, int AField) const { return fRows[size_t(ARow)][size_t(AField)]; }
    void AddRow(std::vector<TReportValue> ARow);
    // A field computed per row by the formula evaluator from the others, named "@Field" in
    // AExpression ("@Valor*2"); its result is a number when it reads as one.
    void AddComputedField(const QString& AName, const QString& AExpression);

private:
    QStringList fFields;
    std::vector<std::vector<TReportValue>> fRows;
};

// The visible columns of a table model, in display order: their titles become the fields and
// every row's display texts the values (a numeric edit value stays a number). The model's
// current row and selection are left alone.
struct TModelColumn {
    int Column = 0;
    QString Title;
};
TReportDataset DatasetFromModel(const QAbstractItemModel& AModel, const std::vector<TModelColumn>& AColumns);

// The readable properties of data objects of one class by reflection: one field per property
// (objects and lists left out), texts in the Brazilian format.
TReportDataset DatasetFromObjects(const TClassInfo& AClass, const std::vector<const TBaseDataObject*>& AObjects);

using TReportVariables = std::map<QString, QString>;
using TReportDatasets = std::map<QString, TReportDataset>;

} // namespace kv::report
