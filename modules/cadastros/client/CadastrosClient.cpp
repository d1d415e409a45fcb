// The client side of the sample module "Cadastros": lists of the general business entities and
// the activation of every establishment, with progress and cancel, and a statement sheet shown as
// a report.
#include <QAction>
#include <QMessageBox>

#include "CadastrosEditors.hpp"
#include "DemonstrativoForm.hpp"
#include "ListaCadastroForm.hpp"
#include "entities/ClassesGeral.hpp"
#include "module/KvModule.hpp"
#include "proxy/ProxyClasses.hpp"

namespace kv {

namespace {

class TCadastrosModule : public TKvModule {
public:
    TCadastrosModule(QWidget* AWindow, std::shared_ptr<TSessionWorker> AConnection, TIniFile* AIniFile)
        : TKvModule(AWindow, std::move(AConnection), "TCadastros", AIniFile) {
        SetTitle("Cadastros");
    }
    // The editors the plug-in registered go with it.
    ~TCadastrosModule() override { UnregisterCadastrosEditors(); }
    std::string ClassName() const override { return "TCadastrosModule"; }

protected:
    void RegisterActions() override {
        AddAction("Estabelecimentos", {"&Estabelecimentos", "Cadastros", 0, false, "Ctrl+Shift+E"}, [this](QAction*) {
            Lista("Estabelecimentos", &TEstabelecimento::StaticClass(),
                  {{"Código", "Codigo"}, {"Nome", "Nome"}, {"CNPJ", "CNPJ"}, {"Ativa", "Ativa"}}, "TEstabelecimentoEditor");
        });
        AddAction("Municipios", {"&Municípios", "Cadastros", 1, false, "Ctrl+Shift+M"}, [this](QAction*) {
            Lista("Municípios", &TMunicipio::StaticClass(),
                  {{"Código", "Codigo"}, {"Nome", "Nome"}, {"UF", "Estado.Sigla"}, {"IBGE", "codIBGE"}}, "TMunicipioEditor");
        });
        AddAction("Estados", {"E&stados", "Cadastros", 2, false, "Ctrl+Shift+S"}, [this](QAction*) {
            Lista("Estados", &TEstado::StaticClass(), {{"Código", "Codigo"}, {"Nome", "Nome"}, {"Sigla", "Sigla"}},
                  "TEstadoEditor");
        });
        AddAction("Usuarios", {"&Usuários", "Cadastros", 3, true, "Ctrl+Shift+U"}, [this](QAction*) {
            Lista("Usuários", &TUserGeral::StaticClass(), {{"Código", "Codigo"}, {"Login", "UserName"}, {"Inativo", "Inativo"}},
                  "TUsuarioGeralEditor");
        });
        AddAction("AtivarEstabelecimentos", {"&Ativar estabelecimentos", "Ferramentas", 4, false, "Ctrl+Shift+A"},
                  [this](QAction*) { Ativar(); });
        AddAction("Demonstrativo", {"&Demonstração do resultado", "Relatórios", 5, false, "Ctrl+Shift+D"}, [this](QAction*) {
            InvokeFormWith([](QWidget* AParent) -> QDialog* { return new TDemonstrativoForm(AParent); });
        });
    }

private:
    void Lista(const std::string& ATitulo, TDataObjectClass AClass, std::vector<TListaColuna> AColunas,
               const std::string& AEditor) {
        InvokeFormWith(
            [&](QWidget* AParent) { return new TListaCadastroForm(AParent, ATitulo, AClass, AColunas, AEditor); });
    }

    void Ativar() {
        TServerProxy p(Adapter()->ProxyContext(), "AtivarEstabelecimentos", true);
        p.AddParam(true);
        int changed = p.ExecuteMethod().AsInteger();
        QMessageBox::information(nullptr, QStringLiteral("Cadastros"),
                                 QStringLiteral("Estabelecimentos ativados: %1").arg(changed));
    }
};

} // namespace

} // namespace kv

extern "C" __attribute__((visibility("default"))) void KvCreateClientModules(
    QWidget* AWindow, std::shared_ptr<kv::TSessionWorker> AConnection, kv::TIniFile* AIniFile,
    std::vector<std::unique_ptr<kv::TKvModule>>& AOut) {
    kv::RegisterCadastrosEditors();
    AOut.push_back(kv::TKvModule::Create<kv::TCadastrosModule>(AWindow, std::move(AConnection), AIniFile));
}
