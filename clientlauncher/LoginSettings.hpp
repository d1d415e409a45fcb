#pragma once
// conn.conf of the client's folder: the last login and the server's address, Name=Value lines.
// The file holds passwords only when the user asked to save them, and is written with mode
// 0600 so no other user of the machine reads them. Not safe to use from several threads.
#include <filesystem>
#include <string>

namespace kv {

inline constexpr const char* kConnConfFile = "conn.conf";

struct TLoginSettings {
    std::string UserName;
    std::string HostName = "localhost";
    std::string Port = "211";
    std::string Password;
    std::string CustomerID;    // the tenant (an e-mail) on a server of several tenants
    std::string CustomerPwd;
    bool SavePassword = false; // "Salvar senha"

    // The file when it exists; otherwise the defaults, with ADefaultUser as the login.
    // "Salvar senha" is ticked when the file holds a password.
    static TLoginSettings Load(const std::filesystem::path& AFile, const std::string& ADefaultUser);
    // All or nothing; the passwords stay out of the file unless SavePassword.
    void Save(const std::filesystem::path& AFile) const;
    // Empty when the fields can be used; otherwise what is wrong, for the user.
    std::string Problem() const;
    std::uint16_t PortNumber() const;
};

} // namespace kv
