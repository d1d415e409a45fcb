#pragma once
// The real KvMainServer publishing a package list of our choosing, for the client launcher's
// tests and benchmark: each file is written into the installation and listed in SystemInfo.xml
// with its size and SHA-256 (or a digest given on purpose).
#include <memory>
#include <string>
#include <vector>

#include "MainServerProcess.hpp"
#include "dataobjects/PackageRecords.hpp"

namespace kv {
class TRpcClient;
}

namespace kvtest {

struct TServedFile {
    std::string Name;
    std::string Data;
    std::string DestinationFolder{};
    int Major = 1, Minor = 0;
    kv::TPackageEnviroment Environment = kv::PeClient;
    std::string Package = "Cliente";   // a package of that name is made on first use
    std::string Folder = "pacotes/";
    std::string AnnouncedSHA256{};     // empty: the digest of Data
    bool OnDisk = true;                // false: listed only
    int AnnouncedSize = -1;            // -1: the size of Data
};

class TPackageServer {
public:
    explicit TPackageServer(const std::vector<std::string>& ASettings = {});
    // Replaces the published list and writes the files.
    void Publish(const std::vector<TServedFile>& AFiles);
    // A file of the installation, e.g. to change it behind the list's back.
    void Overwrite(const TServedFile& AFile, const std::string& AData);
    std::unique_ptr<kv::TRpcClient> Login(const std::string& AUser = TMainServerProcess::kAdmin,
                                          const std::string& APassword = TMainServerProcess::kAdminPassword);
    TMainServerProcess& Process() { return fProcess; }
    unsigned short Port() const { return fProcess.Port(); }

private:
    TMainServerProcess fProcess;
};

} // namespace kvtest
