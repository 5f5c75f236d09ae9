// The file-backed pieces of the entry streams: a source reading a DiskFile and a spool that
// moves to a temporary file once an entry's packed bytes outgrow its memory share.
#include "encode/EntryStreams.h"

bool FileEntrySource::Read(uint8_t* buffer, size_t capacity, size_t* got)
{
    // The request is capped at 0x40000000 so the count fits the int32_t that Read returns, where a
    // negative value means a read error and 0 means the end.
    int32_t n = file.Read(buffer, std::min<size_t>(capacity, 0x40000000));
    if (n < 0) return false;
    *got = static_cast<size_t>(n);
    return true;
}

bool FileEntrySource::SeekTo(uint64_t offset)
{
    file.Seek(static_cast<int64_t>(offset), FILE_FROM_BEGIN);
    return true;
}

bool MemorySpool::ReadAt(uint64_t offset, uint8_t* buffer, size_t count)
{
    // The check subtracts instead of adding so offset + count cannot overflow: with 10 bytes held,
    // offset 8 and count 3 fail because 3 > 2, while offset 10 with count 0 passes.
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    if (count != 0) std::memcpy(buffer, bytes.data() + offset, count);
    return true;
}

bool MemorySpool::WriteAt(uint64_t offset, const uint8_t* data, size_t count)
{
    // WriteAt only overwrites bytes already appended and never grows the buffer.
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    if (count != 0) std::memcpy(bytes.data() + offset, data, count);
    return true;
}

FileSpool::FileSpool(const std::wstring& besideName, size_t memoryLimit)
    : besideName(besideName), memoryLimit(memoryLimit)
{
}

FileSpool::~FileSpool()
{
    if (file.HasHandle()) file.CloseAndDelete();
}

bool FileSpool::Append(const uint8_t* data, size_t count)
{
    // Bytes stay in memory only while no file exists and the total fits the limit: with a 1 MiB
    // limit and 900 KiB held, a 200 KiB append creates the file, copies the 900 KiB into it, then
    // appends.
    if (!file.HasHandle() && memory.bytes.size() + count <= memoryLimit) {
        memory.Append(data, count);
        size += count;
        return true;
    }
    if (!file.HasHandle()) {
        if (!file.CreateStaged(besideName.c_str(), 0)) return false;
        filesMade++;
        if (!memory.bytes.empty() && !file.Write(memory.bytes.data(), memory.bytes.size())) return false;
        // Swapping with an empty vector releases the capacity, which clear() would keep.
        std::vector<uint8_t>().swap(memory.bytes);
    }
    // ReadAt and WriteAt move the file position, so each append first seeks back to the end.
    file.Seek(0, FILE_FROM_END);
    if (!file.Write(data, count)) return false;
    size += count;
    return true;
}

bool FileSpool::ReadAt(uint64_t offset, uint8_t* buffer, size_t count)
{
    if (!file.HasHandle()) return memory.ReadAt(offset, buffer, count);
    if (offset > size || count > size - offset) return false;
    file.Seek(static_cast<int64_t>(offset), FILE_FROM_BEGIN);
    while (count != 0) {
        int32_t n = file.Read(buffer, std::min<size_t>(count, 0x40000000));
        // A zero-length read means the file ended before count bytes were read, which counts as
        // failure.
        if (n <= 0) return false;
        buffer += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FileSpool::WriteAt(uint64_t offset, const uint8_t* data, size_t count)
{
    if (!file.HasHandle()) return memory.WriteAt(offset, data, count);
    if (offset > size || count > size - offset) return false;
    file.Seek(static_cast<int64_t>(offset), FILE_FROM_BEGIN);
    return file.Write(data, count);
}

bool FileSpool::Clear()
{
    size = 0;
    memory.Clear();
    if (!file.HasHandle()) return true;
    // The next large entry makes a fresh file; the disk space goes back at once.
    return file.CloseAndDelete();
}

bool ReadEntryPayload(DataSpool& spool, EntrySource* source, uint64_t offset, uint8_t* buffer, size_t count)
{
    if (!source) return spool.ReadAt(offset, buffer, count);
    if (!source->SeekTo(offset)) return false;
    while (count != 0) {
        size_t got = 0;
        // A source that stops before count bytes returns false, as a zero-byte read means it ended
        // early.
        if (!source->Read(buffer, count, &got) || got == 0) return false;
        buffer += got;
        count -= got;
    }
    return true;
}
