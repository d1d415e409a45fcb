// The real KvMainServer driven over WebSocket: login, every method of the base module, progress
// and cancel, tenants, dropped clients, bad messages, answers over the limit, the installation's
// methods, the log, SIGTERM.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "KvTestSupport.hpp"
#include "MainServerProcess.hpp"
#include "remote/RpcBase64.hpp"
#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "remote/TlsCertificate.hpp"
#include "db/FbConnection.hpp"

using namespace kvtest;
using kv::test::ErrorOf;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Shared by the fixture and the tests outside it; the password is only sent over the wire and is
// checked against the log in the SIGTERM test.
const char* kAdmin = TMainServerProcess::kAdmin;
const char* kAdminPwd = TMainServerProcess::kAdminPassword;
const std::string kRefused = "Usuário ou senha inválidos";

// Builds the object form the server's data methods take: a type name, an id and the fields. Codigo
// stays -1 for an object to insert; Update passes the key that Insert returned.
json::value Item(const std::string& Nome, int Quantidade, int Id = -1) {
    return json::object{{"type", "TestRemoteModule.TItemRemoto"},
                        {"id", 1},
                        {"fields", json::object{{"Codigo", Id}, {"Nome", Nome}, {"Quantidade", Quantidade}}}};
}

// Same object form for a user record. UserPassword travels in clear here. An empty password on
// Update is used below to mean "leave the stored hash alone".
json::value User(const std::string& Login, const std::string& Password, bool Inativo = false, int Id = -1) {
    return json::object{{"type", "ClassesIstrel.TUser"},
                        {"id", 1},
                        {"fields", json::object{{"Codigo", Id}, {"UserName", Login}, {"UserPassword", Password},
                                                {"Nivel", 5}, {"Inativo", Inativo}}}};
}

// A peer writing the protocol by hand over wss; it trusts any certificate, as a stranger would.
class TRawPeer {
public:
    // The layers are set up from the bottom: TCP connect to the resolved loopback endpoint, then
    // the TLS client handshake on the ssl stream, then the WebSocket upgrade. Text mode makes
    // every write a text frame, as JSON-RPC messages are.
    explicit TRawPeer(unsigned short Port) {
        boost::asio::ip::tcp::resolver r(fIoc);
        boost::asio::connect(boost::beast::get_lowest_layer(fWs), r.resolve("127.0.0.1", std::to_string(Port)));
        fWs.next_layer().handshake(boost::asio::ssl::stream_base::client);
        fWs.handshake("127.0.0.1", "/");
        fWs.text(true);
    }
    // One request and the next message read. When the server first sends a callback, the caller
    // gets that callback, not the answer.
    json::object Call(const std::string& Text) {
        Send(Text);
        return Read();
    }
    void Send(const std::string& Text) { fWs.write(boost::asio::buffer(Text)); }
    // Blocks until a whole WebSocket message arrives. It throws when the server closes the
    // connection, and tests use that as the sign of a drop.
    json::object Read() {
        boost::beast::flat_buffer b;
        fWs.read(b);
        return json::parse(boost::beast::buffers_to_string(b.data())).as_object();
    }
    // Ends the TCP connection under TLS and WebSocket without a close frame or TLS shutdown, so
    // the server sees a peer that vanished mid-call. Errors are swallowed into ec because the
    // socket may already be gone.
    void Drop() {
        boost::system::error_code ec;
        auto& socket = boost::beast::get_lowest_layer(fWs);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

private:
    boost::asio::io_context fIoc;
    // Declared before fWs because members are built in declaration order and fWs is constructed
    // from fTls. Swapping them would hand fWs an unconstructed context.
    boost::asio::ssl::context fTls{boost::asio::ssl::context::tls_client};
    boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> fWs{fIoc, fTls};
};

// One KvMainServer serves every test of this fixture, so rows and users from one test stay visible
// to the next. Tests therefore tag their rows with distinct names ("Item ", "Progresso ",
// "Abandonado ", "Grande") and count only through conditions on them.
class MainServerE2E : public ::testing::Test {
protected:
    // Starts the server with a 65536-byte message limit and two tenant folders, c1 and c2. The
    // tests that need other settings start their own server instead.
    static void SetUpTestSuite() { fServer = new TMainServerProcess({"MaxMessageSize=65536"}, {"c1", "c2"}); }
    static void TearDownTestSuite() {
        delete fServer;
        fServer = nullptr;
    }

    // Connects and logs in with a fresh client. Login errors propagate, so ErrorOf can read the
    // refusal. The 60 s call timeout leaves room for slow password checks on a loaded machine.
    static std::unique_ptr<kv::TRpcClient> Login(const std::string& U, const std::string& P, const std::string& C = "") {
        auto s = fServer->ClientSettings();
        s.CallTimeout = std::chrono::seconds(60);
        auto client = std::make_unique<kv::TRpcClient>(s);
        client->Connect();
        client->Login(U, P, C, "");
        return client;
    }
    static std::unique_ptr<kv::TRpcClient> Admin(const std::string& C = "") { return Login(kAdmin, kAdminPwd, C); }

    // Prefixes the module's class name. OnCallback receives progress messages, and its return
    // value can cancel the call.
    static json::value Call(kv::TRpcClient& C, const std::string& Method, json::array Params = {},
                            const kv::TRpcCallbackHandler& OnCallback = {}) {
        return C.Call("TTestServer." + Method, Params, OnCallback);
    }
    // An empty condition counts every TItemRemoto row of the session's database.
    static std::int64_t Count(kv::TRpcClient& C, const std::string& Cond = "") {
        return Call(C, "GetCount", {"TItemRemoto", Cond}).as_int64();
    }
    // Inserts N items named Prefix0..PrefixN-1, with Quantidade equal to the index. It returns
    // their keys in insertion order.
    static std::vector<std::int64_t> InsertItems(kv::TRpcClient& C, const std::string& Prefix, int N) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < N; ++i) ids.push_back(Call(C, "Insert", {Item(Prefix + std::to_string(i), i)}).as_int64());
        return ids;
    }

    static TMainServerProcess* fServer;
};
// Null until SetUpTestSuite runs; TearDownTestSuite deletes the process and resets this pointer.
TMainServerProcess* MainServerE2E::fServer = nullptr;

// Creates an inactive user first, so one row covers a right password on a disabled account. Every
// refusal, including a tenant path with "..", a missing tenant folder and a quoted user name, must
// give the same kRefused text.
TEST_F(MainServerE2E, LoginGoodAndBad) {
    auto admin = Admin();
    Call(*admin, "Insert", {User("inativo", "x1", true)});
    struct Case {
        std::string User, Password, Customer, Error;
    } cases[] = {
        {kAdmin, kAdminPwd, "", ""},
        {kAdmin, kAdminPwd, "c1", ""},
        {kAdmin, "errada", "", kRefused},
        {"ninguem", kAdminPwd, "", kRefused},
        {"inativo", "x1", "", kRefused},
        {kAdmin, kAdminPwd, "../c1", kRefused},
        {kAdmin, kAdminPwd, "sem_pasta", kRefused},
        {"admin' or '1'='1", kAdminPwd, "", kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.User + "/" + c.Password + "/" + c.Customer);
        std::unique_ptr<kv::TRpcClient> client;
        EXPECT_EQ(ErrorOf([&] { client = Login(c.User, c.Password, c.Customer); }), c.Error);
        // client is set only when Login returned. A refused case leaves it null and skips the
        // session check.
        if (client) {
            EXPECT_EQ(Call(*client, "GetServerMode").as_int64(), 0);
        }
    }
}

