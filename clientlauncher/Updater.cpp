/*
 * Decides which of the server's package items the client lacks and downloads them. ItemsToFetch
 * walks packages and sub-packages and compares each client item with the installed list by package
 * and item name. TPackageFetcher then fetches each item piece by piece through the RPC client into
 * a TStagedFile, hashing as it goes, and renames it into place only after size and SHA-256 match.
 * FetchAll reports to the view and collects the items not placed, which SaveSystemInfo records at
 * version 0.0. Fetch items point into the server's list, so that list must outlive them.
 */
#include "clientlauncher/Updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <map>

#include "remote/RpcBase64.hpp"
#include "remote/RpcClient.hpp"
#include "base/KvException.hpp"
#include "dataobjects/PackageLayout.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"
#include "updater/PackageTrust.hpp"

namespace kv {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

template <class F>
void ForEachPackage(const TKvPackage& APackage, const F& AFn) {
    AFn(APackage);
    if (APackage.SubPackages)
        for (const auto& sub : *APackage.SubPackages) ForEachPackage(*sub, AFn);
}

template <class F>
void ForEachItem(const TIstrelSystemInfo& AInfo, const F& AFn) {
    if (!AInfo.Packages) return;
    for (const auto& p : *AInfo.Packages)
        ForEachPackage(*p, [&](const TKvPackage& APackage) {
            if (APackage.Items)
                for (const auto& item : *APackage.Items) AFn(APackage, *item);
        });
}

// Programs and shared libraries are made executable; other files are data.
bool IsExecutable(const std::string& AName) {
    std::string ext = fs::path(AName).extension().string();
    // No extension, ".so", or a versioned library such as "libx.so.1" counts as executable;
    // "a.xml" does not.
    return ext.empty() || ext == ".so" || AName.find(".so.") != std::string::npos;
}

bool IsLauncher(const std::string& AName) {
    return LowerCase(AName) == LowerCase(kLauncherProgram);
}

// A staged file beside its place, removed unless it was renamed into place.
class TStagedFile {
public:
    explicit TStagedFile(const fs::path& ADest) : fDest(ADest) {
        // The staged file sits in the destination's own folder, so the rename in Place stays
        // within one filesystem; O_CLOEXEC keeps the descriptor out of child processes.
        fPath = (ADest.parent_path() / ("." + ADest.filename().string() + ".XXXXXX")).string();
        fFd = ::mkostemp(fPath.data(), O_CLOEXEC);
        if (fFd < 0) throw Exception("Houve falha ao salvar arquivo \"" + ADest.string() + "\" no destino.");
    }
    ~TStagedFile() {
        if (fFd >= 0) ::close(fFd);
        // Any early exit, exception included, removes the partial file.
        if (!fPlaced) ::unlink(fPath.c_str());
    }
    void Write(std::string_view AData) {
        while (!AData.empty()) {
            ssize_t n = ::write(fFd, AData.data(), AData.size());
            // Interrupted writes are retried; a zero-byte write counts as failure rather than
            // looping forever.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure();
            AData.remove_prefix(std::size_t(n));
        }
    }
    void Place(mode_t AMode) {
        // Mode and data reach the disk before the rename, so the name never points to a
        // half-written file.
        if (::fchmod(fFd, AMode) != 0 || ::fsync(fFd) != 0 || ::close(fFd) != 0) {
            fFd = -1;
            throw Failure();
        }
        fFd = -1;
        if (::rename(fPath.c_str(), fDest.c_str()) != 0) throw Failure();
        fPlaced = true;
        // Syncing the folder makes the rename itself durable; a failure here is ignored because
        // the file is already in place.
        int dir = ::open(fDest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    Exception Failure() const { return Exception("Houve falha ao salvar arquivo \"" + fDest.string() + "\" no destino."); }

    fs::path fDest;
    std::string fPath;
    int fFd = -1;
    bool fPlaced = false;
};

} // namespace

std::string TFetchItem::DisplayName() const { return Package->Folder + Item->DestinationFolder + Item->Name; }

fs::path LocalPathOf(const fs::path& ABase, const TFetchItem& AItem) {
    return ABase / PackageItemPath(*AItem.Package, *AItem.Item);
}

bool IsLocalHost(const std::string& AHostName) {
    std::string h = LowerCase(Trim(AHostName));
    return h == "localhost" || h == "127.0.0.1";
}

std::vector<TFetchItem> ItemsToFetch(const TIstrelSystemInfo& AServer, const TIstrelSystemInfo* ALocal,
                                     const std::string& AHostName) {
    std::map<std::pair<std::string, std::string>, const TKvPackageItem*> local;
    if (ALocal)
        ForEachItem(*ALocal, [&](const TKvPackage& P, const TKvPackageItem& I) { local.try_emplace({P.Name, I.Name}, &I); });
    bool serverMachine = IsLocalHost(AHostName);
    std::vector<TFetchItem> items;
    ForEachItem(AServer, [&](const TKvPackage& P, const TKvPackageItem& I) {
        if (!ForClients(I)) return;
        // Compared trimmed and lowercased, so " {SYS}" matches too.
        if (serverMachine && LowerCase(Trim(I.DestinationFolder)) == "{sys}") return;
        auto it = local.find({P.Name, I.Name});
        if (it == local.end() || !it->second->SameVersion(I)) items.push_back({&I, &P});
    });
    return items;
}

TPackageFetcher::TPackageFetcher(TRpcClient& AClient, fs::path ABase) : fClient(AClient), fBase(std::move(ABase)) {}

void TPackageFetcher::FetchOnce(const TFetchItem& AItem, const fs::path& ADest) {
    const TKvPackageItem& item = *AItem.Item;
    std::error_code ec;
    fs::create_directories(ADest.parent_path(), ec);
    if (ec) throw Exception("Houve falha ao criar pasta do arquivo : \"" + ADest.parent_path().string() + "\"");
    TStagedFile staged(ADest);
    TSha256 sha;
    // size - got never underflows, because a piece larger than the rest is refused below.
    std::uint64_t size = std::uint64_t(item.Size), got = 0;
    // do-while, so an empty file still makes one call: with size 0 it asks for min(PieceSize, 0) =
    // 0 bytes, empty data passes because got < size is false, and the loop ends with got 0.
    do {
        json::object piece = fClient
                                 .Call("TServerMain.DownloadFile2",
                                       json::array{item.Name, AItem.Package->Folder, item.DestinationFolder, got,
                                                   std::min(PieceSize, size - got)})
                                 .as_object();
        if (piece.at("Size").to_number<std::uint64_t>() != size)
            throw Exception("O arquivo no servidor não tem o tamanho anunciado (" + std::to_string(size) + " bytes)");
        std::string data = RpcBase64Decode(piece.at("Data").as_string());
        // An empty piece before the end would otherwise repeat the same request with no progress.
        if (data.empty() && got < size) throw Exception("Falha ao efetuar download do arquivo " + ADest.string() + ". Stream está vazio");
        if (data.size() > size - got) throw Exception("O servidor enviou mais bytes que o anunciado");
        sha.Update(data);
        staged.Write(data);
        got += data.size();
        if (OnProgress) OnProgress(got, size);
    } while (got < size);
    if (sha.HexDigest() != LowerCase(item.SHA256))
        throw Exception("O conteúdo recebido não confere com o resumo SHA-256 anunciado");
    // Placed only after the digest matched; until then the old file is untouched.
    staged.Place(IsExecutable(item.Name) ? 0755 : 0644);
}

void TPackageFetcher::Fetch(const TFetchItem& AItem) {
    fs::path dest;
    std::string last;
    try {
        dest = LocalPathOf(fBase, AItem);
        // A negative size, or a digest that is not 64 characters long, is refused before any
        // download.
        if (AItem.Item->Size < 0 || AItem.Item->SHA256.size() != 64)
            throw Exception("Arquivo sem tamanho ou resumo SHA-256 na lista do servidor");
        // The running launcher is replaced at its next start.
        if (IsLauncher(AItem.Item->Name)) dest += kNewLauncherSuffix;
    } catch (const Exception& e) {
        // Errors here are reported under the file's list name, since dest may not be known yet.
        throw Exception("Erro ao atualizar arquivo " + AItem.DisplayName() + ". " + e.what());
    }
    // Two attempts, each with a fresh staged file; only the last error is reported.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            FetchOnce(AItem, dest);
            return;
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            last = e.what();
        }
    }
    throw Exception("Erro ao atualizar arquivo " + dest.string() + ". " + last);
}

