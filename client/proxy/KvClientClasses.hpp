#pragma once
// How client code reaches a server module: the adapter (the data operations of the module
// through proxy calls, the logged-in user, the wait screen for the module's own long calls), the
// base of long calls run on the session's worker, and the interfaces forms and controls share.
// Adapters and controls are used on the GUI thread only.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "dataobjects/Rtti.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "proxy/ProxyClasses.hpp"

namespace kv {

class TIniFile;
class TRpcClient;
class TfrmWaitScreen;

// The first four equal the kinds of GetNextID.
enum TButtonNavigator { TnFirst, TnPrior, TnNext, TnLast, TnNew, TnRefresh, TnSearch };

class TClientAdapter : public IAbstractServerMethods {
public:
    // The single object of a condition; none when nothing matches; more than one raises.
    virtual std::unique_ptr<TBaseDataObject> GetUniqueByCondition(TDataObjectClass ADataClass,
                                                                  const std::string& ACondition) = 0;
    virtual TPrimaryKey GetNextID(TPrimaryKey CurrentID, TDataObjectClass ADataClass, TButtonNavigator Tipo,
                                  const std::string& ACondition) = 0;
    virtual int GetServerMode() = 0;
    virtual void SetCurrentDataBase(const std::string& DataBase) = 0;
    virtual std::string GetCurrentDataBase() = 0;
};

class IKvPersistentControl {
public:
    virtual ~IKvPersistentControl() = default;
    virtual void Store(TIniFile& AIniFile) = 0;
    virtual void Load(const TIniFile& AIniFile) = 0;
};

class IKvActiveControl {
public:
    virtual ~IKvActiveControl() = default;
    virtual void SetActive(bool AValue) = 0;
    virtual void SetAdapter(TClientAdapter* AAdapter) = 0;
    virtual void SetLocalAdapter(TClientAdapter* AAdapter) = 0;
};

class IKvPassiveControl {
public:
    virtual ~IKvPassiveControl() = default;
    virtual std::string GetObjPropertyName() const = 0;
    virtual TValue GetValue() const = 0;
    virtual void SetValue(const TValue& AValue) = 0;
    virtual bool IsReadOnly() const = 0;
};

// The adapter that calls a server module through proxy calls on one session.
class TProxyAdapter : public TClientAdapter, public IClient {
public:
    // Identifies the session's user (a remote lookup): "Usuário não localizado: <name>" when the
    // server has no such user.
    TProxyAdapter(std::shared_ptr<TSessionWorker> AConnection, const std::string& AServerClassName);
    ~TProxyAdapter() override;

    TPrimaryKey Insert(TBaseDataObject* Obj) override;
    std::unique_ptr<TBaseDataObject> Get(TPrimaryKey Id, TDataObjectClass Dataobjectclass) override;
    void Update(TBaseDataObject* Obj) override;
    void Delete(TPrimaryKey Id, TDataObjectClass Dataobjectclass) override;
    TDataObjectArray GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition) override;
    int GetCount(TDataObjectClass ADataClass, const std::string& ACondition) override;
    void DeleteArray(const std::vector<TPrimaryKey>& IdArray, TDataObjectClass Dataobjectclass) override;
    void Validate(TBaseDataObject* Obj) override;
    std::string GetStrList(TDataObjectClass ADataClass, const std::string& AProperties,
                           const std::string& ACondition) override;
    // None for an empty blob; the caller owns the stream.
    std::unique_ptr<TMemoryStream> GetBlobData(TPrimaryKey Id, const std::string& APropertyName,
                                               TDataObjectClass ADataClass) override;
    void SetBlobData(TPrimaryKey Id, const std::string& APropertyName, TDataObjectClass ADataClass,
                     const TMemoryStream* AStream) override;
    // More than one match raises "Error Message".
    std::unique_ptr<TBaseDataObject> GetUniqueByCondition(TDataObjectClass ADataClass,
                                                          const std::string& ACondition) override;
    TPrimaryKey GetNextID(TPrimaryKey CurrentID, TDataObjectClass ADataClass, TButtonNavigator Tipo,
                          const std::string& ACondition) override;
    int GetServerMode() override;
    void SetCurrentDataBase(const std::string& DataBase) override;
    std::string GetCurrentDataBase() override;

