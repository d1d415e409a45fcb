// The client side of the sample module "Cadastros": lists of the general business entities and
// the activation of every establishment, with progress and cancel, and a statement sheet shown as
// a report.
#include <QAction>
#include <QMessageBox>

#include "CadastrosEditors.hpp"
#include "DemonstrativoForm.hpp"
#include "ListaCadastroForm.hpp"
#include "grid/KvContainer.hpp"
#include "entities/ClassesGeral.hpp"
#include "module/KvModule.hpp"
#include "proxy/ProxyClasses.hpp"

namespace kv {

namespace {

// The columns and editor of each list page.
void SetUp(TKvContainer& C, TDataObjectClass AClass, std::initializer_list<TKvGridProperty> AColumns, const char* AEditor,
           const char* ATitle) {
    // Both the class and its qualified name are set on the container.
    C.Dataclass = AClass;
    C.DataClassName = AClass->QualifiedClassName();
    C.EditorClass = AEditor;
    C.TitleRel = ATitle;
    C.SetShowDuplicateButton(true);
    // Columns are added in the given order; each entry holds property name, caption and width.
    for (const auto& p : AColumns) C.Properties.Add(p);
}
// Each of these structs only supplies the static Configure that TListaCadastroFrame<ADef> calls
// from its constructor.
struct TListaEstabelecimentos {
    static void Configure(TKvContainer& C) {
        SetUp(C, &TEstabelecimento::StaticClass(),
              {{"Codigo", "Código", 70}, {"Nome", "Nome", 280}, {"CNPJ", "CNPJ", 140}, {"Ativa", "Ativa", 60}},
              "TEstabelecimentoEditor", "Estabelecimentos");
    }
};
struct TListaMunicipios {
    static void Configure(TKvContainer& C) {
        SetUp(C, &TMunicipio::StaticClass(), {{"Codigo", "Código", 70}, {"Nome", "Nome", 280}, {"codIBGE", "IBGE", 90}},
              "TMunicipioEditor", "Municípios");
    }
};
struct TListaEstados {
    static void Configure(TKvContainer& C) {
        SetUp(C, &TEstado::StaticClass(), {{"Codigo", "Código", 70}, {"Nome", "Nome", 280}, {"Sigla", "Sigla", 60}},
              "TEstadoEditor", "Estados");
    }
};
struct TListaUsuarios {
    static void Configure(TKvContainer& C) {
        SetUp(C, &TUserGeral::StaticClass(), {{"Codigo", "Código", 70}, {"UserName", "Login", 200}, {"Inativo", "Inativo", 60}},
              "TUsuarioGeralEditor", "Usuários");
    }
};

class TCadastrosModule : public TKvModule {
public:
    // The name "TCadastros" given to the base matches the server class that the server plug-in
    // exports.
    TCadastrosModule(QWidget* AWindow, std::shared_ptr<TSessionWorker> AConnection, TIniFile* AIniFile)
        : TKvModule(AWindow, std::move(AConnection), "TCadastros", AIniFile) {
        SetTitle("Cadastros");
    }
    // The editors the plug-in registered go with it.
    ~TCadastrosModule() override { UnregisterCadastrosEditors(); }
    std::string ClassName() const override { return "TCadastrosModule"; }

protected:
    void RegisterActions() override {
        // The braced settings hold the caption with its & mnemonic, a group name, an index from 0
        // to 5 and a shortcut; the boolean is set only for the users action.
        AddAction("Estabelecimentos", {"&Estabelecimentos", "Cadastros", 0, false, "Ctrl+Shift+E"}, [this](QAction*) {
            Lista<TListaEstabelecimentos>("Estabelecimentos", &TEstabelecimento::StaticClass());
        });
        AddAction("Municipios", {"&Municípios", "Cadastros", 1, false, "Ctrl+Shift+M"},
                  [this](QAction*) { Lista<TListaMunicipios>("Municípios", &TMunicipio::StaticClass()); });
        AddAction("Estados", {"E&stados", "Cadastros", 2, false, "Ctrl+Shift+S"},
                  [this](QAction*) { Lista<TListaEstados>("Estados", &TEstado::StaticClass()); });
        AddAction("Usuarios", {"&Usuários", "Cadastros", 3, true, "Ctrl+Shift+U"},
                  [this](QAction*) { Lista<TListaUsuarios>("Usuários", &TUserGeral::StaticClass()); });
        AddAction("AtivarEstabelecimentos", {"&Ativar estabelecimentos", "Ferramentas", 4, false, "Ctrl+Shift+A"},
                  [this](QAction*) { Ativar(); });
        AddAction("Demonstrativo", {"&Demonstração do resultado", "Relatórios", 5, false, "Ctrl+Shift+D"}, [this](QAction*) {
            // The factory gives InvokeFormWith a new statement dialog under the parent it is
            // handed.
            InvokeFormWith([](QWidget* AParent) -> QDialog* { return new TDemonstrativoForm(AParent); });
        });
    }

private:
    template <class ADef>
    void Lista(const std::string& ATitulo, TDataObjectClass AClass) {
        // The factory captures the title and class by reference, which stay valid only while this
        // call lasts.
        InvokeFormWith([&](QWidget* AParent) {
            // The frame factory is kept by the form, which builds the list frame from it on each
            // activation.
            return new TListaCadastroForm(AParent, ATitulo, AClass, &MakePaginaFrame<TListaCadastroFrame<ADef>>);
        });
    }

    void Ativar() {
        // Calls the server method AtivarEstabelecimentos of this module's server class.
        TServerProxy p(Adapter()->ProxyContext(), "AtivarEstabelecimentos", true);
        // The server reads this first argument as a boolean; true makes every establishment
        // active, and a non-boolean argument is refused there.
        p.AddParam(true);
        // The result counts only records whose flag changed, so establishments already active add
        // nothing.
        int changed = p.ExecuteMethod().AsInteger();
        // The message box has no parent window.
        QMessageBox::information(nullptr, QStringLiteral("Cadastros"),
                                 QStringLiteral("Estabelecimentos ativados: %1").arg(changed));
    }
};

} // namespace

} // namespace kv

// Exported with C linkage and default visibility so the host can look the entry point up by name
// in the plug-in.
extern "C" __attribute__((visibility("default"))) void KvCreateClientModules(
    QWidget* AWindow, std::shared_ptr<kv::TSessionWorker> AConnection, kv::TIniFile* AIniFile,
    std::vector<std::unique_ptr<kv::TKvModule>>& AOut) {
    // The editors are registered before the module exists; the module's destructor unregisters
    // them.
    kv::RegisterCadastrosEditors();
    AOut.push_back(kv::TKvModule::Create<kv::TCadastrosModule>(AWindow, std::move(AConnection), AIniFile));
}
