/*
 * Serves JSON-RPC over WebSocket connections with a listener, one session per connection, and a
 * local variant that runs without a network. Messages are parsed on the channel's strand in
 * Handle, and calls are queued for the session's worker thread, which runs them one at a time. The
 * first call must be a login that makes the session state; later calls go to that state's method
 * table. A running call can ask the client for callbacks and can be cancelled. A session ends once
 * its worker and its connection have both finished, and the server then joins and forgets it.
 */
#include "remote/RpcServer.hpp"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "remote/detail/AcceptRetry.hpp"
#include "remote/detail/RpcMessages.hpp"
#include "remote/RpcProtocol.hpp"
#include "remote/detail/WsTransport.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace json = boost::json;
using namespace ws;
using Clock = std::chrono::steady_clock;
using rpcmsg::Error;
using rpcmsg::Result;

namespace {

class TServerSession;

// Client-supplied text in a log line: no control characters, bounded length.
std::string ForLog(std::string_view s) {
    // The text is cut to 80 bytes first, then every control byte becomes '?', so "a\nb" logs as
    // "a?b".
    std::string out(s.substr(0, 80));
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return out;
}

// "1.2.3.4:5678" -> "1.2.3.4", "::1:5678" -> "::1".
std::string AddressOf(const std::string& Peer) {
    // Takes the last colon so the colons of an IPv6 address stay. A peer with no colon is returned
    // whole.
    auto colon = Peer.rfind(':');
    return colon == std::string::npos ? Peer : Peer.substr(0, colon);
}

const char* const kBusy = "Servidor ocupado: tente novamente";

} // namespace

// Settings, counters and the session map shared by the listener's threads and every session.
// Everything below the mutex M is read and changed only under it.
struct TRpcServer::Impl {
    TRpcServerSettings S;
    TRpcAuthenticator Auth;
    TRpcLogSink LogSink;
    std::unique_ptr<TRpcMetrics> Metrics;   // none unless S.Metrics
    std::unique_ptr<TWsListener> Listener;
    mutable std::mutex M;
    std::condition_variable Cv;
    // The map holds each session alive until SessionEnded has joined its worker and erased it.
    std::map<std::uint64_t, std::shared_ptr<TServerSession>> Sessions;
    std::uint64_t NextId = 0;
    std::size_t LoggedIn = 0;                      // sessions past their login
    std::map<std::string, std::size_t> Logins;     // logins under way, by address
    std::map<std::string, TRareLog> Repeated;     // by kind of event
    bool Started = false;
    bool Stopping = false;

    // With no sink set, records are dropped.
    void Log(TRpcLogRecord Record) {
        if (LogSink) LogSink(Record);
    }
    TTimeouts Timeouts() const { return {S.HandshakeTimeout, S.IdleTimeout}; }
    void Start();
    void Stop();
    bool Admit();
    void Register(std::shared_ptr<IChannel> Channel, Clock::time_point Since);
    // A login from this address may start (at most MaxLoginsPerAddress at once); EndLogin after it.
    bool BeginLogin(const std::string& Address);
    void EndLogin(const std::string& Address);
    // Counts a session in; false when MaxSessions are logged in already.
    bool LogIn();
    void LogOut();
    void RefuseSession();
    // An event strangers can repeat at will: logged once per interval for each Kind.
    void LogRepeated(const std::string& Kind, const std::string& Detail);
    void SessionEnded(std::shared_ptr<TServerSession> Session);
};

namespace {

// One connection: messages arrive on the channel's strand; calls run one at a time on the
// session's own thread, which also owns the state made at login.
class TServerSession final : public IListener, public std::enable_shared_from_this<TServerSession> {
public:
    // The login deadline counts from Since, the accept time the listener passes. A local session
    // gets the current time by default.
    TServerSession(TRpcServer::Impl& Server, std::uint64_t Id, std::shared_ptr<IChannel> Channel,
                   Clock::time_point Since = Clock::now())
        : fServer(Server), fId(Id), fChannel(std::move(Channel)), fPeer(fChannel->Peer()),
          fLoginDeadline(Since + Server.S.LoginTimeout) {}

    std::uint64_t Id() const { return fId; }
    const std::string& Peer() const { return fPeer; }

    void Start() {
        // Reading starts first. The worker then captures a shared_ptr, so the session outlives
        // anything else that lets it go while the thread runs.
        fChannel->StartReading(weak_from_this());
        fWorker = std::thread([self = shared_from_this()] { self->Run(); });
    }

