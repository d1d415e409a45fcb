/*
 * Serves the operators' HTTP endpoints: /metrics joins the RPC server's call counts with Firebird
 * counters in Prometheus text, /healthz always answers ok, and /readyz runs a one-row query on its
 * own thread under a timeout. At most one check thread exists, and a new one starts only after the
 * last has finished.
 */
#include "ServerOps.hpp"

#include "db/FbConnection.hpp"
#include "db/FbStats.hpp"
#include "modules/CustomServerModule.hpp"

namespace kv {

namespace {

constexpr const char* kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";

// %.9g keeps nine significant digits, so 2.5 prints as 2.5 and very large totals switch to
// exponent form.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string FirebirdText() {
    db::TFbStats s = db::FbStats();
    return "# HELP kv_firebird_attachments Firebird attachments open in this process.\n"
           "# TYPE kv_firebird_attachments gauge\n"
           "kv_firebird_attachments " + std::to_string(s.Attachments) + "\n"
           "# HELP kv_firebird_statements_total Statements run.\n"
           "# TYPE kv_firebird_statements_total counter\n"
           "kv_firebird_statements_total " + std::to_string(s.Statements) + "\n"
           "# HELP kv_firebird_statement_seconds_total Time the engine took to run them, fetches excluded.\n"
           "# TYPE kv_firebird_statement_seconds_total counter\n"
           "kv_firebird_statement_seconds_total " + Number(s.StatementSeconds) + "\n";
}

} // namespace

TServerOps::TServerOps(const std::string& AAddress, std::uint16_t APort, std::chrono::milliseconds AReadyTimeout,
                       const TRpcServer& ARpc, std::function<void(const std::string&)> ALog)
    : fRpc(ARpc), fReadyTimeout(AReadyTimeout), fLog(std::move(ALog)) {
    // The routes capture this, so the destructor resets fHttp first, before the members they use
    // go away.
    fHttp = std::make_unique<TOpsHttpServer>(
        AAddress, APort,
        TOpsRoutes{{"/metrics", [this] { return Metrics(); }},
                   {"/healthz", [] { return TOpsReply{200, "text/plain; charset=utf-8", "ok\n"}; }},
                   {"/readyz", [this] { return Ready(); }}},
        fLog);
}

TServerOps::~TServerOps() {
    fHttp.reset();
    // Joined after the HTTP server stops, so no new check can start while this waits for one still
    // on the database.
    if (fCheck.joinable()) fCheck.join();
}

TOpsReply TServerOps::Metrics() const {
    const TRpcMetrics* m = fRpc.Metrics();
    return {200, kPrometheusText, (m ? m->Text(fRpc.SessionCount()) : std::string()) + FirebirdText()};
}

TOpsReply TServerOps::Ready() {
    std::unique_lock l(fCheckMutex);
    if (fChecking) return {503, "text/plain; charset=utf-8", "not ready: the last check still waits on the database\n"};
    // A finished check's thread must be joined before a new one replaces it, because assigning to
    // a joinable std::thread calls std::terminate.
    if (fCheck.joinable()) fCheck.join();
    fChecking = true;
    fCheck = std::thread([this] {
        std::string error;
        try {
            auto conn = TKvCustomServerModule::OpenCustomerConnection("");
            db::TFbTransaction tra(*conn);
            auto rs = db::TFbStatement::Query(tra, "select 1 from rdb$database");
            if (!rs->Next()) error = "no row";
        } catch (const std::exception& e) {
            error = e.what();
            // An exception with an empty message still counts as a failure, since an empty
            // fCheckError means ready.
            if (error.empty()) error = "failed";
        }
        if (!error.empty() && fLog) fLog("Verificação de prontidão falhou: " + error);
        std::lock_guard g(fCheckMutex);
        fChecking = false;
        fCheckError = std::move(error);
        fCheckDone.notify_all();
    });
    // On timeout the thread keeps running and fChecking stays true, so later calls answer 503 at
    // once until it ends.
    if (!fCheckDone.wait_for(l, fReadyTimeout, [&] { return !fChecking; }))
        return {503, "text/plain; charset=utf-8",
                "not ready: the database did not answer within " + std::to_string(fReadyTimeout.count()) + " ms\n"};
    if (!fCheckError.empty()) return {503, "text/plain; charset=utf-8", "not ready: the database check failed\n"};
    return {200, "text/plain; charset=utf-8", "ready\n"};
}

} // namespace kv
