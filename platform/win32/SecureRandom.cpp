// The system's generator behind RtlGenRandom (exported by advapi32 as SystemFunction036),
// which exists on every Windows version the module supports.
#include "platform/SecureRandom.h"

#include "platform/win32/WinInclude.h"

extern "C" __declspec(dllimport) BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

bool SecureRandomBytes(void* buffer, size_t size)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // Requests are limited to a ULONG; size_t is wider on no target we build, but stay safe.
        const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
        if (!SystemFunction036(out, chunk)) return false;
        out += chunk;
        size -= chunk;
    }
    return true;
}
