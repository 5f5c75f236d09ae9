// Stored copy and decoder dispatch for one entry's data.
#include "decode/EntryData.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "decode/Decoder.h"
#include "decode/PackedIo.h"

EngineStatus CopyStoredData(PackedIo& io, int64_t expected)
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
        int32_t got = io.ReadPacked(block.get(), static_cast<int32_t>(size));
        if (got < 0) return EngineStatus::READ_FAILED;
        if (got == 0) return EngineStatus::OK;
        size_t take = static_cast<size_t>(got);
        if (limited) {
            take = static_cast<size_t>(std::min<int64_t>(take, expected));
            expected -= static_cast<int64_t>(take);
        }
        if (take > 0) io.WriteUnpacked(block.get(), take);
    }
}

EngineStatus MoveEntryData(PackedIo& io, const EntryCoding& coding, Decoder* decoder)
{
    if (coding.method == 0) return CopyStoredData(io, coding.unpacked_size);
    if (coding.algorithm_version != 50 && coding.algorithm_version != 29)
        return EngineStatus::UNKNOWN_METHOD;
    std::unique_ptr<Decoder> own;
    if (decoder == nullptr) {
        own.reset(new Decoder(io));
        decoder = own.get();
    }
    EngineStatus status = decoder->SetWindowSize(coding.dictionary_size, coding.solid);
    if (status != EngineStatus::OK) return status;
    decoder->expectedSize = coding.unpacked_size < 0 ? INT64_MAX : coding.unpacked_size;
    return decoder->Run(coding.algorithm_version, coding.solid);
}

EngineStatus CheckCoding(const EntryCoding& coding, uint64_t maxDictionary)
{
    if (coding.method == 0) return EngineStatus::OK;
    if (coding.algorithm_version != 50 && coding.algorithm_version != 29)
        return EngineStatus::UNKNOWN_METHOD;
    if (coding.dictionary_size == 0) return EngineStatus::OUT_OF_MEMORY;
    if (maxDictionary != 0 && coding.dictionary_size > maxDictionary)
        return EngineStatus::UNKNOWN_METHOD;
    return EngineStatus::OK;
}