    // Ends the session: a running call is interrupted and sees a lost client at its next check.
    void Shutdown() {
        {
            std::lock_guard l(fM);
            // The cancel action runs before fClosed is set, so interrupted work sees the lost
            // client only after the database was told.
            StopRunningCall();
            fClosed = true;
        }
        fCv.notify_all();
        fChannel->Close();
    }

    void JoinWorker() {
        if (fWorker.joinable()) fWorker.join();
    }

    // Until nothing is queued or running, the running call waits for a callback answer (none
    // arrived, no cancel), or the session ended.
    void WaitIdle() {
        std::unique_lock l(fM);
        fCv.wait(l, [&] {
            // The running call has sent a callback request and is blocked on the client, so
            // nothing more happens without another message. A local Feed returns then.
            bool awaitsClient = !fPendingCallback.empty() && !fAnswer && !fCancelled;
            return fClosed || (fQueue.empty() && (!fRunning || awaitsClient));
        });
    }
    bool Ended() const {
        std::lock_guard l(fM);
        return fClosed;
    }

    void OnMessage(std::string Message) override;
    // Whether the message was queued for the worker.
    bool Handle(std::string Message);
    void OnOversized() override {
        CountError(rpcMessageTooBig);
        // The limit named in the answer depends on login: the smaller pre-login limit applies
        // until fLoggedIn is set.
        std::size_t limit = fLoggedIn ? fServer.S.MaxMessageSize : fServer.S.MaxLoginMessageSize;
        Send(Error(nullptr, rpcMessageTooBig, "Mensagem maior que o limite de " + std::to_string(limit) + " bytes" +
                                                  (fLoggedIn ? "" : " antes do login")));
    }
    void OnClosed(const std::string&) override {
        {
            std::lock_guard l(fM);
            StopRunningCall();
            fClosed = true;
        }
        fCv.notify_all();
        // This is one of the two parts counted in fOpenParts; the worker's end is the other.
        PartEnded();
    }

    json::value CallbackToClient(const json::value& Arg);
    bool CallCancelled() const {
        std::lock_guard l(fM);
        return fCancelled || fClosed;
    }
    void SetCancelAction(std::function<void()> Stop) {
        std::lock_guard l(fM);
        // Already cancelled: the call's own checks stop it.
        if (fRunning && !fCancelled && !fClosed) fCancelAction = std::move(Stop);
    }

private:
    // Gives a method the call context by forwarding each call to the owning session, which keeps
    // all the shared state.
    class TCall final : public TRpcCall {
    public:
        explicit TCall(TServerSession& Session) : fSession(Session) {}
        json::value Callback(const json::value& Arg) override { return fSession.CallbackToClient(Arg); }
        bool Cancelled() const override { return fSession.CallCancelled(); }
        void OnCancel(std::function<void()> Stop) override { fSession.SetCancelAction(std::move(Stop)); }

    private:
        TServerSession& fSession;
    };

    void Send(std::string Message) {
        // Bytes are counted before the channel takes the message, including messages it may later
        // drop.
        if (auto* m = fServer.Metrics.get()) m->BytesOut.fetch_add(Message.size(), std::memory_order_relaxed);
        fChannel->Send(std::move(Message));
    }
    void Log(std::string Message, TRpcLogRecord::TLevel Level = TRpcLogRecord::lvInfo, std::string Method = {},
             double DurationMs = -1) {
        fServer.Log({std::move(Message), Level, fId, fPeer, std::move(Method), DurationMs});
    }
    void CountError(int Code) {
        if (auto* m = fServer.Metrics.get()) m->Error(Code);
    }
    // With fM held, before the call is marked cancelled: a call that stops at its own check
    // rolls back after the database was told, not while it is being told.
    void StopRunningCall() {
        if (!fCancelAction) return;
        // The action is moved out and cleared before it runs, so it runs at most once, even if it
        // throws.
        auto stop = std::move(fCancelAction);
        fCancelAction = nullptr;
        try {
            stop();
        } catch (const std::exception& e) {
            // A failing stop is logged and swallowed. The session still marks the call cancelled
            // or closed.
            Log("Falha ao interromper a chamada de " + fPeer + ": " + ForLog(e.what()), TRpcLogRecord::lvError);
        }
    }
    // The session ends once both its thread and its connection have ended.
    void PartEnded() {
        // fOpenParts starts at 2. Whichever part ends last triggers SessionEnded exactly once.
        if (--fOpenParts == 0) fServer.SessionEnded(shared_from_this());
    }
    void Run();
    bool Login(const json::object& Req);
    void Dispatch(const json::object& Req);
    // Runs one call: its answer, with 0 for a result or else the error code it carries.
    std::pair<int, std::string> Call(const TRpcPublished& Fn, const json::value& Id, const json::value& Params);
    void Cancel(const json::object& Msg);

