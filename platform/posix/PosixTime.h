// Conversions between TimeValue and the system's timespec, for the file calls that read and
// set times (stat, futimens, utimensat).
#pragma once
#include <sys/stat.h>
#include <time.h>

#include "platform/TimeValue.h"

TimeValue TimeOf(const struct timespec& ts);
// An absent or unset time becomes UTIME_OMIT, which leaves that time of the file unchanged.
struct timespec TimeSpecOf(const TimeValue* t);
