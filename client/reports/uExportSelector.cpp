/*
 * Asks the user for one of seven export formats. It returns the row index, or -1 on cancel. The
 * row order matches TRelFrame's export format table: PDF, Excel, HTML, ODT, text, CSV, JPG. The
 * dialog closes as accepted only through Advance, which refuses an empty choice.
 */
#include "reports/uExportSelector.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TExportSelector::TExportSelector(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QStringLiteral("Exportação de relatório"));
    auto* lay = new QVBoxLayout(this);
    fList = new QListWidget(this);
    fList->setObjectName(QStringLiteral("lbFormatos"));
    for (const char* item : {"Exportar para PDF", "Exportar para Excel", "Exportar para HTML", "Exportar para ODT (Writer)",
                             "Exportar para texto simples", "Exportar para CSV", "Exportar para JPG"})
        fList->addItem(QString::fromUtf8(item));
    // Starts with no row chosen, so the user has to pick one explicitly.
    fList->setCurrentRow(-1);
    lay->addWidget(fList);
    fMessage = new QLabel(this);
    fMessage->setStyleSheet(QStringLiteral("color: #b00000"));
    lay->addWidget(fMessage);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next = buttons->addButton(QStringLiteral("&Avançar>>"), QDialogButtonBox::ActionRole);
    next->setObjectName(QStringLiteral("btAvancar"));
    next->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(next, &QPushButton::clicked, this, [this] { Advance(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row (double-click or Enter) goes through the same empty-choice check as the
    // Avançar button.
    connect(fList, &QListWidget::itemActivated, this, [this] { Advance(); });
    lay->addWidget(buttons);
}

// Checks the selection as well as the current row, since a list can have a current row with
// nothing selected.
int TExportSelector::Selected() const { return fList->selectedItems().isEmpty() ? -1 : fList->currentRow(); }

void TExportSelector::Advance() {
    if (Selected() < 0) {
        fMessage->setText(QStringLiteral("Selecione uma opção"));
        fList->setFocus();
        return;
    }
    accept();
}

int TExportSelector::Execute(QWidget* AParent) {
    TExportSelector dialog(AParent);
    return dialog.exec() == QDialog::Accepted ? dialog.Selected() : -1;
}

} // namespace kv
