/*
 * Implements the progress tracker and the base action server. Execute runs the access check, the
 * hooks and RunAction around a progress reset and an emptied cache. The tracker turns steps into a
 * position from 0 to 100 and notifies through events that the constructor wires to DoOnProgress,
 * which passes position, title and subtitle to the client callback. GetObject keeps the objects it
 * reads until the next Execute or ClearCache.
 */
#include "modules/ActionServer.hpp"

#include "services/KvStrings.hpp"

namespace kv {

KV_CLASS(TServerMethodParam, "ClassesIstrel", ())
KV_CLASS(TServerMethodResult, "ClassesIstrel", ())

void TServerActionProgressWzd::SetMax(int N) {
    // A disabled tracker ignores every call except CancelOperation.
    if (!fEnabled) return;
    Reset();
    FMax = N;
    // Reset runs first, so the position goes back to 0 and listeners hear it. N of 200 gives 0.5
    // per Next; with N of 0 or less the factor stays 0 and Next never moves the position.
    if (N > 0) FIncFactor = 100.0 / N;
}

void TServerActionProgressWzd::Next() {
    if (!fEnabled) return;
    FPosition += FIncFactor;
    int pos = int(FPosition);
    // Listeners are told only when the whole-number position changes; with a factor of 0.5 that is
    // every second call.
    if (OnProgress && pos != FOldPosition) OnProgress(this);
    FOldPosition = pos;
}

void TServerActionProgressWzd::Reset() {
    if (!fEnabled) return;
    FPosition = 0;
    FOldPosition = 0;
    FIncFactor = 0;
    // The cancel flag is cleared too, so a new run never starts out cancelled.
    FCanceled = false;
    Progress();
}

void TServerActionProgressWzd::SetTitle(const std::string& Value) {
    if (!fEnabled) return;
    FTitle = Value;
    if (OnTitle) OnTitle(this);
    Progress();
}

void TServerActionProgressWzd::SetSubTitle(const std::string& Value) {
    if (!fEnabled) return;
    FSubTitle = Value;
    if (OnSubTitle) OnSubTitle(this);
    Progress();
}

void TServerActionProgressWzd::CancelOperation() {
    bool cancel = true;
    // The handler can veto by setting the flag back to false; without a handler the operation is
    // always cancelled.
    if (OnCancel) OnCancel(this, cancel);
    FCanceled = cancel;
}

TActionServer::TActionServer() : FActionProgress(std::make_unique<TServerActionProgressWzd>()) {
    // One lambda serves all three events, so position, title and subtitle are sent together
    // whichever one changed.
    auto report = [this](TServerActionProgressWzd* s) { DoOnProgress(s); };
    FActionProgress->OnProgress = report;
    FActionProgress->OnTitle = report;
    FActionProgress->OnSubTitle = report;
}

TActionServer::~TActionServer() {
    FActionProgress.reset();
    ClearCache();
}

void TActionServer::DoOnProgress(TServerActionProgressWzd*) {
    GoWaitPos(FCallBack, FActionProgress->Position());
    // An empty title is not sent; the subtitle is sent even when empty.
    if (!FActionProgress->Title().empty()) SetWaitTitle(FCallBack, FActionProgress->Title());
    SetWaitSubTitle(FCallBack, FActionProgress->SubTitle());
}

std::unique_ptr<TServerMethodResult> TActionServer::Execute() {
    CheckAccess();
    OnBeforeExecuteAction();
    FActionProgress->Reset();
    ClearCache();
    auto result = RunAction();
    OnAfterExecuteAction();
    return result;
}

void TActionServer::ClearCache() { fCache.clear(); }

TBaseDataObject* TActionServer::GetObject(TDataObjectClass AClass, TPrimaryKey AId) {
    // Cache keys are class name and id, for example "TCliente:42".
    if (AId == -1 || !AClass) return nullptr;
    std::string key = AClass->ClassName() + ":" + std::to_string(AId.Value);
    if (auto it = fCache.find(key); it != fCache.end()) return it->second.get();
    auto read = [&](TKvTransaction& tra) -> std::unique_ptr<TBaseDataObject> {
        try {
            return GetDataObject(tra, AId, AClass);
        } catch (const EObjectNotFound&) {
            return nullptr;
        }
    };
    std::unique_ptr<TBaseDataObject> obj;
    if (fTransaction) {
        obj = read(*fTransaction);
    } else {
        if (!FSQLConnection) throw Exception("Conexão não atribuída: TActionServer");
        TKvTransaction tra(*FSQLConnection);
        obj = read(tra);
        tra.Commit();
    }
    // A missing record is not cached, so a later call for the same id reads the database again.
    if (!obj) return nullptr;
    return fCache.emplace(std::move(key), std::move(obj)).first->second.get();
}

std::string TActionServer::GeSQLStatement(TModuleHandle Instance, std::string_view ResName) {
    const TModuleResource* res = FindModuleResource(Instance, ResName);
    if (!res) throw Exception("Recurso " + std::string(ResName) + " não encontrado");
    return Cp1252ToUtf8(ResourceText(*res));
}

} // namespace kv
