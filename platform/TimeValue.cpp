// TimeValue conversions built on the system's local-time rules (LocalFieldsToUtcTicks and
// UtcTicksToLocalFields in platform/<system>/TimeSystem.cpp).
#include "platform/TimeValue.h"

bool IsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t YearDayOf(uint32_t year, uint32_t month, uint32_t day)
{
    static const uint32_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t yearDay = day - 1;
    for (uint32_t m = 1; m < month && m <= 12; m++) yearDay += MONTH_DAYS[m - 1];
    if (month > 2 && IsLeapYear(year)) yearDay++;
    return yearDay;
}

void TimeValue::FromDosTime(uint32_t dosTime)
{
    LocalTimeFields f;
    f.year = (dosTime >> 25) + 1980;
    f.month = (dosTime >> 21) & 0x0F;
    f.day = (dosTime >> 16) & 0x1F;
    f.hour = (dosTime >> 11) & 0x1F;
    f.minute = (dosTime >> 5) & 0x3F;
    f.second = (dosTime & 0x1F) * 2;
    f.fraction = 0;
    FromLocalFields(f);
}

bool LocalFieldsValid(const LocalTimeFields& f)
{
    static const uint32_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12) return false;
    uint32_t days = MONTH_DAYS[f.month - 1] + (f.month == 2 && IsLeapYear(f.year) ? 1 : 0);
    return f.day >= 1 && f.day <= days && f.hour < 24 && f.minute < 60 && f.second < 60;
}

void TimeValue::FromLocalFields(const LocalTimeFields& fields)
{
    // The calendar check is made here, not left to the system: system versions differ on dates
    // like February 29 of a common year, and an impossible date must give no time everywhere.
    uint64_t ticks = 0;
    if (!LocalFieldsValid(fields) || !LocalFieldsToUtcTicks(fields, &ticks)) ticks = 0;
    nanoseconds = ticks * NANOSECONDS_PER_TICK + fields.fraction;
}

LocalTimeFields TimeValue::ToLocalFields() const
{
    LocalTimeFields f;
    UtcTicksToLocalFields(nanoseconds / NANOSECONDS_PER_TICK, &f);
    f.yearDay = YearDayOf(f.year, f.month, f.day);
    f.fraction = static_cast<uint32_t>(nanoseconds % 1000000000ull);
    return f;
}

void TimeValue::SetToNow()
{
    FromFileTime(CurrentUtcTicks());
}
