/*
 * Tests ReadMfBundle on bundles built by kvtest::MfBundleOf. A valid bundle yields its entries in
 * order, with Windows separators turned into slashes. Each damaged or hostile bundle is refused
 * with one exact message.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "UpdateServerFixture.hpp"
#include "updater/MfBundle.hpp"

using namespace kv;
using kv::test::ErrorOf;

TEST(MfBundle, ReadsEntriesWithWindowsNames) {
    // "\\a.txt" loses its leading backslash and "docs\\b.txt" becomes "docs/b.txt"; an empty data
    // string still makes an entry.
    std::string bundle = kvtest::MfBundleOf({{"\\a.txt", "AAA"}, {"docs\\b.txt", ""}, {"x/y/c.bin", "C"}});
    auto entries = ReadMfBundle(bundle);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "a.txt");
    EXPECT_EQ(entries[0].Data, "AAA");
    EXPECT_EQ(entries[1].Name, "docs/b.txt");
    EXPECT_EQ(entries[1].Data, "");
    EXPECT_EQ(entries[2].Name, "x/y/c.bin");
}

TEST(MfBundle, DamagedOrHostileBundlesAreRefused) {
    std::string good = kvtest::MfBundleOf({{"a.txt", "AAA"}});
    std::string hugeName = good;
    // hugeName enlarges the first entry's name length and hugeData its data length past the
    // bundle's end, as the errors paired with them below show; oddName makes the name length odd.
    hugeName[4] = '\xff', hugeName[5] = '\xff', hugeName[6] = '\xff', hugeName[7] = '\x7f';
    std::string hugeData = good;
    hugeData[4 + 4 + 10] = '\xff', hugeData[4 + 4 + 10 + 3] = '\xff';
    std::string oddName = good;
    oddName[4] = 9;
    struct Case {
        std::string bundle, error;
    };
    const Case cases[] = {
        {"", "Pacote .mf inválido: contagem além do fim do arquivo"},
        {std::string("\x05\0\0\0", 4), "Pacote .mf inválido: tamanho do nome além do fim do arquivo"},
        {good.substr(0, good.size() - 1), "Pacote .mf inválido: dados além do fim do arquivo"},
        {hugeName, "Pacote .mf inválido: nome além do fim do arquivo"},
        {hugeData, "Pacote .mf inválido: dados além do fim do arquivo"},
        {oddName, "Pacote .mf inválido: nome com número ímpar de bytes"},
        {good + "x", "Pacote .mf inválido: bytes após a última entrada"},
        {kvtest::MfBundleOf({{"..\\..\\evil.so", "x"}}), "Nome de arquivo do pacote .mf recusado: \"..\\..\\evil.so\""},
        {kvtest::MfBundleOf({{"C:\\evil.so", "x"}}), "Nome de arquivo do pacote .mf recusado: \"C:\\evil.so\""},
        {kvtest::MfBundleOf({{"\\\\etc\\passwd", "x"}}), "Nome de arquivo do pacote .mf recusado: \"\\etc\\passwd\""},
        {kvtest::MfBundleOf({{"docs/", "x"}}), "Pacote .mf inválido: entrada sem nome de arquivo"},
    };
    // ErrorOf gives the message ReadMfBundle raises, and streaming c.error names the failing case.
    // The message for the "\\\\etc\\passwd" entry shows one leading backslash fewer than the
    // stored name.
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { ReadMfBundle(c.bundle); }), c.error) << c.error;
}
