// Local time on POSIX with mktime and localtime_r, giving what the Windows side gives: only
// real dates of the years 1601..30827 convert, and the daylight-saving rule of that date applies.
#include <cerrno>
#include <ctime>
#include <sys/time.h>

#include "platform/TimeValue.h"

namespace {

// Ticks of 100 ns, ten million per second.
constexpr int64_t TICKS_PER_SECOND = 10000000;

}  // namespace

bool LocalFieldsToUtcTicks(const LocalTimeFields& fields, uint64_t* ticks)
{
    // Fields that are no real date are refused before mktime, which would otherwise roll them
    // over, such as February 30 into March.
    if (!LocalFieldsValid(fields)) return false;
    struct tm t = {};
    t.tm_year = static_cast<int>(fields.year) - 1900;
    t.tm_mon = static_cast<int>(fields.month) - 1;
    t.tm_mday = static_cast<int>(fields.day);
    t.tm_hour = static_cast<int>(fields.hour);
    t.tm_min = static_cast<int>(fields.minute);
    t.tm_sec = static_cast<int>(fields.second);
    t.tm_isdst = -1;  // the rule that held on that date
    // errno is cleared because -1 is also the valid result one second before 1970; only -1 with
    // errno set counts as failure.
    errno = 0;
    time_t seconds = mktime(&t);
    if (seconds == static_cast<time_t>(-1) && errno != 0) return false;
    // Seconds move from the 1970 epoch to the 1601 one, then become ticks; the fields hold whole
    // seconds only.
    int64_t s = static_cast<int64_t>(seconds) + static_cast<int64_t>(UNIX_EPOCH_SECONDS);
    *ticks = static_cast<uint64_t>(s) * TICKS_PER_SECOND;
    return true;
}

void UtcTicksToLocalFields(uint64_t ticks, LocalTimeFields* fields)
{
    // Dividing the unsigned count first floors it, so half a second before 1970 gives -1 seconds,
    // not 0.
    int64_t seconds = static_cast<int64_t>(ticks / TICKS_PER_SECOND) - static_cast<int64_t>(UNIX_EPOCH_SECONDS);
    time_t t = static_cast<time_t>(seconds);
    struct tm local = {};
    // A time localtime_r cannot convert resets the fields to a default LocalTimeFields.
    if (localtime_r(&t, &local) == nullptr) {
        *fields = LocalTimeFields();
        return;
    }
    fields->year = static_cast<uint32_t>(local.tm_year + 1900);
    fields->month = static_cast<uint32_t>(local.tm_mon + 1);
    fields->day = static_cast<uint32_t>(local.tm_mday);
    fields->hour = static_cast<uint32_t>(local.tm_hour);
    fields->minute = static_cast<uint32_t>(local.tm_min);
    fields->second = static_cast<uint32_t>(local.tm_sec);
    // tm_wday counts from Sunday as 0.
    fields->weekday = static_cast<uint32_t>(local.tm_wday);
}

uint64_t CurrentUtcTicks()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Integer division by NANOSECONDS_PER_TICK drops any part of a tick.
    return (static_cast<uint64_t>(now.tv_sec) + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND +
           static_cast<uint64_t>(now.tv_nsec) / NANOSECONDS_PER_TICK;
}
