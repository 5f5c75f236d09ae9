/*
 * Checks TimeValue, whose nanoseconds field counts from a point 11644473600 seconds before the
 * Unix epoch, against fixed Unix, file-time and DOS values, local calendar fields and the clock.
 * Conversions are traced to exact counts. Local fields make a round trip that also fills in the
 * year day and weekday, and impossible fields leave only the fraction in the count. Local
 * conversions follow the process time zone, so the last test sets TZ itself and restores it
 * afterwards.
 */
#include "platform/TimeValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Builds a LocalTimeFields from the given parts, with time of day and fraction defaulting to zero;
// yearDay and weekday are not set here, only read back after a conversion.
LocalTimeFields Fields(uint32_t y, uint32_t mo, uint32_t d, uint32_t h = 0, uint32_t mi = 0, uint32_t s = 0,
                       uint32_t fraction = 0)
{
    LocalTimeFields f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    f.fraction = fraction;
    return f;
}

}  // namespace

TEST(TimeValue, FixedConversions)
{
    TimeValue t;
    t.FromUnixSeconds(0);
    // Unix time 0 is 11644473600 seconds after the counter's zero, which in 100-nanosecond
    // file-time units is 11644473600 × 10^7 = 116444736000000000.
    EXPECT_EQ(t.ToFileTime(), 116444736000000000ull);
    // All seven low digits survive the round trip because each file-time unit is exactly 100
    // nanoseconds of the counter.
    t.FromFileTime(132223104001234567ull);
    EXPECT_EQ(t.ToFileTime(), 132223104001234567ull);
    t.FromUnixNanoseconds(1500000000123456789LL);
    EXPECT_EQ(t.nanoseconds, 1500000000123456789ull + UNIX_EPOCH_NANOSECONDS);
    // The epoch offset 11644473600 × 10^9 is a multiple of 1000, so taking off the 789 leaves
    // ...123456000 plus that offset, which ends in three zeros.
    t.AddNanoseconds(-789);
    EXPECT_EQ(t.nanoseconds % 1000, 0u);
    // Before the epoch the value wraps; nothing checks ranges.
    t.FromUnixSeconds(-11644473601LL);
    // -11644473601 seconds is one second before the counter's zero, so the count is -10^9 read as
    // an unsigned 64-bit value.
    EXPECT_EQ(t.nanoseconds, static_cast<uint64_t>(-1000000000LL));
    // Century years must divide by 400: 2000 is a leap year and 1900 is not, while 2024 follows
    // the rule of four.
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
}

TEST(TimeValue, LocalFieldsRoundTripAndEdgeCases)
{
    struct Case {
        const char* name;
        LocalTimeFields fields;
        uint32_t yearDay;
        uint32_t weekday;
    };
    // yearDay counts from 0 and weekday from 0 on Sunday: 2000-03-01 is 31 + 29 = 60 days in and a
    // Wednesday, 3, while in 1900 February has 28 days, giving 59.
    const Case CASES[] = {
        {"leap year March 1", Fields(2000, 3, 1), 60, 3},
        {"1900 is not a leap year", Fields(1900, 3, 1), 59, 4},
        {"end of a leap year", Fields(2024, 12, 31, 23, 59, 59), 365, 2},
        {"new year", Fields(2026, 1, 1, 12, 30, 15), 0, 4},
    };
    for (const Case& c : CASES) {
        LocalTimeFields f = c.fields;
        f.fraction = 123456789;
        TimeValue t;
        t.FromLocalFields(f);
        // A valid date adds whole seconds to the fraction, so a count equal to the fraction alone
        // would mean the fields were refused.
        ASSERT_NE(t.nanoseconds, f.fraction) << c.name;
        LocalTimeFields back = t.ToLocalFields();
        EXPECT_EQ(back.year, f.year) << c.name;
        EXPECT_EQ(back.month, f.month) << c.name;
        EXPECT_EQ(back.day, f.day) << c.name;
        EXPECT_EQ(back.hour, f.hour) << c.name;
        EXPECT_EQ(back.minute, f.minute) << c.name;
        EXPECT_EQ(back.second, f.second) << c.name;
        EXPECT_EQ(back.fraction, 123456789u) << c.name;
        EXPECT_EQ(back.yearDay, c.yearDay) << c.name;
        EXPECT_EQ(back.weekday, c.weekday) << c.name;
    }
    // Impossible dates leave only the fraction.
    const LocalTimeFields IMPOSSIBLE[] = {Fields(2020, 13, 1, 0, 0, 0, 77), Fields(2021, 2, 29, 0, 0, 0, 77),
                                          Fields(2020, 1, 1, 24, 0, 0, 77), Fields(1600, 1, 1, 0, 0, 0, 77)};
    // Month 13, February 29 in 2021, hour 24 and year 1600 are each refused, so the count holds
    // just the 77 nanoseconds of the fraction.
    for (const LocalTimeFields& f : IMPOSSIBLE) {
        TimeValue t;
        t.FromLocalFields(f);
        EXPECT_EQ(t.nanoseconds, 77u) << f.year << "-" << f.month << "-" << f.day << " " << f.hour;
    }
}

