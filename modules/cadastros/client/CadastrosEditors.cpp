/*
 * Builds the record editors of the sample module as form rows of controls, and registers each one
 * under its class name so that lists and invokers can create it by name. Every control carries a
 * property path in PropertyName and an object name equal to that path, and a label whose mnemonic
 * focuses it. RegisterCadastrosEditors and UnregisterCadastrosEditors work on the same seven
 * names, the second through kEditors. TUsuarioGeralEditor extends the user editor by appending
 * rows to the layout that the base constructor already installed.
 */
#include "CadastrosEditors.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/KvChoiceControls.hpp"
#include "controls/KvContainerList.hpp"
#include "controls/KvEdits.hpp"
#include "controls/KvObjectInvoker.hpp"
#include "controls/KvPanel.hpp"
#include "entities/ClassesGeral.hpp"
#include "forms/uSearchResultForm.hpp"
#include "grid/KvContainer.hpp"

namespace kv {

namespace {

// A control bound to a property path, named after it, on a form row with a mnemonic label.
template <class T>
T* Bound(QWidget* AParent, QFormLayout* ARows, const char* ALabel, const std::string& APath) {
    // The path may be dotted, as "Endereco.CEP", to reach a field of a part of the edited object.
    auto* c = new T(AParent);
    c->PropertyName = APath;
    c->setObjectName(QString::fromStdString(APath));
    auto* label = new QLabel(QString::fromUtf8(ALabel), AParent);
    // The buddy makes the label's mnemonic focus the control: "&Nome:" gives Alt+N.
    label->setBuddy(c);
    ARows->addRow(label, c);
    return c;
}

QFormLayout* Rows(QWidget* AParent) {
    // Built with a parent, the form layout becomes that widget's layout, which TUsuarioGeralEditor
    // reads back later.
    auto* rows = new QFormLayout(AParent);
    // Every field that is not of fixed size stretches to the row's width.
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return rows;
}

// Must hold the same names as RegisterCadastrosEditors; a name missing here would stay registered
// after unregistering.
const char* const kEditors[] = {"TEstadoEditor",      "TMunicipioEditor",      "TUsuarioEditor",  "TUsuarioGeralEditor",
                                "TEstabUserEditor",   "TResponsavelEditor",    "TEstabelecimentoEditor"};

} // namespace

void RegisterCadastrosEditors() {
    RegisterKvForm("TEstadoEditor", [](QWidget* O) -> TKvForm* { return new TEstadoEditor(O); });
    RegisterKvForm("TMunicipioEditor", [](QWidget* O) -> TKvForm* { return new TMunicipioEditor(O); });
    RegisterKvForm("TUsuarioEditor", [](QWidget* O) -> TKvForm* { return new TUsuarioEditor(O); });
    RegisterKvForm("TUsuarioGeralEditor", [](QWidget* O) -> TKvForm* { return new TUsuarioGeralEditor(O); });
    RegisterKvForm("TEstabUserEditor", [](QWidget* O) -> TKvForm* { return new TEstabUserEditor(O); });
    RegisterKvForm("TResponsavelEditor", [](QWidget* O) -> TKvForm* { return new TResponsavelEditor(O); });
    RegisterKvForm("TEstabelecimentoEditor", [](QWidget* O) -> TKvForm* { return new TEstabelecimentoEditor(O); });
}

void UnregisterCadastrosEditors() {
    for (const char* name : kEditors) UnregisterKvForm(name);
}

TEstadoEditor::TEstadoEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Estado"));
    auto* rows = Rows(pnlPrincipal());
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Nome:", "Nome");
    // Two characters for the abbreviation and eight for the UF code.
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Sigla:", "Sigla")->setMaxLength(2);
    Bound<TKvEdit>(pnlPrincipal(), rows, "Código &UF:", "codUF")->setMaxLength(8);
}

TMunicipioEditor::TMunicipioEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Município"));
    auto* rows = Rows(pnlPrincipal());
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Nome:", "Nome");
    Bound<TKvEdit>(pnlPrincipal(), rows, "Código &IBGE:", "codIBGE")->setMaxLength(8);
    // The choices are TEstado records shown by their Nome.
    auto* estado = Bound<TKvComboBox>(pnlPrincipal(), rows, "&Estado:", "Estado");
    estado->DataClass = &TEstado::StaticClass();
    estado->RefPropertyName = "Nome";
}

TUsuarioEditor::TUsuarioEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Usuário"));
    auto* rows = Rows(pnlPrincipal());
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Login:", "UserName");
    // The level is limited to 0 through 9.
    Bound<TKvUpDown>(pnlPrincipal(), rows, "&Nível:", "Nivel")->setRange(0, 9);
    Bound<TKvCheckBox>(pnlPrincipal(), rows, "&Inativo:", "Inativo");
}

