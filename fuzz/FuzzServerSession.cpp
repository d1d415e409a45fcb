// One server session in process, as a stranger on the network drives it: each line of the
// input is one message (the seeds begin with a valid login). The session serves a module with
// the persistence test classes on an embedded database made once in a temporary folder.
// Whatever arrives, every answer is a JSON object and the session ends cleanly.
#include <sodium.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "remote/RpcServer.hpp"
#include "db/FbConnection.hpp"
#include "modules/CustomServerModule.hpp"
#include "support/PersistFixture.hpp"

using namespace kv;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessages = 16;

class TFuzzModule : public TKvCustomServerModule {
public:
    using TKvCustomServerModule::TKvCustomServerModule;

protected:
    void Init() override {
        TKvCustomServerModule::Init();
        LinkDataClassToDAO(&test::TFilialTeste::StaticClass(), fGenericDAO.get());
        LinkDataClassToDAO(&test::TFilialItemTeste::StaticClass(), fGenericDAO.get());
    }
};

struct TFuzzSession : TRpcSessionState {
    std::unique_ptr<TKvCustomServerModule> Module;
};

std::unique_ptr<TRpcSessionState> Authenticate(const TRpcLogin& L) {
    auto state = std::make_unique<TFuzzSession>();
    state->Module = TKvCustomServerModule::Create<TFuzzModule>({L.User, L.CustomerID, L.CustomerPwd, false, false, 0});
    if (!state->Module->CheckPassword(L.Password)) return nullptr;
    state->Module->Publish(state->Methods, "TFuzzServer");
    return state;
}

// The cheapest hash libsodium makes: verifying it costs microseconds, not a fuzzing second.
std::string CheapHash(const std::string& APassword) {
    char hash[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0 ||
        crypto_pwhash_str(hash, APassword.data(), APassword.size(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != 0)
        std::abort();
    return hash;
}

// The installation: conn.conf, the database with the administrator (admin/adm) and a user
// (maria/mar). Its attachment stays open so that each session's attach finds the database warm.
std::unique_ptr<db::TFbConnection> gKeepOpen;
fs::path gDir;

void RemoveInstallation() {
    gKeepOpen.reset();
    std::error_code ec;
    fs::remove_all(gDir, ec);
}

void MakeInstallation() {
    std::string tmpl = (fs::temp_directory_path() / "kvfuzz-session-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    gDir = tmpl;
    fs::create_directories(gDir / "lock");
    db::SetFirebirdLockDir((gDir / "lock").string());
    db::TFbConnectParams params;
    params.Database = (gDir / "Kv.FDB").string();
    params.User = "SYSDBA";
    params.ForcedWrites = false;
    gKeepOpen = db::TFbConnection::Create(params);
    test::CreateTestTables(*gKeepOpen);
    gKeepOpen->ExecuteImmediate("insert into USUARIOS (ID, NIVEL, LOGIN, SENHA) values (1, 0, 'admin', '" +
                                CheapHash("adm") + "')");
    gKeepOpen->ExecuteImmediate("insert into USUARIOS (ID, NIVEL, LOGIN, SENHA) values (2, 5, 'maria', '" +
                                CheapHash("mar") + "')");
    if (FILE* f = std::fopen((gDir / "conn.conf").c_str(), "w")) {
        std::fputs("Database=Kv.FDB\nUser_Name=SYSDBA\n", f);
        std::fclose(f);
    }
    TKvCustomServerModule::SetServerDir(gDir);
    std::atexit(RemoveInstallation);
}

TRpcServerSettings FuzzSettings() {
    TRpcServerSettings s;
    s.MaxMessageSize = 64 * 1024;
    s.LoginFailureDelay = std::chrono::milliseconds(0);
    s.CallbackTimeout = std::chrono::milliseconds(50);
    return s;
}

// KV_FUZZ_ECHO=1 shows each message and its answers when an input is replayed.
void CheckAnswers(const std::string& AMessage, const std::vector<std::string>& AAnswers) {
    static const bool echo = std::getenv("KV_FUZZ_ECHO") != nullptr;
    if (echo) std::fprintf(stderr, ">> %s\n", AMessage.c_str());
    for (const auto& a : AAnswers) {
        if (echo) std::fprintf(stderr, "<< %s\n", a.c_str());
        boost::json::error_code ec;
        auto v = boost::json::parse(a, ec);
        if (ec || !v.is_object()) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeInstallation();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TRpcLocalSession session(FuzzSettings(), Authenticate);
    std::size_t start = 0;
    for (std::size_t n = 0; n < kMaxMessages && start < input.size() && !session.Closed(); ++n) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string message(input.substr(start, end - start));
        CheckAnswers(message, session.Feed(message));
        start = end + 1;
    }
    return 0;
}
