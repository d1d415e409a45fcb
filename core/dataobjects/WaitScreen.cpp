/*
 * Converts wait-screen commands to and from a JSON object holding a unit-qualified "type", a fixed
 * "id" of 1 and a "fields" object. The writer picks the concrete command by dynamic_cast. The
 * reader strips everything up to the last dot and matches the bare class name. Both directions use
 * the same name constants, so changing one changes what is written and what is accepted at once.
 * TKvCallback::Execute only forwards to its stored function.
 */
#include "dataobjects/WaitScreenJson.hpp"

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace kv {

namespace {

// The commands' class names and their one field, as both ends spell them.
constexpr std::string_view kUnitPrefix = "ClassesIstrel.";
constexpr std::string_view kClose = "TWaitScreenCommandClose";
constexpr std::string_view kJob = "TWaitScreenCommandJob";
constexpr std::string_view kTitle = "TWaitScreenCommandTitle";
constexpr std::string_view kGo = "TWaitScreenCommandGo";
constexpr std::string_view kCount = "TWaitScreenCommandCount";
constexpr std::string_view kJobField = "FJob";
constexpr std::string_view kTitleField = "FTitle";
constexpr std::string_view kValueField = "FValue";

// Prefixes the bare class name with the unit. For example, kGo with FValue 40 gives
// {"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":40}}.
boost::json::value Command(std::string_view type, boost::json::object fields) {
    std::string qualified(kUnitPrefix);
    qualified += type;
    return boost::json::object{{"type", std::move(qualified)}, {"id", 1}, {"fields", std::move(fields)}};
}

} // namespace

// The four commands with a payload are checked in turn. Anything else, TWaitScreenCommandClose or
// another subclass, is written as a Close with empty fields.
boost::json::value WaitScreenCommandToJSON(const TWaitScreenCommand& ACommand) {
    if (const auto* job = dynamic_cast<const TWaitScreenCommandJob*>(&ACommand))
        return Command(kJob, {{kJobField, job->Job}});
    if (const auto* title = dynamic_cast<const TWaitScreenCommandTitle*>(&ACommand))
        return Command(kTitle, {{kTitleField, title->Title}});
    if (const auto* go = dynamic_cast<const TWaitScreenCommandGo*>(&ACommand))
        return Command(kGo, {{kValueField, go->Value}});
    if (const auto* count = dynamic_cast<const TWaitScreenCommandCount*>(&ACommand))
        return Command(kCount, {{kValueField, count->Value}});
    return Command(kClose, {});
}

// Gives nullptr when the value is not an object, when type is not a string, when fields is not an
// object, when the name is unknown, or when the command's field is missing or of the wrong JSON
// kind.
std::unique_ptr<TWaitScreenCommand> WaitScreenCommandFromJSON(const boost::json::value& AValue) {
    const auto* o = AValue.if_object();
    if (!o) return nullptr;
    const auto* type = o->if_contains("type");
    const auto* fields = o->if_contains("fields");
    if (!type || !type->is_string() || !fields || !fields->is_object()) return nullptr;
    std::string_view t = type->get_string();
    // Only the part after the last dot is compared, so any unit prefix, or none, is accepted.
    // "Other.TWaitScreenCommandJob" reads as a Job.
    if (auto dot = t.rfind('.'); dot != std::string_view::npos) t.remove_prefix(dot + 1);
    const auto& f = fields->get_object();
    auto text = [&](std::string_view name) -> const boost::json::string* {
        const auto* v = f.if_contains(name);
        return v ? v->if_string() : nullptr;
    };
    // if_int64 accepts only values stored as int64. A uint64 or double in FValue gives nullptr,
    // and the command is rejected.
    auto number = [&](std::string_view name) -> const std::int64_t* {
        const auto* v = f.if_contains(name);
        return v ? v->if_int64() : nullptr;
    };
    if (t == kClose) return std::make_unique<TWaitScreenCommandClose>();
    // When the field check fails, control falls past the later name checks to nullptr. No command
    // with an empty payload is built.
    if (t == kJob)
        if (const auto* s = text(kJobField)) return std::make_unique<TWaitScreenCommandJob>(std::string(*s));
    if (t == kTitle)
        if (const auto* s = text(kTitleField)) return std::make_unique<TWaitScreenCommandTitle>(std::string(*s));
    if (t == kGo)
        if (const auto* n = number(kValueField)) return std::make_unique<TWaitScreenCommandGo>(int(*n));
    if (t == kCount)
        if (const auto* n = number(kValueField)) return std::make_unique<TWaitScreenCommandCount>(int(*n));
    return nullptr;
}

// An empty fMethod makes std::function throw std::bad_function_call.
boost::json::value TKvCallback::Execute(const boost::json::value& Arg) const { return fMethod(Arg); }

} // namespace kv