// A 3000-character user name once overran the statement's text buffer before the password was
// checked and killed the server. Every login field longer than its column is refused like a wrong
// password, before any SQL, and the server then serves a normal login.
TEST_F(MainServerE2E, OverlongLoginFieldsAreRefusedAndTheServerGoesOn) {
    // The table covers a user name, password, tenant and tenant password each far over their
    // columns. It also covers 256 ASCII characters, one over the 255 allowed, and 1000 two-byte
    // "ç" characters.
    const std::string longText(3000, 'u');
    struct Case {
        std::string User, Password, Customer, CustomerPwd;
    } cases[] = {
        {longText, kAdminPwd, "", ""},
        {std::string(4097, 'a'), "x", "", ""},
        {std::string(255, 'a') + "b", "x", "", ""},
        {kAdmin, longText, "", ""},
        {kAdmin, kAdminPwd, longText, ""},
        {kAdmin, kAdminPwd, "", longText},
        {[] { std::string s; for (int i = 0; i < 1000; ++i) s += "ç"; return s; }(), kAdminPwd, "", ""},
    };
    // A fresh client per case, because a refused login may end its connection. After each refusal
    // an administrator login and a count show the server still serves.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.User.size()) + "/" + std::to_string(c.Password.size()) + "/" +
                     std::to_string(c.Customer.size()) + "/" + std::to_string(c.CustomerPwd.size()));
        auto s = fServer->ClientSettings();
        kv::TRpcClient client(s);
        client.Connect();
        EXPECT_EQ(ErrorOf([&] { client.Login(c.User, c.Password, c.Customer, c.CustomerPwd); }), kRefused);
        auto admin = Admin();   // the server still answers a normal login
        EXPECT_GE(Count(*admin), 0);
    }
    // A user name of exactly the column's size is looked up like any other (255 characters, 510 bytes).
    EXPECT_EQ(ErrorOf([&] { Login(std::string(255, 'a'), "x"); }), kRefused);
    // 255 "ç" are 255 characters but 510 bytes in UTF-8, exactly the column's size. The limit is
    // in characters, so this name passes the length check and is refused only as an unknown user.
    std::string cedillas;
    for (int i = 0; i < 255; ++i) cedillas += "ç";
    EXPECT_EQ(ErrorOf([&] { Login(cedillas, "x"); }), kRefused);
    // At least one of the overlong cases must have been logged under this text.
    EXPECT_NE(fServer->LogText().find("campo maior que o limite"), std::string::npos);
}

// A NUL in a condition once made the tokenizer add empty words forever; every control character is
// refused at once and the session answers the next call.
TEST_F(MainServerE2E, ControlCharactersInAConditionAreRefusedAtOnce) {
    // The conditions hold an embedded NUL, a tab, a newline, \x01, DEL, and 10000 NULs.
    auto c = Admin();
    using namespace std::string_literals;
    // The "s" literals build std::string with their real length. A plain C string would stop at
    // the first NUL and the NUL cases would test nothing.
    for (const std::string& cond : {"Codigo = 1\0 or 1 = 1"s, "Codigo\t= 1"s, "Codigo = 1\nor Codigo = 2"s,
                                   "UserName = 'a\x01'"s, "\x7f"s, std::string(10000, '\0')}) {
        auto t = std::chrono::steady_clock::now();
        // rfind(prefix, 0) == 0 checks only that the message starts with the prefix, so text after
        // it may vary. GetCount must name the control character; GetByCondition only needs to
        // refuse the condition.
        EXPECT_EQ(ErrorOf([&] { Call(*c, "GetCount", {"TUser", cond}); }).rfind("Condição inválida: caractere de controle", 0), 0u);
        EXPECT_EQ(ErrorOf([&] { Call(*c, "GetByCondition", {"TItemRemoto", cond}); }).rfind("Condição inválida", 0), 0u);
        // Both calls together must finish within 2 s, so no condition may leave the tokenizer
        // looping. The count after them shows the same session still answers.
        EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(2));
        EXPECT_GE(Count(*c), 0);
    }
}

// Logins are unique: a second "admin" is refused on insert, a rename onto a taken login is refused,
// and only the administrator changes a login at all.
TEST_F(MainServerE2E, DuplicateLoginsAreRefusedOnInsertAndRename) {
    // The refusal text names the login that is already taken.
    auto admin = Admin();
    const std::string taken = "Já existe um usuário com o login \"admin\"";
    EXPECT_EQ(ErrorOf([&] { Call(*admin, "Insert", {User(kAdmin, "outra")}); }), taken);
    auto anaId = Call(*admin, "Insert", {User("ana", "a1")}).as_int64();
    EXPECT_EQ(ErrorOf([&] { Call(*admin, "Insert", {User("ana", "a2")}); }), "Já existe um usuário com o login \"ana\"");
    auto beaId = Call(*admin, "Insert", {User("bea", "b1")}).as_int64();
    // Renaming bea onto ana's login is refused with ana's name. The next line checks the same for
    // "admin".
    EXPECT_EQ(ErrorOf([&] { Call(*admin, "Update", {User("ana", "", false, int(beaId))}); }),
              "Já existe um usuário com o login \"ana\"");
    EXPECT_EQ(ErrorOf([&] { Call(*admin, "Update", {User(kAdmin, "", false, int(beaId))}); }), taken);
    // The administrator may rename to a free login; the user keeps her password.
    Call(*admin, "Update", {User("beatriz", "", false, int(beaId))});
    EXPECT_NO_THROW(Login("beatriz", "b1"));
    // Exactly one row each shows that none of the refused inserts or renames left a second "admin"
    // or "ana".
    EXPECT_EQ(Call(*admin, "GetCount", {"TUser", "UserName = 'admin'"}).as_int64(), 1);
    EXPECT_EQ(Call(*admin, "GetCount", {"TUser", "UserName = 'ana'"}).as_int64(), 1);

    // A user cannot rename herself, to a taken login or to a free one.
    auto ana = Login("ana", "a1");
    const std::string onlyAdmin = "Somente o administrador pode alterar o login de um usuário";
    // A non-administrator changing her own login is refused whether the new login is taken or
    // free.
    EXPECT_EQ(ErrorOf([&] { Call(*ana, "Update", {User(kAdmin, "", false, int(anaId))}); }), onlyAdmin);
    EXPECT_EQ(ErrorOf([&] { Call(*ana, "Update", {User("ana2", "", false, int(anaId))}); }), onlyAdmin);
    // Updating her own record with an unchanged login is allowed.
    Call(*ana, "Update", {User("ana", "", false, int(anaId))});   // her own record, login unchanged
    EXPECT_NO_THROW(Login(kAdmin, kAdminPwd));
    EXPECT_NO_THROW(Login("ana", "a1"));
    // The same login in another tenant is another user.
    auto c1 = Admin("c1");
    // Logins are unique per tenant database, so "ana" in c1 does not clash with "ana" in the
    // installation's own database.
    EXPECT_NO_THROW(Call(*c1, "Insert", {User("ana", "outra")}));
}

