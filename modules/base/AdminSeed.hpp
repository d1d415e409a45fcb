#pragma once
// The initial administrator of a new installation, seeded into USUARIOS.
// Its login and password are settings of the installation: the environment
// variables KV_ADMIN_LOGIN and KV_ADMIN_PASSWORD, or else the keys AdminLogin
// and AdminPassword of the settings file named by KV_INSTALL_SETTINGS. A
// password that already is an Argon2id hash ("$argon2id$...") is kept as it
// is; any other is hashed here. The seed holds the hash, never the password.
#include <optional>
#include <string>
#include <string_view>

#include "modules/PasswordHash.hpp" // HashPassword: the platform's one policy

namespace kv {

struct TAdminSeed {
    std::string Login;
    std::string PasswordHash;
};

// None when no administrator is configured; a login without a password (or
// the reverse) raises.
std::optional<TAdminSeed> ReadAdminSeed();
// The USUARIOS seed with :ADMIN_LOGIN and :ADMIN_SENHA replaced by literals.
std::string FillUserSeed(std::string_view ATemplate, const TAdminSeed& ASeed);

} // namespace kv
