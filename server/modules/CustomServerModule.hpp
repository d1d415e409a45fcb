#pragma once
// The base of every remote server module: the generic data operations for the classes a module
// registers, each routed to the class's DAO, for one tenant (CustomerID) and one logged-in user.
// Paths resolve against the installation folder (ServerDir); the process's working directory is
// never changed, since many sessions run at once. The data operations are in
// CustomServerModule.cpp, the tenant folder and connection in TenantConnection.cpp, the users in
// ServerModuleUsers.cpp, the published methods in ServerModulePublish.cpp.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "persistence/GenericDAO.hpp"

namespace boost::json { class value; }

namespace kv {

class TRpcMethodTable;
class TKvCustomServerModule;

enum TModuleEvent { meINSERT, meUPDATE, meDELETE, meGET, meVALIDATE, meCONNECT, meDISCONNECT };
using TOnModuleEvent = std::function<void(TKvCustomServerModule* Sender, TModuleEvent AEvent)>;

// The login values a host creates a module with.
struct TModuleLogin {
    std::string Username;
    std::string CustomerID;
    std::string CustomerPwd;
};

class TKvCustomServerModule {
public:
    explicit TKvCustomServerModule(const TModuleLogin& ALogin);
    virtual ~TKvCustomServerModule();
    TKvCustomServerModule(const TKvCustomServerModule&) = delete;
    TKvCustomServerModule& operator=(const TKvCustomServerModule&) = delete;

    // Construction then Init (a subclass's Init registers its classes).
    template <class T>
    static std::unique_ptr<T> Create(const TModuleLogin& ALogin) {
        auto m = std::make_unique<T>(ALogin);
        static_cast<TKvCustomServerModule*>(m.get())->Init();
        return m;
    }

    // ---- class operations ----
    // The installation folder that holds "conn.conf" and "CustomersDB"; set once by the host.
    static void SetServerDir(const std::filesystem::path& ADir);
    static std::filesystem::path ServerDir();
    // Objects one GetByCondition may answer (0: no cap); set once by the host.
    static void SetMaxConditionRows(std::size_t ARows);
    static std::size_t MaxConditionRows();
    // Letters, digits, '-' and '_' only (up to kMaxCustomerID); anything else raises.
    static void CheckCustomerID(const std::string& CustomerID);
    static constexpr std::size_t kMaxCustomerID = 64;
    // Sizes of USUARIOS.LOGIN and USUARIOS.SENHA, in characters: no login field may be longer.
    static std::size_t MaxLoginChars();
    static std::size_t MaxPasswordChars();
    // Whether every login field fits its column; checked before any SQL or hashing (a longer
    // one is refused like a wrong password).
    static bool LoginFieldsFit(const TModuleLogin& ALogin, const std::string& APassword);
    // The refusal of a login that another user has.
    static std::string LoginTakenMessage(const std::string& ALogin);
    static std::string GetCustomerDir(const std::string& CustomerID);
    static std::string GetDBConfigurationFilename(const std::string& CustomerID);
    // A connection to the customer's database (the installation's for none), from its conn.conf.
    static std::unique_ptr<TSQLConnection> OpenCustomerConnection(const std::string& CustomerID);
    // Argon2id hash of a password, as USUARIOS.SENHA stores it (the policy of PasswordHash.hpp).
    static std::string HashPassword(const std::string& APassword);

    // ---- remote methods (objects as their JSON form, blobs as bytes) ----
    TPrimaryKey Insert(const boost::json::value& jObj, const TKvCallback* Callback);
    boost::json::value Get(const std::string& AClassName, TPrimaryKey id);
    void Update(const boost::json::value& jObj, const TKvCallback* Callback);
    void Delete(const std::string& AClassName, TPrimaryKey id, const TKvCallback* Callback);
    boost::json::value GetByCondition(const std::string& AClassName, const std::string& ACondition,
                                      const TKvCallback* Callback = nullptr);
    int GetCount(const std::string& AClassName, const std::string& ACondition);
    void DeleteArray(const std::string& AClassName, const boost::json::value& jArray, const TKvCallback* ACallBack);
    void Validate(const boost::json::value& jObj);
    std::string GetStrList(const std::string& AClassName, const std::string& AProperties, const std::string& ACondition,
                           const TKvCallback* Callback = nullptr);
    // One page of a class's rows for list windows: {"columns":[{name, kind[, class]}], "rows":[[…]],
    // "total"} with the key first; dates as "yyyy-mm-dd". Properties empty lists every plain
    // column; the order is a property with an optional DESC. AAfterKey >= 0 continues after that
    // key in key order (no order given), the offset counting from there. Only the first page
    // (offset 0, no key) carries the total. Guarded like GetStrList.
    boost::json::value GetRows(const std::string& AClassName, const std::string& AProperties,
                               const std::string& ACondition, const std::string& AOrderBy, std::int64_t AOffset,
                               std::int64_t ALimit, std::int64_t AAfterKey = -1, const TKvCallback* Callback = nullptr);
    // Rows in one page: far below the message limit even for wide rows of long texts.
    static constexpr std::int64_t kMaxRowsPerPage = 2000;
    std::string GetBlobData(const std::string& AClassName, TPrimaryKey id, const std::string& APropertyName);
    void SetBlobData(const std::string& AClassName, TPrimaryKey id, const std::string& APropertyName,
                     const std::string& AStream);
    int GetServerMode() const { return 0; }
    TPrimaryKey GetNextID(TPrimaryKey currentID, const std::string& AClassName, int ATipoNext,
                          const std::string& ACondition);
    void Release() {}
    void SetCurrentDataBase(const std::string& DataBaseName);
    std::string GetCurrentDataBase() const;
    // Hashes and stores a password: oneself with the current password, or anyone by the administrator.
    void ChangePassword(TPrimaryKey AUserId, const std::string& AOldPassword, const std::string& ANewPassword);

