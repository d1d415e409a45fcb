#include <gtest/gtest.h>

#include "../services/TempDir.hpp"
#include "KvTestSupport.hpp"
#include "dataobjects/BaseDataObject.hpp"
#include "base/KvException.hpp"
#include "plugin/PluginLoader.hpp"
#include "services/KvFiles.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

class PluginLoader : public TempDirTest {};

TEST_F(PluginLoader, ListsTheSharedObjectsOfAFolderInNameOrder) {
    for (const char* f : {"b.so", "a.so", "notes.txt", "c.so.bak"}) Write(f, "");
    std::filesystem::create_directory(Dir / "d.so");
    std::vector<std::string> names;
    for (const auto& p : ListPlugins(Dir)) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_TRUE(ListPlugins(Dir / "missing").empty());
}

TEST_F(PluginLoader, AFileThatIsNoLibraryNamesItselfAndTheLoadersReason) {
    Write("broken.so", "not an ELF file");
    std::string m = ErrorOf([&] { LoadPlugin(Dir / "broken.so"); });
    EXPECT_EQ(m.rfind("Módulo não carregado: " + Path("broken.so") + ": ", 0), 0u) << m;
    EXPECT_NE(m.find("broken.so: file too short"), std::string::npos) << m;
}

// A plug-in may not take the name of a class already registered: it is refused with both
// libraries named, and the first class keeps the name.
TEST_F(PluginLoader, APluginRegisteringAClassNameThatExistsIsRefused) {
    const TClassInfo* before = GetClass("ClassesIstrel.TUser");
    ASSERT_NE(before, nullptr);
    auto plugin = std::filesystem::path(std::getenv("KV_BIN_DIR")) / "DuplicateClassPlugin.so";
    std::string m = test::ErrorOf([&] { LoadPlugin(plugin); });
    EXPECT_EQ(m.rfind("Módulo não carregado: " + plugin.string() + ": Classe ClassesIstrel.TUser registrada duas vezes: em ", 0), 0u) << m;
    EXPECT_NE(m.find("libKvCore.so e em " + plugin.string()), std::string::npos) << m;
    EXPECT_EQ(GetClass("ClassesIstrel.TUser"), before);
}

// Exports are read from the file: a plug-in that cannot load still names them, an import is
// no export, and what is not a whole ELF object exports nothing.
TEST_F(PluginLoader, ExportsAreReadWithoutLoadingThePlugin) {
    auto plugin = std::filesystem::path(std::getenv("KV_BIN_DIR")) / "DuplicateClassPlugin.so";
    std::string bytes = ReadFile(plugin.string());
    Write("truncated.so", bytes.substr(0, bytes.size() / 2));
    Write("broken.so", "not an ELF file");
    struct Case { std::filesystem::path file; const char* symbol; bool exported; };
    const Case cases[] = {
        {plugin, "KvFixtureExport", true},
        {plugin, "getDBSXML", false},
        {plugin, "KvFixtureExpor", false},
        {std::filesystem::path(std::getenv("KV_BIN_DIR")) / "libKvCore.so", "dlopen", false},
        {Dir / "truncated.so", "KvFixtureExport", false},
        {Dir / "broken.so", "KvFixtureExport", false},
        {Dir / "missing.so", "KvFixtureExport", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportsSymbol(c.file, c.symbol), c.exported) << c.file << " " << c.symbol;
}

// A skill given without a size is the skill, not a size of its ordinal.
TEST(Annotations, ASkillAloneIsTheSkill) {
    Annotation a("OBS", PsTextBlob);
    EXPECT_EQ(a.PropertySkill, PsTextBlob);
    EXPECT_EQ(a.Size, 255);
    Annotation b("OBS", 40, false, PsTextBlob);
    EXPECT_EQ(b.Size, 40);
    EXPECT_EQ(b.PropertySkill, PsTextBlob);
}

} // namespace
