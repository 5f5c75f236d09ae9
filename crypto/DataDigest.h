// The running checksum of an entry's data (CRC32 or BLAKE2sp) and the checksum values it is
// compared with. The CRC32 side and the keyed conversion of encrypted entries are complete
// here. The BLAKE2sp computation lives with the other cryptography and is reached through
// DigestHooks, which that code installs once at start-up (SetDigestHooks). Until they are
// installed, a BLAKE2sp digest cannot be computed: its value is marked unavailable and never
// matches a stored value, so a check fails loudly instead of passing unverified.
#pragma once
#include <cstddef>
#include <cstdint>

class WorkerPool;

enum ChecksumKind : int32_t {
    CHECKSUM_NONE = 0,
    CHECKSUM_CRC32 = 1,
    CHECKSUM_BLAKE2SP = 2,
};

constexpr size_t BLAKE2SP_DIGEST_SIZE = 32;
// Most threads a BLAKE2sp digest may use (it has eight leaves).
constexpr uint32_t MAX_DIGEST_THREADS = 8;

struct ChecksumValue {
    ChecksumKind type = CHECKSUM_NONE;
    union {
        uint32_t crc32;
        uint8_t digest[BLAKE2SP_DIGEST_SIZE];
    };
    // A BLAKE2sp value that could not be computed (no BLAKE2sp code installed); never equal.
    bool unavailable = false;

    ChecksumValue() : digest{} {}
    // CRC32: 0; BLAKE2sp: the digest of empty input.
    void SetNeutral(ChecksumKind kind);
    // True when either side is CHECKSUM_NONE; else same type and same value.
    bool Equals(const ChecksumValue& other) const;
};

// The BLAKE2sp side: an opaque state owned by DataDigest, made, reset, fed, copied-and-finished
// and freed through these functions; and the keyed conversion for encrypted entries.
struct DigestHooks {
    void* (*newBlake)();                         // a fresh state, or null when out of memory
    void (*freeBlake)(void* state);              // wipes and frees
    void (*initBlake)(void* state);              // starts a new computation
    void (*updateBlake)(void* state, const uint8_t* data, size_t size, WorkerPool* pool,
                        uint32_t threads);
    void (*finalBlakeCopy)(const void* state, uint8_t out[BLAKE2SP_DIGEST_SIZE]);  // live state untouched
    // Kept for hook sets made elsewhere; Matches converts keyed values itself.
    void (*convertChecksum)(ChecksumValue* value, const uint8_t* checksumKey);
};
void SetDigestHooks(const DigestHooks* hooks);
const DigestHooks* CurrentDigestHooks();

class DataDigest {
public:
    DataDigest();
    ~DataDigest();
    DataDigest(const DataDigest&) = delete;
    DataDigest& operator=(const DataDigest&) = delete;

    // Starts a new stream of data; threads is at least 1 and is limited to 8.
    void Begin(ChecksumKind kind, uint32_t threads);
    void Update(const void* data, size_t size);
    // The checksum of everything fed since Begin; more data may follow.
    ChecksumValue Value() const;
    // Value, converted with the checksum key of an encrypted entry when key is not null, then
    // compared with expected.
    bool Matches(const ChecksumValue& expected, const uint8_t* key) const;

    ChecksumKind Kind() const { return type; }
    uint32_t Threads() const { return threads; }

private:
    ChecksumKind type;
    uint32_t crc;          // running CRC32 register
    void* blakeState;      // made on the first Begin once hooks exist, kept for later entries
    const DigestHooks* blakeHooks;  // the hooks that made blakeState; they also free it
    WorkerPool* pool;      // made on demand for multi-threaded BLAKE2sp
    uint32_t threads;      // 1..8
};
