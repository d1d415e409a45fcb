#pragma once
// A real KvMainServer in a fresh installation folder: conn.conf, settings, the test module
// plug-in, databases built by the program itself, started on 127.0.0.1 with port 0.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "remote/RpcClient.hpp"

namespace kvtest {

class TMainServerProcess {
public:
    // Settings lines added to KvMainServer.conf; tenants get their own databases; module
    // plug-ins by file name in the build's bin folder.
    explicit TMainServerProcess(const std::vector<std::string>& ASettings = {},
                                const std::vector<std::string>& ATenants = {},
                                const std::vector<std::string>& AModules = {"KvTestRemoteModule.so"});
    ~TMainServerProcess();
    unsigned short Port() const { return fPort; }
    pid_t Pid() const { return fPid; }
    const std::filesystem::path& Dir() const { return fDir; }
    // wss to this server, its own certificate (made at its first start) as the CA file.
    kv::TRpcClientSettings ClientSettings() const;
    std::filesystem::path Certificate() const { return fDir / "KvMainServer.crt"; }
    // SIGTERM; the exit status of the program.
    int Terminate();
    std::string LogText() const;

    static constexpr const char* kAdmin = "admin";
    static constexpr const char* kAdminPassword = "s3gredo-Adm";
    // The installation publishes one package, folder "pacotes", with a shared item "cliente.bin",
    // a client plug-in "modulo.so" (kept below client/) and a server plug-in "servidor.so".
    static constexpr const char* kSystemInfo =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TIstrelSystemInfo><TKvPackage Name=\"Cliente\" "
        "Folder=\"pacotes\"><TKvPackageItem Name=\"cliente.bin\" Environment=\"2\"/>"
        "<TKvPackageItem Name=\"modulo.so\" DestinationFolder=\"modules\" Environment=\"0\"/>"
        "<TKvPackageItem Name=\"servidor.so\" DestinationFolder=\"modules\" Environment=\"1\"/>"
        "</TKvPackage></TIstrelSystemInfo>";

private:
    std::filesystem::path fDir;
    pid_t fPid = -1;
    unsigned short fPort = 0;
};

// Runs a program with arguments (no shell) in AWorkDir (empty: this process's folder); its exit
// status. With AOutput, what it wrote on stdout and stderr.
int RunProgram(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr,
               const std::filesystem::path& AWorkDir = {});

} // namespace kvtest
