// kvtool ofx / csv: bank statements and delimited files as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "KvToolCommands.hpp"
#include "dataobjects/KvException.hpp"
#include "import/CSVReader.hpp"
#include "import/OFReader.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace {

std::string JsonDate(double d) {
    kv::TDateParts p = kv::DecodeDate(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return kvtool::JsonString(buf);
}

// Exact decimal of the four-decimal amount, as a JSON number.
std::string JsonCurrency(kv::Currency c) {
    int64_t raw = c.Raw;
    bool negative = raw < 0;
    uint64_t mag = negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", (unsigned long long)(mag / 10000),
                  (unsigned long long)(mag % 10000));
    return buf;
}

int RunOfx(const std::vector<std::string>& args) {
    if (args.size() != 1) return kvtool::Fail("usage: kvtool ofx FILE");
    auto reader = kv::TCustomOFReader::CreateFromFile(args[0]);
    reader->Execute();
    std::string out = "{\"BankId\":" + kvtool::JsonString(reader->BankId()) + ",\"AccountId\":" + kvtool::JsonString(reader->AccountId()) +
                      ",\"InitialDate\":" + JsonDate(reader->InitialDate()) + ",\"FinalDate\":" +
                      JsonDate(reader->FinalDate()) + ",\"FinalBalance\":" + JsonCurrency(reader->FinalBalance()) +
                      ",\"BalanceDate\":" + JsonDate(reader->BalanceDate()) + ",\"Items\":[";
    bool first = true;
    for (const auto& it : reader->Items()) {
        if (!first) out += ',';
        first = false;
        out += "\n{\"Date\":" + JsonDate(it.Date) + ",\"Value\":" + JsonCurrency(it.Value) +
               ",\"Historic\":" + kvtool::JsonString(it.Historic) + ",\"Num\":" + kvtool::JsonString(it.Num) + "}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// One character given as itself (UTF-8) or as \t.
bool CharCode(const std::string& s, int& code) {
    if (s == "\\t") {
        code = '\t';
        return true;
    }
    std::u32string u = kv::Utf8ToU32(s);
    if (u.size() != 1) return false;
    code = int(u[0]);
    return true;
}

int RunCsv(const std::vector<std::string>& args) {
    const char* usage = "usage: kvtool csv FILE [--header] [--sep C] [--quote C]";
    kv::TCsvFileReader reader;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        int code = 0;
        if (args[i] == "--header") {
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
    reader.SetFile(file, true);
    reader.Open();
    std::string line;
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
        std::fflush(stdout);
        return kvtool::Fail(kv::ReplaceAll(e.what(), "\r", "\n"));
    }
}

kvtool::TCommandRegistrar regOfx(
    {"ofx", "ofx FILE                     bank statement (.ofx, .ofc) as JSON", WithReadableErrors<RunOfx>});
kvtool::TCommandRegistrar regCsv({"csv", "csv FILE [--header] [--sep C] [--quote C]  one JSON array per record",
                                  WithReadableErrors<RunCsv>});

} // namespace
