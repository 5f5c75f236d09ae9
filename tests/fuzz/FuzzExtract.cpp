// Extracting any file never crashes and never writes outside the destination: the input is
// extracted as an archive into a fresh folder, then the folder around it must hold nothing
// but the archive and the destination, and no partly written output (a staged temporary file)
// may be left in the destination, whether the run ended normally or by an error.
//
// Byte 0 picks the options: bit 0 the test command instead of extraction, bit 1 the
// "no paths" mode, bit 2 keep trailing dots, bit 3 the password the seed archives were
// encrypted with (so encrypted data and headers are reached). The rest is the archive file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/Crc32.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "tests/fuzz/ArchiveFuzzFiles.h"

constexpr uint32_t FUZZ_MAX_DICTIONARY = 64u << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    InitCrc32Tables();
    uint8_t setup = data[0];
    static const std::wstring base = FuzzScratchFolder() + L"extract\\";
    static const std::wstring archive = base + L"input.zof";
    static const std::wstring destination = base + L"dest\\";
    RemoveTreeContents(base);
    MakeFolderPath(destination.c_str(), false);
    if (!WriteScratchFile(archive, data + 1, size - 1)) return 0;

    ResetErrorState();
    ExtractOptions options;
    options.command = (setup & 1) ? L'T' : L'X';
    options.path_mode = (setup & 2) ? PATH_NONE : PATH_FULL;
    options.keep_trailing_dots = (setup & 4) != 0;
    options.overwrite_mode = OVERWRITE_ALL;
    options.archive_names = {archive};
    options.destination = destination;
    options.max_dictionary_size = FUZZ_MAX_DICTIONARY;
    if (setup & 8) {
        ProtectedPassword password;
        password.Set(L"fuzz-password");
        options.SetPassword(password);
    }
    try {
        Extractor extractor(options);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    if (HoldsStagedLeftover(destination)) {
        std::fprintf(stderr, "FuzzExtract: a partly written output was left behind\n");
        std::abort();
    }
    std::vector<std::wstring> around = ListFolder(base);
    for (const std::wstring& name : around) {
        if (name != L"input.zof" && name != L"dest") {
            std::fprintf(stderr, "FuzzExtract: an entry was written outside the destination\n");
            std::abort();
        }
    }
    return 0;
}
