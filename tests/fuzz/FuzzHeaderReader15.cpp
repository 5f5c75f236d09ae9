// Reading the headers of any 1.5-format archive never crashes and never reads outside the
// header being parsed: the input is opened as an archive (damage allowed), its comment is read,
// every header is read and passed over and service data is read, as the extraction loop and the
// shell do. Then the name field of the last file header goes through the Unicode name decoder
// with every output capacity up to a small bound, so its limits are hit too.
//
// The input is the archive file; its first seven bytes are replaced by the 1.5 signature, so
// mutations stay inside this format's reader instead of falling back to the signature search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Format15Headers.h"
#include "crypto/Crc32.h"
#include "extract/ExtractOptions.h"
#include "extract/PasswordNegotiation.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "tests/fuzz/ArchiveFuzzFiles.h"

// Headers read per input at most: a chain of tiny headers must not make one input take long.
constexpr int MAX_HEADERS = 4096;
// Windows above this are refused, so an input cannot make the comment reader reserve gigabytes.
constexpr uint32_t FUZZ_MAX_DICTIONARY = 4u << 20;
constexpr size_t MAX_CAPACITY_TRIED = 12;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitCrc32Tables();
    static const std::wstring name = FuzzScratchFolder() + L"header15.zof";
    std::vector<uint8_t> bytes(data, data + size);
    const std::vector<uint8_t> signature = ArchiveSignatureBytes(FORMAT_15);
    if (bytes.size() < signature.size()) bytes.resize(signature.size());
    std::copy(signature.begin(), signature.end(), bytes.begin());
    if (!WriteScratchFile(name, bytes.data(), bytes.size())) return 0;
    ResetErrorState();
    ExtractOptions options;
    options.max_dictionary_size = FUZZ_MAX_DICTIONARY;
    try {
        PasswordNegotiation passwords(options);
        ArchiveReader archive;
        archive.passwords = &passwords;
        archive.max_dictionary_size = options.max_dictionary_size;
        if (archive.OpenOrReport(name.c_str()) && archive.IdentifyArchive(true)) {
            std::vector<wchar_t> comment;
            archive.ReadComment(comment);
            for (int i = 0; i < MAX_HEADERS && archive.ReadNextHeader() != 0; i++) {
                if (archive.current_type == HEADER_SERVICE) {
                    std::vector<uint8_t> serviceData;
                    archive.ReadServiceData(&serviceData, nullptr, false);
                }
                archive.SeekToNextHeader();
            }
        }
    } catch (ZOF_EXIT) {
    }
    // The decoder on raw input: split it at its first zero byte as a name field is split.
    size_t zero = 0;
    while (zero < size && data[zero] != 0) zero++;
    if (zero < size) {
        for (size_t capacity = 1; capacity <= MAX_CAPACITY_TRIED; capacity++) {
            std::vector<wchar_t> out(capacity);
            size_t n = DecodeUnicodeName(data, size, data + zero + 1, size - zero - 1, out.data(),
                                         capacity);
            if (n >= capacity || out[n] != 0) __builtin_trap();
        }
    }
    return 0;
}
