// The opened archive: a DiskFile that knows where the archive starts inside its file (the
// module's executable code may come first), which container format follows, and which header
// was read last. All later reading, the comment, the extraction loop and volume switching, goes
// through this object, one header at a time.
// Invariant: after a successful IdentifyArchive the file position stands behind the main header.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveSignature.h"
#include "archive/HeaderRecords.h"
#include "decode/EngineStatus.h"
#include "platform/DiskFile.h"

class ArchivePasswords;
class PackedStream;
class HeaderReader;
class ArchiveCipher;

// The search looks at one block of this size minus 16, so a signature that starts later than
// SEARCH_LIMIT is not found.
constexpr size_t SEARCH_BUFFER_SIZE = 0x200000;
constexpr size_t SEARCH_LIMIT = SEARCH_BUFFER_SIZE - 16;

ArchiveFormat TestSignature(const uint8_t* bytes, size_t length);

// Something the reader found that the user may need to hear about: the reader shows nothing
// itself; whoever drives it takes the findings (TakeFindings) and reports them.
struct ArchiveFinding {
    EngineStatus status = EngineStatus::OK;
    std::wstring entry;   // the entry concerned, empty for the archive itself
    std::wstring detail;  // e.g. the code of an unknown encryption
};

class ArchiveReader : public DiskFile {
public:
    ArchiveReader();
    ~ArchiveReader() override;

    // Opens and identifies the archive; false (with NOT_AN_ARCHIVE noted unless something
    // fatal was) when it is not one. The file's own open failure is reported by the file layer.
    bool OpenArchive(const wchar_t* fileName);
    bool IdentifyArchive(bool allowDamaged);
    // The findings since the last call, oldest first.
    std::vector<ArchiveFinding> TakeFindings();
    size_t ReadNextHeader();
    void SeekToNextHeader();
    size_t SearchHeader(uint32_t type);
    size_t SearchServiceHeader(const wchar_t* name);
    int64_t PositionAfterMainHeader() const;
    // What identification and header reading found out, for those who only read it.
    // fatal_error: reading cannot go on (a refused password, a damaged encrypted header);
    // broken_header: some header had a bad CRC or size; the main header's lock and recovery
    // flags and volume number (kept, not acted upon); where the archive starts in its file
    // (the size of the module in front of it); the signature's length (7 or 8).
    bool FatalError() const { return fatal_error; }
    bool BrokenHeader() const { return broken_header; }
    bool IsLocked() const { return is_locked; }
    bool HasRecovery() const { return has_recovery; }
    uint64_t VolumeNumber() const { return volume_number; }
    uint32_t SfxSize() const { return sfx_size; }
    uint32_t SignatureSize() const { return signature_size; }
    // Back to the first header after the main header, where the walk over the entries starts.
    void RewindToEntries() { Seek(first_entry_pos, FILE_FROM_BEGIN); }
    uint64_t PaddedHeaderSize(uint64_t size) const;
    void NoteBrokenHeader();
    void CheckUnexpectedEnd();
    void Note(EngineStatus status, const wchar_t* entry = nullptr, const wchar_t* detail = nullptr);

    // The comment (service header "CMT") as UTF-16 text; false for an old-style 1.5 comment.
    bool ReadComment(std::vector<wchar_t>& text);
    // Reads the data area of the current service header into `out` (when given) or into
    // `outputFile` (when given); with `test` the data is only checked.
    bool ReadServiceData(std::vector<uint8_t>* out, DiskFile* outputFile, bool test);
    // The stream service data is read through; whoever drives the walk attaches the volume
    // switch to it, so service data continued in the next volume is followed.
    PackedStream& ServiceStream() { return *service_stream; }

    // Where the password of encrypted headers and service data comes from; without it such
    // archives cannot be read.
    ArchivePasswords* passwords = nullptr;
    // Largest dictionary compressed service data may ask for, 0 for no limit.
    uint32_t max_dictionary_size = 0;
    ArchiveBlockHeader block;
    uint32_t current_type = HEADER_NONE;
    MainHeaderRecord main;
    // Entry records are large (two 2048-character names): kept on the heap.
    std::unique_ptr<EntryRecord> file;
    std::unique_ptr<EntryRecord> service;
    EndRecord end;
    int64_t header_pos = 0;
    int64_t next_header_pos = 0;
    ArchiveFormat format = FORMAT_15;
    bool is_solid = false;
    bool is_volume = false;
    bool has_comment = false;
    bool new_numbering = false;
    bool encrypted_headers = false;

private:
    std::unique_ptr<PackedStream> service_stream;
    // Deciphers the headers of an archive with encrypted headers; its key cache makes the
    // per-header key set-up cheap after the first header.
    std::unique_ptr<ArchiveCipher> header_cipher;
    uint8_t signature[SIGNATURE_SIZE_50] = {};
    uint32_t signature_size = SIGNATURE_SIZE_15;
    CryptRecord crypt;
    int64_t first_entry_pos = 0;  // where identification left the file
    bool is_locked = false;
    bool has_recovery = false;
    uint64_t volume_number = 0;
    uint32_t sfx_size = 0;
    bool broken_header = false;
    bool fatal_error = false;
    std::vector<ArchiveFinding> findings;

    size_t ReadFormat50Header();
    size_t ReadFormat15Header();
    // After a header key was asked for: with the key, later headers are deciphered through
    // `reader`; without it (refused, cancelled, missing) nothing more can be read.
    bool UseHeaderKey(EngineStatus status, HeaderReader& reader);
    bool ReadHeaderCipherSetup(HeaderReader& reader);
    bool ReadHeaderCipherSetup15(HeaderReader& reader);
    bool ZeroBytesBeforePosition();
    void ParseMainHeader(HeaderReader& reader, uint64_t extraSize);
    void ParseCryptHeader(HeaderReader& reader);
    void ParseEntryHeader(HeaderReader& reader, EntryRecord& record, uint64_t dataSize,
                          uint64_t extraSize, bool isFile);
    void ParseEndHeader(HeaderReader& reader);
    void ParseMainExtra(HeaderReader& reader, uint64_t extraSize);
    void ParseEntryExtra(HeaderReader& reader, EntryRecord& record, uint64_t extraSize,
                         bool isFile);
    void NoteUnknownEncryption(const wchar_t* name, const wchar_t* code, uint64_t value);
};

// Takes a file header's name over for use on this system: hosts other than Windows get plain
// attributes; in this format "\" and ":" are parts of a name, not separators, so they become "_"
// and the format's "/" becomes the separator "\".
void AdjustEntryName(EntryRecord& record, ArchiveFormat format);
