/*
 * Converts property values to and from the text used in the XML form, under a TSerializerContext
 * whose format settings decide how numbers and dates are laid out. ValueToStrF and StrToValueF
 * dispatch on the type kind, and among floats the type name picks out dates, times, UTC date-times
 * and Currency. Writing takes fast paths for the default ISO layouts and otherwise falls back to
 * the general formatting routines. Reading accepts those layouts back, including older forms of
 * the UTC text. DoPlainText folds text to a plain form, and the zone and date helpers at the end
 * build and read fixed text forms.
 */
#include "dataobjects/SerializerValues.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "dataobjects/detail/SerializerPlan.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// A number as the serializer writes it, [-]digits[.digits] with '.' as the decimal
// separator: one from_chars reads it to the value TryStrToFloat gives, without
// taking it apart first. Anything else is left to TryStrToFloat.
std::optional<double> PlainDecimal(std::string_view s, const TFormatSettings& fs) {
    // Only applies when the separator is '.'; a trailing point is left to TryStrToFloat. The scan
    // admits an optional '-', digits, and one '.' only after a digit: "-12.5" passes, while ".5",
    // "1e3" and "+1" do not.
    if (fs.DecimalSeparator != '.' || s.empty() || s.back() == '.') return std::nullopt;
    size_t digits = 0;
    bool point = false;
    for (size_t i = s.front() == '-' ? 1 : 0; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') ++digits;
        else if (s[i] == '.' && !point && digits > 0) point = true;
        else return std::nullopt;
    }
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // !digits catches a lone "-"; from_chars must also consume the whole text.
    if (!digits || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// Bounds for an integer type by name. Any name not listed, Integer included, gets the 32-bit
// signed range.
void IntegerRange(std::string_view typeName, int64_t& lo, int64_t& hi) {
    if (typeName == "SmallInt") lo = INT16_MIN, hi = INT16_MAX;
    else if (typeName == "Byte") lo = 0, hi = UINT8_MAX;
    else if (typeName == "Word") lo = 0, hi = UINT16_MAX;
    else if (typeName == "Cardinal") lo = 0, hi = UINT32_MAX;
    else if (typeName == "Int64") lo = INT64_MIN, hi = INT64_MAX;
    else lo = INT32_MIN, hi = INT32_MAX;
}

TSerializerContext TSerializerContext::Default() {
    // Built once, on the first call, and returned by copy, so a caller can change its copy without
    // affecting the default.
    static const TSerializerContext def = [] {
        TSerializerContext c;
        // Starts from the Brazilian settings, then sets the ISO date, the colon time and the '.'
        // decimal that the fast paths below test for.
        c.FormatSettings = TFormatSettings::Brazil();
        c.FormatSettings.DateSeparator = '-';
        c.FormatSettings.ShortDateFormat = "yyyy-MM-dd";
        c.FormatSettings.LongTimeFormat = "hh:mm:ss";
        c.FormatSettings.TimeSeparator = ':';
        c.FormatSettings.DecimalSeparator = '.';
        return c;
    }();
    return def;
}

namespace {

// Left-pads with zeros to width: (7, 2) gives "07" and (5, 4) gives "0005"; a longer number is
// written in full.
void AppendDigits(std::string& s, int v, int width) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = int(r.ptr - buf); n < width; ++n) s += '0';
    s.append(buf, r.ptr);
}

std::string DateText(const TFormatSettings& fs, double v) {
    // An out-of-range date raises; ValueToStrF turns that into an empty text.
    if (!DateTimeInRange(v)) throw Exception("Data inválida");
    std::string s;
    // Fast path for the default layout, producing yyyy-MM-dd without the general formatter.
    if (fs.ShortDateFormat == "yyyy-MM-dd") {
        TDateParts d = DecodeDate(v);
        s.reserve(10);
        AppendDigits(s, d.Year, 4);
        s += '-';
        AppendDigits(s, d.Month, 2);
        s += '-';
        AppendDigits(s, d.Day, 2);
    } else {
        s = FormatDateTime(fs.ShortDateFormat, v, fs);
    }
    // With no date separator, any dots are dropped. ReadDate's branch for a '\0' separator reads a
    // text of eight bare digits.
    if (fs.DateSeparator == '\0') std::erase(s, '.');
    return s;
}

// hh:mm:ss, and .zzz when the time has milliseconds.
std::string TimeText(const TFormatSettings& fs, double v) {
    if (!std::isfinite(v)) throw Exception("Hora inválida");
    // Any other layout goes to FormatDateTime; the fast path needs exactly the default pattern.
    if (fs.LongTimeFormat != "hh:mm:ss") return FormatDateTime(fs.LongTimeFormat, v, fs);
    TTimeParts t = DecodeTime(v);
    std::string s;
    s.reserve(12);
    AppendDigits(s, t.Hour, 2);
    s += fs.TimeSeparator;
    AppendDigits(s, t.Min, 2);
    s += fs.TimeSeparator;
    AppendDigits(s, t.Sec, 2);
    // Example: 0.5 gives "12:00:00", and a time with 250 ms ends in ".250".
    if (t.MSec) {
        s += '.';
        AppendDigits(s, t.MSec, 3);
    }
    return s;
}

// Date, 'T' and time; exactly midnight is the date alone.
std::string DateTimeText(const TFormatSettings& fs, double v) {
    std::string s = DateText(fs, v);
    TTimeParts t = DecodeTime(v);
    // Example: a whole day number writes the date alone, while 45000.5 writes the date, 'T' and
    // 12:00:00.
    if (t.Hour || t.Min || t.Sec || t.MSec) s += "T" + TimeText(fs, v);
    return s;
}

// Date, 'T' and time always: the zone designator that follows must not be
// taken for a time.
std::string UtcText(const TFormatSettings& fs, double v) { return DateText(fs, v) + "T" + TimeText(fs, v); }

// Strips every byte up to ' ' from both ends, control characters included.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}


std::optional<double> ReadDate(std::string_view text, const TFormatSettings& fs) {
    if (fs.DateSeparator == '\0') {
        // ddMMyyyy digits.
        text = TrimView(text);
        // Example: "01032024" is day 01, month 03, year 2024.
        if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        auto num = [&](size_t pos, size_t n) {
            int v = 0;
            std::from_chars(text.data() + pos, text.data() + pos + n, v);
            return v;
        };
        return TryEncodeDate(num(4, 4), num(2, 2), num(0, 2));
    }
    return TryStrToDate(text, fs);
}

// "date time", "date" or "time". Before 30/12/1899 the day number is negative
// and the time of day counts away from zero, as DecodeTime reads it.
std::optional<double> ReadDateTime(std::string_view text, const TFormatSettings& fs) {
    text = TrimView(text);
    // Only the first space splits the text; with no space the whole text goes to TryStrToDateTime.
    size_t sp = text.find(' ');
    if (sp == std::string_view::npos) return TryStrToDateTime(text, fs);
    auto d = TryStrToDate(text.substr(0, sp), fs);
    auto t = TryStrToTime(text.substr(sp + 1), fs);
    if (!d || !t) return std::nullopt;
    // Example: day -1 with time 0.25 gives -1.25, and day 2 with 0.25 gives 2.25.
    return *d < 0 ? *d - *t : *d + *t;
}

// A date-time with zone: "yyyy-MM-ddThh:mm:ss[.zzz]" or the date alone, each
// followed by a zone designator that is ignored. The date alone is how midnight
// was written before ("2024-03-01-03:00", "2024-03-0100:00").
std::optional<double> ReadUtcText(std::string_view text, const TFormatSettings& fs) {
    text = TrimView(text);
    constexpr size_t kDate = 10, kTime = 8;
    // The first ten characters are the date. Whatever follows that is not a 'T' time is zone text
    // and is ignored.
    if (text.size() < kDate) return std::nullopt;
    std::string s(text.substr(0, kDate));
    // Example: "2024-03-01T10:04:25-03:00" becomes "2024-03-01 10:04:25".
    if (text.size() > kDate && text[kDate] == 'T') {
        size_t end = kDate + 1 + kTime;
        // A 'T' must be followed by the full hh:mm:ss.
        if (text.size() < end) return std::nullopt;
        // Milliseconds are three digits: a zone without sign may follow at once ("...04.25005:30").
        if (end < text.size() && text[end] == '.')
            for (size_t digits = ++end + 3; end < digits && end < text.size() && text[end] >= '0' && text[end] <= '9';)
                ++end;
        s += ' ';
        s += text.substr(kDate + 1, end - kDate - 1);
    }
    return ReadDateTime(s, fs);
}

} // namespace

