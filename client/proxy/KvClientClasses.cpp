/*
 * Implements the proxy adapter and TKvServerMethod, the base of long calls. The adapter forwards
 * each data operation to proxymethods with its own context and reaches other server methods
 * through DirectCall. It owns one wait screen, made on first use, and a shared cancel flag that
 * the screen's cancel button sets and the worker-side callback reads. A long call posts its run to
 * the session's worker and queues its end back onto the GUI thread, where the client's EndProcess
 * closes the wait screen. The log mutex guards the log file name and keeps concurrent MsgLog lines
 * whole.
 */
#include "proxy/KvClientClasses.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <boost/json.hpp>
#include <cstdio>
#include <mutex>

#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "dataobjects/WaitScreenJson.hpp"
#include "proxy/ProxyMethods.hpp"
#include "proxy/SessionWorker.hpp"
#include "services/AppLogger.hpp"
#include "services/KvStrings.hpp"
#include "wait/WaitScreen.hpp"

namespace kv {

namespace json = boost::json;

namespace {

std::mutex gLogMutex;
std::string gLogFile;

// This is false before the application object exists.
bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void SetClientLogFile(const std::string& AFileName) {
    std::lock_guard l(gLogMutex);
    gLogFile = AFileName;
}

// The destination's previous contents are replaced, not appended to.
void CopyStreamToMemoryStream(const TMemoryStream& ASource, TMemoryStream& ADest) { ADest.Data = ASource.Data; }

// ---- TProxyAdapter ----

TProxyAdapter::TProxyAdapter(std::shared_ptr<TSessionWorker> AConnection, const std::string& AServerClassName)
    : fWaitAborted(std::make_shared<std::atomic<bool>>(false)) {
    fProxyContext.ServerClassName = AServerClassName;
    // With Client set, each long call started with this context shows its service name on this
    // adapter's wait screen.
    fProxyContext.Client = this;
    fProxyContext.Threaded = true;
    fProxyContext.SilentMode = false;
    // Messages that arrive on the worker go to the wait screen on the GUI thread; the answer is
    // the cancel the user asked for so far.
    std::weak_ptr<std::atomic<bool>> alive = fWaitAborted;
    fCallBack = std::make_unique<TKvCallback>([this, alive](const json::value& V) -> json::value {
        if (OnGuiThread()) return WaitScreenMethod(V);
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, V] {
                if (alive.lock()) WaitScreenMethod(V);
            },
            Qt::QueuedConnection);
        // From the worker, the answer is the flag as it stands now, before the queued command is
        // applied; it is false once the flag is gone.
        auto aborted = alive.lock();
        return json::value(aborted && aborted->load());
    });
    fProxyContext.Callback = fCallBack.get();
    // A failed user lookup escapes the constructor, so no adapter is made for a session whose user
    // the server lacks.
    SetSQLConnection(std::move(AConnection));
}

TProxyAdapter::~TProxyAdapter() = default;

// This splits on every bar: "ana|acme|pw" gives three parts and so "ana"; "ana" or "a|b" give one
// or two parts and come back whole; "a||" gives three parts and so "a".
std::string TProxyAdapter::UserNameOf(const std::string& AAuthenticationUser) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto bar = AAuthenticationUser.find('|', start);
        // With bar at npos, the length runs to the end of the string, so the last part is taken
        // whole.
        parts.push_back(AAuthenticationUser.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts.size() == 3 ? parts[0] : AAuthenticationUser;
}

void TProxyAdapter::SetSQLConnection(std::shared_ptr<TSessionWorker> AValue) {
    fProxyContext.Connection = std::move(AValue);
    if (!fProxyContext.Connection) return;
    std::string name = UserNameOf(fProxyContext.Connection->Login().User);
    auto users = GetByCondition(&TUser::StaticClass(), "UserName = " + QuotedStr(name));
    if (users.empty()) throw Exception("Usuário não localizado: " + name);
    // The first match is kept and any further ones are ignored.
    fUser.reset(static_cast<TUser*>(users.front().release()));
}

TPrimaryKey TProxyAdapter::Insert(TBaseDataObject* Obj) { return proxymethods::Insert(fProxyContext, Obj); }
std::unique_ptr<TBaseDataObject> TProxyAdapter::Get(TPrimaryKey Id, TDataObjectClass C) {
    return proxymethods::Get(fProxyContext, Id, C);
}
void TProxyAdapter::Update(TBaseDataObject* Obj) { proxymethods::Update(fProxyContext, Obj); }
void TProxyAdapter::Delete(TPrimaryKey Id, TDataObjectClass C) { proxymethods::Delete(fProxyContext, Id, C); }
TDataObjectArray TProxyAdapter::GetByCondition(TDataObjectClass C, const std::string& ACondition) {
    return proxymethods::GetByCondition(fProxyContext, C, ACondition);
}
int TProxyAdapter::GetCount(TDataObjectClass C, const std::string& ACondition) {
    return proxymethods::GetCount(fProxyContext, C, ACondition);
}
void TProxyAdapter::DeleteArray(const std::vector<TPrimaryKey>& IdArray, TDataObjectClass C) {
    proxymethods::DeleteArray(fProxyContext, IdArray, C);
}
void TProxyAdapter::Validate(TBaseDataObject* Obj) { proxymethods::Validate(fProxyContext, Obj); }
std::string TProxyAdapter::GetStrList(TDataObjectClass C, const std::string& AProperties, const std::string& ACondition) {
    return proxymethods::GetStrList(fProxyContext, C, AProperties, ACondition);
}

