#pragma once
// Number formatting and reading under an explicit TFormatSettings; the
// process-wide locale is never read or changed.
//
// Rounding: a double is first taken at its shortest round-trip decimal form
// (what a user typed or sees), then rounded half away from zero. So 2.675 with
// two decimals is 2,68 and 0.1 + 0.2 in the general form is 0,3.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/KvTypes.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: shortest of fixed and scientific with `precision` significant
//   digits, trailing zeros removed; scientific when the integer part has more
//   than `precision` digits or the value is below 1E-4; `digits` = minimum
//   exponent digits.
// ffExponent: "d.dddE+dd", `precision` digits in all, `digits` exponent digits.
// ffFixed: `digits` decimals; ffNumber adds thousands separators; ffCurrency
//   adds the currency symbol placed per CurrencyFormat / NegCurrFormat.
// Fixed forms fall back to the general form when the integer part has more
// than `precision` digits. NaN and infinities are "NAN", "INF", "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
// The general form with 15 significant digits.
std::string FloatToStr(double value, const TFormatSettings& fs);

// Currency values are exact (ten-thousandths); precision is not applied.
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs);
// The general currency form: up to four decimals, trailing zeros removed.
std::string CurrToStr(Currency value, const TFormatSettings& fs);

// Pattern formatting: up to three sections "positive;negative;zero".
// '0' digit or zero, '#' digit or nothing, '.' decimal separator (first one),
// ',' in the integer part turns on thousands grouping, "E+00"/"E-00" (or 'e')
// scientific notation, text in double or single quotes is literal, any other
// character is copied. A negative section suppresses the minus sign; an empty
// section falls back to the first. An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& fs);
std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings& fs);

// Reading: optional blanks around, optional sign, digits with the settings'
// decimal separator, optional exponent ("1,5E3"). Thousands separators are not
// accepted (as the platform's float reading does not), nor is '.' when the
// decimal separator is ','.
std::optional<double> TryStrToFloat(std::string_view s, const TFormatSettings& fs);
// Throws kv::Exception "'<text>' não é um valor de ponto flutuante válido".
double StrToFloat(std::string_view s, const TFormatSettings& fs);
// Exact decimal reading; more than four decimals round half away from zero.
std::optional<Currency> TryStrToCurr(std::string_view s, const TFormatSettings& fs);
// Throws kv::Exception "'<text>' não é um valor monetário válido".
Currency StrToCurr(std::string_view s, const TFormatSettings& fs);

// Decimal integers with optional blanks around and an optional sign.
std::optional<int64_t> TryStrToInt64(std::string_view s);
// Throws kv::Exception "'<text>' não é um valor inteiro válido" (also out of int range).
int StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);

} // namespace kv
