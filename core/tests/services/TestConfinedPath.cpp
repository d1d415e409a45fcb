/*
 * Checks that ConfinedPath turns a given name into a relative path with backslashes made slashes.
 * Absolute paths, drive letters and ".." steps that climb above the start are refused, with a
 * message of the label, "recusado:" and the quoted text. ".." inside a name, as in "a..b", is
 * allowed.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "services/ConfinedPath.hpp"

using namespace kv;
using kv::test::ErrorOf;

TEST(ConfinedPath, AcceptedAndRefusedNames) {
    struct Case {
        std::string text, path; // path empty: refused
    };
    const Case cases[] = {
        {"", ""},
        {"lib/a.so", "lib/a.so"},
        {"rel\\sub\\b.txt", "rel/sub/b.txt"},
        {"./a", "./a"},
        {"a..b/c", "a..b/c"},
        {"/etc/cron.d/job", ""},
        {"\\etc\\passwd", ""},
        {"../../.bashrc", ""},
        {"a/../../b", ""},
        {"a\\..\\..\\b", ""},
        {"C:\\Windows\\x.dll", ""},
        {"c:x", ""},
    };
    for (const auto& c : cases) {
        // An empty text takes the else branch and must give an empty path, not an error.
        if (c.path.empty() && !c.text.empty()) {
            EXPECT_EQ(ErrorOf([&] { ConfinedPath(c.text, "Nome"); }), "Nome recusado: \"" + c.text + "\"") << c.text;
        } else {
            EXPECT_EQ(ConfinedPath(c.text, "Nome"), std::filesystem::path(c.path)) << c.text;
        }
    }
}
