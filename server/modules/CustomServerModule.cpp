/*
 * Serves one login's remote calls against its customer database. The constructor checks login
 * lengths and the customer id; Init opens the connection, creates the generic DAO, loads the user
 * by login and registers TUser, and remote methods rely on that state. LinkDataClassToDAO fills
 * two maps, class names to classes and classes to DAOs, which the remote methods use to find the
 * class and DAO for a call. Each call converts JSON to objects or back, runs write and secret-term
 * guards, calls the DAO with the client callback set for that call only, then raises a module
 * event.
 */
#include "modules/CustomServerModule.hpp"

#include <boost/json.hpp>

#include <atomic>

#include "dataobjects/SerializerJson.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace json = boost::json;

namespace {

// The call's callback on a DAO while one method runs.
class TDaoCallback {
public:
    // Sets the DAO's callback for one scope and clears it to null on destruction, even when the
    // DAO throws; copying is disabled so it is cleared once.
    TDaoCallback(TGenericDAO* ADAO, const TKvCallback* ACallback) : fDAO(ADAO) { fDAO->SetCallBack(ACallback); }
    ~TDaoCallback() { fDAO->SetCallBack(nullptr); }
    TDaoCallback(const TDaoCallback&) = delete;
    TDaoCallback& operator=(const TDaoCallback&) = delete;

private:
    TGenericDAO* fDAO;
};

} // namespace

// ---- life ----

TKvCustomServerModule::TKvCustomServerModule(const TModuleLogin& ALogin)
    : fCustomerID(ALogin.CustomerID),
      fUsername(ALogin.Username),
      fCustomerPwd(ALogin.CustomerPwd) {
    // Nothing longer than its column reaches the database or the hash (see LoginFieldsFit).
    if (Utf8Length(fUsername) > MaxLoginChars() || Utf8Length(fCustomerPwd) > MaxPasswordChars())
        throw Exception("Login maior que o limite de " + std::to_string(MaxLoginChars()) + " caracteres");
    // An empty customer id skips the check.
    if (!fCustomerID.empty()) CheckCustomerID(fCustomerID);
}

TKvCustomServerModule::~TKvCustomServerModule() {
    // The DAO was built over the raw connection pointer, so it goes first; close errors are
    // swallowed because a destructor must not throw.
    fGenericDAO.reset();
    try {
        if (fSqlConnection) fSqlConnection->Close();
    } catch (...) {
    }
}

void TKvCustomServerModule::Init() {
    ClearLog();
    // Both maps are emptied, so classes linked before Init must be linked again after it.
    fHashClassName.clear();
    fHashClassDAO.clear();
    fSqlConnection = OpenCustomerConnection(fCustomerID);
    fGenericDAO = std::make_unique<TGenericDAO>(fSqlConnection.get());
    fGenericDAO->SetCustomerID(fCustomerID);
    fGenericDAO->SetCustomerPwd(fCustomerPwd);
    {
        // The login name is a parameter, never part of the SQL text.
        db::TFbTransaction tra(*fSqlConnection);
        auto& stmt = fSqlConnection->Prepare("select ID from USUARIOS where LOGIN = ?");
        stmt.SetString(0, fUsername);
        // Stays -1 when no row or a null ID comes back, and then no user is loaded.
        TPrimaryKey id = -1;
        {
            auto rs = stmt.Open(tra);
            if (rs->Next() && !rs->IsNull(0)) id = TPrimaryKey(rs->AsInt64(0));
        }
        if (id != -1) {
            auto obj = GetDataObject(tra, id, &TUser::StaticClass());
            if (auto* u = dynamic_cast<TUser*>(obj.get())) {
                // Ownership passes to fUser only for a TUser; any other object is freed when obj
                // leaves scope.
                obj.release();
                fUser.reset(u);
            }
        }
        tra.Commit();
    }
    fGenericDAO->SetUser(fUser.get());
    UpdateConnection();
    DoEvent(meCONNECT);
    LinkDataClassToDAO(&TUser::StaticClass(), fGenericDAO.get());
}

void TKvCustomServerModule::DoEvent(TModuleEvent AEvent) {
    if (fOnModuleEvent) fOnModuleEvent(this, AEvent);
}

// ---- registration ----

void TKvCustomServerModule::LinkDataClassToDAO(TDataObjectClass AClass, TGenericDAO* ADAO) {
    // Calls name a class as clients always have, or as the protocol's description does.
    fHashClassName.emplace(AClass->ClassName(), AClass);
    // emplace never overwrites, so the first class linked under a name keeps it, and relinking a
    // class keeps its first DAO.
    fHashClassName.emplace(AClass->QualifiedClassName(), AClass);
    fHashClassDAO.emplace(AClass, ADAO);
}

bool TKvCustomServerModule::UnLinkDataClassFromDAO(TDataObjectClass AClass, TGenericDAO*) {
    // Only the class-to-DAO entry goes; its names remain, so GetDAO by name then throws for that
    // class.
    return fHashClassDAO.erase(AClass) > 0;
}

