// Time values as the Win32 file calls take them: 100 ns ticks since 1601 split into two halves.
#pragma once
#include "platform/TimeValue.h"
#include "platform/win32/WinInclude.h"

// The system's form of `t` in `storage`; null (leave that time alone) when `t` is absent or unset.
inline FILETIME* FileTimeOf(const TimeValue* t, FILETIME* storage)
{
    if (t == nullptr || !t->IsSet()) return nullptr;
    uint64_t ticks = t->ToFileTime();
    storage->dwLowDateTime = static_cast<DWORD>(ticks);
    storage->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return storage;
}
