#pragma once
// Runs a tool as a child process without a shell: an argument vector, standard input
// from /dev/null (a tool that asks a question gets end of file instead of waiting),
// standard output and error drained together with poll and handed over as whole lines.
// A cancel or the watchdog ends the child with SIGTERM, then SIGKILL after a grace
// period. One runner serves one run at a time on the caller's thread.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TProcessResult {
    bool Exited = false;   // ended by itself through exit(); ExitStatus holds its status
    int ExitStatus = -1;
    int Signal = 0;        // the signal that ended it, 0 when it exited
    bool Cancelled = false;
    bool TimedOut = false; // the watchdog ended it
    std::string StdErr;    // everything it wrote to standard error, as UTF-8 lines

    // Exited by itself with status 0.
    bool Succeeded() const { return Exited && ExitStatus == 0; }
    // "status 1", "signal 9 (cancelado)" …, for messages.
    std::string Describe() const;
};

class TProcessRunner {
public:
    using TLineProc = std::function<void(std::string_view ALine)>;

    // Program (searched along PATH when it has no '/') and its arguments, argv[0] excluded.
    std::string Program;
    std::vector<std::string> Args;
    // Added to (or replacing in) the caller's environment for the child.
    std::vector<std::pair<std::string, std::string>> Environment;
    // Each line of standard output or error, without its line end; bytes that are not UTF-8
    // are read as Windows-1252. Called on the caller's thread.
    TLineProc OnStdOutLine, OnStdErrLine;
    // Standard output goes to /dev/null unread (no lines; the watchdog hears standard error only).
    bool DiscardStdOut = false;
    // Asked between reads (at least every PollInterval); true ends the child.
    std::function<bool()> ShouldCancel;
    // The child is ended when it writes nothing for this long; zero waits forever.
    std::chrono::milliseconds SilenceTimeout{0};
    // Time between SIGTERM and SIGKILL.
    std::chrono::milliseconds KillGrace{std::chrono::seconds(5)};
    std::chrono::milliseconds PollInterval{100};

    // Runs the child to its end. A child that cannot be started raises an Exception
    // naming the program and the system's reason.
    TProcessResult Run();
};

// The null-terminated pointer array that exec and posix_spawn take, into AStrings (which must
// outlive it).
std::vector<char*> Pointers(std::vector<std::string>& AStrings);

} // namespace kv
