// DataDigest: CRC32, BLAKE2sp and the keyed conversion. The BLAKE2sp state (about 1.2 KiB) is
// made only when an entry first asks for it, so CRC32-only runs never carry it.
// BLAKE2sp costs several instructions a byte, more than a third of what decoding costs, so
// with a processor to spare it runs beside the caller: updates are copied into one of two
// buffers, and a full buffer is hashed by the digest's own one-thread pool while the caller
// fills the other. Hashing order is the order of the data, so the digest is the serial one.
// CRC32 by carry-less multiplication costs about what the copy would, so it stays in line.
#include "crypto/DataDigest.h"

#include <cstring>
#include <memory>
#include <new>

#include "crypto/ArchiveCipher.h"
#include "crypto/Blake2sp.h"
#include "crypto/Crc32.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/WorkerPool.h"

namespace {

// BLAKE2sp of no bytes.
const uint8_t EMPTY_BLAKE2SP[BLAKE2SP_DIGEST_SIZE] = {
    0xdd, 0x0e, 0x89, 0x17, 0x76, 0x93, 0x3f, 0x43, 0xc7, 0xd0, 0x32, 0xb0, 0x8a, 0x91, 0x7e, 0x25,
    0x74, 0x1f, 0x8a, 0xa9, 0xa1, 0x2c, 0x12, 0xe1, 0xca, 0xc8, 0x80, 0x15, 0x00, 0xf2, 0xca, 0x4f,
};

// Bytes gathered before a background hash starts: large enough that the hand-over is rare,
// small enough that both buffers stay in the processors' caches.
constexpr size_t BACKGROUND_BATCH = 0x40000;

}  // namespace

struct DataDigest::Background {
    WorkerPool pool{1};
    uint8_t* buffers[2] = {};
    unsigned filling = 0;    // the buffer the caller's data goes to
    size_t filled = 0;       // bytes in it
    size_t hashing = 0;      // bytes of the other buffer handed to the pool
    bool running = false;    // the pool has a batch not yet waited for
    Blake2spState* state = nullptr;

    ~Background()
    {
        pool.WaitForTasks();
        for (uint8_t* b : buffers) {
            if (b == nullptr) continue;
            WipeMemory(b, BACKGROUND_BATCH);
            delete[] b;
        }
    }
    static void Hash(void* parameter)
    {
        Background& self = *static_cast<Background*>(parameter);
        Blake2spUpdate(*self.state, self.buffers[1 - self.filling], self.hashing);
    }
};

void ChecksumValue::SetNeutral(ChecksumKind kind)
{
    type = kind;
    std::memset(digest, 0, sizeof digest);
    if (kind == CHECKSUM_BLAKE2SP) std::memcpy(digest, EMPTY_BLAKE2SP, sizeof digest);
}

bool ChecksumValue::Equals(const ChecksumValue& other) const
{
    if (type == CHECKSUM_NONE || other.type == CHECKSUM_NONE) return true;
    if (type != other.type) return false;
    if (type == CHECKSUM_CRC32) return crc32 == other.crc32;
    return std::memcmp(digest, other.digest, sizeof digest) == 0;
}

DataDigest::DataDigest()
    : type(CHECKSUM_NONE), crc(0), blakeState(nullptr), pool(nullptr), threads(1),
      background(nullptr)
{
}

DataDigest::~DataDigest()
{
    // The background hash uses the lane pool: it ends first.
    delete background;
    delete pool;
    WipeMemory(&crc, sizeof crc);
    if (blakeState != nullptr) {
        Blake2spClear(*blakeState);
        delete blakeState;
    }
}

void DataDigest::Begin(ChecksumKind kind, uint32_t threadCount)
{
    if (kind == CHECKSUM_BLAKE2SP && blakeState == nullptr) {
        blakeState = new (std::nothrow) Blake2spState;
        if (blakeState == nullptr) ReportMemoryError();
    }
    WaitForBackground();
    if (background != nullptr) background->filled = 0;
    type = kind;
    if (kind == CHECKSUM_CRC32) crc = 0xFFFFFFFFu;
    if (kind == CHECKSUM_BLAKE2SP) Blake2spInit(*blakeState);
    threads = threadCount == 0 ? 1 : threadCount > MAX_DIGEST_THREADS ? MAX_DIGEST_THREADS : threadCount;
}

void DataDigest::Update(const void* data, size_t size)
{
    if (type == CHECKSUM_CRC32) {
        crc = Crc32Update(crc, data, size);
    } else if (type == CHECKSUM_BLAKE2SP) {
        // The pool is made when the first multi-threaded update arrives, so it is handed to the
        // state before every update.
        if (threads > 1 && pool == nullptr) pool = new WorkerPool(MAX_DIGEST_THREADS);
        if (threads > 1 && background == nullptr) {
            // Kept only when complete: a failed allocation leaves the digest as it was.
            std::unique_ptr<Background> made(new (std::nothrow) Background);
            if (!made) ReportMemoryError();
            for (uint8_t*& b : made->buffers) {
                b = new (std::nothrow) uint8_t[BACKGROUND_BATCH];
                if (b == nullptr) ReportMemoryError();
            }
            made->state = blakeState;
            background = made.release();
        }
        if (background == nullptr) {
            blakeState->pool = pool;
            blakeState->threads = threads;
            Blake2spUpdate(*blakeState, data, size);
            return;
        }
        const uint8_t* in = static_cast<const uint8_t*>(data);
        while (size != 0) {
            Background& b = *background;
            size_t n = BACKGROUND_BATCH - b.filled;
            if (n > size) n = size;
            std::memcpy(b.buffers[b.filling] + b.filled, in, n);
            b.filled += n;
            in += n;
            size -= n;
            if (b.filled == BACKGROUND_BATCH) HashInBackground();
        }
    }
}

void DataDigest::HashInBackground()
{
    WaitForBackground();
    Background& b = *background;
    // The state is the pool's until the wait; its lanes may use the lane pool meanwhile.
    blakeState->pool = pool;
    blakeState->threads = threads;
    b.hashing = b.filled;
    b.filling = 1 - b.filling;
    b.filled = 0;
    b.pool.QueueTask(&Background::Hash, &b);
    b.pool.StartTasks();
    b.running = true;
}

void DataDigest::WaitForBackground() const
{
    if (background == nullptr || !background->running) return;
    background->pool.WaitForTasks();
    background->running = false;
}

ChecksumValue DataDigest::Value() const
{
    ChecksumValue v;
    v.type = type;
    if (type == CHECKSUM_CRC32) {
        v.crc32 = ~crc;
    } else if (type == CHECKSUM_BLAKE2SP) {
        // A copy finishes; the live state goes on untouched. The copy stays on the stack only
        // for this call and is wiped after.
        WaitForBackground();
        Blake2spState copy = *blakeState;
        // Data still gathered for the background goes into the copy only.
        if (background != nullptr && background->filled != 0) {
            copy.pool = nullptr;
            Blake2spUpdate(copy, background->buffers[background->filling], background->filled);
        }
        Blake2spFinal(copy, v.digest);
        Blake2spClear(copy);
    }
    return v;
}

bool DataDigest::Matches(const ChecksumValue& expected, const uint8_t* key) const
{
    ChecksumValue v = Value();
    if (v.type == CHECKSUM_NONE || expected.type == CHECKSUM_NONE) return true;
    if (key != nullptr) ConvertChecksum(v, key);
    return v.Equals(expected);
}
