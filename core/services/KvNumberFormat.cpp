/*
 * Formats doubles and fixed-point Currency values as text in the locale of a TFormatSettings, and
 * reads them back. Each value is first turned into a TDecimal, a digit string with a power-of-ten
 * exponent, so rounding and digit placement work on decimal digits rather than on binary floats.
 * FormatDecimal builds the general, exponent, fixed, number and currency forms, while
 * FormatPattern splits a picture such as "#,##0.00;(0.00);'zero'" into sections, analyzes the
 * chosen one and renders it. Reading goes the other way: SplitNumber checks the shape of the text,
 * TryStrToFloat hands a rebuilt C-syntax string to from_chars, and TryStrToCurr shifts the digits
 * to Currency's four decimal places itself.
 */
#include "services/KvNumberFormat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/KvException.hpp"

namespace kv {

namespace {

// value = 0.Digits x 10^Exponent; no leading or trailing zeros in Digits;
// zero has no digits.
struct TDecimal {
    bool Negative = false;
    // For example 123.45 is "12345" with Exponent 3, and 0.005 is "5" with Exponent -2.
    std::string Digits;
    int Exponent = 0;
    bool IsZero() const { return Digits.empty(); }
};

// Leading zeros are stripped with the exponent lowered by their count, so "00120" with Exponent 5
// becomes "12" with Exponent 3, still 120. Trailing zeros need no exponent change. All zeros
// become the zero form, and Negative is left as it was.
void Normalize(TDecimal& d) {
    size_t lead = d.Digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    d.Digits.erase(0, lead);
    d.Exponent -= int(lead);
    d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

// With no precision, to_chars gives the shortest form that reads back as v, e.g. 1234.5 gives
// "1.2345e+03", so Digits "12345" and Exponent 3 + 1 = 4, since the mantissa starts before the
// point. A negative zero returns at once with Negative set.
TDecimal FromDouble(double v) {
    TDecimal d;
    d.Negative = std::signbit(v);
    if (v == 0) return d;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view s(buf, size_t(r.ptr - buf));
    size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') d.Digits += c;
    int exp10 = 0;
    std::string_view es = s.substr(e + 1);
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    d.Exponent = exp10 + 1;
    Normalize(d);
    return d;
}

// Raw counts ten-thousandths: Raw 12345 gives "12345" with Exponent 1, i.e. 1.2345. The unsigned
// negation also gives INT64_MIN its magnitude, which an int64_t cannot hold.
TDecimal FromCurrency(Currency c) {
    TDecimal d;
    d.Negative = c.Raw < 0;
    uint64_t mag = c.Raw < 0 ? uint64_t(0) - uint64_t(c.Raw) : uint64_t(c.Raw);
    d.Digits = std::to_string(mag);
    d.Exponent = int(d.Digits.size()) - 4;
    Normalize(d);
    return d;
}

// Keeps the first n digits, rounding half away from zero.
void RoundToDigits(TDecimal& d, int n) {
    if (n >= int(d.Digits.size())) return;
    // n below zero means the value is under half a unit of the kept place, so it becomes zero.
    // With n 0, e.g. 0.06 kept to one decimal, the carry below makes "1" with Exponent 0, i.e.
    // 0.1.
    if (n < 0) {
        d.Digits.clear();
        d.Exponent = 0;
        return;
    }
    // Only the magnitude is rounded, so this rounds half away from zero for either sign.
    bool up = d.Digits[size_t(n)] >= '5';
    d.Digits.resize(size_t(n));
    if (up) {
        int i = n - 1;
        while (i >= 0 && d.Digits[size_t(i)] == '9') d.Digits[size_t(i--)] = '0';
        if (i >= 0) {
            ++d.Digits[size_t(i)];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    Normalize(d);
}

void RoundDecimals(TDecimal& d, int decimals) {
    // Exponent plus decimals is the count of digits up to the wanted decimal place: 3.14159
    // (Exponent 1) with 2 decimals keeps 3 digits.
    if (!d.IsZero()) RoundToDigits(d, d.Exponent + decimals);
}

std::string IntPart(const TDecimal& d) {
    if (d.Exponent <= 0) return {};
    std::string s = d.Digits.substr(0, size_t(d.Exponent));
    // Zeros fill the places past the digits: "12" with Exponent 4 gives "1200". A value below 1
    // gives an empty string.
    s.append(size_t(d.Exponent) - s.size(), '0');
    return s;
}

std::string FracPart(const TDecimal& d) {
    if (d.IsZero()) return {};
    // "5" with Exponent -2 gives "005"; "12345" with Exponent 3 gives "45".
    if (d.Exponent < 0) return std::string(size_t(-d.Exponent), '0') + d.Digits;
    return size_t(d.Exponent) < d.Digits.size() ? d.Digits.substr(size_t(d.Exponent)) : std::string();
}

std::string Grouped(const std::string& digits, char sep) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        out += digits[i];
        size_t rem = digits.size() - 1 - i;
        // A separator goes after each digit that leaves a multiple of three digits to its right:
        // "1234567" becomes "1.234.567".
        if (rem > 0 && rem % 3 == 0) out += sep;
    }
    return out;
}

std::string ExponentText(int e, bool plusSign, int minDigits) {
    std::string n = std::to_string(e < 0 ? -e : e);
    if (int(n.size()) < minDigits) n.insert(0, size_t(minDigits) - n.size(), '0');
    return (e < 0 ? "-" : plusSign ? "+" : "") + n;
}

// Unsigned general form of an already rounded decimal.
std::string GeneralText(const TDecimal& d, int precision, int expDigits, const TFormatSettings& fs) {
    if (d.IsZero()) return "0";
    // Scientific when there are more integer digits than precision or the value is below 0.0001,
    // e.g. 0.00001 (Exponent -4) gives "1E-5". The printed exponent is Exponent - 1 because the
    // mantissa is shown as d,ddd.
    if (d.Exponent > precision || d.Exponent < -3) {
        std::string s(1, d.Digits[0]);
        if (d.Digits.size() > 1) s += fs.DecimalSeparator + d.Digits.substr(1);
        return s + "E" + ExponentText(d.Exponent - 1, false, expDigits);
    }
    std::string i = IntPart(d), f = FracPart(d);
    if (i.empty()) i = "0";
    return f.empty() ? i : i + fs.DecimalSeparator + f;
}

std::string FixedText(TDecimal d, int decimals, bool grouped, const TFormatSettings& fs) {
    RoundDecimals(d, decimals);
    std::string i = IntPart(d), f = FracPart(d);
    if (i.empty()) i = "0";
    if (grouped) i = Grouped(i, fs.ThousandSeparator);
    if (decimals <= 0) return i;
    // After RoundDecimals FracPart has at most `decimals` digits, so this pads it to exactly that
    // many.
    f.append(size_t(decimals) - f.size(), '0');
    return i + fs.DecimalSeparator + f;
}

std::string WithCurrency(const std::string& number, bool negative, const TFormatSettings& fs) {
    static const char* const kPositive[] = {"$1", "1$", "$ 1", "1 $"};
    static const char* const kNegative[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)", "-1$",
                                            "1-$",  "1$-",  "-1 $", "-$ 1", "1 $-", "$ 1-",
                                            "$ -1", "1- $", "($ 1)", "(1 $)"};
    // In the templates '$' stands for CurrencyString and '1' for the number. The index is taken
    // modulo the table size, so any setting picks an entry; NegCurrFormat 9 gives "-R$ 1.234,50".
    const char* tpl = negative ? kNegative[unsigned(fs.NegCurrFormat) % 16] : kPositive[unsigned(fs.CurrencyFormat) % 4];
    std::string out;
    for (const char* p = tpl; *p; ++p) {
        if (*p == '$') out += fs.CurrencyString;
        else if (*p == '1') out += number;
        else out += *p;
    }
    return out;
}

// Shared by doubles (precision applies) and currency values (exact, precision 0).
std::string FormatDecimal(TDecimal d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    // Precision 0 comes from the currency path: no significant-digit rounding, and 19 serves as
    // the limit in the fallback test and in GeneralText.
    if (precision > 0) RoundToDigits(d, precision);
    else precision = 19;
    // Exponent digits take at most 4 of these.
    digits = std::clamp(digits, 0, 18);
    // Fixed forms with more integer digits than precision fall back to general: 1e20 in ffFixed at
    // precision 15 prints "1E20".
    if (format != TFloatFormat::ffGeneral && format != TFloatFormat::ffExponent && d.Exponent > precision)
        format = TFloatFormat::ffGeneral;
    std::string body;
    switch (format) {
    case TFloatFormat::ffGeneral:
        body = GeneralText(d, precision, std::min(digits, 4), fs);
        break;
    case TFloatFormat::ffExponent: {
        std::string m = d.Digits;
        // The mantissa is padded to precision digits, at least 1: 1234.5 at precision 3 and digits
        // 3 gives "1,23E+003".
        m.resize(size_t(std::max(precision, 1)), '0');
        body = m.substr(0, 1);
        if (m.size() > 1) body += fs.DecimalSeparator + m.substr(1);
        body += "E" + ExponentText(d.IsZero() ? 0 : d.Exponent - 1, true, std::min(digits, 4));
        break;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency:
        RoundDecimals(d, digits);
        body = FixedText(d, digits, format != TFloatFormat::ffFixed, fs);
        break;
    }
    // The sign is decided after rounding, so -0.004 with two decimals prints "0,00" with no minus.
    bool negative = d.Negative && !d.IsZero();
    if (format == TFloatFormat::ffCurrency) return WithCurrency(body, negative, fs);
    return negative ? "-" + body : body;
}

std::string SpecialText(double v) {
    // Only reached for NaN and infinities, which have no TDecimal form.
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// ---- Pattern formatting ----

std::vector<std::string_view> SplitSections(std::string_view p) {
    // At most three sections are cut; semicolons inside quotes do not split, and any further
    // semicolon stays in the last section.
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && out.size() < 2) {
            out.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(p.substr(start));
    return out;
}

struct TPatternInfo {
    // IntPlaces and FracPlaces count '0' and '#' before and after the point. MinInt counts the
    // integer places from the first '0' on, MinFrac reaches the last '0' after the point, and
    // ExpDigits counts the '0's after E+ or E-.
    int IntPlaces = 0, MinInt = 0, FracPlaces = 0, MinFrac = 0, ExpDigits = 0;
    bool Grouping = false, Scientific = false;
};

bool IsExponentAt(std::string_view s, size_t i) {
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// "#,##0.00" gives IntPlaces 4, MinInt 1, FracPlaces 2, MinFrac 2 and Grouping. The scan stops at
// the exponent, so placeholders after it are not counted.
TPatternInfo Analyze(std::string_view s) {
    TPatternInfo info;
    int firstZero = -1;
    bool point = false;
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (!point) {
                if (c == '0' && firstZero < 0) firstZero = info.IntPlaces;
                ++info.IntPlaces;
            } else {
                ++info.FracPlaces;
                if (c == '0') info.MinFrac = info.FracPlaces;
            }
        } else if (c == '.') {
            point = true;
        } else if (c == ',') {
            info.Grouping = true;
        } else if (IsExponentAt(s, i)) {
            info.Scientific = true;
            for (i += 2; i < s.size() && s[i] == '0'; ++i) ++info.ExpDigits;
            break;
        }
    }
    info.MinInt = firstZero < 0 ? 0 : info.IntPlaces - firstZero;
    return info;
}

// The pattern is walked again, copying literals and quoted text. The first integer placeholder
// emits every surplus leading digit, so a number wider than the pattern is never cut, and each
// later placeholder takes one right-aligned digit. With "12345" and "#,##0" (N 4), the first gives
// "12." and the others give 3, 4 and 5: "12.345".
std::string RenderSection(std::string_view s, const TPatternInfo& info, const std::string& intDigits,
                          const std::string& fracDigits, int exponent, bool minus, const TFormatSettings& fs) {
    std::string out;
    if (minus) out += '-';
    const int L = int(intDigits.size()), N = info.IntPlaces;
    bool intDone = false;
    auto emitDigit = [&](int i) {
        out += intDigits[size_t(i)];
        int rem = L - 1 - i;
        if (info.Grouping && rem > 0 && rem % 3 == 0) out += fs.ThousandSeparator;
    };
    // Used at the point or the exponent, so a section with no integer placeholders, such as ".00",
    // still shows its integer digits.
    auto emitAllInt = [&]() {
        if (intDone) return;
        for (int i = 0; i < L; ++i) emitDigit(i);
        intDone = true;
    };
    int k = 0, j = 0;
    bool point = false, expDone = false;
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            else out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == '0' || c == '#') && !expDone) {
            if (!point) {
                if (k == 0) {
                    for (int d = 0; d <= L - N; ++d) emitDigit(d);
                } else if (L - N + k >= 0) {
                    emitDigit(L - N + k);
                }
                if (++k == N) intDone = true;
            } else if (j < int(fracDigits.size())) {
                out += fracDigits[size_t(j++)];
            }
        } else if (c == '.' && !point && !expDone) {
            emitAllInt();
            point = true;
            // The separator appears only with fraction digits, so "0.##" on 3 prints "3", not
            // "3,".
            if (!fracDigits.empty()) out += fs.DecimalSeparator;
        } else if (c == ',') {
        } else if (info.Scientific && !expDone && IsExponentAt(s, i)) {
            // The exponent letter keeps its case. '-' is shown for a negative exponent, and '+'
            // only when the pattern has E+.
            emitAllInt();
            out += c;
            if (exponent < 0) out += '-';
            else if (s[i + 1] == '+') out += '+';
            std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
            if (int(e.size()) < info.ExpDigits) out.append(size_t(info.ExpDigits) - e.size(), '0');
            out += e;
            // The '0's after the sign only set the width, so they are passed over rather than
            // copied.
            for (i += 2; i + 1 < s.size() && s[i + 1] == '0'; ++i) {}
            expDone = true;
        } else {
            out += c;
        }
    }
    // With neither integer placeholders nor a point, the integer digits go after all of the
    // section's text.
    if (N == 0 && !point) emitAllInt();
    return out;
}

