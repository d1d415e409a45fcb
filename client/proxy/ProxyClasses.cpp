/*
 * Runs one remote call per TServerProxy and reads its JSON answer through TMethodResult.
 * Parameters gather in a JSON array, and ExecuteMethod posts the call to the session's worker; off
 * the GUI thread it just waits. On the GUI thread it spins a nested event loop: user input is
 * dropped, a progress window appears only if the call outlasts a short delay, and the worker's
 * progress messages are relayed to that window. A cancel asks the server to stop and later drops
 * the session. When the call ends, a cancelled call's failure becomes EAbort unless the server
 * failed first.
 */
#include "proxy/ProxyClasses.hpp"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <future>

#include "remote/RpcBase64.hpp"
#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "dataobjects/WaitScreenJson.hpp"
#include "proxy/SessionWorker.hpp"
#include "services/KvStrings.hpp"
#include "wait/uCallBackForm.hpp"
#include "wait/uWaitFormE.hpp"

namespace kv {

namespace json = boost::json;

namespace {

// Calls shorter than this show no window at all.
constexpr int kWindowDelayMs = 400;
// A cancelled call the server has not ended by then loses its session (logged in again at once),
// so the calls queued behind it are not held up.
constexpr int kDropAfterCancelMs = 5000;
// How often a caller's own display is asked whether the user cancelled.
constexpr int kCancelPollMs = 50;

// Generic methods whose server side takes the call's callback.
bool TakesCallback(const std::string& AMethod) {
    // The name is compared in lower case, so "Insert" and "INSERT" both qualify.
    std::string m = LowerCase(AMethod);
    return m == "insert" || m == "update" || m == "delete" || m == "deletearray";
}

// Until a window is up, the user's input is dropped: the window under it must not start a second
// call or close while this one runs. Events the program sends itself pass.
class TInputBlocker : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        // Non-spontaneous events are ones the program posted or sent itself.
        if (!e->spontaneous()) return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        // A close by the user is blocked too, so the window under the call stays open.
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// ---- TMethodResult ----

TMethodResult::TMethodResult() : fValue(std::make_shared<json::value>()) {}
TMethodResult::TMethodResult(const json::value& AValue) : fValue(std::make_shared<json::value>(AValue)) {}
TMethodResult::TMethodResult(json::value&& AValue) : fValue(std::make_shared<json::value>(std::move(AValue))) {}

bool TMethodResult::IsNull() const { return fValue->is_null(); }

int TMethodResult::AsInteger() const {
    // The value is narrowed to int, and a double is truncated toward zero, so 3.9 gives 3.
    if (const auto* i = fValue->if_int64()) return int(*i);
    if (const auto* u = fValue->if_uint64()) return int(*u);
    if (const auto* d = fValue->if_double()) return int(*d);
    throw Exception("Resposta do servidor não é um número");
}

std::string TMethodResult::AsString() const {
    if (const auto* s = fValue->if_string()) return std::string(*s);
    if (fValue->is_null()) return {};
    throw Exception("Resposta do servidor não é um texto");
}

std::unique_ptr<TBaseDataObject> TMethodResult::AsObject(TDataObjectClass AClass) const {
    if (fValue->is_null()) return nullptr;
    return UnmarshalDataObject(*fValue, AClass);
}

TDataObjectArray TMethodResult::AsObjectArray(TDataObjectClass AClass) const {
    TDataObjectArray out;
    // A null answer is an empty list, and any other non-array raises.
    if (fValue->is_null()) return out;
    if (!fValue->is_array()) throw Exception("Resposta do servidor não é uma lista");
    out.reserve(fValue->get_array().size());
    for (const auto& v : fValue->get_array()) out.push_back(UnmarshalDataObject(v, AClass));
    return out;
}

// Maps one progress message to a command. An object is parsed as a command and a number becomes a
// percentage. A string becomes a percentage only when it is entirely a non-negative decimal
// number, so "42" gives 42 while "42%" or "-1" become a title. Anything else yields none.
std::unique_ptr<TWaitScreenCommand> ProgressCommandOf(const json::value& Arg) {
    if (Arg.is_object()) return WaitScreenCommandFromJSON(Arg);
    if (const auto* i = Arg.if_int64()) return std::make_unique<TWaitScreenCommandGo>(int(*i));
    if (const auto* u = Arg.if_uint64()) return std::make_unique<TWaitScreenCommandGo>(int(*u));
    if (const auto* d = Arg.if_double()) return std::make_unique<TWaitScreenCommandGo>(int(*d));
    if (const auto* s = Arg.if_string()) {
        int n = -1;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
        if (ec == std::errc() && end == s->data() + s->size() && n >= 0) return std::make_unique<TWaitScreenCommandGo>(n);
        return std::make_unique<TWaitScreenCommandTitle>(std::string(*s));
    }
    return nullptr;
}

// ---- TServerProxy ----

// What the GUI thread and the worker share for one call.
struct TServerProxy::Call {
    // This is atomic because the GUI thread sets it while the worker's callback reads it.
    std::atomic<bool> CancelRequested{false};
    // Result and Error are written by the worker and read by the caller only after the end has
    // been signalled.
    json::value Result;
    std::exception_ptr Error;

