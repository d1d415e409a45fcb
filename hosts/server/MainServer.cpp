#include "MainServer.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <thread>

#include "ServerCertificate.hpp"
#include "remote/RpcBase64.hpp"
#include "remote/RpcDiscover.hpp"
#include "dataobjects/PackageLayout.hpp"
#include "remote/RpcProtocol.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"
#include "db/ConnConf.hpp"
#include "db/FbConnection.hpp"
#include "plugin/PluginLoader.hpp"
#include "modules/PasswordHash.hpp"

namespace kv {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

fs::path Resolve(const fs::path& ABase, const std::string& AValue, const char* ADefault) {
    fs::path p = AValue.empty() ? fs::path(ADefault) : fs::path(AValue);
    return p.is_relative() ? ABase / p : p;
}

long Number(const TConnConf& C, const char* AName, long ADefault) {
    std::string v = C.Value(AName);
    if (v.empty()) return ADefault;
    try {
        std::size_t used = 0;
        long n = std::stol(v, &used);
        if (used == v.size() && n >= 0) return n;
    } catch (const std::exception&) {
    }
    throw Exception("Valor inválido para " + std::string(AName) + " em KvMainServer.conf: " + v);
}

// The operator's certificate and key, else the installation's own unless AllowPlain=true.
void LoadTls(const TConnConf& C, TMainServerSettings& S) {
    std::string cert = C.Value("TlsCertificate"), key = C.Value("TlsPrivateKey"), plain = LowerCase(Trim(C.Value("AllowPlain")));
    if (plain != "" && plain != "true" && plain != "false")
        throw Exception("Valor inválido para AllowPlain em KvMainServer.conf: " + C.Value("AllowPlain") + " (true ou false)");
    if (cert.empty() != key.empty())
        throw Exception("TlsCertificate e TlsPrivateKey em KvMainServer.conf vão juntos: falta " +
                        std::string(cert.empty() ? "TlsCertificate" : "TlsPrivateKey"));
    if (cert.empty() && plain == "true") return;
    S.OwnCertificate = cert.empty();
    S.Rpc.CertificateFile = Resolve(S.ServerDir, cert, kOwnCertificateFile).string();
    S.Rpc.PrivateKeyFile = Resolve(S.ServerDir, key, kOwnPrivateKeyFile).string();
}

// A limit that 0 would turn into refusing everything.
long Positive(const TConnConf& C, const char* AName, long ADefault) {
    long n = Number(C, AName, ADefault);
    if (n == 0) throw Exception("Valor inválido para " + std::string(AName) + " em KvMainServer.conf: 0");
    return n;
}

// A piece of a file is read whole into memory: this bounds it whatever the message limit.
constexpr std::uint64_t kMaxDownloadPiece = 4 * 1024 * 1024;
// Room for the JSON-RPC answer around a piece's base64 text.
constexpr std::uint64_t kPieceEnvelope = 1024;

const TRpcMethodDoc kGetPackages{{}, rpcschema::Text, "O registro da instalação (SystemInfo.xml)"};
const TRpcMethodDoc kDownloadFile2{
    {{"AItemName", rpcschema::Text}, {"APackageFolder", rpcschema::Text}, {"ADestFolder", rpcschema::Text},
     {"AOffset", R"({"type":"integer","minimum":0})", false}, {"ALength", R"({"type":"integer","minimum":0})", false}},
    R"({"oneOf":[{"type":"string","contentEncoding":"base64"},)"
    R"({"type":"object","properties":{"Size":{"type":"integer"},"Data":{"type":"string","contentEncoding":"base64"}}}]})",
    "Um arquivo publicado em base64 (vazio quando recusado); com AOffset e ALength, um pedaço dele e o tamanho"};

// One logged-in connection: its module instances, freed (rolled back, disconnected) when it ends.
struct TMainSession : TRpcSessionState {
    std::vector<std::unique_ptr<TKvCustomServerModule>> Modules;
};

} // namespace

