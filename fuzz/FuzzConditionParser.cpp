// Conditions come from clients: the parser must give SQL or raise kv::Exception, and the SQL
// it gives holds, outside its quoted literals, nothing but names, numbers, operators and list
// marks: no statement end, comment or quoted identifier can reach the database.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzClasses.hpp"
#include "base/KvException.hpp"
#include "persistence/ConditionParser.hpp"

using namespace kv;
using kv::fuzz::Classes;

namespace {

bool OnlyQuotedTextIsFree(std::string_view sql) {
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'') {
            for (++i;; ++i) {
                if (i >= sql.size()) return false;
                if (sql[i] != '\'') continue;
                if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    ++i;
                    continue;
                }
                break;
            }
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(" _.,()=<>!+-$", c)) return false;
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || Classes().empty()) return 0;
    TDataObjectClass cls = Classes()[data[0] % Classes().size()];
    std::string_view condition(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        std::string sql = ParseCondition(cls, condition);
        if (!OnlyQuotedTextIsFree(sql)) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
