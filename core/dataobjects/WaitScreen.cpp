#include "dataobjects/WaitScreenJson.hpp"

#include <boost/json/value.hpp>
#include <string_view>

namespace kv {

std::unique_ptr<TWaitScreenCommand> WaitScreenCommandFromJSON(const boost::json::value& AValue) {
    const auto* o = AValue.if_object();
    if (!o) return nullptr;
    const auto* type = o->if_contains("type");
    const auto* fields = o->if_contains("fields");
    if (!type || !type->is_string() || !fields || !fields->is_object()) return nullptr;
    std::string_view t = type->get_string();
    if (auto dot = t.rfind('.'); dot != std::string_view::npos) t.remove_prefix(dot + 1);
    const auto& f = fields->get_object();
    auto text = [&](const char* name) -> const boost::json::string* {
        const auto* v = f.if_contains(name);
        return v ? v->if_string() : nullptr;
    };
    auto number = [&](const char* name) -> const std::int64_t* {
        const auto* v = f.if_contains(name);
        return v ? v->if_int64() : nullptr;
    };
    if (t == "TWaitScreenCommandClose") return std::make_unique<TWaitScreenCommandClose>();
    if (t == "TWaitScreenCommandJob")
        if (const auto* s = text("FJob")) return std::make_unique<TWaitScreenCommandJob>(std::string(*s));
    if (t == "TWaitScreenCommandTitle")
        if (const auto* s = text("FTitle")) return std::make_unique<TWaitScreenCommandTitle>(std::string(*s));
    if (t == "TWaitScreenCommandGo")
        if (const auto* n = number("FValue")) return std::make_unique<TWaitScreenCommandGo>(int(*n));
    if (t == "TWaitScreenCommandCount")
        if (const auto* n = number("FValue")) return std::make_unique<TWaitScreenCommandCount>(int(*n));
    return nullptr;
}

boost::json::value TKvCallback::Execute(const boost::json::value& Arg) const { return fMethod(Arg); }

} // namespace kv