TMainServerSettings TMainServerSettings::Load(const fs::path& AServerDir) {
    TMainServerSettings s;
    s.ServerDir = fs::absolute(AServerDir);
    fs::path file = s.ServerDir / "KvMainServer.conf";
    TConnConf c = fs::exists(file) ? TConnConf::LoadFromFile(file.string()) : TConnConf::Parse("");
    if (!c.Value("ListenAddress").empty()) s.Rpc.Address = c.Value("ListenAddress");
    long port = Number(c, "Port", 211);
    if (port > 65535) throw Exception("Valor inválido para Port em KvMainServer.conf");
    s.Rpc.Port = std::uint16_t(port);
    LoadTls(c, s);
    s.Rpc.MaxMessageSize = std::size_t(Number(c, "MaxMessageSize", long(s.Rpc.MaxMessageSize)));
    s.Rpc.MaxSessions = std::size_t(Number(c, "MaxSessions", long(s.Rpc.MaxSessions)));
    s.Rpc.IoThreads = int(Number(c, "IoThreads", s.Rpc.IoThreads));
    s.Rpc.MaxLoginMessageSize = std::size_t(Positive(c, "MaxLoginMessageSize", long(s.Rpc.MaxLoginMessageSize)));
    s.Rpc.MaxPendingConnections = std::size_t(Positive(c, "MaxPendingConnections", long(s.Rpc.MaxPendingConnections)));
    s.Rpc.MaxLoginsPerAddress = std::size_t(Positive(c, "MaxLoginsPerAddress", long(s.Rpc.MaxLoginsPerAddress)));
    s.Rpc.MaxOutgoingBytes = std::size_t(Number(c, "MaxOutgoingBytes", long(s.Rpc.MaxOutgoingBytes)));
    s.Rpc.WriteTimeout = std::chrono::seconds(Number(c, "WriteTimeoutSeconds", 60));
    s.Rpc.CloseTimeout = std::chrono::milliseconds(Positive(c, "CloseTimeoutMs", long(s.Rpc.CloseTimeout.count())));
    s.PasswordCheckWait = std::chrono::seconds(Number(c, "PasswordCheckWaitSeconds", 10));
    s.MaxConditionRows = std::size_t(Positive(c, "GetByConditionMaxRows", long(s.MaxConditionRows)));
    using std::chrono::seconds;
    s.Rpc.IdleTimeout = seconds(Number(c, "IdleTimeoutSeconds", 60));
    s.Rpc.LoginTimeout = seconds(Number(c, "LoginTimeoutSeconds", 30));
    s.Rpc.CallbackTimeout = seconds(Number(c, "CallbackTimeoutSeconds", 120));
    s.Rpc.LoginFailureDelay = std::chrono::milliseconds(Number(c, "LoginFailureDelayMs", 1000));
    s.LogFile = Resolve(s.ServerDir, c.Value("LogFile"), "Logs/KvMainServer.log");
    s.ModulesDir = Resolve(s.ServerDir, c.Value("ModulesDir"), "modules");
    s.PasswordChecks = std::size_t(Number(c, "PasswordChecks", 0));
    s.Throttle.FreeFailures = unsigned(Number(c, "LoginThrottleFailures", long(s.Throttle.FreeFailures)));
    s.Throttle.FirstDelay = std::chrono::milliseconds(Number(c, "LoginThrottleDelayMs", long(s.Throttle.FirstDelay.count())));
    if (!c.Value("MetricsPort").empty()) {
        long metricsPort = Number(c, "MetricsPort", 0);
        if (metricsPort > 65535) throw Exception("Valor inválido para MetricsPort em KvMainServer.conf");
        s.MetricsPort = std::uint16_t(metricsPort);
    }
    if (!c.Value("MetricsAddress").empty()) s.MetricsAddress = c.Value("MetricsAddress");
    s.ReadyTimeout = std::chrono::milliseconds(Number(c, "ReadyTimeoutMs", long(s.ReadyTimeout.count())));
    s.Rpc.Metrics = s.MetricsPort.has_value();
    std::string format = LowerCase(c.Value("LogFormat"));
    if (format != "" && format != "text" && format != "json")
        throw Exception("Valor inválido para LogFormat em KvMainServer.conf: " + c.Value("LogFormat") + " (text ou json)");
    s.JsonLog = format == "json";
    return s;
}

TMainServer::TMainServer(TMainServerSettings ASettings)
    : fSettings(std::move(ASettings)), fLog(fSettings.LogFile, fSettings.JsonLog) {
    TKvCustomServerModule::SetServerDir(fSettings.ServerDir);
    TKvCustomServerModule::SetMaxConditionRows(fSettings.MaxConditionRows);
    SetPasswordSlots(fSettings.PasswordChecks);
    fThrottle.SetSettings(fSettings.Throttle);
}

