/*
 * Sets up and runs a private server for a test suite. The constructor lays out the root with links
 * to engine files, writes configuration naming a free loopback port, has isql-fb create the
 * security database, spawns the server with FIREBIRD and FIREBIRD_LOCK pointing at the root, then
 * polls the port until it accepts. Params and Address then give connection settings for any
 * database file through it, and the destructor kills and reaps the process. Copying is deleted
 * because one object owns the process id.
 */
#pragma once
// A Firebird server started here on 127.0.0.1 with a root folder of its own: configuration,
// security database (SYSDBA with a password made for the run), lock folder; the engine's own
// files are the installed ones. The server ignores SIGTERM: it is ended with SIGKILL.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/FbConnection.hpp"

extern char** environ;

namespace kv::test {

class TFirebirdServer {
public:
    // Installed checks only this path; the engine directory below is assumed to match it.
    static constexpr const char* kProgram = "/usr/sbin/firebird";
    static constexpr const char* kEngineDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
    static bool Installed() { return std::filesystem::exists(kProgram); }

    // fPort is chosen in the initializer list, before the body writes it into firebird.conf.
    explicit TFirebirdServer(std::filesystem::path ARoot) : fRoot(std::move(ARoot)), fPort(FreePort()) {
        namespace fs = std::filesystem;
        fs::create_directories(fRoot / "lock");
        // The engine's own files, where the installed configuration expects them under the root.
        for (const char* f : {"plugins", "UDF", "lib", "firebird.msg", "plugins.conf"})
            fs::create_symlink(fs::path(kEngineDir) / f, fRoot / f);
        // The character sets' module is looked up under the root by its own name: a link,
        // which the engine resolves to the installed path, would not match.
        fs::create_directories(fRoot / "intl");
        fs::create_symlink(fs::path(kEngineDir) / "intl" / "fbintl.conf", fRoot / "intl" / "fbintl.conf");
        fs::copy_file(fs::path(kEngineDir) / "intl" / "libfbintl.so", fRoot / "intl" / "libfbintl.so");
        std::random_device rd;
        // 16 characters, each picked by rd() % 32 from a 32-character alphabet.
        for (int i = 0; i < 16; ++i) fPassword += "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
        std::string sec = (fRoot / "security3.fdb").string();
        // IpcName includes the port, so each server's IPC name differs from another's on another
        // port.
        std::ofstream(fRoot / "firebird.conf") << "RemoteBindAddress = 127.0.0.1\nRemoteServicePort = " << fPort
                                               << "\nSecurityDatabase = " << sec
                                               << "\nServerMode = Super\nUdfAccess = None\nIpcName = KvTest" << fPort << "\n";
        // The security database gets an alias with remote access turned off.
        std::ofstream(fRoot / "databases.conf") << "security.db = " << sec << "\n{\n  RemoteAccess = false\n}\n";
        {
            // The stream is closed at the end of this block, so the script is fully written before
            // isql-fb reads it.
            std::ofstream script(fRoot / "security.sql");
            script << "create database '" << sec << "';\ncreate user SYSDBA password '" << fPassword
                   << "' using plugin Srp;\ncommit;\n";
        }
        // isql-fb runs with this root's environment, so it uses this configuration while creating
        // the security database and the SYSDBA user.
        pid_t isql = Spawn({"isql-fb", "-q", "-user", "SYSDBA", "-i", (fRoot / "security.sql").string()}, "isql.log");
        int status = 0;
        ::waitpid(isql, &status, 0);
        // A non-zero exit or a death by signal stops construction; isql's output is in the named
        // log.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("security database not made: see " + (fRoot / "isql.log").string());
        fPid = Spawn({kProgram}, "firebird.out");
        // Polls up to 200 times at 50 ms each, about 10 seconds in all.
        for (int i = 0; i < 200 && !Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Listening()) {
            // A throwing constructor runs no destructor, so the process is killed here.
            Stop();
            throw std::runtime_error("the Firebird server did not listen on port " + std::to_string(fPort));
        }
    }
    ~TFirebirdServer() { Stop(); }
    TFirebirdServer(const TFirebirdServer&) = delete;
    TFirebirdServer& operator=(const TFirebirdServer&) = delete;

    // The address of a database file through this server.
    std::string Address(const std::filesystem::path& AFile) const {
        return "127.0.0.1/" + std::to_string(fPort) + ":" + AFile.string();
    }
    db::TFbConnectParams Params(const std::filesystem::path& AFile) const {
        db::TFbConnectParams p;
        p.Database = Address(AFile);
        p.User = "SYSDBA";
        p.Password = fPassword;
        p.ForcedWrites = false;
        return p;
    }
    const std::filesystem::path& Root() const { return fRoot; }
    const std::string& Password() const { return fPassword; }
    int Port() const { return fPort; }

private:
    // Binding port 0 makes the kernel pick a free port; getsockname reads which one before the
    // socket is closed.
    static int FreePort() {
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
    // A successful connect means the server is accepting on fPort.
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
    // Starts a program with this server's root and lock folder, its output in a file of the root.
    pid_t Spawn(std::vector<std::string> AArgs, const char* ALog) const {
        std::vector<std::string> env;
        // Existing FIREBIRD and FIREBIRD_LOCK entries are dropped, so the two added below are the
        // only ones.
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (!v.starts_with("FIREBIRD=") && !v.starts_with("FIREBIRD_LOCK=")) env.emplace_back(v);
        }
        env.push_back("FIREBIRD=" + fRoot.string());
        env.push_back("FIREBIRD_LOCK=" + (fRoot / "lock").string());
        std::vector<char*> argv, envp;
        // The pointers point into AArgs and env, which live until posix_spawnp returns; both
        // arrays end with nullptr as exec requires.
        for (auto& a : AArgs) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string log = (fRoot / ALog).string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // stdin reads /dev/null, stdout goes to the log file, and stderr is made a copy of stdout.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = 0;
        // posix_spawnp searches PATH, which lets "isql-fb" be given without a directory.
        int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) throw std::runtime_error(std::string("could not start ") + argv[0]);
        return pid;
    }
    void Stop() {
        // A pid of 0 means not started or already stopped, so calling Stop twice does nothing the
        // second time.
        if (fPid <= 0) return;
        ::kill(fPid, SIGKILL);
        ::waitpid(fPid, nullptr, 0);
        // Reset after reaping, so the destructor's call after an early Stop is a no-op.
        fPid = 0;
    }

    std::filesystem::path fRoot;
    int fPort;
    std::string fPassword;
    pid_t fPid = 0;
};

} // namespace kv::test
