/*
 * Impl is the listener of a TWsConnection. Its reading thread calls OnMessage, OnOversized and
 * OnClosed, which fill the shared fields under M. Call runs on the caller's thread: it sends the
 * request, then drives the connection until the answered predicate holds, and then takes the
 * response, the oversize flag, a queued callback or the closed state. CallMutex lets only one call
 * run at a time, while Cancel and Abandon may come from other threads. Connect must come before
 * Call, and Teardown returns only after the I/O thread has ended.
 */
#include "remote/RpcClient.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "remote/detail/RpcMessages.hpp"
#include "remote/RpcProtocol.hpp"
#include "remote/detail/WsTransport.hpp"

namespace kv {

namespace json = boost::json;
using namespace ws;
using Clock = std::chrono::steady_clock;

// Owned through a shared_ptr so that Connect can hand the reading side only a weak reference.
struct TRpcClient::Impl : IListener, std::enable_shared_from_this<TRpcClient::Impl> {
    TRpcClientSettings S;
    std::unique_ptr<TWsConnection> Connection;
    IChannel* Channel = nullptr;   // of Connection

    mutable std::mutex M;
    std::condition_variable Cv;   // Disconnect waits on it for the close
    bool Open = false;
    std::string CloseReason;
    std::int64_t Seq = 0;
    // 0 means no call is running; ids come from ++Seq and start at 1, so 0 never matches an
    // incoming id.
    std::int64_t CurrentCall = 0;
    std::optional<json::object> Response;
    bool Oversized = false;   // a message of the running call was over the limit
    std::deque<json::object> Callbacks;
    std::mutex CallMutex;   // one call at a time
    std::mutex SendOrder;   // a request and a cancel of it leave in that order

    std::string Server() const { return S.Host + ":" + std::to_string(S.Port); }

    void OnMessage(std::string Message) override {
        json::error_code ec;
        json::value v = json::parse(Message, ec);
        // Messages that do not parse, or are not objects, are dropped without any reply.
        if (ec || !v.is_object()) return;
        json::object& o = v.as_object();
        std::unique_lock l(M);
        if (const json::value* m = o.if_contains("method")) {
            const json::value* id = o.if_contains("id");
            // Only "callback" requests that carry an id are handled; other requests are dropped
            // unanswered.
            if (!id || !m->is_string() || m->as_string() != "callback") return;
            const json::value* p = o.if_contains("params");
            const json::value* call = p && p->is_object() ? p->as_object().if_contains("call") : nullptr;
            // A callback is queued only when it belongs to the running call; Call takes it from
            // the queue on its own thread.
            if (CurrentCall && call && call->is_int64() && call->as_int64() == CurrentCall) {
                Callbacks.push_back(std::move(o));
            } else {
                // Nobody waits for that call any more: tell the server to stop it.
                json::value reply = *id;
                // M is released before sending, as in Call, so it is never held while writing.
                l.unlock();
                // The reply is true, the same answer a handler returns to cancel a call.
                Channel->Send(rpcmsg::Result(reply, true));
            }
            return;
        }
        const json::value* id = o.if_contains("id");
        // Answers for any other id, such as a late answer to a call that timed out, are dropped.
        if (CurrentCall && id && id->is_int64() && id->as_int64() == CurrentCall) Response = std::move(o);
    }

    // The message was read and dropped whole, so the connection stays in step: only the running
    // call fails.
    void OnOversized() override {
        std::lock_guard l(M);
        // Ignored when no call is running.
        if (CurrentCall) Oversized = true;
    }

    void OnClosed(const std::string& Reason) override {
        {
            std::lock_guard l(M);
            Open = false;
            // The first reason is kept, so the one Abandon sets before closing wins over the
            // reading side's.
            if (CloseReason.empty()) CloseReason = Reason;
        }
        Cv.notify_all();
    }

    void Teardown() {
        Connection.reset();   // its I/O thread has ended when this returns
        Channel = nullptr;
        std::lock_guard l(M);
        Open = false;
    }

