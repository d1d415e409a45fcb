/*
 * Test helper around a server process. Publish writes SystemInfo.xml into the process's folder,
 * describing the given files; Login returns a connected, logged-in RPC client for it. Files with
 * the same package name share the Folder of the first such file. The announced size and digest can
 * differ from the data, and Overwrite can change a file's bytes without touching the list, so
 * tests can serve content that does not match its listing.
 */
#include "PackageServer.hpp"

#include "remote/RpcClient.hpp"
#include "dataobjects/PackageLayout.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageTrust.hpp"

namespace kvtest {

namespace fs = std::filesystem;

TPackageServer::TPackageServer(const std::vector<std::string>& ASettings) : fProcess(ASettings) {}

void TPackageServer::Publish(const std::vector<TServedFile>& AFiles) {
    kv::TIstrelSystemInfo info;
    for (const auto& f : AFiles) {
        kv::TKvPackage* package = info.FindPackage(f.Package);
        if (!package) {
            auto p = std::make_unique<kv::TKvPackage>();
            p->Name = f.Package;
            p->Folder = f.Folder;
            package = p.get();
            info.Packages->Add(std::move(p));
        }
        auto item = std::make_unique<kv::TKvPackageItem>();
        item->Name = f.Name;
        item->DestinationFolder = f.DestinationFolder;
        item->MajorVersion = f.Major;
        item->MinorVersion = f.Minor;
        item->Environment = f.Environment;
        // A negative AnnouncedSize lists the real length of Data.
        item->Size = f.AnnouncedSize >= 0 ? f.AnnouncedSize : int32_t(f.Data.size());
        // An empty AnnouncedSHA256 lists the real digest of Data.
        item->SHA256 = f.AnnouncedSHA256.empty() ? kv::Sha256Hex(f.Data) : f.AnnouncedSHA256;
        package->Items->Add(std::move(item));
        if (f.OnDisk) Overwrite(f, f.Data);
    }
    info.SaveToFile((fProcess.Dir() / "SystemInfo.xml").string(), true, kv::smXML);
}

void TPackageServer::Overwrite(const TServedFile& AFile, const std::string& AData) {
    // Where the launcher would have installed it.
    kv::TKvPackage package;
    package.Folder = AFile.Folder;
    kv::TKvPackageItem item;
    item.Name = AFile.Name;
    item.DestinationFolder = AFile.DestinationFolder;
    item.Environment = AFile.Environment;
    // Uses the server's installed layout, InstalledItemPath, not the client's PackageItemPath.
    fs::path file = fProcess.Dir() / kv::InstalledItemPath(package, item);
    fs::create_directories(file.parent_path());
    kv::WriteFileAtomic(file.string(), AData, 0644);
}

std::unique_ptr<kv::TRpcClient> TPackageServer::Login(const std::string& AUser, const std::string& APassword) {
    auto s = fProcess.ClientSettings();
    auto c = std::make_unique<kv::TRpcClient>(s);
    c->Connect();
    // Logs in without a tenant.
    c->Login(AUser, APassword, "", "");
    return c;
}

} // namespace kvtest