TEST_F(MainServerE2E, DataMethodsOfTheModule) {
    auto c = Admin();
    auto ids = InsertItems(*c, "Item ", 3);
    // Keys come from InsertItems, so ids[1] is "Item 1".
    auto got = Call(*c, "Get", {"TItemRemoto", ids[1]});
    EXPECT_EQ(got.at("fields").at("Nome"), json::value("Item 1"));
    EXPECT_EQ(got.at("fields").at("UserId"), json::value(1));   // stamped with the logged-in user
    EXPECT_TRUE(Call(*c, "Get", {"TItemRemoto", 999999}).is_null());
    // A key that does not exist and a class that is not registered both give null from Get. Delete
    // with an unregistered class, checked below, gives an error instead.
    EXPECT_TRUE(Call(*c, "Get", {"TNaoRegistrada", ids[0]}).is_null());
    // The qualified name rpc.discover gives the class names it in calls too.
    EXPECT_EQ(Call(*c, "Get", {"TestRemoteModule.TItemRemoto", ids[1]}).at("fields").at("Nome"), json::value("Item 1"));

    Call(*c, "Update", {Item("Item 1 alterado", 50, int(ids[1]))});
    EXPECT_EQ(Call(*c, "Get", {"TItemRemoto", ids[1]}).at("fields").at("Quantidade"), json::value(50));
    auto list = Call(*c, "GetByCondition", {"TItemRemoto", "Quantidade = 50"}).as_array();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("fields").at("Nome"), json::value("Item 1 alterado"));
    EXPECT_EQ(Count(*c, "Quantidade = 50"), 1);
    std::string strList(Call(*c, "GetStrList", {"TItemRemoto", "Nome", "Quantidade = 50"}).as_string());
    // GetStrList answers a single string in the form "|key=value|" followed by a space, here for
    // the one matching row.
    EXPECT_EQ(strList, "|" + std::to_string(ids[1]) + "=Item 1 alterado| ");
    // Validate answers null when the object passes. Validate on a class with no DAO gives the
    // server's message naming the method and the class.
    EXPECT_TRUE(Call(*c, "Validate", {Item("ok", 1)}).is_null());
    EXPECT_EQ(ErrorOf([&] {
                  Call(*c, "Validate", {json::object{{"type", "ClassesIstrel.TVelmoraLogger"}, {"id", 1}, {"fields", json::object{}}}});
              }),
              "Método: TKvCustomServerModule.getDAO. Não há associação para a classe TVelmoraLogger");

    // Blob data travels base64-encoded both ways; the round trip must give the same UTF-8 text
    // back.
    Call(*c, "SetBlobData", {"TItemRemoto", ids[0], "Observacao", kv::RpcBase64Encode("observação longa")});
    EXPECT_EQ(kv::RpcBase64Decode(Call(*c, "GetBlobData", {"TItemRemoto", ids[0], "Observacao"}).as_string()),
              "observação longa");
    EXPECT_NE(ErrorOf([&] { Call(*c, "SetBlobData", {"TItemRemoto", ids[0], "Inexistente", ""}); }), "");

    // From the middle key of three consecutive inserts, direction 1 must give the earlier key and
    // direction 2 the later one.
    EXPECT_EQ(Call(*c, "GetNextID", {ids[1], "TItemRemoto", 1, ""}).as_int64(), ids[0]);
    EXPECT_EQ(Call(*c, "GetNextID", {ids[1], "TItemRemoto", 2, ""}).as_int64(), ids[2]);
    EXPECT_EQ(Call(*c, "GetServerMode").as_int64(), 0);
    EXPECT_TRUE(Call(*c, "Release").is_null());

    Call(*c, "Delete", {"TItemRemoto", ids[2]});
    EXPECT_TRUE(Call(*c, "Get", {"TItemRemoto", ids[2]}).is_null());
    // The key list mixes a numeric string, a non-numeric string and a number. Both real keys are
    // deleted, and "x" does not stop the call.
    Call(*c, "DeleteArray", {"TItemRemoto", json::array{std::to_string(ids[0]), "x", ids[1]}});
    EXPECT_TRUE(Call(*c, "Get", {"TItemRemoto", ids[0]}).is_null());
    EXPECT_TRUE(Call(*c, "Get", {"TItemRemoto", ids[1]}).is_null());
    EXPECT_EQ(ErrorOf([&] { Call(*c, "Delete", {"TNada", 1}); }), "Classe não registrada \"TNada\"");
    // Each of these must be refused as invalid parameters: a missing key, a key given as a string,
    // and a key with bit 32 set. 1 << 32 | ids[0] does not fit in 32 bits, so it must not be
    // narrowed into ids[0].
    for (json::array bad : {json::array{"TItemRemoto"}, json::array{"TItemRemoto", "1"},
                            json::array{"TItemRemoto", std::int64_t(1) << 32 | ids[0]}})
        EXPECT_EQ(ErrorOf([&] { Call(*c, "Get", bad); }), "Parâmetros inválidos para TTestServer.Get");

    std::string db(Call(*c, "GetCurrentDataBase").as_string());
    EXPECT_EQ(std::filesystem::path(db), fServer->Dir() / "Kv.FDB");
    // Only the file name counts: the database stays inside the installation (or tenant) folder.
    Call(*c, "SetCurrentDataBase", {"../../../etc/passwd"});
    EXPECT_EQ(std::filesystem::path(std::string(Call(*c, "GetCurrentDataBase").as_string())), fServer->Dir() / "Kv.FDB");
    EXPECT_GE(Count(*c), 0);
    // An empty name does make the next data call fail. This session is not used again after that.
    Call(*c, "SetCurrentDataBase", {""});
    EXPECT_NE(ErrorOf([&] { Count(*c); }), "");
}