    void Connect() {
        // Connecting again first drops the previous connection.
        Teardown();
        TConnectOptions o;
        o.Host = S.Host;
        o.Port = S.Port;
        o.UseTls = S.UseTls;
        o.CaFile = S.CaFile;
        o.PinnedSha256 = S.PinnedSha256;
        o.MaxMessage = S.MaxMessageSize;
        o.Timeouts = {S.ConnectTimeout, S.IdleTimeout};
        Connection = std::make_unique<TWsConnection>(o);
        Channel = &Connection->Channel();
        {
            std::lock_guard l(M);
            Open = true;
            // Cleared so that a reason from the previous session is not reported for this one.
            CloseReason.clear();
        }
        // Reading starts only after Open is set, so an early OnClosed cannot be overwritten by
        // Open = true.
        Channel->StartReading(weak_from_this());
    }

    void Disconnect() {
        if (!Connection) return;
        Channel->Close(false);
        {
            std::unique_lock l(M);
            // Waits at most 2 s for OnClosed; Teardown runs whether or not it came.
            Cv.wait_for(l, std::chrono::seconds(2), [&] { return !Open; });
        }
        Teardown();
    }

    static json::value Interpret(json::object& Response) {
        if (json::value* err = Response.if_contains("error")) {
            // An error without an integer code is reported as rpcInternalError.
            int code = rpcInternalError;
            std::string message;
            if (err->is_object()) {
                if (auto* c = err->as_object().if_contains("code"); c && c->is_int64()) code = int(c->as_int64());
                message = rpcmsg::Text(err->as_object(), "message");
            }
            // rpcAbort becomes EAbort; every other code becomes ERpcError.
            if (code == rpcAbort) throw EAbort(message);
            throw ERpcError(code, message);
        }
        // operator[] inserts null when "result" is missing, so such an answer returns null.
        return Response["result"];
    }

    json::value Call(const std::string& Method, const json::value& Params, const TRpcCallbackHandler& OnCallback) {
        // A second caller waits here until the whole running call ends.
        std::lock_guard callLock(CallMutex);
        std::int64_t id;
        {
            std::lock_guard l(M);
            if (!Open) throw Exception("Sem conexão com o servidor " + Server() + (CloseReason.empty() ? "" : ": " + CloseReason));
            id = ++Seq;
        }
        std::string request = rpcmsg::Request(json::value(id), Method, Params);
        // TEnd's destructor clears CurrentCall and the queue on every exit, including throws, so
        // late messages for this id are ignored.
        struct TEnd {
            Impl& I;
            ~TEnd() {
                std::lock_guard l(I.M);
                I.CurrentCall = 0;
                I.Callbacks.clear();
            }
        } end{*this};
        {
            // The call becomes current only with its request on the way: a Cancel from another
            // thread then always follows the request, never precedes it unheard. Not under M: the
            // request is written on this thread, holding the connection's lock, which the reading
            // thread holds when it takes M.
            std::lock_guard order(SendOrder);
            {
                std::lock_guard l(M);
                CurrentCall = id;
                Response.reset();
                Oversized = false;
                Callbacks.clear();
            }
            Channel->Send(std::move(request));
        }
        // The deadline limits silence, not the whole call: it restarts after each callback.
        auto deadline = Clock::now() + S.CallTimeout;
        std::function<bool()> answered = [&] {
            std::lock_guard l(M);
            return !Open || Response || Oversized || !Callbacks.empty();
        };
        for (;;) {
            // Drive runs the connection's I/O on this thread until answered holds or the deadline
            // passes; a false result is treated as timing out.
            bool ready = Connection->Drive(answered, deadline);
            std::unique_lock l(M);
            // The response is checked first, so an answer that arrived just before a close is
            // still returned.
            if (Response) {
                json::object r = std::move(*Response);
                Response.reset();
                return Interpret(r);
            }
            if (Oversized) {
                l.unlock();
                // Whatever of the call is still running on the server is abandoned.
                Channel->Send(rpcmsg::Notification("cancel", json::object{{"id", id}}));
                throw ERpcError(rpcMessageTooBig, "Resposta do servidor maior que o limite de " +
                                                      std::to_string(S.MaxMessageSize) + " bytes por mensagem");
            }
            if (!Callbacks.empty()) {
                json::object cb = std::move(Callbacks.front());
                Callbacks.pop_front();
                l.unlock();
                // The callback is answered without M, because the handler may block.
                Answer(cb, OnCallback);
                deadline = Clock::now() + S.CallTimeout;
                continue;
            }
            // The connection closed with no answer pending.
            if (!Open) throw Exception("Conexão com o servidor " + Server() + " perdida: " + CloseReason);
            if (!ready) {
                l.unlock();
                // The server is told to stop the call before the timeout is raised.
                Channel->Send(rpcmsg::Notification("cancel", json::object{{"id", id}}));
                throw Exception("Tempo esgotado aguardando a resposta do servidor " + Server());
            }
        }
    }