// The digits a section shows for the value; false when they round to zero.
bool SectionDigits(TDecimal d, const TPatternInfo& info, int maxSig, std::string& intDigits,
                   std::string& fracDigits, int& exponent) {
    exponent = 0;
    if (info.Scientific) {
        // Scientific: all placeholders give the significant digits, clamped to 1..maxSig, and the
        // exponent puts IntPlaces digits before the point. With 1234.5 and "0.00E+00", sig 3 gives
        // "123", exponent 4 - 1 = 3, int "1", frac "23".
        int sig = std::clamp(info.IntPlaces + info.FracPlaces, 1, maxSig);
        RoundToDigits(d, sig);
        std::string m = d.Digits;
        if (!d.IsZero()) exponent = d.Exponent - info.IntPlaces;
        m.resize(size_t(std::max(sig, info.IntPlaces)), '0');
        intDigits = m.substr(0, size_t(info.IntPlaces));
        fracDigits = m.substr(size_t(info.IntPlaces));
        fracDigits.erase(fracDigits.find_last_not_of('0') + 1);
    } else {
        // Significant digits are capped first (15 for doubles, 19 for currency), then the value is
        // rounded to the section's decimals.
        RoundToDigits(d, maxSig);
        RoundDecimals(d, info.FracPlaces);
        intDigits = IntPart(d);
        fracDigits = FracPart(d);
        if (int(intDigits.size()) < info.MinInt) intDigits.insert(0, size_t(info.MinInt) - intDigits.size(), '0');
    }
    if (int(fracDigits.size()) < info.MinFrac) fracDigits.append(size_t(info.MinFrac) - fracDigits.size(), '0');
    return !d.IsZero();
}