    // Methods a server module publishes beyond the generic ones.
    int Connect(const std::string& User, const std::string& Pwd, const std::string& Role);
    int DoConnect(int ID);
    // Tells the server the adapter is done with the module; failures are ignored by Close.
    void Release();
    void Close();

    // None for JSON null or anything that is not a data object.
    static std::unique_ptr<TBaseDataObject> Deserializar(const boost::json::value& Value);
    // The user name in a login value: the first part of "user|tenant|tenant password", else the whole.
    static std::string UserNameOf(const std::string& AAuthenticationUser);

    // IClient: the wait screen's job, closing it, and its progress face.
    void SetServiceName(const std::string& AServiceName) override;
    void EndProcess() override;
    void OnProcess(const boost::json::value& Args) override;
    // Applies a wait-screen command (GUI thread); the answer is true once the user cancelled.
    boost::json::value WaitScreenMethod(const boost::json::value& Value);
    // A line in the program's log: the date-time, the method, class, key and failure.
    static void MsgLog(const std::string& AMethodName, const std::string& AClassName, int AId,
                       const std::string& AMessage);

    const TUser* User() const { return fUser.get(); }
    const TProxyContext& ProxyContext() const { return fProxyContext; }
    std::shared_ptr<TSessionWorker> Connection() const { return fProxyContext.Connection; }
    // The callback module code gives its own long calls; it may run on the session's worker and
    // hands every message to the wait screen on the GUI thread.
    const TKvCallback& Callback() const { return *fCallBack; }
    TfrmWaitScreen& WaitScreen();
    bool Busy() const { return fProxyContext.Busy; }
    bool Threaded() const { return fProxyContext.Threaded; }
    void SetThreaded(bool AValue) { fProxyContext.Threaded = AValue; }
    bool SilentMode() const { return fProxyContext.SilentMode; }
    void SetSilentMode(bool AValue) { fProxyContext.SilentMode = AValue; }
    ICallBackInterface* CustomCallBackForm() const { return fProxyContext.CustomCallBackForm; }
    void SetCustomCallBackForm(ICallBackInterface* AValue) { fProxyContext.CustomCallBackForm = AValue; }

private:
    // A call of a method the generic set lacks: an unknown method is reported as one that
    // could not be prepared.
    TMethodResult DirectCall(const std::string& AMethodName, const std::function<void(TServerProxy&)>& AParams);
    void SetSQLConnection(std::shared_ptr<TSessionWorker> AValue);

    TProxyContext fProxyContext;
    std::unique_ptr<TKvCallback> fCallBack;
    std::unique_ptr<TfrmWaitScreen> fWaitScreen;
    std::shared_ptr<std::atomic<bool>> fWaitAborted;
    std::unique_ptr<TUser> fUser;
};

// One long call of a module, run on the session's worker; its end reaches the GUI thread.
// Keep it in a shared_ptr: the run holds a reference until it has ended.
class TKvServerMethod : public std::enable_shared_from_this<TKvServerMethod> {
public:
    TKvServerMethod(const TProxyContext& AProxyContext, std::string AServiceDescription);
    virtual ~TKvServerMethod() = default;

    // Shows the service name through the context's client and queues the run.
    void Start();
    bool Finished() const { return fFinished; }
    // Empty when the run succeeded.
    std::string GetErrorMessage() const;
    std::exception_ptr Failure() const { return fException; }
    // Runs on the GUI thread when the run has ended, after the client's EndProcess. Without it, a
    // failure other than the user's cancel is shown in a message box.
    std::function<void(TKvServerMethod&)> OnFinished;

protected:
    // Runs on the worker: the remote call. Give Callback() to the call for the wait screen.
    virtual void DoExecute(TRpcClient& AClient) {}
    const TProxyContext& Context() const { return fProxyContext; }
    TKvCallback::TCallBackMethod CallbackHandler() const;

private:
    void Ended();

    std::exception_ptr fException;
    std::string fServiceDescription;
    TProxyContext fProxyContext;
    bool fFinished = false;
};

// Raises the method's failure with its type; nothing when it succeeded.
void FreeThread(const TKvServerMethod& AMethod);

// Copies the source into the destination from its start; rewinding is the position of a stream,
// which these in-memory streams do not keep.
void CopyStreamToMemoryStream(const TMemoryStream& ASource, TMemoryStream& ADest);

// The program's log file (the installation's Logs folder), set once by the host.
void SetClientLogFile(const std::string& AFileName);

} // namespace kv
