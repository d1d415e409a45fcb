#pragma once
// The table model of one sheet: one model row per sheet row, one model column per sheet column.
// Shows formatted values, offers a cell's formula ("=…") or text for editing, and hands edits to
// its owner, which writes them into the sheet. GUI thread only.
#include <QAbstractTableModel>
#include <functional>
#include <string>

#include "spreadsheet/ClassesPlanilha.hpp"

namespace kv {

class TPlanilhaModel : public QAbstractTableModel {
public:
    explicit TPlanilhaModel(QObject* AParent = nullptr) : QAbstractTableModel(AParent) {}

    void SetPlanilha(TPlanilha* APlanilha);
    TPlanilha* Planilha() const { return fPlanilha; }
    TCelula* Celula(const QModelIndex& AIndex) const;
    // The sheet's size changed.
    void Reset();
    // The sheet's values or formats changed.
    void Refresh();

    // An in-place editor committed (row, column, text).
    std::function<void(int ARow, int ACol, const std::string& AText)> OnEditText;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    TPlanilha* fPlanilha = nullptr;
};

// The text a cell offers for editing: its formula with "=", else its text.
std::string TextoEdicao(const TCelula* ACelula);

} // namespace kv