TMainServer::~TMainServer() {
    Stop();
    // Plug-ins stay loaded until the process ends: their classes are registered process-wide.
}

void TMainServer::Log(const std::string& ALine, TRpcLogRecord::TLevel ALevel) { fLog.Write({ALine, ALevel}); }

void TMainServer::LoadPlugins() {
    // The platform's own module serves the users of every tenant.
    fServerClasses.push_back({"TKvCustomServerModule", [](const TModuleLogin& L) {
                                  return std::unique_ptr<TKvCustomServerModule>(
                                      TKvCustomServerModule::Create<TKvCustomServerModule>(L));
                              }});
    for (const auto& f : ListPlugins(fSettings.ModulesDir)) {
        TKvGetServerClasses get = nullptr;
        try {
            get = LoadPlugin(f).Find<TKvGetServerClasses>(KvGetServerClassesSymbol);
        } catch (const std::exception& e) {
            Log(e.what(), TRpcLogRecord::lvError);
            continue;
        }
        if (!get) continue;   // a package with structure and resources only
        std::size_t before = fServerClasses.size();
        get(fServerClasses);
        for (std::size_t i = before; i < fServerClasses.size(); ++i)
            Log("Classe de servidor " + fServerClasses[i].Name + " de " + f.filename().string());
    }
}

void TMainServer::WaitUntil(std::chrono::steady_clock::time_point ATime) {
    std::unique_lock l(fStopM);
    fStopCv.wait_until(l, ATime, [&] { return fStopping; });
}

std::unique_ptr<TRpcSessionState> TMainServer::Authenticate(const TRpcLogin& ALogin) {
    using Clock = std::chrono::steady_clock;
    auto entered = Clock::now();
    TModuleLogin login{ALogin.User, ALogin.CustomerID, ALogin.CustomerPwd};
    // No field longer than its column reaches the database or the hash: refused like a wrong password.
    if (!TKvCustomServerModule::LoginFieldsFit(login, ALogin.Password)) {
        Log("Login de " + ALogin.Peer + " recusado: campo maior que o limite", TRpcLogRecord::lvWarning);
        fThrottle.Failed(ALogin.Peer);
        return nullptr;
    }
    auto throttle = fThrottle.DelayFor(ALogin.Peer);
    if (throttle.count() > 0) WaitUntil(std::min(entered + throttle, ALogin.Deadline));
    // A check waits its turn at most PasswordCheckWait, and never past the login's own time.
    auto deadline = std::min(Clock::now() + fSettings.PasswordCheckWait, ALogin.Deadline);
    auto session = std::make_unique<TMainSession>();
    bool refused = false;
    try {
        // The first module checks the password against the tenant's USUARIOS.
        for (const auto& sc : fServerClasses) {
            auto opening = Clock::now();
            auto module = sc.ModuleClass(login);
            if (session->Modules.empty()) {
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - opening).count();
                std::int64_t was = fOpenCostUs.load();
                fOpenCostUs.store(was ? (3 * was + us) / 4 : us);
                if (!module->CheckPassword(ALogin.Password, deadline)) {
                    refused = true;
                    break;
                }
            }
            module->Publish(session->Methods, sc.Name);
            session->Modules.push_back(std::move(module));
        }
    } catch (const ERpcError&) {
        throw;   // busy: no password was checked, no failure counted
    } catch (const std::exception& e) {
        // Unknown tenant, missing database: logged here, answered like a wrong password after
        // the time a tenant's opening takes and a check of the same cost (the refusal tells
        // nothing of which tenants exist).
        Log("Login de " + ALogin.Peer + " não verificado: " + e.what(), TRpcLogRecord::lvWarning);
        WaitUntil(Clock::now() + std::chrono::microseconds(fOpenCostUs.load()));
        VerifyNothing(ALogin.Password, deadline);
        refused = true;
    }
    if (refused) {
        fThrottle.Failed(ALogin.Peer);
        // The refusal delay counts after the repeated-failure wait: the work of the check stays
        // hidden under it whatever that wait was.
        WaitUntil(std::min(entered + throttle + fSettings.Rpc.LoginFailureDelay, ALogin.Deadline));
        return nullptr;
    }
    session->Methods.Add(
        "TServerMain.getPackages", [this](const json::value&, TRpcCall&) -> json::value { return json::value(GetPackages()); },
        &kGetPackages);
    // [item, package folder, destination folder]: the whole file as base64, empty when refused;
    // with [..., offset, length] added: {"Size": file size, "Data": that piece as base64}.
    session->Methods.Add("TServerMain.DownloadFile2", [this](const json::value& P, TRpcCall&) -> json::value {
        const json::array* a = P.if_array();
        auto bad = [] { return Exception("Parâmetros inválidos para TServerMain.DownloadFile2"); };
        if (!a || (a->size() != 3 && a->size() != 5)) throw bad();
        auto text = [&](std::size_t i) {
            if (!(*a)[i].is_string()) throw bad();
            return std::string((*a)[i].as_string());
        };
        if (a->size() == 3) return json::value(RpcBase64Encode(DownloadFile2(text(0), text(1), text(2))));
        auto number = [&](std::size_t i) {
            if (!(*a)[i].is_int64() && !(*a)[i].is_uint64()) throw bad();
            if ((*a)[i].is_int64() && (*a)[i].as_int64() < 0) throw bad();
            return (*a)[i].to_number<std::uint64_t>();
        };
        text(2);   // the destination folder: the client's business, but text like the others
        TFilePiece piece = DownloadFile2(text(0), text(1), number(3), number(4));
        return json::object{{"Size", piece.FileSize}, {"Data", RpcBase64Encode(piece.Data)}};
    }, &kDownloadFile2);
    // What this session may call, described from its own table.
    session->Methods.Add(
        kRpcDiscoverMethod,
        [methods = &session->Methods](const json::value&, TRpcCall&) -> json::value {
            return RpcDiscoverDocument(*methods, "KvMainServer", KV_VERSION);
        },
        &kRpcDiscoverDoc);
    return session;
}