    TRpcServer::Impl& fServer;
    std::uint64_t fId;
    std::shared_ptr<IChannel> fChannel;
    std::string fPeer;
    Clock::time_point fLoginDeadline;
    std::thread fWorker;
    std::unique_ptr<TRpcSessionState> fState;   // only the worker touches it

    mutable std::mutex fM;
    std::condition_variable fCv;
    std::deque<json::object> fQueue;
    bool fClosed = false;
    bool fRunning = false;
    bool fCancelled = false;
    json::value fCurrentId;
    std::string fPendingCallback;
    std::optional<json::object> fAnswer;
    std::function<void()> fCancelAction;   // of the running call
    std::uint64_t fCallbackSeq = 0;
    std::atomic<int> fOpenParts{2};
    std::atomic<bool> fLoggedIn{false};   // read on the connection's strand
};

void TServerSession::OnMessage(std::string Message) {
    // Before the login the connection reads the next message once this one is done: here, or
    // by the worker for a queued call.
    if (!Handle(std::move(Message))) fChannel->Resume();
}

bool TServerSession::Handle(std::string Message) {
    if (auto* m = fServer.Metrics.get()) m->BytesIn.fetch_add(Message.size(), std::memory_order_relaxed);
    json::error_code ec;
    json::value v = json::parse(Message, ec);
    if (ec) {
        CountError(rpcParseError);
        Send(Error(nullptr, rpcParseError, "Mensagem inválida: não é JSON"));
        return false;
    }
    const char* kNotRpc = "Mensagem inválida: esperado um objeto JSON-RPC 2.0";
    auto notRpc = [&](const json::value& Id) {
        CountError(rpcInvalidRequest);
        Send(Error(Id, rpcInvalidRequest, kNotRpc));
        return false;
    };
    if (!v.is_object()) return notRpc(nullptr);
    json::object& o = v.as_object();
    const json::value* id = o.if_contains("id");
    // An id must be a string, an integer or null. A fractional or structured id makes the message
    // invalid, and the error goes back with a null id.
    bool idOk = !id || id->is_string() || id->is_int64() || id->is_uint64() || id->is_null();
    json::value replyId = id && idOk ? *id : json::value(nullptr);
    if (rpcmsg::Text(o, "jsonrpc") != "2.0" || !idOk) return notRpc(replyId);

    if (const json::value* m = o.if_contains("method")) {
        if (!m->is_string()) return notRpc(replyId);
        // A cancel is handled here on the strand, not queued, so it can reach a call the worker is
        // running. It is answered true whether or not anything matched.
        if (LowerCase(m->as_string()) == "cancel") {
            Cancel(o);
            if (id) Send(Result(replyId, true));
            return false;
        }
        // Notifications other than cancel are dropped without an answer.
        if (!id) return false;   // notifications are not answered
        std::unique_lock l(fM);
        if (fClosed) return false;
        // Calls beyond MaxQueuedCalls waiting are answered busy at once instead of queued.
        if (fQueue.size() >= fServer.S.MaxQueuedCalls) {
            l.unlock();
            CountError(rpcBusy);
            Send(Error(replyId, rpcBusy, "Chamadas demais aguardando nesta sessão"));
            return false;
        }
        fQueue.push_back(std::move(o));
        l.unlock();
        fCv.notify_all();
        return true;
    }
    // An answer to a server callback is kept only if its id matches the pending callback. A late
    // or unsolicited answer is ignored.
    if (id && (o.contains("result") || o.contains("error"))) {
        {
            std::lock_guard l(fM);
            if (id->is_string() && !fPendingCallback.empty() && id->as_string() == fPendingCallback) fAnswer = std::move(o);
        }
        fCv.notify_all();
        return false;
    }
    return notRpc(replyId);
}

void TServerSession::Cancel(const json::object& Msg) {
    const json::value* p = Msg.if_contains("params");
    // The target is params.id. Without it the cancel does nothing.
    const json::value* target = p && p->is_object() ? p->as_object().if_contains("id") : nullptr;
    if (!target) return;
    std::unique_lock l(fM);
    auto* metrics = fServer.Metrics.get();
    // The ids are compared as JSON values, so a call sent with id 5 is not matched by "5".
    if (fRunning && fCurrentId == *target) {
        if (metrics) metrics->CallsCancelled.fetch_add(1, std::memory_order_relaxed);
        StopRunningCall();
        fCancelled = true;
        l.unlock();
        fCv.notify_all();
        return;
    }
    // A queued call is removed and answered as aborted here, so the worker never runs it. It is
    // counted through Error, not CallEnded.
    for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
        // at("id") cannot throw here: only messages with an id are queued.
        if (it->at("id") == *target) {
            fQueue.erase(it);
            l.unlock();
            if (metrics) {
                metrics->CallsCancelled.fetch_add(1, std::memory_order_relaxed);
                metrics->Error(rpcAbort);
            }
            Send(Error(*target, rpcAbort, "Operação cancelada"));
            return;
        }
    }
}