std::string FormatPattern(std::string_view pattern, const TDecimal& value, int maxSig, const TFormatSettings& fs) {
    auto sections = SplitSections(pattern);
    auto has = [&](size_t i) { return sections.size() > i && !sections[i].empty(); };
    size_t idx = 0;
    // Zero takes the third section and a negative the second, when they are present and non-empty;
    // otherwise the first section is used and adds the minus itself.
    if (value.IsZero() && has(2)) idx = 2;
    else if (value.Negative && !value.IsZero() && has(1)) idx = 1;
    TPatternInfo info = Analyze(sections[idx]);
    std::string i, f;
    int e;
    bool nonZero = SectionDigits(value, info, maxSig, i, f, e);
    // A nonzero value that rounds to zero takes the zero section: 0.04 in "0.0;(0.0);'zero'"
    // prints "zero". Without one, it prints its own section with no minus.
    if (!nonZero && !value.IsZero() && has(2)) {
        info = Analyze(sections[2]);
        SectionDigits(TDecimal{}, info, maxSig, i, f, e);
        return RenderSection(sections[2], info, i, f, e, false, fs);
    }
    bool minus = idx == 0 && value.Negative && nonZero;
    return RenderSection(sections[idx], info, i, f, e, minus, fs);
}

// ---- Reading ----

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits [sep digits] [e [sign] digits]; at least one mantissa digit.
struct TNumberParts {
    bool Negative = false;
    std::string IntDigits, FracDigits;
    bool HasExponent = false;
    bool ExpNegative = false;
    std::string ExpDigits;
};

