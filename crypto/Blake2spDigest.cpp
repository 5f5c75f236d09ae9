// The digest's BLAKE2sp state is opaque to it; these functions make, feed, copy-and-finish and
// wipe it. The pool and thread count are handed to the state before every update, because the
// digest creates its pool only when the first multi-threaded update arrives.
#include "crypto/Blake2spDigest.h"

#include <new>

#include "crypto/ArchiveCipher.h"
#include "crypto/Blake2sp.h"
#include "crypto/DataDigest.h"
#include "platform/Memory.h"

namespace {

void* NewBlake()
{
    Blake2spState* state = new (std::nothrow) Blake2spState;
    if (state != nullptr) Blake2spInit(*state);
    return state;
}

void FreeBlake(void* state)
{
    if (state == nullptr) return;
    Blake2spState* s = static_cast<Blake2spState*>(state);
    Blake2spClear(*s);
    delete s;
}

void InitBlake(void* state) { Blake2spInit(*static_cast<Blake2spState*>(state)); }

void UpdateBlake(void* state, const uint8_t* data, size_t size, WorkerPool* pool, uint32_t threads)
{
    Blake2spState& s = *static_cast<Blake2spState*>(state);
    s.pool = pool;
    s.threads = threads;
    Blake2spUpdate(s, data, size);
}

void FinalBlakeCopy(const void* state, uint8_t out[BLAKE2SP_DIGEST_SIZE])
{
    // A copy finishes; the live state goes on untouched. The copy is large (about 1.2 KiB), so
    // it stays on the stack only for this call and is wiped after.
    Blake2spState copy = *static_cast<const Blake2spState*>(state);
    Blake2spFinal(copy, out);
    Blake2spClear(copy);
}

void Convert(ChecksumValue* value, const uint8_t* checksumKey) { ConvertChecksum(*value, checksumKey); }

const DigestHooks HOOKS = {NewBlake, FreeBlake, InitBlake, UpdateBlake, FinalBlakeCopy, Convert};

}  // namespace

void InstallBlake2spDigest() { SetDigestHooks(&HOOKS); }
