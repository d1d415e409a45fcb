// A server plug-in for the client tests: calls that send given progress messages, that run until
// cancelled, that ignore a cancel, that change a record slowly inside one transaction, and that
// seed many states for the list benchmarks.
#include <boost/json.hpp>
#include <chrono>
#include <thread>

#include "db/FbConnection.hpp"
#include "entities/ClassesGeral.hpp"
#include "modules/CustomServerModule.hpp"
#include "persistence/KvServerUtils.hpp"
#include "remote/RpcMethods.hpp"

namespace kv {

namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

const json::value& Param(const json::value& P, std::size_t I) {
    if (!P.is_array() || P.as_array().size() <= I) throw Exception("Parâmetros inválidos");
    return P.as_array()[I];
}

class TTestClientModule : public TKvCustomServerModule {
public:
    using TKvCustomServerModule::TKvCustomServerModule;

    void Publish(TRpcMethodTable& T, const std::string& S) override {
        TKvCustomServerModule::Publish(T, S);
        // Sends each value as a progress message; the number answered false.
        T.Add(S + ".Progresso", [](const json::value& P, TRpcCall& C) -> json::value {
            int answered = 0;
            for (const auto& v : Param(P, 0).as_array()) {
                json::value a = C.Callback(v);
                if (!a.is_bool() || !a.as_bool()) ++answered;
            }
            return answered;
        });
        // Runs for the given milliseconds, stopping at once on a cancel.
        T.Add(S + ".Lento", [](const json::value& P, TRpcCall& C) -> json::value {
            auto end = Clock::now() + std::chrono::milliseconds(Param(P, 0).as_int64());
            while (Clock::now() < end) {
                if (C.Cancelled()) throw EAbort("Operação cancelada");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return true;
        });
        // Runs for the given milliseconds without looking at a cancel.
        T.Add(S + ".Teimoso", [](const json::value& P, TRpcCall&) -> json::value {
            std::this_thread::sleep_for(std::chrono::milliseconds(Param(P, 0).as_int64()));
            return true;
        });
        // Stores the given number of states with Brazilian names (accents, mixed case) in one
        // transaction, tagged in codUF; answers how many there are.
        T.Add(S + ".SemearEstados", [this](const json::value& P, TRpcCall&) -> json::value {
            static const char* const first[] = {"Álvaro", "ana", "Ana", "ANA maria", "Érica", "João", "joão pedro", "Úrsula",
                                                "Beto", "Çarol", "Ígor", "Otávio", "zé", "Mário", "Lúcia", "Caio"};
            static const char* const last[] = {"Souza", "silva", "Conceição", "D'Ávila", "Ávila", "Brandão", "Melo"};
            std::int64_t n = Param(P, 0).as_int64();
            std::string tag(Param(P, 1).as_string());
            db::TFbTransaction tra(*SQLConnection());
            auto& st = SQLConnection()->Prepare(
                "insert into G_ESTADO (ID, CODUF, NOME, SIGLA) values (gen_id(GEN_G_ESTADO, 1), ?, ?, 'BM')");
            for (std::int64_t i = 0; i < n; ++i) {
                st.SetString(0, tag);
                st.SetString(1, std::string(first[(i * 7) % 16]) + " " + last[(i * 5) % 7] + " " + std::to_string(i));
                st.Execute(tra);
            }
            tra.Commit();
            return n;
        });
        // Renames a state, then reports progress for the given milliseconds before it commits.
        T.Add(S + ".RenomearDevagar", [this](const json::value& P, TRpcCall& C) -> json::value {
            TKvCallback cb = C.AsKvCallback();
            auto tra = StartTransaction(*SQLConnection());
            auto obj = GetDataObject(*tra, TPrimaryKey(int32_t(Param(P, 0).as_int64())), &TEstado::StaticClass());
            static_cast<TEstado*>(obj.get())->Nome = std::string(Param(P, 1).as_string());
            UpdateDataObject(*tra, obj.get());
            auto start = Clock::now();
            auto span = std::chrono::milliseconds(Param(P, 2).as_int64());
            while (Clock::now() - start < span) {
                if (C.Cancelled()) throw EAbort("Operação cancelada");
                GoWaitPos(&cb, int((Clock::now() - start) * 100 / span));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            CommitTransaction(tra);
            return true;
        });
    }

protected:
    void Init() override {
        TKvCustomServerModule::Init();
        LinkDataClassToDAO(&TEstado::StaticClass(), fGenericDAO.get());
    }
};

} // namespace

} // namespace kv

extern "C" __attribute__((visibility("default"))) void KvGetServerClasses(std::vector<kv::TKvServerClass>& AOut) {
    AOut.push_back({"TTesteCliente", [](const kv::TModuleLogin& L) -> std::unique_ptr<kv::TKvCustomServerModule> {
                        return kv::TKvCustomServerModule::Create<kv::TTestClientModule>(L);
                    }});
}
