/*
 * Shows a sheet's parameters as rows and owns them in fParametros while the dialog is open. Each
 * row stores the address of its parameter in the user-role data of column 0, and RowParametro
 * turns that back into a pointer. Novo, Editar and Excluir find the parameter through the current
 * row, open TFormEditorParam for it and refresh the row from it. TakeParametros rebuilds the
 * vector in the rows' visual order and empties the form.
 */
#include "spreadsheet/uFormListParam.hpp"

#include <QLineEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "spreadsheet/uFormEditorParam.hpp"

namespace kv {

TFormListParam::TFormListParam(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(tr("Parâmetros"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->addAction(tr("Novo"), this, &TFormListParam::Novo);
    bar->addAction(tr("Excluir"), this, &TFormListParam::Excluir);
    bar->addAction(tr("Editar"), this, &TFormListParam::Editar);
    lay->addWidget(bar);
    fList = new QTreeWidget(this);
    fList->setRootIsDecorated(false);
    fList->setHeaderLabels({tr("Identificador"), tr("Rótulo"), tr("Tipo")});
    for (int i = 0; i < 3; ++i) fList->setColumnWidth(i, 120);
    fList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click on a row opens it for editing, like the Editar action.
    connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] { Editar(); });
    lay->addWidget(fList);
    resize(400, 300);
}

// Rows and owned parameters are cleared together, so every row keeps pointing at a parameter that
// is still owned.
void TFormListParam::SetParametros(std::vector<std::unique_ptr<TParametro>> AParametros) {
    fList->clear();
    fParametros.clear();
    for (auto& p : AParametros) AddRow(std::move(p));
}

std::vector<std::unique_ptr<TParametro>> TFormListParam::TakeParametros() {
    std::vector<std::unique_ptr<TParametro>> out;
    for (int i = 0; i < fList->topLevelItemCount(); ++i) {
        TParametro* p = RowParametro(fList->topLevelItem(i));
        // The row's stored address is matched against the owned pointers to move the right one
        // out.
        auto it = std::find_if(fParametros.begin(), fParametros.end(), [p](const auto& q) { return q.get() == p; });
        out.push_back(std::move(*it));
    }
    fParametros.clear();
    fList->clear();
    return out;
}

void TFormListParam::AddRow(std::unique_ptr<TParametro> AParametro) {
    auto* item = new QTreeWidgetItem(fList);
    // Only the address is stored; the parameter stays owned by fParametros, which the next line
    // fills.
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(AParametro.get())));
    ShowRow(item, *AParametro);
    fParametros.push_back(std::move(AParametro));
}

void TFormListParam::ShowRow(QTreeWidgetItem* AItem, const TParametro& AParametro) {
    AItem->setText(0, QString::fromStdString(AParametro.Nome));
    AItem->setText(1, QString::fromStdString(AParametro.Rotulo));
    // The type's label is looked up by the enum's integer value.
    AItem->setText(2, QString::fromUtf8(TipoParametroArray[int(AParametro.Tipo)]));
}

TParametro* TFormListParam::RowParametro(QTreeWidgetItem* AItem) const {
    return reinterpret_cast<TParametro*>(AItem->data(0, Qt::UserRole).value<quintptr>());
}

// AExceto lets an edited parameter keep its own name; passing nullptr makes every existing name
// count as taken.
bool TFormListParam::NomeOcupado(const std::string& ANome, const TParametro* AExceto) const {
    return std::any_of(fParametros.begin(), fParametros.end(),
                       [&](const auto& p) { return p.get() != AExceto && p->Nome == ANome; });
}

void TFormListParam::Novo() {
    TFormEditorParam editor(Classes, [this](const std::string& n) { return NomeOcupado(n, nullptr); }, this);
    // The default name counts existing rows, e.g. two rows give "param3"; both line edits start
    // with it.
    const QString nome = QStringLiteral("param%1").arg(fList->topLevelItemCount() + 1);
    editor.Edit1()->setText(nome);
    editor.Edit2()->setText(nome);
    if (editor.exec() != QDialog::Accepted) return;
    auto p = std::make_unique<TParametro>();
    editor.Salvar(*p);
    AddRow(std::move(p));
}

void TFormListParam::Editar() {
    QTreeWidgetItem* item = fList->currentItem();
    if (!item) return;
    TParametro* p = RowParametro(item);
    // The edited parameter is excluded from the name check so saving it unchanged is not refused.
    TFormEditorParam editor(Classes, [this, p](const std::string& n) { return NomeOcupado(n, p); }, this);
    editor.Carregar(*p);
    if (editor.exec() != QDialog::Accepted) return;
    editor.Salvar(*p);
    ShowRow(item, *p);
}

void TFormListParam::Excluir() {
    QTreeWidgetItem* item = fList->currentItem();
    if (!item) return;
    TParametro* p = RowParametro(item);
    // Deleting the item removes its row; the owning pointer is erased next, which releases the
    // parameter.
    delete item;
    std::erase_if(fParametros, [p](const auto& q) { return q.get() == p; });
}

} // namespace kv
