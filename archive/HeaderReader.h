// One header's bytes and the bounded getters both header formats read them with. Every getter
// is limited by `size`, the count of bytes loaded, so a field that claims more than the header
// holds reads as zeros: nothing outside the header is ever looked at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ArchiveReader;
class ArchiveCipher;

// Longest vint: 10 bytes carry 64 bits in groups of 7.
constexpr unsigned MAX_VINT_BYTES = 10;

class HeaderReader {
public:
    explicit HeaderReader(ArchiveReader* archive) : archive(archive) {}

    // Makes n more header bytes available from the archive's current position; gives the count
    // read from the file. With a cipher the file holds whole AES blocks: the missing count is
    // read rounded up to a block and deciphered, and the surplus waits in the buffer for the
    // next call. Only whole deciphered blocks are ever made available.
    size_t ReadFromArchive(size_t n);
    // The cipher of an encrypted header (keyed and started at the header's IV), or null.
    void SetCipher(ArchiveCipher* headerCipher) { cipher = headerCipher; }
    // Loads bytes directly (tests and in-memory parsing); replaces the contents.
    void Load(const uint8_t* bytes, size_t count);

    uint8_t GetByte();
    uint16_t GetU16();
    uint32_t GetU32();
    uint64_t GetU64();
    uint64_t GetVint();
    void GetBytes(void* destination, size_t n);
    // Bytes of the vint that begins at `start`, or 0 when it does not end before `size`.
    size_t VintLength(size_t start) const;
    uint32_t HeaderCrc32() const;
    uint16_t HeaderCrc16(bool toPosition = false) const;

    size_t Size() const { return size; }
    size_t Position() const { return pos; }
    size_t Remaining() const { return size - pos; }
    void SetPosition(size_t p) { pos = p < size ? p : size; }
    const uint8_t* Data() const { return buffer.data(); }

private:
    std::vector<uint8_t> buffer;  // the header bytes read so far (deciphered when `cipher`)
    ArchiveReader* archive;
    ArchiveCipher* cipher = nullptr;
    size_t size = 0;              // bytes available to the getters
    size_t pos = 0;               // the getters' read position, never beyond `size`
};
