#pragma once
// What a logged-in connection serves: its table of published methods and the running call.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/RemoteApi.hpp"
#include "dataobjects/WaitScreen.hpp"

namespace boost::json { class value; }

namespace kv {

// The context of one running call on the server.
class KV_REMOTE_API TRpcCall {
public:
    virtual ~TRpcCall() = default;
    // Sends a callback request for this call and waits for the client's answer. The answer
    // true, an explicit cancel or a lost client raise EAbort.
    virtual boost::json::value Callback(const boost::json::value& Arg) = 0;
    // True once the client asked to cancel this call (or left). Long work checks it at each row
    // or step, raises EAbort and rolls back.
    virtual bool Cancelled() const = 0;
    // Stop runs once, on the transport's thread, when the client cancels this call or leaves:
    // it interrupts work that cannot look at Cancelled(), such as a statement in the database.
    // It must be safe to run from another thread; it is never run after the call has returned.
    virtual void OnCancel(std::function<void()> Stop) = 0;
    // The callback as the data layer takes it.
    TKvCallback AsKvCallback();
};

using TRpcMethod = std::function<boost::json::value(const boost::json::value& Params, TRpcCall& Call)>;

// How a published method is called, for the protocol's description (rpc.discover): its
// parameters in order and its result, each a JSON Schema as JSON text. Publishers keep it in
// static storage, so a session's table holds only a pointer.
struct TRpcParamDoc {
    const char* Name;
    const char* Schema;
    bool Required = true;   // false: the trailing parameters a caller may leave out
};
struct TRpcMethodDoc {
    std::vector<TRpcParamDoc> Params;
    const char* Result = "{}";
    const char* Summary = "";
};

struct TRpcMethodStats;

struct TRpcPublished {
    std::string Name;   // as published
    TRpcMethod Method;
    const TRpcMethodDoc* Doc = nullptr;   // none: described as taking undescribed parameters
    mutable TRpcMethodStats* Stats = nullptr;   // the server's counters, found at the first call
};

// Published methods by name ("<ServerClass>.<Method>"), matched without regard to case.
class KV_REMOTE_API TRpcMethodTable {
public:
    void Add(std::string_view Name, TRpcMethod Method, const TRpcMethodDoc* Doc = nullptr);
    const TRpcMethod* Find(std::string_view Name) const;
    const TRpcPublished* FindPublished(std::string_view Name) const;
    bool Empty() const { return fMethods.empty(); }
    // By lower-case name.
    const std::map<std::string, TRpcPublished>& Published() const { return fMethods; }

private:
    std::map<std::string, TRpcPublished> fMethods;
};

// Made by the authenticator at login for one connection; freed when the client leaves, on the
// thread that served its calls.
class KV_REMOTE_API TRpcSessionState {
public:
    virtual ~TRpcSessionState() = default;
    TRpcMethodTable Methods;
};

// The login values of a connection. Password fields never leave the authenticator.
struct TRpcLogin {
    std::string User;
    std::string Password;
    std::string CustomerID;
    std::string CustomerPwd;
    std::string Peer;   // address:port of the client, for the log
    // The connection's login time ends here (counted from its accept): waits give up by then.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
};

// Checks a login and makes the connection's state: null (or an exception) refuses it.
using TRpcAuthenticator = std::function<std::unique_ptr<TRpcSessionState>(const TRpcLogin&)>;

} // namespace kv
