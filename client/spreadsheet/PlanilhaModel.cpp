/*
 * Adapts a TPlanilha to Qt's table model. Counts and cells are read from the sheet on every call
 * and no copy is kept, so views learn of changes only through Reset (size) or Refresh (values).
 * Reads go through Celula, which yields null without a sheet or for an invalid index. Edits leave
 * only through OnEditText; setData never writes the sheet itself.
 */
#include "spreadsheet/PlanilhaModel.hpp"

#include "spreadsheet/PlanilhaQt.hpp"

namespace kv {

// Formulas get their "=" back, so when Expressao() is "A1+B1" the editor opens on "=A1+B1" rather
// than on the computed value; null gives an empty string.
std::string TextoEdicao(const TCelula* ACelula) {
    if (!ACelula) return {};
    return ACelula->isExpressao() ? "=" + ACelula->Expressao() : ACelula->Text();
}

// Resetting around the assignment makes attached views drop every index and query the counts
// again; a null sheet then shows an empty grid.
void TPlanilhaModel::SetPlanilha(TPlanilha* APlanilha) {
    beginResetModel();
    fPlanilha = APlanilha;
    endResetModel();
}

void TPlanilhaModel::Reset() {
    beginResetModel();
    endResetModel();
}

void TPlanilhaModel::Refresh() {
    // The guard avoids building index(-1, -1) for an empty sheet; one signal over the whole
    // rectangle repaints every cell.
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

TCelula* TPlanilhaModel::Celula(const QModelIndex& AIndex) const {
    if (!fPlanilha || !AIndex.isValid()) return nullptr;
    return fPlanilha->Matriz(AIndex.row(), AIndex.column());
}

int TPlanilhaModel::rowCount(const QModelIndex& AParent) const {
    return fPlanilha && !AParent.isValid() ? fPlanilha->NumLinhas() : 0;
}

int TPlanilhaModel::columnCount(const QModelIndex& AParent) const {
    return fPlanilha && !AParent.isValid() ? fPlanilha->NumColunas() : 0;
}

QVariant TPlanilhaModel::data(const QModelIndex& AIndex, int ARole) const {
    const TCelula* c = Celula(AIndex);
    if (!c) return {};
    if (ARole == Qt::DisplayRole) return QString::fromStdString(c->FormatedText());
    if (ARole == Qt::EditRole) return QString::fromStdString(TextoEdicao(c));
    return {};
}

bool TPlanilhaModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
    // Without a handler the edit is refused and the view keeps the old text. With one, true is
    // returned at once, and no dataChanged is emitted here.
    if (ARole != Qt::EditRole || !AIndex.isValid() || !OnEditText) return false;
    OnEditText(AIndex.row(), AIndex.column(), AValue.toString().toStdString());
    return true;
}

Qt::ItemFlags TPlanilhaModel::flags(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QVariant TPlanilhaModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (ARole != Qt::DisplayRole) return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    // Rows are numbered from 1 (row 0 shows 1); columns use ColumnName, which is empty past Z.
    return AOrientation == Qt::Horizontal ? QVariant(ColumnName(ASection)) : QVariant(ASection + 1);
}

} // namespace kv