std::unique_ptr<TMemoryStream> TProxyAdapter::GetBlobData(TPrimaryKey Id, const std::string& APropertyName,
                                                          TDataObjectClass C) {
    auto stream = std::make_unique<TMemoryStream>();
    proxymethods::GetBlobData(fProxyContext, Id, APropertyName, *stream, C);
    if (stream->Data.empty()) return nullptr;
    return stream;
}

void TProxyAdapter::SetBlobData(TPrimaryKey Id, const std::string& APropertyName, TDataObjectClass C,
                                const TMemoryStream* AStream) {
    proxymethods::SetBlobData(fProxyContext, Id, APropertyName, AStream, C);
}

std::unique_ptr<TBaseDataObject> TProxyAdapter::GetUniqueByCondition(TDataObjectClass C, const std::string& ACondition) {
    auto list = GetByCondition(C, ACondition);
    // The count is checked before emptiness, so two matches raise even though a first one exists.
    if (list.size() > 1) throw Exception("Error Message");
    if (list.empty()) return nullptr;
    return std::move(list.front());
}

int TProxyAdapter::GetServerMode() { return proxymethods::GetServerMode(fProxyContext); }
void TProxyAdapter::SetCurrentDataBase(const std::string& DataBase) {
    proxymethods::SetCurrentDataBase(fProxyContext, DataBase);
}
std::string TProxyAdapter::GetCurrentDataBase() { return proxymethods::GetCurrentDataBase(fProxyContext); }

TMethodResult TProxyAdapter::DirectCall(const std::string& AMethodName,
                                        const std::function<void(TServerProxy&)>& AParams) {
    TServerProxy p(fProxyContext, AMethodName);
    // Release passes no parameter builder, so an empty function is allowed here.
    if (AParams) AParams(p);
    try {
        return p.ExecuteMethod();
    } catch (const ERpcError& e) {
        // Only an unknown method is rephrased; every other RPC error reaches the caller unchanged.
        if (e.Code() != rpcMethodNotFound) throw;
        throw Exception("TProxyAdapter - Falha ao preparar método: " + AMethodName);
    }
}

TPrimaryKey TProxyAdapter::GetNextID(TPrimaryKey CurrentID, TDataObjectClass C, TButtonNavigator Tipo,
                                     const std::string& ACondition) {
    // Parameters go in the order the server method takes them, and the navigator kind travels as a
    // 32-bit integer.
    return DirectCall("GetNextID", [&](TServerProxy& p) {
               p.AddParam(CurrentID);
               p.AddParam(C->ClassName());
               p.AddParam(int32_t(Tipo));
               p.AddParam(ACondition);
           }).AsInteger();
}

int TProxyAdapter::Connect(const std::string& User, const std::string& Pwd, const std::string& Role) {
    return DirectCall("Connect", [&](TServerProxy& p) {
               p.AddParam(User);
               p.AddParam(Pwd);
               p.AddParam(Role);
           }).AsInteger();
}

int TProxyAdapter::DoConnect(int ID) {
    return DirectCall("DoConnect", [&](TServerProxy& p) { p.AddParam(int32_t(ID)); }).AsInteger();
}

void TProxyAdapter::Release() { DirectCall("Release", {}); }

void TProxyAdapter::Close() {
    try {
        // A failed Release must not stop the wait screen from being destroyed.
        Release();
    } catch (const std::exception&) {
    }
    fWaitScreen.reset();
}

std::unique_ptr<TBaseDataObject> TProxyAdapter::Deserializar(const json::value& Value) {
    if (Value.is_null()) return nullptr;
    try {
        return UnmarshalDataObject(Value, &TBaseDataObject::StaticClass());
    } catch (const std::exception&) {
        return nullptr;
    }
}

TfrmWaitScreen& TProxyAdapter::WaitScreen() {
    if (!fWaitScreen) {
        // The screen is parented to whichever window is active at first use, and later calls reuse
        // it.
        fWaitScreen = std::make_unique<TfrmWaitScreen>(QApplication::activeWindow());
        fWaitScreen->SetSimpleMode(true);
        fWaitScreen->SetJob("Aguarde");
        // The button sets the shared flag, which the worker-side callback reports as its answer to
        // the server.
        fWaitScreen->OnCancel = [aborted = fWaitAborted] { aborted->store(true); };
    }
    return *fWaitScreen;
}

void TProxyAdapter::SetServiceName(const std::string& AServiceName) {
    TfrmWaitScreen& w = WaitScreen();
    w.SetJob(AServiceName);
    // The flag is cleared after the job is set, so a cancel from an earlier service does not abort
    // this one.
    fWaitAborted->store(false);
    w.show();
}

