/*
 * Checks the UTF-8 string helpers. Length and slicing count code points, not bytes. It also covers
 * conversions to and from single-byte encodings, case mapping that includes accented letters, and
 * trimming, replacing, splitting and SQL-style quoting.
 */
#include <gtest/gtest.h>

#include "services/KvStrings.hpp"

using namespace kv;

TEST(Strings, CodePointsNotBytes) {
    EXPECT_EQ(Utf8Length("ação"), 4u);
    EXPECT_EQ(Utf8Left("ação", 2), "aç");
    EXPECT_EQ(Utf8Left("ab", 5), "ab");
    EXPECT_EQ(U32ToUtf8(Utf8ToU32("€ç")), "€ç");
    EXPECT_TRUE(IsValidUtf8("ação €"));
    // 0xE7 starts a multi-byte sequence, but an ASCII byte follows it, so the text is invalid.
    EXPECT_FALSE(IsValidUtf8("a\xE7\x61"));
}

TEST(Strings, EightBitConversions) {
    EXPECT_EQ(Latin1ToUtf8("\xE7\xE3"), "çã");
    // Characters with no Latin-1 form become '?'.
    EXPECT_EQ(Utf8ToLatin1("çã€"), "\xE7\xE3?");
    EXPECT_EQ(Cp1252ToUtf8("\x80\x96"), "€–");
}

TEST(Strings, CaseAndComparison) {
    EXPECT_EQ(UpperCase("ação ü"), "AÇÃO Ü");
    EXPECT_EQ(LowerCase("AÇÃO"), "ação");
    EXPECT_TRUE(SameText("Ação", "AÇÃO"));
    // '[' and '{' differ only in the bit that separates upper from lower case in ASCII letters,
    // yet they must not compare equal.
    EXPECT_FALSE(SameText("a[", "A{")); // not letters: no case folding
    EXPECT_FALSE(SameText("abc", "ab"));
    EXPECT_TRUE(StartsText("tlist<", "TList<X>"));
    EXPECT_TRUE(ContainsText("System.TList<a>", "tlist<"));
}

TEST(Strings, EditingHelpers) {
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(ReplaceAll("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(ReplaceAllText("Abc abc", "ABC", "x"), "x x");
    // Adjacent separators yield an empty field instead of being merged.
    EXPECT_EQ(Split("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
}
