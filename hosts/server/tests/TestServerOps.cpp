// The operators' side of the real KvMainServer: /metrics counters move with the calls they
// count, /healthz answers, /readyz follows the database, the log as JSON lines.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "MainServerProcess.hpp"
#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"

using namespace kvtest;
namespace json = boost::json;
namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

namespace {

struct THttpAnswer {
    int Status = 0;
    std::string Body;
};

// Each fetch uses its own io_context and connection, sends one HTTP/1.1 request (version 11) with
// an empty body, and reads one response. Beast's throwing overloads are used, so a refused
// connection or a broken answer throws out of the test.
THttpAnswer Fetch(unsigned short APort, const std::string& APath, http::verb AVerb = http::verb::get) {
    boost::asio::io_context ioc;
    boost::beast::tcp_stream stream(ioc);
    boost::asio::ip::tcp::resolver r(ioc);
    stream.connect(r.resolve("127.0.0.1", std::to_string(APort)));
    http::request<http::empty_body> req(AVerb, APath, 11);
    // HTTP/1.1 requires a Host header.
    req.set(http::field::host, "127.0.0.1");
    http::write(stream, req);
    boost::beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(stream, b, res);
    return {int(res.result_int()), res.body()};
}

// The port the server names in its log.
unsigned short MetricsPort(const TMainServerProcess& AServer) {
    std::smatch m;
    std::string log = AServer.LogText();
    // With MetricsPort=0 the server picks its own port, and this log line is the only place the
    // test can learn it. The function returns 0 when the line is absent, and SetUp turns that into
    // a failure that shows the log.
    if (!std::regex_search(log, m, std::regex("Métricas e saúde em http://127\\.0\\.0\\.1:([0-9]+)"))) return 0;
    return static_cast<unsigned short>(std::stoi(m[1]));
}

// "name{labels}" -> value, for every sample of a scrape.
std::map<std::string, double> Samples(const std::string& AText) {
    std::map<std::string, double> out;
    std::istringstream in(AText);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The value is taken after the last space, so a label value containing spaces stays in the
        // key. For example, kv_rpc_calls_total{method="TTestServer.Get",outcome="error"} 1 maps
        // that whole name with its braces to 1.
        auto space = line.rfind(' ');
        out[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return out;
}

// The client connects without logging in, so each test chooses which login to try.
std::unique_ptr<kv::TRpcClient> Client(const TMainServerProcess& AServer) {
    auto c = std::make_unique<kv::TRpcClient>(AServer.ClientSettings());
    c->Connect();
    return c;
}

class ServerOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The settings are passed to the started server: port 0 lets it choose its metrics port,
        // and 5000 ms caps each readiness query.
        fServer = new TMainServerProcess({"MetricsPort=0", "ReadyTimeoutMs=5000"});
        fPort = MetricsPort(*fServer);
    }
    static void TearDownTestSuite() { delete fServer; }
    // A failed assertion in SetUp stops every test of the suite when no metrics port was found.
    void SetUp() override { ASSERT_NE(fPort, 0) << fServer->LogText(); }
    static std::map<std::string, double> Scrape() {
        auto a = Fetch(fPort, "/metrics");
        EXPECT_EQ(a.Status, 200);
        return Samples(a.Body);
    }
    static TMainServerProcess* fServer;
    static unsigned short fPort;
};
TMainServerProcess* ServerOps::fServer = nullptr;
unsigned short ServerOps::fPort = 0;

