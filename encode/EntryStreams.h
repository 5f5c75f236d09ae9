// How an entry's bytes reach the archive writer, and where its packed bytes wait until they
// are written. A file entry is read more than once (compressed while its checksum is taken,
// then read again to check the packed bytes decode to it), so its source can start over; the
// packed bytes wait in a spool because the header in front of them records their size and
// checksum. Neither holds a whole file in memory unless the caller chooses so.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "platform/DiskFile.h"

class EntrySource {
public:
    virtual ~EntrySource() = default;
    // Up to `capacity` bytes into buffer; *got == 0 at the end. False on a read error.
    virtual bool Read(uint8_t* buffer, size_t capacity, size_t* got) = 0;
    // Moves to a byte offset (0: start over) for the next Read. False when the source cannot
    // be read again.
    virtual bool SeekTo(uint64_t offset) = 0;
};

class MemoryEntrySource : public EntrySource {
public:
    MemoryEntrySource(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Read(uint8_t* buffer, size_t capacity, size_t* got) override
    {
        size_t n = std::min(capacity, size - position);
        if (n != 0) std::memcpy(buffer, data + position, n);
        position += n;
        *got = n;
        return true;
    }
    bool SeekTo(uint64_t offset) override
    {
        if (offset > size) return false;
        position = static_cast<size_t>(offset);
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// A file read through a DiskFile from its start (read errors end the run as every read
// error does).
class FileEntrySource : public EntrySource {
public:
    explicit FileEntrySource(DiskFile& file) : file(file) {}
    bool Read(uint8_t* buffer, size_t capacity, size_t* got) override;
    bool SeekTo(uint64_t offset) override;

private:
    DiskFile& file;
};

// Random access to bytes appended in order.
class DataSpool {
public:
    virtual ~DataSpool() = default;
    virtual bool Append(const uint8_t* data, size_t size) = 0;
    // Reads or overwrites bytes already appended.
    virtual bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size) = 0;
    virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
    virtual uint64_t Size() const = 0;
    // Empties the spool for the next entry.
    virtual bool Clear() = 0;
};

class MemorySpool : public DataSpool {
public:
    bool Append(const uint8_t* data, size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override;
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    uint64_t Size() const override { return bytes.size(); }
    bool Clear() override
    {
        bytes.clear();
        return true;
    }
    std::vector<uint8_t> bytes;
};

// Keeps up to memoryLimit bytes in memory; more go to a temporary file made beside
// `besideName` (removed when the spool is destroyed), so a large entry costs disk, not memory.
class FileSpool : public DataSpool {
public:
    FileSpool(const std::wstring& besideName, size_t memoryLimit);
    ~FileSpool() override;
    bool Append(const uint8_t* data, size_t size) override;
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override;
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    uint64_t Size() const override { return size; }
    bool Clear() override;
    // Entries that outgrew memory and went to a file so far.
    unsigned FilesMade() const { return filesMade; }

private:
    std::wstring besideName;
    size_t memoryLimit;
    MemorySpool memory;  // everything while it fits, nothing once the file is in use
    DiskFile file;
    uint64_t size = 0;
    unsigned filesMade = 0;
};

// Bytes [offset, offset + count) of an entry's payload, the bytes behind its header: the
// spool's content, or with a source (an entry that goes out as it is) the source read again.
// False also when the source ends early: it changed since it was read, so the entry cannot be
// written.
bool ReadEntryPayload(DataSpool& spool, EntrySource* source, uint64_t offset, uint8_t* buffer, size_t count);

// Encrypts an entry's payload where it lies in the spool. A stored entry's data is copied into
// the spool first (source becomes null); the spool is padded with zeros to whole cipher blocks
// (size becomes the padded size) and encrypted in place a chunk at a time, which keeps the
// chain going from chunk to chunk. The encryptor's stream must be started.
template <class Encryptor>
bool EncryptSpooledPayload(DataSpool& spool, EntrySource*& source, uint64_t& size, std::vector<uint8_t>& chunk,
                           Encryptor& encryptor)
{
    if (source) {
        if (!spool.Clear()) return false;
        for (uint64_t offset = 0; offset < size;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(size - offset, chunk.size()));
            if (!ReadEntryPayload(spool, source, offset, chunk.data(), n) || !spool.Append(chunk.data(), n))
                return false;
            offset += n;
        }
        source = nullptr;
    }
    static const uint8_t zeros[AES_BLOCK_SIZE] = {};
    size_t tail = static_cast<size_t>(spool.Size() % AES_BLOCK_SIZE);
    if (tail != 0 && !spool.Append(zeros, AES_BLOCK_SIZE - tail)) return false;
    size = spool.Size();
    for (uint64_t offset = 0; offset < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(size - offset, chunk.size()));
        if (!spool.ReadAt(offset, chunk.data(), n)) return false;
        encryptor.EncryptBlocks(chunk.data(), n);
        if (!spool.WriteAt(offset, chunk.data(), n)) return false;
        offset += n;
    }
    return true;
}
