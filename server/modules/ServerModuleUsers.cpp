// The server module's users: password checks and hashes, who may write USUARIOS, and what
// never leaves the server.
#include "modules/CustomServerModule.hpp"
#include "modules/PasswordHash.hpp"
#include "services/KvStrings.hpp"

namespace kv {

// Delegates to the free function of the same name in kv, so the module keeps a single hashing
// scheme; PrepareUserObject and ChangePassword both store its output in UserPassword.
std::string TKvCustomServerModule::HashPassword(const std::string& APassword) { return kv::HashPassword(APassword); }

// Matches on the table name, ignoring case, so any class mapped to USUARIOS counts and not only
// TUser; a class without a table is never a user class.
bool TKvCustomServerModule::IsUserClass(TDataObjectClass AClass) {
    return TBaseDataObject::HasTable(AClass) && UpperCase(TBaseDataObject::GetTableName(AClass)) == "USUARIOS";
}

namespace {

// Reads the size attribute of a TUser property. A missing property, or a size of zero or less,
// falls back to 255, so an unsized UserName allows 255 characters.
std::size_t ColumnSize(const char* AProperty) {
    const TRttiProperty* p = TUser::StaticClass().GetProperty(AProperty);
    int size = p ? GetAttribSize(p) : 0;
    return size > 0 ? std::size_t(size) : 255;
}
} // namespace

std::size_t TKvCustomServerModule::MaxLoginChars() { return ColumnSize("UserName"); }
std::size_t TKvCustomServerModule::MaxPasswordChars() { return ColumnSize("UserPassword"); }

// Logins and passwords are counted in UTF-8 characters to match the column limits, while the
// customer identifier is counted in bytes against kMaxCustomerID.
bool TKvCustomServerModule::LoginFieldsFit(const TModuleLogin& ALogin, const std::string& APassword) {
    if (Utf8Length(ALogin.Username) > MaxLoginChars()) return false;
    if (Utf8Length(APassword) > MaxPasswordChars() || Utf8Length(ALogin.CustomerPwd) > MaxPasswordChars()) return false;
    if (ALogin.CustomerID.size() > kMaxCustomerID) return false;
    return true;
}

// ---- users ----

bool TKvCustomServerModule::IsAdministrator() const { return fUser && fUser->Codigo() == 1 && !fUser->Inativo; }

// Returns true only when there is a current user, that user is active, the password fits the
// column and VerifyPassword accepts it against the stored hash within ADeadline.
bool TKvCustomServerModule::CheckPassword(const std::string& APassword,
                                          std::chrono::steady_clock::time_point ADeadline) const {
    // An unknown or inactive user is checked against a hash of the same cost: every refusal
    // takes as long as a wrong password, and tells nothing of which users exist.
    bool usable = fUser && !fUser->Inativo && Utf8Length(APassword) <= MaxPasswordChars();
    bool match = VerifyPassword(usable ? std::string_view(fUser->UserPassword) : std::string_view(),
                                usable ? std::string_view(APassword) : std::string_view(), ADeadline);
    // Combining the results here, rather than returning early, keeps the verification call on
    // every path.
    return usable && match;
}

// Only writes to USUARIOS are limited. A non-administrator may never insert and may update or
// delete only their own row: user 5 writing id 5 passes, while id 7 throws. With no current user,
// every such write throws.
void TKvCustomServerModule::GuardUserWrite(TDataObjectClass AClass, TPrimaryKey AId, bool AInsert) const {
    if (!IsUserClass(AClass) || IsAdministrator()) return;
    if (AInsert || !fUser || AId != fUser->Codigo())
        throw Exception("Somente o administrador pode incluir, alterar ou excluir outros usuários");
}

// Objects that are not TUser pass through untouched. On insert, the login must be free and the
// plain password must fit before it is replaced by its hash; an empty password stays empty.
void TKvCustomServerModule::PrepareUserObject(TBaseDataObject* Obj, bool AInsert) {
    auto* u = dynamic_cast<TUser*>(Obj);
    if (!u) return;
    if (AInsert) {
        // An own id of -1 excludes no row, so any existing user with this login counts as taken.
        CheckLoginFree(u->UserName, -1);
        if (Utf8Length(u->UserPassword) > MaxPasswordChars())
            throw Exception("A senha excede o limite de " + std::to_string(MaxPasswordChars()) + " caracteres");
        if (!u->UserPassword.empty()) u->UserPassword = HashPassword(u->UserPassword);
        return;
    }
    // The stored hash stays (passwords change through ChangePassword); others' rights and the
    // login too: only the administrator renames a user.
    auto stored = fGenericDAO->Get(u->Codigo(), &TUser::StaticClass());
    // If the stored row cannot be read, the object is left exactly as sent.
    if (auto* s = dynamic_cast<TUser*>(stored.get())) {
        u->UserPassword = s->UserPassword;
        // For a non-administrator, the level and the inactive flag are reset from the stored row,
        // so someone editing their own record cannot raise their rights or reactivate themselves.
        if (!IsAdministrator()) {
            if (u->UserName != s->UserName) throw Exception("Somente o administrador pode alterar o login de um usuário");
            u->Nivel = s->Nivel;
            u->Inativo = s->Inativo;
        }
        // Checked only when the login really changes, and the user's own id is excluded so the row
        // cannot collide with itself.
        if (u->UserName != s->UserName) CheckLoginFree(u->UserName, u->Codigo());
    }
}

std::string TKvCustomServerModule::LoginTakenMessage(const std::string& ALogin) {
    return "Já existe um usuário com o login \"" + ALogin + "\"";
}

void TKvCustomServerModule::CheckLoginFree(const std::string& ALogin, TPrimaryKey AOwnId) const {
    // Uses a short transaction of its own on the module connection; throws when the login is too
    // long or when any row with another ID already holds it.
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    if (Utf8Length(ALogin) > MaxLoginChars())
        throw Exception("O login excede o limite de " + std::to_string(MaxLoginChars()) + " caracteres");
    db::TFbTransaction tra(*fSqlConnection);
    auto& stmt = fSqlConnection->Prepare("select first 1 ID from USUARIOS where LOGIN = ? and ID <> ?");
    stmt.SetString(0, ALogin);
    stmt.SetInt(1, AOwnId.Value);
    bool taken = false;
    {
        // The inner block closes the result set before the transaction commits.
        auto rs = stmt.Open(tra);
        taken = rs->Next();
    }
    tra.Commit();
    if (taken) throw Exception(LoginTakenMessage(ALogin));
}

// The database's unique constraint on LOGIN catches what two sessions insert at once.
void TKvCustomServerModule::RaiseUserWriteError(TBaseDataObject* Obj, const std::exception& E) {
    // Turns a unique-key failure that names LOGIN into the same message CheckLoginFree gives,
    // matching on the upper-cased error text; any other error returns normally, so the caller
    // keeps handling it.
    auto* u = dynamic_cast<TUser*>(Obj);
    std::string what = UpperCase(E.what());
    if (u && what.find("UNIQUE KEY") != std::string::npos && what.find("LOGIN") != std::string::npos)
        throw Exception(LoginTakenMessage(u->UserName));
}

void TKvCustomServerModule::HideSecrets(TBaseDataObject* Obj) {
    // Empties the stored hash of any TUser before the object leaves the server.
    if (auto* u = dynamic_cast<TUser*>(Obj)) u->UserPassword.clear();
}

// The lower-cased text is refused if it contains userpassword or senha anywhere, including inside
// a longer word or a quoted literal.
void TKvCustomServerModule::GuardSecretTerms(TDataObjectClass AClass, const std::string& AText) {
    if (!IsUserClass(AClass)) return;
    std::string t = LowerCase(AText);
    if (t.find("userpassword") != std::string::npos || t.find("senha") != std::string::npos)
        throw Exception("A senha dos usuários não pode ser consultada");
}

// A non-administrator may change only their own password. Anyone changing their own password, the
// administrator included, must give the current one; an administrator changing another user's
// password skips that check.
void TKvCustomServerModule::ChangePassword(TPrimaryKey AUserId, const std::string& AOldPassword,
                                           const std::string& ANewPassword) {
    if (!fUser) throw Exception("Usuário não identificado");
    bool self = AUserId == fUser->Codigo();
    if (!IsAdministrator() || self) {
        if (!self) throw Exception("Somente o administrador pode alterar a senha de outros usuários");
        if (!CheckPassword(AOldPassword)) throw Exception("Senha atual incorreta");
    }
    if (ANewPassword.empty()) throw Exception("A nova senha não pode ser vazia");
    if (Utf8Length(ANewPassword) > MaxPasswordChars())
        throw Exception("A nova senha excede o limite de " + std::to_string(MaxPasswordChars()) + " caracteres");
    std::string hash = HashPassword(ANewPassword);
    if (!fSqlConnection) throw Exception("Conexão não atribuída: TKvCustomServerModule");
    db::TFbTransaction tra(*fSqlConnection);
    auto& stmt = fSqlConnection->Prepare("update USUARIOS set SENHA = ? where ID = ?");
    stmt.SetString(0, hash);
    stmt.SetInt(1, AUserId);
    stmt.Execute(tra);
    // An unknown id throws before Commit is reached, so the update is never committed.
    if (stmt.RowsAffected() == 0) throw Exception("Usuário não encontrado");
    tra.Commit();
    // Keeps the in-memory user in step with the new hash, so a later CheckPassword in this session
    // tests the new password.
    if (self) fUser->UserPassword = hash;
}

} // namespace kv