TGenericDAO* TKvCustomServerModule::GetDAO(TDataObjectClass AClass) {
    auto it = fHashClassDAO.find(AClass);
    if (it == fHashClassDAO.end())
        throw Exception("Método: TKvCustomServerModule.getDAO. Não há associação para a classe " +
                        (AClass ? AClass->ClassName() : std::string()));
    return it->second;
}

TGenericDAO* TKvCustomServerModule::GetDAO(const std::string& AClassName) {
    auto it = fHashClassName.find(AClassName);
    // An unknown name falls back to the generic DAO, while GetClass throws for it.
    return it == fHashClassName.end() ? fGenericDAO.get() : GetDAO(it->second);
}

TDataObjectClass TKvCustomServerModule::GetClass(const std::string& AClassName) const {
    auto it = fHashClassName.find(AClassName);
    if (it == fHashClassName.end()) throw Exception("Classe não registrada \"" + AClassName + "\"");
    return it->second;
}

// ---- JSON ----

json::value TKvCustomServerModule::Serializar(const TBaseDataObject* Obj) const {
    json::value out;
    MarshalDataObject(Obj, out);
    return out;
}

json::value TKvCustomServerModule::SerializarArray(const TDataObjectArray& AList) const {
    json::array out;
    for (const auto& o : AList) out.push_back(Serializar(o.get()));
    return out;
}

json::value TKvCustomServerModule::SerializeIdArray(const std::vector<TPrimaryKey>& AIds) {
    json::array out;
    // Ids go out as JSON integers.
    for (auto id : AIds) out.push_back(std::int64_t(id.Value));
    return out;
}

std::unique_ptr<TBaseDataObject> TKvCustomServerModule::UnSerializar(const json::value& AValue) const {
    return UnmarshalDataObject(AValue, &TBaseDataObject::StaticClass());
}

TDataObjectArray TKvCustomServerModule::UnSerializarArray(const json::value& AValue) const {
    TDataObjectArray out;
    // A value that is not an array gives an empty list.
    if (AValue.is_array())
        for (const auto& v : AValue.as_array()) out.push_back(UnSerializar(v));
    return out;
}

std::vector<TPrimaryKey> TKvCustomServerModule::UnSerializeIdArray(const json::value& AValue) {
    std::vector<TPrimaryKey> ids;
    if (!AValue.is_array()) return ids;
    for (const auto& v : AValue.as_array()) {
        // Each element is read by its text; a text that is not a number gives -1.
        std::string text = v.is_string() ? std::string(v.as_string()) : json::serialize(v);
        try {
            std::size_t used = 0;
            // "12" and 12 give 12; "12a" and 1.5 leave characters unused, "3000000000" is out of
            // range, and true makes stoll throw, so each gives -1.
            long long n = std::stoll(text, &used);
            ids.push_back(used == text.size() && n >= INT32_MIN && n <= INT32_MAX ? TPrimaryKey(int32_t(n)) : TPrimaryKey(-1));
        } catch (const std::exception&) {
            ids.push_back(-1);
        }
    }
    return ids;
}

// ---- remote methods ----

TPrimaryKey TKvCustomServerModule::Insert(const json::value& jObj, const TKvCallback* Callback) {
    auto obj = UnSerializar(jObj);
    if (!obj) throw Exception("Método: TKvCustomServerModule.getClass. Objeto inválido");
    TGenericDAO* dao = GetDAO(obj->ClassType());
    // Class lookup and the guard run before anything is written; an unlinked class throws here.
    GuardUserWrite(obj->ClassType(), obj->Codigo(), true);
    PrepareUserObject(obj.get(), true);
    TPrimaryKey id;
    {
        TDaoCallback hold(dao, Callback);
        try {
            id = dao->Insert(obj.get());
        } catch (const std::exception& e) {
            RaiseUserWriteError(obj.get(), e);
            // When RaiseUserWriteError does not throw its own error, the original one goes on; the
            // event fires only after success.
            throw;
        }
    }
    DoEvent(meINSERT);
    return id;
}

json::value TKvCustomServerModule::Get(const std::string& AClassName, TPrimaryKey id) {
    // Null answers "no such record" and "class not registered"; other failures reach the client.
    auto it = fHashClassName.find(AClassName);
    if (it == fHashClassName.end()) return nullptr;
    auto obj = GetDAO(AClassName)->Get(id, it->second);
    // Secrets are hidden before serializing, so they never reach the JSON.
    HideSecrets(obj.get());
    json::value out = Serializar(obj.get());
    DoEvent(meGET);
    return out;
}

void TKvCustomServerModule::Update(const json::value& jObj, const TKvCallback* Callback) {
    auto obj = UnSerializar(jObj);
    if (!obj) throw Exception("Método: TKvCustomServerModule.getClass. Objeto inválido");
    TGenericDAO* dao = GetDAO(obj->ClassType());
    GuardUserWrite(obj->ClassType(), obj->Codigo(), false);
    PrepareUserObject(obj.get(), false);
    {
        TDaoCallback hold(dao, Callback);
        try {
            dao->Update(obj.get());
        } catch (const std::exception& e) {
            RaiseUserWriteError(obj.get(), e);
            throw;
        }
    }
    DoEvent(meUPDATE);
}

