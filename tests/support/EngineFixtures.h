// Helpers for the engine's tests: a temporary folder, whole-file reads and writes through the
// platform layer, an in-memory archive builder over the ArchiveWriter, and a UserInterface that
// records what the engine shows and answers its questions from a script.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "encode/ArchiveWriter.h"
#include "platform/UserInterface.h"
#include "tests/support/ScriptedInterface.h"
#include "tests/support/TempFolder.h"

bool WriteFileBytes(const std::wstring& name, const std::vector<uint8_t>& bytes);
bool ReadFileBytes(const std::wstring& name, std::vector<uint8_t>* bytes);
std::vector<uint8_t> BytesOf(const std::string& text);
// Deterministic pseudo-random bytes (incompressible test data).
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);

// The scripted interface, also recording whether each entry name was shown as skipped.
class EngineInterface : public ScriptedInterface {
public:
    bool ShowEntryName(const wchar_t* name, bool skipping) override
    {
        skipped.push_back(skipping);
        return ScriptedInterface::ShowEntryName(name, skipping);
    }
    // True when some logged line contains `text`.
    bool Logged(const std::wstring& text) const;

    std::vector<bool> skipped;
};

// Installs an EngineInterface and a clean error state for one test; restores both after.
struct EngineTestScope {
    EngineInterface ui;
    ScopedInterface scope{ui};
};

// An archive built in memory: Begin with options, add entries, Finish, then Bytes().
class ArchiveBuilder {
public:
    explicit ArchiveBuilder(const ArchiveWriterOptions& options = ArchiveWriterOptions());
    ArchiveBuilder& File(const std::wstring& name, const std::vector<uint8_t>& data,
                         uint64_t mtimeUnixSeconds = 1600000000);
    ArchiveBuilder& Folder(const std::wstring& name, uint64_t mtimeUnixSeconds = 1600000000);
    ArchiveBuilder& Comment(const std::wstring& text);
    ArchiveBuilder& Raw(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Finish();
    ArchiveWriter& Writer() { return writer; }

private:
    MemoryArchiveSink sink;
    ArchiveWriter writer;
};

// The bytes of an archive with the signature and a plain main header only.
std::vector<uint8_t> ArchiveStart();
