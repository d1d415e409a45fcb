/*
 * Checks WriteFileAtomic in a temporary folder. The file gets the mode asked for, or keeps the
 * replaced file's mode when kKeepFileMode is passed, with a new file then getting 0644. A writer
 * that throws must leave the old contents and mode as they were, with no extra file left in the
 * folder. Mode reads permission bits through stat.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <sys/stat.h>

#include <optional>
#include <stdexcept>

#include "TempDir.hpp"
#include "services/KvFiles.hpp"

using kv::test::ErrorOf;

using namespace kv;

class KvFiles : public TempDirTest {
protected:
    int Mode(const std::string& name) const {
        struct stat st;
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits. -1 marks a file that stat cannot find.
        return ::stat(Path(name).c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
};

TEST_F(KvFiles, WriteFileAtomicGivesTheModeAskedOrKeepsTheReplacedOne) {
    struct Case {
        std::optional<int> Existing;   // mode of the file replaced; none: a new file
        int Asked;
        int Expected;
    } cases[] = {
        {std::nullopt, kKeepFileMode, 0644},
        {0640, kKeepFileMode, 0640},
        {std::nullopt, 0600, 0600},
        {0644, 0600, 0600},   // a file that now holds a secret is narrowed
        {0600, 0644, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Existing.value_or(-1)) + " " + std::to_string(c.Asked));
        // Each case starts from an empty folder, so a file left by the previous case cannot set
        // the mode.
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
        if (c.Existing) {
            Write("conf", "old");
            ::chmod(Path("conf").c_str(), mode_t(*c.Existing));
        }
        WriteFileAtomic(Path("conf"), "Database=x\n", c.Asked);
        EXPECT_EQ(Read("conf"), "Database=x\n");
        EXPECT_EQ(Mode("conf"), c.Expected);
        // Only "conf" remains, so no temporary file from the replace is left behind.
        EXPECT_EQ(Names(), std::vector<std::string>{"conf"});
    }
}

TEST_F(KvFiles, WriteFileAtomicThatFailsLeavesTheFileAsItWas) {
    Write("conf", "old");
    ::chmod(Path("conf").c_str(), 0640);
    // The callback writes part of its output and then throws. This must abort the replace and let
    // the exception reach the caller.
    EXPECT_THROW(WriteFileAtomic(
                     Path("conf"), [](std::ostream& out) {
                         out << "half";
                         throw std::runtime_error("falhou");
                     },
                     0600),
                 std::runtime_error);
    EXPECT_EQ(Read("conf"), "old");
    EXPECT_EQ(Mode("conf"), 0640);
    EXPECT_EQ(Names(), std::vector<std::string>{"conf"});
    // A folder that does not exist: a clear error naming the file.
    std::string err = ErrorOf<std::exception>([&] { WriteFileAtomic(Path("sem/conf"), "x"); });
    // The error message must contain the full target path.
    EXPECT_NE(err.find(Path("sem/conf")), std::string::npos) << err;
}
