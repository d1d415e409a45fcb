#pragma once
// A real update server for the tests and the benchmark: pyftpdlib on 127.0.0.1
// (plain or explicit TLS with a certificate made by openssl at run time), two
// accounts whose passwords reach it through the environment, and a publisher that
// lays out signed package descriptions and compressed files as the server holds them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dataobjects/PackageRecords.hpp"
#include "updater/UpdaterTypes.hpp"

namespace kvtest {

class TFtpTestServer {
public:
    // Serves ARoot; with ATls the server requires TLS and CaFile() is its certificate.
    TFtpTestServer(std::filesystem::path ARoot, bool ATls);
    ~TFtpTestServer();
    TFtpTestServer(const TFtpTestServer&) = delete;
    TFtpTestServer& operator=(const TFtpTestServer&) = delete;

    // Settings for this server; accounts "primary" and "alternate" with fresh passwords.
    kv::TFtpServerSettings Settings() const;
    unsigned short Port() const { return fPort; }

private:
    std::filesystem::path fRoot;
    std::filesystem::path fCert;
    std::string fPassword1, fPassword2;
    pid_t fPid = -1;
    int fStdin = -1;
    unsigned short fPort = 0;
    bool fTls = false;
};

struct TPublishedFile {
    std::string Name;
    std::string Data;
    int Major = 1;
    int Minor = 0;
    std::string DestinationFolder;
    bool Upload = true; // false: listed in the description but absent on the server
    kv::TPackageEnviroment Environment = kv::PeServer;
};

// Lays out packages below "<root>/<home>/Velmora/<channel>" as the publisher does; the
// channel is the folder's name.
class TPublisher {
public:
    TPublisher(std::filesystem::path AAppFolder, std::string APrivateKey);
    // Writes "<parent/>name.xml.z" with its signature and the files; returns the description's XML.
    std::string Publish(const std::string& AName, const std::vector<TPublishedFile>& AFiles,
                        const std::string& AParent = "", const std::string& AFolder = "");
    const std::filesystem::path& AppFolder() const { return fApp; }
    // The version of the packages published next.
    std::string Version = "1.0";

private:
    std::filesystem::path fApp;
    std::string fPrivateKey;
};

// The ".mf" form of these entries (ASCII names).
std::string MfBundleOf(const std::vector<std::pair<std::string, std::string>>& AEntries);

} // namespace kvtest