void TKvCustomServerModule::Delete(const std::string& AClassName, TPrimaryKey id, const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    // The guard runs before the DAO is even looked up.
    GuardUserWrite(cls, id, false);
    TGenericDAO* dao = GetDAO(AClassName);
    {
        TDaoCallback hold(dao, Callback);
        dao->Delete(id, cls);
    }
    DoEvent(meDELETE);
}

namespace {
// One cap shared by every module; atomic so it can be set from another thread; 0 means no cap.
std::atomic<std::size_t> gMaxConditionRows{0};
}
void TKvCustomServerModule::SetMaxConditionRows(std::size_t ARows) { gMaxConditionRows = ARows; }
std::size_t TKvCustomServerModule::MaxConditionRows() { return gMaxConditionRows; }

json::value TKvCustomServerModule::GetByCondition(const std::string& AClassName, const std::string& ACondition,
                                                  const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, ACondition);
    TGenericDAO* dao = GetDAO(AClassName);
    TDataObjectArray list;
    // Read once so the DAO and the check below use the same cap.
    std::size_t cap = MaxConditionRows();
    {
        TDaoCallback hold(dao, Callback);
        list = dao->GetByCondition(cls, ACondition, cap);
    }
    // Refused before the answer is built: a list that long is read in pages.
    if (cap && list.size() > cap)
        throw Exception("A consulta de " + AClassName + " passa do limite de " + std::to_string(cap) +
                        " objetos de GetByCondition: use GetRows para ler em páginas");
    json::array out;
    for (auto& o : list) {
        // Checked per object so a client can stop a long serialization.
        CheckCancelled(Callback);
        HideSecrets(o.get());
        out.push_back(Serializar(o.get()));
    }
    return out;
}

int TKvCustomServerModule::GetCount(const std::string& AClassName, const std::string& ACondition) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, ACondition);
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    db::TFbTransaction tra(*fSqlConnection);
    // The count runs in a short transaction of its own, committed at once.
    int n = kv::GetCount(tra, cls, ACondition);
    tra.Commit();
    return n;
}

void TKvCustomServerModule::DeleteArray(const std::string& AClassName, const json::value& jArray,
                                        const TKvCallback* ACallBack) {
    TDataObjectClass cls = GetClass(AClassName);
    auto ids = UnSerializeIdArray(jArray);
    // Every id is guarded before any deletion, so one refused id stops the whole batch; ids that
    // failed to parse arrive as -1.
    for (auto id : ids) GuardUserWrite(cls, id, false);
    TGenericDAO* dao = GetDAO(AClassName);
    {
        TDaoCallback hold(dao, ACallBack);
        dao->DeleteArray(ids, cls);
    }
    DoEvent(meDELETE);
}

void TKvCustomServerModule::Validate(const json::value& jObj) {
    auto obj = UnSerializar(jObj);
    if (!obj) throw Exception("Método: TKvCustomServerModule.getClass. Objeto inválido");
    // No write guard and no callback: it only validates.
    GetDAO(obj->ClassType())->Validate(obj.get());
    DoEvent(meVALIDATE);
}

std::string TKvCustomServerModule::GetStrList(const std::string& AClassName, const std::string& AProperties,
                                              const std::string& ACondition, const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    // Properties and condition are checked together as one text.
    GuardSecretTerms(cls, AProperties + " " + ACondition);
    TGenericDAO* dao = GetDAO(AClassName);
    // The callback stays set until GetStrList returns.
    TDaoCallback hold(dao, Callback);
    return dao->GetStrList(cls, AProperties, ACondition);
}

std::string TKvCustomServerModule::GetBlobData(const std::string& AClassName, TPrimaryKey id,
                                               const std::string& APropertyName) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, APropertyName);
    auto stream = GetDAO(AClassName)->GetBlobData(id, APropertyName, cls);
    // A null stream gives empty text, the same as an empty blob.
    return stream ? stream->Data : std::string();
}

void TKvCustomServerModule::SetBlobData(const std::string& AClassName, TPrimaryKey id,
                                        const std::string& APropertyName, const std::string& AStream) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardUserWrite(cls, id, false);
    GuardSecretTerms(cls, APropertyName);
    TMemoryStream stream(AStream);
    GetDAO(AClassName)->SetBlobData(id, APropertyName, cls, &stream);
}

TPrimaryKey TKvCustomServerModule::GetNextID(TPrimaryKey currentID, const std::string& AClassName, int ATipoNext,
                                             const std::string& ACondition) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, ACondition);
    // Always the generic DAO, not the DAO linked to the class.
    return fGenericDAO->GetNextID(currentID, cls, ATipoNext, ACondition);
}

} // namespace kv