// Fills 1200 rows named "Pagina", ordered by Quantidade descending.
TEST_F(MainServerE2E, PagedRowsComeInStablePagesUnderTheGuardsOfTheStringList) {
    auto c = Admin();
    Call(*c, "Preencher", {1200, "Pagina"});
    auto page = [&](std::int64_t Offset, std::int64_t Limit) {
        return Call(*c, "GetRows", {"TItemRemoto", "Nome, Quantidade", "Nome = 'Pagina'", "Quantidade DESC", Offset, Limit})
            .as_object();
    };
    auto first = page(0, 500);
    // The key column Codigo comes first even though only Nome and Quantidade were asked for. Rows
    // are arrays in this column order: [0] key, [1] Nome, [2] Quantidade.
    EXPECT_EQ(first.at("columns"), (json::array{json::object{{"name", "Codigo"}, {"kind", "int"}},
                                                json::object{{"name", "Nome"}, {"kind", "text"}},
                                                json::object{{"name", "Quantidade"}, {"kind", "int"}}}));
    EXPECT_EQ(first.at("total"), json::value(1200));
    std::set<std::int64_t> keys;
    std::vector<std::int64_t> quantities;
    // Offsets 0, 500 and 1000 give pages of 500, 500 and 200 rows. Only the first page carries
    // "total".
    for (std::int64_t off = 0; off < 1500; off += 500) {
        auto p = page(off, 500);
        EXPECT_EQ(p.contains("total"), off == 0);   // only the first page counts
        for (const auto& r : p.at("rows").as_array()) {
            keys.insert(r.as_array()[0].as_int64());
            quantities.push_back(r.as_array()[2].as_int64());
        }
    }
    // 1200 distinct keys means no row was repeated or skipped across pages.
    EXPECT_EQ(keys.size(), 1200u);
    ASSERT_EQ(quantities.size(), 1200u);
    EXPECT_EQ(quantities.front(), 1199);
    EXPECT_EQ(quantities.back(), 0);
    // The quantities were read in descending order, so read backwards they must be ascending.
    EXPECT_TRUE(std::is_sorted(quantities.rbegin(), quantities.rend()));
    // Continuing after the last key read gives the same rows in key order.
    std::set<std::int64_t> continued;
    // Keyset continuation starts with after = -1 and passes the last key of each page. For 1200
    // rows that is three calls of 500, 500 and 200; a page under 500 rows ends the loop.
    for (std::int64_t after = -1;;) {
        auto p = Call(*c, "GetRows", {"TItemRemoto", "Nome", "Nome = 'Pagina'", "", 0, 500, after}).as_object();
        // The total comes only with the first call, the one without a continuation key.
        EXPECT_EQ(p.contains("total"), after < 0);
        const auto& rows = p.at("rows").as_array();
        for (const auto& r : rows) {
            EXPECT_GT(r.as_array()[0].as_int64(), after);
            continued.insert(r.as_array()[0].as_int64());
        }
        if (rows.size() < 500) break;
        after = rows.back().as_array()[0].as_int64();
    }
    EXPECT_EQ(continued, keys);

    // Every plain column when none is named; dates as yyyy-mm-dd, the password of users never.
    Call(*c, "Insert", {Item("Carimbo", 1)});
    // Empty column text asks for every plain column. The expected kinds string below lists them in
    // order, each followed by a space.
    auto all = Call(*c, "GetRows", {"TItemRemoto", "", "Nome = 'Carimbo'", "", 0, 1}).as_object();
    std::string kinds;
    for (const auto& col : all.at("columns").as_array()) kinds += std::string(col.at("kind").as_string()) + " ";
    EXPECT_EQ(kinds, "int text int ref datetime datetime ");
    std::string stamp(all.at("rows").as_array()[0].as_array()[4].as_string());
    // The fifth column is a datetime. The test expects 19 characters with dashes at positions 4
    // and 7, a date followed by a time.
    EXPECT_TRUE(stamp.size() == 19 && stamp[4] == '-' && stamp[7] == '-') << stamp;
    auto users = Call(*c, "GetRows", {"TUser", "", "", "UserName", 0, 100}).as_object();
    // The user listing must not include UserPassword even when no columns are named.
    for (const auto& col : users.at("columns").as_array()) EXPECT_NE(col.at("name"), json::value("UserPassword"));

    struct TRefusal {
        json::array Params;
        std::string Message;
    };
    const std::string secret = "A senha dos usuários não pode ser consultada";
    // The password column is refused wherever it appears: in the columns, the condition or the
    // order. The other rows cover unknown classes and properties, a blob column, parentheses, a
    // literal on the left of a comparison, injection in the order, two order keys, bad page bounds
    // (offset below 0, limit 0 or over 2000), and a continuation key with a non-key order.
    for (const auto& t : std::vector<TRefusal>{
             {{"TUser", "UserName, UserPassword", "", "", 0, 10}, secret},
             {{"TUser", "UserName", "UserPassword like '$argon%'", "", 0, 10}, secret},
             {{"TUser", "UserName", "", "UserPassword", 0, 10}, secret},
             {{"TNada", "", "", "", 0, 10}, "Classe não registrada \"TNada\""},
             {{"TItemRemoto", "Inexistente", "", "", 0, 10},
              "Propriedade Inexistente não encontrada na classe TestRemoteModule.TItemRemoto"},
             {{"TItemRemoto", "Observacao", "", "", 0, 10}, "Propriedade Observacao não pode ser listada"},
             {{"TItemRemoto", "Nome", "(Nome = 'a')", "", 0, 10}, "Condição inválida: propriedade esperada em lugar de ("},
             {{"TItemRemoto", "Nome", "Nome = 'a' or 1 = 1", "", 0, 10}, "Propriedade inválida: 1"},
             {{"TItemRemoto", "Nome", "", "NOME;drop", 0, 10}, "Propriedade inválida: NOME;drop"},
             {{"TItemRemoto", "Nome", "", "Nome desc, ID", 0, 10}, "Ordem inválida: Nome desc, ID"},
             {{"TItemRemoto", "Nome", "", "", -1, 10}, "Página inválida: até 2000 linhas a partir da posição 0"},
             {{"TItemRemoto", "Nome", "", "", 0, 2001}, "Página inválida: até 2000 linhas a partir da posição 0"},
             {{"TItemRemoto", "Nome", "", "", 0, 0}, "Página inválida: até 2000 linhas a partir da posição 0"},
             {{"TItemRemoto", "Nome", "", "Nome", 0, 10, 5}, "Página inválida: a continuação segue a ordem das chaves"},
         })
        EXPECT_EQ(ErrorOf([&] { Call(*c, "GetRows", t.Params); }), t.Message) << json::serialize(t.Params);
}

TEST_F(MainServerE2E, ModuleEventsFireAfterSuccessOnly) {
    // Uses tenant c2, so the events recorded there are only those of this test and of what logged
    // into c2.
    auto c = Admin("c2");
    auto id = Call(*c, "Insert", {Item("Evento", 1)}).as_int64();
    Call(*c, "Get", {"TItemRemoto", id});
    Call(*c, "Update", {Item("Evento", 2, int(id))});
    Call(*c, "Validate", {Item("Evento", 3)});
    json::value unregistered = json::object{{"type", "ClassesIstrel.TVelmoraLogger"}, {"id", 1}, {"fields", json::object{}}};
    // An insert refused for an unregistered class must not add an event. The empty DeleteArray
    // still adds a delete event.
    EXPECT_NE(ErrorOf([&] { Call(*c, "Insert", {unregistered}); }), "");   // refused: no event
    Call(*c, "Delete", {"TItemRemoto", id});
    Call(*c, "DeleteArray", {"TItemRemoto", json::array{}});
    // meCONNECT, meINSERT, meGET, meUPDATE, meVALIDATE, meDELETE, meDELETE
    EXPECT_EQ(Call(*c, "Eventos"), (json::array{5, 0, 3, 1, 4, 2, 2}));
}