std::optional<TNumberParts> SplitNumber(std::string_view s, char decimalSep) {
    // Only spaces and tabs are trimmed. No thousands separators are accepted, so with ',' decimals
    // "1.234,5" fails, while ",5" and "5," read. An 'e' with no digits after it fails.
    s = TrimBlanks(s);
    TNumberParts p;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.Negative = s[i++] == '-';
    while (i < s.size() && IsDigit(s[i])) p.IntDigits += s[i++];
    if (i < s.size() && s[i] == decimalSep) {
        ++i;
        while (i < s.size() && IsDigit(s[i])) p.FracDigits += s[i++];
    }
    if (p.IntDigits.empty() && p.FracDigits.empty()) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        p.HasExponent = true;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) p.ExpNegative = s[i++] == '-';
        while (i < s.size() && IsDigit(s[i])) p.ExpDigits += s[i++];
        if (p.ExpDigits.empty()) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return p;
}

Exception ConversionError(std::string_view s, const char* what) {
    return Exception("'" + std::string(s) + "' não é um valor " + what + " válido");
}

} // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    // Precision is clamped to 1..18, and non-finite values print "NAN", "INF" or "-INF".
    return FormatDecimal(FromDouble(value), format, std::clamp(precision, 1, 18), digits, fs);
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 becomes "0,3".
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
    // Precision 0 means no significant-digit rounding, so every stored decimal shows.
    return FormatDecimal(FromCurrency(value), format, 0, digits, fs);
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
    // Raw 12345 prints "1,2345".
    return CurrToStrF(value, TFloatFormat::ffGeneral, 0, fs);
}

