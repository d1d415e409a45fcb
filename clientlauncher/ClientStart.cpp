/*
 * Starts the client program and finds its processes. ClientArguments builds the command line from
 * the login. StartProgram spawns a program in its own folder with a pipe as its standard input and
 * writes the given lines to it, so the passwords travel through the pipe, not the command line.
 * RunningClients scans /proc for this user's processes running the folder's client.
 * ApplyNewLauncher puts a fetched new launcher in place of the running one and executes it.
 */
#include "clientlauncher/ClientStart.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "clientlauncher/Updater.hpp"
#include "base/KvException.hpp"
#include "services/KvStrings.hpp"

extern char** environ;

namespace kv {

namespace fs = std::filesystem;

std::vector<std::string> ClientArguments(const fs::path& ABase, const TLoginSettings& ALogin) {
    std::vector<std::string> args{"--dir", ABase.string(), "--host", ALogin.HostName, "--port", ALogin.Port,
                                  "--user", ALogin.UserName};
    // A blank or spaces-only CustomerID adds nothing; otherwise its trimmed value follows
    // "--customer".
    if (!Trim(ALogin.CustomerID).empty()) {
        args.push_back("--customer");
        args.push_back(Trim(ALogin.CustomerID));
    }
    // The trust the launcher's login established: the client never asks again.
    if (!ALogin.CaFile.empty()) {
        // A CA file wins over a pinned fingerprint; at most one of the two is passed.
        args.push_back("--ca");
        args.push_back(ALogin.CaFile);
    } else if (!ALogin.PinFor().empty()) {
        args.push_back("--fingerprint");
        args.push_back(ALogin.PinFor());
    }
    return args;
}

pid_t StartProgram(const fs::path& AProgram, const std::vector<std::string>& AArgs,
                   const std::vector<std::string>& AInput) {
    std::string program = AProgram.string();
    // argv holds the program path, then copies of the arguments, then the null that posix_spawn
    // requires. The copies give writable char pointers.
    std::vector<char*> argv{program.data()};
    std::vector<std::string> args = AArgs;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child. The dup2 onto standard input gives the
    // child a descriptor without that flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw Exception("Não foi possível iniciar " + program + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    std::string dir = AProgram.parent_path().string();
    // The child runs in the program's folder; an empty parent means the current folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.empty() ? "." : dir.c_str());
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (rc != 0) {
        ::close(pipeFds[1]);
        throw Exception("Não foi possível iniciar " + program + ": " + std::strerror(rc));
    }
    // A program that ends without reading its input must not end the launcher by SIGPIPE.
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    std::string text;
    for (const auto& line : AInput) text += line + "\n";
    // Writes until all the text is sent. It retries on EINTR and continues after a short write; an
    // error or a zero-byte write stops early.
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = ::write(pipeFds[1], text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += std::size_t(n);
    }
    // The buffer holding the passwords is overwritten before it is freed.
    std::fill(text.begin(), text.end(), '\0');
    ::close(pipeFds[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    return pid;
}

pid_t StartClient(const fs::path& ABase, const TLoginSettings& ALogin) {
    bool tenant = !Trim(ALogin.CustomerID).empty();
    // Input lines: the user's password, then the customer password, or an empty line when there is
    // no customer.
    return StartProgram(ABase / kClientProgram, ClientArguments(ABase, ALogin),
                        {ALogin.Password, tenant ? ALogin.CustomerPwd : ""});
}

std::vector<pid_t> RunningClients(const fs::path& ABase) {
    std::vector<pid_t> pids;
    std::error_code ec;
    // Canonical form so it compares equal to the resolved target of each process's exe link.
    fs::path wanted = fs::weakly_canonical(ABase / kClientProgram, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Only this user's clients: a launcher run by root must not end other users' work.
        struct stat st{};
        // The owner of /proc/<pid> is the process's user.
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
        std::error_code lec;
        fs::path exe = fs::read_symlink(entry.path() / "exe", lec);
        if (lec) continue;
        // A program replaced by an update is still this folder's client.
        std::string file = exe.string();
        // " (deleted)" is 10 characters, appended by the kernel to the exe link of a removed or
        // replaced file.
        if (file.ends_with(" (deleted)")) file.resize(file.size() - 10);
        if (fs::path(file) == wanted) pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

// Returns empty when there is no new copy. On success execv never returns; any other outcome
// returns an error text.
std::string ApplyNewLauncher(char** argv) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "não foi possível localizar o programa: " + ec.message();
    fs::path fresh = self;
    fresh += kNewLauncherSuffix;
    if (!fs::exists(fresh)) return {};
    // The new copy was checked against the server's digest when it was fetched.
    if (::rename(fresh.c_str(), self.c_str()) != 0) return "falha ao substituir " + self.string() + ": " + std::strerror(errno);
    ::execv(self.c_str(), argv);
    return "falha ao executar " + self.string() + ": " + std::strerror(errno);
}

} // namespace kv
