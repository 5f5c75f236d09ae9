// DataDigest: CRC32, BLAKE2sp and the keyed conversion. The BLAKE2sp state (about 1.2 KiB) is
// made only when an entry first asks for it, so CRC32-only runs never carry it.
#include "crypto/DataDigest.h"

#include <cstring>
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

}  // namespace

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
    : type(CHECKSUM_NONE), crc(0), blakeState(nullptr), pool(nullptr), threads(1)
{
}

DataDigest::~DataDigest()
{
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
        blakeState->pool = pool;
        blakeState->threads = threads;
        Blake2spUpdate(*blakeState, data, size);
    }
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
        Blake2spState copy = *blakeState;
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