std::string TMainServer::GetPackages() const {
    fs::path file = fSettings.ServerDir / "SystemInfo.xml";
    // The client learns the file's name, never where the installation lies.
    if (!FileExists(file.string())) throw Exception("Arquivo não encontrado: " + file.filename().string());
    return ReadFile(file.string());
}

namespace {
// Where the installation keeps the client or shared item of that name in a package of that
// folder (PackageLayout.hpp), relative to it; empty when the package list has none. Server
// files are never served.
fs::path ClientItemPath(const TKvPackage& APackage, const std::string& AItemName, const std::string& AFolder) {
    if (APackage.Folder == AFolder && APackage.Items)
        for (const auto& item : *APackage.Items)
            if (item->Name == AItemName && ForClients(*item)) return InstalledItemPath(APackage, *item);
    if (APackage.SubPackages)
        for (const auto& sub : *APackage.SubPackages)
            if (fs::path p = ClientItemPath(*sub, AItemName, AFolder); !p.empty()) return p;
    return {};
}

fs::path ClientItemPath(const fs::path& AServerDir, const std::string& AItemName, const std::string& AFolder) {
    fs::path file = AServerDir / "SystemInfo.xml";
    if (!fs::exists(file)) return {};
    TIstrelSystemInfo info;
    info.LoadFromFile(file.string());
    if (info.Packages)
        for (const auto& p : *info.Packages)
            if (fs::path rel = ClientItemPath(*p, AItemName, AFolder); !rel.empty()) return rel;
    return {};
}
} // namespace

bool TMainServer::IsPublishedItem(const std::string& AItemName, const std::string& APackageFolder) const {
    return !ClientItemPath(fSettings.ServerDir, AItemName, APackageFolder).empty();
}

fs::path TMainServer::PublishedFile(const std::string& AItemName, const std::string& APackageFolder) {
    // The file comes from where the launcher installed it, and only when the installation's
    // package list publishes it for clients: settings, databases and server plug-ins share the
    // installation folder and are never served.
    fs::path asked = ConfinedPath(APackageFolder, "Caminho") / ConfinedPath(AItemName, "Caminho");
    fs::path rel = ClientItemPath(fSettings.ServerDir, AItemName, APackageFolder);
    if (rel.empty()) {
        Log("DownloadFile2: arquivo não publicado: " + asked.string());
        return {};
    }
    fs::path file = fSettings.ServerDir / rel;
    if (!FileExists(file.string())) {
        Log("DownloadFile2: arquivo não encontrado: " + rel.string());
        return {};
    }
    return file;
}

