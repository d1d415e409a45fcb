/*
 * Builds TLauncherSettings from KvLauncher.conf: it refuses a file with any group or other
 * permission bit set, then reads and checks each value as it goes. Flag turns yes/no texts into
 * booleans, and AllowRollback entries become a map from the lowercased package name to its
 * version.
 */
#include "main/LauncherSettings.hpp"

#include <sys/stat.h>

#include "base/KvException.hpp"
#include "db/ConnConf.hpp"
#include "services/KvStrings.hpp"
#include "updater/PackageTrust.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

bool Flag(const TConnConf& C, const char* AName) {
    std::string v = LowerCase(Trim(C.Value(AName)));
    // Case and surrounding blanks are ignored, so " SIM " is true and "" is false, while "yes"
    // raises.
    if (v.empty() || v == "false" || v == "0" || v == "nao" || v == "não") return false;
    if (v == "true" || v == "1" || v == "sim") return true;
    throw Exception("Valor inválido para " + std::string(AName) + " em " + kLauncherSettingsFile);
}

} // namespace

TLauncherSettings TLauncherSettings::Load(const fs::path& AInstallDir, const fs::path& AProgramDir) {
    TLauncherSettings s;
    // The default is set before the file check, so a missing file still points at KvMainServer
    // beside the launcher.
    s.ServerProgram = AProgramDir / "KvMainServer";
    fs::path file = AInstallDir / kLauncherSettingsFile;
    if (!fs::exists(file)) return s;
    struct stat st{};
    // 077 matches any group or other permission bit. If stat itself fails, the check is skipped
    // and LoadFromFile meets the file as it is.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077))
        throw Exception(std::string(kLauncherSettingsFile) + " guarda senhas e deve ter permissão 0600");
    TConnConf c = TConnConf::LoadFromFile(file.string());
    auto& srv = s.Updater.Server;
    srv.Host = c.Value("FtpHost");
    if (!c.Value("FtpPort").empty()) {
        try {
            int port = std::stoi(c.Value("FtpPort"));
            // Only 1 through 65535 is accepted. A stoi failure and an out-of-range value both end
            // in the same FtpPort error.
            if (port <= 0 || port > 65535) throw std::out_of_range("port");
            srv.Port = uint16_t(port);
        } catch (const std::exception&) {
            throw Exception("Valor inválido para FtpPort em " + std::string(kLauncherSettingsFile));
        }
    }
    srv.PlainFtp = Flag(c, "FtpPlain");
    // A relative path is taken from the installation folder; an absolute one replaces it, as
    // std::filesystem's operator/ does. ServerProgram below works the same way.
    if (!c.Value("FtpCaFile").empty()) srv.CaFile = (AInstallDir / c.Value("FtpCaFile")).string();
    srv.Primary = {c.Value("FtpUser"), c.Value("FtpPassword"), c.Value("FtpHome")};
    srv.Alternative = {c.Value("FtpUser2"), c.Value("FtpPassword2"), c.Value("FtpHome2")};
    s.Updater.PublisherKey = c.Value("PublisherKey");
    for (const auto& m : Split(c.Value("Modules"), ','))
        if (!Trim(m).empty()) s.Modules.push_back(Trim(m));
    s.StartServerOnUpkeepFailure = Flag(c, "StartServerOnUpkeepFailure");
    for (const auto& entry : Split(c.Value("AllowRollback"), ',')) {
        if (Trim(entry).empty()) continue;
        auto parts = Split(Trim(entry), ':');
        if (parts.size() != 2 || Trim(parts[0]).empty() || !IsPackageVersion(Trim(parts[1])))
            throw Exception("Valor inválido para AllowRollback em " + std::string(kLauncherSettingsFile) +
                            " (PACOTE:VERSÃO, separados por vírgula): " + Trim(entry));
        // "Nucleo:1.0" becomes the key "nucleo" with the value "1.0"; when a package repeats, the
        // last entry wins.
        s.Updater.AllowedRollbacks[LowerCase(Trim(parts[0]))] = Trim(parts[1]);
    }
    if (!c.Value("ServerProgram").empty()) s.ServerProgram = AInstallDir / c.Value("ServerProgram");
    return s;
}

} // namespace kv
