#include "modules/CustomServerModule.hpp"


#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "RpcBase64.hpp"
#include "RpcMethods.hpp"
#include "RpcProtocol.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "db/ConnConf.hpp"
#include "modules/PasswordHash.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

fs::path& ServerDirRef() {
    static fs::path dir = fs::current_path();
    return dir;
}

fs::path TenantDir(const std::string& CustomerID) {
    return CustomerID.empty() ? ServerDirRef() : ServerDirRef() / TKvCustomServerModule::GetCustomerDir(CustomerID);
}

// Connection values of a conn.conf; a relative embedded database is relative to the installation.
db::TFbConnectParams ParamsFrom(const fs::path& AConfFile) {
    auto params = db::TFbConnectParams::FromConnConf(TConnConf::LoadFromFile(AConfFile.string()));
    if (params.IsEmbedded() && !params.Database.empty() && fs::path(params.Database).is_relative())
        params.Database = (ServerDirRef() / params.Database).string();
    return params;
}

// The server's conn.conf with Database pointing at the tenant's database, written whole or not at all.
void WriteTenantConf(const fs::path& AFile, const fs::path& ADatabase) {
    std::ifstream in(ServerDirRef() / "conn.conf");
    if (!in) throw Exception("Arquivo não encontrado: " + (ServerDirRef() / "conn.conf").string());
    std::ostringstream out;
    std::string line;
    bool done = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq != std::string::npos && UpperCase(Trim(line.substr(0, eq))) == "DATABASE") {
            line = "Database=" + ADatabase.string();
            done = true;
        }
        out << line << "\n";
    }
    if (!done) out << "Database=" << ADatabase.string() << "\n";
    WriteFileAtomic(AFile.string(), out.str(), 0600);   // the file may hold the database password
}

std::unique_ptr<TSQLConnection> OpenConnection(const std::string& CustomerID) {
    auto params = ParamsFrom(TKvCustomServerModule::GetDBConfigurationFilename(CustomerID));
    if (!CustomerID.empty()) params.Database = (TenantDir(CustomerID) / "Kv.FDB").string();
    return db::TFbConnection::Attach(params);
}

bool IsUserClass(TDataObjectClass AClass) {
    return AClass && UpperCase(TBaseDataObject::GetTableName(AClass)) == "USUARIOS";
}

// The call's callback on a DAO while one method runs.
class TDaoCallback {
public:
    TDaoCallback(TGenericDAO* ADAO, const TKvCallback* ACallback) : fDAO(ADAO) { fDAO->SetCallBack(ACallback); }
    ~TDaoCallback() { fDAO->SetCallBack(nullptr); }
    TDaoCallback(const TDaoCallback&) = delete;
    TDaoCallback& operator=(const TDaoCallback&) = delete;

private:
    TGenericDAO* fDAO;
};

[[noreturn]] void BadParams(const std::string& AMethod) {
    throw ERpcError(rpcInvalidParams, "Parâmetros inválidos para " + AMethod);
}

const json::value& Arg(const json::value& P, std::size_t I, const std::string& AMethod) {
    if (!P.is_array() || P.as_array().size() <= I) BadParams(AMethod);
    return P.as_array()[I];
}

std::string StrArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_null()) return {};
    if (!v.is_string()) BadParams(AMethod);
    return std::string(v.as_string());
}

std::int64_t IntArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    const auto& v = Arg(P, I, AMethod);
    if (v.is_int64()) return v.as_int64();
    if (v.is_uint64() && v.as_uint64() <= uint64_t(INT64_MAX)) return std::int64_t(v.as_uint64());
    BadParams(AMethod);
}

// A record key: a whole number within the key's 32 bits.
TPrimaryKey KeyArg(const json::value& P, std::size_t I, const std::string& AMethod) {
    std::int64_t v = IntArg(P, I, AMethod);
    if (v < INT32_MIN || v > INT32_MAX) BadParams(AMethod);
    return TPrimaryKey(int32_t(v));
}

} // namespace

// ---- class operations ----

void TKvCustomServerModule::SetServerDir(const fs::path& ADir) { ServerDirRef() = fs::absolute(ADir); }
fs::path TKvCustomServerModule::ServerDir() { return ServerDirRef(); }

void TKvCustomServerModule::CheckCustomerID(const std::string& CustomerID) {
    bool ok = !CustomerID.empty() && CustomerID.size() <= kMaxCustomerID;
    for (unsigned char c : CustomerID) ok = ok && (std::isalnum(c) || c == '-' || c == '_');
    if (!ok) throw Exception("Identificador de cliente inválido");
}

