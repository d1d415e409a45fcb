/*
 * Reads conn.conf-style Name=Value text into a map with upper-cased keys and turns it into
 * Firebird connection parameters. LoadFromFile reads the file's bytes and hands them to Parse.
 * ConnectParamsFrom maps the keys through FromConnConf, then fills in a default database and
 * resolves relative embedded paths. The installation and tenant helpers choose which file is read
 * and which database path is finally used.
 */
#include "db/ConnConf.hpp"

#include <fstream>
#include <sstream>

#include "base/KvException.hpp"
#include "db/FbConnection.hpp"
#include "services/KvStrings.hpp"

namespace kv {

TConnConf TConnConf::LoadFromFile(const std::string& path) {
    // Binary mode hands the bytes over unchanged, and a stream that failed to open raises before
    // any parsing.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("Arquivo não encontrado: " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

TConnConf TConnConf::Parse(std::string_view text) {
    TConnConf c;
    // Lines starting with #, ; or [ are skipped, so section headers are ignored and keys of every
    // section land in one map. A later duplicate key overwrites an earlier one.
    for (const auto& raw : Split(text, '\n')) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        // Only the first = splits the line, so a value may itself hold =: "Password = a=b" stores
        // PASSWORD -> "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        c.fValues[UpperCase(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    return c;
}

std::string TConnConf::Value(std::string_view name) const {
    auto it = fValues.find(UpperCase(name));
    return it == fValues.end() ? std::string() : it->second;
}

bool TConnConf::Has(std::string_view name) const { return fValues.count(UpperCase(name)) != 0; }

db::TFbConnectParams ConnectParamsFrom(const std::filesystem::path& AConfFile, const std::filesystem::path& AInstallDir) {
    auto params = db::TFbConnectParams::FromConnConf(TConnConf::LoadFromFile(AConfFile.string()));
    // An empty Database becomes Kv.FDB, a plain relative path, which the next step then joins to
    // AInstallDir.
    if (params.Database.empty()) params.Database = "Kv.FDB";
    if (params.IsEmbedded() && std::filesystem::path(params.Database).is_relative())
        params.Database = (AInstallDir / params.Database).string();
    return params;
}

db::TFbConnectParams InstallationConnectParams(const std::filesystem::path& AInstallDir) {
    return ConnectParamsFrom(AInstallDir / "conn.conf", AInstallDir);
}

db::TFbConnectParams TenantConnectParams(const std::filesystem::path& AInstallDir,
                                         const std::filesystem::path& ATenantDir) {
    std::filesystem::path own = ATenantDir / "conn.conf";
    // The tenant's own file is used when it exists. Either way its Database is replaced next, so
    // only the login values survive.
    auto params = std::filesystem::exists(own) ? ConnectParamsFrom(own, AInstallDir) : InstallationConnectParams(AInstallDir);
    params.Database = (ATenantDir / "Kv.FDB").string();
    return params;
}

} // namespace kv