std::string TMainServer::DownloadFile2(const std::string& AItemName, const std::string& APackageFolder,
                                       const std::string&) {
    fs::path file = PublishedFile(AItemName, APackageFolder);
    if (file.empty()) return {};
    // The whole file in one answer is read into memory and encoded: only up to one piece's size.
    std::error_code ec;
    std::uint64_t size = fs::file_size(file, ec);
    if (ec) throw Exception("Falha ao ler o arquivo " + AItemName);
    std::uint64_t limit = std::min(kMaxDownloadPiece, PieceFits());
    if (size > limit)
        throw ERpcError(rpcMessageTooBig, "Arquivo " + AItemName + " de " + std::to_string(size) + " bytes maior que o limite de " +
                        std::to_string(limit) + " bytes de uma resposta: baixe-o em pedaços com "
                        "TServerMain.DownloadFile2 e AOffset e ALength");
    return ReadFile(file.string());
}

std::uint64_t TMainServer::PieceFits() const {
    // A piece travels as base64 (4 characters per 3 bytes) inside a JSON answer.
    return fSettings.Rpc.MaxMessageSize > kPieceEnvelope ? (fSettings.Rpc.MaxMessageSize - kPieceEnvelope) / 4 * 3 : 0;
}

TMainServer::TFilePiece TMainServer::DownloadFile2(const std::string& AItemName, const std::string& APackageFolder,
                                                   std::uint64_t AOffset, std::uint64_t ALength) {
    fs::path file = PublishedFile(AItemName, APackageFolder);
    if (file.empty()) throw Exception("Arquivo não disponível no servidor: " + AItemName);
    std::uint64_t fits = PieceFits();
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    std::uint64_t size = fs::file_size(file, ec);
    if (!in || ec) throw Exception("Falha ao ler o arquivo " + AItemName);
    if (AOffset > size) throw Exception("Posição além do fim do arquivo " + AItemName);
    TFilePiece piece;
    piece.FileSize = size;
    piece.Data.resize(std::min({ALength, size - AOffset, kMaxDownloadPiece, fits}));
    in.seekg(std::streamoff(AOffset));
    in.read(piece.Data.data(), std::streamsize(piece.Data.size()));
    if (std::uint64_t(in.gcount()) != piece.Data.size()) throw Exception("Falha ao ler o arquivo " + AItemName);
    return piece;
}

void TMainServer::Start() {
    db::SetFirebirdLockDir((fSettings.ServerDir / "lock").string());
    fs::create_directories(fSettings.ServerDir / "lock");
    LoadPlugins();
    if (fSettings.OwnCertificate)
        Log(EnsureOwnCertificate(fSettings.Rpc.CertificateFile, fSettings.Rpc.PrivateKeyFile, fSettings.Rpc.Address));
    fRpc = std::make_unique<TRpcServer>(
        fSettings.Rpc, [this](const TRpcLogin& L) { return Authenticate(L); }, [this](const TRpcLogRecord& R) { fLog.Write(R); });
    fRpc->Start();
    Log("KvMainServer escutando em " + fSettings.Rpc.Address + ":" + std::to_string(fRpc->Port()) +
        (fSettings.Rpc.CertificateFile.empty() ? " (sem TLS: AllowPlain=true)" : " (TLS)"));
    if (fSettings.MetricsPort) {
        fOps = std::make_unique<TServerOps>(fSettings.MetricsAddress, *fSettings.MetricsPort, fSettings.ReadyTimeout,
                                            *fRpc, [this](const std::string& ALine) { Log(ALine, TRpcLogRecord::lvWarning); });
        Log("Métricas e saúde em http://" + fSettings.MetricsAddress + ":" + std::to_string(fOps->Port()) +
            " (/metrics, /healthz, /readyz)");
    }
}

void TMainServer::Stop() {
    if (!fRpc) return;
    {
        std::lock_guard l(fStopM);
        fStopping = true;
    }
    fStopCv.notify_all();
    StopPasswordChecks();
    fOps.reset();
    fRpc->Stop();
    fRpc.reset();
    Log("KvMainServer encerrado");
}

std::uint16_t TMainServer::Port() const { return fRpc ? fRpc->Port() : 0; }
std::uint16_t TMainServer::MetricsPort() const { return fOps ? fOps->Port() : 0; }

} // namespace kv