std::string ValueToStrF(const TSerializerContext& Context, const TValue& Value, int Digits) {
    const TFormatSettings& fs = Context.FormatSettings;
    // Any std::exception while formatting, such as an out-of-range date, gives an empty text
    // instead of raising.
    try {
        switch (Value.Kind()) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
        case TTypeKind::tkEnumeration: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, Value.AsOrdinal());
            return std::string(buf, r.ptr);
        }
        case TTypeKind::tkChar: // character 0 is no character: XML cannot hold it
            return Value.AsOrdinal() ? std::string(1, char(Value.AsOrdinal())) : std::string();
        case TTypeKind::tkFloat: {
            std::string_view tn = Value.TypeName();
            double v = Value.AsFloat();
            if (tn == "TDate") return DateText(fs, v);
            if (tn == "TDateTime") return DateTimeText(fs, v);
            if (tn == "TTime") return TimeText(fs, v);
            // The zone written is the machine's current offset from GetTZD, not an offset stored
            // with the value.
            if (tn == "TDateTimeUTC") return UtcText(fs, v) + GetTZD();
            // Currency takes Digits as given; other floats cap Digits at 18.
            if (tn == "Currency") return CurrToStrF(Value.AsCurrency(), TFloatFormat::ffFixed, Digits, fs);
            if (!std::isfinite(v)) return {};
            return FloatToStrF(v, TFloatFormat::ffFixed, Context.Precision, std::min(Digits, 18), fs);
        }
        // With PlainText the text is folded by DoPlainText, which also trims; otherwise it is only
        // trimmed.
        case TTypeKind::tkString: return Context.PlainText ? DoPlainText(Value.AsString()) : Trim(Value.AsString());
        default: return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

