/*
 * Starts a program with posix_spawnp, with its standard input on /dev/null and its standard output
 * and error on two close-on-exec pipes. A single loop in Run polls both pipes and feeds each read
 * to a TLineBuffer, which turns the bytes into UTF-8 lines for the callbacks. The same loop checks
 * the child with a non-blocking waitpid. A cancel or the silence check starts termination, which
 * escalates from SIGTERM to SIGKILL after KillGrace. TFd closes descriptors on every exit path,
 * exceptions included, and ChildEnvironment and Pointers build the argv and envp arrays for the
 * spawn.
 */
#include "process/ProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "base/KvException.hpp"
#include "services/KvStrings.hpp"

extern char** environ;

namespace kv {

namespace {

using TClock = std::chrono::steady_clock;

// Bytes of one stream, handed over line by line: a character split between two reads
// is whole again before it is decoded.
class TLineBuffer {
public:
    explicit TLineBuffer(const TProcessRunner::TLineProc& AProc, std::string* ACollect = nullptr)
        : fProc(AProc), fCollect(ACollect) {}
    // Appends the chunk and emits every complete line, keeping the tail after the last '\n' in
    // fPending. For example, pending "ab" plus "c\nd\n\ne" emits "abc", "d" and "", and keeps "e".
    void Add(const char* AData, size_t ASize) {
        fPending.append(AData, ASize);
        size_t start = 0;
        for (size_t nl; (nl = fPending.find('\n', start)) != std::string::npos; start = nl + 1)
            Emit(std::string_view(fPending).substr(start, nl - start));
        fPending.erase(0, start);
    }
    // Clearing makes a second call a no-op. Run relies on this, since it finishes each buffer when
    // its pipe closes and again after the loop.
    void Finish() {
        if (!fPending.empty()) Emit(fPending);
        fPending.clear();
    }

private:
    // Drops one trailing CR so that CR LF lines match LF lines. The collected copy gets a '\n'
    // back, so StdErr has one after every line.
    void Emit(std::string_view ALine) {
        if (!ALine.empty() && ALine.back() == '\r') ALine.remove_suffix(1);
        std::string line = Utf8OrCp1252ToUtf8(ALine);
        if (fCollect) *fCollect += line + "\n";
        if (fProc) fProc(line);
    }
    // Held by reference, so the runner's callback member must outlive this buffer, which it does
    // within Run.
    const TProcessRunner::TLineProc& fProc;
    std::string* fCollect;
    std::string fPending;
};

// Closes its descriptor on destruction, so pipe ends opened before a throw in Run are released. An
// early Close leaves nothing for the destructor to do.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fFd; }
    void Close() {
        if (fFd >= 0) ::close(fFd);
        fFd = -1;
    }

private:
    int fFd = -1;
};

// Copies each caller variable whose name is not overridden, then appends the overrides in name
// order. For a name that appears twice in AExtra, the map keeps the first pair. For example,
// PATH=/bin and HOME=/h with {HOME, x} give PATH=/bin and HOME=x.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& AExtra) {
    std::map<std::string, std::string> over(AExtra.begin(), AExtra.end());
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        if (!over.count(std::string(v.substr(0, v.find('='))))) env.emplace_back(v);
    }
    for (const auto& [k, v] : over) env.push_back(k + "=" + v);
    return env;
}

} // namespace

// The pointers point into the strings' own buffers, so AStrings must not grow or be destroyed
// while they are used.
std::vector<char*> Pointers(std::vector<std::string>& AStrings) {
    std::vector<char*> r;
    for (auto& s : AStrings) r.push_back(s.data());
    r.push_back(nullptr);
    return r;
}

std::string TProcessResult::Describe() const {
    std::string r = Exited ? "status " + std::to_string(ExitStatus) : "sinal " + std::to_string(Signal);
    if (Cancelled) r += " (cancelado)";
    if (TimedOut) r += " (sem resposta)";
    return r;
}

TProcessResult TProcessRunner::Run() {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw Exception("pipe: " + std::string(std::strerror(errno)));
    TFd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) throw Exception("pipe: " + std::string(std::strerror(errno)));
    TFd errRead(err[0]), errWrite(err[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 actions clear close-on-exec on descriptors 1 and 2, while the original pipe
    // descriptors still close at exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (DiscardStdOut) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
    std::vector<std::string> argv{Program};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<std::string> env = ChildEnvironment(Environment);
    auto argvp = Pointers(argv), envp = Pointers(env);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, Program.c_str(), &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number rather than setting errno. The TFd objects close all
    // four pipe ends on this throw.
    if (rc != 0) throw Exception("Não foi possível executar " + Program + ": " + std::strerror(rc));
    // Our copies of the write ends go, so end of file arrives when the child's do.
    outWrite.Close();
    errWrite.Close();

    TProcessResult result;
    // Only standard error is collected into the result; standard output goes to its callback
    // alone.
    TLineBuffer outLines(OnStdOutLine), errLines(OnStdErrLine, &result.StdErr);
    struct TStream {
        TFd* Fd;
        TLineBuffer* Lines;
        bool Open = true;
    } streams[2] = {{&outRead, &outLines}, {&errRead, &errLines}};

    auto lastOutput = TClock::now();
    TClock::time_point termSent{};
    bool terminating = false, reaped = false;
    int status = 0;
    auto terminate = [&] {
        if (terminating) return;
        terminating = true;
        termSent = TClock::now();
        ::kill(pid, SIGTERM);
    };
    char buf[65536];
    while (!reaped || streams[0].Open || streams[1].Open) {
        pollfd fds[2];
        nfds_t n = 0;
        TStream* polled[2];
        for (auto& s : streams)
            if (s.Open) {
                fds[n] = {s.Fd->Get(), POLLIN, 0};
                polled[n++] = &s;
            }
        // Once the child is gone, what is left in the pipes is read without waiting (a
        // grandchild may still hold them open).
        int timeout = reaped ? 0 : int(PollInterval.count());
        int ready = ::poll(fds, n, timeout);
        // An interrupted poll leaves ready negative, so no read is tried and the pass goes on to
        // the child checks.
        if (ready < 0 && errno != EINTR) break;
        bool drained = reaped && ready == 0;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            // POLLHUP or POLLERR alone still leads to a read, which then returns 0 or an error and
            // closes that stream.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                polled[i]->Lines->Add(buf, size_t(got));
                // Output on either stream resets the silence watchdog.
                lastOutput = TClock::now();
            } else if (got == 0 || errno != EINTR) {
                polled[i]->Open = false;
                polled[i]->Lines->Finish();
            }
        }
        // Breaks only after this pass's reads, so data already waiting when the child ended is
        // still handed over.
        if (drained) break;
        if (!reaped) {
            // Checked after reading, so the timeout drops to zero only after one full pass has
            // read what was ready.
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) reaped = true;
        }
        if (reaped) continue;
        if (!terminating && ShouldCancel && ShouldCancel()) {
            result.Cancelled = true;
            terminate();
        }
        if (!terminating && SilenceTimeout.count() > 0 && TClock::now() - lastOutput > SilenceTimeout) {
            result.TimedOut = true;
            terminate();
        }
        // Once the grace has passed, SIGKILL is sent again on every pass until waitpid reaps the
        // child.
        if (terminating && TClock::now() - termSent > KillGrace) ::kill(pid, SIGKILL);
    }
    outLines.Finish();
    errLines.Finish();
    // Waits with blocking only when the loop left early through a poll error other than EINTR.
    if (!reaped) ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.Exited = true;
        result.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
    return result;
}

} // namespace kv