TUsuarioGeralEditor::TUsuarioGeralEditor(QWidget* AParent) : TUsuarioEditor(AParent) {
    // The base constructor has already installed a QFormLayout on pnlPrincipal through Rows, which
    // this cast relies on.
    auto* rows = static_cast<QFormLayout*>(pnlPrincipal()->layout());
    // Not made through Bound: the group carries its own title and fills a whole row without a
    // label.
    auto* modo = new TKvRadioGroup(pnlPrincipal());
    modo->PropertyName = "EstabRestrictMode";
    modo->setObjectName(QStringLiteral("EstabRestrictMode"));
    modo->setTitle(QStringLiteral("Estabelecimentos da lista"));
    rows->addRow(modo);
    // Each item is a TEstabUser edited by the editor registered as "TEstabUserEditor", so
    // registration must come first.
    fEstabelecimentos = new TKvContainerList(pnlPrincipal());
    fEstabelecimentos->PropertyName = "RestrictedsEstabs";
    fEstabelecimentos->setObjectName(QStringLiteral("RestrictedsEstabs"));
    fEstabelecimentos->DataClass = &TEstabUser::StaticClass();
    fEstabelecimentos->EditorClass = "TEstabUserEditor";
    fEstabelecimentos->SetColumns({QStringLiteral("Estabelecimento")});
    // Column 0 shows the name of each item's establishment through the dotted path.
    fEstabelecimentos->MapPropertyToColumn("Estabelecimento.Nome", 0);
    auto* label = new QLabel(QStringLiteral("E&stabelecimentos:"), pnlPrincipal());
    // The buddy is the inner list view, so the mnemonic focuses the list itself.
    label->setBuddy(fEstabelecimentos->ListView());
    rows->addRow(label, fEstabelecimentos);
}

TEstabUserEditor::TEstabUserEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Estabelecimento do usuário"));
    auto* rows = Rows(pnlPrincipal());
    fEstabelecimento = Bound<TKvComboBox>(pnlPrincipal(), rows, "&Estabelecimento:", "Estabelecimento");
    // The choices are TEstabelecimentoLeve records shown by their Nome.
    fEstabelecimento->DataClass = &TEstabelecimentoLeve::StaticClass();
    fEstabelecimento->RefPropertyName = "Nome";
}

// The list shows the name chosen at once, without reading the establishment again.
void TEstabUserEditor::populateDataObject() {
    // The base first writes the bound values into the object; only then is the name copied.
    TCustomDataEdit::populateDataObject();
    auto* item = dynamic_cast<TEstabUser*>(DataObject());
    // Only when the object is a TEstabUser with an establishment and a choice is made; a negative
    // key means nothing chosen and leaves the name as it was.
    if (item && item->Estabelecimento && fEstabelecimento->SelectedKey() >= 0)
        item->Estabelecimento->Nome = fEstabelecimento->currentText().toStdString();
}

TResponsavelEditor::TResponsavelEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Responsável"));
    auto* rows = Rows(pnlPrincipal());
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Nome:", "Nome");
    Bound<TKvEdit>(pnlPrincipal(), rows, "&Função:", "Funcao");
    Bound<TKvEdit>(pnlPrincipal(), rows, "&CPF:", "CPF");
    Bound<TKvEdit>(pnlPrincipal(), rows, "&E-mail:", "Email");
    Bound<TKvDateEdit>(pnlPrincipal(), rows, "En&trada:", "DataEntrada");
    Bound<TKvDateEdit>(pnlPrincipal(), rows, "Saí&da:", "DataSaida");
    Bound<TKvCheckBox>(pnlPrincipal(), rows, "&Assina documentos:", "AssinaDoc");
}

