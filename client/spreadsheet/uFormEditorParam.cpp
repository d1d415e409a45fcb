/*
 * Edits one parameter: its identifier, label and type, a class for object parameters, and a
 * default value held in a frame built for the chosen type. Changing the type replaces the frame,
 * so Carregar sets the type before the value, and Salvar reads the value from whichever frame is
 * current. accept refuses a name the owner reports as taken, or a value the frame calls invalid.
 */
#include "spreadsheet/uFormEditorParam.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "spreadsheet/uFrameParam.hpp"
#include "widgets/DialogButtons.hpp"

namespace kv {

namespace {
constexpr int kLabelWidth = 87;
} // namespace

TFormEditorParam::TFormEditorParam(const std::vector<std::string>& AClasses, std::function<bool(const std::string&)> ANomeOcupado,
                                   QWidget* AParent)
    : QDialog(AParent), fNomeOcupado(std::move(ANomeOcupado)) {
    setWindowTitle(tr("Parâmetro"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    fEdit1 = new QLineEdit(this);
    fEdit2 = new QLineEdit(this);
    fComboBox1 = new QComboBox(this);
    // Entries follow TipoParametroArray, so a combo index converts straight to TTipoParametro.
    for (const char* t : TipoParametroArray) fComboBox1->addItem(QString::fromUtf8(t));
    form->addRow(tr("Identificador"), fEdit1);
    form->addRow(tr("Rótulo"), fEdit2);
    form->addRow(tr("Tipo"), fComboBox1);
    lay->addLayout(form);
    fPanel1 = new QWidget(this);
    auto* p1 = new QHBoxLayout(fPanel1);
    p1->setContentsMargins(0, 0, 0, 0);
    auto* classe = new QLabel(tr("Classe"), fPanel1);
    classe->setFixedWidth(kLabelWidth);
    fComboBox2 = new QComboBox(fPanel1);
    for (const std::string& c : AClasses) fComboBox2->addItem(QString::fromStdString(c));
    // Starts with no class selected, so currentText is empty until one is chosen.
    fComboBox2->setCurrentIndex(-1);
    p1->addWidget(classe);
    p1->addWidget(fComboBox2, 1);
    lay->addWidget(fPanel1);
    fFrameArea = new QVBoxLayout;
    lay->addLayout(fFrameArea);
    lay->addStretch();
    lay->addWidget(NewDialogButtons(this, tr("Ok")));
    connect(fComboBox1, &QComboBox::currentIndexChanged, this, &TFormEditorParam::TipoAlterado);
    connect(fComboBox2, &QComboBox::currentTextChanged, this, &TFormEditorParam::ClasseAlterada);
    // Builds the first frame before resizing, so that sizeHint includes it.
    TipoAlterado();
    resize(420, sizeHint().height());
}

void TFormEditorParam::TipoAlterado() {
    // Deleting the old frame also takes it out of fFrameArea before the new one is added.
    delete fFrame;
    // An unselected combo (-1) counts as the first type.
    const int tipo = std::max(0, fComboBox1->currentIndex());
    fPanel1->setVisible(tipo == int(TTipoParametro::tpObjeto));
    fFrame = CreateFrameParam(TTipoParametro(tipo), this);
    fFrame->setRotulo(tr("Valor padrão").toStdString());
    fFrame->setValor({});
    fFrame->SetLabelWidth(kLabelWidth);
    fFrameArea->addWidget(fFrame);
    fFrame->show();
    // Hands the new frame the class already chosen, in case it is an object frame.
    ClasseAlterada();
}

void TFormEditorParam::ClasseAlterada() {
    // Only an object frame carries a class; for any other type the change is ignored.
    if (auto* o = dynamic_cast<TFrameParamObjeto*>(fFrame)) o->Classe = fComboBox2->currentText().toStdString();
}

void TFormEditorParam::Carregar(const TParametro& AParametro) {
    fEdit1->setText(QString::fromStdString(AParametro.Nome));
    fEdit2->setText(QString::fromStdString(AParametro.Rotulo));
    fComboBox1->setCurrentIndex(int(AParametro.Tipo));
    // currentIndexChanged fires only when the index actually changes, so TipoAlterado is called
    // here to be sure a fresh frame exists. The value is set after it, because the call replaces
    // the frame.
    TipoAlterado();
    fFrame->setValor(AParametro.Valor);
    // A class missing from the list makes findText return -1, which clears the selection.
    fComboBox2->setCurrentIndex(fComboBox2->findText(QString::fromStdString(AParametro.Classe)));
    ClasseAlterada();
}

void TFormEditorParam::Salvar(TParametro& AParametro) const {
    AParametro.Nome = fEdit1->text().toStdString();
    AParametro.Rotulo = fEdit2->text().toStdString();
    AParametro.Tipo = TTipoParametro(std::max(0, fComboBox1->currentIndex()));
    // The class is saved for every type, empty when none is selected.
    AParametro.Classe = fComboBox2->currentText().toStdString();
    AParametro.Valor = fFrame->getValor();
}

void TFormEditorParam::accept() {
    QString erro;
    // The name is checked first; only a free name goes on to the frame's own check, whose
    // non-empty text becomes the error.
    if (fNomeOcupado && fNomeOcupado(fEdit1->text().toStdString())) erro = tr("Este nome já está sendo utilizado");
    else erro = fFrame->Invalido();
    if (!erro.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), erro);
        // Returning without QDialog::accept keeps the dialog open so the fields can be corrected.
        return;
    }
    QDialog::accept();
}

} // namespace kv
