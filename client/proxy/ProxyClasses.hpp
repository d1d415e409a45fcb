#pragma once
// One remote call of a server module: its parameters in order, the wait window while the call
// runs on the session's worker, progress from the server shown in that window, cancel, and the
// answer. Used on the GUI thread only; the GUI thread never waits on the worker.
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/AbstractServerMethods.hpp"
#include "dataobjects/WaitScreen.hpp"

namespace boost::json { class value; }

namespace kv {

class TSessionWorker;

// A progress display. Touched on the GUI thread only. Start shows it and may return at once or
// when it is closed; Terminate closes it.
class ICallBackInterface {
public:
    virtual ~ICallBackInterface() = default;
    virtual bool IsCanceled() = 0;
    virtual void SetPercent(int Value) = 0;
    virtual void SetSubTitle(const std::string& AText) = 0;
    virtual void SetTitle(const std::string& AText) = 0;
    virtual void Terminate() = 0;
    virtual void Start() = 0;
};

// Receives service notifications of long calls (the adapter).
class IClient {
public:
    virtual ~IClient() = default;
    virtual void SetServiceName(const std::string& AServiceName) = 0;
    virtual void EndProcess() = 0;
    virtual void OnProcess(const boost::json::value& Args) = 0;
};

// What every call of an adapter is made from; a proxy keeps its own copy.
struct TProxyContext {
    IClient* Client = nullptr;
    std::shared_ptr<TSessionWorker> Connection;
    std::string ServerClassName;
    const TKvCallback* Callback = nullptr;   // the adapter's own; proxies don't use it
    bool Threaded = true;                    // false: no window, progress only to a custom display
    bool SilentMode = false;
    bool Busy = false;
    ICallBackInterface* CustomCallBackForm = nullptr;   // not owned
};

// The answer of a call.
class TMethodResult {
public:
    TMethodResult();
    explicit TMethodResult(const boost::json::value& AValue);
    explicit TMethodResult(boost::json::value&& AValue);
    bool IsNull() const;
    int AsInteger() const;
    std::string AsString() const;
    // None for JSON null; otherwise a new object of AClass (or a descendant).
    std::unique_ptr<TBaseDataObject> AsObject(TDataObjectClass AClass) const;
    // Empty for JSON null.
    TDataObjectArray AsObjectArray(TDataObjectClass AClass) const;
    template <class T>
    std::vector<std::unique_ptr<T>> AsArray() const {
        std::vector<std::unique_ptr<T>> out;
        for (auto& o : AsObjectArray(&T::StaticClass())) out.emplace_back(static_cast<T*>(o.release()));
        return out;
    }
    const boost::json::value& Json() const { return *fValue; }

private:
    std::shared_ptr<boost::json::value> fValue;
};

// The command a progress message of a call stands for: an object in the marshalled form, a
// number (or a text holding a number of 0 or more) as a percentage, any other text as a title.
std::unique_ptr<TWaitScreenCommand> ProgressCommandOf(const boost::json::value& Arg);

class TServerProxy {
public:
    // Generic methods that take a callback get one without asking; others when AWithCallback.
    TServerProxy(const TProxyContext& AProxyContext, const std::string& AMethodName, bool AWithCallback = false);
    ~TServerProxy();
    TServerProxy(const TServerProxy&) = delete;
    TServerProxy& operator=(const TServerProxy&) = delete;

    void AddParam(const std::string& Value);
    void AddParam(const char* Value) { AddParam(std::string(Value)); }
    void AddParam(int32_t Value);
    void AddParam(TPrimaryKey Value) { AddParam(Value.Value); }
    void AddParam(bool Value);
    // The stream's bytes; the proxy does not take the stream.
    void AddParam(const TMemoryStream* Value);
    void AddParam(const TBaseDataObject* Value);
    // The whole-day part of the date.
    void AddParam(TDateTime Value);
    void AddParam(double Value);
    void AddParam(const std::vector<int32_t>& Value);
    void AddParam(const std::vector<TPrimaryKey>& Value);
    // A JSON value as it is, for methods that take one.
    void AddJsonParam(const boost::json::value& Value);

    // Runs the call. A server failure raises ERpcError with the server's message; the user's
    // cancel raises EAbort, which is never shown; a lost connection raises Exception.
    TMethodResult ExecuteMethod();

    const std::string& MethodName() const { return fMethod; }

private:
    struct Call;
    TProxyContext fContext;
    std::string fMethod;
    bool fUseCallback;
    std::unique_ptr<boost::json::value> fParams;
};

} // namespace kv
