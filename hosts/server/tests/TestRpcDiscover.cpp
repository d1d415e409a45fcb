// rpc.discover of the real KvMainServer: a valid OpenRPC document of what the session may call,
// and class schemas that the objects the server sends satisfy.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <fstream>

#include "KvTestSupport.hpp"
#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"

using namespace kvtest;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Each call opens a new connection and logs in as the fixture's administrator, passing empty
// strings for the last two login arguments. The returned client owns that session, and destroying
// it ends the session.
std::unique_ptr<kv::TRpcClient> Admin(const TMainServerProcess& AServer) {
    auto s = AServer.ClientSettings();
    auto c = std::make_unique<kv::TRpcClient>(s);
    c->Connect();
    c->Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
    return c;
}

// Walks a chain of object keys from V, so {"components", "schemas", "X"} reaches
// V["components"]["schemas"]["X"]. If a step is not an object or lacks its key, as_object or at
// throws, so a wrong path fails the test rather than yielding null.
const json::value& At(const json::value& V, std::initializer_list<const char*> APath) {
    const json::value* v = &V;
    for (const char* k : APath) v = &v->as_object().at(k);
    return *v;
}

// boost::json::object keeps keys in insertion order. Comparing this vector with a literal
// therefore checks the order of the fields as well as their set.
std::vector<std::string> Keys(const json::object& O) {
    std::vector<std::string> out;
    for (const auto& kv : O) out.emplace_back(kv.key());
    return out;
}

class RpcDiscover : public ::testing::Test {
protected:
    // One server process and one discover document are shared by every test of the suite. The
    // client is a local and dies before SetUpTestSuite returns.
    static void SetUpTestSuite() {
        fServer = new TMainServerProcess();
        auto client = Admin(*fServer);
        fDoc = new json::value(client->Call("rpc.discover", json::array{}), json::storage_ptr());   // outlives the client
    }
    static void TearDownTestSuite() {
        delete fDoc;
        delete fServer;
    }
    // The document is the OpenRPC description, so class schemas sit under components.schemas,
    // keyed by the full class name.
    static const json::value& Schema(const char* AClass) { return At(*fDoc, {"components", "schemas", AClass}); }
    // A class schema's "fields" property is itself an object schema. For example,
    // Field("ClassesGeral.TEstabelecimentoLeve", "Nome") reads
    // components.schemas["ClassesGeral.TEstabelecimentoLeve"].properties.fields.properties.Nome.
    static const json::value& Field(const char* AClass, const char* AField) {
        return At(Schema(AClass), {"properties", "fields", "properties", AField});
    }
    // Linear search of the "methods" array by exact name, where the first match wins. It returns
    // nullptr when the name is absent, so tests can assert that a method is present before
    // dereferencing.
    static const json::object* Method(const std::string& AName) {
        for (const auto& m : fDoc->at("methods").as_array())
            if (m.at("name").as_string() == AName) return &m.as_object();
        return nullptr;
    }
    static TMainServerProcess* fServer;
    static json::value* fDoc;
};
TMainServerProcess* RpcDiscover::fServer = nullptr;
json::value* RpcDiscover::fDoc = nullptr;

// The document, and an object as Get sends it, checked by a JSON Schema validator of its own.
TEST_F(RpcDiscover, TheDocumentIsValidOpenRpcAndTheServersObjectsMatchTheirSchemas) {
    // The test stops here with a hint, rather than letting the validator fail on a missing
    // meta-schema file.
    ASSERT_TRUE(fs::exists(KV_OPENRPC_META_SCHEMA)) << "scripts/install-deps.sh installs " << KV_OPENRPC_META_SCHEMA;
    kv::test::TTempDir dir("kvdiscover");
    // The validator is a separate program, so the document and each object reach it as files in a
    // scratch folder.
    std::ofstream(dir.Path() / "doc.json") << json::serialize(*fDoc);
    auto c = Admin(*fServer);
    std::ofstream(dir.Path() / "user.json") << json::serialize(c->Call("TTestServer.Get", json::array{"TUser", 1}));
    // The item is inserted and then read back through Get, so the object validated is the one the
    // server serializes. Its key is whatever Insert returns.
    json::value item = json::object{{"type", "TestRemoteModule.TItemRemoto"},
                                    {"id", 1},
                                    {"fields", json::object{{"Codigo", -1}, {"Nome", "peça"}, {"Quantidade", 3}}}};
    auto id = c->Call("TTestServer.Insert", json::array{item});
    std::ofstream(dir.Path() / "item.json") << json::serialize(c->Call("TTestServer.Get", json::array{"TItemRemoto", id}));
    // After the document and the meta-schema, the arguments come in pairs: an object file, then
    // the class whose schema it must satisfy. Exit status 0 is the only pass.
    EXPECT_EQ(RunProgram({"/usr/bin/python3", KV_VALIDATE_OPENRPC, (dir.Path() / "doc.json").string(), KV_OPENRPC_META_SCHEMA,
                          (dir.Path() / "user.json").string(), "ClassesIstrel.TUser", (dir.Path() / "item.json").string(),
                          "TestRemoteModule.TItemRemoto"}),
              0);
}

