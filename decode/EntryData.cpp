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
    std::vector<uint8_t> buffer(STORED_COPY_BLOCK);
    bool limited = expected >= 0;
    for (;;) {
        int32_t got = stream.ReadPacked(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got <= 0) break;
        size_t take = static_cast<size_t>(got);
        if (limited) {
            take = static_cast<size_t>(std::min<int64_t>(take, expected));
            expected -= static_cast<int64_t>(take);
        }
        if (take > 0) stream.WriteUnpacked(buffer.data(), take);
    }
}

bool MoveEntryData(PackedStream& stream, const EntryRecord& record, Decoder* decoder, bool solid)
{
    int64_t expected = record.unknown_size ? -1 : record.unpacked_size;
    if (record.method == 0) {
        CopyStoredData(stream, expected);
        return true;
    }
    if (record.unpack_version != 50 && record.unpack_version != 29) return false;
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
