// Local time through the system's time-zone functions. On Windows 6.0 and later the rule of the
// date itself applies (TzSpecificLocalTimeToSystemTime and back); the difference between the
// two SYSTEMTIMEs is added to the exact FILETIME so that sub-millisecond parts survive. Older
// systems get the current offset.
#include "platform/TimeValue.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/WinInclude.h"

namespace {

uint64_t TicksOf(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

bool IsVistaOrLater()
{
    return WindowsVersion() >= 0x600;
}

}  // namespace

bool LocalFieldsToUtcTicks(const LocalTimeFields& fields, uint64_t* ticks)
{
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>(fields.year);
    local.wMonth = static_cast<WORD>(fields.month);
    local.wDay = static_cast<WORD>(fields.day);
    local.wHour = static_cast<WORD>(fields.hour);
    local.wMinute = static_cast<WORD>(fields.minute);
    local.wSecond = static_cast<WORD>(fields.second);
    // Values beyond a WORD cannot be a date; the truncation above must not make one.
    if (fields.year > 0xFFFF || fields.month > 0xFFFF || fields.day > 0xFFFF) return false;
    FILETIME localFt;
    if (!SystemTimeToFileTime(&local, &localFt)) return false;
    if (IsVistaOrLater()) {
        SYSTEMTIME localBack, utc;
        FILETIME utcFt, localBackFt;
        if (FileTimeToSystemTime(&localFt, &localBack) &&
            TzSpecificLocalTimeToSystemTime(nullptr, &localBack, &utc) &&
            SystemTimeToFileTime(&utc, &utcFt) && SystemTimeToFileTime(&localBack, &localBackFt)) {
            *ticks = TicksOf(localFt) + (TicksOf(utcFt) - TicksOf(localBackFt));
            return true;
        }
    }
    FILETIME utcFt;
    if (!LocalFileTimeToFileTime(&localFt, &utcFt)) return false;
    *ticks = TicksOf(utcFt);
    return true;
}

void UtcTicksToLocalFields(uint64_t ticks, LocalTimeFields* fields)
{
    FILETIME utcFt = FileTimeOf(ticks);
    FILETIME localFt = utcFt;
    bool done = false;
    if (IsVistaOrLater()) {
        SYSTEMTIME utc, local;
        FILETIME utcBackFt, localBackFt;
        if (FileTimeToSystemTime(&utcFt, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) &&
            SystemTimeToFileTime(&utc, &utcBackFt) && SystemTimeToFileTime(&local, &localBackFt)) {
            localFt = FileTimeOf(ticks + (TicksOf(localBackFt) - TicksOf(utcBackFt)));
            done = true;
        }
    }
    if (!done) FileTimeToLocalFileTime(&utcFt, &localFt);
    SYSTEMTIME st = {};
    if (!FileTimeToSystemTime(&localFt, &st)) {
        *fields = LocalTimeFields();
        return;
    }
    fields->year = st.wYear;
    fields->month = st.wMonth;
    fields->day = st.wDay;
    fields->hour = st.wHour;
    fields->minute = st.wMinute;
    fields->second = st.wSecond;
    fields->weekday = st.wDayOfWeek;
}

uint64_t CurrentUtcTicks()
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    return TicksOf(ft);
}
