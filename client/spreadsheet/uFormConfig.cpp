/*
 * Builds the "Configurações" dialog from two tabs of edit fields and reads or writes no sheet
 * itself. The owner fills the public fields before showing it and reads them back in the apply
 * procedure, which "Aplicar" and "Ok" both reach through Aplicar.
 */
#include "spreadsheet/uFormConfig.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "spreadsheet/PlanilhaQt.hpp"
#include "widgets/DialogButtons.hpp"

namespace kv {

namespace {
QLineEdit* DigitsEdit(QWidget* AParent, int AMax) {
    auto* e = new QLineEdit(AParent);
    // Only digits within 0..AMax are accepted, and the validator belongs to the edit. An empty
    // field still passes as intermediate input, so the owner can read an empty text.
    e->setValidator(new QIntValidator(0, AMax, e));
    return e;
}
} // namespace

TFormConfig::TFormConfig(QWidget* AOwner, std::function<void()> AOnApply) : QDialog(AOwner), fOnApply(std::move(AOnApply)) {
    setWindowTitle(tr("Configurações"));
    auto* tabs = new QTabWidget(this);
    auto* geral = new QWidget(tabs);
    auto* fg = new QFormLayout(geral);
    // Columns are capped at kMaxNamedColumns (26), since formulas name only A to Z.
    eNumCols = DigitsEdit(geral, kMaxNamedColumns);
    eNumLinhas = DigitsEdit(geral, 1000);
    fg->addRow(tr("Nº de colunas"), eNumCols);
    fg->addRow(tr("Nº de linhas"), eNumLinhas);
    tabs->addTab(geral, tr("Geral"));

    auto* pagina = new QWidget(tabs);
    auto* pl = new QVBoxLayout(pagina);
    auto* papel = new QGroupBox(tr("Papel"), pagina);
    auto* fp = new QFormLayout(papel);
    cbTam = new QComboBox(papel);
    cbTam->addItems({tr("A4"), tr("Personalizado")});
    // Paper size in millimetres, up to 10000.
    eLarg = DigitsEdit(papel, 10000);
    eAlt = DigitsEdit(papel, 10000);
    fp->addRow(cbTam);
    fp->addRow(tr("Largura"), eLarg);
    fp->addRow(tr("Altura"), eAlt);
    pl->addWidget(papel);
    auto* orient = new QGroupBox(tr("Orientação"), pagina);
    auto* ol = new QHBoxLayout(orient);
    rgOrient = new QButtonGroup(this);
    for (const QString& t : {tr("Retrato"), tr("Paisagem")}) {
        auto* b = new QRadioButton(t, orient);
        // Ids follow insertion order, "Retrato" 0 and "Paisagem" 1, which Orientacao and
        // SetOrientacao rely on.
        rgOrient->addButton(b, rgOrient->buttons().size());
        ol->addWidget(b);
    }
    pl->addWidget(orient);
    auto* margens = new QGroupBox(tr("Margens"), pagina);
    auto* fm = new QFormLayout(margens);
    eEsq = DigitsEdit(margens, 1000);
    eDir = DigitsEdit(margens, 1000);
    eSup = DigitsEdit(margens, 1000);
    eInf = DigitsEdit(margens, 1000);
    fm->addRow(tr("Esquerda"), eEsq);
    fm->addRow(tr("Direita"), eDir);
    fm->addRow(tr("Superior"), eSup);
    fm->addRow(tr("Inferior"), eInf);
    pl->addWidget(margens);
    tabs->addTab(pagina, tr("Configurações da página"));

    auto* buttons = NewDialogButtons(this, tr("Ok"), [this] { Aplicar(); });
    QPushButton* aplicar = buttons->addButton(tr("Aplicar"), QDialogButtonBox::ApplyRole);
    connect(aplicar, &QPushButton::clicked, this, &TFormConfig::Aplicar);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(tabs);
    lay->addWidget(buttons);
}

// With no radio checked, checkedId is -1, and it is reported as 0 (portrait).
int TFormConfig::Orientacao() const { return std::max(0, rgOrient->checkedId()); }

void TFormConfig::SetOrientacao(int AValue) {
    // An id with no button leaves the current choice unchanged.
    if (QAbstractButton* b = rgOrient->button(AValue)) b->setChecked(true);
}

void TFormConfig::Aplicar() {
    if (fOnApply) fOnApply();
}

} // namespace kv