std::string TKvCustomServerModule::GetCustomerDir(const std::string& CustomerID) {
    if (CustomerID.empty()) return {};
    CheckCustomerID(CustomerID);
    return (fs::path("CustomersDB") / CustomerID).string();
}

std::string TKvCustomServerModule::GetDBConfigurationFilename(const std::string& CustomerID) {
    if (CustomerID.empty()) return (ServerDirRef() / "conn.conf").string();
    fs::path dir = TenantDir(CustomerID);
    fs::path file = dir / "conn.conf";
    if (!fs::exists(file)) {
        if (!fs::is_directory(dir)) throw Exception("Pasta do cliente não encontrada: " + GetCustomerDir(CustomerID));
        WriteTenantConf(file, dir / "Kv.FDB");
    }
    return file.string();
}

std::string TKvCustomServerModule::HashPassword(const std::string& APassword) { return kv::HashPassword(APassword); }

namespace {
// Characters of a UTF-8 text (continuation bytes are not counted).
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::size_t ColumnSize(const char* AProperty) {
    const TRttiProperty* p = TUser::StaticClass().GetProperty(AProperty);
    int size = p ? GetAttribSize(p) : 0;
    return size > 0 ? std::size_t(size) : 255;
}
} // namespace

std::size_t TKvCustomServerModule::MaxLoginChars() { return ColumnSize("UserName"); }
std::size_t TKvCustomServerModule::MaxPasswordChars() { return ColumnSize("UserPassword"); }

bool TKvCustomServerModule::LoginFieldsFit(const TModuleLogin& ALogin, const std::string& APassword) {
    if (CharCount(ALogin.Username) > MaxLoginChars()) return false;
    if (CharCount(APassword) > MaxPasswordChars() || CharCount(ALogin.CustomerPwd) > MaxPasswordChars()) return false;
    if (ALogin.CustomerID.size() > kMaxCustomerID) return false;
    return true;
}

// ---- life ----

TKvCustomServerModule::TKvCustomServerModule(const TModuleLogin& ALogin)
    : fCustomerID(ALogin.CustomerID),
      fUsername(ALogin.Username),
      fCustomerPwd(ALogin.CustomerPwd) {
    // Nothing longer than its column reaches the database or the hash (see LoginFieldsFit).
    if (CharCount(fUsername) > MaxLoginChars() || CharCount(fCustomerPwd) > MaxPasswordChars())
        throw Exception("Login maior que o limite de " + std::to_string(MaxLoginChars()) + " caracteres");
    if (!fCustomerID.empty()) CheckCustomerID(fCustomerID);
}

TKvCustomServerModule::~TKvCustomServerModule() {
    fGenericDAO.reset();
    try {
        if (fSqlConnection) fSqlConnection->Close();
    } catch (...) {
    }
}

