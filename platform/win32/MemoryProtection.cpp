// Uses the system's memory encryption from Crypt32.dll, loaded by full path from the system
// folder (never by bare name, so a planted copy beside the module is not picked up). Older
// systems without the two functions (or with functions that do nothing) get the process pad
// instead. The library is looked up once;
// as all secret handling runs on the extraction thread, that needs no lock.
#include "platform/MemoryProtection.h"

#include <cstring>

#include "platform/ErrorState.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/WinInclude.h"

namespace {

using ProtectFunction = BOOL(WINAPI*)(LPVOID data, DWORD size, DWORD flags);

constexpr DWORD PROTECT_SAME_PROCESS = 0x00;
constexpr DWORD PROTECT_CROSS_PROCESS = 0x01;
constexpr size_t PROTECT_BLOCK = 16;  // the service works on multiples of this

struct ProtectionService {
    bool loaded = false;
    ProtectFunction protect = nullptr;
    ProtectFunction unprotect = nullptr;
};

ProtectionService& Service()
{
    static ProtectionService service;
    if (!service.loaded) {
        service.loaded = true;
        HMODULE library = LoadFromSystemDirectory(L"Crypt32.dll");
        if (library == nullptr) return service;
        ProtectFunction protect =
            reinterpret_cast<ProtectFunction>(reinterpret_cast<void*>(GetProcAddress(library, "CryptProtectMemory")));
        ProtectFunction unprotect =
            reinterpret_cast<ProtectFunction>(reinterpret_cast<void*>(GetProcAddress(library, "CryptUnprotectMemory")));
        if (protect == nullptr || unprotect == nullptr) return service;
        // Some emulated systems export the functions but leave the data as it is; a secret
        // would then sit in the clear, so such a service is not used.
        unsigned char probe[PROTECT_BLOCK] = {'z', 'o', 'f', ' ', 'p', 'r', 'o', 'b', 'e'};
        unsigned char original[PROTECT_BLOCK];
        memcpy(original, probe, sizeof(probe));
        if (!protect(probe, sizeof(probe), PROTECT_SAME_PROCESS)) return service;
        if (memcmp(probe, original, sizeof(probe)) == 0) return service;
        if (!unprotect(probe, sizeof(probe), PROTECT_SAME_PROCESS)) return service;
        if (memcmp(probe, original, sizeof(probe)) != 0) return service;
        service.protect = protect;
        service.unprotect = unprotect;
    }
    return service;
}

void Apply(bool obscure, void* block, size_t size, bool crossProcess)
{
    const ProtectionService& service = Service();
    if (service.protect == nullptr) {
        // Without the service nothing is shared between processes but the bytes themselves:
        // the cross-process form can only be obscured, with a pad every process knows.
        if (crossProcess)
            XorWithSharedPad(block, size);
        else
            XorWithProcessPad(block, size);
        return;
    }
    const DWORD rounded = static_cast<DWORD>(size - size % PROTECT_BLOCK);
    if (rounded == 0) return;
    const DWORD flags = crossProcess ? PROTECT_CROSS_PROCESS : PROTECT_SAME_PROCESS;
    const BOOL ok = obscure ? service.protect(block, rounded, flags) : service.unprotect(block, rounded, flags);
    if (!ok) {
        ShowText(obscure ? L"CryptProtectMemory failed" : L"CryptUnprotectMemory failed");
        EndRun(ZOF_EXIT_FATAL);
    }
}

}  // namespace

void ObscureMemory(void* block, size_t size, bool crossProcess) { Apply(true, block, size, crossProcess); }

void RevealMemory(void* block, size_t size, bool crossProcess) { Apply(false, block, size, crossProcess); }

bool SystemMemoryProtection() { return Service().protect != nullptr; }
