// kvtool ofx / csv: bank statements and delimited files as JSON.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "KvToolCommands.hpp"
#include "base/KvException.hpp"
#include "import/CSVReader.hpp"
#include "import/OFReader.hpp"
#include "import/TextReader.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace {

// Splits the date value into its parts and writes it as a quoted yyyy-mm-dd string, zero-padded to
// four, two and two digits.
std::string JsonDate(double d) {
    kv::TDateParts p = kv::DecodeDate(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return kvtool::JsonString(buf);
}

// Exact decimal of the four-decimal amount, as a JSON number.
std::string JsonCurrency(kv::Currency c) {
    // Raw holds the amount times 10000. For example, -12345 gives magnitude 12345 and prints as
    // -1.2345. Negating through unsigned arithmetic keeps the smallest int64 value from
    // overflowing.
    int64_t raw = c.Raw;
    bool negative = raw < 0;
    uint64_t mag = negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", (unsigned long long)(mag / 10000),
                  (unsigned long long)(mag % 10000));
    return buf;
}

// The members of one statement, without the braces.
std::string StatementMembers(const kv::TOFStatement& st) {
    // Members are written in a fixed order, and Items stays open so that each entry can be
    // appended below.
    std::string out = "\"BankId\":" + kvtool::JsonString(st.BankId) + ",\"AccountId\":" + kvtool::JsonString(st.AccountId) +
                      ",\"InitialDate\":" + JsonDate(st.InitialDate) + ",\"FinalDate\":" + JsonDate(st.FinalDate) +
                      ",\"FinalBalance\":" + JsonCurrency(st.FinalBalance) + ",\"BalanceDate\":" +
                      JsonDate(st.BalanceDate) + ",\"Items\":[";
    // A comma goes before every item except the first, and each item starts on its own line.
    bool first = true;
    for (const auto& it : st.Items) {
        if (!first) out += ',';
        first = false;
        out += "\n{\"Date\":" + JsonDate(it.Date) + ",\"Value\":" + JsonCurrency(it.Value) +
               ",\"Historic\":" + kvtool::JsonString(it.Historic) + ",\"Num\":" + kvtool::JsonString(it.Num) + "}";
    }
    return out + "]";
}

// The first statement's members, as the reader presents them, then every statement of the file.
int RunOfx(const std::vector<std::string>& args) {
    // Exactly one argument, the file, is accepted.
    if (args.size() != 1) return kvtool::Fail("usage: kvtool ofx FILE");
    auto reader = kv::TCustomOFReader::CreateFromFile(args[0]);
    reader->Execute();
    const auto& all = reader->Statements();
    // When the file holds no statement, the leading members come from a default-constructed
    // statement and the Statements array is empty.
    std::string out = "{" + StatementMembers(all.empty() ? kv::TOFStatement() : all.front()) + ",\"Statements\":[";
    for (size_t i = 0; i < all.size(); ++i) out += (i ? ",\n{" : "\n{") + StatementMembers(all[i]) + "}";
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// One character given as itself (UTF-8) or as \t.
bool CharCode(const std::string& s, int& code) {
    // The two characters backslash and t stand for a tab, because a literal tab is awkward to pass
    // from a shell.
    if (s == "\\t") {
        code = '\t';
        return true;
    }
    // Exactly one code point is required. An empty or longer string fails, so ";" gives 59 but
    // ";;" is rejected.
    std::u32string u = kv::Utf8ToU32(s);
    if (u.size() != 1) return false;
    code = int(u[0]);
    return true;
}

// The encoding of a file read with --encoding auto: a byte-order mark, else
// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
std::optional<kv::TTextEncoding> DetectEncoding(const std::string& file) {
    std::string bytes = kv::ReadFileBytes(file);
    // When a byte-order mark is present, no encoding is returned, which leaves the choice to the
    // reader.
    if (kv::DetectBOM(bytes)) return std::nullopt;
    return kv::IsValidUtf8(bytes) ? kv::TTextEncoding::teUTF8 : kv::TTextEncoding::teANSI;
}

int RunCsv(const std::vector<std::string>& args) {
    const char* usage = "usage: kvtool csv FILE [--header] [--sep C] [--quote C] [--encoding utf-8|windows-1252|auto]";
    kv::TCsvFileReader reader;
    std::string file;
    std::string encoding = "auto";
    for (size_t i = 0; i < args.size(); ++i) {
        int code = 0;
        // An --encoding with no value after it falls through to the final branch and fails with
        // the usage text.
        if (args[i] == "--encoding" && i + 1 < args.size()) {
            encoding = kv::LowerCase(args[++i]);
            if (encoding != "utf-8" && encoding != "windows-1252" && encoding != "auto")
                return kvtool::Fail("--encoding takes utf-8, windows-1252 or auto");
        } else if (args[i] == "--header") {
            reader.SetHeaderPresent(true);
        } else if ((args[i] == "--sep" || args[i] == "--quote") && i + 1 < args.size()) {
            if (!CharCode(args[i + 1], code)) return kvtool::Fail(args[i] + " takes one character");
            if (args[i] == "--sep") reader.SetFieldSeparatorCharCode(code);
            else reader.SetQuoteCharCode(code);
            ++i;
        } else if (file.empty() && args[i].rfind("--", 0) != 0) {
            file = args[i];
        } else {
            return kvtool::Fail(usage);
        }
    }
    if (file.empty()) return kvtool::Fail(usage);
    // A byte-order mark wins, except over an encoding named as Windows-1252.
    if (encoding == "windows-1252") reader.SetFile(file, kv::TTextEncoding::teANSI, false, 0);
    else if (encoding == "utf-8") reader.SetFile(file, kv::TTextEncoding::teUTF8, true, 0);
    else reader.SetFile(file, DetectEncoding(file), true, 0);
    reader.Open();
    std::string line;
    // Writes the current record as a JSON array, either of the field names or of the field values,
    // reusing one buffer for every line.
    auto print = [&](bool names) {
        line = "[";
        for (int i = 0; i < reader.FieldCount(); ++i) {
            if (i) line += ',';
            const auto& f = reader.GetFields(i);
            line += kvtool::JsonString(names ? f.name : f.Value);
        }
        line += "]\n";
        std::fputs(line.c_str(), stdout);
    };
    // With a header, its names come first, as the first record of the file.
    if (reader.HeaderPresent() && reader.RecordCountProcessedSoFar() > 0) print(true);
    // Eof is checked before each print, so a file with no records prints nothing beyond the header
    // line.
    while (!reader.Eof()) {
        print(false);
        reader.Next();
    }
    return 0;
}

// The readers' messages separate their lines with carriage returns.
template <int (*Run)(const std::vector<std::string>&)>
int WithReadableErrors(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const kv::Exception& e) {
        // Records already written are flushed to standard output before the error message goes
        // out.
        std::fflush(stdout);
        return kvtool::Fail(kv::ReplaceAll(e.what(), "\r", "\n"));
    }
}

// Registration happens during static initialization. Both commands pass through
// WithReadableErrors, so reader exceptions become failures with line breaks in their messages.
kvtool::TCommandRegistrar regOfx(
    {"ofx", "ofx FILE                     bank statement (.ofx, .ofc) as JSON", WithReadableErrors<RunOfx>});
kvtool::TCommandRegistrar regCsv({"csv",
                                  "csv FILE [--header] [--sep C] [--quote C] [--encoding utf-8|windows-1252|auto]  "
                                  "one JSON array per record (auto: byte-order mark, else UTF-8 when valid, else "
                                  "Windows-1252)",
                                  WithReadableErrors<RunCsv>});

} // namespace
