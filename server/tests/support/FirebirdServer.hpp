#pragma once
// A Firebird server program started on 127.0.0.1 at a free port, with a root folder of its own
// (configuration, security database with SYSDBA's password, lock folder) under a test folder;
// the engine's files are the installed ones. It ends with the fixture.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process/ProcessRunner.hpp"

namespace kv::test {

inline constexpr const char* kFirebirdServerProgram = "/usr/sbin/firebird";
inline constexpr const char* kFirebirdLib = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
inline constexpr const char* kFirebirdServerPassword = "kv-teste-servidor";

inline int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline TProcessResult RunTool(const std::string& AProgram, std::vector<std::string> AArgs,
                   std::vector<std::pair<std::string, std::string>> AEnv = {}) {
    TProcessRunner r;
    r.Program = AProgram;
    r.Args = std::move(AArgs);
    r.Environment = std::move(AEnv);
    r.SilenceTimeout = std::chrono::seconds(60);
    return r.Run();
}

// The server program with a root folder of its own: configuration, security database (with
// SYSDBA's password), lock folder; the engine's files are the installed ones.
class TFirebirdServer {
public:
    explicit TFirebirdServer(std::filesystem::path ARoot) : fRoot(std::move(ARoot)), fPort(FreePort()) {
        std::filesystem::create_directories(fRoot / "lock");
        // The engine's own files, where the installed configuration expects them under the root.
        for (const char* f : {"plugins", "UDF", "lib", "firebird.msg", "plugins.conf"})
            std::filesystem::create_symlink(std::filesystem::path(kFirebirdLib) / f, fRoot / f);
        // The character sets' module is looked up under the root by its own name: a link,
        // which the engine resolves to the installed path, would not match.
        std::filesystem::create_directories(fRoot / "intl");
        std::filesystem::create_symlink(std::filesystem::path(kFirebirdLib) / "intl" / "fbintl.conf", fRoot / "intl" / "fbintl.conf");
        std::filesystem::copy_file(std::filesystem::path(kFirebirdLib) / "intl" / "libfbintl.so", fRoot / "intl" / "libfbintl.so");
        std::string sec = (fRoot / "security3.fdb").string();
        std::ofstream(fRoot / "firebird.conf") << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << fPort
                                               << "\nSecurityDatabase = " << sec
                                               << "\nServerMode = Super\nUdfAccess = None\nIpcName = KvTest" << fPort << "\n";
        std::ofstream(fRoot / "databases.conf") << "security.db = " << sec << "\n{\n  RemoteAccess = false\n}\n";
        std::ofstream(fRoot / "security.sql") << "create database '" << sec << "';\ncreate user SYSDBA password '"
                                              << kFirebirdServerPassword << "' using plugin Srp;\ncommit;\n";
        auto env = Env();
        TProcessResult made = RunTool("isql-fb", {"-q", "-user", "SYSDBA", "-i", (fRoot / "security.sql").string()}, env);
        if (!made.Succeeded()) throw std::runtime_error("security database: " + made.StdErr);
        fServer.Program = kFirebirdServerProgram;
        fServer.Environment = env;
        fServer.ShouldCancel = [this] { return fStop.load(); };
        fThread = std::thread([this] { fResult = fServer.Run(); });
        for (int i = 0; i < 100 && !Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~TFirebirdServer() {
        fStop = true;
        fThread.join();
    }
    // "127.0.0.1/port:path" of a database file on this server.
    std::string Address(const std::filesystem::path& APath) const { return "127.0.0.1/" + std::to_string(fPort) + ":" + APath.string(); }
    const std::filesystem::path& Root() const { return fRoot; }

private:
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"FIREBIRD", fRoot.string()}, {"FIREBIRD_LOCK", (fRoot / "lock").string()}};
    }
    bool Listening() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(fPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    std::filesystem::path fRoot;
    int fPort;
    TProcessRunner fServer;
    TProcessResult fResult;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

} // namespace kv::test
