// Helpers for the engine's tests: a temporary folder, whole-file reads and writes through the
// platform layer, an in-memory archive builder over the ArchiveWriter, and a UserInterface that
// records what the engine shows and answers its questions from a script.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "encode/ArchiveWriter.h"
#include "platform/UserInterface.h"

// The folder separator of the system the tests run on, for paths the tests build themselves.
#ifdef _WIN32
constexpr wchar_t TEST_SEPARATOR = L'\\';
#else
constexpr wchar_t TEST_SEPARATOR = L'/';
#endif

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path; }
    // path + separator + relative ("/" and "\" in `relative` become the system's separator).
    std::wstring Join(const std::wstring& relative) const;

private:
    std::wstring path;
};

bool WriteFileBytes(const std::wstring& name, const std::vector<uint8_t>& bytes);
bool ReadFileBytes(const std::wstring& name, std::vector<uint8_t>* bytes);
std::vector<uint8_t> BytesOf(const std::string& text);
// Deterministic pseudo-random bytes (incompressible test data).
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);

// Records log lines and entry names; answers questions from queues (an empty queue refuses).
class RecordingInterface : public UserInterface {
public:
    void LogErrorLine(const wchar_t* text) override { lines.push_back(text); }
    void ShowArchiveLine(const wchar_t* archiveName) override { archives.push_back(archiveName); }
    bool ShowEntryName(const wchar_t* name, bool skipping) override;
    ReplaceAnswer AskReplace(const ReplaceQuestion& question) override;
    bool AskRename(wchar_t* name, size_t capacity) override;
    bool IsCancelled() const override { return cancelled; }
    void SetCancelled() override { cancelled = true; }

    // True when some logged line contains `text`.
    bool Logged(const std::wstring& text) const;

    std::vector<std::wstring> lines;
    std::vector<std::wstring> archives;
    std::vector<std::wstring> entries;   // "name" or "skip:name"
    std::vector<std::wstring> asked;     // paths the overwrite question was asked for
    std::deque<ReplaceAnswer> replaceAnswers;
    std::deque<std::wstring> renameAnswers;
    bool cancelled = false;
};

// Installs a RecordingInterface and a clean error state for one test; restores both after.
class EngineTestScope {
public:
    EngineTestScope();
    ~EngineTestScope();
    RecordingInterface ui;

private:
    UserInterface* previous;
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
