// Opening an archive: the signature search, format identification, the main-header search and
// the header-by-header loop that every reader of the archive uses. The byte layouts of the
// headers are read in Format50Headers.cpp; the comment and service data in ArchiveComment.cpp.
#include "archive/ArchiveReader.h"

#include <cstring>
#include <vector>

#include "archive/HeaderReader.h"
#include "crypto/ArchiveCipher.h"
#include "decode/PackedStream.h"
#include "platform/ErrorState.h"

// Header searches poll for a user break once per this many headers.
constexpr unsigned POLL_HEADER_MASK = 0x7F;

ArchiveFormat TestSignature(const uint8_t* bytes, size_t length)
{
    if (length < SIGNATURE_SIZE_15 || !HasSignatureBytes(bytes)) return FORMAT_NONE;
    uint8_t format = bytes[SIGNATURE_PREFIX_SIZE];
    if (format == SIGNATURE_FORMAT_15) return FORMAT_15;
    if (format == SIGNATURE_FORMAT_50) return FORMAT_50;
    if (format >= SIGNATURE_FORMAT_FUTURE_FIRST && format <= SIGNATURE_FORMAT_FUTURE_LAST)
        return FORMAT_FUTURE;
    return FORMAT_NONE;
}

ArchiveReader::ArchiveReader() : file(new EntryRecord), service(new EntryRecord)
{
    service_stream.reset(new PackedStream);
    header_cipher.reset(new ArchiveCipher);
}

ArchiveReader::~ArchiveReader()
{
    service_stream.reset();
}

bool ArchiveReader::OpenArchive(const wchar_t* fileName)
{
    if (!OpenOrReport(fileName)) return false;
    if (!IdentifyArchive(false)) {
        // A wrong or refused password has been dealt with already; the file is an archive.
        if (!fatal_error) Note(EngineStatus::NOT_AN_ARCHIVE);
        Close();
        return false;
    }
    return true;
}

void ArchiveReader::Note(EngineStatus status, const wchar_t* entry, const wchar_t* detail)
{
    ArchiveFinding finding;
    finding.status = status;
    if (entry != nullptr) finding.entry = entry;
    if (detail != nullptr) finding.detail = detail;
    findings.push_back(std::move(finding));
}

std::vector<ArchiveFinding> ArchiveReader::TakeFindings()
{
    std::vector<ArchiveFinding> taken;
    taken.swap(findings);
    return taken;
}

bool ArchiveReader::IdentifyArchive(bool allowDamaged)
{
    encrypted_headers = false;
    broken_header = false;
    uint8_t start[SIGNATURE_SIZE_15];
    if (Read(start, sizeof start) < static_cast<int32_t>(sizeof start)) return false;
    sfx_size = 0;
    format = TestSignature(start, sizeof start);
    memcpy(signature, start, sizeof start);
    if (format == FORMAT_NONE) {
        std::vector<uint8_t> buffer(SEARCH_BUFFER_SIZE);
        int64_t base = Tell();
        int32_t got = Read(buffer.data(), SEARCH_LIMIT);
        size_t n = got > 0 ? static_cast<size_t>(got) : 0;
        for (size_t i = 0; i < n; i++) {
            if ((buffer[i] ^ SIGNATURE_MASK) != MASKED_SIGNATURE[0]) continue;
            ArchiveFormat found = TestSignature(buffer.data() + i, n - i);
            if (found == FORMAT_NONE) continue;
            format = found;
            sfx_size = static_cast<uint32_t>(base + static_cast<int64_t>(i));
            Seek(sfx_size, FILE_FROM_BEGIN);
            if (format == FORMAT_15 || format == FORMAT_50) {
                Read(signature, SIGNATURE_SIZE_15);
            }
            break;
        }
        if (sfx_size == 0) return false;
    }
    if (format == FORMAT_FUTURE) return false;
    if (format == FORMAT_50) {
        uint8_t eighth = 0xFF;
        if (Read(&eighth, 1) != 1 || eighth != 0x00) return false;
        signature[7] = eighth;
        signature_size = SIGNATURE_SIZE_50;
    } else {
        signature_size = SIGNATURE_SIZE_15;
    }

    size_t size = ReadNextHeader();
    bool mainFound = false;
    while (size != 0) {
        SeekToNextHeader();
        if (current_type == HEADER_MAIN) {
            mainFound = true;
            break;
        }
        size = ReadNextHeader();
    }
    if (fatal_error && !allowDamaged) return false;
    if (broken_header || !mainFound) {
        if (!fatal_error) Note(EngineStatus::MAIN_HEADER_BROKEN);
        if (!allowDamaged) return false;
    }
    // Only the 1.5 main header has an old-style comment flag; a "CMT" service header sets
    // has_comment below in either format.
    has_comment = format == FORMAT_15 && mainFound && main.old_comment;

    if (mainFound) {
        int64_t position = Tell();
        int64_t savedHeaderPos = header_pos, savedNextPos = next_header_pos;
        uint32_t savedType = current_type;
        // A comment counts only when it stands between the main header and the first file.
        // What this look-ahead finds is dropped: damage is found again, and reported, when the
        // headers are read for real, and does not mark the archive before anything needs it.
        // A fatal finding (an encrypted header that fails its check) must not end the archive
        // unreported either: it is found again on the real read.
        bool brokenBefore = broken_header;
        bool fatalBefore = fatal_error;
        size_t findingsBefore = findings.size();
        while (ReadNextHeader() != 0) {
            if (current_type == HEADER_FILE || current_type == HEADER_END) break;
            SeekToNextHeader();
        }
        findings.resize(findingsBefore);
        broken_header = brokenBefore;
        fatal_error = fatalBefore;
        header_pos = savedHeaderPos;
        next_header_pos = savedNextPos;
        current_type = savedType;
        Seek(position, FILE_FROM_BEGIN);
    }
    first_entry_pos = Tell();
    return true;
}