std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    if (pattern.empty()) return FloatToStr(value, fs);
    return FormatPattern(pattern, FromDouble(value), 15, fs);
}

std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings& fs) {
    if (pattern.empty()) return CurrToStr(value, fs);
    // 19 significant digits hold any int64 raw value, so no currency digit is lost before the
    // section's own rounding.
    return FormatPattern(pattern, FromCurrency(value), 19, fs);
}

std::optional<double> TryStrToFloat(std::string_view s, const TFormatSettings& fs) {
    auto p = SplitNumber(s, fs.DecimalSeparator);
    if (!p) return std::nullopt;
    // The text is rebuilt with '.' and no sign, so from_chars reads it the same whatever the
    // locale: "-,5e3" becomes "0.5e3", 500, then -500.
    std::string text = p->IntDigits.empty() ? "0" : p->IntDigits;
    if (!p->FracDigits.empty()) text += "." + p->FracDigits;
    if (p->HasExponent) text += std::string(p->ExpNegative ? "e-" : "e") + p->ExpDigits;
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        if (p->HasExponent && p->ExpNegative) v = 0;
        else return std::nullopt;
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return p->Negative ? -v : v;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
    if (auto v = TryStrToFloat(s, fs)) return *v;
    throw ConversionError(s, "de ponto flutuante");
}

