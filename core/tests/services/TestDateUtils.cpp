/*
 * Tests day-number dates with 30/12/1899 as day 0 and the day fraction as the time. It covers
 * weekday numbers, formatting with format strings, and reading dates and times under the Brazil
 * format settings.
 */
#include <gtest/gtest.h>

#include "base/KvException.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;

TEST(DateUtils, DayNumbersAndParts) {
    // dow runs from 1 on Sunday to 7 on Saturday: 30/12/1899 was a Saturday and gives 7.
    struct Case { int y, m, d; double day; int dow; };
    const Case cases[] = {
        {1899, 12, 30, 0, 7}, {1900, 1, 1, 2, 2}, {2000, 2, 29, 36585, 3},
        {2013, 1, 31, 41305, 5}, {1899, 12, 29, -1, 6}, {9999, 12, 31, 2958465, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        auto p = DecodeDate(c.day);
        EXPECT_EQ(p.Year * 10000 + p.Month * 100 + p.Day, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(DayOfWeek(c.day), c.dow);
    }
    EXPECT_THROW(EncodeDate(2013, 2, 29), Exception);
    EXPECT_FALSE(TryEncodeDate(2013, 13, 1));
    // A time that rounds up to midnight belongs to the next day.
    auto t = DecodeTime(EncodeDate(2020, 1, 1) + 0.9999999999);
    EXPECT_EQ(t.Hour, 0);
    EXPECT_EQ(DecodeDate(EncodeDate(2020, 1, 1) + 0.9999999999).Day, 2);
}

TEST(DateUtils, FormatDateTime) {
    const auto& fs = TFormatSettings::Brazil();
    double dt = EncodeDate(2013, 1, 5) + EncodeTime(14, 5, 9, 7);
    struct Case { const char* fmt; const char* text; };
    // After hh, "mm" means minutes, as in "14:05"; "nn" is always minutes, "zzz" milliseconds, and
    // quoted text is copied as written.
    const Case cases[] = {
        {"dd/mm/yyyy", "05/01/2013"}, {"d/m/yy", "5/1/13"}, {"yyyy-mm-dd\"T\"hh:nn:ss", "2013-01-05T14:05:09"},
        {"hh:mm", "14:05"}, {"hh:nn:ss.zzz", "14:05:09.007"}, {"'dia' dd", "dia 05"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt, fs), c.text) << c.fmt;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2013, 1, 5), fs), "05/01/2013");
}

TEST(DateUtils, ReadingDatesAndTimes) {
    const auto& fs = TFormatSettings::Brazil();
    struct Case { const char* text; double expected; };
    // Two-digit years below 50 go to the 2000s and 50 or above to the 1900s: "49" gives 2049, "50"
    // gives 1950.
    const Case dates[] = {
        {"31/01/2013", EncodeDate(2013, 1, 31)}, {" 1/2/13 ", EncodeDate(2013, 2, 1)},
        {"01/02/49", EncodeDate(2049, 2, 1)}, {"01/02/50", EncodeDate(1950, 2, 1)},
    };
    for (const auto& c : dates) EXPECT_EQ(TryStrToDate(c.text, fs).value_or(-1), c.expected) << c.text;
    for (const char* bad : {"", "31/02/2013", "aa/bb/cccc", "1/2/2013x", "  /  /    "})
        EXPECT_FALSE(TryStrToDate(bad, fs)) << bad;

    EXPECT_EQ(TryStrToTime("14:05", fs).value_or(-1), EncodeTime(14, 5, 0, 0));
    EXPECT_EQ(TryStrToTime("14:05:09.5", fs).value_or(-1), EncodeTime(14, 5, 9, 500));
    // Hours stop at 23 and minutes at 59; a lone number and four parts are refused.
    for (const char* bad : {"12", "24:00", "10:60", "  :  ", "1:2:3:4"}) EXPECT_FALSE(TryStrToTime(bad, fs)) << bad;
    EXPECT_EQ(TryStrToDateTime("31/01/2013 14:05", fs).value_or(-1), EncodeDate(2013, 1, 31) + EncodeTime(14, 5, 0, 0));
    // Before 30/12/1899 the time is counted away from zero, and reads back.
    double before = *TryStrToDateTime("28/12/1899 06:00", fs);
    // Day -2 is 28/12/1899, and 06:00 is 0.25 of a day counted away from zero, so the value is
    // -2.25 rather than -1.75.
    EXPECT_EQ(before, -2.25);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", before, fs), "28/12/1899 06:00");
}