// All tests share one server, so the checks compare differences between two scrapes rather than
// absolute values.
TEST_F(ServerOps, EachCounterMovesWithWhatItCounts) {
    auto before = Scrape();
    {
        auto refused = Client(*fServer);
        // The refused client is destroyed when its scope ends, before the second scrape. Whatever
        // it held is therefore closed when the counts are compared.
        EXPECT_THROW(refused->Login(TMainServerProcess::kAdmin, "errada", "", ""), kv::ERpcError);
    }
    auto c = Client(*fServer);
    c->Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
    c->Call("TTestServer.GetCount", json::array{"TItemRemoto", ""});
    c->Call("TTestServer.GetCount", json::array{"TItemRemoto", ""});
    // The key "x" is not a number, which accounts for the -32602 error in the table below.
    EXPECT_THROW(c->Call("TTestServer.Get", json::array{"TItemRemoto", "x"}), kv::ERpcError);
    // The call blocks until it is cancelled, so it runs on its own thread while the main thread
    // polls kv_rpc_calls_running.
    std::thread slow([&] { EXPECT_THROW(c->Call("TTestServer.Lento", json::array{}), kv::EAbort); });
    // Cancelled while it runs on the server (a call still queued there is cancelled too, but not
    // as a call of its method).
    while (Scrape()["kv_rpc_calls_running"] < 1) std::this_thread::sleep_for(20ms);
    c->Cancel();
    slow.join();
    auto after = Scrape();

    // The maps are read with operator[], so a sample missing from a scrape counts as 0. A label
    // set first seen after the calls moves from 0 to its value.
    auto moved = [&](const std::string& AName) { return after[AName] - before[AName]; };
    struct {
        const char* Sample;
        double Moved;
    } exact[] = {
        {"kv_login_refusals_total", 1},
        {"kv_logins_total", 1},
        {"kv_sessions_open", 1},
        {"kv_rpc_calls_cancelled_total", 1},
        {R"(kv_rpc_calls_total{method="TTestServer.GetCount",outcome="ok"})", 2},
        {R"(kv_rpc_calls_total{method="TTestServer.Get",outcome="error"})", 1},
        {R"(kv_rpc_calls_total{method="TTestServer.Lento",outcome="cancelled"})", 1},
        {R"(kv_rpc_errors_total{code="-32602"})", 1},   // Get's key that is not a number
        {R"(kv_rpc_errors_total{code="-32003"})", 1},   // the refused login
        {R"(kv_rpc_errors_total{code="-32001"})", 1},   // the cancelled call
        {"kv_rpc_call_duration_seconds_count", 4},
        {R"(kv_rpc_call_duration_seconds_bucket{le="+Inf"})", 4},
    };
    // The duration count of 4 comes from the two GetCount calls, the Get and Lento. The two
    // logins, accepted or refused, add nothing to it.
    for (const auto& e : exact) EXPECT_EQ(moved(e.Sample), e.Moved) << e.Sample;
    // These samples only need to grow, since their amounts depend on message sizes and timing.
    for (const char* grew : {"kv_rpc_received_bytes_total", "kv_rpc_sent_bytes_total", "kv_rpc_call_duration_seconds_sum",
                             "kv_firebird_statements_total", "kv_firebird_statement_seconds_total"})
        EXPECT_GT(moved(grew), 0) << grew;
    // At least 1, because other sessions of the shared server may still be attached.
    EXPECT_GE(after["kv_firebird_attachments"], 1);   // the session's own
    EXPECT_GE(after["kv_connections_open"], 1);
}

TEST_F(ServerOps, HealthAndPathsAnswerAsDocumented) {
    struct {
        const char* Path;
        http::verb Verb;
        int Status;
        const char* Body;
    } cases[] = {
        {"/healthz", http::verb::get, 200, "ok\n"},
        {"/readyz", http::verb::get, 200, "ready\n"},
        {"/nada", http::verb::get, 404, "Not found\n"},
        {"/metrics", http::verb::post, 405, "Method not allowed\n"},
    };
    for (const auto& cs : cases) {
        auto a = Fetch(fPort, cs.Path, cs.Verb);
        EXPECT_EQ(a.Status, cs.Status) << cs.Path;
        EXPECT_EQ(a.Body, cs.Body) << cs.Path;
    }
}

// The file moved away stands for a database that cannot be reached; no session holds it then.
TEST_F(ServerOps, ReadinessFollowsTheDatabase) {
    fs::path db = fServer->Dir() / "Kv.FDB";
    EXPECT_EQ(Fetch(fPort, "/readyz").Status, 200);
    // Moving the file makes the database unreachable, while /healthz must stay at 200 because it
    // does not depend on the database.
    fs::rename(db, db.string() + ".fora");
    auto unready = Fetch(fPort, "/readyz");
    EXPECT_EQ(Fetch(fPort, "/healthz").Status, 200);
    // The file is put back before any check, so no failure can leave the shared server without its
    // database.
    fs::rename(db.string() + ".fora", db);
    EXPECT_EQ(unready.Status, 503);
    // rfind with position 0 tests for a prefix: the body must start with "not ready: ".
    EXPECT_EQ(unready.Body.rfind("not ready: ", 0), 0u) << unready.Body;
    // The reason names the database's path: the log has it, the answer does not.
    EXPECT_EQ(unready.Body.find("Kv.FDB"), std::string::npos) << unready.Body;
    EXPECT_NE(fServer->LogText().find("Verificação de prontidão falhou: "), std::string::npos);
    // Readiness comes back as soon as the file is in place again.
    EXPECT_EQ(Fetch(fPort, "/readyz").Status, 200);
}

