// DataDigest: the CRC32 side and the keyed conversion directly, the BLAKE2sp side through the
// installed DigestHooks. Without hooks a BLAKE2sp value is "unavailable" and matches nothing.
#include "crypto/DataDigest.h"

#include <atomic>
#include <cstring>

#include "crypto/ArchiveCipher.h"
#include "crypto/Crc32.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/WorkerPool.h"

namespace {

std::atomic<const DigestHooks*> installedHooks{nullptr};

// BLAKE2sp of no bytes.
const uint8_t EMPTY_BLAKE2SP[BLAKE2SP_DIGEST_SIZE] = {
    0xdd, 0x0e, 0x89, 0x17, 0x76, 0x93, 0x3f, 0x43, 0xc7, 0xd0, 0x32, 0xb0, 0x8a, 0x91, 0x7e, 0x25,
    0x74, 0x1f, 0x8a, 0xa9, 0xa1, 0x2c, 0x12, 0xe1, 0xca, 0xc8, 0x80, 0x15, 0x00, 0xf2, 0xca, 0x4f,
};

}  // namespace

void SetDigestHooks(const DigestHooks* hooks)
{
    installedHooks.store(hooks);
}

const DigestHooks* CurrentDigestHooks()
{
    return installedHooks.load();
}

void ChecksumValue::SetNeutral(ChecksumKind kind)
{
    type = kind;
    unavailable = false;
    std::memset(digest, 0, sizeof digest);
    if (kind == CHECKSUM_BLAKE2SP) std::memcpy(digest, EMPTY_BLAKE2SP, sizeof digest);
}

bool ChecksumValue::Equals(const ChecksumValue& other) const
{
    if (type == CHECKSUM_NONE || other.type == CHECKSUM_NONE) return true;
    if (type != other.type) return false;
    if (type == CHECKSUM_CRC32) return crc32 == other.crc32;
    if (unavailable || other.unavailable) return false;
    return std::memcmp(digest, other.digest, sizeof digest) == 0;
}

DataDigest::DataDigest()
    : type(CHECKSUM_NONE), crc(0), blakeState(nullptr), blakeHooks(nullptr), pool(nullptr), threads(1)
{
}

DataDigest::~DataDigest()
{
    delete pool;
    WipeMemory(&crc, sizeof crc);
    if (blakeState != nullptr) blakeHooks->freeBlake(blakeState);
}

void DataDigest::Begin(ChecksumKind kind, uint32_t threadCount)
{
    const DigestHooks* hooks = CurrentDigestHooks();
    if (blakeState == nullptr && hooks != nullptr) {
        blakeState = hooks->newBlake();
        if (blakeState == nullptr) ReportMemoryError();
        blakeHooks = hooks;
    }
    type = kind;
    if (kind == CHECKSUM_CRC32) crc = 0xFFFFFFFFu;
    if (kind == CHECKSUM_BLAKE2SP && blakeState != nullptr) blakeHooks->initBlake(blakeState);
    threads = threadCount == 0 ? 1 : threadCount > MAX_DIGEST_THREADS ? MAX_DIGEST_THREADS : threadCount;
}

void DataDigest::Update(const void* data, size_t size)
{
    if (type == CHECKSUM_CRC32) {
        crc = Crc32Update(crc, data, size);
    } else if (type == CHECKSUM_BLAKE2SP && blakeState != nullptr) {
        if (threads > 1 && pool == nullptr) pool = new WorkerPool(MAX_DIGEST_THREADS);
        blakeHooks->updateBlake(blakeState, static_cast<const uint8_t*>(data), size, pool, threads);
    }
}

ChecksumValue DataDigest::Value() const
{
    ChecksumValue v;
    v.type = type;
    if (type == CHECKSUM_CRC32) {
        v.crc32 = ~crc;
    } else if (type == CHECKSUM_BLAKE2SP) {
        if (blakeState != nullptr) blakeHooks->finalBlakeCopy(blakeState, v.digest);
        else v.unavailable = true;
    }
    return v;
}

bool DataDigest::Matches(const ChecksumValue& expected, const uint8_t* key) const
{
    ChecksumValue v = Value();
    if (v.type == CHECKSUM_NONE || expected.type == CHECKSUM_NONE) return true;
    // The keyed conversion is plain HMAC-SHA256 and always at hand, so an encrypted entry's
    // CRC32 is checked even in a program that never installed the BLAKE2sp code.
    if (key != nullptr) ConvertChecksum(v, key);
    return v.Equals(expected);
}
