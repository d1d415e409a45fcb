/*
 * Runs test programs as child processes and drives a real KvMainServer. The constructor builds an
 * installation folder holding configuration files, package files and module plug-ins. It runs the
 * server with --create-database once, and once more for each tenant, then starts it with
 * --port-file and polls about ten seconds for the port. RunProgram waits for a child and returns
 * its exit code, optionally capturing stdout and stderr together. Terminate sends SIGTERM and
 * reaps the server; the destructor calls it and removes the folder.
 */
#include "MainServerProcess.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "KvTestSupport.hpp"

namespace kvtest {

namespace fs = std::filesystem;

namespace {

// Program and plug-in paths come from KV_BIN_DIR; without it the constructor throws before any
// process starts.
fs::path BinDir() {
    const char* d = std::getenv("KV_BIN_DIR");
    if (!d) throw std::runtime_error("KV_BIN_DIR not set");
    return d;
}

// The program dies with the test: a test that crashes must not leave a server holding the
// output that ctest waits on.
pid_t Spawn(const std::vector<std::string>& AArgs, int AOutput = -1, const fs::path& AWorkDir = {}) {
    // argv points into the caller's strings, which stay alive until execv; the const_cast only
    // matches execv's signature.
    std::vector<char*> argv;
    for (const auto& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The pid is read before fork so the child can tell if the parent died before PR_SET_PDEATHSIG
    // took hold.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    // AArgs must not be empty, since its first entry is the program path given to execv.
    if (pid < 0) throw std::runtime_error("cannot start " + AArgs[0]);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // stdout and stderr share one descriptor, and exit code 127 marks any failure in the child
        // before or during exec.
        if (AOutput >= 0 && (::dup2(AOutput, 1) < 0 || ::dup2(AOutput, 2) < 0)) ::_exit(127);
        if (!AWorkDir.empty() && ::chdir(AWorkDir.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

int RunProgram(const std::vector<std::string>& AArgs, std::string* AOutput, const fs::path& AWorkDir) {
    // The output goes to an unlinked file: a pipe would fill while nobody reads it.
    FILE* out = AOutput ? std::tmpfile() : nullptr;
    if (AOutput && !out) throw std::runtime_error("no temporary file");
    pid_t pid = Spawn(AArgs, out ? ::fileno(out) : -1, AWorkDir);
    int status = 0;
    // Blocks until the child ends; the output is read only afterwards.
    waitpid(pid, &status, 0);
    if (out) {
        // The child wrote through the same open file, so the offset sits at the end and must be
        // rewound before reading.
        std::rewind(out);
        AOutput->clear();
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) AOutput->append(buf, n);
        std::fclose(out);
    }
    // A child ended by a signal yields -1 instead of an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TMainServerProcess::TMainServerProcess(const std::vector<std::string>& ASettings,
                                       const std::vector<std::string>& ATenants,
                                       const std::vector<std::string>& AModules) {
    fDir = kv::test::MakeTempDir("kvmainserver");
    fs::create_directories(fDir / "modules");
    for (const auto& m : AModules) fs::copy_file(BinDir() / m, fDir / "modules" / m);
    // The server reads the database name and user from conn.conf.
    std::ofstream(fDir / "conn.conf") << "Database=Kv.FDB\nUser_Name=SYSDBA\n";
    {
        std::ofstream conf(fDir / "KvMainServer.conf");
        // Port=0 leaves the choice of port to the server, which reports it through the port file.
        // The login settings give a 20 ms failure delay and 0 for the throttle setting.
        conf << "ListenAddress=127.0.0.1\nPort=0\nLoginFailureDelayMs=20\nLoginThrottleFailures=0\n";
        for (const auto& s : ASettings) conf << s << "\n";
    }
    std::ofstream(fDir / "SystemInfo.xml") << kSystemInfo;
    fs::create_directories(fDir / "pacotes");
    // Nine bytes including a NUL and 0xFF, written in binary with an explicit length so the NUL is
    // kept.
    std::ofstream(fDir / "pacotes" / "cliente.bin", std::ios::binary) << std::string("\x00\x01\xFFpacote", 9);
    // outro.bin is not listed in kSystemInfo.
    std::ofstream(fDir / "pacotes" / "outro.bin") << "not published";
    fs::create_directories(fDir / "pacotes" / "modules");
    std::ofstream(fDir / "pacotes" / "modules" / "servidor.so") << "server only";
    fs::create_directories(fDir / "client" / "pacotes" / "modules");
    std::ofstream(fDir / "client" / "pacotes" / "modules" / "modulo.so") << "client plug-in";

    ::setenv("KV_ADMIN_LOGIN", kAdmin, 1);
    ::setenv("KV_ADMIN_PASSWORD", kAdminPassword, 1);
    std::string server = (BinDir() / "KvMainServer").string();
    // The admin login and password reach the creation runs through the environment. Only the
    // password is removed afterwards; the login stays set.
    if (RunProgram({server, "--dir", fDir.string(), "--create-database"}) != 0)
        throw std::runtime_error("database creation failed");
    for (const auto& t : ATenants)
        if (RunProgram({server, "--dir", fDir.string(), "--create-database", "--customer", t}) != 0)
            throw std::runtime_error("tenant database creation failed");
    ::unsetenv("KV_ADMIN_PASSWORD");

    fs::path portFile = fDir / "port";
    fPid = Spawn({server, "--dir", fDir.string(), "--port-file", portFile.string()});
    // Polls every 10 ms, up to 1000 times. If the server exits first, it is reaped and its log
    // goes into the exception.
    for (int i = 0; i < 1000 && !fs::exists(portFile); ++i) {
        int status;
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            fPid = -1;
            throw std::runtime_error("KvMainServer ended at start:\n" + LogText());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the file never appeared, the read leaves fPort at 0 and the check below throws.
    std::ifstream(portFile) >> fPort;
    if (!fPort) throw std::runtime_error("KvMainServer did not report its port");
}

TMainServerProcess::~TMainServerProcess() {
    Terminate();
    std::error_code ec;
    // Errors from removing the folder are discarded through ec.
    fs::remove_all(fDir, ec);
}

int TMainServerProcess::Terminate() {
    // Already ended or never started: nothing to signal.
    if (fPid < 0) return -1;
    ::kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
    fPid = -1;
    // Ended by a signal rather than exiting: -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

kv::TRpcClientSettings TMainServerProcess::ClientSettings() const {
    kv::TRpcClientSettings s;
    s.Port = fPort;
    s.CaFile = Certificate().string();
    return s;
}

// A missing log file gives an empty string.
std::string TMainServerProcess::LogText() const {
    std::ifstream in(fDir / "Logs" / "KvMainServer.log");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace kvtest
