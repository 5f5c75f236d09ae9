/*
 * Builds the hostile archives by driving an ArchiveWriter over a MemoryArchiveSink and returning
 * the sink's bytes. The results of Begin, AddFile and Finish are not checked. StepData gives each
 * entry repetitive text that differs by index.
 */
#include "tests/support/HostileArchives.h"

#include "crypto/ArchiveCipher.h"
#include "encode/ArchiveWriter.h"

uint32_t LargestTestDictionaryExponent()
{
    // Exponent 14 is 128 KiB << 14 = 2 GiB; exponent 8 is 32 MiB.
    return sizeof(void*) >= 8 ? 14 : 8;
}

std::vector<uint8_t> StepData(uint32_t index)
{
    std::string text;
    for (uint32_t line = 0; line < 200; line++)
        text += "entry " + std::to_string(index) + " line " + std::to_string(line % 17) + "\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> BuildSteppedArchive(uint32_t maxExponent)
{
    ArchiveWriterOptions options;
    options.level = 3;
    options.solid = true;
    options.dictionarySize = 256u << 10;
    MemoryArchiveSink sink;
    ArchiveWriter writer(sink);
    writer.Begin(options);
    for (uint32_t e = 1; e <= maxExponent; e++) {
        WriterEntry entry;
        // Two decimal digits are always written: e = 7 gives step07, and e = 14 gives step14.
        entry.name = L"step" + std::to_wstring(e / 10) + std::to_wstring(e % 10);
        entry.dictionaryExponent = static_cast<int>(e);
        std::vector<uint8_t> data = StepData(e);
        writer.AddFile(entry, data.data(), data.size());
    }
    writer.Finish();
    return sink.bytes;
}

std::vector<uint8_t> BuildKeyDerivationBomb(uint32_t count, const std::wstring& password,
                                            uint32_t kdfLog2)
{
    ArchiveWriterOptions options;
    options.level = 0;
    options.password.Set(password.c_str());
    // The one real derivation is cheap; every entry then records the largest count.
    options.kdfLog2 = 0;
    options.entrySalt = ArchiveWriterOptions::SALT_PER_ENTRY_DECOY;
    options.decoyKdfLog2 = kdfLog2;
    MemoryArchiveSink sink;
    ArchiveWriter writer(sink);
    writer.Begin(options);
    for (uint32_t i = 0; i < count; i++) {
        WriterEntry entry;
        entry.name = L"bomb" + std::to_wstring(i) + L".bin";
        // Each entry holds 1024 copies of one byte, 'a' for entry 0 and 'b' for entry 1; the
        // uint8_t cast wraps the byte once i passes 255 - 'a'.
        std::vector<uint8_t> data(1024, static_cast<uint8_t>('a' + i));
        writer.AddFile(entry, data.data(), data.size());
    }
    writer.Finish();
    return sink.bytes;
}
