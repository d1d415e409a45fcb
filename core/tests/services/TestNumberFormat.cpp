/*
 * Pins the conversions driven by format settings: FloatToStr and FloatToStrF output, currency
 * placement codes, exact Currency values, FormatFloat picture patterns, and the strict parsers for
 * floats, currency and integers. Currency values are 64-bit integers scaled by 10000. Most cases
 * use the Brazil settings, with comma decimals, dot thousands and "R$". US() builds a contrasting
 * set. Expected strings are exact, so any change in rounding, sign or separator handling shows up
 * here.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cmath>
#include <limits>

#include "base/KvException.hpp"
#include "services/KvNumberFormat.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

// This returns a reference to shared settings, so a test that needs changes copies it first, as
// CurrencyPlacementFollowsSettings does.
const TFormatSettings& BR() { return TFormatSettings::Brazil(); }

TFormatSettings US() {
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    fs.CurrencyString = "$";
    // With code 0 and negative code 0, the symbol comes before the number with no space and
    // negatives appear in parentheses, as the US checks below expect.
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 0;
    return fs;
}

// The raw value is the amount times 10000, so Raw(12345000) is 1234.5.
Currency Raw(int64_t r) { return Currency::FromRaw(r); }

} // namespace

// The general form keeps at most 15 significant digits, so 0.1 + 0.2 prints as 0,3 and 1/3 as
// fifteen 3s. Values from 1e15 up, or below 0.0001, switch to exponent form with no plus sign and
// no zero padding. Negative zero prints as plain 0.
TEST(NumberFormat, FloatToStrGeneralForm) {
    struct Case { double v; const char* want; };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1,5"},
        {-1.5, "-1,5"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1,5E-7"},
        {-2.5e20, "-2,5E20"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v, BR()), c.want) << c.v;
}

TEST(NumberFormat, FloatToStrFForms) {
    using F = TFloatFormat;
    struct Case { double v; F f; int prec, digits; const char* want; };
    // 999.995 carries into a new integer digit. -0.001 rounds to zero and loses its minus sign.
    // 1e20 under ffFixed falls back to exponent form because its 21 digits exceed the precision of
    // 15.
    const Case cases[] = {
        {1234567.891, F::ffFixed, 15, 2, "1234567,89"},
        {1234567.891, F::ffNumber, 15, 2, "1.234.567,89"},
        {1234567.891, F::ffCurrency, 15, 2, "R$ 1.234.567,89"},
        {-1234.5, F::ffCurrency, 15, 2, "-R$ 1.234,50"},
        {1234, F::ffNumber, 15, 0, "1.234"},
        {123, F::ffNumber, 15, 0, "123"},
        // half away from zero on the shortest decimal form
        {2.675, F::ffFixed, 15, 2, "2,68"},
        {0.125, F::ffFixed, 15, 2, "0,13"},
        {-0.125, F::ffFixed, 15, 2, "-0,13"},
        {999.995, F::ffFixed, 15, 2, "1000,00"},
        {-0.001, F::ffFixed, 15, 2, "0,00"},
        {0.5, F::ffFixed, 15, 0, "1"},
        {12345.678, F::ffExponent, 4, 2, "1,235E+04"},
        {0.00012, F::ffExponent, 2, 0, "1,2E-4"},
        {0, F::ffExponent, 3, 0, "0,00E+0"},
        {1e20, F::ffFixed, 15, 2, "1E20"},
        {1234.5, F::ffGeneral, 3, 0, "1,23E3"},
        {1234.5, F::ffGeneral, 4, 0, "1235"},
    };
    // In ffExponent, prec counts mantissa digits and digits sets the minimum exponent width, so
    // 12345.678 with 4 and 2 gives 1,235E+04. In ffGeneral, 1234.5 with precision 3 has too many
    // integer digits and goes to exponent form.
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.v, c.f, c.prec, c.digits, BR()), c.want) << c.v;
}

TEST(NumberFormat, CurrencyPlacementFollowsSettings) {
    TFormatSettings us = US();
    // A negative US amount gets parentheses instead of a minus sign.
    EXPECT_EQ(FloatToStrF(-10, TFloatFormat::ffCurrency, 15, 2, us), "($10.00)");
    EXPECT_EQ(FloatToStrF(10, TFloatFormat::ffCurrency, 15, 2, us), "$10.00");
    TFormatSettings fs = BR();
    // Codes 3 and 8 put the symbol after the number with a space, and negatives keep a leading
    // minus.
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    EXPECT_EQ(FloatToStrF(1, TFloatFormat::ffCurrency, 15, 2, fs), "1,00 R$");
    EXPECT_EQ(FloatToStrF(-1, TFloatFormat::ffCurrency, 15, 2, fs), "-1,00 R$");
}

TEST(NumberFormat, CurrencyValuesAreExact) {
    EXPECT_EQ(CurrToStr(Raw(12345000), BR()), "1234,5");
    EXPECT_EQ(CurrToStr(Raw(10000), BR()), "1");
    // The smallest step, raw -1, prints with the full four decimals.
    EXPECT_EQ(CurrToStr(Raw(-1), BR()), "-0,0001");
    // The most negative raw value prints in full with its minus sign.
    EXPECT_EQ(CurrToStr(Raw(std::numeric_limits<int64_t>::min()), BR()), "-922337203685477,5808");
    EXPECT_EQ(CurrToStrF(Raw(-100000), TFloatFormat::ffCurrency, 2, BR()), "-R$ 10,00");
    // 1234.5678 rounded to two decimals gives 1.234,57.
    EXPECT_EQ(CurrToStrF(Raw(12345678), TFloatFormat::ffNumber, 2, BR()), "1.234,57");
    EXPECT_EQ(FormatCurr("#,##0.00", Raw(12345678), BR()), "1.234,57");
    // An empty pattern falls back to the general form.
    EXPECT_EQ(FormatCurr("", Raw(5000), BR()), "0,5");
}

TEST(NumberFormat, FormatFloatPatterns) {
    struct Case { const char* pattern; double v; const char* want; };
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0", 123, "123"},
        {"#,##0", 1234567, "1.234.567"},
        {"0.##", 1, "1"},
        {"0.##", 1.5, "1,5"},
        {"#.##", 0.5, ",5"},
        {"000", 7, "007"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.000", 1.0005, "1,001"},
        {"#", 0, ""},
        {"00-00", 1234, "12-34"},
        {"0", 12345, "12345"},
        {"\"R$ \"#,##0.00", 5, "R$ 5,00"},
        {"'x;y' 0", 5, "x;y 5"},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1.234,50)"},
        {"#,##0.00;(#,##0.00);Zero", 0, "Zero"},
        {"0.00;;Zero", -0.001, "Zero"},
        {"0.00;;Zero", -1, "-1,00"},
        {"0.00", -0.001, "0,00"},
        {"0.00E+00", 12345, "1,23E+04"},
        {"0.00E-00", 12345, "1,23E04"},
        {"0.00E+00", 0.000123, "1,23E-04"},
        {"0.0E+0", 0, "0,0E+0"},
        {"", 1.5, "1,5"},
    };
    // A '#' digit slot prints no digit for a zero, so "#" with 0 gives an empty string and "#.##"
    // with 0.5 gives ",5". ';' separates the positive, negative and zero sections. The zero
    // section also catches values that round to zero at the first section's decimals, such as
    // -0.001 with two decimals. An empty negative section reuses the first one with a minus.
    // Halves round away from zero, so 2.5 and -2.5 under "0" give 3 and -3. "E-" omits the plus
    // sign on positive exponents.
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v, BR()), c.want) << c.pattern << " " << c.v;
    // The ',' and '.' in the pattern are placeholders. The separators in the output come from the
    // settings.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, US()), "1,234.50");
}

TEST(NumberFormat, ReadingFloats) {
    struct Case { const char* text; std::optional<double> want; };
    const Case cases[] = {
        {"1,5", 1.5},
        {" -2,25 ", -2.25},
        {"+3", 3},
        {",5", 0.5},
        {"5,", 5},
        {"1,5E3", 1500},
        {"1e-2", 0.01},
        {"1e-999", 0},
        {"1.5", std::nullopt},      // '.' is not the decimal separator
        {"1.234,5", std::nullopt},  // no thousands separators
        {"", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1,5x", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e999", std::nullopt},
        {"inf", std::nullopt},
    };
    // Surrounding spaces and a leading '+' are allowed, and the exponent letter may be either
    // case. Underflow such as 1e-999 yields 0, while overflow such as 1e999 is rejected. Thousands
    // separators, a bare sign, a missing exponent value and "inf" are rejected too.
    for (const auto& c : cases) EXPECT_EQ(TryStrToFloat(c.text, BR()), c.want) << c.text;
    EXPECT_EQ(TryStrToFloat("1.5", US()), 1.5);
    // Under US settings a comma is not a decimal separator.
    EXPECT_EQ(TryStrToFloat("1,5", US()), std::nullopt);
    // StrToFloat throws, quoting the rejected text in its message.
    EXPECT_EQ(ErrorOf([&] { StrToFloat("x1", BR()); }), "'x1' não é um valor de ponto flutuante válido");
}

TEST(NumberFormat, ReadingCurrency) {
    struct Case { const char* text; std::optional<int64_t> raw; };
    const Case cases[] = {
        {"1234,56", 12345600},
        {"-0,00005", -1},
        {"0,00004", 0},
        {"1,23456", 12346},
        {"1E3", 10000000},
        {"15E-1", 15000},
        {"922337203685477,5807", std::numeric_limits<int64_t>::max()},
        {"922337203685477,5808", std::nullopt},
        {"-922337203685477,5808", std::numeric_limits<int64_t>::min()},
        {"99999999999999999999", std::nullopt},
        {"0000000000000000000001", 10000},
        {"1.234,56", std::nullopt},
        {"abc", std::nullopt},
    };
    // Digits beyond four decimals round half away from zero, so 1,23456 gives raw 12346 and
    // -0,00005 gives -1. The exact int64 limits are accepted and one past the maximum is refused.
    // Leading zeros do not count toward overflow, and exponents are applied before scaling.
    for (const auto& c : cases) {
        auto got = TryStrToCurr(c.text, BR());
        std::optional<int64_t> raw;
        if (got) raw = got->Raw;
        EXPECT_EQ(raw, c.raw) << c.text;
    }
    // StrToCurr reports bad text by throwing the library's Exception.
    EXPECT_THROW(StrToCurr("x", BR()), Exception);
}

TEST(NumberFormat, ReadingIntegers) {
    EXPECT_EQ(StrToInt(" 42 "), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    // Leading zeros are read as decimal, not octal.
    EXPECT_EQ(StrToInt64("01310100"), 1310100);
    // An empty string, trailing letters, a lone '+' and a value out of StrToInt's range all give
    // the same message form.
    for (const char* bad : {"", "4x", "+", "99999999999"}) {
        EXPECT_EQ(ErrorOf([&] { StrToInt(bad); }), "'" + std::string(bad) + "' não é um valor inteiro válido") << bad;
    }
}