std::set<const TKvPackageItem*> TPackageFetcher::FetchAll(const std::vector<TFetchItem>& AItems, IFetchView& AView) {
    std::set<const TKvPackageItem*> notInPlace;
    OnProgress = [&AView](std::uint64_t AReceived, std::uint64_t ASize) { AView.Progress(AReceived, ASize); };
    for (const auto& item : AItems) {
        // Once cancelled, each remaining item is recorded as not in place without being started.
        if (AView.Cancelled()) {
            notInPlace.insert(item.Item);
            continue;
        }
        AView.Started(item);
        try {
            Fetch(item);
            AView.Done(item);
        } catch (const std::exception& e) {
            notInPlace.insert(item.Item);
            AView.Failed(item, e.what());
        }
    }
    return notInPlace;
}

void SaveSystemInfo(TIstrelSystemInfo& AServer, const std::set<const TKvPackageItem*>& ANotInPlace, const fs::path& AFile) {
    ForEachItem(AServer, [&](const TKvPackage&, TKvPackageItem& I) {
        // Matched by pointer identity, so only items of this same AServer object are reset.
        if (ANotInPlace.count(&I)) {
            I.MajorVersion = 0;
            I.MinorVersion = 0;
        }
    });
    std::string xml = AServer.Serialize(true, smXML);
    WriteFileAtomic(AFile.string(), xml, 0644);
}

} // namespace kv
