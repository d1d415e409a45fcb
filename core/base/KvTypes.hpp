#pragma once
// Value types whose C++ type carries the type name the framework reads
// (key columns, dates, money).
#include <cstdint>
#include <optional>

namespace kv {

// 32-bit keys; -1 means "no record".
struct TPrimaryKey {
    int32_t Value = 0;
    constexpr TPrimaryKey() = default;
    constexpr TPrimaryKey(int32_t v) : Value(v) {}
    constexpr operator int32_t() const { return Value; }
};

struct TForeignKey {
    int32_t Value = 0;
    constexpr TForeignKey() = default;
    constexpr TForeignKey(int32_t v) : Value(v) {}
    constexpr operator int32_t() const { return Value; }
};

// Date-times are days since 30/12/1899 (day 0), the fraction is the time of day.
#define KV_DATE_TYPE(Name)                                   \
    struct Name {                                            \
        double Value = 0;                                    \
        constexpr Name() = default;                          \
        constexpr Name(double v) : Value(v) {}               \
        constexpr operator double() const { return Value; }  \
    };
KV_DATE_TYPE(TDateTime)
KV_DATE_TYPE(TDate)
KV_DATE_TYPE(TTime)
KV_DATE_TYPE(TDateTimeUTC)
#undef KV_DATE_TYPE

// Fixed point money: 64-bit count of ten-thousandths.
struct Currency {
    int64_t Raw = 0;
    static constexpr int64_t Scale = 10000;
    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t r) { Currency c; c.Raw = r; return c; }
    // To the nearest ten-thousandth; none for NaN, infinities and values
    // outside Currency's range.
    static std::optional<Currency> TryFromDouble(double v);
    // Raises the conversion error for a value TryFromDouble refuses.
    static Currency FromDouble(double v);
    constexpr double ToDouble() const { return double(Raw) / Scale; }
    friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

} // namespace kv