TEstabelecimentoEditor::TEstabelecimentoEditor(QWidget* AParent) : TCustomDataEdit(AParent) {
    setWindowTitle(QStringLiteral("Estabelecimento"));
    resize(640, 520);
    auto* tabs = new QTabWidget(pnlPrincipal());
    // The outer layout holds only the tabs, with no margins, so the tabs fill the panel.
    auto* outer = new QVBoxLayout(pnlPrincipal());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(tabs);

    auto* geral = new QWidget(tabs);
    auto* rows = Rows(geral);
    Bound<TKvEdit>(geral, rows, "&Nome:", "Nome");
    Bound<TKvEdit>(geral, rows, "Nome &fantasia:", "NomeFantasia");
    Bound<TKvEdit>(geral, rows, "CNP&J:", "CNPJ");
    Bound<TKvEdit>(geral, rows, "&Inscrição estadual:", "IE");
    Bound<TKvEdit>(geral, rows, "Inscrição &municipal:", "IM");
    Bound<TKvEdit>(geral, rows, "Índi&ce:", "Indice");
    Bound<TKvEdit>(geral, rows, "Numeração in&terna:", "NumeracaoInterna");
    Bound<TKvCheckBox>(geral, rows, "&Ativa:", "Ativa");
    tabs->addTab(geral, QStringLiteral("&Geral"));

    // The address and the registration are parts of the establishment: one panel bound to the
    // establishment itself writes their paths back.
    auto* endereco = new TKvPanel(tabs);
    endereco->setObjectName(QStringLiteral("pnlEndereco"));
    auto* erows = Rows(endereco);
    // These paths write into the address part of the establishment.
    Bound<TKvEdit>(endereco, erows, "&Logradouro:", "Endereco.Logradouro");
    Bound<TKvEdit>(endereco, erows, "Nú&mero:", "Endereco.Numero");
    Bound<TKvEdit>(endereco, erows, "&Bairro:", "Endereco.Bairro");
    Bound<TKvEdit>(endereco, erows, "&CEP:", "Endereco.CEP");
    Bound<TKvEdit>(endereco, erows, "Tele&fone:", "Endereco.Fone");
    Bound<TKvEdit>(endereco, erows, "E-ma&il:", "Endereco.email");
    // The invoker stands as the row's label and names the municipality class by its qualified
    // name.
    auto* municipio = new TKvObjectInvoker(endereco);
    municipio->setText(QStringLiteral("Município:"));
    municipio->PropertyName = "Endereco.Municipio";
    municipio->setObjectName(QStringLiteral("Endereco.Municipio"));
    municipio->DataClassName = "ClassesGeral.TMunicipio";
    // The search edit is bound to the municipality's name and linked to the invoker; its popup
    // lists matches with name and IBGE code.
    auto* busca = new TKvEditSearch(endereco);
    busca->PropertyName = "Endereco.Municipio.Nome";
    busca->setObjectName(QStringLiteral("Endereco.Municipio.Nome"));
    busca->setPlaceholderText(QStringLiteral("Nome do município"));
    busca->LinkLabel = municipio;
    // Owned by the editor, so the popup lives as long as the editor.
    auto* resultado = new TSearchResultForm(this);
    resultado->Container()->Properties.Add({"Nome", "Município", 280});
    resultado->Container()->Properties.Add({"codIBGE", "IBGE", 80});
    busca->SearchPopupForm = resultado;
    // Read-only: shows the abbreviation of the state of the chosen municipality.
    auto* uf = new TKvEdit(endereco);
    uf->PropertyName = "Endereco.Municipio.Estado.Sigla";
    uf->SetReadOnly(true);
    uf->setMaximumWidth(48);
    // The row layout has no parent until it is added to the row; stretch 1 on the search keeps the
    // UF box at its narrow width.
    auto* cidade = new QHBoxLayout;
    cidade->addWidget(busca, 1);
    cidade->addWidget(uf);
    erows->addRow(municipio, cidade);
    // The paths under RegCom write into the commercial registration part.
    Bound<TKvEdit>(endereco, erows, "Órgão de regi&stro:", "RegCom.Orgao");
    Bound<TKvComboBox>(endereco, erows, "&Tipo de órgão:", "RegCom.TipoOrgao");
    Bound<TKvEdit>(endereco, erows, "&Nº do registro:", "RegCom.Num");
    Bound<TKvDateEdit>(endereco, erows, "&Data do registro:", "RegCom.Data");
    tabs->addTab(endereco, QStringLiteral("&Endereço e registro"));

    // The list itself is the third tab; each person in charge opens in the editor registered as
    // "TResponsavelEditor".
    fResponsaveis = new TKvContainerList(tabs);
    fResponsaveis->PropertyName = "Responsaveis";
    fResponsaveis->setObjectName(QStringLiteral("Responsaveis"));
    fResponsaveis->DataClass = &TResponsavelEstabelecimento::StaticClass();
    fResponsaveis->EditorClass = "TResponsavelEditor";
    fResponsaveis->SetColumns({QStringLiteral("Nome"), QStringLiteral("Função"), QStringLiteral("CPF"), QStringLiteral("Entrada")});
    // Properties map to the four headers in order, from Nome to DataEntrada.
    fResponsaveis->MapPropertyToColumn("Nome", 0);
    fResponsaveis->MapPropertyToColumn("Funcao", 1);
    fResponsaveis->MapPropertyToColumn("CPF", 2);
    fResponsaveis->MapPropertyToColumn("DataEntrada", 3);
    tabs->addTab(fResponsaveis, QStringLiteral("&Responsáveis"));
}

} // namespace kv
