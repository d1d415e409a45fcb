/*
 * Resolves the initial administrator's login and password, from the environment or else from a
 * settings file, and substitutes them into the users seed script. ReadAdminSeed decides which
 * source applies and hashes a plain password through a per-process cache. FillUserSeed then
 * replaces the two placeholders with quoted literals.
 */
#include "AdminSeed.hpp"

#include <cstdlib>
#include <mutex>

#include "base/KvException.hpp"
#include "db/ConnConf.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
// An unset variable and one set to the empty string both read as empty.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool IsArgon2idHash(std::string_view s) { return s.starts_with("$argon2id$"); }

// One hash per process and password: every structure export of a run carries the same seed.
std::string SeedHash(std::string_view APassword) {
    // The mutex guards the two cached strings when several structure exports run at once.
    static std::mutex lock;
    static std::string lastPassword, lastHash;
    std::lock_guard guard(lock);
    if (lastHash.empty() || lastPassword != APassword) {
        lastHash = HashPassword(APassword);
        lastPassword = APassword;
    }
    return lastHash;
}
} // namespace

std::optional<TAdminSeed> ReadAdminSeed() {
    std::string login = Env("KV_ADMIN_LOGIN"), password = Env("KV_ADMIN_PASSWORD");
    // The settings file is consulted only when both variables are empty. A single set variable
    // skips the file and then raises below.
    if (login.empty() && password.empty()) {
        std::string file = Env("KV_INSTALL_SETTINGS");
        if (!file.empty()) {
            TConnConf settings = TConnConf::LoadFromFile(file);
            login = settings.Value("AdminLogin");
            password = settings.Value("AdminPassword");
        }
    }
    if (login.empty() && password.empty()) return std::nullopt;
    if (login.empty()) throw Exception("Login do administrador inicial não configurado (AdminLogin)");
    if (password.empty()) throw Exception("Senha do administrador inicial não configurada (AdminPassword)");
    // A value starting with "$argon2id$" is stored as it is; anything else is hashed first.
    return TAdminSeed{login, IsArgon2idHash(password) ? password : SeedHash(password)};
}

std::string FillUserSeed(std::string_view ATemplate, const TAdminSeed& ASeed) {
    // The hash goes in first: it cannot hold the login's placeholder.
    std::string s = ReplaceAll(ATemplate, ":ADMIN_SENHA", QuotedStr(ASeed.PasswordHash));
    return ReplaceAll(s, ":ADMIN_LOGIN", QuotedStr(ASeed.Login));
}

} // namespace kv
