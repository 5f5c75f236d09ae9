// Keeps secrets (the password, derived keys) obscured while they sit in memory, so that a
// memory dump or a stray read does not show them in the clear. Windows has a system service
// for this; where it is missing (and on POSIX) the block is XORed with a pad that exists only
// inside this process.
#pragma once
#include <cstddef>

// Obscures or reveals the block in place. crossProcess asks for a form that another process of
// the same user can reveal (only the system service can give that). With the system service,
// only the length rounded down to a multiple of 16 is processed, so callers keep their secret
// blocks at multiples of 16. A failure of the system service ends the run with exit code 2.
void ObscureMemory(void* block, size_t size, bool crossProcess);
void RevealMemory(void* block, size_t size, bool crossProcess);

// True when the system service is in use (Windows with the service present).
bool SystemMemoryProtection();

// The fallback: XOR with this process's pad. Obscuring and revealing are the same operation.
// Exposed for tests; normal code calls the two functions above.
void XorWithProcessPad(void* block, size_t size);

// The cross-process fallback where the system service is missing: XOR with a fixed pad, the
// same in every process. It only keeps the text from being readable at a glance; the hand-over
// that uses it relies on the mapping's unpredictable name and on the password being wiped from
// it once taken.
void XorWithSharedPad(void* block, size_t size);
