#pragma once
// The updater's vocabulary: its tasks, its per-run context and its settings.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dataobjects/PackageRecords.hpp"
#include "updater/FtpClient.hpp"

namespace kv {

enum class TTaskType { TtDownloadFile, TtDeleteFile, ttChangeDir };

// The update server's folders: "/<home>/Velmora/<channel>/", and below a package's folder the
// sub-folder of its executables.
inline constexpr const char* kUpdateRootFolder = "Velmora";
inline constexpr const char* kExecutablesFolder = "WIN32";

// Executables (".bpl", ".dll", ".exe", ".so") sit in the server's executables folder.
bool IsExecutableName(const std::string& AName);

// One step of a package's update. A download carries the server package's item
// and its Folder; a change of folder carries the folder to enter below the
// current one, or nothing for the application folder.
struct TUpdaterTask {
    TTaskType TaskType = TTaskType::ttChangeDir;
    const TKvPackageItem* Item = nullptr; // not owned
    std::string Folder;

    bool IsExecutable() const { return Item && IsExecutableName(Item->Name); }
};

// The installation's update settings (its settings file, mode 0600).
struct TUpdaterSettings {
    TFtpServerSettings Server;
    std::string PublisherKey;          // Ed25519 public key, 64 hexadecimal digits
    std::string RemoteExeDir = kExecutablesFolder; // server sub-folder of executables
    uint32_t MaxDescriptionBytes = 16u << 20; // a package description, decompressed
    // An older version than the installed one is installed only when named here:
    // package name in lower case -> the version allowed.
    std::map<std::string, std::string> AllowedRollbacks;
};

struct TDownloadInfo {
    uint64_t FileReceived = 0;
    uint64_t FileSize = 0;
    uint64_t TotalReceived = 0;
    uint64_t TotalSize = 0; // the declared sizes of the files to download
    bool Cancelled = false;
};

struct TUpdaterContext {
    std::unique_ptr<TFtpClient> FTP;
    std::filesystem::path InstallDir; // the folder of the package file
    std::filesystem::path DestDir;    // staging folder, relative to InstallDir
    bool UseTestDir = false;
    std::string RemoteExeDir;
    std::string HomeDir;
    TDownloadInfo DownloadInfo;
};

} // namespace kv