json::value TServerSession::CallbackToClient(const json::value& Arg) {
    std::unique_lock l(fM);
    if (fClosed || fCancelled) throw EAbort("Operação cancelada");
    // Callback ids are strings "s1", "s2" and so on, one sequence per session. This lets Handle
    // match them by string.
    std::string id = "s" + std::to_string(++fCallbackSeq);
    fPendingCallback = id;
    fAnswer.reset();
    std::string request = rpcmsg::Request(json::value(id), "callback", json::object{{"call", fCurrentId}, {"value", Arg}});
    l.unlock();
    // Sent without the lock, because the answer arrives through Handle, which takes fM.
    Send(std::move(request));
    fCv.notify_all();
    l.lock();
    // wait_for returns the predicate, so answered is false only on timeout.
    bool answered = fCv.wait_for(l, fServer.S.CallbackTimeout, [&] { return fClosed || fCancelled || fAnswer; });
    // Clearing the pending id makes a late answer to this callback be ignored.
    fPendingCallback.clear();
    // A cancel or close wins even over an answer that arrived at the same time.
    if (fClosed || fCancelled) throw EAbort("Operação cancelada");
    if (!answered) throw Exception("Tempo esgotado aguardando a resposta do cliente");
    json::object answer = std::move(*fAnswer);
    fAnswer.reset();
    if (const json::value* err = answer.if_contains("error")) {
        std::string msg = err->is_object() ? rpcmsg::Text(err->as_object(), "message") : std::string();
        throw Exception("Erro no cliente: " + msg);
    }
    json::value result = answer["result"];
    // An answer of true is the client's cancel. fCancelled is set so later Cancelled() checks also
    // see it.
    if (result.is_bool() && result.as_bool()) {
        fCancelled = true;
        throw EAbort("Operação cancelada");
    }
    return result;
}

void TServerSession::Run() {
    for (;;) {
        json::object req;
        {
            std::unique_lock l(fM);
            auto ready = [&] { return fClosed || !fQueue.empty(); };
            if (!fState) {
                // Before login the wait is bounded by the login deadline. A connection that sends
                // nothing by then is closed.
                if (!fCv.wait_until(l, fLoginDeadline, ready)) {
                    l.unlock();
                    Log("Conexão " + fPeer + " sem login no prazo: encerrada", TRpcLogRecord::lvWarning);
                    break;
                }
            } else {
                fCv.wait(l, ready);
            }
            if (fClosed) break;
            req = std::move(fQueue.front());
            fQueue.pop_front();
            // Stored for Cancel's matching and for the callback requests. Each call starts
            // uncancelled.
            fCurrentId = req.at("id");
            fRunning = true;
            fCancelled = false;
        }
        bool keep = true;
        // fState is read without the lock because only this thread touches it.
        if (fState) {
            Dispatch(req);
        } else {
            // Login returns false to close the session. True with no state means a non-login call
            // was refused and the connection waits for a login.
            keep = Login(req);
            fLoggedIn = fState != nullptr;
            // After a login the channel is trusted. After a kept refusal it resumes reading, since
            // before login it reads one message at a time.
            if (fState)
                fChannel->Trust();
            else if (keep)
                fChannel->Resume();
        }
        {
            std::lock_guard l(fM);
            fRunning = false;
            fCancelAction = nullptr;
            fCurrentId = nullptr;
            // fCancelAction is cleared so a late cancel cannot interrupt the next call.
            if (!keep) fClosed = true;
        }
        fCv.notify_all();
        if (!keep) break;
    }
    // Freed on this thread: what the login made rolls back and closes here.
    if (fState) {
        // Only a logged-in session gives back its session slot and gauge.
        if (fServer.Metrics) fServer.Metrics->SessionsOpen.fetch_sub(1, std::memory_order_relaxed);
        fServer.LogOut();
    }
    fState.reset();
    {
        std::lock_guard l(fM);
        fClosed = true;
        fQueue.clear();
    }
    // Closing the channel ends the connection part too, which leads to OnClosed.
    fChannel->Close();
    Log("Conexão " + fPeer + " encerrada");
    PartEnded();
}