size_t ArchiveReader::ReadNextHeader()
{
    if (fatal_error) {
        current_type = HEADER_NONE;
        return 0;
    }
    header_pos = Tell();
    size_t size = 0;
    switch (format) {
    case FORMAT_15: size = ReadFormat15Header(); break;
    case FORMAT_50: size = ReadFormat50Header(); break;
    default: break;
    }
    if (size != 0 && next_header_pos <= header_pos) {
        NoteBrokenHeader();
        size = 0;
    }
    if (size == 0) current_type = HEADER_NONE;
    return size;
}

void ArchiveReader::SeekToNextHeader()
{
    Seek(next_header_pos, FILE_FROM_BEGIN);
}

size_t ArchiveReader::SearchHeader(uint32_t type)
{
    uint8_t counter = 0;
    for (;;) {
        size_t size = ReadNextHeader();
        if (size == 0) return 0;
        if (current_type == HEADER_END && type != HEADER_END) return 0;
        if ((++counter & POLL_HEADER_MASK) == POLL_HEADER_MASK) PollUserBreak();
        if (current_type == type) return size;
        SeekToNextHeader();
    }
}

size_t ArchiveReader::SearchServiceHeader(const wchar_t* name)
{
    uint8_t counter = 0;
    for (;;) {
        size_t size = ReadNextHeader();
        if (size == 0 || current_type == HEADER_END) return 0;
        if ((++counter & POLL_HEADER_MASK) == POLL_HEADER_MASK) PollUserBreak();
        if (current_type == HEADER_SERVICE && wcscmp(service->name, name) == 0) return size;
        SeekToNextHeader();
    }
}

int64_t ArchiveReader::PositionAfterMainHeader() const
{
    uint64_t mainSize = format == FORMAT_50 ? PaddedHeaderSize(main.block.size) : main.block.size;
    uint64_t cryptSize = format == FORMAT_50 && encrypted_headers ? crypt.block.size : 0;
    return static_cast<int64_t>(static_cast<uint64_t>(sfx_size) + signature_size + mainSize +
                                cryptSize);
}

uint64_t ArchiveReader::PaddedHeaderSize(uint64_t size) const
{
    if (!encrypted_headers) return size;
    // Encrypted headers fill whole cipher blocks and are preceded by their initialisation
    // vector (5.0) or salt (1.5).
    uint64_t rounded = (size + 15) & ~uint64_t(15);
    return rounded + (format == FORMAT_50 ? 16 : 8);
}

void ArchiveReader::NoteBrokenHeader()
{
    broken_header = true;
    Note(EngineStatus::HEADER_BROKEN);
}

void ArchiveReader::CheckUnexpectedEnd()
{
    int64_t length = QuerySize();
    if (header_pos == length && next_header_pos == length) return;
    Note(EngineStatus::UNEXPECTED_END);
}
