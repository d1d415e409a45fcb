#include <gtest/gtest.h>

#include "../services/TempDir.hpp"
#include "dataobjects/KvException.hpp"
#include "plugin/PluginLoader.hpp"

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
    try {
        LoadPlugin(Dir / "broken.so");
        ADD_FAILURE();
    } catch (const Exception& e) {
        std::string m = e.what();
        EXPECT_EQ(m.rfind("Módulo não carregado: " + Path("broken.so") + ": ", 0), 0u) << m;
        EXPECT_NE(m.find("broken.so: file too short"), std::string::npos) << m;
    }
}

} // namespace