// Text that cannot be read raises through RaiseConversionError for integers, enumerations, times,
// date-times, Currency and other floats. Kinds not listed give an empty TValue.
TValue StrToValueF(const TRttiProperty& AType, std::string_view AText, const TSerializerContext& Context) {
    const TFormatSettings& fs = Context.FormatSettings;
    const char* tn = AType.fType.Name;
    std::string_view typeName = tn;
    switch (AType.Kind()) {
    case TTypeKind::tkInteger: {
        // A decimal number truncated toward zero. Plain digits, as written here,
        // are read as an integer: the same value, without the decimal reading.
        int64_t lo, hi;
        IntegerRange(typeName, lo, hi);
        int64_t n = 0;
        auto [end, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), n);
        constexpr int64_t kExact = int64_t(1) << 53; // doubles hold every integer up to here
        // Example: "42" takes this path. "3.9" stops at the point and goes on to the decimal
        // reading, giving 3 with '.' as separator, and "-2.7" gives -2. The path stops at 2^53
        // because beyond it the decimal reading could round, and then the two readings would
        // differ.
        if (ec == std::errc() && end == AText.data() + AText.size() && n >= lo && n <= hi && n >= -kExact && n <= kExact)
            return TValue::FromOrdinal(TTypeKind::tkInteger, tn, n);
        auto d = TryStrToFloat(AText, fs);
        if (!d || !std::isfinite(*d) || std::trunc(*d) < double(lo) || std::trunc(*d) > double(hi))
            RaiseConversionError(AText, typeName);
        return TValue::FromOrdinal(TTypeKind::tkInteger, tn, int64_t(std::trunc(*d)));
    }
    case TTypeKind::tkInt64: {
        // tkInt64 types take whole digits only, with no decimals.
        auto v = TryStrToInt64(AText);
        int64_t lo, hi;
        IntegerRange(typeName, lo, hi);
        if (!v || *v < lo || *v > hi) RaiseConversionError(AText, typeName);
        return TValue::FromOrdinal(TTypeKind::tkInt64, tn, *v);
    }
    case TTypeKind::tkChar:
        // An empty text gives an empty TValue; otherwise the first byte is taken as the character.
        if (AText.empty()) return TValue();
        return TValue::FromOrdinal(TTypeKind::tkChar, tn, static_cast<unsigned char>(AText.front()));
    case TTypeKind::tkEnumeration: {
        auto v = TryStrToInt64(AText);
        if (!v || *v < 0 || *v > INT32_MAX) RaiseConversionError(AText, typeName);
        return TValue::FromOrdinal(TTypeKind::tkEnumeration, tn, *v);
    }
    case TTypeKind::tkFloat: {
        // An unreadable date gives day 0 rather than raising, unlike the other date kinds.
        if (typeName == "TDate") return TValue::FromFloat(tn, ReadDate(AText, fs).value_or(0));
        if (typeName == "TTime") {
            auto t = TryStrToTime(AText, fs);
            if (!t) RaiseConversionError(AText, typeName);
            return TValue::FromFloat(tn, *t);
        }
        if (typeName == "TDateTime" || typeName == "TDateTimeUTC") {
            std::optional<double> dt;
            if (typeName == "TDateTimeUTC") {
                dt = ReadUtcText(AText, fs);
            } else {
                std::string s(AText);
                // Every 'T' becomes a space, so "2024-03-01T10:00:00" reads as a date and a time.
                std::replace(s.begin(), s.end(), 'T', ' ');
                dt = ReadDateTime(s, fs);
            }
            if (!dt) RaiseConversionError(AText, typeName);
            return TValue::FromFloat(tn, *dt);
        }
        if (typeName == "Currency") {
            auto c = TryStrToCurr(AText, fs);
            if (!c) RaiseConversionError(AText, typeName);
            return TValue::FromCurrency(*c);
        }
        // Plain decimals are read by one from_chars; everything else, such as text using another
        // separator, goes to TryStrToFloat.
        auto d = PlainDecimal(AText, fs);
        if (!d) d = TryStrToFloat(AText, fs);
        if (!d || !std::isfinite(*d)) RaiseConversionError(AText, typeName);
        return TValue::FromFloat(tn, *d);
    }
    case TTypeKind::tkString: return TValue::FromString(Context.PlainText ? DoPlainText(AText) : std::string(AText));
    default: return TValue();
    }
}