bool TServerSession::Login(const json::object& Req) {
    const json::value& id = Req.at("id");
    // Any first call other than login is refused with login-required, and the connection stays
    // open.
    if (LowerCase(rpcmsg::Text(Req, "method")) != "login") {
        CountError(rpcLoginRequired);
        Send(Error(id, rpcLoginRequired, "É preciso fazer login antes de qualquer chamada"));
        return true;
    }
    std::string address = AddressOf(fPeer);
    // At most MaxLoginsPerAddress logins per address run at once. A limit of 0 means no limit.
    if (!fServer.BeginLogin(address)) {
        // No password was checked: a busy refusal counts as no failure and is answered at once.
        fServer.LogRepeated("Login recusado: logins demais em andamento deste endereço", " (" + fPeer + ")");
        CountError(rpcBusy);
        Send(Error(id, rpcBusy, kBusy));
        return false;
    }
    // EndLogin runs on every return path, including exceptions thrown after this point.
    struct TEnd {
        TRpcServer::Impl& Server;
        const std::string& Address;
        ~TEnd() { Server.EndLogin(Address); }
    } end{fServer, address};
    auto started = Clock::now();   // every refusal is answered LoginFailureDelay after the request at the earliest
    TRpcLogin login;
    if (const json::value* p = Req.if_contains("params"); p && p->is_object()) {
        const json::object& params = p->as_object();
        login.User = rpcmsg::Text(params, "user");
        login.Password = rpcmsg::Text(params, "password");
        login.CustomerID = rpcmsg::Text(params, "customerId");
        login.CustomerPwd = rpcmsg::Text(params, "customerPassword");
    }
    login.Peer = fPeer;
    login.Deadline = fLoginDeadline;
    std::string refusal = "Usuário ou senha inválidos";
    int code = rpcLoginFailed;
    try {
        // With no authenticator, or one that returns null, the login is refused.
        if (fServer.Auth) fState = fServer.Auth(login);
    } catch (const ERpcError& e) {
        // An ERpcError sets both the answer's code and text. Another Exception sets only the text.
        // Any other exception is logged and answered with the generic refusal.
        refusal = e.what();
        code = e.Code();
    } catch (const Exception& e) {
        refusal = e.what();
    } catch (const std::exception& e) {
        Log("Falha ao verificar o login de " + fPeer + ": " + ForLog(e.what()), TRpcLogRecord::lvError);
    }
    std::string who = "'" + ForLog(login.User) + "' (cliente '" + ForLog(login.CustomerID) + "') de " + fPeer;
    // The session limit is checked after authentication, so state made for a login over the limit
    // is freed at once.
    if (fState && !fServer.LogIn()) {
        fState.reset();
        fServer.RefuseSession();
        CountError(rpcBusy);
        Send(Error(id, rpcBusy, "Servidor ocupado: limite de " + std::to_string(fServer.S.MaxSessions) + " sessões"));
        return false;
    }
    if (fState) {
        if (auto* m = fServer.Metrics.get()) {
            m->Logins.fetch_add(1, std::memory_order_relaxed);
            m->SessionsOpen.fetch_add(1, std::memory_order_relaxed);
        }
        Log("Login de " + who);
        Send(Result(id, true));
        return true;
    }
    Log("Login recusado: " + who + (code == rpcBusy ? " (servidor ocupado)" : ""), TRpcLogRecord::lvWarning);
    if (auto* m = fServer.Metrics.get()) {
        m->LoginRefusals.fetch_add(1, std::memory_order_relaxed);
        m->Error(code);
    }
    if (code != rpcBusy) {
        std::unique_lock l(fM);
        // Refusals wait until the delay after the request, cut short if the connection closes.
        // With a 1 s delay and a 300 ms check, the wait is 700 ms more. Busy refusals skip it.
        fCv.wait_until(l, started + fServer.S.LoginFailureDelay, [&] { return fClosed; });
    }
    Send(Error(id, code, refusal));
    return false;
}