    // Publishes the remote methods as "<AServerClass>.<Method>"; subclasses add their own (a long
    // one passes CancelStatement to its call's OnCancel).
    virtual void Publish(TRpcMethodTable& ATable, const std::string& AServerClass);
    // From the transport's thread while a call runs: the statement the module's connection is
    // running fails with "operation was cancelled".
    void CancelStatement();

    // ---- registration ----
    void LinkDataClassToDAO(TDataObjectClass AClass, TGenericDAO* ADAO);
    bool UnLinkDataClassFromDAO(TDataObjectClass AClass, TGenericDAO* ADAO);
    virtual TGenericDAO* GetDAO(TDataObjectClass AClass);
    virtual TGenericDAO* GetDAO(const std::string& AClassName);
    TDataObjectClass GetClass(const std::string& AClassName) const;

    // ---- JSON helpers for subclasses' own methods ----
    boost::json::value Serializar(const TBaseDataObject* Obj) const;
    boost::json::value SerializarArray(const TDataObjectArray& AList) const;
    static boost::json::value SerializeIdArray(const std::vector<TPrimaryKey>& AIds);
    std::unique_ptr<TBaseDataObject> UnSerializar(const boost::json::value& AValue) const;
    TDataObjectArray UnSerializarArray(const boost::json::value& AValue) const;
    static std::vector<TPrimaryKey> UnSerializeIdArray(const boost::json::value& AValue);

    void AddToDataBaseLog(const std::string&, int, int) {}
    void ClearLog() {}

    // The login is accepted only for an active user whose stored hash matches. Every refusal
    // costs one check at the policy's cost; false when no check slot frees before ADeadline.
    bool CheckPassword(const std::string& APassword,
                       std::chrono::steady_clock::time_point ADeadline = std::chrono::steady_clock::time_point::max()) const;
    bool IsAdministrator() const;

    const TUser* User() const { return fUser.get(); }
    TSQLConnection* SQLConnection() const { return fSqlConnection.get(); }
    const std::string& CustomerID() const { return fCustomerID; }
    const std::string& Username() const { return fUsername; }
    const std::string& ModuleName() const { return fModuleName; }
    void SetOnModuleEvent(TOnModuleEvent AEvent) { fOnModuleEvent = std::move(AEvent); }

protected:
    virtual void Init();
    // Points every DAO at the module's current connection, then UpdateConnection.
    virtual void ConnectionChanged();
    virtual void UpdateConnection() {}
    std::unique_ptr<TSQLConnection> CreateDataBaseConnection(const std::string& FileName) const;
    void DoEvent(TModuleEvent AEvent);

    std::map<std::string, TDataObjectClass> fHashClassName;
    std::map<TDataObjectClass, TGenericDAO*> fHashClassDAO;
    TOnModuleEvent fOnModuleEvent;
    std::string fCurrentDataBase;
    std::unique_ptr<TGenericDAO> fGenericDAO;
    std::unique_ptr<TSQLConnection> fSqlConnection;
    // Held to replace fSqlConnection during a call, and by CancelStatement from another thread.
    std::mutex fSqlConnectionMutex;
    std::unique_ptr<TUser> fUser;
    std::string fModuleName;
    std::string fCustomerID;
    std::string fUsername;
    std::string fCustomerPwd;

private:
    // Writes to USUARIOS: only the administrator touches other users; SENHA never through them.
    void GuardUserWrite(TDataObjectClass AClass, TPrimaryKey AId, bool AInsert) const;
    void PrepareUserObject(TBaseDataObject* Obj, bool AInsert);
    // Raises when another user (not AOwnId) has the login.
    void CheckLoginFree(const std::string& ALogin, TPrimaryKey AOwnId) const;
    // A unique-key violation of USUARIOS.LOGIN raised again with the clear message.
    static void RaiseUserWriteError(TBaseDataObject* Obj, const std::exception& E);
    static void HideSecrets(TBaseDataObject* Obj);
    static void GuardSecretTerms(TDataObjectClass AClass, const std::string& AText);
    // Classes stored in USUARIOS, whose password never leaves the server.
    static bool IsUserClass(TDataObjectClass AClass);
};

// A server class the host publishes: its name and how to make its module for a connection.
struct TKvServerClass {
    std::string Name;
    std::function<std::unique_ptr<TKvCustomServerModule>(const TModuleLogin&)> ModuleClass;
};

} // namespace kv
