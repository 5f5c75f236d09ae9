// The one representation of a point in time: nanoseconds since 1601-01-01 00:00:00 UTC, the
// epoch of the system's file times, with 0 meaning "no time". Every outside form (file-time
// ticks, Unix seconds or nanoseconds, DOS local times, local calendar fields) converts to it
// and back. Arithmetic wraps modulo 2^64 and nothing checks ranges: archive times are data.
// The conversions to and from local fields use the system's time-zone rules for that date
// (platform/win32 and platform/posix give the same results).
#pragma once
#include <cstdint>

// A broken-down local time. weekday counts from Sunday = 0; yearDay is 0-based.
struct LocalTimeFields {
    uint32_t year = 0;
    uint32_t month = 0;     // 1..12
    uint32_t day = 0;       // 1..31
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t fraction = 0;  // nanoseconds within the second
    uint32_t weekday = 0;
    uint32_t yearDay = 0;
};

// 1970-01-01 UTC in seconds and nanoseconds after the epoch.
constexpr uint64_t UNIX_EPOCH_SECONDS = 11644473600ull;
constexpr uint64_t UNIX_EPOCH_NANOSECONDS = 11644473600000000000ull;
// One file-time tick is 100 nanoseconds.
constexpr uint64_t NANOSECONDS_PER_TICK = 100;

struct TimeValue {
    uint64_t nanoseconds = 0;

    bool IsSet() const { return nanoseconds != 0; }
    void FromFileTime(uint64_t ticks) { nanoseconds = ticks * NANOSECONDS_PER_TICK; }
    uint64_t ToFileTime() const { return nanoseconds / NANOSECONDS_PER_TICK; }
    void FromUnixSeconds(int64_t seconds)
    {
        nanoseconds = static_cast<uint64_t>(seconds) * 1000000000ull + UNIX_EPOCH_NANOSECONDS;
    }
    void FromUnixNanoseconds(int64_t value)
    {
        nanoseconds = static_cast<uint64_t>(value) + UNIX_EPOCH_NANOSECONDS;
    }
    void AddNanoseconds(int64_t value) { nanoseconds += static_cast<uint64_t>(value); }

    // DOS date and time in one word (local time, 2-second steps).
    void FromDosTime(uint32_t dosTime);
    // An impossible date leaves only the fraction.
    void FromLocalFields(const LocalTimeFields& fields);
    LocalTimeFields ToLocalFields() const;
    void SetToNow();
};

bool IsLeapYear(uint32_t year);
// A real calendar date and time of day within the years 1601..30827.
bool LocalFieldsValid(const LocalTimeFields& fields);
// 0-based day of the year from a calendar date.
uint32_t YearDayOf(uint32_t year, uint32_t month, uint32_t day);

// The platform side of the conversions: local calendar fields (without fraction) to and from
// file-time ticks in UTC. LocalFieldsToUtcTicks gives false for an impossible date.
bool LocalFieldsToUtcTicks(const LocalTimeFields& fields, uint64_t* ticks);
void UtcTicksToLocalFields(uint64_t ticks, LocalTimeFields* fields);
uint64_t CurrentUtcTicks();
