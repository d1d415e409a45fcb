#pragma once
// The launcher's settings: "KvLauncher.conf" in the installation folder, Name=Value
// lines, mode 0600 because it holds the update server's passwords. Nothing of it is
// ever logged or put on a command line.
//
//   FtpHost, FtpPort (21), FtpPlain (false: explicit TLS), FtpCaFile,
//   FtpUser, FtpPassword, FtpHome, FtpUser2, FtpPassword2, FtpHome2 (the alternative account),
//   PublisherKey (the publisher's Ed25519 public key, hexadecimal),
//   Modules (the installation's module identifiers, comma-separated),
//   StartServerOnUpkeepFailure (false), ServerProgram (KvMainServer beside the launcher),
//   AllowRollback (PACKAGE:VERSION pairs, comma-separated: the older releases the update may
//   install over a newer one; none by default).
#include <filesystem>
#include <string>
#include <vector>

#include "updater/UpdaterTypes.hpp"

namespace kv {

inline constexpr const char* kLauncherSettingsFile = "KvLauncher.conf";

struct TLauncherSettings {
    TUpdaterSettings Updater;
    std::vector<std::string> Modules;
    bool StartServerOnUpkeepFailure = false;
    std::filesystem::path ServerProgram;

    // A missing file leaves the update unconfigured (UpdateConfigured() false); a file
    // that others may read, or a bad value, raises an error naming it.
    static TLauncherSettings Load(const std::filesystem::path& AInstallDir, const std::filesystem::path& AProgramDir);
    bool UpdateConfigured() const { return !Updater.Server.Host.empty(); }
};

} // namespace kv