TEST_F(MainServerE2E, PasswordsStayOnTheServerAndOnlyTheAdministratorWritesOthers) {
    auto admin = Admin();
    auto mariaId = Call(*admin, "Insert", {User("maria", "m1")}).as_int64();
    // Answers never carry the stored hash: UserPassword comes back empty, for one user and for the
    // whole list.
    EXPECT_EQ(Call(*admin, "Get", {"TUser", mariaId}).at("fields").at("UserPassword"), json::value(""));
    json::value users = Call(*admin, "GetByCondition", {"TUser", ""});
    for (const auto& u : users.as_array())
        EXPECT_EQ(u.at("fields").at("UserPassword"), json::value(""));
    // Even an administrator may not filter on the password column.
    EXPECT_NE(ErrorOf([&] { Call(*admin, "GetCount", {"TUser", "UserPassword like '$argon2id%'"}); }), "");

    auto maria = Login("maria", "m1");
    const std::string onlyAdmin = "Somente o administrador pode incluir, alterar ou excluir outros usuários";
    // Writing another user's record, or inserting or deleting users, is refused for a
    // non-administrator.
    EXPECT_EQ(ErrorOf([&] { Call(*maria, "Update", {User(kAdmin, "x", false, 1)}); }), onlyAdmin);
    EXPECT_EQ(ErrorOf([&] { Call(*maria, "Insert", {User("intruso", "x")}); }), onlyAdmin);
    EXPECT_EQ(ErrorOf([&] { Call(*maria, "Delete", {"TUser", 1}); }), onlyAdmin);
    // ChangePassword checks the current password before storing the new one.
    EXPECT_EQ(ErrorOf([&] { Call(*maria, "ChangePassword", {mariaId, "errada", "m2"}); }), "Senha atual incorreta");
    Call(*maria, "ChangePassword", {mariaId, "m1", "m2"});
    // Her own update cannot carry a password: the stored hash stays.
    Call(*maria, "Update", {User("maria", "hack", false, int(mariaId))});
    EXPECT_EQ(ErrorOf([&] { Login("maria", "hack"); }), kRefused);
    EXPECT_NO_THROW(Login("maria", "m2"));
}

TEST_F(MainServerE2E, ProgressCallbacksAndACancelThatRollsBack) {
    // Tenant c1, so these eight rows do not mix with rows of other tests in the home database.
    auto c = Admin("c1");
    auto ids = InsertItems(*c, "Progresso ", 8);
    json::array keys(ids.begin(), ids.end());
    std::vector<json::value> seen;
    EXPECT_THROW(Call(*c, "DeleteArray", {"TItemRemoto", keys},
                      [&](const json::value& v) -> json::value {
                          seen.push_back(v);
                          // The callback's JSON result decides cancellation: false goes on and
                          // true cancels. Here the third message returns true, and the call then
                          // throws EAbort.
                          return seen.size() == 3;   // cancel at the third message
                      }),
                 kv::EAbort);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_NE(json::serialize(seen[0]).find("Excluindo..."), std::string::npos) << json::serialize(seen[0]);
    // All eight rows remain, so the deletes done before the cancel were rolled back.
    EXPECT_EQ(Count(*c, "Nome like 'Progresso%'"), 8);   // nothing of the cancelled call stays

    seen.clear();
    Call(*c, "DeleteArray", {"TItemRemoto", keys}, [&](const json::value& v) -> json::value {
        seen.push_back(v);
        return false;
    });
    // Eight keys give a title message plus one per key, nine in all. Each position step is 1/8 =
    // 12.5 %.
    EXPECT_EQ(seen.size(), 9u);   // the title and one position per key (12.5% steps)
    EXPECT_EQ(Count(*c, "Nome like 'Progresso%'"), 0);
}

TEST_F(MainServerE2E, TenantsAreIsolated) {
    auto c1 = Admin("c1");
    auto c2 = Admin("c2");
    auto home = Admin();
    // The row is inserted only in c1; counts in c2 and in the home database must not see it.
    Call(*c1, "Insert", {Item("Só do c1", 1)});
    EXPECT_EQ(Count(*c1, "Nome = 'Só do c1'"), 1);
    EXPECT_EQ(Count(*c2, "Nome = 'Só do c1'"), 0);
    EXPECT_EQ(Count(*home, "Nome = 'Só do c1'"), 0);
    // Each tenant's database sits under CustomersDB/<tenant>/Kv.FDB.
    EXPECT_EQ(std::filesystem::path(std::string(Call(*c2, "GetCurrentDataBase").as_string())),
              fServer->Dir() / "CustomersDB" / "c2" / "Kv.FDB");
    // The tenant's conn.conf, made from the server's on first use, names the tenant's database.
    auto conf = fServer->Dir() / "CustomersDB" / "c1" / "conn.conf";
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Database=" + (fServer->Dir() / "CustomersDB" / "c1" / "Kv.FDB").string()), std::string::npos) << text;
    // The tenant's conn.conf must not be readable by others.
    EXPECT_EQ(std::filesystem::status(conf).permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
    // A user of one tenant is unknown to another.
    Call(*c1, "Insert", {User("joao", "j1")});
    EXPECT_NO_THROW(Login("joao", "j1", "c1"));
    // The same login and password in another tenant are refused like an unknown user.
    EXPECT_EQ(ErrorOf([&] { Login("joao", "j1", "c2"); }), kRefused);
}

TEST_F(MainServerE2E, ClientDroppedMidCallIsRolledBackAndItsSessionFreed) {
    // Rows are made in c2 by a normal client, which then waits on them while the raw peer's delete
    // holds them.
    auto other = Admin("c2");
    auto ids = InsertItems(*other, "Abandonado ", 5);
    json::array keys(ids.begin(), ids.end());
    {
        // The block ends the peer's life right after Drop, so nothing of it remains when the other
        // client goes on.
        TRawPeer peer(fServer->Port());
        auto login = peer.Call(std::string(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"user":")") + kAdmin +
                               R"(","password":")" + kAdminPwd + R"(","customerId":"c2"}})");
        ASSERT_TRUE(login.contains("result")) << json::serialize(login);
        peer.Send(json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "TTestServer.DeleteArray"},
                                               {"params", json::array{"TItemRemoto", keys}}}));
        // The first message after the request is a progress callback, proof that the delete is
        // running and holds its rows. Drop then cuts the connection without answering it.
        ASSERT_EQ(peer.Read().at("method"), json::value("callback"));
        peer.Drop();
    }
    // The deleting transaction held these rows; this delete waits until it was rolled back.
    Call(*other, "Delete", {"TItemRemoto", ids[0]});
    // Four rows remain: all five came back, and one was deleted here.
    EXPECT_EQ(Count(*other, "Nome like 'Abandonado%'"), 4);
}

TEST_F(MainServerE2E, BadMessagesAreAnsweredWhileOtherSessionsGoOn) {
    auto other = Admin();
    // One raw peer receives all three bad messages. Each gets an error answer and the connection
    // stays open for the next.
    TRawPeer peer(fServer->Port());
    struct Case {
        std::string Message;
        int Code;
    } cases[] = {
        {"{não é json", kv::rpcParseError},
        {R"({"jsonrpc":"2.0","id":1,"method":"TTestServer.GetCount","params":["TItemRemoto",""]})", kv::rpcLoginRequired},
        {R"({"jsonrpc":"1.0","id":3,"method":"login"})", kv::rpcInvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.substr(0, 60));
        // Between bad messages another session still counts rows.
        EXPECT_EQ(peer.Call(c.Message).at("error").at("code").as_int64(), c.Code);
        EXPECT_GE(Count(*other), 0);
    }
    // A message over the limit before the login ends its connection; the others go on.
    TRawPeer big(fServer->Port());
    // A 100000-character user name is over the 65536-byte limit before login. The server closes
    // the connection, so the endless read loop must end with a throw.
    EXPECT_ANY_THROW({
        big.Send(std::string(R"({"jsonrpc":"2.0","id":2,"method":"login","params":{"user":")") + std::string(100000, 'a') + "\"}}");
        for (;;) big.Read();
    });
    EXPECT_GE(Count(*other), 0);
}