namespace {
// Replacements of the Latin-1 letters U+0080..U+00FF; empty: kept.
struct TFoldTable {
    // Indexed by code point minus 0x80; a null entry keeps that letter unchanged.
    const char* Map[128] = {};
    TFoldTable() {
        auto set = [&](const char* cps, const char* to) {
            // Each byte of cps is a Latin-1 code point, and all of them get the same replacement.
            for (const char* p = cps; *p; ++p) Map[static_cast<unsigned char>(*p) - 0x80] = to;
        };
        set("\xE1\xE0\xE3\xE2\xE4", "a");
        set("\xC1\xC0\xC3\xC2\xC4", "A");
        set("\xE9\xE8\xEB\xEA", "e");
        set("\xC9\xC8\xCA\xCB", "E");
        set("\xED\xEC\xEF\xEE", "i");
        set("\xCD\xCC\xCF\xCE", "I");
        set("\xF3\xF2\xF6\xF5\xF4", "o");
        set("\xD3\xD2\xD6\xD5\xD4", "O");
        set("\xFA\xF9\xFC\xFB", "u");
        set("\xDA\xD9\xDC\xDB", "U");
        set("\xE7", "c");
        set("\xC7", "C");
        set("\xF1", "n");
        set("\xD1", "N");
        set("\xA7", "par");
        set("\xBA", "o.");
        set("\xAA", "a.");
    }
};
} // namespace