std::optional<Currency> TryStrToCurr(std::string_view s, const TFormatSettings& fs) {
    auto p = SplitNumber(s, fs.DecimalSeparator);
    if (!p) return std::nullopt;
    long exp10 = 0;
    if (p->HasExponent) {
        std::string_view e = p->ExpDigits;
        e.remove_prefix(std::min(e.find_first_not_of('0'), e.size()));
        // Exponents longer than six digits are capped at 999999, far past any shift that could
        // fit, so the result is the same and the value fits in a long.
        if (e.size() > 6) e = "999999";
        std::from_chars(e.data(), e.data() + e.size(), exp10);
        if (p->ExpNegative) exp10 = -exp10;
    }
    std::string digits = p->IntDigits + p->FracDigits;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // The shift moves the digits to four decimal places: "12,345" gives "12345" with shift 1, Raw
    // 123450; "1,23456" drops one digit and rounds up to Raw 12346.
    long shift = 4 + exp10 - long(p->FracDigits.size());
    bool roundUp = false;
    // With no significant digits the value is zero whatever the exponent.
    if (digits.empty()) {
        shift = 0;
    } else if (shift >= 0) {
        // More than 19 digits cannot fit in 64 bits, so this fails before appending a large run of
        // zeros.
        if (long(digits.size()) + shift > 19) return std::nullopt;
        digits.append(size_t(shift), '0');
    } else {
        long drop = -shift;
        // Dropping more digits than there are gives zero; dropping exactly all still rounds on the
        // first digit: "0,00005" becomes Raw 1.
        if (drop > long(digits.size())) {
            digits.clear();
        } else {
            roundUp = digits[digits.size() - size_t(drop)] >= '5';
            digits.resize(digits.size() - size_t(drop));
        }
    }
    if (digits.size() > 19) return std::nullopt;
    unsigned long long mag = 0;
    if (!digits.empty()) std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    if (roundUp) ++mag;
    // The negative limit is one larger, so the raw magnitude of INT64_MIN is accepted, and 0 - mag
    // wraps to it.
    const unsigned long long limit = p->Negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (mag > limit) return std::nullopt;
    return Currency::FromRaw(p->Negative ? int64_t(0 - mag) : int64_t(mag));
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
    if (auto v = TryStrToCurr(s, fs)) return *v;
    throw ConversionError(s, "monetário");
}

std::optional<int64_t> TryStrToInt64(std::string_view s) {
    std::string_view t = TrimBlanks(s);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    // A digit must follow the optional sign, so "+", "+-5" and "- 5" fail. Range errors from
    // from_chars also fail.
    if (t.empty() || !IsDigit(t[0])) return std::nullopt;
    unsigned long long mag = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), mag);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    if (mag > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return std::nullopt;
    return negative ? int64_t(0 - mag) : int64_t(mag);
}

int64_t StrToInt64(std::string_view s) {
    if (auto v = TryStrToInt64(s)) return *v;
    throw ConversionError(s, "inteiro");
}

int StrToInt(std::string_view s) {
    auto v = TryStrToInt64(s);
    // The range is checked in 64 bits, so "3000000000" throws instead of wrapping.
    if (!v || *v < INT32_MIN || *v > INT32_MAX) throw ConversionError(s, "inteiro");
    return int(*v);
}

} // namespace kv