TEST_F(MainServerE2E, AnAnswerOverTheMessageLimitIsRefusedAndTheSessionGoesOn) {
    auto filler = Admin();
    Call(*filler, "Preencher", {600, "Grande"});
    // In the first case the server's 65536-byte limit refuses its own answer. In the second the
    // client's 4096-byte limit refuses an answer that fits the server's limit.
    struct Case {
        std::size_t ClientLimit;   // the server's is 65536
        std::string Condition;
        std::string Error;
    } cases[] = {
        {16 * 1024 * 1024, "Nome = 'Grande'", "maior que o limite de 65536 bytes por mensagem (MaxMessageSize)"},
        {4096, "Nome = 'Grande' and Quantidade < 100", "Resposta do servidor maior que o limite de 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Condition);
        auto s = fServer->ClientSettings();
        s.MaxMessageSize = c.ClientLimit;
        kv::TRpcClient client(s);
        client.Connect();
        client.Login(kAdmin, kAdminPwd, "", "");
        // Either refusal arrives as ERpcError with rpcMessageTooBig; an answer at all counts as a
        // failure.
        try {
            Call(client, "GetByCondition", {"TItemRemoto", c.Condition});
            ADD_FAILURE() << "answered";
        } catch (const kv::ERpcError& e) {
            EXPECT_EQ(e.Code(), kv::rpcMessageTooBig);
            EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
        }
        // The same connection then answers a count and a one-row query, so the session outlives
        // the refused answer.
        EXPECT_EQ(Count(client, "Nome = 'Grande'"), 600);
        EXPECT_EQ(Call(client, "GetByCondition", {"TItemRemoto", "Nome = 'Grande' and Quantidade = 7"}).as_array().size(), 1u);
    }
}

TEST_F(MainServerE2E, InstallationMethodsStayInsideTheInstallation) {
    auto c = Admin();
    // The package list must equal the installation's SystemInfo text.
    EXPECT_EQ(c->Call("TServerMain.getPackages", json::array{}), json::value(TMainServerProcess::kSystemInfo));
    // The odd casing of the method name must still reach DownloadFile2.
    auto file = c->Call("tserverMAIN.downloadfile2", json::array{"cliente.bin", "pacotes", "destino"});
    // The explicit length 9 keeps the leading NUL, which the string's constructor would otherwise
    // take as the end.
    EXPECT_EQ(kv::RpcBase64Decode(file.as_string()), std::string("\x00\x01\xFFpacote", 9));
    // A client plug-in comes from where the launcher keeps the workstations' files.
    EXPECT_EQ(kv::RpcBase64Decode(c->Call("TServerMain.DownloadFile2", json::array{"modulo.so", "pacotes", "modules"})
                                      .as_string()),
              "client plug-in");
    // Only published client files: not a file the package list does not name, nor a server
    // plug-in, nor the installation's own files.
    for (auto [item, folder] : {std::pair{"nada.bin", "pacotes"}, std::pair{"outro.bin", "pacotes"},
                                std::pair{"servidor.so", "pacotes"}, std::pair{"conn.conf", ""},
                                std::pair{"Kv.FDB", ""}, std::pair{"cliente.bin", ""}})
        EXPECT_EQ(c->Call("TServerMain.DownloadFile2", json::array{item, folder, ""}), json::value(""))
            << item << " " << folder;
    // Paths that climb out of the installation, or absolute folders, are refused with an error.
    // Unpublished items in the loop above only get an empty answer.
    for (auto [item, folder] : {std::pair{"../conn.conf", "pacotes"}, std::pair{"conn.conf", "/etc"},
                                std::pair{"passwd", "../../../../etc"}})
        EXPECT_EQ(ErrorOf([&] { c->Call("TServerMain.DownloadFile2", json::array{item, folder, ""}); }).rfind("Caminho recusado", 0),
                  0u)
            << item << " " << folder;
}

// A file larger than one message travels in pieces, each under the server's limit; the piece
// form refuses what the whole form refuses, and offsets past the end.
TEST(MainServerDownload, AFileOverTheMessageLimitTravelsInPieces) {
    // A server of its own, because the published package list is rewritten here.
    TMainServerProcess server({"MaxMessageSize=65536"});
    std::string big(300 * 1024, '\0');
    // Fills the 307200 bytes with a pattern that varies along the file, so a piece joined at the
    // wrong offset would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 5);
    std::ofstream(server.Dir() / "pacotes" / "grande.bin", std::ios::binary) << big;
    // Publishes grande.bin next to cliente.bin. outro.bin stays unpublished for the refusal rows
    // below.
    std::ofstream(server.Dir() / "SystemInfo.xml")
        << "<TIstrelSystemInfo><TKvPackage Name=\"Cliente\" Folder=\"pacotes\"><TKvPackageItem Name=\"cliente.bin\"/>"
           "<TKvPackageItem Name=\"grande.bin\" Environment=\"2\"/></TKvPackage></TIstrelSystemInfo>";
    auto s = server.ClientSettings();
    s.MaxMessageSize = 65536;
    kv::TRpcClient c(s);
    c.Connect();
    c.Login(kAdmin, kAdminPwd, "", "");
    // The whole file in one answer is refused before it is read, naming the form in pieces.
    try {
        c.Call("TServerMain.DownloadFile2", json::array{"grande.bin", "pacotes", ""});
        ADD_FAILURE() << "the whole file fitted in one message";
    } catch (const kv::ERpcError& e) {
        EXPECT_EQ(e.Code(), kv::rpcMessageTooBig) << e.what();
        // The refusal names the file's size and the usable payload of one answer, 48384 bytes,
        // which is less than the 65536-byte message limit.
        EXPECT_EQ(std::string(e.what()),
                  "Arquivo grande.bin de 307200 bytes maior que o limite de 48384 bytes de uma resposta: baixe-o em "
                  "pedaços com TServerMain.DownloadFile2 e AOffset e ALength");
    }
    // The piece form takes an offset and a length after the three usual parameters, and answers an
    // object with the file's Size and a base64 Data.
    auto piece = [&](std::uint64_t Offset, std::uint64_t Length) {
        return c.Call("TServerMain.DownloadFile2", json::array{"grande.bin", "pacotes", "", Offset, Length}).as_object();
    };
    std::string got;
    int pieces = 0;
    while (got.size() < big.size()) {
        // Asks for 1 MiB from the current end each time; the server cuts it to one answer. With
        // 48384 bytes at most per piece, 307200 bytes need at least 7 pieces (6 × 48384 = 290304
        // falls short).
        auto p = piece(got.size(), 1 << 20);   // more than a message holds: the server cuts it
        EXPECT_EQ(p.at("Size").to_number<std::uint64_t>(), big.size());
        std::string data = kv::RpcBase64Decode(p.at("Data").as_string());
        // An empty piece before the end would loop forever, so it fails at once.
        ASSERT_FALSE(data.empty());
        got += data;
        ++pieces;
    }
    EXPECT_EQ(got, big);
    EXPECT_GE(pieces, 7);
    // An offset exactly at the end gives empty data. An offset 3 bytes before the end with length
    // 10 gives only those 3 bytes.
    EXPECT_EQ(kv::RpcBase64Decode(piece(big.size(), 10).at("Data").as_string()), "");
    EXPECT_EQ(kv::RpcBase64Decode(piece(big.size() - 3, 10).at("Data").as_string()), big.substr(big.size() - 3));
    struct Case {
        json::array Params;
        std::string Error;
    } refused[] = {
        {{"grande.bin", "pacotes", "", big.size() + 1, 10}, "Posição além do fim do arquivo grande.bin"},
        {{"outro.bin", "pacotes", "", 0, 10}, "Arquivo não disponível no servidor: outro.bin"},
        {{"../conn.conf", "pacotes", "", 0, 10}, "Caminho recusado: \"../conn.conf\""},
        {{"grande.bin", "pacotes", "", -1, 10}, "Parâmetros inválidos para TServerMain.DownloadFile2"},
        {{"grande.bin", "pacotes", "", "0", 10}, "Parâmetros inválidos para TServerMain.DownloadFile2"},
        {{"grande.bin", "pacotes", "", 0}, "Parâmetros inválidos para TServerMain.DownloadFile2"},
    };
    // Refusals: an offset one past the end; an unpublished file; a path out of the folder; a
    // negative or string offset; and an offset without a length.
    for (const auto& r : refused)
        EXPECT_EQ(ErrorOf([&] { c.Call("TServerMain.DownloadFile2", r.Params); }), r.Error) << json::serialize(r.Params);
}

// GetByCondition answers up to its cap and refuses past it before building the answer.
TEST(MainServerLimits, GetByConditionAnswersUpToItsCap) {
    // With a cap of 3 rows, 3 matching rows are still answered.
    TMainServerProcess server({"GetByConditionMaxRows=3"});
    auto s = server.ClientSettings();
    kv::TRpcClient c(s);
    c.Connect();
    c.Login(kAdmin, kAdminPwd, "", "");
    c.Call("TTestServer.Preencher", json::array{4, "Teto"});
    EXPECT_EQ(c.Call("TTestServer.GetByCondition", json::array{"TItemRemoto", "Nome = 'Teto' and Quantidade < 3"})
                  .as_array()
                  .size(),
              3u);
    // 4 matching rows are refused with a message pointing to GetRows, while GetCount on the same
    // condition still answers 4.
    EXPECT_EQ(ErrorOf([&] { c.Call("TTestServer.GetByCondition", json::array{"TItemRemoto", "Nome = 'Teto'"}); }),
              "A consulta de TItemRemoto passa do limite de 3 objetos de GetByCondition: use GetRows para ler em "
              "páginas");
    EXPECT_EQ(c.Call("TTestServer.GetCount", json::array{"TItemRemoto", "Nome = 'Teto'"}).as_int64(), 4);
}

// One server per installation: a second one on the same folder ends at once (the launcher
// holds the same lock while it maintains the databases).
TEST_F(MainServerE2E, ASecondServerOnTheInstallationIsRefused) {
    // The program path comes from KV_BIN_DIR. The second server is pointed at the first one's
    // folder with a port file of its own.
    std::string program = (std::filesystem::path(std::getenv("KV_BIN_DIR")) / "KvMainServer").string();
    auto portFile = fServer->Dir() / "port2";
    // Exit status 1, and no port file written, shows it never started serving.
    EXPECT_EQ(RunProgram({program, "--dir", fServer->Dir().string(), "--port-file", portFile.string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(portFile));
    EXPECT_NO_THROW(Admin()); // the first one goes on
}

// The database built by --create-database holds the unique constraint on USUARIOS.LOGIN, the
// installation record and the module versions.
TEST(MainServerProgram, CreatedDatabaseHasTheUniqueLogin) {
    // Terminate must end the server with status 0 before the test opens the database file itself.
    TMainServerProcess server;
    EXPECT_EQ(server.Terminate(), 0);
    // Points this process's Firebird access at the installation's lock folder before attaching to
    // its Kv.FDB.
    kv::db::SetFirebirdLockDir((server.Dir() / "lock").string());
    kv::db::TFbConnectParams p;
    p.Database = (server.Dir() / "Kv.FDB").string();
    p.User = "SYSDBA";
    auto conn = kv::db::TFbConnection::Attach(p);
    {
        kv::db::TFbTransaction tra(*conn);
        auto rs = kv::db::TFbStatement::Query(
            tra, "select trim(c.RDB$CONSTRAINT_NAME), trim(s.RDB$FIELD_NAME) from RDB$RELATION_CONSTRAINTS c "
                 "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                 "where c.RDB$RELATION_NAME = 'USUARIOS' and c.RDB$CONSTRAINT_TYPE = 'UNIQUE'");
        // At least one unique constraint on USUARIOS must exist, named USUARIOSLOGIN over the
        // LOGIN column.
        ASSERT_TRUE(rs->Next());
        EXPECT_EQ(rs->AsString(0), "USUARIOSLOGIN");
        EXPECT_EQ(rs->AsString(1), "LOGIN");
        // Releases the result set before the insert runs in the same transaction.
        rs.reset();
        // The engine itself refuses a second "admin".
        EXPECT_THROW(conn->ExecuteImmediate(tra, "insert into USUARIOS (ID, NIVEL, LOGIN) values (99, 0, 'admin')"),
                     kv::db::EFbError);
    }
    {
        kv::db::TFbTransaction tra(*conn);
        auto rs = kv::db::TFbStatement::Query(tra, "select PACKAGES, UPDATE_DATE from SYSTEM_INFO");
        // SYSTEM_INFO must hold exactly one row, with the package list and an update date.
        ASSERT_TRUE(rs->Next());
        EXPECT_NE(rs->AsBlob(0).find("<TKvPackage Name=\"Cliente\" Folder=\"pacotes\">"), std::string::npos);
        EXPECT_FALSE(rs->IsNull(1));
        EXPECT_FALSE(rs->Next());
        // One module plug-in, one version recorded.
        rs = kv::db::TFbStatement::Query(tra, "select count(*) from STRUCT_INFO");
        ASSERT_TRUE(rs->Next());
        EXPECT_EQ(rs->AsInt64(0), 1);
    }
    conn->Close();
}

// A cancel stops the work at once: rows being read, keys being deleted, a statement the database
// is running. Nothing of the call stays, and the session serves its next call right away.
TEST(MainServerCancel, ACancelledCallStopsRollsBackAndFreesItsSession) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // The cap is raised so a 100000-row GetByCondition runs instead of being refused at once.
    TMainServerProcess server({"GetByConditionMaxRows=1000000"});   // long reads, to be cancelled
    auto s = server.ClientSettings();
    kv::TRpcClient c(s);
    c.Connect();
    c.Login(kAdmin, kAdminPwd, "", "");
    const int kRows = 100000;
    // Preencher answers the first and last key it made; the range is inclusive, so last − first +
    // 1 must be kRows.
    auto range = c.Call("TTestServer.Preencher", json::array{kRows, "Longo"}).as_array();
    ASSERT_EQ(range[1].as_int64() - range[0].as_int64() + 1, kRows);
    json::array keys;   // seconds of deleting
    // The first 20000 keys of the range, enough for a delete that runs for seconds.
    for (auto k = range[0].as_int64(); k < range[0].as_int64() + 20000; ++k) keys.push_back(k);
    struct Case {
        std::string Method;
        json::array Params;
    } cases[] = {
        {"GetByCondition", {"TItemRemoto", "Nome = 'Longo'"}},
        {"DeleteArray", {"TItemRemoto", keys}},
        {"Lento", {}},
    };
    // Three kinds of long work: reading rows, deleting keys, and a statement run by the database
    // ("Lento").
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.Method);
        std::string outcome;
        // Set from the calling thread so the main thread cancels only once the call is under way.
        std::atomic<bool> calling = false;
        std::thread call([&] {
            try {
                calling = true;
                c.Call("TTestServer." + cs.Method, cs.Params);
                outcome = "answered";
            } catch (const kv::EAbort&) {
                outcome = "aborted";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
        });
        // A cancel before the call has begun is a no-op of the client: wait for the call, then
        // well into its work, which runs for seconds.
        while (!calling) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
        auto cancelled = Clock::now();
        // Cancel comes from another thread on the same client while Call blocks; the call must end
        // as EAbort.
        c.Cancel();
        call.join();
        EXPECT_EQ(outcome, "aborted");
        EXPECT_EQ(c.Call("TTestServer.GetServerMode", json::array{}), json::value(0));
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled);
        // From the cancel to the next call's answer must take under 250 ms, so the session is
        // freed at once.
        EXPECT_LT(waited.count(), 250);
        // The count is unchanged after every case, so the cancelled delete was rolled back.
        EXPECT_EQ(c.Call("TTestServer.GetCount", json::array{"TItemRemoto", "Nome = 'Longo'"}).as_int64(), kRows);
    }
}

// Each line is in the file once written; a log folder removed while serving is made again, and
// while the log cannot be written at all the server goes on without it.
TEST(MainServerProgram, TheLogKeepsUpAndOutlivesItsFolder) {
    TMainServerProcess server;
    auto s = server.ClientSettings();
    kv::TRpcClient client(s);
    client.Connect();
    client.Login(kAdmin, kAdminPwd, "", "");
    // An unpublished item logs one line each.
    auto logged = [&](const std::string& Item) {
        EXPECT_EQ(client.Call("TServerMain.DownloadFile2", json::array{Item, "pacotes", ""}), json::value(""));
        return server.LogText().find("arquivo não publicado: pacotes/" + Item) != std::string::npos;
    };
    EXPECT_TRUE(logged("um.bin")) << server.LogText();
    EXPECT_TRUE(logged("dois.bin")) << server.LogText();
    // With the folder removed, the next line must still be written, so the folder is made again.
    std::filesystem::remove_all(server.Dir() / "Logs");
    EXPECT_TRUE(logged("tres.bin")) << server.LogText();
    std::filesystem::remove_all(server.Dir() / "Logs");
    // A plain file where the folder was blocks the log. The answers still come, but the next two
    // lines are not in the log.
    std::ofstream(server.Dir() / "Logs") << "a file where the folder was";
    EXPECT_FALSE(logged("quatro.bin"));
    EXPECT_FALSE(logged("cinco.bin"));
    // Once the file is gone, logging resumes with "seis.bin".
    std::filesystem::remove(server.Dir() / "Logs");
    EXPECT_TRUE(logged("seis.bin")) << server.LogText();
    EXPECT_EQ(ErrorOf([&] {
                  kv::TRpcClient other(s);
                  other.Connect();
                  other.Login(kAdmin, "errada", "", "");
              }),
              kRefused);
    // A refused login and then a working one show the server still serves. The refusal also
    // appears in the log.
    kv::TRpcClient other(s);
    other.Connect();
    other.Login(kAdmin, kAdminPwd, "", "");
    EXPECT_EQ(other.Call("TTestServer.GetServerMode", json::array{}), json::value(0));
    EXPECT_NE(server.LogText().find("Login recusado"), std::string::npos) << server.LogText();
    EXPECT_EQ(server.Terminate(), 0);
}

TEST(MainServerProgram, SigtermStopsCleanlyAndTheLogHoldsNoSecret) {
    TMainServerProcess server;
    {
        auto s = server.ClientSettings();
        kv::TRpcClient client(s);
        client.Connect();
        client.Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
        // Terminate runs while the client is still connected and must still give status 0.
        EXPECT_EQ(server.Terminate(), 0);
    }
    std::string log = server.LogText();
    EXPECT_NE(log.find("KvMainServer encerrado"), std::string::npos) << log;
    EXPECT_NE(log.find("Login de 'admin'"), std::string::npos) << log;
    // The administrator's password must appear nowhere in the log, even though the login was
    // logged.
    EXPECT_EQ(log.find(TMainServerProcess::kAdminPassword), std::string::npos) << log;
}

} // namespace