// Replaces the mapped Latin-1 letters in UTF-8 text and passes every other byte through. It then
// rewrites one character entity, turns apostrophes into backticks and trims the result.
std::string DoPlainText(std::string_view S) {
    static const TFoldTable table;
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        auto b = static_cast<unsigned char>(S[i]);
        // Latin-1 letters are two bytes in UTF-8: C2 80..BF and C3 80..BF.
        if ((b == 0xC2 || b == 0xC3) && i + 1 < S.size() && (static_cast<unsigned char>(S[i + 1]) & 0xC0) == 0x80) {
            // Example: the bytes C3 A7 give (3 << 6) | 0x27 = 0xE7, which is entry 0x67 of the
            // table.
            unsigned cp = ((b & 0x1F) << 6) | (static_cast<unsigned char>(S[i + 1]) & 0x3F);
            if (const char* rep = table.Map[cp - 0x80]) {
                out += rep;
                ++i;
                continue;
            }
        }
        out += S[i];
    }
    // After the letters, so that an entity spelt with a folded letter is caught too.
    if (out.find("&#xE7;") != std::string::npos) out = ReplaceAll(out, "&#xE7;", "c");
    // Done after folding, so no single quote remains in the result.
    std::replace(out.begin(), out.end(), '\'', '`');
    return Trim(out);
}

namespace {
struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm t {};
    // localtime_r fills t from the current time in the machine's time zone.
    localtime_r(&now, &t);
    return t;
}
} // namespace

// tm_isdst is negative when unknown, and that counts as no daylight saving.
bool IsHorarioVerao() { return LocalNow().tm_isdst > 0; }

std::string GetTZD() {
    // The zone's current offset, daylight saving included.
    long minutes = LocalNow().tm_gmtoff / 60;
    long a = minutes < 0 ? -minutes : minutes;
    char buf[48];
    // tm_gmtoff is in seconds east of UTC: -10800 gives "-03:00", and 19800 gives "05:30" with no
    // '+' sign.
    std::snprintf(buf, sizeof buf, "%s%02ld:%02ld", minutes < 0 ? "-" : "", a / 60, a % 60);
    return buf;
}

std::string DateTimeToUTCStr(int AOffsetHours, double ADateTime) {
    std::string s = UtcText(TSerializerContext::Default().FormatSettings, ADateTime);
    char buf[16];
    // A sign is always written here, '-' for zero as well: -3 gives "-03:00" and 0 gives "-00:00".
    std::snprintf(buf, sizeof buf, "%c%02d:00", AOffsetHours > 0 ? '+' : '-', AOffsetHours < 0 ? -AOffsetHours : AOffsetHours);
    return s + buf;
}

double UTCStrToDateTime(std::string_view AText) {
    // Reads the same forms as a TDateTimeUTC property and raises when the text is none of them.
    auto dt = ReadUtcText(AText, TSerializerContext::Default().FormatSettings);
    if (!dt) RaiseConversionError(AText, "TDateTimeUTC");
    return *dt;
}

// Writes dd.MM.yyyy with zero padding: 1 March 2024 gives "01.03.2024". An out-of-range date
// raises.
std::string KvDateToStr(double ADate) {
    if (!DateTimeInRange(ADate)) throw Exception("Não foi possível converter a data para string");
    TDateParts d = DecodeDate(ADate);
    std::string s;
    AppendDigits(s, d.Day, 2);
    s += '.';
    AppendDigits(s, d.Month, 2);
    s += '.';
    AppendDigits(s, d.Year, 4);
    return s;
}

double KvStrToDate(std::string_view AText) {
    std::string s(AText);
    // Dots become slashes, or dashes do when there are no dots, before parsing with the Brazilian
    // settings: "01.03.2024" becomes "01/03/2024".
    if (s.find('.') != std::string::npos) std::replace(s.begin(), s.end(), '.', '/');
    else std::replace(s.begin(), s.end(), '-', '/');
    auto d = TryStrToDate(s, TFormatSettings::Brazil());
    if (!d) throw Exception("'" + std::string(AText) + "' não é uma data válida");
    return *d;
}

} // namespace kv
