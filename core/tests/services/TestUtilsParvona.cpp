/*
 * Covers the validation and formatting helpers. Checked areas include e-mail syntax with display
 * names, quoted local parts and bracketed address literals. CPF and CNPJ check digits are checked
 * on bare 11- and 14-digit strings, and CEP ranges per state. The rest covers time and date
 * strings, accent removal and masks, money parsing and display, SQL literal builders, and the
 * machine-name and file-listing calls. Several cases pin the exact integer-parser message that
 * escapes when a helper gets malformed digits.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cmath>
#include <filesystem>
#include <regex>

#include "TempDir.hpp"
#include "base/KvException.hpp"
#include "services/KvDateUtils.hpp"
#include "services/utilsParvona.hpp"

using namespace kv;
using kv::test::ErrorOf;

namespace {
// The raw value is the amount times 10000.
Currency Raw(int64_t r) { return Currency::FromRaw(r); }

} // namespace

TEST(Validation, Email) {
    struct Case { const char* text; bool valid; };
    // Outer spaces are trimmed. The domain needs a dot and a last label of at least two letters,
    // and no label may start or end with '-'. Dots may not lead, trail or repeat in the local
    // part. An IPv4 literal needs four parts, each at most 255. Non-ASCII letters, an unclosed or
    // stray '>' and embedded line breaks are rejected.
    const Case cases[] = {
        {"ana@example.com", true},
        {"  ana@example.com ", true},
        {"a.b-c+d@sub.example.com.br", true},
        {"o'brien@example.org", true},
        {"\"quoted name\"@example.com", true},
        {"\"a\\\"b\"@example.com", true},
        {"Ana Souza <ana@example.com>", true},
        {"\"Souza, Ana\" <ana@example.com>", true},
        {"<ana@example.com>", true},
        {"user@[192.168.0.1]", true},
        {"user@[IPv6:2001:db8::1]", true},
        {"", false},
        {"ana", false},
        {"ana@", false},
        {"@example.com", false},
        {"ana@example", false},
        {"ana@example.c", false},
        {".ana@example.com", false},
        {"ana.@example.com", false},
        {"a..b@example.com", false},
        {"ana@-example.com", false},
        {"ana@example-.com", false},
        {"ana@exam ple.com", false},
        {"Ana <ana@example.com", false},
        {"ana@example.com>", false},
        {"user@[256.1.1.1]", false},
        {"user@[1.2.3]", false},
        {"a\xC3\xA7\xC3\xA3o@example.com", false},
        {"ana@example.com\nbob@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidarEmail(c.text), c.valid) << c.text;
}

TEST(Validation, DocumentNumbers) {
    struct Case { const char* text; bool cpf, cnpj; };
    // "00000000000" passes as a CPF, so repeated digits get no special treatment. Only bare digit
    // strings of the exact length are checked.
    const Case cases[] = {
        {"11144477735", true, false},
        {"00000000000", true, false},
        {"11144477736", false, false},
        {"111.444.777-35", false, false}, // punctuation: not 11 characters
        {"1114447773", false, false},
        {"1114447773x", false, false},
        {"11222333000181", false, true},
        {"12345678000195", false, true},
        {"12345678000194", false, false},
        {"12.345.678/0001-95", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidaCPF(c.text), c.cpf) << c.text;
        EXPECT_EQ(ValidaCNPJ(c.text), c.cnpj) << c.text;
    }
}

TEST(Validation, CepByState) {
    struct Case { const char* uf; const char* cep; bool valid; };
    // A state missing from the table, an empty state and a lower-case state accept any CEP. The
    // hyphen is optional, and ranges include both ends, as 20000000 and 28999999 for RJ show.
    const Case cases[] = {
        {"SP", "01310-100", true},  {"RJ", "01310-100", false}, {"XX", "01310-100", true},
        {"", "01310-100", true},    {"RJ", "20000000", true},   {"RJ", "28999999", true},
        {"RJ", "29000000", false},  {"RS", "99999-999", true},  {"AC", "69900-000", true},
        {"AP", "68906-000", true},  {"AP", "69900-000", false}, // Amapá ends where the AM/RR/AC ranges begin
        {"sp", "90000-000", true},  // not a state of the table
    };
    for (const auto& c : cases) EXPECT_EQ(VerificaCEP(c.uf, c.cep), c.valid) << c.uf << " " << c.cep;
    // Non-numeric text reaches the integer parser and throws, with empty quoted text in the
    // message.
    EXPECT_EQ(ErrorOf([] { VerificaCEP("SP", "abc"); }), "'' não é um valor inteiro válido");
}

TEST(Validation, TimeDateAndDigits) {
    // An unfilled mask fails. Hours must be 0 to 23 and minutes 0 to 59. Dates must use dd/mm/yyyy
    // and are checked against leap years.
    EXPECT_FALSE(ValidaHora("  :  "));
    EXPECT_TRUE(ValidaHora("12:30"));
    EXPECT_FALSE(ValidaHora("25:00"));
    EXPECT_FALSE(ValidaHora("12:60"));
    EXPECT_FALSE(ValidaData("  /  /    "));
    EXPECT_TRUE(ValidaData("29/02/2024"));
    EXPECT_FALSE(ValidaData("29/02/2023"));
    EXPECT_FALSE(ValidaData("2024-02-01"));
    // An empty string counts as numeric, and only the digits 0 to 9 pass.
    EXPECT_TRUE(ENumero(""));
    EXPECT_TRUE(ENumero("0123"));
    EXPECT_FALSE(ENumero("1,5"));
    EXPECT_FALSE(ENumero("12a"));
}

TEST(TextCleanUp, AccentsAndPunctuation) {
    // PlainText and RetiraAcentos cover different sets of accented letters, as ê and ä show, so
    // one cannot stand in for the other.
    EXPECT_EQ(PlainText("Ação Ñandú Über àÀäÄ êxito"), "Acao Nandu Uber aAaA êxito");
    EXPECT_EQ(RetiraAcentos("Ação Ñandú ýÝ êÊ ä"), "Acao Nandu yY eE ä");
    // CleanStr drops '.', '-', '/' and '\' but keeps letters.
    EXPECT_EQ(CleanStr("123.456.789-09/\\x"), "12345678909x");
    EXPECT_EQ(TiraPontoeVirgula("1.234,56"), "123456");
    EXPECT_EQ(SoDeixaNumero("(21) 9876-5432"), "2198765432");
}

TEST(TextCleanUp, MaskText) {
    struct Case { const char* value; const char* mask; const char* want; };
    const Case cases[] = {
        {"12345678000195", "00.000.000/0000-00;1;_", "12.345.678/0001-95"},
        {"12.345.678/0001-95", "00.000.000/0000-00;1;_", "12.345.678/0001-95"},
        {"123", "00.000.000/0000-00;1;_", "12.3__.___/____-__"},
        {"12345", "00000\\-000;0;_", "12345-___"},
        {"1230", "00:00", "12:30"},
        {"1", "000;0;*", "1**"},
        {"abc", ">LLL", "ABC"},
        {"ABc", "<LL>L", "abC"},
        {"ção", ">LLL", "ÇÃO"},
    };
    // '0' marks a digit slot and other mask characters are written as literals. An already
    // punctuated value is not punctuated twice. Missing slots are filled with the character after
    // the last ';', such as '_' or '*'. "\\-" makes '-' a literal, and '>' and '<' switch to upper
    // or lower case, accented letters included.
    for (const auto& c : cases) EXPECT_EQ(MaskText(c.value, c.mask), c.want) << c.value << " " << c.mask;
}

TEST(TextCleanUp, ConvertToCPFString) {
    // The digits are zero-padded on the left to 15 before punctuation, so 14 digits gain one zero
    // and 13 gain two.
    EXPECT_EQ(ConvertToCPFString("12345678000195"), "012.345.678/0001-95");
    EXPECT_EQ(ConvertToCPFString("1345678000195"), "001.345.678/0001-95");
    EXPECT_EQ(ConvertToCPFString(""), "");
    // Blank input gives an empty result instead of an error.
    EXPECT_EQ(ConvertToCPFString("   "), "");
    // Too many digits, or letters among them, reach the integer parser and throw its message.
    EXPECT_EQ(ErrorOf([] { ConvertToCPFString("123456789012"); }), "'' não é um valor inteiro válido");
    EXPECT_EQ(ErrorOf([] { ConvertToCPFString("ab345678000195"); }), "'ab' não é um valor inteiro válido");
}

TEST(Money, ReadingAmounts) {
    // The currency symbol in either case, spaces and thousands dots are removed, and blank input
    // becomes "0".
    EXPECT_EQ(ClearStringValor("R$ 1.234,56"), "1234,56");
    EXPECT_EQ(ClearStringValor("  "), "0");
    EXPECT_EQ(ClearStringValor("r$5"), "5");
    EXPECT_EQ(StrValorToCurr("R$ 1.234,56"), Raw(12345600));
    // StrValorToCurr returns zero for empty or unparseable text instead of throwing.
    EXPECT_EQ(StrValorToCurr("abc"), Raw(0));
    EXPECT_EQ(StrValorToCurr(""), Raw(0));
    EXPECT_EQ(AStrToCurr(""), Raw(0));
    // AStrToCurr takes '.' as the decimal point. Its error message shows the text after each '.'
    // has become ','.
    EXPECT_EQ(AStrToCurr("1.5"), Raw(15000));
    EXPECT_EQ(AStrToCurr("-10"), Raw(-100000));
    EXPECT_EQ(ErrorOf([] { AStrToCurr("1.234,5"); }), "'1,234,5' não é um valor monetário válido");
}

TEST(Money, RoundingAndFormatting) {
    struct Round { double v; int decimals; double want; };
    const Round rounds[] = {{2.675, 2, 2.68}, {1.005, 2, 1.01}, {-1.5, 0, -2}, {123.456, 1, 123.5}, {0.1 + 0.2, 10, 0.3}};
    // Rounding is half away from zero on the decimal form, so 1.005 gives 1.01 and -1.5 gives -2.
    for (const auto& r : rounds) EXPECT_EQ(Arredonda(r.v, r.decimals), r.want) << r.v;

    // FmtValor uses '.' for decimals, adds no thousands separator, drops trailing zeros and keeps
    // at most four decimals.
    EXPECT_EQ(FmtValor(Raw(12345000)), "1234.5");
    EXPECT_EQ(FmtValor(Raw(12345678)), "1234.5678");
    EXPECT_EQ(FmtValor(Raw(-5000)), "-0.5");
    EXPECT_EQ(FmtValor(Raw(0)), "0");

    struct DC { int64_t raw; bool symbol, mark; const char* want; };
    const DC dcs[] = {
        {-100000, true, true, "R$ 10,00 C"},
        {100000, true, true, "R$ 10,00 D"},
        {0, true, true, "R$ 0,00"},
        {-12345000, false, true, "1234,50 C"},
        {-100000, false, false, "-10,00"}, // without the mark the sign stays
        {-100000, true, false, "-R$ 10,00"},
        {12345678, true, false, "R$ 1.234,57"},
    };
    // With the mark on, negatives get "C" and positives "D" in place of a sign, and zero gets no
    // mark.
    for (const auto& c : dcs) EXPECT_EQ(FmtValorDC(Raw(c.raw), c.symbol, c.mark), c.want) << c.raw;
}

TEST(SqlLiterals, KeysAndTexts) {
    // A null key gives -1, which FmtCod writes as null, while 0 stays a real key.
    EXPECT_EQ(Getcod(std::nullopt), -1);
    EXPECT_EQ(GetcodDBX(int64_t(5)), 5);
    EXPECT_EQ(FmtCod(-1), "null");
    EXPECT_EQ(FmtCod(0), "0");
    EXPECT_EQ(FmtCodField(std::nullopt), "NULL");
    EXPECT_EQ(FmtCodField(int64_t(42)), "42");
    // The second part is zero-padded to at least three digits after the dot.
    EXPECT_EQ(FmtGroupCod(1, 5), "1.005");
    EXPECT_EQ(FmtGroupCod(12, 1234), "12.1234");
    EXPECT_EQ(DataDB("31/12/2024"), "31.12.2024");
    // The time fraction is dropped and the date is quoted with dots. NaN or a value far past any
    // real date gives an empty string.
    EXPECT_EQ(FmtData(EncodeDate(2024, 12, 31) + 0.5), "'31.12.2024'");
    EXPECT_EQ(FmtData(std::nan("")), "");
    EXPECT_EQ(FmtData(1e9), "");
    EXPECT_EQ(FmtTextFromDB("null"), "");
    // Only the exact text "null" maps to empty, so "Null " with its space is kept.
    EXPECT_EQ(FmtTextFromDB("Null "), "Null ");
    EXPECT_EQ(FmtTextFromDB("abc"), "abc");
    EXPECT_EQ(FmtTextToDB("O'Brien"), "'O''Brien'");
    // Blank text becomes SQL null. Other text is quoted with inner quotes doubled, and its spaces
    // are kept.
    EXPECT_EQ(FmtTextToDB("   "), "null");
    EXPECT_EQ(FmtTextToDB(" a "), "' a '");
}

class SystemFunctions : public TempDirTest {};

TEST_F(SystemFunctions, NomeComputadorIsStableHex) {
    std::string name = NomeComputador();
    // The name is eight upper-case hex digits, and it is the same on a second call.
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{8}"))) << name;
    EXPECT_EQ(NomeComputador(), name);
}

TEST_F(SystemFunctions, GetFileList) {
    Write("b.txt", "");
    Write("a.txt", "");
    Write(".hidden.txt", "");
    Write("c.dat", "");
    std::filesystem::create_directory(Path("sub.txt"));
    std::string dir = Dir.string() + "/";
    // Hidden files and directories are skipped even when their names match, and results come back
    // sorted. Passing true returns full paths, and a missing folder gives an empty list.
    EXPECT_EQ(GetFileList(dir + "*.txt", false), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(GetFileList(dir + "*.txt", true), (std::vector<std::string>{dir + "a.txt", dir + "b.txt"}));
    EXPECT_EQ(GetFileList(dir + "*.*", false), (std::vector<std::string>{"a.txt", "b.txt", "c.dat"}));
    EXPECT_TRUE(GetFileList(dir + "missing/*.txt", false).empty());
}
