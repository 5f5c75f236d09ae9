// The fallback obscuring shared by both targets. The pad is drawn from the secure random
// source once per process, so the obscured bytes reveal nothing to someone who knows the
// process id; when no random bytes can be had, the process id and a constant still make the
// stored bytes differ from the secret.
#include "platform/MemoryProtection.h"

#include <cstdint>
#include <cstring>

#include "platform/SecureRandom.h"

#ifdef _WIN32
#include <process.h>
#define ZOF_PROCESS_ID() static_cast<uint32_t>(_getpid())
#else
#include <unistd.h>
#define ZOF_PROCESS_ID() static_cast<uint32_t>(getpid())
#endif

namespace {

constexpr size_t PAD_SIZE = 64;
constexpr uint32_t PAD_CONSTANT = 75;  // any small constant; it never leaves the process

struct ProcessPad {
    uint8_t bytes[PAD_SIZE];
};

ProcessPad MakePad()
{
    ProcessPad pad;
    if (!SecureRandomBytes(pad.bytes, sizeof(pad.bytes))) {
        const uint32_t pid = ZOF_PROCESS_ID();
        for (size_t i = 0; i < PAD_SIZE; i++) pad.bytes[i] = uint8_t(pid + i + PAD_CONSTANT);
    }
    return pad;
}

// Made once, at first use; a function-local static is safe even if two threads get here.
const ProcessPad& Pad()
{
    static const ProcessPad pad = MakePad();
    return pad;
}

}  // namespace

void XorWithProcessPad(void* block, size_t size)
{
    const ProcessPad& pad = Pad();
    uint8_t* p = static_cast<uint8_t*>(block);
    // The position term keeps equal pad bytes from repeating every PAD_SIZE bytes.
    for (size_t i = 0; i < size; i++) p[i] ^= uint8_t(pad.bytes[i % PAD_SIZE] + i / PAD_SIZE);
}

void XorWithSharedPad(void* block, size_t size)
{
    uint8_t* p = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; i++) p[i] ^= uint8_t(0xA5 + 29 * i);
}
