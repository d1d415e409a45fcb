#pragma once
// Names for the user of an enumeration's values, in value order, declared next to its KV_ENUM:
//   KV_ENUM(TSimNao)
//   KV_ENUM_DISPLAY(TSimNao, "Sim", "-", "Não")
// Kept apart from the registry header, which every data-object file includes.
#include <cstddef>
#include <string>

namespace kv {

template <class E>
struct TEnumDisplay {
    static constexpr const char* names[] = {nullptr};
};

#define KV_ENUM_DISPLAY(E, ...)                                       \
    template <>                                                       \
    struct TEnumDisplay<E> {                                          \
        static constexpr const char* names[] = {__VA_ARGS__, nullptr}; \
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
