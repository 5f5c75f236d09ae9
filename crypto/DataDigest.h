// The running checksum of an entry's data (CRC32 or BLAKE2sp) and the checksum values it is
// compared with, with the keyed conversion of encrypted entries.
#pragma once
#include <cstddef>
#include <cstdint>

class WorkerPool;
struct Blake2spState;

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
    ChecksumValue() : digest{} {}
    // CRC32: 0; BLAKE2sp: the digest of empty input.
    void SetNeutral(ChecksumKind kind);
    // True when either side is CHECKSUM_NONE; else same type and same value.
    bool Equals(const ChecksumValue& other) const;
};

class DataDigest {
public:
    DataDigest();
    ~DataDigest();
    DataDigest(const DataDigest&) = delete;
    DataDigest& operator=(const DataDigest&) = delete;

    // Starts a new stream of data; threads is at least 1 and is limited to 8.
    void Begin(ChecksumKind kind, uint32_t threads);
    // With more than one thread a BLAKE2sp digest copies the data and hashes it on a thread
    // of its own while the caller goes on: the caller's buffer is free again on return.
    void Update(const void* data, size_t size);
    // The checksum of everything fed since Begin; more data may follow.
    ChecksumValue Value() const;
    // Value, converted with the checksum key of an encrypted entry when key is not null, then
    // compared with expected.
    bool Matches(const ChecksumValue& expected, const uint8_t* key) const;

    ChecksumKind Kind() const { return type; }
    uint32_t Threads() const { return threads; }

private:
    struct Background;
    // Hands the filled background buffer to the digest's own thread.
    void HashInBackground();
    // Returns when the background thread has hashed all it was given.
    void WaitForBackground() const;

    ChecksumKind type;
    uint32_t crc;          // running CRC32 register
    Blake2spState* blakeState;  // made on the first BLAKE2sp Begin, kept for later entries
    WorkerPool* pool;      // made on demand for multi-threaded BLAKE2sp
    uint32_t threads;      // 1..8
    Background* background;  // made on the first multi-threaded BLAKE2sp update
};