TEST(TimeValue, DosTimeIsLocal)
{
    TimeValue t;
    // 0x00210000 puts 0x0021 in the date half, day 1 in its low five bits and month 1 above them
    // with year offset 0 from 1980, and zero in the time half.
    t.FromDosTime(0x00210000);
    LocalTimeFields f = t.ToLocalFields();
    EXPECT_EQ(f.year, 1980u);
    EXPECT_EQ(f.month, 1u);
    EXPECT_EQ(f.day, 1u);
    EXPECT_EQ(f.hour, 0u);
    EXPECT_EQ(f.minute, 0u);
    EXPECT_EQ(f.second, 0u);
    // 2026-12-16 09:30:58: seconds are stored in 2-second steps.
    uint32_t dos = ((2026u - 1980u) << 25) | (12u << 21) | (16u << 16) | (9u << 11) | (30u << 5) | 29u;
    // The seconds field holds 29, which reads back doubled as 58.
    t.FromDosTime(dos);
    f = t.ToLocalFields();
    EXPECT_EQ(f.year, 2026u);
    EXPECT_EQ(f.hour, 9u);
    EXPECT_EQ(f.minute, 30u);
    EXPECT_EQ(f.second, 58u);
    // A default-constructed value reports no time set.
    TimeValue none;
    EXPECT_FALSE(none.IsSet());
}

TEST(TimeValue, SetToNowIsCurrent)
{
    TimeValue t;
    t.SetToNow();
    TimeValue now;
    now.FromUnixSeconds(static_cast<int64_t>(std::time(nullptr)));
    // The counts are unsigned, so the distance is the larger minus the smaller; the five-second
    // margin covers std::time's whole-second resolution.
    uint64_t difference = t.nanoseconds > now.nanoseconds ? t.nanoseconds - now.nanoseconds : now.nanoseconds - t.nanoseconds;
    EXPECT_LT(difference, 5ull * 1000000000ull);
}

#ifndef _WIN32
TEST(TimeValue, DaylightSavingRuleOfTheDateApplies)
{
    // Central European rules: +1 in winter, +2 in summer. Each date uses its own rule, not the
    // rule in force today.
    const char* saved = std::getenv("TZ");
    // The pointer from getenv may not stay valid after setenv, so the old value is copied first; a
    // null pointer means TZ was unset and is unset again at the end.
    std::string savedValue = saved != nullptr ? saved : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    TimeValue winter, summer, utc;
    winter.FromLocalFields(Fields(2021, 1, 15, 12, 0, 0));
    summer.FromLocalFields(Fields(2021, 7, 15, 12, 0, 0));
    utc.FromUnixSeconds(1610712000);  // 2021-01-15 12:00 UTC
    // Local noon in winter at UTC+1 is 11:00 UTC, so one hour more reaches the 12:00 UTC count; in
    // July the offset is two hours.
    EXPECT_EQ(winter.nanoseconds + 3600ull * 1000000000ull, utc.nanoseconds);
    utc.FromUnixSeconds(1626350400);  // 2021-07-15 12:00 UTC
    EXPECT_EQ(summer.nanoseconds + 7200ull * 1000000000ull, utc.nanoseconds);
    // Converting back applies the summer offset again and returns hour 12.
    EXPECT_EQ(summer.ToLocalFields().hour, 12u);
    if (saved != nullptr) setenv("TZ", savedValue.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
#endif
