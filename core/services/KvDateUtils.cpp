/*
 * Date-times are doubles: whole days counted from 30/12/1899 as day 0, plus the time as a fraction
 * of a day, so 25569 is 1970-01-01 and 0.5 is noon. Dates are converted through day counts since
 * 1970 using 400-year Gregorian eras, and times through rounded whole milliseconds.
 * FormatDateTime's pattern letters and the Try parsers both use these parts. The parsers take
 * their field order and separators from TFormatSettings and return nullopt for text they cannot
 * use.
 */
#include "services/KvDateUtils.hpp"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "base/KvException.hpp"

namespace kv {

const TFormatSettings& TFormatSettings::Brazil() {
    static const TFormatSettings fs;
    return fs;
}

namespace {
// Civil calendar <-> days since 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February count as months of the year before and
    // the leap day falls at the end of a year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // 153 days per 5 months gives the day within the March-based year; for example, 1 March gives
    // 0 and 1 April gives (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468; // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Dividing by 365 after removing the leap days that fall every 4, 100 and 400 years (1460,
    // 36524 and 146096 days) gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the next calendar year.
    y = int(yy + (m <= 2));
}

// 30/12/1899 plus 25569 days is 1970-01-01.
constexpr int64_t kUnixDay = 25569; // 1970-01-01 as a day number
constexpr double kMsPerDay = 86400000.0;

// Whole milliseconds of the time part, rounded, as the platform does.
int64_t TimeMs(double dt) {
    // The fraction is taken as a magnitude, so -1.25 reads as day -1 at 06:00.
    double frac = std::fabs(dt - std::trunc(dt));
    // Rounding can reach a full 86400000 ms for a fraction just under 1; DecodeDate then moves to
    // another day and DecodeTime wraps to 00:00:00.
    int64_t ms = int64_t(std::llround(frac * kMsPerDay));
    return ms;
}
} // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool IsValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

std::optional<double> TryEncodeDate(int y, int m, int d) {
    if (!IsValidDate(y, m, d)) return std::nullopt;
    // For example, 1970-01-01 gives 0 days from DaysFromCivil, so the result is 25569.
    return double(DaysFromCivil(y, unsigned(m), unsigned(d)) + kUnixDay);
}

double EncodeDate(int y, int m, int d) {
    auto r = TryEncodeDate(y, m, d);
    if (!r) throw Exception("Data inválida");
    return *r;
}

double EncodeTime(int h, int n, int s, int ms) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        throw Exception("Hora inválida");
    // For example, 12:00:00.000 is 43200000 ms, which is exactly 0.5.
    return (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
}

bool DateTimeInRange(double dt) {
    // Day -693593 is 01/01/0001, whose time counts toward -693594.
    constexpr double kHalfMs = 0.5 / kMsPerDay;
    // Both ends lie half a millisecond inside whole days, so the rounding in TimeMs cannot carry a
    // value across either bound.
    return std::isfinite(dt) && dt > -693594.0 + kHalfMs && dt < 2958466.0 - kHalfMs;
}

TDateParts DecodeDate(double dt) {
    // Negative date-times carry their time as a positive fraction of the day before 0.
    int64_t days = int64_t(std::trunc(dt));
    // This is the carry from TimeMs rounding; for example, 45000.9999999999 rounds to 86400000 ms
    // and decodes as day 45001.
    if (TimeMs(dt) >= int64_t(kMsPerDay)) days += dt < 0 ? -1 : 1;
    TDateParts p;
    CivilFromDays(days - kUnixDay, p.Year, p.Month, p.Day);
    return p;
}

TTimeParts DecodeTime(double dt) {
    // The modulo removes the full-day carry that DecodeDate turns into another day.
    int64_t ms = TimeMs(dt) % int64_t(kMsPerDay);
    TTimeParts t;
    t.MSec = int(ms % 1000); ms /= 1000;
    t.Sec = int(ms % 60); ms /= 60;
    t.Min = int(ms % 60); ms /= 60;
    t.Hour = int(ms);
    return t;
}

int DayOfWeek(double dt) {
    int64_t days = int64_t(std::trunc(dt));
    // Day 0 (30/12/1899) was a Saturday.
    int64_t r = (days + 6) % 7;
    // In C++ the % result takes the sign of the dividend, so negative days are folded back into 0
    // to 6 here.
    if (r < 0) r += 7;
    return int(r) + 1;
}

double DateOf(double dt) { return std::trunc(dt); }
double TimeOf(double dt) { return std::fabs(dt - std::trunc(dt)); }

static double FromTimespec(time_t secs, long usec, bool local) {
    struct tm tmv {};
    if (local) localtime_r(&secs, &tmv); else gmtime_r(&secs, &tmv);
    // A leap second (tm_sec 60) is held at 59 because EncodeTime refuses 60, and microseconds are
    // truncated to milliseconds.
    return EncodeDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday) +
           EncodeTime(tmv.tm_hour, tmv.tm_min, tmv.tm_sec > 59 ? 59 : tmv.tm_sec, int(usec / 1000));
}

