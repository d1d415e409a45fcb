/*
 * Checks the CSV readers through one shared read loop. Configure copies a TOptions onto a reader
 * before Open. ReadAll opens the reader, takes the field names, and then collects each record's
 * values and calls Next until Eof; it turns a thrown Exception into an error string and notes
 * whether the reader stayed active. The string reader runs fixed inputs at several buffer sizes,
 * including values sized around block and buffer edges. The file reader reads temporary files in
 * several encodings, and a seeded random run checks that any input ends.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/KvException.hpp"
#include "import/CSVReader.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

using Records = std::vector<std::vector<std::string>>;

// Defaults are a comma separator, a double quote with quoting on, no header, empty lines kept, and
// special characters such as tab rejected. Sep and Quote are character codes, not bytes, so 0xA7
// matches the UTF-8 pair C2 A7.
struct TOptions {
    bool Header = false;
    int Sep = ',';
    int Quote = '"';
    bool Quoting = true;
    bool IgnoreEmpty = false;
    bool AsciiOnly = false;
    bool IgnoreSpecial = false;
};

struct TReadResult {
    std::vector<std::string> Names;
    Records Data;
    std::string Error;
    // Read after the loop or after the failure, so the bad-input cases can check that a failure
    // leaves the reader closed.
    bool ActiveAfter = false;
};

void Configure(TCsvReader& r, const TOptions& o) {
    r.SetHeaderPresent(o.Header);
    r.SetFieldSeparatorCharCode(o.Sep);
    r.SetQuoteCharCode(o.Quote);
    r.SetUseFieldQuoting(o.Quoting);
    r.SetIgnoreEmptyLines(o.IgnoreEmpty);
    r.SetASCIIonly(o.AsciiOnly);
    r.SetIgnoreSpecialCharacters(o.IgnoreSpecial);
}

// Every record until Eof; a failure ends the read with its message.
TReadResult ReadAll(TCsvReader& r, size_t maxRecords = 100000) {
    TReadResult res;
    try {
        r.Open();
        // Field names are taken once, right after Open; each record's values are read before Next
        // replaces them.
        for (int i = 0; i < r.FieldCount(); ++i) res.Names.push_back(r.GetFields(i).name);
        // The maxRecords cap ends the loop even if Eof never turns true, so a reader that stops
        // advancing fails an expectation instead of hanging.
        while (!r.Eof() && res.Data.size() < maxRecords) {
            std::vector<std::string> rec;
            for (int i = 0; i < r.FieldCount(); ++i) rec.push_back(r.GetFields(i).Value);
            res.Data.push_back(rec);
            r.Next();
        }
    } catch (const Exception& e) {
        res.Error = e.what();
    }
    res.ActiveAfter = r.Active();
    return res;
}

TReadResult ReadString(const std::string& text, const TOptions& o = {}, int bufferSize = 0) {
    // bufferSize goes to the string reader's constructor; small sizes force values to span many
    // refills.
    TCsvStringReader r(bufferSize);
    Configure(r, o);
    r.SetDataString(text);
    return ReadAll(r);
}

std::string ParseError(const std::string& text, int record, int column) {
    // For example, ParseError("Número de colunas está incorreto.", 2, 3) is the message for a
    // second record with an unexpected third field. The prefix, text and position are separated by
    // CR.
    return "Leitor de CSV: \r" + text + "\rRegistro #: " + std::to_string(record) + "; Coluna #: " +
           std::to_string(column) + " (both start from 1)";
}

struct TGoodCase {
    const char* Name;
    std::string Text;
    TOptions Options;
    Records Expected;
};

// Each case keeps a single field count across its records, because the first record fixes the
// count. Without IgnoreEmptyLines an empty line is a record of one empty field. Quoted values keep
// CR, LF and CR LF as written, and a quote inside an unquoted value is plain text. A NUL byte ends
// the source wherever it falls, even inside a value.
const TGoodCase kGoodCases[] = {
    {"crlf", "a,b\r\n1,2\r\n", {}, {{"a", "b"}, {"1", "2"}}},
    {"lf", "a,b\n1,2\n", {}, {{"a", "b"}, {"1", "2"}}},
    {"cr", "a,b\r1,2\r", {}, {{"a", "b"}, {"1", "2"}}},
    {"no final line end", "a,b\r\n1,2", {}, {{"a", "b"}, {"1", "2"}}},
    {"quoted separator, doubled quote, line breaks",
     "\"x,y\",\"he said \"\"hi\"\"\",\"l1\r\nl2\nl3\rl4\"\r\n",
     {},
     {{"x,y", "he said \"hi\"", "l1\r\nl2\nl3\rl4"}}},
    {"empty quoted value", "\"\",x\n", {}, {{"", "x"}}},
    {"quoted value then CR", "\"a\"\r\"b\"\r", {}, {{"a"}, {"b"}}},
    {"quote inside a value", "ab\"c,d\n", {}, {{"ab\"c", "d"}}},
    {"quoting off", "\"a,b\"\n", {.Quoting = false}, {{"\"a", "b\""}}},
    {"empty fields", ",,\r\n1,,3\r\n", {}, {{"", "", ""}, {"1", "", "3"}}},
    {"empty line is a record of one field", "a\r\n\r\nb\n\nc\r\rd", {}, {{"a"}, {""}, {"b"}, {""}, {"c"}, {""}, {"d"}}},
    {"empty lines ignored", "\r\na,b\r\n\r\n\n\r1,2\r\n\n", {.IgnoreEmpty = true}, {{"a", "b"}, {"1", "2"}}},
    {"tab separator", "a\tb\n1\t2\n", {.Sep = '\t'}, {{"a", "b"}, {"1", "2"}}},
    {"semicolon and single quote", "'a;b';c\n", {.Sep = ';', .Quote = '\''}, {{"a;b", "c"}}},
    {"non-ASCII separator", "a\xC2\xA7" "b\n", {.Sep = 0xA7}, {{"a", "b"}}},
    {"non-ASCII quote", "\xC2\xABx,y\xC2\xAB,z\n", {.Quote = 0xAB}, {{"x,y", "z"}}},
    {"NUL ends the source", std::string("a,b\r\n1,2\0x,y,z\r\n", 16), {}, {{"a", "b"}, {"1", "2"}}},
    {"NUL inside a value", std::string("a,b\0c", 5), {}, {{"a", "b"}}},
    {"UTF-8 text", "a\xC3\xA7\xC3\xA3o,\xE2\x82\xAC,\xF0\x9F\x98\x80\n", {}, {{"a\xC3\xA7\xC3\xA3o", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}}},
    {"special characters dropped", "a\tb,c\x01\n", {.IgnoreSpecial = true}, {{"ab", "c"}}},
    {"long values across blocks",
     std::string(40, 'x') + ",\"" + std::string(20, 'y') + ",\r\n" + std::string(20, 'z') + "\"\"q\"," +
         std::string(17, 'w') + "\xC3\xA9" + std::string(17, 'v') + "\r\n",
     {},
     {{std::string(40, 'x'), std::string(20, 'y') + ",\r\n" + std::string(20, 'z') + "\"q",
       std::string(17, 'w') + "\xC3\xA9" + std::string(17, 'v')}}},
    {"non-ASCII dropped in ASCII mode", "a\xC3\xA9,b\xFF\n", {.AsciiOnly = true, .IgnoreSpecial = true}, {{"a", "b"}}},
};

// The parameter is the buffer size handed to the string reader.
class CsvGoodInput : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(CsvGoodInput, ReadsEveryRecordWithAnyBufferSize) {
    // Every good case runs at each buffer size, so a value, quote pair or UTF-8 character split
    // across refills must read the same as with the default block.
    for (const auto& c : kGoodCases) {
        TReadResult res = ReadString(c.Text, c.Options, GetParam());
        EXPECT_EQ(res.Error, "") << c.Name;
        EXPECT_EQ(res.Data, c.Expected) << c.Name;
    }
}

// 0 is the default block; 1 is raised to the longest UTF-8 character.
INSTANTIATE_TEST_SUITE_P(BufferSizes, CsvGoodInput, ::testing::Values(0, 1, 5, 7));

TEST(CsvReader, HeaderGivesNamesAndCountsAsARecord) {
    // The header line supplies the names, and Open already loads the first data record, so
    // RecordCountProcessedSoFar is 2 (header plus one record). After the last Next, Eof is true
    // and the values are empty, but the names remain and the reader stays active.
    TCsvStringReader r;
    r.SetHeaderPresent(true);
    r.SetDataString("a,b\r\n1,2\r\n");
    r.Open();
    EXPECT_EQ(r.FieldCount(), 2);
    EXPECT_EQ(r.GetFields(0).name, "a");
    EXPECT_EQ(r.GetFields(1).name, "b");
    EXPECT_EQ(r.GetFields(0).Value, "1");
    EXPECT_EQ(r.GetFields(1).Value, "2");
    EXPECT_EQ(r.RecordCountProcessedSoFar(), 2);
    EXPECT_FALSE(r.Eof());
    r.Next();
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(r.GetFields(0).Value, "");
    EXPECT_EQ(r.GetFields(1).Value, "");
    EXPECT_EQ(r.GetFields(0).name, "a");
    r.Next(); // at Eof: nothing
    EXPECT_TRUE(r.Eof());
    EXPECT_TRUE(r.Active());
}

TEST(CsvReader, BadInputFailsWithRecordAndColumn) {
    struct Case {
        const char* Name;
        std::string Text;
        TOptions Options;
        std::string Error;
        // RecordsBefore counts the records ReadAll collected before the throw, and record numbers
        // include the header line.
        size_t RecordsBefore;
    };
    const std::string badValue = "Valor da coluna está incorreto";
    const std::string badCount = "Número de colunas está incorreto.";
    // In ASCII mode the hex code is the decoded character, so é is 000000e9. Bytes that do not
    // form valid UTF-8 report their first byte, as 000000ff or 000000ed.
    auto invalid = [](const char* hex) {
        return std::string("Caracter inválido (HexCode = ") + hex + "). Arquivo de entrada é inválido.";
    };
    const Case cases[] = {
        {"text after closing quote", "\"ab\"c,d\n", {}, ParseError(badValue, 1, 1), 0},
        {"source ends inside quotes", "a,b\n1,\"2\n", {}, ParseError(badValue, 2, 2), 1},
        {"too many fields", "a,b\n1,2,3\n", {}, ParseError(badCount, 2, 3), 1},
        {"too few fields", "a,b,c\n1,2\n", {}, ParseError(badCount, 2, 3), 1},
        {"too few after header", "h1,h2\n1,2\n3\n", {.Header = true}, ParseError(badCount, 3, 2), 1},
        {"empty line", "a,b\n\nc,d\n", {}, ParseError(badCount, 2, 2), 1},
        {"tab in a value", "a,b\tc\n", {}, ParseError(invalid("00000009"), 1, 2), 0},
        {"control character", "a,b\n\x01" "c,d\n", {}, ParseError(invalid("00000001"), 2, 1), 1},
        {"accent in ASCII mode", "a,\xC3\xA9\n", {.AsciiOnly = true}, ParseError(invalid("000000e9"), 1, 2), 0},
        {"DEL in ASCII mode", "a,\x7F\n", {.AsciiOnly = true}, ParseError(invalid("0000007f"), 1, 2), 0},
        {"DEL after a long value", "a," + std::string(30, 'b') + "\x7F\n", {.AsciiOnly = true},
         ParseError(invalid("0000007f"), 1, 2), 0},
        {"tab after a long quoted value", "\"" + std::string(30, 'b') + "\t\"\n", {}, ParseError(invalid("00000009"), 1, 1), 0},
        {"byte that is not UTF-8", "a,\xFF\n", {}, ParseError(invalid("000000ff"), 1, 2), 0},
        {"truncated UTF-8 at the end", "a,\xC3", {}, ParseError(invalid("000000c3"), 1, 2), 0},
        {"UTF-8 surrogate", "a,\xED\xA0\x80\n", {}, ParseError(invalid("000000ed"), 1, 2), 0},
    };
    for (const auto& c : cases) {
        TReadResult res = ReadString(c.Text, c.Options);
        EXPECT_EQ(res.Error, c.Error) << c.Name;
        EXPECT_EQ(res.Data.size(), c.RecordsBefore) << c.Name;
        EXPECT_FALSE(res.ActiveAfter) << c.Name;
    }
}

TEST(CsvReader, SettingsAreGuardedWhileActive) {
    // Each setter given a new value while the file reader is open throws a message ending with
    // this active-state text. The reader stays open, and its current record is still readable.
    const std::string active = "\rOperação não permitida no estado ativo";
    struct Case {
        std::function<void(TCsvFileReader&)> Change;
        std::string Message;
    };
    const Case cases[] = {
        {[](auto& r) { r.SetHeaderPresent(true); }, "Modifying HeaderPresent input parameter."},
        {[](auto& r) { r.SetFieldCount_AutoDetect(false); }, "Modifying FieldCount_AutoDetect input parameter."},
        {[](auto& r) { r.SetFieldCount(5); }, "Modifying field count."},
        {[](auto& r) { r.SetFieldSeparatorCharCode(';'); }, "Modifying FieldSeparatorCharCode input parameter."},
        {[](auto& r) { r.SetUseFieldQuoting(false); }, "Modifying UseFieldDblQuoting input parameter."},
        {[](auto& r) { r.SetQuoteCharCode('\''); }, "Modifying QuoteCharCode input parameter."},
        {[](auto& r) { r.SetIgnoreEmptyLines(true); }, "Modifuing IgnoreEmptyLines input parameter."},
        {[](auto& r) { r.SetASCIIonly(true); }, "Modifying ASCIIonly input parameter."},
        {[](auto& r) { r.SetIgnoreSpecialCharacters(true); }, "Modifying IgnoreSpecialCharacters input parameter."},
        {[](auto& r) { r.SetFile("x.csv"); }, "TCsvFileReader.SetFile."},
        {[](auto& r) { r.SetFile("x.csv", true); }, "TCsvFileReader.SetFile."},
        {[](auto& r) { r.SetFile("x.csv", TTextEncoding::teANSI, false, 0); }, "TCsvFileReader.SetFile."},
    };
    // A real file is written to the temp directory because each case opens the reader on a path;
    // the file is removed after the loop.
    auto path = std::filesystem::temp_directory_path() / "kv_csv_guard.csv";
    std::ofstream(path) << "a,b\n1,2\n";
    for (const auto& c : cases) {
        TCsvFileReader r;
        r.SetFile(path.string());
        r.Open();
        EXPECT_EQ(ErrorOf([&] { c.Change(r); }), "Leitor de CSV: \r" + c.Message + active)
            << "no failure for " << c.Message;
        EXPECT_TRUE(r.Active());
        EXPECT_EQ(r.GetFields(0).Value, "a"); // still readable
    }
    std::filesystem::remove(path);

    TCsvStringReader s;
    s.SetDataString("a\n");
    s.Open();
    // The current value changes nothing and passes.
    s.SetHeaderPresent(false);
    s.SetFieldCount(1);
    s.SetFieldSeparatorCharCode(',');
    s.SetUseFieldQuoting(true);
    EXPECT_EQ(ErrorOf([&] { s.SetDataString("b\n"); }), "Leitor de CSV: \rModifying input CSV string." + active);
    s.Close();
    // After Close, Next throws the inactive-state message instead of reading.
    EXPECT_EQ(ErrorOf([&] { s.Next(); }),
              std::string("Leitor de CSV: \rGetting next record.\rOperação não permitida no estado inativo"));
}

TEST(CsvReader, EmptySourceIsEofAtOnce) {
    // With nothing to read, Open leaves the reader active with Bof and Eof both true, no records
    // counted and no fields.
    TCsvStringReader r;
    r.Open();
    EXPECT_TRUE(r.Active());
    EXPECT_TRUE(r.Eof());
    EXPECT_TRUE(r.Bof());
    EXPECT_EQ(r.RecordCountProcessedSoFar(), 0);
    EXPECT_EQ(r.FieldCount(), 0);
}

TEST(CsvReader, FieldCountFixedOrDetected) {
    TCsvStringReader r;
    r.SetFieldCount(3);
    EXPECT_EQ(r.FieldCount(), 3);
    // A count of -1 is ignored and the count stays 3.
    r.SetFieldCount(-1);
    EXPECT_EQ(r.FieldCount(), 3);
    r.SetFieldCount(1);
    EXPECT_EQ(r.FieldCount(), 1);

    // With detection off, the fixed count of 2 rejects the three-field second record at column 3.
    // With detection on, a preset of 7 is replaced by the 3 fields of the first line, and the
    // completion callback runs once, with the reader as sender.
    r.SetFieldCount_AutoDetect(false);
    r.SetFieldCount(2);
    r.SetDataString("1,2\n3,4,5\n");
    TReadResult fixed = ReadAll(r);
    EXPECT_EQ(fixed.Data, (Records{{"1", "2"}}));
    EXPECT_EQ(fixed.Error, ParseError("Número de colunas está incorreto.", 2, 3));

    TCsvStringReader d;
    int calls = 0, countSeen = -1;
    d.SetOnFieldCountAutoDetectComplete([&](TCsvReader* sender) {
        ++calls;
        EXPECT_EQ(sender, &d);
        countSeen = sender->FieldCount();
    });
    d.SetFieldCount(7);
    d.SetDataString("a,b,c\n1,2,3\n4,5,6\n");
    TReadResult detected = ReadAll(d);
    EXPECT_EQ(detected.Error, "");
    EXPECT_EQ(detected.Data.size(), 3u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(countSeen, 3);
}

TEST(CsvReader, ReopenReadsFromTheStart) {
    TCsvStringReader r;
    r.SetHeaderPresent(true);
    r.SetDataString("n\n1\n2\n");
    r.Open();
    r.Next();
    EXPECT_EQ(r.GetFields(0).Value, "2");
    // Close then Open restarts from the header: the first record is "1" again and the processed
    // count is back at 2, header included.
    r.Close();
    r.Open();
    EXPECT_EQ(r.GetFields(0).Value, "1");
    EXPECT_EQ(r.RecordCountProcessedSoFar(), 2);
}

TEST(CsvFileReader, DecodingAndMissingFile) {
    auto dir = std::filesystem::temp_directory_path() / "kv_csv_file_test";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        // Files are written in binary mode so that their bytes stay exact.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string bomUtf8 = write("bom8.csv", "\xEF\xBB\xBFn\xC3\xA3o,b\r\n");
    // "não,b" CR LF in UTF-16LE with its mark.
    const std::string utf16 = write("u16.csv", std::string("\xFF\xFEn\0\xE3\0o\0,\0b\0\r\0\n\0", 16));
    const std::string ansi = write("ansi.csv", "n\xE3o,\x80\r\n");

    struct Case {
        const char* Name;
        std::function<void(TCsvFileReader&)> Set;
        Records Expected;
    };
    // The UTF-8 mark is skipped, and UTF-16LE is found by its FF FE mark when SetFile's second
    // argument is true, also with one-byte blocks. Windows-1252 maps 0x80 to the euro sign. Every
    // case comes out as UTF-8 text.
    const Case cases[] = {
        {"UTF-8 mark skipped", [&](auto& r) { r.SetFile(bomUtf8); }, {{"n\xC3\xA3o", "b"}}},
        {"UTF-16 by its mark", [&](auto& r) { r.SetFile(utf16, true); }, {{"n\xC3\xA3o", "b"}}},
        {"UTF-16 with small blocks", [&](auto& r) { r.SetFile(utf16, std::nullopt, true, 1); }, {{"n\xC3\xA3o", "b"}}},
        {"Windows-1252", [&](auto& r) { r.SetFile(ansi, TTextEncoding::teANSI, false, 0); }, {{"n\xC3\xA3o", "\xE2\x82\xAC"}}},
    };
    for (const auto& c : cases) {
        TCsvFileReader r;
        c.Set(r);
        TReadResult res = ReadAll(r);
        EXPECT_EQ(res.Error, "") << c.Name;
        EXPECT_EQ(res.Data, c.Expected) << c.Name;
    }

    TCsvFileReader missing;
    // SetFile alone already records that the source is a file. The missing file only shows at
    // Open, which throws and leaves the reader inactive.
    missing.SetFile((dir / "nope.csv").string());
    EXPECT_EQ(missing.StreamReader_ConstructorKind(), TCsvFileReader::srckFile);
    EXPECT_THROW(missing.Open(), Exception);
    EXPECT_FALSE(missing.Active());
    std::filesystem::remove_all(dir);
}

// Special bytes just before, on and after the places where the block scan
// starts a new block (16 and 64 bytes from where a value starts) and where the
// read buffer ends, read through buffers of several sizes.
TEST(CsvReader, SpecialBytesAtBlockBoundaries) {
    struct Case {
        const char* Name;
        std::function<std::string(const std::string& x)> Text; // x is a run of plain characters
        std::function<Records(const std::string& x)> Expected;
        TOptions Options;
    };
    // é is used because a block or buffer edge can fall between its two bytes.
    const std::string e = "\xC3\xA9"; // é, two bytes
    const Case cases[] = {
        {"separator", [](auto& x) { return x + ",y\r\n"; }, [](auto& x) { return Records{{x, "y"}}; }, {}},
        {"CR LF", [](auto& x) { return "a," + x + "\r\nb,c\r\n"; }, [](auto& x) { return Records{{"a", x}, {"b", "c"}}; }, {}},
        {"LF, then an empty record", [](auto& x) { return x + "\n\n"; }, [](auto& x) { return Records{{x}, {""}}; }, {}},
        {"closing quote", [](auto& x) { return "\"" + x + "\",y\n"; }, [](auto& x) { return Records{{x, "y"}}; }, {}},
        {"doubled quote", [](auto& x) { return "\"" + x + "\"\"q\",y\n"; }, [](auto& x) { return Records{{x + "\"q", "y"}}; }, {}},
        {"separator and CR LF inside quotes", [](auto& x) { return "\"" + x + ",\r\n\",y\n"; },
         [](auto& x) { return Records{{x + ",\r\n", "y"}}; }, {}},
        {"quote inside a plain value", [](auto& x) { return x + "\"q,y\n"; }, [](auto& x) { return Records{{x + "\"q", "y"}}; }, {}},
        {"two-byte character", [&](auto& x) { return x + e + ",y\n"; }, [&](auto& x) { return Records{{x + e, "y"}}; }, {}},
        {"quoted two-byte character", [&](auto& x) { return "\"" + x + e + "\",y\n"; },
         [&](auto& x) { return Records{{x + e, "y"}}; }, {}},
        {"NUL ends the source", [](auto& x) { return "a," + x + std::string("\0,z\n", 4); },
         [](auto& x) { return Records{{"a", x}}; }, {}},
        {"tab dropped", [](auto& x) { return x + "\t,y\n"; }, [](auto& x) { return Records{{x, "y"}}; }, {.IgnoreSpecial = true}},
    };
    // The lengths sit one below, at and one above 16, 32 and 64 bytes. Each length runs with the
    // default block and with buffers of 5, 16, 17, 64 and 65 bytes, so every special byte meets
    // every kind of edge.
    for (int length : {14, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        const std::string x(size_t(length), 'x');
        for (const auto& c : cases) {
            std::string text = c.Text(x);
            Records expected = c.Expected(x);
            for (int bufferSize : {0, 5, 16, 17, 64, 65}) {
                TReadResult res = ReadString(text, c.Options, bufferSize);
                std::string where = std::string(c.Name) + ", value of " + std::to_string(length) + ", buffer " +
                                    std::to_string(bufferSize);
                EXPECT_EQ(res.Error, "") << where;
                EXPECT_EQ(res.Data, expected) << where;
            }
        }
    }
}

// Failures name the same record and column wherever the bad byte falls.
TEST(CsvReader, FailuresAtBlockBoundaries) {
    const std::string badValue = "Valor da coluna está incorreto";
    struct Case {
        const char* Name;
        std::function<std::string(const std::string& x)> Text;
        std::string Error;
        TOptions Options;
    };
    // Every case puts a good "a,b" record first, so the expected data is always that one record
    // and the failure must be charged to record 2 whatever the length of x.
    const Case cases[] = {
        {"control character", [](auto& x) { return "a,b\n1," + x + "\x01\n"; },
         ParseError("Caracter inválido (HexCode = 00000001). Arquivo de entrada é inválido.", 2, 2), {}},
        {"DEL in ASCII mode", [](auto& x) { return "a,b\n1," + x + "\x7F\n"; },
         ParseError("Caracter inválido (HexCode = 0000007f). Arquivo de entrada é inválido.", 2, 2), {.AsciiOnly = true}},
        {"broken UTF-8", [](auto& x) { return "a,b\n1," + x + "\xC3(\n"; },
         ParseError("Caracter inválido (HexCode = 000000c3). Arquivo de entrada é inválido.", 2, 2), {}},
        {"text after the closing quote", [](auto& x) { return "a,b\n1,\"" + x + "\"z\n"; }, ParseError(badValue, 2, 2), {}},
        {"source ends inside quotes", [](auto& x) { return "a,b\n1,\"" + x; }, ParseError(badValue, 2, 2), {}},
        {"one field too many", [](auto& x) { return "a,b\n1," + x + ",3\n"; },
         ParseError("Número de colunas está incorreto.", 2, 3), {}},
    };
    for (int length : {14, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        const std::string x(size_t(length), 'x');
        for (const auto& c : cases) {
            for (int bufferSize : {0, 5, 16, 64}) {
                TReadResult res = ReadString(c.Text(x), c.Options, bufferSize);
                EXPECT_EQ(res.Error, c.Error) << c.Name << ", value of " << length << ", buffer " << bufferSize;
                EXPECT_EQ(res.Data, (Records{{"a", "b"}})) << c.Name << ", value of " << length;
            }
        }
    }
}

// Arbitrary input ends in records, Eof or a failure: never a hang or a crash.
TEST(CsvReader, ArbitraryInputAlwaysEnds) {
    // The fixed seed makes every run draw the same 3000 inputs of up to 23 characters. They come
    // from an alphabet of separators, quotes, line ends, NUL, tab, UTF-8 pieces and the byte 0xFF,
    // with random options and buffer sizes 0 to 5.
    std::mt19937 rng(12345);
    const char alphabet[] = {'a', ',', '"', '\r', '\n', '\0', '\t', ';', '\xC3', '\xA9', '\xFF', ' '};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = int(rng() % 24); n > 0; --n) text += alphabet[rng() % sizeof alphabet];
        TOptions o;
        o.Header = rng() & 1;
        o.IgnoreEmpty = rng() & 1;
        o.IgnoreSpecial = rng() & 1;
        o.Quoting = rng() & 1;
        o.AsciiOnly = rng() & 1;
        TReadResult res = ReadString(text, o, int(rng() % 6));
        // The bound allows one record per input byte plus one. A crash would stop the test run,
        // and ReadAll's cap stops a loop that never reaches Eof.
        EXPECT_LE(res.Data.size(), text.size() + 1) << round;
    }
}
