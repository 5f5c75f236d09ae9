/*
 * Implements the test fixtures: whole-file reads and writes through DiskFile, byte helpers, a
 * search of the scripted interface's logged lines, and ArchiveBuilder, which drives one
 * ArchiveWriter over a MemoryArchiveSink it owns. The builder's constructor begins the archive.
 * Each adding method records a GoogleTest failure instead of stopping when the writer refuses, and
 * returns the builder for chaining. Finish closes the archive and hands back the sink's bytes, so
 * the calls go constructor, additions, then Finish.
 */
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>


#include "platform/DiskFile.h"
#include "platform/ErrorState.h"

bool WriteFileBytes(const std::wstring& name, const std::vector<uint8_t>& bytes)
{
    DiskFile file;
    if (!file.Create(name.c_str(), 0)) return false;
    bool ok = file.Write(bytes.data(), bytes.size());
    // Close runs even after a failed Write, and a failure of either makes the result false.
    return file.Close() && ok;
}

bool ReadFileBytes(const std::wstring& name, std::vector<uint8_t>* bytes)
{
    DiskFile file;
    if (!file.Open(name.c_str(), 0)) return false;
    bytes->clear();
    uint8_t buffer[65536];
    for (;;) {
        int32_t got = file.Read(buffer, sizeof buffer);
        // The loop ends at the first read that yields nothing or fails, and the bytes gathered by
        // then are kept.
        if (got <= 0) break;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    return true;
}

std::vector<uint8_t> BytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    // With seed 0 the state starts at 1, not 0; the xorshift steps below keep a zero state at zero
    // forever.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Bits 7 to 14 of each new state become the byte.
        b = static_cast<uint8_t>(x >> 7);
    }
    return out;
}

bool EngineInterface::Logged(const std::wstring& text) const
{
    for (const std::wstring& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// sink is declared before writer in the class, so it already exists when the writer is built over
// it; Begin runs at once, so entries can be added straight away.
ArchiveBuilder::ArchiveBuilder(const ArchiveWriterOptions& options) : writer(sink)
{
    EXPECT_TRUE(writer.Begin(options));
}

ArchiveBuilder& ArchiveBuilder::File(const std::wstring& name, const std::vector<uint8_t>& data,
                                     uint64_t mtimeUnixSeconds)
{
    WriterEntry entry;
    entry.name = name;
    entry.mtime.FromUnixSeconds(static_cast<int64_t>(mtimeUnixSeconds));
    EXPECT_TRUE(writer.AddFile(entry, data.data(), data.size()));
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Folder(const std::wstring& name, uint64_t mtimeUnixSeconds)
{
    WriterEntry entry;
    entry.name = name;
    entry.attributes = 0x10;
    entry.mtime.FromUnixSeconds(static_cast<int64_t>(mtimeUnixSeconds));
    EXPECT_TRUE(writer.AddDirectory(entry));
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Comment(const std::wstring& text)
{
    EXPECT_TRUE(writer.AddComment(text));
    return *this;
}

ArchiveBuilder& ArchiveBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(writer.PutRaw(bytes));
    return *this;
}

std::vector<uint8_t> ArchiveBuilder::Finish()
{
    EXPECT_TRUE(writer.Finish());
    // An entry the writer could not restore from its own compressed data was stored instead:
    // the archive would still extract, but the compressor is broken and must not pass.
    EXPECT_EQ(writer.Fallbacks(), 0u) << "the writer fell back to storing";
    return sink.bytes;
}

// Finish is never called, so nothing past what Begin writes reaches the sink.
std::vector<uint8_t> ArchiveStart()
{
    MemoryArchiveSink sink;
    ArchiveWriter writer(sink);
    writer.Begin(ArchiveWriterOptions());
    return sink.bytes;
}
