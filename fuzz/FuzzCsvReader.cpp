// CSV reader on arbitrary input. The first two bytes choose the settings; the
// same text read through a 4-byte, a 512-byte and the default buffer must give
// the same records and the same failure, whatever the block boundaries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/KvException.hpp"
#include "import/CSVReader.hpp"

namespace {

struct TOutcome {
    std::vector<std::string> Values;
    std::string Error;
    bool operator==(const TOutcome&) const = default;
};

TOutcome ReadAll(const std::string& text, uint8_t flags, uint8_t chars, int bufferSize) {
    static const int kSeparators[] = {',', ';', '\t', 0xA7};
    static const int kQuotes[] = {'"', '\'', ',', 0xAB};
    TOutcome out;
    kv::TCsvStringReader r(bufferSize);
    r.SetHeaderPresent(flags & 1);
    r.SetUseFieldQuoting(!(flags & 2));
    r.SetIgnoreEmptyLines(flags & 4);
    r.SetASCIIonly(flags & 8);
    r.SetIgnoreSpecialCharacters(flags & 16);
    if (flags & 32) {
        r.SetFieldCount_AutoDetect(false);
        r.SetFieldCount(chars >> 4);
    }
    r.SetFieldSeparatorCharCode(kSeparators[chars & 3]);
    r.SetQuoteCharCode(kQuotes[(chars >> 2) & 3]);
    r.SetDataString(text);
    try {
        r.Open();
        size_t guard = 0;
        while (!r.Eof()) {
            if (++guard > text.size() + 2) std::abort(); // more records than characters: a loop
            for (int i = 0; i < r.FieldCount(); ++i) out.Values.push_back(r.GetFields(i).Value);
            out.Values.emplace_back("\n");
            r.Next();
        }
    } catch (const kv::Exception& e) {
        out.Error = e.what();
        if (r.Active()) std::abort();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const TOutcome small = ReadAll(text, data[0], data[1], 4);
    if (!(small == ReadAll(text, data[0], data[1], 512)) || !(small == ReadAll(text, data[0], data[1], 0))) std::abort();
    return 0;
}
