#pragma once
// The client's files brought up to date from the application server. The server's package list
// names each file's size and SHA-256; a file is fetched in pieces into a staged file beside its
// place, checked, and only then renamed over the old one, so a short or altered download never
// replaces a working file. Every path from the server stays inside the client's folder.
//
// Runs on a worker thread; the view is told of each file. Not safe to use from several threads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataobjects/PackageRecords.hpp"

namespace kv {

class TRpcClient;

inline constexpr const char* kSystemInfoFile = "SystemInfo.xml";
// The launcher's own new copy is stored with this suffix and applied at its next start.
inline constexpr const char* kNewLauncherSuffix = ".new";
inline constexpr const char* kLauncherProgram = "KvClientLauncher";
// Bytes asked for per call: well under any message limit once in base64, and what the
// launcher holds of a file at a time.
inline constexpr std::uint64_t kDownloadPiece = 1024 * 1024;

// One file of the server's list, with the package or sub-package whose Items hold it.
struct TFetchItem {
    const TKvPackageItem* Item = nullptr;
    const TKvPackage* Package = nullptr;
    // Package folder, destination folder and name as they stand, for the user.
    std::string DisplayName() const;
};

// Where the client keeps the file (PackageLayout.hpp): a client plug-in of destination
// "modules" lands in the client's modules/. Raises "… recusado" for a path that would leave
// the folder.
std::filesystem::path LocalPathOf(const std::filesystem::path& ABase, const TFetchItem& AItem);

bool IsLocalHost(const std::string& AHostName);

// The client's and shared items that are new, missing locally or of another version (any
// difference), in the server's order; "{sys}" items are left out on the server's own machine.
// ALocal: the list last installed, or null when there is none.
std::vector<TFetchItem> ItemsToFetch(const TIstrelSystemInfo& AServer, const TIstrelSystemInfo* ALocal,
                                     const std::string& AHostName);

// Told of each file on the worker thread.
class IFetchView {
public:
    virtual ~IFetchView() = default;
    virtual void Started(const TFetchItem& AItem) = 0;
    virtual void Done(const TFetchItem& AItem) = 0;
    virtual void Failed(const TFetchItem& AItem, const std::string& AMessage) = 0;
    // Bytes of the current file received so far, after each piece.
    virtual void Progress(std::uint64_t AReceived, std::uint64_t ASize) = 0;
    // True once the user stopped the update: no further file is begun.
    virtual bool Cancelled() const = 0;
};

class TPackageFetcher {
public:
    TPackageFetcher(TRpcClient& AClient, std::filesystem::path ABase);

    // One file: fetched, checked and put in place, or an Exception naming the file and the
    // reason, with the previous file untouched. One failed attempt is repeated.
    void Fetch(const TFetchItem& AItem);
    // Every item in order; returns those not in place (failed or not begun).
    std::set<const TKvPackageItem*> FetchAll(const std::vector<TFetchItem>& AItems, IFetchView& AView);

    std::uint64_t PieceSize = kDownloadPiece;
    // After each piece of a file (FetchAll sets it to the view's Progress).
    std::function<void(std::uint64_t AReceived, std::uint64_t ASize)> OnProgress;

private:
    void FetchOnce(const TFetchItem& AItem, const std::filesystem::path& ADest);

    TRpcClient& fClient;
    std::filesystem::path fBase;
};

// The server's list as SystemInfo.xml of the client, with the items not in place recorded at
// version 0.0 so that the next start fetches them again.
void SaveSystemInfo(TIstrelSystemInfo& AServer, const std::set<const TKvPackageItem*>& ANotInPlace,
                    const std::filesystem::path& AFile);

} // namespace kv