void TServerSession::Dispatch(const json::object& Req) {
    const json::value& id = Req.at("id");
    std::string method = rpcmsg::Text(Req, "method");
    const json::value* p = Req.if_contains("params");
    json::value params = p ? *p : json::value(nullptr);
    // A second login on an authenticated session is refused, and the session keeps its state.
    if (LowerCase(method) == "login") {
        CountError(rpcInvalidRequest);
        return Send(Error(id, rpcInvalidRequest, "Sessão já autenticada"));
    }
    const TRpcPublished* fn = fState->Methods.FindPublished(method);
    if (!fn) {
        CountError(rpcMethodNotFound);
        return Send(Error(id, rpcMethodNotFound, "Método não encontrado: " + ForLog(method)));
    }
    auto* metrics = fServer.Metrics.get();
    if (metrics) {
        // The counters are looked up under the metrics lock once and cached in the session's
        // published entry.
        if (!fn->Stats) fn->Stats = &metrics->Method(fn->Name);
        metrics->CallsRunning.fetch_add(1, std::memory_order_relaxed);
    }
    auto started = Clock::now();
    auto [code, answer] = Call(*fn, id, params);
    auto took = Clock::now() - started;
    // Counted before the answer leaves: a client that reads the metrics next sees its call.
    if (metrics) {
        metrics->CallEnded(*fn->Stats, code, took);
        metrics->CallsRunning.fetch_sub(1, std::memory_order_relaxed);
    }
    double ms = std::chrono::duration<double, std::milli>(took).count();
    if (code == rpcAbort)
        Log("Chamada " + fn->Name + " cancelada e desfeita após " + std::to_string(std::lround(ms)) + " ms",
            TRpcLogRecord::lvInfo, fn->Name, ms);
    else if (code != 0)   // the answer tells the client why; the log keeps which call and how long
        Log("Chamada " + fn->Name + " falhou (código " + std::to_string(code) + ") após " +
                std::to_string(std::lround(ms)) + " ms",
            TRpcLogRecord::lvWarning, fn->Name, ms);
    Send(std::move(answer));
}

std::pair<int, std::string> TServerSession::Call(const TRpcPublished& Fn, const json::value& Id, const json::value& Params) {
    TCall call(*this);
    // After a cancel, whatever the interrupted work raised is the silent abort.
    auto failed = [&](int Code, const std::string& Message) {
        // After a cancel, whatever the interrupted work raised is the silent abort.
        if (call.Cancelled()) return std::pair{int(rpcAbort), Error(Id, rpcAbort, "Operação cancelada")};
        return std::pair{Code, Error(Id, Code, Message)};
    };
    try {
        json::value result = Fn.Method(Params, call);
        std::string answer = Result(Id, result);
        // The client refuses a message over the limit and would lose the session with it.
        if (answer.size() > fServer.S.MaxMessageSize)
            return {rpcMessageTooBig,
                    Error(Id, rpcMessageTooBig,
                          "Resposta de " + std::to_string(answer.size()) + " bytes maior que o limite de " +
                              std::to_string(fServer.S.MaxMessageSize) + " bytes por mensagem (MaxMessageSize)")};
        return {0, std::move(answer)};
    } catch (const EAbort& e) {
        return {rpcAbort, Error(Id, rpcAbort, e.what())};
    } catch (const ERpcError& e) {
        return failed(e.Code(), e.what());
    } catch (const std::exception& e) {
        return failed(rpcServerError, e.what());
    } catch (...) {
        return failed(rpcInternalError, "Erro interno do servidor");
    }
}

} // namespace

