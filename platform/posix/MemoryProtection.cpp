// POSIX has no per-process memory encryption service, so secrets are always held with the
// process pad; a cross-process form cannot be made here.
#include "platform/MemoryProtection.h"

void ObscureMemory(void* block, size_t size, bool crossProcess) { XorWithProcessPad(block, size); }

void RevealMemory(void* block, size_t size, bool crossProcess) { XorWithProcessPad(block, size); }

bool SystemMemoryProtection() { return false; }
