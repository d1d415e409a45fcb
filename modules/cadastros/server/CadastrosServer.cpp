// The server side of the sample module "Cadastros": the general business entities of every
// installation (establishments with their address and child lists, municipalities, states and
// users) under the server class TCadastros, and one long operation that reports its progress
// and can be cancelled.
#include <boost/json.hpp>

#include "remote/RpcMethods.hpp"
#include "entities/ClassesGeral.hpp"
#include "modules/CustomServerModule.hpp"
#include "persistence/KvServerUtils.hpp"

namespace kv {

namespace {

namespace json = boost::json;

bool BoolArg(const json::value& P, std::size_t I, const char* AMethod) {
    if (P.is_array() && P.as_array().size() > I && P.as_array()[I].is_bool()) return P.as_array()[I].as_bool();
    throw Exception(std::string("Parâmetros inválidos para ") + AMethod);
}

class TCadastrosServerModule : public TKvCustomServerModule {
public:
    using TKvCustomServerModule::TKvCustomServerModule;

    void Publish(TRpcMethodTable& T, const std::string& S) override {
        TKvCustomServerModule::Publish(T, S);
        T.Add(S + ".AtivarEstabelecimentos", [this](const json::value& P, TRpcCall& C) -> json::value {
            return AtivarEstabelecimentos(BoolArg(P, 0, "AtivarEstabelecimentos"), C);
        });
    }

    // Marks every establishment active or inactive in one transaction, one record at a time with
    // its progress; a cancel from the client rolls all of them back. The number changed.
    int AtivarEstabelecimentos(bool AAtiva, TRpcCall& ACall) {
        TKvCallback cb = ACall.AsKvCallback();
        auto tra = StartTransaction(*SQLConnection());
        auto list = GetDataObjectByCondition(*tra, &TEstabelecimentoLeve::StaticClass(), "");
        SetWaitTitle(&cb, AAtiva ? "Ativando estabelecimentos" : "Desativando estabelecimentos");
        int changed = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (ACall.Cancelled()) throw EAbort("Operação cancelada");
            auto obj = GetDataObject(*tra, list[i]->Codigo(), &TEstabelecimento::StaticClass());
            auto* estab = static_cast<TEstabelecimento*>(obj.get());
            SetWaitSubTitle(&cb, estab->Nome);
            if (estab->Ativa != AAtiva) {
                estab->Ativa = AAtiva;
                UpdateDataObject(*tra, estab);
                ++changed;
            }
            GoWaitPos(&cb, int((i + 1) * 100 / list.size()));
        }
        CommitTransaction(tra);
        return changed;
    }

protected:
    void Init() override {
        TKvCustomServerModule::Init();
        for (TDataObjectClass c : {&TUserGeral::StaticClass(), &TEstabelecimento::StaticClass(),
                                   &TEstabelecimentoLeve::StaticClass(), &TMunicipio::StaticClass(),
                                   &TEstado::StaticClass(), &TResponsavelEstabelecimento::StaticClass(),
                                   &TContabilistaEstabelecimento::StaticClass(), &TContabilista::StaticClass(),
                                   &TEstabUser::StaticClass(), &TFeriado::StaticClass()})
            LinkDataClassToDAO(c, fGenericDAO.get());
    }
};

} // namespace

} // namespace kv

extern "C" __attribute__((visibility("default"))) void KvGetServerClasses(std::vector<kv::TKvServerClass>& AOut) {
    AOut.push_back({"TCadastros", [](const kv::TModuleLogin& L) -> std::unique_ptr<kv::TKvCustomServerModule> {
                        return kv::TKvCustomServerModule::Create<kv::TCadastrosServerModule>(L);
                    }});
}