void TRpcServer::Impl::Start() {
    // A second Start does nothing. The Guard values carry the pre-login limits.
    if (Started) return;
    TListenOptions o;
    o.Address = S.Address;
    o.Port = S.Port;
    o.CertificateFile = S.CertificateFile;
    o.PrivateKeyFile = S.PrivateKeyFile;
    o.IoThreads = S.IoThreads;
    o.MaxMessage = S.MaxMessageSize;
    o.Timeouts = Timeouts();
    o.Guard.MaxMessage = S.MaxLoginMessageSize;
    o.Guard.MaxGuarded = S.MaxPendingConnections;
    o.Guard.Deadline = S.LoginTimeout;
    o.Guard.MaxOutgoing = S.MaxOutgoingBytes;
    o.Guard.WriteTimeout = S.WriteTimeout;
    o.Guard.CloseTimeout = S.CloseTimeout;
    // The three callbacks run on the listener's threads: admit a connection, register it, and log
    // a listener warning.
    Listener = std::make_unique<TWsListener>(
        o, [this] { return Admit(); },
        [this](std::shared_ptr<IChannel> C, Clock::time_point Since) { Register(std::move(C), Since); },
        [this](const std::string& Line) { Log({Line, TRpcLogRecord::lvWarning}); });
    Started = true;
}

// Connections not yet logged in are bounded by the listener (MaxPendingConnections).
bool TRpcServer::Impl::Admit() {
    {
        std::lock_guard l(M);
        if (Stopping) return false;
        if (LoggedIn < S.MaxSessions) return true;
    }
    // Called after the lock is released, because LogRepeated takes M and the mutex is not
    // recursive.
    RefuseSession();
    return false;
}

void TRpcServer::Impl::RefuseSession() {
    LogRepeated("Conexão recusada: limite de " + std::to_string(S.MaxSessions) + " sessões", "");
}

void TRpcServer::Impl::LogRepeated(const std::string& Kind, const std::string& Detail) {
    std::string line;
    {
        std::lock_guard l(M);
        // Note returns an empty line when the event is inside its interval. The line is logged
        // outside the lock.
        line = Repeated[Kind].Note(Kind + Detail);
    }
    if (!line.empty()) Log({line, TRpcLogRecord::lvWarning});
}

bool TRpcServer::Impl::LogIn() {
    std::lock_guard l(M);
    if (LoggedIn >= S.MaxSessions) return false;
    ++LoggedIn;
    return true;
}

void TRpcServer::Impl::LogOut() {
    std::lock_guard l(M);
    --LoggedIn;
}

bool TRpcServer::Impl::BeginLogin(const std::string& Address) {
    std::lock_guard l(M);
    // Creates the entry at 0 on first use. EndLogin erases it when its count returns to 0, so the
    // map holds only logins under way.
    std::size_t& n = Logins[Address];
    if (S.MaxLoginsPerAddress && n >= S.MaxLoginsPerAddress) return false;
    ++n;
    return true;
}

void TRpcServer::Impl::EndLogin(const std::string& Address) {
    std::lock_guard l(M);
    auto it = Logins.find(Address);
    if (it != Logins.end() && --it->second == 0) Logins.erase(it);
}

void TRpcServer::Impl::Register(std::shared_ptr<IChannel> Channel, Clock::time_point Since) {
    std::shared_ptr<TServerSession> session;
    {
        std::lock_guard l(M);
        // During Stop, new connections are closed instead of registered.
        if (Stopping) return Channel->Close(true);
        // Session ids start at 1 and are never reused.
        session = std::make_shared<TServerSession>(*this, ++NextId, Channel, Since);
        Sessions[session->Id()] = session;
    }
    Log({"Conexão de " + session->Peer(), TRpcLogRecord::lvInfo, session->Id(), session->Peer()});
    // Started after logging and outside M, because the session's callbacks may take M.
    session->Start();
}

void TRpcServer::Impl::SessionEnded(std::shared_ptr<TServerSession> Session) {
    if (!Listener) return;   // a local session: its owner joins it
    // The join is posted to the listener because the worker itself may be the caller, through
    // PartEnded at the end of Run, and a thread cannot join itself.
    Listener->Post([this, Session] {
        Session->JoinWorker();
        {
            std::lock_guard l(M);
            Sessions.erase(Session->Id());
        }
        // Wakes Stop, which waits for the map to empty.
        Cv.notify_all();
    });
}

