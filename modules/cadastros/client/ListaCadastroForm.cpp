#include "ListaCadastroForm.hpp"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TListaCadastroForm::TListaCadastroForm(QWidget* AParent, std::string ATitulo, TDataObjectClass AClass,
                                       const std::vector<TListaColuna>& AColunas, std::string AEditor)
    : TKvForm(AParent), fClass(AClass), fContainer(new TKvContainer(this)) {
    setWindowTitle(QString::fromStdString(ATitulo));
    setObjectName(QString::fromStdString("Lista" + AClass->ClassName()));
    fContainer->setObjectName(QStringLiteral("Lista"));
    fContainer->Dataclass = AClass;
    fContainer->DataClassName = AClass->QualifiedClassName();
    fContainer->EditorClass = std::move(AEditor);
    fContainer->TitleRel = ATitulo;
    fContainer->SetShowDuplicateButton(true);
    for (const auto& c : AColunas) fContainer->Properties.Add({c.Propriedade, c.Titulo, c.Largura});
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Fechar"));
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fContainer, 1);
    layout->addWidget(buttons);
    resize(720, 460);
}

} // namespace kv
