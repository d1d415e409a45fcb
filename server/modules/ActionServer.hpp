#pragma once
// Long server-side operations of business modules: access check, hooks, a
// cache of the objects they read, and progress reported to the waiting client.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dataobjects/ClassesIstrel.hpp"
#include "dbstruct/ModuleResources.hpp"
#include "persistence/KvServerUtils.hpp"

namespace kv {

// Bases of an action's parameter and result objects; business modules derive their own.
class TServerMethodParam : public TBaseDataObject {
    KV_CLASS_DECL(TServerMethodParam, TBaseDataObject)
public:
    TServerMethodParam() = default;
};

class TServerMethodResult : public TBaseDataObject {
    KV_CLASS_DECL(TServerMethodResult, TBaseDataObject)
public:
    TServerMethodResult() = default;
};

class TServerActionProgressWzd {
public:
    using TNotifyEvent = std::function<void(TServerActionProgressWzd* Sender)>;
    using TCancelProgressEvent = std::function<void(TServerActionProgressWzd* Sender, bool& Cancel)>;

    TServerActionProgressWzd() = default;

    int Max() const { return FMax; }
    void SetMax(int N);
    void Next();
    void Reset();
    void CancelOperation();
    bool IsCanceled() const { return FCanceled; }
    int Position() const { return int(FPosition); }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value);
    const std::string& SubTitle() const { return FSubTitle; }
    void SetSubTitle(const std::string& Value);
    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool Value) { fEnabled = Value; }

    TCancelProgressEvent OnCancel;
    TNotifyEvent OnProgress;
    TNotifyEvent OnTitle;
    TNotifyEvent OnSubTitle;

private:
    void Progress() { if (OnProgress) OnProgress(this); }

    int FMax = 0;
    double FIncFactor = 0;
    int FOldPosition = 0;
    double FPosition = 0;
    bool FCanceled = false;
    std::string FSubTitle;
    std::string FTitle;
    bool fEnabled = true;
};

class TActionServer {
public:
    TActionServer();
    virtual ~TActionServer();
    TActionServer(const TActionServer&) = delete;
    TActionServer& operator=(const TActionServer&) = delete;

    // CheckAccess, OnBeforeExecuteAction, progress reset (position 0 to the
    // client), cache cleared, RunAction, OnAfterExecuteAction.
    std::unique_ptr<TServerMethodResult> Execute();
    // One step of the action; a cancelled call stops here with the silent abort.
    void AdvanceProgress() {
        CheckCancelled(FCallBack);
        FActionProgress->Next();
    }
    // An object of the cache (read on first use); none for -1 or a missing
    // record. The cache owns it until the next Execute.
    TBaseDataObject* GetObject(TDataObjectClass AClass, TPrimaryKey AId);
    // A "TEXT" resource of a module package, read in the ANSI code page.
    static std::string GeSQLStatement(TModuleHandle Instance, std::string_view ResName);
    void ClearCache();

    TServerActionProgressWzd& ActionProgress() const { return *FActionProgress; }
    TServerMethodParam* Param() const { return fParam; }
    void SetParam(TServerMethodParam* Value) { fParam = Value; }
    const TKvCallback* Callback() const { return FCallBack; }
    void SetCallback(const TKvCallback* Value) { FCallBack = Value; }
    TSQLConnection* SQLConnection() const { return FSQLConnection; }
    virtual void SetSQLConnection(TSQLConnection* Value) { FSQLConnection = Value; }
    const TUser* User() const { return fUser; }
    void SetUser(const TUser* Value) { fUser = Value; }
    // The transaction reads run in; without one GetObject reads in a short one of its own.
    void SetTransaction(TKvTransaction* Value) { fTransaction = Value; }

protected:
    virtual void CheckAccess() {}
    virtual std::unique_ptr<TServerMethodResult> RunAction() = 0;
    virtual void OnBeforeExecuteAction() {}
    virtual void OnAfterExecuteAction() {}
    void DoOnProgress(TServerActionProgressWzd* Sender);

private:
    std::map<std::string, std::unique_ptr<TBaseDataObject>> fCache;
    std::unique_ptr<TServerActionProgressWzd> FActionProgress;
    TServerMethodParam* fParam = nullptr;
    const TKvCallback* FCallBack = nullptr;
    TSQLConnection* FSQLConnection = nullptr;
    const TUser* fUser = nullptr;
    TKvTransaction* fTransaction = nullptr;
};

} // namespace kv
