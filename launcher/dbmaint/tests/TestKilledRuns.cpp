// kvtool's backups and restores killed with SIGKILL, with gbak and everything they started, at
// each step: while gbak writes and once it has finished, before the next step. Afterwards no
// file is named like a backup that is not a verified one, the database is whole, and the next
// run leaves nothing of the killed one behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "BigDatabase.hpp"
#include "KvTestSupport.hpp"
#include "services/KvFiles.hpp"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path BinDir() { return std::getenv("KV_BIN_DIR"); }

int64_t Count(const fs::path& ADatabase, const char* ATable) {
    db::TFbConnectParams p;
    p.Database = ADatabase.string();
    return test::QueryNumber(p, std::string("select count(*) from ") + ATable);
}

// A gbak in front of the real one: on its call number KV_STOP_CALL it lets the test know, once
// gbak has written part of its output ("writing") or has finished ("finished"), then waits for
// the kill.
fs::path StoppingGbak() {
    fs::path dir = test::TestRoot() / "stopping-gbak";
    fs::create_directories(dir);
    std::ofstream(dir / "gbak") << R"(#!/bin/sh
n=$(( $(cat "$KV_STEP_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo $n > "$KV_STEP_DIR/calls"
[ "$n" = "${KV_STOP_CALL:-0}" ] || exec /usr/bin/gbak "$@"
for last; do :; done
if [ "$KV_STOP_WHEN" = writing ]; then
    /usr/bin/gbak "$@" &
    while [ ! -s "$last" ]; do sleep 0.01; done
else
    /usr/bin/gbak "$@"
fi
touch "$KV_STEP_DIR/reached"
sleep 600
)";
    fs::permissions(dir / "gbak", fs::perms::owner_all);
    return dir;
}

// kvtool in a session of its own, so a kill reaches gbak and the wrapper too.
pid_t StartKvtool(const std::vector<std::string>& AArgs, const fs::path& AStepDir, int AStopCall, const char* AWhen) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("PATH=")) env.emplace_back(*e);
    env.push_back("PATH=" + StoppingGbak().string() + ":" + std::getenv("PATH"));
    env.push_back("KV_STEP_DIR=" + AStepDir.string());
    env.push_back("KV_STOP_CALL=" + std::to_string(AStopCall));
    env.push_back(std::string("KV_STOP_WHEN=") + AWhen);
    std::vector<std::string> args{(BinDir() / "kvtool").string(), "db"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (AStepDir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("kvtool did not start");
    return pid;
}

int WaitFor(pid_t APid) {
    int status = 0;
    waitpid(APid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::set<std::string> Names(const fs::path& AFolder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AFolder, ec)) names.insert(e.path().filename().string());
    return names;
}

struct TStep {
    const char* Command;   // backup or restore
    int Call;              // which gbak run of the command: 1 backs up or restores, 2 verifies a backup
    const char* When;
};

TEST(KilledRuns, LeaveNoFalseBackupAndNoLeftoversAfterTheNextRun) {
    const fs::path folder = test::TestRoot() / "instalacao";
    const fs::path database = folder / "Kv.FDB";
    const fs::path backups = folder / "backup";
    fs::create_directories(backups);
    fs::copy_file(test::BigDatabase(), database);
    fs::remove(test::BigDatabase());
    const fs::path source = test::TestRoot() / "fonte.fbk";
    ASSERT_EQ(WaitFor(StartKvtool({"backup", database.string(), source.string()}, test::TestRoot(), 0, "")), 0);

    const TStep steps[] = {
        {"backup", 1, "writing"},  {"backup", 1, "finished"}, {"backup", 2, "writing"},
        {"backup", 2, "finished"}, {"restore", 1, "writing"}, {"restore", 1, "finished"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.Command) + " killed at gbak run " + std::to_string(step.Call) + ", " + step.When);
        fs::path stepDir = test::TestRoot() / "step";
        fs::remove_all(stepDir);
        fs::create_directories(stepDir);
        std::set<std::string> before = Names(backups), beside = Names(folder);
        std::vector<std::string> args = std::string(step.Command) == "backup"
                                            ? std::vector<std::string>{"backup", database.string()}
                                            : std::vector<std::string>{"restore", source.string(), database.string()};
        pid_t pid = StartKvtool(args, stepDir, step.Call, step.When);
        for (int i = 0; i < 3000 && !fs::exists(stepDir / "reached"); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(stepDir / "reached")) << ReadFile((stepDir / "out").string());
        ::kill(-pid, SIGKILL);
        WaitFor(pid);
        // gbak is not our child: it holds the database until it is gone too.
        for (int i = 0; i < 500 && ::kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);

        // Whatever the killed run left, no new name ends in .FBK and the database is whole.
        for (const auto& n : Names(backups)) {
            if (!before.count(n)) EXPECT_FALSE(n.ends_with(".FBK")) << n;
        }
        EXPECT_EQ(Count(database, "DADOS"), test::kBigRows);

        // The next run of the same command works and takes the leftovers away.
        fs::remove_all(stepDir);
        fs::create_directories(stepDir);
        ASSERT_EQ(WaitFor(StartKvtool(args, stepDir, 0, "")), 0) << ReadFile((stepDir / "out").string());
        std::set<std::string> after = Names(backups);
        for (const auto& n : after) {
            if (!before.count(n)) EXPECT_TRUE(n.ends_with(".FBK")) << n;
        }
        EXPECT_EQ(Names(folder), beside);
        EXPECT_EQ(Count(database, "DADOS"), test::kBigRows);
    }
}

} // namespace
} // namespace kv
