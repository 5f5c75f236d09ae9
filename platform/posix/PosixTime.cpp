// TimeValue counts nanoseconds since 1601 in unsigned arithmetic; timespec counts from 1970
// with a signed second and a non-negative nanosecond part, so times before 1970 borrow a second.
#include "platform/posix/PosixTime.h"

TimeValue TimeOf(const struct timespec& ts)
{
    TimeValue t;
    t.FromUnixNanoseconds(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec);
    return t;
}

struct timespec TimeSpecOf(const TimeValue* t)
{
    struct timespec ts = {};
    if (t == nullptr || !t->IsSet()) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    int64_t unixNs = static_cast<int64_t>(t->nanoseconds - UNIX_EPOCH_NANOSECONDS);
    int64_t seconds = unixNs / 1000000000;
    int64_t rest = unixNs % 1000000000;
    if (rest < 0) {
        rest += 1000000000;
        seconds--;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest);
    return ts;
}
