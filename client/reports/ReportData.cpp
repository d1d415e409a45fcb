/*
 * A dataset holds field names and rows of cells, each with display text and an optional number. It
 * is filled either from chosen columns of an item model or from the readable RTTI properties of
 * data objects. AddRow fits every row to the field count, and AddComputedField extends the
 * existing rows with one evaluated column.
 */
#include "reports/ReportData.hpp"

#include <QAbstractItemModel>

#include "controls/KvGuiUtils.hpp"
#include "dataobjects/BaseDataObject.hpp"
#include "expressions/AvaliadorExpressao.hpp"

namespace kv::report {

int TReportDataset::FieldIndex(const QString& AName) const {
    for (int i = 0; i < fFields.size(); ++i)
        if (fFields[i].compare(AName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TReportDataset::AddRow(std::vector<TReportValue> ARow) {
    // Short rows are padded with empty cells and long rows are cut: with 3 fields, a row of 5
    // values keeps the first 3. Rows added after AddComputedField get an empty cell in that
    // column, because the expression is not evaluated for them.
    ARow.resize(size_t(fFields.size()));
    fRows.push_back(std::move(ARow));
}

void TReportDataset::AddComputedField(const QString& AName, const QString& AExpression) {
    const std::string expr = AExpression.toStdString();
    TAvaliadorExpressao eval;
    for (auto& row : fRows) {
        for (int f = 0; f < fFields.size(); ++f) {
            const TReportValue& v = row[size_t(f)];
            // Every field is set again for each row, so no value carries over from the previous
            // row. Numbers are formatted for the formula, and other cells are passed as their
            // text.
            eval.SetVariable('@' + fFields[f].toStdString(),
                             v.Number ? FormatarNumeroFormula(*v.Number) : v.Text.toStdString());
        }
        TReportValue out;
        const std::string result = eval.Execute(expr, {});
        out.Text = QString::fromStdString(result);
        // The result's text is always kept; the cell becomes a number only when the result parses
        // as one.
        if (double d; LerNumeroFormula(result, d)) out.Number = d;
        row.push_back(std::move(out));
    }
    fFields << AName;
}

TReportDataset DatasetFromModel(const QAbstractItemModel& AModel, const std::vector<TModelColumn>& AColumns) {
    QStringList fields;
    for (const auto& c : AColumns) fields << c.Title;
    TReportDataset out(fields);
    for (int r = 0, n = AModel.rowCount(); r < n; ++r) {
        std::vector<TReportValue> row;
        row.reserve(AColumns.size());
        for (const auto& c : AColumns) {
            const QModelIndex i = AModel.index(r, c.Column);
            TReportValue v{AModel.data(i, Qt::DisplayRole).toString(), std::nullopt};
            const QVariant edit = AModel.data(i, Qt::EditRole);
            // Only a numeric edit value makes the cell numeric; any other column keeps just its
            // display text.
            const auto type = edit.metaType().id();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
                type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float)
                v.Number = edit.toDouble();
            row.push_back(std::move(v));
        }
        out.AddRow(std::move(row));
    }
    return out;
}

namespace {

bool IsNumber(const TRttiProperty& AProp) {
    const auto t = AProp.TypeName();
    // Date and time properties stay text-only even when their kind would count as numeric.
    if (t == "TDate" || t == "TDateTime" || t == "TTime") return false;
    return AProp.Kind() == TTypeKind::tkInteger || AProp.Kind() == TTypeKind::tkInt64 || AProp.Kind() == TTypeKind::tkFloat;
}

} // namespace

TReportDataset DatasetFromObjects(const TClassInfo& AClass, const std::vector<const TBaseDataObject*>& AObjects) {
    std::vector<const TRttiProperty*> props;
    QStringList fields;
    for (const TRttiProperty* p : AClass.GetProperties()) {
        // Class and pointer properties are skipped; the remaining fields follow the order
        // GetProperties returns.
        if (!p->IsReadable() || p->Kind() == TTypeKind::tkClass || p->Kind() == TTypeKind::tkPointer) continue;
        props.push_back(p);
        fields << QString::fromStdString(p->Name());
    }
    TReportDataset out(fields);
    for (const TBaseDataObject* o : AObjects) {
        std::vector<TReportValue> row;
        for (const TRttiProperty* p : props) {
            const TValue v = p->GetValue(o);
            TReportValue cell{QString::fromStdString(ValueToStr(v, 2)), std::nullopt};
            if (IsNumber(*p)) cell.Number = v.AsFloat();
            row.push_back(std::move(cell));
        }
        out.AddRow(std::move(row));
    }
    return out;
}

} // namespace kv::report