TEST_F(RpcDiscover, MethodsAreListedAsCalledWithTheirParametersInOrder) {
    const json::object* get = Method("TTestServer.Get");
    ASSERT_TRUE(get);
    const json::array& params = get->at("params").as_array();
    // Get has exactly two parameters, in call order. The key parameter points to the shared Key
    // schema by $ref rather than inlining it.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].at("name"), "AClassName");
    EXPECT_EQ(params[1].at("schema"), json::parse(R"({"$ref":"#/components/schemas/Key"})"));
    EXPECT_TRUE(Method("TServerMain.DownloadFile2"));
    EXPECT_TRUE(Method("TKvCustomServerModule.ChangePassword"));
    // A plug-in's own method without a description is listed all the same.
    ASSERT_TRUE(Method("TTestServer.Lento"));
    EXPECT_EQ(Method("TTestServer.Lento")->at("summary"), "Parâmetros não descritos pelo módulo");
    ASSERT_TRUE(Method("rpc.discover"));
    EXPECT_TRUE(Method("rpc.discover")->at("params").as_array().empty());
    std::vector<std::int64_t> codes;
    // Only each error entry's code is collected; the keys of components.errors are ignored.
    for (const auto& e : At(*fDoc, {"components", "errors"}).as_object()) codes.push_back(e.value().at("code").as_int64());
    EXPECT_NE(std::find(codes.begin(), codes.end(), -32001), codes.end());   // the silent abort
    // The serialized document must not contain the administrator's password anywhere.
    EXPECT_EQ(json::serialize(*fDoc).find(TMainServerProcess::kAdminPassword), std::string::npos);
}

// TUserGeral holds a list of TEstabUser, each with a nested TEstabelecimentoLeve, and an
// enumeration with names; it inherits the users' password.
TEST_F(RpcDiscover, ClassSchemasFollowTheRegistry) {
    // The field order must match the registry exactly, with FParent last.
    EXPECT_EQ(Keys(At(Schema("ClassesGeral.TEstabelecimentoLeve"), {"properties", "fields", "properties"}).as_object()),
              (std::vector<std::string>{"Codigo", "Nome", "NomeFantasia", "CNPJ", "CPF", "Matriz", "Ativa",
                                        "NumeracaoInterna", "FParent"}));
    EXPECT_EQ(Field("ClassesGeral.TEstabelecimentoLeve", "Nome"),
              json::parse(R"({"type":"string","maxLength":128,"x-type":"string"})"));
    // Nome is the only required field of this class.
    EXPECT_EQ(At(Schema("ClassesGeral.TEstabelecimentoLeve"), {"properties", "fields"}).at("required"),
              json::parse(R"(["Nome"])"));
    // The enumeration carries its numeric values together with their names, in the same order.
    EXPECT_EQ(Field("ClassesGeral.TUserGeral", "EstabRestrictMode"),
              json::parse(R"({"type":"integer","minimum":0,"enum":[0,1],)"
                          R"("x-enumNames":["Bloquear os selecionados","Permitir só os selecionados"],)"
                          R"("x-type":"TEstabRestrictMode"})"));
    // A list field may be null, or else an array of $ref items pointing to the element class's
    // schema.
    EXPECT_EQ(Field("ClassesGeral.TUserGeral", "RestrictedsEstabs"),
              json::parse(R"({"oneOf":[{"type":"null"},{"type":"array",)"
                          R"("items":{"$ref":"#/components/schemas/ClassesGeral.TEstabUser"}}]})"));
    EXPECT_EQ(Field("ClassesGeral.TEstabUser", "Estabelecimento"),
              json::parse(R"({"oneOf":[{"type":"null"},{"$ref":"#/components/schemas/ClassesGeral.TEstabelecimentoLeve"}]})"));
    // Only the password field is marked writeOnly; an ordinary string field such as UserName has
    // no writeOnly key.
    EXPECT_EQ(Field("ClassesGeral.TUserGeral", "UserPassword").at("writeOnly"), true);
    EXPECT_FALSE(Field("ClassesGeral.TUserGeral", "UserName").as_object().contains("writeOnly"));
    // The "type" property is fixed to the full class name, so every object names its own class.
    EXPECT_EQ(At(Schema("ClassesGeral.TUserGeral"), {"properties", "type"}).at("const"), "ClassesGeral.TUserGeral");
}

// kvtool reads the same plug-ins without a server and prints the same schemas.
TEST_F(RpcDiscover, KvtoolPrintsTheSameSchemasOffline) {
    std::string kvtool = (fs::path(std::getenv("KV_BIN_DIR")) / "kvtool").string();
    std::string out;
    // kvtool's output is attached to the assertion, so a failed run shows what kvtool printed.
    ASSERT_EQ(RunProgram({kvtool, "schema", "--dir", fServer->Dir().string()}, &out), 0) << out;
    // The schemas printed offline must equal the whole components.schemas of the server's
    // document.
    EXPECT_EQ(json::parse(out), At(*fDoc, {"components", "schemas"}));
    // --class takes the short name TItemRemoto and prints the schema stored under the full name
    // TestRemoteModule.TItemRemoto.
    ASSERT_EQ(RunProgram({kvtool, "schema", "--dir", fServer->Dir().string(), "--class", "TItemRemoto"}, &out), 0) << out;
    EXPECT_EQ(json::parse(out), Schema("TestRemoteModule.TItemRemoto"));
    // A folder without plug-ins: no module declares the class.
    fs::create_directories(fServer->Dir() / "sem-modulos");
    // Without --dir, kvtool reads the folder it runs in, which is the third argument of
    // RunProgram. That folder is empty, so kvtool exits 1 with the exact message checked below.
    EXPECT_EQ(RunProgram({kvtool, "schema", "--class", "TItemRemoto"}, &out, fServer->Dir() / "sem-modulos"), 1);
    EXPECT_EQ(out, "kvtool: TItemRemoto - Classe não encontrada\n");
}

} // namespace