double Now() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return FromTimespec(tv.tv_sec, tv.tv_usec, true);
}

double NowUTC() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return FromTimespec(tv.tv_sec, tv.tv_usec, false);
}

double Date() { return std::trunc(Now()); }

std::string LocalTimestamp(const char* AFormat) {
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&now, &tmv);
    char buf[64];
    // strftime returns 0 when the result and its terminator do not fit in 64 bytes, so an overlong
    // format gives an empty string.
    size_t n = std::strftime(buf, sizeof buf, AFormat, &tmv);
    return std::string(buf, n);
}

int LocalUtcOffsetMinutes(double local) {
    TDateParts d = DecodeDate(local);
    TTimeParts t = DecodeTime(local);
    struct tm tmv {};
    tmv.tm_year = d.Year - 1900; tmv.tm_mon = d.Month - 1; tmv.tm_mday = d.Day;
    tmv.tm_hour = t.Hour; tmv.tm_min = t.Min; tmv.tm_sec = t.Sec; tmv.tm_isdst = -1;
    // tm_isdst -1 lets mktime decide whether daylight saving applies at that local time, and the
    // round trip through localtime_r then reports its offset.
    time_t secs = mktime(&tmv);
    struct tm out {};
    localtime_r(&secs, &out);
    // tm_gmtoff is seconds east of UTC, so UTC-3 gives -180.
    return int(out.tm_gmtoff / 60);
}

namespace {
void AppendNum(std::string& out, int v, int width) {
    std::string s = std::to_string(v);
    // Pads with zeros up to width but never cuts digits off.
    if (int(s.size()) < width) out.append(size_t(width) - s.size(), '0');
    out += s;
}
} // namespace

std::string FormatDateTime(std::string_view f, double dt, const TFormatSettings& fs) {
    TDateParts d = DecodeDate(dt);
    TTimeParts t = DecodeTime(dt);
    std::string out;
    // Records whether the last field was an hour, so a following "m" run means minutes, as in
    // "hh:mm".
    bool lastWasHour = false;
    size_t i = 0;
    auto run = [&](char c) {
        size_t n = 0;
        while (i + n < f.size() && (f[i + n] | 0x20) == (c | 0x20)) ++n;
        return n;
    };
    while (i < f.size()) {
        char c = f[i];
        char lc = char(c | 0x20);
        // Quoted text is copied as written, and a quote that is never closed copies everything up
        // to the end.
        if (c == '"' || c == '\'') {
            size_t j = f.find(c, i + 1);
            if (j == std::string_view::npos) j = f.size();
            out.append(f.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (c == '/') { out += fs.DateSeparator; ++i; continue; }
        if (c == ':') { out += fs.TimeSeparator; ++i; continue; }
        size_t n = 0;
        switch (lc) {
        case 'd': n = run('d'); AppendNum(out, d.Day, n >= 2 ? 2 : 1); lastWasHour = false; break;
        // Two or fewer y's give two digits and more give four; for 2024, "yy" writes 24 and "yyyy"
        // writes 2024.
        case 'y': n = run('y'); if (n <= 2) AppendNum(out, d.Year % 100, 2); else AppendNum(out, d.Year, 4); lastWasHour = false; break;
        case 'h': n = run('h'); AppendNum(out, t.Hour, n >= 2 ? 2 : 1); lastWasHour = true; break;
        case 'n': n = run('n'); AppendNum(out, t.Min, n >= 2 ? 2 : 1); lastWasHour = false; break;
        case 'm':
            n = run('m');
            // After an hour the run means minutes and otherwise the month, so "hh:mm" shows
            // minutes while "dd/mm" shows the month.
            AppendNum(out, lastWasHour ? t.Min : d.Month, n >= 2 ? 2 : 1);
            lastWasHour = false;
            break;
        case 's': n = run('s'); AppendNum(out, t.Sec, n >= 2 ? 2 : 1); lastWasHour = false; break;
        // Three or more z's pad to three digits, so 7 ms is written "007" by "zzz" and "7" by "z".
        case 'z': n = run('z'); AppendNum(out, t.MSec, n >= 3 ? 3 : 1); break;
        // Any other character, including letters with no meaning here, is copied one at a time.
        default: out += c; n = 1; break;
        }
        i += n;
    }
    return out;
}

std::string DateToStr(double dt, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, dt, fs); }
std::string TimeToStr(double dt, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, dt, fs); }
std::string DateTimeToStr(double dt, const TFormatSettings& fs) {
    std::string s = DateToStr(dt, fs);
    // The time is added only when the fraction is not zero, so midnight shows as a bare date.
    if (TimeOf(dt) != 0) s += " " + TimeToStr(dt, fs);
    return s;
}

