#pragma once
// conn.conf of the client's folder: the last login, the server's address and how its certificate
// is trusted, Name=Value lines.
// Passwords are saved only when the user asked: in the desktop's secret store when one is given
// (SecretStore.hpp; the file then says so), else in the file, written with mode 0600 so no
// other user of the machine reads them. Not safe to use from several threads.
#include <filesystem>
#include <string>

namespace kv {

class ISecretStore;

inline constexpr const char* kConnConfFile = "conn.conf";

struct TLoginSettings {
    std::string UserName;
    std::string HostName = "localhost";
    std::string Port = "211";
    std::string Password;
    std::string CustomerID;    // the tenant (an e-mail) on a server of several tenants
    std::string CustomerPwd;
    bool SavePassword = false; // "Salvar senha"
    // How the server is trusted (wss only): CaFile, set by an administrator, names the authority
    // that vouches for it; without it, the SHA-256 fingerprint of the certificate the user
    // accepted at the first contact with PinnedServer ("host:port").
    std::string CaFile{};
    std::string PinnedServer{};
    std::string PinnedSha256{};

    // The file when it exists; otherwise the defaults, with ADefaultUser as the login.
    // "Salvar senha" is ticked when passwords were saved; those of AStore are read from it.
    static TLoginSettings Load(const std::filesystem::path& AFile, const std::string& ADefaultUser,
                               ISecretStore* AStore = nullptr);
    // All or nothing; the passwords go nowhere unless SavePassword: then into AStore when given
    // and it takes them, else into the file. Without SavePassword AStore forgets them.
    void Save(const std::filesystem::path& AFile, ISecretStore* AStore = nullptr) const;
    // Empty when the fields can be used; otherwise what is wrong, for the user.
    std::string Problem() const;
    std::uint16_t PortNumber() const;
    std::string Server() const { return HostName + ":" + Port; }
    // The accepted fingerprint when it was accepted for this server; else empty.
    std::string PinFor() const { return PinnedServer == Server() ? PinnedSha256 : std::string(); }
    void Pin(const std::string& ASha256) {
        PinnedServer = Server();
        PinnedSha256 = ASha256;
    }
};

} // namespace kv
