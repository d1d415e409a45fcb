#pragma once
// Names for the user of an enumeration's values, in value order, declared next to its KV_ENUM:
//   KV_ENUM(TSimNao)
//   KV_ENUM_DISPLAY(TSimNao, "Sim", "-", "Não")
// A name "-" marks a value that pick lists leave out. The names are also found at run time by
// the enumeration's type name, as reflected properties give it, for controls bound by name.
// Kept apart from the registry header, which every data-object file includes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Registered once per type name; the first registration wins. Thread-safe.
bool RegisterEnumDisplay(const char* ATypeName, const char* const* ANames);
// The display names of the enumeration of that type name; empty when it declares none.
std::vector<std::string> EnumDisplayNames(std::string_view ATypeName);

template <class E>
struct TEnumDisplay {
    static constexpr const char* names[] = {nullptr};
};

#define KV_ENUM_DISPLAY(E, ...)                                                                   \
    template <>                                                                                   \
    struct TEnumDisplay<E> {                                                                      \
        static constexpr const char* names[] = {__VA_ARGS__, nullptr};                            \
        static inline const bool registered = RegisterEnumDisplay(TEnumName<E>::value, names);    \
    };

// The display name of a value; empty when its enumeration gives none for it.
template <class E>
std::string EnumDisplayName(E AValue) {
    auto n = static_cast<std::size_t>(AValue);
    for (std::size_t i = 0; TEnumDisplay<E>::names[i]; ++i)
        if (i == n) return TEnumDisplay<E>::names[i];
    return {};
}

} // namespace kv
