// A module plug-in for the server tests: one user-stamped record class with a text blob, its
// structure (with the administrator seed of the installation settings) and its server class.
#include <cstdlib>

#include <boost/json.hpp>

#include "remote/RpcMethods.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "modules/CustomServerModule.hpp"

namespace kv {

// A stored record class whose fields become columns of T_ITEM_REMOTO through the KV_CLASS
// declaration below.
class TItemRemoto : public TUserObject {
    KV_CLASS_DECL(TItemRemoto, TUserObject)
public:
    TItemRemoto() = default;
    std::string Nome;
    int32_t Quantidade{};
    std::string Observacao;
};

// The key is mapped to column ID. The 60 given for Nome matches the varchar(60) name parameter
// that Preencher declares, and Observacao is stored as a text blob.
KV_CLASS(TItemRemoto, "TestRemoteModule", (Annotation("T_ITEM_REMOTO")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TItemRemoto::Nome, Annotation("", 60, true)),
    Prop("Quantidade", &TItemRemoto::Quantidade, Annotation("")),
    Prop("Observacao", &TItemRemoto::Observacao, Annotation("", false, PsTextBlob)))

// Records the module events it sees and publishes them as "Eventos"; "Preencher" stores many
// items at once, "Lento" runs one statement of seconds that only the database can interrupt.
class TTestServerModule : public TKvCustomServerModule {
public:
    explicit TTestServerModule(const TModuleLogin& L) : TKvCustomServerModule(L) {
        // Each module event is appended in the order it arrives. The list only grows for the life
        // of the module.
        SetOnModuleEvent([this](TKvCustomServerModule*, TModuleEvent E) { fEvents.push_back(E); });
    }
    void Publish(TRpcMethodTable& T, const std::string& S) override {
        // The base methods are published first under the same prefix S. The three test methods are
        // then added as S + ".Eventos", S + ".Preencher" and S + ".Lento".
        TKvCustomServerModule::Publish(T, S);
        T.Add(S + ".Eventos", [this](const boost::json::value&, TRpcCall&) {
            boost::json::array a;
            // Events are sent as their integer values, oldest first.
            for (auto e : fEvents) a.push_back(int(e));
            return boost::json::value(a);
        });
        // P must be an array [count, name]. as_array and at throw when the shape is wrong, before
        // any transaction is opened.
        T.Add(S + ".Preencher", [this](const boost::json::value& P, TRpcCall&) {
            const auto& a = P.as_array();
            db::TFbTransaction tra(*fSqlConnection);
            // gen_id with an increment of 0 reads the generator's current value without taking
            // one.
            auto key = [&] {
                auto rs = db::TFbStatement::Query(tra, "select gen_id(GEN_T_ITEM_REMOTO, 0) from rdb$database");
                rs->Next();
                return rs->AsInt64(0);
            };
            // Both reads share the insert's transaction, so [before + 1, after] is the range of
            // keys the block used. For example, generator at 10 and n = 3 gives rows 11, 12 and 13
            // and returns [11, 13]. With n = 0 it returns [11, 10], an empty range.
            std::int64_t before = key();
            // The whole loop runs inside the database in one round trip. Each row takes the next
            // generator value as ID and the loop counter as QUANTIDADE.
            auto& st = fSqlConnection->Prepare(
                "execute block (n integer = ?, nome varchar(60) = ?) as declare i integer = 0; begin "
                "while (i < n) do begin insert into T_ITEM_REMOTO (ID, NOME, QUANTIDADE) "
                "values (gen_id(GEN_T_ITEM_REMOTO, 1), :nome, :i); i = i + 1; end end");
            st.SetInt(0, a.at(0).as_int64());
            st.SetString(1, std::string(a.at(1).as_string()));
            st.Execute(tra);
            std::int64_t after = key();
            tra.Commit();
            return boost::json::value(boost::json::array{before + 1, after});
        });
        T.Add(S + ".Lento", [this](const boost::json::value&, TRpcCall& C) {
            // The cancel handler is registered before the query starts, so a client cancel reaches
            // CancelStatement while the statement is running.
            C.OnCancel([this] { CancelStatement(); });
            db::TFbTransaction tra(*fSqlConnection);
            // A triple cross join of the same table: its row count is the cube of that table's
            // size, which keeps the statement busy for seconds.
            auto rs = db::TFbStatement::Query(tra, "select count(*) from rdb$fields a, rdb$fields b, rdb$fields c");
            rs->Next();
            return boost::json::value(rs->AsInt64(0));
        });
    }

protected:
    void Init() override {
        TKvCustomServerModule::Init();
        // After the base initialisation, TItemRemoto is linked to the generic DAO, so the base
        // module's data calls can read and write this class.
        LinkDataClassToDAO(&TItemRemoto::StaticClass(), fGenericDAO.get());
    }

private:
    std::vector<TModuleEvent> fEvents;
};

} // namespace kv

// Exported with C linkage and default visibility so the module loader can find it by name. It
// builds the structure for TUser and TItemRemoto, and the caller takes ownership of the released
// pointer.
extern "C" __attribute__((visibility("default"))) kv::TModuleStruct* GetModuleStruct() {
    using namespace kv;
    auto module = TDataObjectInfoDB::GenerateDataBaseStruct(nullptr, "Teste",
                                                            {&TUser::StaticClass(), &TItemRemoto::StaticClass()});
    const char* login = std::getenv("KV_ADMIN_LOGIN");
    const char* password = std::getenv("KV_ADMIN_PASSWORD");
    // The administrator seed is written only when both variables are set: the TUser table gets a
    // script that inserts ID 1, NIVEL 0, the login and the hashed password. Otherwise the table
    // has no seed.
    if (login && password)
        for (auto& t : *module->NormalTables)
            if (t->SourceClass == "TUser")
                t->DataScript = "insert into USUARIOS (ID, NIVEL, LOGIN, SENHA) values (1, 0, '" + std::string(login) +
                                "', '" + TKvCustomServerModule::HashPassword(password) + "');";
    return module.release();
}

// Appends one entry, "TTestServer", whose factory creates a TTestServerModule for the given login.
extern "C" __attribute__((visibility("default"))) void KvGetServerClasses(std::vector<kv::TKvServerClass>& AOut) {
    AOut.push_back({"TTestServer", [](const kv::TModuleLogin& L) -> std::unique_ptr<kv::TKvCustomServerModule> {
                        return kv::TKvCustomServerModule::Create<kv::TTestServerModule>(L);
                    }});
}