namespace {
// Reads up to maxn numbers joined by sep.
bool ReadNumbers(std::string_view s, char sep, int* nums, int maxn, int& count, size_t& pos) {
    count = 0;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    while (pos < s.size() && count < maxn) {
        // A field that starts with anything but a digit, such as a sign, fails the whole read.
        if (s[pos] < '0' || s[pos] > '9') return false;
        int v = 0, digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            v = v * 10 + (s[pos] - '0');
            // A number with five or more digits fails, which also keeps v far from int overflow.
            if (++digits > 4) return false;
            ++pos;
        }
        nums[count++] = v;
        // Only the separator continues the list; anything else ends it and leaves pos there for
        // the caller to check.
        if (pos < s.size() && s[pos] == sep) { ++pos; continue; }
        break;
    }
    return count > 0;
}
} // namespace

std::optional<double> TryStrToDate(std::string_view s, const TFormatSettings& fs) {
    int nums[3]; int count = 0; size_t pos = 0;
    // A date needs at least day and month; a single number is refused.
    if (!ReadNumbers(s, fs.DateSeparator, nums, 3, count, pos) || count < 2) return std::nullopt;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos != s.size()) return std::nullopt;
    // Order of day, month and year from the short date format.
    std::string order;
    for (char c : fs.ShortDateFormat) {
        char lc = char(c | 0x20);
        if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos) order += lc;
    }
    // A format that lacks any of d, m or y falls back to day, month, year.
    if (order.size() != 3) order = "dmy";
    int y = 0, m = 0, d = 0;
    if (count == 2) {
        // Two numbers take the current year; with "dd/mm/yyyy", "5/3" is 5 March of this year.
        y = DecodeDate(Now()).Year;
        std::string o2 = order; o2.erase(o2.find('y'), 1);
        (o2[0] == 'd' ? d : m) = nums[0];
        (o2[1] == 'd' ? d : m) = nums[1];
    } else {
        for (int k = 0; k < 3; ++k) (order[k] == 'd' ? d : order[k] == 'm' ? m : y) = nums[k];
        size_t yi = order.find('y');
        // Two-digit years.
        int ydigits = 0;
        { // count digits of the year field
            // The text is scanned again to count the digits in the year's field, because
            // ReadNumbers keeps only the values.
            size_t p = 0; int field = 0; ydigits = 0;
            while (p < s.size() && s[p] == ' ') ++p;
            while (p < s.size()) {
                if (s[p] >= '0' && s[p] <= '9') { if (field == int(yi)) ++ydigits; }
                else if (s[p] == fs.DateSeparator) ++field;
                ++p;
            }
        }
        // A year typed with two digits or fewer gets a century, so 24 becomes 2024 and 75 becomes
        // 1975, while "0024" stays year 24.
        if (ydigits <= 2) y += y < 50 ? 2000 : 1900;
    }
    // Parts out of range, such as 31/02, give nullopt through IsValidDate.
    return TryEncodeDate(y, m, d);
}

std::optional<double> TryStrToTime(std::string_view s, const TFormatSettings& fs) {
    int nums[3] = {0, 0, 0}; int count = 0; size_t pos = 0;
    if (!ReadNumbers(s, fs.TimeSeparator, nums, 3, count, pos) || count < 2) return std::nullopt;
    int ms = 0;
    // A fraction after '.' is read only after a full h:m:s; "12:00:00.5" gives 500 ms, and
    // "12:00:00.1234" fails because its fourth digit is left over.
    if (count == 3 && pos < s.size() && s[pos] == '.') {
        ++pos; int digits = 0; int v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 3) { v = v * 10 + (s[pos] - '0'); ++pos; ++digits; }
        while (digits++ < 3) v *= 10;
        ms = v;
    }
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos != s.size()) return std::nullopt;
    // Checked here because EncodeTime throws instead of returning nullopt.
    if (nums[0] > 23 || nums[1] > 59 || nums[2] > 59) return std::nullopt;
    return EncodeTime(nums[0], nums[1], nums[2], ms);
}

std::optional<double> TryStrToDateTime(std::string_view s, const TFormatSettings& fs) {
    // Leading spaces are dropped so that the first space found separates the date from the time.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return std::nullopt;
    s = s.substr(b);
    size_t sp = s.find(' ');
    if (sp == std::string_view::npos) {
        // Without a space, text that has a time separator but no date separator, such as "14:30",
        // is read as a time, and anything else as a date.
        if (s.find(fs.TimeSeparator) != std::string_view::npos && s.find(fs.DateSeparator) == std::string_view::npos)
            return TryStrToTime(s, fs);
        return TryStrToDate(s, fs);
    }
    auto d = TryStrToDate(s.substr(0, sp), fs);
    auto t = TryStrToTime(s.substr(sp + 1), fs);
    // The date and the time must both parse, so a space followed by anything that is not a time
    // fails the whole text.
    if (!d || !t) return std::nullopt;
    // Before day 0 the time still counts forward from the start of the day.
    return *d < 0 ? *d - *t : *d + *t;
}

} // namespace kv
