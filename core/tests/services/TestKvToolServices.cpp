// kvtool sha1 / compress / decompress as a publisher runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "TempDir.hpp"
#include "services/CompactDescompact.hpp"

// environ is passed to posix_spawn so that kvtool runs with the test's environment.
extern char** environ;

namespace {

// Status is the exit code, or -1 when the child did not exit normally. Out and Err hold everything
// written to stdout and stderr.
struct TRun { int Status; std::string Out, Err; };

class KvTool : public TempDirTest {
protected:
    // Runs kvtool with stdin from `input` (a file of the test folder, or none).
    TRun Run(std::vector<std::string> args, const std::string& input = "") {
        const char* bin = std::getenv("KV_BIN_DIR");
        // Without KV_BIN_DIR, the binary is looked up in the current working folder.
        std::string exe = std::string(bin ? bin : ".") + "/kvtool";
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        // argv points into the strings held by args, so args must outlive the posix_spawn call.
        // The list ends with nullptr, as exec requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Descriptors 0, 1 and 2 are reopened in the child. stdin comes from the named test file
        // or /dev/null, and stdout and stderr go to files in the test folder that are truncated on
        // each run.
        posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : Path(input).c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // A failed spawn is reported together with the executable path it tried.
        EXPECT_EQ(rc, 0) << exe;
        int status = 0;
        waitpid(pid, &status, 0);
        TRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read("stdout"), Read("stderr")};
        // The capture files are removed after reading so they never appear in Names() in later
        // checks.
        std::filesystem::remove(Path("stdout"));
        std::filesystem::remove(Path("stderr"));
        return r;
    }
};

} // namespace

TEST_F(KvTool, Sha1OfFileAndStandardInput) {
    Write("abc.txt", "abc");
    const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
    EXPECT_EQ(Run({"sha1", Path("abc.txt")}).Out, abc + "\n");
    // "-" makes kvtool read the data from standard input, which Run fills from abc.txt.
    EXPECT_EQ(Run({"sha1", "-"}, "abc.txt").Out, abc + "\n");
    // A third argument is the expected digest, and an upper-case hex digest still counts as a
    // match.
    EXPECT_EQ(Run({"sha1", Path("abc.txt"), "A9993E364706816ABA3E25717850C26C9CD0D89D"}).Status, 0);

    struct Bad { std::vector<std::string> args; const char* err; };
    const Bad bad[] = {
        {{"sha1", Path("missing")}, "No such file"},
        {{"sha1", Path("abc.txt"), "a9993e36"}, "not a SHA-1 digest"},
        {{"sha1", Path("abc.txt"), std::string(40, 'g')}, "not a SHA-1 digest"},
        {{"sha1", Path("abc.txt"), std::string(40, '0')}, "digest mismatch"},
        {{"sha1"}, "usage"},
    };
    // Each bad case must fail with a non-zero status, name its problem on stderr and print nothing
    // on stdout. A 40-character digest of valid hex that differs gives "digest mismatch", while a
    // short one or one with non-hex characters is refused as malformed.
    for (const auto& b : bad) {
        TRun r = Run(b.args);
        EXPECT_NE(r.Status, 0) << b.err;
        EXPECT_NE(r.Err.find(b.err), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}

TEST_F(KvTool, CompressAndDecompress) {
    std::string data(50000, 'x');
    Write("in.txt", data);
    ASSERT_EQ(Run({"compress", Path("in.txt"), Path("in.z")}).Status, 0);
    // The file kvtool writes must decode with the library's DescompactBytes, so the tool and the
    // library share one format.
    EXPECT_EQ(kv::DescompactBytes(Read("in.z")), data);
    TRun r = Run({"decompress", Path("in.z"), Path("out.txt")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Read("out.txt"), data);
    // The decompress report on stdout carries the output size as a JSON-style field.
    EXPECT_NE(r.Out.find("\"output_bytes\":50000"), std::string::npos) << r.Out;
}

TEST_F(KvTool, BadInputWritesNothing) {
    std::string z = kv::CompactBytes(std::string(50000, 'x'));
    // Half of a valid compressed stream gives the incomplete-data error, while arbitrary bytes
    // give the invalid-data error.
    Write("trunc.z", z.substr(0, z.size() / 2));
    Write("junk.z", "junk");
    Write("keep.txt", "previous");
    struct Case { std::vector<std::string> args; const char* err; };
    const Case cases[] = {
        {{"decompress", Path("junk.z"), Path("new.txt")}, "Dados compactados inválidos"},
        {{"decompress", Path("trunc.z"), Path("new.txt")}, "Dados compactados incompletos"},
        {{"decompress", Path("junk.z"), Path("keep.txt")}, "Dados compactados inválidos"},
        {{"decompress", Path("missing.z"), Path("new.txt")}, "missing.z"},
        {{"compress", Path("missing.txt"), Path("new.z")}, "missing.txt"},
    };
    for (const auto& c : cases) {
        TRun r = Run(c.args);
        EXPECT_NE(r.Status, 0);
        EXPECT_NE(r.Err.find(c.err), std::string::npos) << r.Err;
    }
    EXPECT_EQ(Read("keep.txt"), "previous");
    // No failing case creates an output file, and keep.txt keeps its old contents.
    EXPECT_EQ(Names(), (std::vector<std::string>{"junk.z", "keep.txt", "trunc.z"}));
}