// What log shippers read: every line one object, and the fields of what it is about.
TEST(ServerJsonLog, EachLineIsAnObjectWithTheFieldsItHas) {
    // This test uses its own server, because it must terminate it to read the complete log,
    // shutdown line included.
    TMainServerProcess server({"LogFormat=json", "MetricsPort=0"});
    unsigned short metrics = MetricsPort(server);
    ASSERT_NE(metrics, 0);
    // The temporary client dies at the end of this statement, closing the refused connection.
    EXPECT_THROW(Client(server)->Login(TMainServerProcess::kAdmin, "errada", "", ""), kv::ERpcError);
    auto c = Client(server);
    c->Login(TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", "");
    // Get is called with one argument instead of two, so it fails and should log a warning line
    // about the call.
    EXPECT_THROW(c->Call("TTestServer.Get", json::array{"TItemRemoto"}), kv::ERpcError);
    std::thread slow([&] { EXPECT_THROW(c->Call("TTestServer.Lento", json::array{}), kv::EAbort); });
    while (Samples(Fetch(metrics, "/metrics").Body)["kv_rpc_calls_running"] < 1) std::this_thread::sleep_for(20ms);
    c->Cancel();
    slow.join();
    c.reset();
    // The session is closed first, then the server is stopped, so the log is complete before it is
    // read.
    server.Terminate();

    std::string log = server.LogText();
    EXPECT_EQ(log.find(TMainServerProcess::kAdminPassword), std::string::npos);
    // emplace never overwrites, so each key keeps the first line that produced it.
    std::map<std::string, json::object> first;   // by the message's first two words
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line);
        json::error_code ec;
        json::value v = json::parse(line, ec);
        // Every line must parse as a JSON object; the first line that does not stops the test.
        ASSERT_FALSE(ec);
        ASSERT_TRUE(v.is_object());
        const json::object& o = v.as_object();
        // The time is UTC with milliseconds, in the form 2000-01-01T00:00:00.000Z.
        EXPECT_TRUE(std::regex_match(std::string(o.at("time").as_string()),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")));
        std::string message(o.at("message").as_string());
        // The key runs up to the second space. "Login recusado: ..." gives "Login recusado:", and
        // a message with a single space gives the whole message, since the second find returns
        // npos.
        std::string key = message.substr(0, message.find(' ', message.find(' ') + 1));
        first.emplace(key, o);
    }
    // These keys are asserted first, because the operator[] reads below would otherwise insert
    // empty objects, and their at calls would then throw.
    ASSERT_TRUE(first.count("Login de") && first.count("Login recusado:") && first.count("Chamada TTestServer.Lento"))
        << log;
    const json::object& login = first["Login de"];
    EXPECT_EQ(login.at("level"), "info");
    EXPECT_GT(login.at("session").to_number<std::uint64_t>(), 0u);
    // The peer field must start with the loopback address followed by a colon, with the client's
    // port after it.
    EXPECT_EQ(std::string(login.at("peer").as_string()).rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(first["Login recusado:"].at("level"), "warning");
    const json::object& cancelled = first["Chamada TTestServer.Lento"];
    EXPECT_EQ(cancelled.at("method"), "TTestServer.Lento");
    EXPECT_GT(cancelled.at("duration_us").to_number<std::int64_t>(), 0);
    // The cancelled call's line carries the same session number as that session's login line.
    EXPECT_EQ(cancelled.at("session"), login.at("session"));
    const json::object& failed = first["Chamada TTestServer.Get"];
    EXPECT_EQ(failed.at("level"), "warning");
    EXPECT_EQ(failed.at("method"), "TTestServer.Get");
    EXPECT_TRUE(failed.contains("duration_us"));
    EXPECT_FALSE(first["KvMainServer encerrado"].contains("session"));
}

} // namespace