void TKvCustomServerModule::Init() {
    ClearLog();
    fHashClassName.clear();
    fHashClassDAO.clear();
    fSqlConnection = OpenConnection(fCustomerID);
    fGenericDAO = std::make_unique<TGenericDAO>(fSqlConnection.get());
    fGenericDAO->SetCustomerID(fCustomerID);
    fGenericDAO->SetCustomerPwd(fCustomerPwd);
    {
        // The login name is a parameter, never part of the SQL text.
        db::TFbTransaction tra(*fSqlConnection);
        auto& stmt = fSqlConnection->Prepare("select ID from USUARIOS where LOGIN = ?");
        stmt.SetString(0, fUsername);
        TPrimaryKey id = -1;
        {
            auto rs = stmt.Open(tra);
            if (rs->Next() && !rs->IsNull(0)) id = TPrimaryKey(rs->AsInt64(0));
        }
        if (id != -1) {
            auto obj = GetDataObject(tra, id, &TUser::StaticClass());
            if (auto* u = dynamic_cast<TUser*>(obj.get())) {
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
    fHashClassName.emplace(AClass->ClassName(), AClass);
    fHashClassDAO.emplace(AClass, ADAO);
}

bool TKvCustomServerModule::UnLinkDataClassFromDAO(TDataObjectClass AClass, TGenericDAO*) {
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
    for (auto id : AIds) out.push_back(std::int64_t(id.Value));
    return out;
}

std::unique_ptr<TBaseDataObject> TKvCustomServerModule::UnSerializar(const json::value& AValue) const {
    return UnmarshalDataObject(AValue, &TBaseDataObject::StaticClass());
}

TDataObjectArray TKvCustomServerModule::UnSerializarArray(const json::value& AValue) const {
    TDataObjectArray out;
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
            long long n = std::stoll(text, &used);
            ids.push_back(used == text.size() && n >= INT32_MIN && n <= INT32_MAX ? TPrimaryKey(int32_t(n)) : TPrimaryKey(-1));
        } catch (const std::exception&) {
            ids.push_back(-1);
        }
    }
    return ids;
}

// ---- users ----

bool TKvCustomServerModule::IsAdministrator() const { return fUser && fUser->Codigo() == 1 && !fUser->Inativo; }

bool TKvCustomServerModule::CheckPassword(const std::string& APassword,
                                          std::chrono::steady_clock::time_point ADeadline) const {
    // An unknown or inactive user is checked against a hash of the same cost: every refusal
    // takes as long as a wrong password, and tells nothing of which users exist.
    bool usable = fUser && !fUser->Inativo && CharCount(APassword) <= MaxPasswordChars();
    bool match = VerifyPassword(usable ? std::string_view(fUser->UserPassword) : std::string_view(),
                                usable ? std::string_view(APassword) : std::string_view(), ADeadline);
    return usable && match;
}

void TKvCustomServerModule::GuardUserWrite(TDataObjectClass AClass, TPrimaryKey AId, bool AInsert) const {
    if (!IsUserClass(AClass) || IsAdministrator()) return;
    if (AInsert || !fUser || AId != fUser->Codigo())
        throw Exception("Somente o administrador pode incluir, alterar ou excluir outros usuários");
}

void TKvCustomServerModule::PrepareUserObject(TBaseDataObject* Obj, bool AInsert) {
    auto* u = dynamic_cast<TUser*>(Obj);
    if (!u) return;
    if (AInsert) {
        CheckLoginFree(u->UserName, -1);
        if (CharCount(u->UserPassword) > MaxPasswordChars())
            throw Exception("A senha excede o limite de " + std::to_string(MaxPasswordChars()) + " caracteres");
        if (!u->UserPassword.empty()) u->UserPassword = HashPassword(u->UserPassword);
        return;
    }
    // The stored hash stays (passwords change through ChangePassword); others' rights and the
    // login too: only the administrator renames a user.
    auto stored = fGenericDAO->Get(u->Codigo(), &TUser::StaticClass());
    if (auto* s = dynamic_cast<TUser*>(stored.get())) {
        u->UserPassword = s->UserPassword;
        if (!IsAdministrator()) {
            if (u->UserName != s->UserName) throw Exception("Somente o administrador pode alterar o login de um usuário");
            u->Nivel = s->Nivel;
            u->Inativo = s->Inativo;
        }
        if (u->UserName != s->UserName) CheckLoginFree(u->UserName, u->Codigo());
    }
}

std::string TKvCustomServerModule::LoginTakenMessage(const std::string& ALogin) {
    return "Já existe um usuário com o login \"" + ALogin + "\"";
}

void TKvCustomServerModule::CheckLoginFree(const std::string& ALogin, TPrimaryKey AOwnId) const {
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    if (CharCount(ALogin) > MaxLoginChars())
        throw Exception("O login excede o limite de " + std::to_string(MaxLoginChars()) + " caracteres");
    db::TFbTransaction tra(*fSqlConnection);
    auto& stmt = fSqlConnection->Prepare("select first 1 ID from USUARIOS where LOGIN = ? and ID <> ?");
    stmt.SetString(0, ALogin);
    stmt.SetInt(1, AOwnId.Value);
    bool taken = false;
    {
        auto rs = stmt.Open(tra);
        taken = rs->Next();
    }
    tra.Commit();
    if (taken) throw Exception(LoginTakenMessage(ALogin));
}

// The database's unique constraint on LOGIN catches what two sessions insert at once.
void TKvCustomServerModule::RaiseUserWriteError(TBaseDataObject* Obj, const std::exception& E) {
    auto* u = dynamic_cast<TUser*>(Obj);
    std::string what = UpperCase(E.what());
    if (u && what.find("UNIQUE KEY") != std::string::npos && what.find("LOGIN") != std::string::npos)
        throw Exception(LoginTakenMessage(u->UserName));
}

void TKvCustomServerModule::HideSecrets(TBaseDataObject* Obj) {
    if (auto* u = dynamic_cast<TUser*>(Obj)) u->UserPassword.clear();
}

void TKvCustomServerModule::GuardSecretTerms(TDataObjectClass AClass, const std::string& AText) {
    if (!IsUserClass(AClass)) return;
    std::string t = LowerCase(AText);
    if (t.find("userpassword") != std::string::npos || t.find("senha") != std::string::npos)
        throw Exception("A senha dos usuários não pode ser consultada");
}

void TKvCustomServerModule::ChangePassword(TPrimaryKey AUserId, const std::string& AOldPassword,
                                           const std::string& ANewPassword) {
    if (!fUser) throw Exception("Usuário não identificado");
    bool self = AUserId == fUser->Codigo();
    if (!IsAdministrator() || self) {
        if (!self) throw Exception("Somente o administrador pode alterar a senha de outros usuários");
        if (!CheckPassword(AOldPassword)) throw Exception("Senha atual incorreta");
    }
    if (ANewPassword.empty()) throw Exception("A nova senha não pode ser vazia");
    if (CharCount(ANewPassword) > MaxPasswordChars())
        throw Exception("A nova senha excede o limite de " + std::to_string(MaxPasswordChars()) + " caracteres");
    std::string hash = HashPassword(ANewPassword);
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    db::TFbTransaction tra(*fSqlConnection);
    auto& stmt = fSqlConnection->Prepare("update USUARIOS set SENHA = ? where ID = ?");
    stmt.SetString(0, hash);
    stmt.SetInt(1, AUserId);
    stmt.Execute(tra);
    if (stmt.RowsAffected() == 0) throw Exception("Usuário não encontrado");
    tra.Commit();
    if (self) fUser->UserPassword = hash;
}

// ---- remote methods ----

TPrimaryKey TKvCustomServerModule::Insert(const json::value& jObj, const TKvCallback* Callback) {
    auto obj = UnSerializar(jObj);
    if (!obj) throw Exception("Método: TKvCustomServerModule.getClass. Objeto inválido");
    TGenericDAO* dao = GetDAO(obj->ClassType());
    GuardUserWrite(obj->ClassType(), obj->Codigo(), true);
    PrepareUserObject(obj.get(), true);
    TPrimaryKey id;
    {
        TDaoCallback hold(dao, Callback);
        try {
            id = dao->Insert(obj.get());
        } catch (const std::exception& e) {
            RaiseUserWriteError(obj.get(), e);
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
    GuardUserWrite(cls, id, false);
    TGenericDAO* dao = GetDAO(AClassName);
    {
        TDaoCallback hold(dao, Callback);
        dao->Delete(id, cls);
    }
    DoEvent(meDELETE);
}

json::value TKvCustomServerModule::GetByCondition(const std::string& AClassName, const std::string& ACondition,
                                                  const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, ACondition);
    TGenericDAO* dao = GetDAO(AClassName);
    TDataObjectArray list;
    {
        TDaoCallback hold(dao, Callback);
        list = dao->GetByCondition(cls, ACondition);
    }
    json::array out;
    for (auto& o : list) {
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
    int n = kv::GetCount(tra, cls, ACondition);
    tra.Commit();
    return n;
}

void TKvCustomServerModule::DeleteArray(const std::string& AClassName, const json::value& jArray,
                                        const TKvCallback* ACallBack) {
    TDataObjectClass cls = GetClass(AClassName);
    auto ids = UnSerializeIdArray(jArray);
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
    GetDAO(obj->ClassType())->Validate(obj.get());
    DoEvent(meVALIDATE);
}

std::string TKvCustomServerModule::GetStrList(const std::string& AClassName, const std::string& AProperties,
                                              const std::string& ACondition, const TKvCallback* Callback) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, AProperties + " " + ACondition);
    TGenericDAO* dao = GetDAO(AClassName);
    TDaoCallback hold(dao, Callback);
    return dao->GetStrList(cls, AProperties, ACondition);
}

std::string TKvCustomServerModule::GetBlobData(const std::string& AClassName, TPrimaryKey id,
                                               const std::string& APropertyName) {
    TDataObjectClass cls = GetClass(AClassName);
    GuardSecretTerms(cls, APropertyName);
    auto stream = GetDAO(AClassName)->GetBlobData(id, APropertyName, cls);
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
    return fGenericDAO->GetNextID(currentID, cls, ATipoNext, ACondition);
}

std::unique_ptr<TSQLConnection> TKvCustomServerModule::CreateDataBaseConnection(const std::string& FileName) const {
    auto params = ParamsFrom(ServerDirRef() / "conn.conf");
    params.Database = (TenantDir(fCustomerID) / fs::path(FileName).filename()).string();
    return db::TFbConnection::Attach(params);
}

void TKvCustomServerModule::SetCurrentDataBase(const std::string& DataBaseName) {
    // Only the file name counts: the database stays inside the tenant's folder.
    fs::path name = fs::path(DataBaseName).filename();
    if (!DataBaseName.empty() && (name.empty() || name == "." || name == ".."))
        throw Exception("Nome de banco de dados inválido");
    std::unique_ptr<TSQLConnection> old;
    {
        std::lock_guard l(fSqlConnectionMutex);
        old = std::move(fSqlConnection);
    }
    ConnectionChanged();
    if (old) {
        try {
            old->Close();
        } catch (...) {
        }
        old.reset();
    }
    if (DataBaseName.empty()) return;
    fCurrentDataBase = fs::is_regular_file(TenantDir(fCustomerID) / name) ? name.string() : "Kv.FDB";
    auto conn = CreateDataBaseConnection(fCurrentDataBase);
    {
        std::lock_guard l(fSqlConnectionMutex);
        fSqlConnection = std::move(conn);
    }
    ConnectionChanged();
}

void TKvCustomServerModule::CancelStatement() {
    std::lock_guard l(fSqlConnectionMutex);
    if (fSqlConnection) fSqlConnection->CancelOperation();
}

std::string TKvCustomServerModule::GetCurrentDataBase() const {
    return fSqlConnection ? fSqlConnection->Database() : std::string();
}

void TKvCustomServerModule::ConnectionChanged() {
    if (fGenericDAO) fGenericDAO->SetSQLConnection(fSqlConnection.get());
    for (auto& [cls, dao] : fHashClassDAO)
        if (dao) dao->SetSQLConnection(fSqlConnection.get());
    UpdateConnection();
}

// ---- publication ----

void TKvCustomServerModule::Publish(TRpcMethodTable& T, const std::string& S) {
    auto add = [&](const char* Name, std::function<json::value(const json::value&, TRpcCall&, const std::string&)> Fn) {
        std::string full = S + "." + Name;
        T.Add(full, [this, Fn = std::move(Fn), full](const json::value& P, TRpcCall& C) {
            C.OnCancel([this] { CancelStatement(); });
            return Fn(P, C, full);
        });
    };
    add("Insert", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        return std::int64_t(Insert(Arg(P, 0, M), &cb).Value);
    });
    add("Get", [this](auto& P, auto&, auto& M) { return Get(StrArg(P, 0, M), KeyArg(P, 1, M)); });
    add("Update", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Update(Arg(P, 0, M), &cb);
        return nullptr;
    });
    add("Delete", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        Delete(StrArg(P, 0, M), KeyArg(P, 1, M), &cb);
        return nullptr;
    });
    add("GetByCondition", [this](auto& P, auto& C, auto& M) {
        auto cb = C.AsKvCallback();
        return GetByCondition(StrArg(P, 0, M), StrArg(P, 1, M), &cb);
    });
    add("GetCount", [this](auto& P, auto&, auto& M) -> json::value { return GetCount(StrArg(P, 0, M), StrArg(P, 1, M)); });
    add("DeleteArray", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        DeleteArray(StrArg(P, 0, M), Arg(P, 1, M), &cb);
        return nullptr;
    });
    add("Validate", [this](auto& P, auto&, auto& M) -> json::value {
        Validate(Arg(P, 0, M));
        return nullptr;
    });
    add("GetStrList", [this](auto& P, auto& C, auto& M) -> json::value {
        auto cb = C.AsKvCallback();
        return json::value(GetStrList(StrArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M), &cb));
    });
    add("GetBlobData", [this](auto& P, auto&, auto& M) -> json::value {
        return json::value(RpcBase64Encode(GetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M))));
    });
    add("SetBlobData", [this](auto& P, auto&, auto& M) -> json::value {
        SetBlobData(StrArg(P, 0, M), KeyArg(P, 1, M), StrArg(P, 2, M), RpcBase64Decode(StrArg(P, 3, M)));
        return nullptr;
    });
    add("GetServerMode", [this](auto&, auto&, auto&) -> json::value { return GetServerMode(); });
    add("GetNextID", [this](auto& P, auto&, auto& M) -> json::value {
        return std::int64_t(GetNextID(KeyArg(P, 0, M), StrArg(P, 1, M), int(IntArg(P, 2, M)), StrArg(P, 3, M)).Value);
    });
    add("Release", [this](auto&, auto&, auto&) -> json::value {
        Release();
        return nullptr;
    });
    add("SetCurrentDataBase", [this](auto& P, auto&, auto& M) -> json::value {
        SetCurrentDataBase(StrArg(P, 0, M));
        return nullptr;
    });
    add("GetCurrentDataBase", [this](auto&, auto&, auto&) -> json::value { return json::value(GetCurrentDataBase()); });
    add("ChangePassword", [this](auto& P, auto&, auto& M) -> json::value {
        ChangePassword(KeyArg(P, 0, M), StrArg(P, 1, M), StrArg(P, 2, M));
        return nullptr;
    });
}

} // namespace kv
