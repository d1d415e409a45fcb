/*
 * Tests TMoveJournal in a temporary installation folder with its updtFiles stage. Names with
 * separators round-trip through Save and Load. A failed Apply puts every file back and keeps the
 * journal for a later pass, and a replay counts files already moved as done. Moves onto another
 * file system are copied and undone like renames.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "KvTestSupport.hpp"
#include "base/KvException.hpp"
#include "services/KvFiles.hpp"
#include "updater/MoveJournal.hpp"

using namespace kv;
namespace fs = std::filesystem;

namespace {
class MoveJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = kv::test::MakeTempDir("kv_journal");
        fs::create_directories(fDir / "updtFiles");
    }
    void TearDown() override {
        // Owner permissions are given back before remove_all, so a folder left without them can
        // still be emptied.
        fs::permissions(fDir, fs::perms::owner_all);
        fs::remove_all(fDir);
    }
    void Write(const fs::path& ARel, const std::string& AText) {
        fs::create_directories((fDir / ARel).parent_path());
        WriteFileAtomic((fDir / ARel).string(), AText, 0644);
    }
    std::string Read(const fs::path& ARel) { return ReadFile((fDir / ARel).string()); }
    fs::path fDir;
};
} // namespace

TEST_F(MoveJournalTest, NamesWithSeparatorsSurviveTheJournal) {
    TMoveJournal j(fDir);
    // "=", a line break and a leading "@" in names must all come back unchanged, and so must the
    // flag marking the package list line.
    std::vector<TMoveLine> lines{{"updtFiles/a=b", "docs/a=b @x", false},
                                 {"updtFiles/line\nbreak", "@lead", false},
                                 {"updtFiles/SystemInfo.xml", "SystemInfo.xml", true}};
    j.Save(lines);
    auto back = j.Load();
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].Source, lines[i].Source);
        EXPECT_EQ(back[i].Destination, lines[i].Destination);
        EXPECT_EQ(back[i].PackageList, lines[i].PackageList);
    }
    // A hand-written MoveFiles.txt whose destination climbs out of the installation makes Load
    // throw rather than return the line.
    Write("MoveFiles.txt", "updtFiles/x=../../etc/passwd\n");
    EXPECT_THROW(j.Load(), Exception);
}

TEST_F(MoveJournalTest, FailedMoveIsUndoneAndTheJournalKeptWhole) {
    Write("updtFiles/a.so", "new a");
    Write("updtFiles/n.txt", "new n");
    Write("updtFiles/b.txt", "new b");
    Write("updtFiles/SystemInfo.xml", "new list");
    Write("SystemInfo.xml", "old list");
    Write("lib/a.so", "old a");
    // "docs" is a file, so b.txt cannot get its folder.
    Write("docs", "in the way");
    TMoveJournal j(fDir);
    j.Save({{"updtFiles/a.so", "lib/a.so", false},
            {"updtFiles/n.txt", "lib/n.txt", false},
            {"updtFiles/b.txt", "docs/b.txt", false},
            {"updtFiles/SystemInfo.xml", "SystemInfo.xml", true}});
    // The folder failure comes first; the package list line then reports that it waits for the
    // other files, so SystemInfo.xml keeps the old list.
    auto errors = j.Apply();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Falha criar diretório"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("aguarda a movimentação dos demais arquivos"), std::string::npos) << errors[1];
    // The installation is as before: the old file back, the new ones back in the stage.
    EXPECT_EQ(Read("lib/a.so"), "old a");
    EXPECT_FALSE(fs::exists(fDir / "lib/n.txt"));
    EXPECT_FALSE(fs::exists(fDir / "lib/a.so.kvold"));
    EXPECT_EQ(Read("updtFiles/a.so"), "new a");
    EXPECT_EQ(Read("updtFiles/n.txt"), "new n");
    EXPECT_EQ(Read("SystemInfo.xml"), "old list");
    // MoveFiles.Err holds each error on its own line, MoveFiles.~txt exists after the failed pass,
    // and the journal still loads all four lines.
    EXPECT_EQ(Read("MoveFiles.Err"), errors[0] + "\n" + errors[1] + "\n");
    EXPECT_TRUE(fs::exists(fDir / "MoveFiles.~txt"));
    EXPECT_EQ(j.Load().size(), 4u);

    // The next pass, once the way is clear, moves everything and keeps no old file.
    fs::remove(fDir / "docs");
    EXPECT_TRUE(j.Apply().empty());
    EXPECT_EQ(Read("lib/a.so"), "new a");
    EXPECT_EQ(Read("lib/n.txt"), "new n");
    EXPECT_EQ(Read("docs/b.txt"), "new b");
    EXPECT_EQ(Read("SystemInfo.xml"), "new list");
    EXPECT_FALSE(fs::exists(fDir / "lib/a.so.kvold"));
    EXPECT_FALSE(fs::exists(fDir / "SystemInfo.xml.kvold"));
    // A pass without errors removes the journal and leaves MoveFiles.Err empty.
    EXPECT_FALSE(j.Exists());
    EXPECT_EQ(Read("MoveFiles.Err"), "");
}

TEST_F(MoveJournalTest, ReplayCountsFilesAlreadyMovedAsDone) {
    Write("updtFiles/a.so", "new a");
    Write("updtFiles/b.so", "new b");
    Write("lib/b.so", "old b");
    TMoveJournal j(fDir);
    j.Save({{"updtFiles/a.so", "lib/a.so", false}, {"updtFiles/b.so", "lib/b.so", false}});
    // Interrupted after the first rename: the journal still names it.
    fs::create_directories(fDir / "lib");
    fs::rename(fDir / "updtFiles/a.so", fDir / "lib/a.so");
    // Apply finds a.so at its destination and gone from the stage, counts it as moved, and then
    // moves b.so over the old copy.
    EXPECT_TRUE(j.Apply().empty());
    EXPECT_EQ(Read("lib/a.so"), "new a");
    EXPECT_EQ(Read("lib/b.so"), "new b");

    // A staged file that is gone with nothing in place is an error; an interrupted pass's file
    // with its old copy kept is undone with the rest.
    Write("updtFiles/c.so", "new c");
    Write("lib/c.so.kvold", "old c");
    // c.so is moved by hand while lib/c.so.kvold exists, like a pass interrupted after keeping the
    // old copy; updtFiles/gone has neither a staged file nor a destination.
    j.Save({{"updtFiles/c.so", "lib/c.so", false}, {"updtFiles/gone", "lib/gone", false}});
    fs::rename(fDir / "updtFiles/c.so", fDir / "lib/c.so");
    // The single error names lib/gone. The pass is undone, so c.so returns to the stage with the
    // old copy back in place, and both lines stay in the journal.
    auto errors = j.Apply();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("lib/gone"), std::string::npos);
    EXPECT_EQ(Read("lib/c.so"), "old c");
    EXPECT_EQ(Read("updtFiles/c.so"), "new c");
    EXPECT_EQ(j.Load().size(), 2u);
}

// A folder on another file system: the file is copied, synced and renamed into place, and
// copied back when the pass is undone.
TEST_F(MoveJournalTest, MoveToAnotherFileSystemIsCopiedAndUndoneLikeTheRest) {
    // The folder in /dev/shm is reached through the symlink "outro", so a.so's destination lies on
    // that other file system; without /dev/shm the test is skipped.
    kv::test::TTempDir other("/dev/shm/kv_journal");
    if (fs::status(other.Path()).type() != fs::file_type::directory) GTEST_SKIP() << "no /dev/shm";
    fs::create_directory_symlink(other.Path(), fDir / "outro");
    Write("updtFiles/a.so", "new a");
    Write("updtFiles/b.txt", "new b");
    Write("outro/a.so", "old a");
    Write("docs", "in the way");
    TMoveJournal j(fDir);
    j.Save({{"updtFiles/a.so", "outro/a.so", false}, {"updtFiles/b.txt", "docs/b.txt", false}});
    // docs/b.txt fails as before, so the copied a.so is undone: the old file returns on the other
    // file system and the new one returns to the stage.
    EXPECT_EQ(j.Apply().size(), 1u);
    EXPECT_EQ(Read("outro/a.so"), "old a");
    EXPECT_EQ(Read("updtFiles/a.so"), "new a");

    fs::remove(fDir / "docs");
    EXPECT_TRUE(j.Apply().empty());
    EXPECT_EQ(Read("outro/a.so"), "new a");
    EXPECT_FALSE(fs::exists(fDir / "updtFiles/a.so"));
    // Only a.so may remain in the other folder, with no temporary or old copy left there.
    for (const auto& e : fs::directory_iterator(other.Path()))
        EXPECT_EQ(e.path().filename(), "a.so") << "left behind: " << e.path();
}
