// Reading the headers of any file never crashes and never reads outside the header being
// parsed: the input is opened as an archive (damage allowed), every header is read and passed
// over, and the comment is read, exactly as the extraction loop and the shell do.
//
// The whole input is the archive file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "extract/PasswordNegotiation.h"
#include "extract/StatusReport.h"
#include "crypto/Crc32.h"
#include "extract/ExtractOptions.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "tests/fuzz/ArchiveFuzzFiles.h"

// Headers read per input at most: a chain of tiny headers must not make one input take long.
constexpr int MAX_HEADERS = 4096;
// Windows above this are refused, so an input cannot make the comment reader reserve gigabytes.
constexpr uint32_t FUZZ_MAX_DICTIONARY = 64u << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitCrc32Tables();
    static const std::wstring name = FuzzScratchFolder() + L"header.zof";
    if (!WriteScratchFile(name, data, size)) return 0;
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
                ReportFindings(archive);
                archive.SeekToNextHeader();
            }
        }
    } catch (ZOF_EXIT) {
    }
    return 0;
}
