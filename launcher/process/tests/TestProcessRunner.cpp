// The runner against real children (sh stands in for a tool that misbehaves in each way).
#include <gtest/gtest.h>

#include <signal.h>
#include "KvTestSupport.hpp"

#include "base/KvException.hpp"
#include "process/ProcessRunner.hpp"

using kv::test::ErrorOf;

namespace kv {
namespace {

using namespace std::chrono_literals;

// One child run: its script, whether to cancel once standard output has produced a line, the
// silence timeout, and the expected lines, standard error and ending.
struct TRunCase {
    const char* Name;
    const char* Script;      // run by sh -c
    bool CancelOnFirstLine;  // ask for a cancel once a line arrived
    std::chrono::milliseconds Silence;
    std::vector<std::string> OutLines;
    std::string StdErr;
    bool Exited;
    // Compared with ExitStatus when the case expects an exit, otherwise with Signal.
    int StatusOrSignal;
    bool Cancelled, TimedOut;
};

// Each case gets a fresh runner with a 300 ms grace, so the cases that end by signal finish well
// inside the 10 s bound instead of waiting out sleep 30.
TEST(ProcessRunner, EndsAndReportsEachWay) {
    const std::vector<TRunCase> cases = {
        {"exit status and lines", "echo um; echo dois; exit 3", false, 0ms, {"um", "dois"}, "", true, 3, false, false},
        // A character split between two writes arrives whole; CR LF ends a line too.
        {"split character", "printf 'a\\303'; sleep 0.2; printf '\\251b\\r\\nc'", false, 0ms, {"a\xC3\xA9" "b", "c"}, "",
         true, 0, false, false},
        {"Windows-1252 bytes", "printf 'a\\351\\n'", false, 0ms, {"a\xC3\xA9"}, "", true, 0, false, false},
        {"standard error collected", "echo ruim >&2; exit 1", false, 0ms, {}, "ruim\n", true, 1, false, false},
        // A question gets end of file at once instead of waiting for an answer.
        {"stdin is /dev/null", "read x; echo \"lido:$x:$?\"", false, 0ms, {"lido::1"}, "", true, 0, false, false},
        {"killed by a signal", "kill -9 $$", false, 0ms, {}, "", false, SIGKILL, false, false},
        {"cancel ends with SIGTERM", "echo pronto; exec sleep 30", true, 0ms, {"pronto"}, "", false, SIGTERM, true,
         false},
        // A child that ignores SIGTERM (its grandchild keeps the pipes) still ends.
        {"SIGTERM ignored: SIGKILL", "trap '' TERM; echo pronto; sleep 30 & exec sleep 30", true, 0ms, {"pronto"}, "",
         false, SIGKILL, true, false},
        {"silence watchdog", "echo pronto; exec sleep 30", false, 300ms, {"pronto"}, "", false, SIGTERM, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProcessRunner r;
        r.Program = "sh";
        r.Args = {"-c", c.Script};
        r.KillGrace = 300ms;
        r.SilenceTimeout = c.Silence;
        std::vector<std::string> lines;
        r.OnStdOutLine = [&](std::string_view l) { lines.emplace_back(l); };
        // Cancel is asked for only after the first standard output line, so the child has written
        // before SIGTERM arrives.
        r.ShouldCancel = [&] { return c.CancelOnFirstLine && !lines.empty(); };
        auto start = std::chrono::steady_clock::now();
        TProcessResult res = r.Run();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(lines, c.OutLines);
        EXPECT_EQ(res.StdErr, c.StdErr);
        EXPECT_EQ(res.Exited, c.Exited);
        // The sh -c scripts end through exec, exit or kill, so the status or signal checked is
        // that of the process the runner started.
        EXPECT_EQ(c.Exited ? res.ExitStatus : res.Signal, c.StatusOrSignal);
        EXPECT_EQ(res.Cancelled, c.Cancelled);
        EXPECT_EQ(res.TimedOut, c.TimedOut);
    }
}

TEST(ProcessRunner, ArgumentsReachTheToolUnparsed) {
    TProcessRunner r;
    r.Program = "printf";
    // With no shell in between, ';', '$HOME' and the quotes reach printf as plain characters, and
    // the two arguments fill the two %s.
    r.Args = {"%s|%s\n", "a;echo INJETADO $HOME", "\"b c\""};
    r.Environment = {{"KV_RUNNER_TEST", "1"}};
    std::vector<std::string> lines;
    r.OnStdOutLine = [&](std::string_view l) { lines.emplace_back(l); };
    EXPECT_TRUE(r.Run().Succeeded());
    EXPECT_EQ(lines, std::vector<std::string>{"a;echo INJETADO $HOME|\"b c\""});

    // The same runner is reused, and Environment still holds the test variable, which the child's
    // shell prints.
    r.Program = "sh";
    r.Args = {"-c", "echo $KV_RUNNER_TEST"};
    lines.clear();
    r.Run();
    EXPECT_EQ(lines, std::vector<std::string>{"1"});
}

TEST(ProcessRunner, DiscardedOutputIsNeitherReadNorWaitedFor) {
    TProcessRunner r;
    r.Program = "sh";
    r.Args = {"-c", "echo muito; echo ruim >&2; exit 2"};
    // Even with standard output unread, standard error is still collected and the exit status is
    // still reported.
    r.DiscardStdOut = true;
    std::vector<std::string> lines;
    r.OnStdOutLine = [&](std::string_view l) { lines.emplace_back(l); };
    TProcessResult res = r.Run();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(res.StdErr, "ruim\n");
    EXPECT_EQ(res.ExitStatus, 2);
}

TEST(ProcessRunner, MissingProgramIsAnError) {
    TProcessRunner r;
    r.Program = "kv-no-such-tool";
    // The message carries the system's text for the code that posix_spawnp returned when the
    // program was not found along PATH.
    EXPECT_EQ(ErrorOf([&] { r.Run(); }), "Não foi possível executar kv-no-such-tool: No such file or directory");
}

} // namespace
} // namespace kv
