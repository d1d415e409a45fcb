// The client side of the sample module "Cadastros": lists of the general business entities and
// the activation of every establishment, with progress and cancel.
#include <QAction>
#include <QMessageBox>

#include "CadastrosEditors.hpp"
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
                  {{"Código", "Codigo", 70}, {"Nome", "Nome", 280}, {"CNPJ", "CNPJ", 140}, {"Ativa", "Ativa", 60}},
                  "TEstabelecimentoEditor");
        });
        AddAction("Municipios", {"&Municípios", "Cadastros", 1, false, "Ctrl+Shift+M"}, [this](QAction*) {
            Lista("Municípios", &TMunicipio::StaticClass(),
                  {{"Código", "Codigo", 70}, {"Nome", "Nome", 280}, {"IBGE", "codIBGE", 90}}, "TMunicipioEditor");
        });
        AddAction("Estados", {"E&stados", "Cadastros", 2, false, "Ctrl+Shift+S"}, [this](QAction*) {
            Lista("Estados", &TEstado::StaticClass(), {{"Código", "Codigo", 70}, {"Nome", "Nome", 280}, {"Sigla", "Sigla", 60}},
                  "TEstadoEditor");
        });
        AddAction("Usuarios", {"&Usuários", "Cadastros", 3, true, "Ctrl+Shift+U"}, [this](QAction*) {
            Lista("Usuários", &TUserGeral::StaticClass(),
                  {{"Código", "Codigo", 70}, {"Login", "UserName", 200}, {"Inativo", "Inativo", 60}}, "TUsuarioGeralEditor");
        });
        AddAction("AtivarEstabelecimentos", {"&Ativar estabelecimentos", "Ferramentas", 4, false, "Ctrl+Shift+A"},
                  [this](QAction*) { Ativar(); });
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