    void Answer(json::object& Request, const TRpcCallbackHandler& OnCallback) {
        json::value id = Request["id"];
        json::value arg;
        if (auto* p = Request.if_contains("params"); p && p->is_object())
            if (auto* v = p->as_object().if_contains("value")) arg = *v;
        json::value answer = nullptr;
        try {
            // With no handler the answer is null.
            if (OnCallback) answer = OnCallback(arg);
        } catch (const EAbort&) {
            // EAbort is answered with true, which cancels the call.
            answer = true;
        } catch (const std::exception& e) {
            // Any other exception is sent back as an rpcServerError carrying its text, instead of
            // a result.
            Channel->Send(rpcmsg::Error(id, rpcServerError, e.what()));
            return;
        }
        Channel->Send(rpcmsg::Result(id, answer));
    }

    void Cancel() {
        // SendOrder is held from reading CurrentCall through the send, so a cancel cannot leave
        // before its request.
        std::lock_guard order(SendOrder);
        std::int64_t id;
        {
            std::lock_guard l(M);
            id = CurrentCall;
            // There is nothing to cancel when no call is running or the connection is closed.
            if (!id || !Open) return;
        }
        Channel->Send(rpcmsg::Notification("cancel", json::object{{"id", id}}));
    }
};

TRpcClient::TRpcClient(TRpcClientSettings Settings) : fImpl(std::make_shared<Impl>()) { fImpl->S = std::move(Settings); }

TRpcClient::~TRpcClient() {
    try {
        // The destructor swallows anything Disconnect raises.
        fImpl->Disconnect();
    } catch (...) {
    }
}

void TRpcClient::Connect() { fImpl->Connect(); }

void TRpcClient::Login(const std::string& User, const std::string& Password, const std::string& CustomerID,
                       const std::string& CustomerPwd) {
    fImpl->Call("login",
                json::object{{"user", User}, {"password", Password}, {"customerId", CustomerID}, {"customerPassword", CustomerPwd}},
                {});
}

json::value TRpcClient::Call(const std::string& Method, const json::value& Params, const TRpcCallbackHandler& OnCallback) {
    return fImpl->Call(Method, Params, OnCallback);
}

void TRpcClient::Cancel() { fImpl->Cancel(); }
void TRpcClient::Abandon() {
    {
        std::lock_guard l(fImpl->M);
        if (!fImpl->Open) return;
        // Set before closing, so OnClosed keeps this reason and a running call reports it.
        fImpl->CloseReason = "sessão abandonada pelo cliente";
    }
    fImpl->Channel->Close(true);
}
void TRpcClient::Disconnect() { fImpl->Disconnect(); }
bool TRpcClient::Connected() const {
    std::lock_guard l(fImpl->M);
    return fImpl->Open;
}

} // namespace kv
