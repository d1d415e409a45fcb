#pragma once
// Date-time arithmetic on day numbers since 30/12/1899, formatting and reading.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/KvTypes.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv {

struct TDateParts { int Year = 0, Month = 0, Day = 0; };
struct TTimeParts { int Hour = 0, Min = 0, Sec = 0, MSec = 0; };

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
// Throws kv::Exception for an invalid date or time.
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int min, int sec, int msec);
std::optional<double> TryEncodeDate(int year, int month, int day);
// Between 01/01/0001 00:00 and 31/12/9999 23:59:59.999, also after the time
// is rounded to milliseconds; false for NaN and infinities.
bool DateTimeInRange(double dt);
TDateParts DecodeDate(double dt);
TTimeParts DecodeTime(double dt);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(double dt);
double DateOf(double dt);
double TimeOf(double dt);

double Now();   // local time
double Date();  // local date
double NowUTC();
// The local time now in a strftime format ("%d/%m/%Y %H:%M:%S"), for log lines and file names.
std::string LocalTimestamp(const char* AFormat);
// Offset of the local zone from UTC, in minutes (e.g. -180 for Brasília).
int LocalUtcOffsetMinutes(double localDateTime);

// Format patterns: d dd ddd? M MM yy yyyy h hh n nn (and mm after h) s ss z zzz,
// '/' and ':' give the separators of the settings, "..." and '...' are literal.
std::string FormatDateTime(std::string_view format, double dt, const TFormatSettings& fs);
std::string DateToStr(double dt, const TFormatSettings& fs);
std::string TimeToStr(double dt, const TFormatSettings& fs);
std::string DateTimeToStr(double dt, const TFormatSettings& fs);

// Reads a date in the order of the settings' short date format (d/m/y);
// a two-digit year is taken in 1950..2049; a missing year is the current one.
std::optional<double> TryStrToDate(std::string_view s, const TFormatSettings& fs);
std::optional<double> TryStrToTime(std::string_view s, const TFormatSettings& fs);
std::optional<double> TryStrToDateTime(std::string_view s, const TFormatSettings& fs);

} // namespace kv
