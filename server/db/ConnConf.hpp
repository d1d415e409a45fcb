#pragma once
// conn.conf: Name=Value lines naming how to reach a database.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace kv {

namespace db {
struct TFbConnectParams;
}

class TConnConf {
public:
    // Reads the file; a missing file raises "Arquivo não encontrado: " + path.
    static TConnConf LoadFromFile(const std::string& path);
    static TConnConf Parse(std::string_view text);

    // Value of a key (case-insensitive), empty when absent.
    std::string Value(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::string Database() const { return Value("Database"); }
    const std::map<std::string, std::string>& Values() const { return fValues; }

private:
    std::map<std::string, std::string> fValues; // keys upper-cased
};

// The database AConfFile names, with its login (keys Database, User_Name, Password, RoleName),
// as every program of an installation reads it: "host/port:path" goes to a Firebird server, a
// plain path opens embedded and, when relative, is taken from AInstallDir; no Database names
// AInstallDir's Kv.FDB. A missing file raises "Arquivo não encontrado: " + path.
db::TFbConnectParams ConnectParamsFrom(const std::filesystem::path& AConfFile, const std::filesystem::path& AInstallDir);

// The installation's own database: its conn.conf read as above.
db::TFbConnectParams InstallationConnectParams(const std::filesystem::path& AInstallDir);

// A tenant's database as the server opens it: the Kv.FDB of its folder under the installation,
// with the login of the tenant's conn.conf, else of the installation's.
db::TFbConnectParams TenantConnectParams(const std::filesystem::path& AInstallDir,
                                         const std::filesystem::path& ATenantDir);

} // namespace kv