void TRpcServer::Impl::Stop() {
    std::vector<std::shared_ptr<TServerSession>> open;
    {
        std::lock_guard l(M);
        if (!Started || Stopping) return;
        Stopping = true;
        // Sessions are shut down outside M, because their callbacks take it.
        for (auto& [id, s] : Sessions) open.push_back(s);
    }
    Listener->StopAccepting();
    for (auto& s : open) s->Shutdown();
    // Drops these references so the map's entries are the last ones erased by SessionEnded.
    open.clear();
    {
        std::unique_lock l(M);
        Cv.wait(l, [&] { return Sessions.empty(); });
    }
    // The listener stops last, because the posted joins run on it.
    Listener->Stop();
}

TRpcServer::TRpcServer(TRpcServerSettings Settings, TRpcAuthenticator Authenticator, TRpcLogSink Log)
    : fImpl(std::make_shared<Impl>()) {
    fImpl->S = std::move(Settings);
    fImpl->Auth = std::move(Authenticator);
    fImpl->LogSink = std::move(Log);
    // Metrics exist only when the settings enable them; every user checks for null.
    if (fImpl->S.Metrics) fImpl->Metrics = std::make_unique<TRpcMetrics>();
}

TRpcServer::~TRpcServer() { Stop(); }

void TRpcServer::Start() { fImpl->Start(); }
void TRpcServer::Stop() { fImpl->Stop(); }
// Returns 0 until Start has made the listener.
std::uint16_t TRpcServer::Port() const { return fImpl->Listener ? fImpl->Listener->Port() : 0; }
const TRpcMetrics* TRpcServer::Metrics() const { return fImpl->Metrics.get(); }
std::size_t TRpcServer::SessionCount() const {
    std::lock_guard l(fImpl->M);
    return fImpl->Sessions.size();
}

namespace {

// Keeps what the session sends; closing tells the session once, as a connection does.
class TLocalChannel final : public IChannel {
public:
    void Send(std::string Text) override {
        std::lock_guard l(fM);
        // After a close, sent messages are dropped.
        if (!fClosed) fOut.push_back(std::move(Text));
    }
    void Close(bool) override {
        std::weak_ptr<IListener> listener;
        {
            std::lock_guard l(fM);
            if (fClosed) return;
            fClosed = true;
            listener = fListener;
        }
        // The session is told outside the lock and only once, because OnClosed takes the session's
        // lock and sends nothing back here.
        if (auto s = listener.lock()) s->OnClosed("local");
    }
    void StartReading(std::weak_ptr<IListener> Listener) override {
        std::lock_guard l(fM);
        fListener = std::move(Listener);
    }
    std::string Peer() const override { return "local"; }
    std::vector<std::string> Take() {
        std::lock_guard l(fM);
        // Hands over everything sent since the last Take and leaves the buffer empty.
        return std::exchange(fOut, {});
    }

private:
    std::mutex fM;
    std::vector<std::string> fOut;
    std::weak_ptr<IListener> fListener;
    bool fClosed = false;
};

} // namespace

// The server part is never started: it only lends the session its settings and authenticator.
struct TRpcLocalSession::Impl {
    // With no listener, SessionEnded returns at once and the destructor joins the worker.
    TRpcServer::Impl Server;
    std::shared_ptr<TLocalChannel> Channel = std::make_shared<TLocalChannel>();
    std::shared_ptr<TServerSession> Session;
};

TRpcLocalSession::TRpcLocalSession(TRpcServerSettings Settings, TRpcAuthenticator Authenticator)
    : fImpl(std::make_unique<Impl>()) {
    fImpl->Server.S = std::move(Settings);
    fImpl->Server.Auth = std::move(Authenticator);
    // The login deadline counts from construction.
    fImpl->Session = std::make_shared<TServerSession>(fImpl->Server, 1, fImpl->Channel);
    fImpl->Session->Start();
}

TRpcLocalSession::~TRpcLocalSession() {
    // Shutdown closes the channel and wakes the worker; the join then waits for Run to finish.
    fImpl->Session->Shutdown();
    fImpl->Session->JoinWorker();
}

std::vector<std::string> TRpcLocalSession::Feed(std::string Message) {
    // Handled on the caller's thread. WaitIdle then blocks until the worker has emptied the queue
    // or is waiting on a callback answer. Feeding a login returns its one answer.
    fImpl->Session->OnMessage(std::move(Message));
    fImpl->Session->WaitIdle();
    return fImpl->Channel->Take();
}

bool TRpcLocalSession::Closed() const { return fImpl->Session->Ended(); }

} // namespace kv