namespace {

// wss unless AllowPlain=true: the installation's own certificate made at the first start (key
// 0600, fingerprint in the log), or the operator's own; a client speaking the other way is refused.
TEST(MainServerProgram, ServesWssByDefaultAndPlainOnlyWhenAllowed) {
    kv::test::TTempDir dir("kvmainserver-tls");
    std::string cert = (dir / "server.pem").string(), key = (dir / "server.key").string();
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
              0);
    // The three cases are: the default with the installation's own certificate, the operator's
    // certificate files, and plain WebSocket.
    struct Case {
        const char* Name;
        std::vector<std::string> Settings;
        bool Tls;
        bool OwnCertificate;
    } cases[] = {
        {"default", {}, true, true},
        {"operator's certificate", {"TlsCertificate=" + cert, "TlsPrivateKey=" + key}, true, false},
        {"AllowPlain", {"AllowPlain=true"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainServerProcess server(c.Settings);
        auto s = server.ClientSettings();
        s.UseTls = c.Tls;
        // With the operator's certificate the client trusts that file. In the default case
        // ClientSettings is left as it comes.
        if (c.Tls && !c.OwnCertificate) s.CaFile = cert;
        // The installation's own certificate file exists only when the operator gave none and TLS
        // is on.
        EXPECT_EQ(fs::exists(server.Certificate()), c.OwnCertificate);
        if (c.OwnCertificate) {
            // The generated key must be readable and writable by the owner only, with every other
            // bit clear.
            EXPECT_EQ(fs::status(server.Dir() / "KvMainServer.key").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            std::string fingerprint = kv::CertificateFingerprint(server.Certificate().string());
            EXPECT_NE(server.LogText().find("SHA-256 " + fingerprint), std::string::npos) << server.LogText();
            // A copy with no CA file that trusts only the fingerprint found in the log must also
            // connect.
            auto pinned = s;   // pinning the fingerprint instead of naming the CA file
            pinned.CaFile.clear();
            pinned.PinnedSha256 = fingerprint;
            kv::TRpcClient client(pinned);
            EXPECT_NO_THROW(client.Connect());
        }
        kv::TRpcClient client(s);
        client.Connect();
        client.Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
        EXPECT_EQ(client.Call("TTestServer.GetServerMode", json::array{}), json::value(0));
        // The same settings with the other transport must fail to connect. The 3 s connect timeout
        // bounds the wait for that failure.
        s.UseTls = !c.Tls;
        s.ConnectTimeout = std::chrono::seconds(3);
        kv::TRpcClient other(s);
        EXPECT_THROW(other.Connect(), kv::Exception);
    }
}

TEST(MainServerProgram, OneTlsFileWithoutTheOtherIsRefused) {
    kv::test::TTempDir dir("kvmainserver-tls");
    // A certificate without its private key must keep the server from starting, which the test
    // expects as std::runtime_error.
    EXPECT_THROW(TMainServerProcess({"TlsCertificate=" + (dir / "server.pem").string()}), std::runtime_error);
}

} // namespace
