// Stored copy and decoder dispatch for one entry's data.
#include "decode/EntryData.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/HeaderRecords.h"
#include "decode/Decoder.h"
#include "decode/PackedStream.h"

void CopyStoredData(PackedStream& stream, int64_t expected)
{
    // Sized to the entry (most stored entries are small) and left uninitialised: reading
    // fills it. A zeroed block of the full size for every entry made archives of many small
    // files slow to extract.
    size_t size = STORED_COPY_BLOCK;
    if (expected >= 0 && static_cast<uint64_t>(expected) < size)
        size = std::max<size_t>(static_cast<size_t>(expected), STORED_COPY_MIN);
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    bool limited = expected >= 0;
    for (;;) {
        int32_t got = stream.ReadPacked(block.get(), static_cast<int32_t>(size));
        if (got <= 0) break;
        size_t take = static_cast<size_t>(got);
        if (limited) {
            take = static_cast<size_t>(std::min<int64_t>(take, expected));
            expected -= static_cast<int64_t>(take);
        }
        if (take > 0) stream.WriteUnpacked(block.get(), take);
    }
}

bool MoveEntryData(PackedStream& stream, const EntryRecord& record, Decoder* decoder, bool solid)
{
    int64_t expected = record.unknown_size ? -1 : record.unpacked_size;
    if (record.method == 0) {
        CopyStoredData(stream, expected);
        return true;
    }
    if (record.unpack_version != 50) return false;
    std::unique_ptr<Decoder> own;
    if (decoder == nullptr) {
        own.reset(new Decoder(stream));
        decoder = own.get();
    }
    decoder->SetWindowSize(record.dictionary_size, solid);
    decoder->expectedSize = record.unknown_size ? INT64_MAX : record.unpacked_size;
    decoder->Run(record.unpack_version, solid);
    return true;
}