    void Run(TRpcClient* AClient, std::exception_ptr AConnectFailure, const std::string& AMethod,
             const json::value& AParams, const TRpcCallbackHandler& AHandler) {
        try {
            // A session that failed to connect surfaces as the call's error.
            if (AConnectFailure) std::rethrow_exception(AConnectFailure);
            Result = AClient->Call(AMethod, AParams, AHandler);
        } catch (...) {
            Error = std::current_exception();
        }
    }
};

TServerProxy::TServerProxy(const TProxyContext& AProxyContext, const std::string& AMethodName, bool AWithCallback)
    : fContext(AProxyContext),
      fMethod(AMethodName),
      fUseCallback(AWithCallback || TakesCallback(AMethodName)),
      fParams(std::make_unique<json::value>(json::array())) {}

TServerProxy::~TServerProxy() = default;

void TServerProxy::AddParam(const std::string& Value) { fParams->get_array().emplace_back(Value); }
void TServerProxy::AddParam(int32_t Value) { fParams->get_array().emplace_back(std::int64_t(Value)); }
void TServerProxy::AddParam(bool Value) { fParams->get_array().emplace_back(Value); }
void TServerProxy::AddParam(const TMemoryStream* Value) {
    // A null stream is sent as the encoding of no bytes.
    fParams->get_array().emplace_back(RpcBase64Encode(Value ? Value->Data : std::string()));
}
void TServerProxy::AddParam(const TBaseDataObject* Value) {
    json::value v;
    MarshalDataObject(Value, v);
    fParams->get_array().push_back(std::move(v));
}
// Only the whole-day part is sent: floor turns 45000.75 into 45000.
void TServerProxy::AddParam(TDateTime Value) { fParams->get_array().emplace_back(std::int64_t(std::floor(Value.Value))); }
void TServerProxy::AddParam(double Value) { fParams->get_array().emplace_back(Value); }
void TServerProxy::AddParam(const std::vector<int32_t>& Value) {
    json::array a;
    for (int32_t v : Value) a.emplace_back(std::int64_t(v));
    fParams->get_array().push_back(std::move(a));
}
void TServerProxy::AddParam(const std::vector<TPrimaryKey>& Value) {
    json::array a;
    for (TPrimaryKey v : Value) a.emplace_back(std::int64_t(v.Value));
    fParams->get_array().push_back(std::move(a));
}

void TServerProxy::AddJsonParam(const json::value& Value) { fParams->get_array().push_back(Value); }

TMethodResult TServerProxy::ExecuteMethod() {
    // This is checked before Busy is set, so a missing session leaves Busy untouched.
    if (!fContext.Connection) throw Exception("Sem conexão com o servidor");
    struct TBusy {
        bool& B;
        explicit TBusy(bool& b) : B(b) { B = true; }
        ~TBusy() { B = false; }
    } busy(fContext.Busy);
    auto call = std::make_shared<Call>();
    std::string method = fContext.ServerClassName + "." + fMethod;
    // The parameters are moved out and replaced by an empty array, so the same proxy can be filled
    // and executed again.
    json::value params = std::move(*fParams);
    *fParams = json::array();
    TSessionWorker& session = *fContext.Connection;

    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or off the GUI thread, there is no display and no cancel; the
    // thread simply blocks until the worker finishes.
    if (!app || QThread::currentThread() != app->thread()) {
        // No event loop to keep alive here: a plain wait on this thread.
        std::promise<void> done;
        auto ended = done.get_future();
        TRpcCallbackHandler answer = [call](const json::value&) { return json::value(call->CancelRequested.load()); };
        // Capturing locals by reference holds here because this thread waits for done below.
        session.Post([&, call](TRpcClient* c, std::exception_ptr f) {
            call->Run(c, f, method, params, answer);
            done.set_value();
        });
        ended.wait();
    } else {
        // Queued hand-offs target this object, and one still pending when it is destroyed is
        // discarded with it, so a late progress hand-off never runs after the call returns.
        QObject relay;   // the worker's hand-offs run on this thread through it
        QEventLoop loop;
        bool finished = false;
        bool shown = false;
        ICallBackInterface* display = fContext.CustomCallBackForm;
        std::unique_ptr<TCallbackForm> ownForm;
        std::unique_ptr<TWaitFormE> waitForm;   // made only when the call outlasts the delay
        bool wantWaitForm = false;
        // A custom display wins. Otherwise a threaded context gets a callback form for methods
        // that take a callback and a wait form for the rest, and an unthreaded one shows nothing.
        if (!display && fContext.Threaded) {
            if (fUseCallback) {
                ownForm = std::make_unique<TCallbackForm>(QApplication::activeWindow());
                display = ownForm.get();
            } else {
                wantWaitForm = true;
            }
        }

        TInputBlocker blocker;
        // TUnblock removes the filter on every exit; removing it a second time, after the window
        // appears, has no effect.
        app->installEventFilter(&blocker);
        struct TUnblock {
            QCoreApplication* A;
            TInputBlocker* B;
            ~TUnblock() { A->removeEventFilter(B); }
        } unblock{app, &blocker};

        QTimer dropTimer;
        dropTimer.setSingleShot(true);
        // The session is dropped only if the call is still running when the timer fires.
        QObject::connect(&dropTimer, &QTimer::timeout, &relay, [&] {
            if (!finished) session.Drop();
        });
        auto cancel = [&] {
            // The exchange makes a second cancel a no-op, so Cancel and the timer run once per
            // call.
            if (call->CancelRequested.exchange(true)) return;
            session.Cancel();
            if (display) display->SetTitle("Cancelando…");
            dropTimer.start(kDropAfterCancelMs);
        };
        if (ownForm) ownForm->OnCancel = cancel;
        QTimer poll;
        // An own form reports cancels through OnCancel, while a custom display is polled instead.
        if (display && !ownForm) {
            QObject::connect(&poll, &QTimer::timeout, &relay, [&] {
                if (display->IsCanceled()) cancel();
            });
            poll.start(kCancelPollMs);
        }

        auto apply = [&](const TWaitScreenCommand& C) {
            if (!display) return;
            if (const auto* go = dynamic_cast<const TWaitScreenCommandGo*>(&C))
                display->SetPercent(go->Value);
            else if (const auto* job = dynamic_cast<const TWaitScreenCommandJob*>(&C))
                display->SetSubTitle(job->Job);
            else if (const auto* title = dynamic_cast<const TWaitScreenCommandTitle*>(&C); title && !call->CancelRequested)
                display->SetTitle(title->Title);
            if (display->IsCanceled()) cancel();
        };
        std::function<void(std::shared_ptr<TWaitScreenCommand>)> applyOnGui = [&](std::shared_ptr<TWaitScreenCommand> C) {
            apply(*C);
        };
        QObject* relayPtr = &relay;
        // This runs on the worker: it queues the parsed command to the GUI thread and answers at
        // once with the current cancel flag.
        TRpcCallbackHandler answer = [call, relayPtr, applyOnGui](const json::value& Arg) {
            if (std::shared_ptr<TWaitScreenCommand> c = ProgressCommandOf(Arg))
                QMetaObject::invokeMethod(relayPtr, [applyOnGui, c] { applyOnGui(c); }, Qt::QueuedConnection);
            return json::value(call->CancelRequested.load());
        };
        std::function<void()> onEnd = [&] {
            finished = true;
            // A window that never appeared has nothing to terminate.
            if (shown) {
                if (display) display->Terminate();
                if (waitForm) waitForm->Terminate();
            }
            loop.quit();
        };
        // The worker job captures copies only, and it signals the end by queuing onEnd back to the
        // GUI thread.
        session.Post([call, method, params, answer, relayPtr, onEnd](TRpcClient* c, std::exception_ptr f) {
            call->Run(c, f, method, params, answer);
            QMetaObject::invokeMethod(relayPtr, onEnd, Qt::QueuedConnection);
        });
        // The timer belongs to relay, so it cannot fire after the call returns.
        if (display || wantWaitForm)
            QTimer::singleShot(kWindowDelayMs, &relay, [&] {
                if (finished) return;
                shown = true;
                // The window is modal from here on and takes the input itself.
                app->removeEventFilter(&blocker);
                if (display) return display->Start();
                waitForm = std::make_unique<TWaitFormE>(QApplication::activeWindow());
                waitForm->OnAbort = cancel;
                waitForm->Start();
            });
        // The loop runs until onEnd quits it.
        if (!finished) loop.exec();
    }

    if (call->Error) {
        // Only cancelled calls are remapped here; a failure without a cancel is rethrown unchanged
        // below.
        if (call->CancelRequested) {
            try {
                std::rethrow_exception(call->Error);
            } catch (const ERpcError&) {
                throw;   // the server failed before it saw the cancel
            } catch (const EAbort&) {
                throw;
            } catch (const Exception&) {
                throw EAbort("Operação cancelada");   // the session was dropped under the call
            }
        }
        std::rethrow_exception(call->Error);
    }
    return TMethodResult(std::move(call->Result));
}

} // namespace kv