void TProxyAdapter::EndProcess() {
    if (fWaitScreen) fWaitScreen->close();
}

// The arguments are ignored, and the screen just gets a count of 100.
void TProxyAdapter::OnProcess(const json::value&) { WaitScreen().SetCount(100); }

json::value TProxyAdapter::WaitScreenMethod(const json::value& Value) {
    TfrmWaitScreen& w = WaitScreen();
    auto cmd = WaitScreenCommandFromJSON(Value);
    // A command of an unknown type, or no command at all, changes nothing but still gets the
    // cancel answer; a title is shown as the job.
    if (dynamic_cast<TWaitScreenCommandClose*>(cmd.get()))
        w.close();
    else if (auto* go = dynamic_cast<TWaitScreenCommandGo*>(cmd.get()))
        w.Go(go->Value);
    else if (auto* job = dynamic_cast<TWaitScreenCommandJob*>(cmd.get()))
        w.SetJob(job->Job);
    else if (auto* title = dynamic_cast<TWaitScreenCommandTitle*>(cmd.get()))
        w.SetJob(title->Title);
    else if (auto* count = dynamic_cast<TWaitScreenCommandCount*>(cmd.get()))
        w.SetCount(count->Value);
    // This is true if the screen itself reports aborted or its cancel button set the shared flag.
    return json::value(w.Aborted() || fWaitAborted->load());
}

void TProxyAdapter::MsgLog(const std::string& AMethodName, const std::string& AClassName, int AId,
                           const std::string& AMessage) {
    std::lock_guard l(gLogMutex);
    // Without a log file nothing is written. The lock is held for the whole write, so lines from
    // different threads never interleave.
    if (gLogFile.empty()) return;
    char line[64];
    std::snprintf(line, sizeof line, "%d", AId);
    TLogger log;
    log.SetFileName(gLogFile);
    // Each line appends to the existing file, which is opened and closed again for every line.
    log.SetDeletePreviousLogFile(false);
    log.SetAddTimeInformation(true);
    log.Open();
    log.AppendToLog(" Método: " + AMethodName + ", Classe: " + AClassName + ", Id: " + line +
                    ", Exception: " + AMessage);
    log.Close();
}

// ---- TKvServerMethod ----

TKvServerMethod::TKvServerMethod(const TProxyContext& AProxyContext, std::string AServiceDescription)
    : fServiceDescription(std::move(AServiceDescription)), fProxyContext(AProxyContext) {}

std::string TKvServerMethod::GetErrorMessage() const {
    if (!fException) return {};
    try {
        std::rethrow_exception(fException);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Failures that are not a std::exception still give a text.
        return "Erro desconhecido";
    }
}

TKvCallback::TCallBackMethod TKvServerMethod::CallbackHandler() const {
    const TKvCallback* cb = fProxyContext.Callback;
    if (!cb) return {};
    // The handler holds the bare callback pointer, so it must not outlive the callback's owner.
    return [cb](const json::value& V) { return cb->Execute(V); };
}

void TKvServerMethod::Start() {
    // Without a session, nothing is shown or posted.
    if (!fProxyContext.Connection) throw Exception("Sem conexão com o servidor");
    if (fProxyContext.Client) fProxyContext.Client->SetServiceName(fServiceDescription);
    // This needs an existing shared_ptr owner, as the header asks; the copy keeps the method alive
    // while the worker runs it.
    auto self = shared_from_this();
    fProxyContext.Connection->Post([self](TRpcClient* c, std::exception_ptr f) mutable {
        try {
            // A session that failed to connect is recorded the same way as a failing DoExecute.
            if (f) std::rethrow_exception(f);
            self->DoExecute(*c);
        } catch (...) {
            self->fException = std::current_exception();
        }
        // The method (and the session it holds) goes back to the GUI thread: the worker must never
        // drop the last reference to its own session. The GUI thread may run the hand-off before
        // the worker lets go of it, so the reference travels in a box the GUI thread empties.
        auto box = std::make_shared<std::shared_ptr<TKvServerMethod>>(std::move(self));
        QMetaObject::invokeMethod(
            qApp,
            [box] {
                // Moving the reference out empties the box, so the GUI thread holds the last
                // reference once method leaves scope.
                auto method = std::move(*box);
                method->Ended();
            },
            Qt::QueuedConnection);
    });
}

void TKvServerMethod::Ended() {
    // This is set first, so OnFinished already sees Finished() true.
    fFinished = true;
    if (fProxyContext.Client) fProxyContext.Client->EndProcess();
    // A handler takes over the whole outcome, including reporting Failure(), and no message box is
    // shown then.
    if (OnFinished) return OnFinished(*this);
    if (!fException) return;
    try {
        std::rethrow_exception(fException);
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& e) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Erro"), QString::fromStdString(e.what()),
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The box uses open, not exec: it is non-modal and frees itself, so Ended returns at once.
        box->open();
    }
}

void FreeThread(const TKvServerMethod& AMethod) {
    if (AMethod.Failure()) std::rethrow_exception(AMethod.Failure());
}

} // namespace kv
