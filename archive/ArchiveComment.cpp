// The archive comment and the data areas of service headers. The comment is the data of the
// "CMT" service header between the main header and the first file (UTF-8 in the 5.0 format,
// UTF-16 or ANSI text in the 1.5 format); the shell takes its script from it. Service data is read through the reader's own PackedStream, so stored and compressed
// data, checksums and encryption are handled as for any entry.
#include <cstring>

#include "archive/ArchiveReader.h"
#include "archive/Format15Layout.h"
#include "decode/PackedStream.h"
#include "decode/EntryData.h"
#include "archive/ArchivePasswords.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"

// Service data read into memory is limited to this size.
constexpr int64_t MAX_SERVICE_DATA_IN_MEMORY = 0x1000000;
// 1.5 format: a "CMT" header with this attribute bit holds UTF-16LE text, otherwise ANSI text.
constexpr uint32_t COMMENT15_UTF16 = 0x01;
// Highest compression method number of an entry.
constexpr uint8_t MAX_METHOD = 5;

bool ArchiveReader::ReadComment(std::vector<wchar_t>& text)
{
    text.clear();
    if (!has_comment) return false;
    int64_t position = Tell();
    bool ok = false;
    if (format == FORMAT_15 && main.old_comment) {
        // The old comment block inside the main header is recognised (its fixed fields are
        // read and checked) but its text, packed by an algorithm this engine does not have,
        // is not decoded.
        Seek(static_cast<int64_t>(sfx_size) + static_cast<int64_t>(OLD_COMMENT15_OFFSET),
             FILE_FROM_BEGIN);
        ReadNextHeader();
    } else {
        Seek(PositionAfterMainHeader(), FILE_FROM_BEGIN);
        std::vector<uint8_t> data;
        if (SearchServiceHeader(L"CMT") != 0 && ReadServiceData(&data, nullptr, false)) {
            size_t n = data.size();
            data.push_back(0);
            text.assign(n + 1, 0);
            if (format == FORMAT_50) {
                DecodeUtf8(reinterpret_cast<const char*>(data.data()), text.data(), n + 1);
            } else if (service->attributes & COMMENT15_UTF16) {
                for (size_t i = 0; i < n / 2; i++) {
                    wchar_t unit = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
                    if (unit == 0) break;
                    text[i] = unit;
                }
            } else {
                DecodeAnsi(reinterpret_cast<const char*>(data.data()), text.data(), n + 1);
            }
            // The text ends at its first zero character, wherever the data put it.
            text.resize(wcslen(text.data()));
            ok = true;
        }
    }
    Seek(position, FILE_FROM_BEGIN);
    return ok;
}

bool ArchiveReader::ReadServiceData(std::vector<uint8_t>* out, DiskFile* outputFile, bool test)
{
    EntryRecord& record = *service;
    if (broken_header) {
        Note(EngineStatus::SERVICE_HEADER_BROKEN);
        return false;
    }
    uint32_t versionLimit = format == FORMAT_50 ? 50 : 29;
    bool tooLarge = record.method != 0 &&
                    (record.dictionary_size == 0 || (max_dictionary_size != 0 &&
                                                     record.dictionary_size > max_dictionary_size));
    if (record.method > MAX_METHOD || record.unpack_version > versionLimit || tooLarge) {
        Note(EngineStatus::SERVICE_UNSUPPORTED, record.name);
        return false;
    }
    if (record.packed_size == 0 && !record.split_after) {
        if (out != nullptr) out->clear();
        return true;
    }
    PackedStreamSetup setup;
    if (outputFile == nullptr) {
        if (record.unpacked_size > MAX_SERVICE_DATA_IN_MEMORY || record.unpacked_size < 0) {
            Note(EngineStatus::SERVICE_UNSUPPORTED, record.name);
            return false;
        }
        if (out != nullptr) {
            out->assign(static_cast<size_t>(record.unpacked_size), 0);
            setup.memory_target = out->data();
            setup.memory_size = out->size();
        }
    } else if (!test) {
        setup.destination = outputFile;
    }
    PackedStream& stream = *service_stream;
    if (record.encrypted) {
        // No password prompt is shown for service data; without a usable key it is not read.
        const ProtectedPassword* password =
            passwords != nullptr ? passwords->KnownPassword() : nullptr;
        if (password == nullptr ||
            !stream.SetDecryption(record.crypt_method, *password,
                                  record.salt_present ? record.salt : nullptr,
                                  record.iv, record.kdf_log2, record.hash_key, nullptr))
            return false;
        setup.decrypt = true;
    }
    setup.source = this;
    setup.packed_size = record.packed_size;
    setup.continues_in_next_volume = record.split_after;
    setup.digest_type = record.hash_value.type;
    setup.show_progress = false;
    stream.Begin(setup);

    EngineStatus status = MoveEntryData(stream, CodingOf(record), nullptr);
    if (status != EngineStatus::OK ||
        !stream.UnpackedDigest().Matches(record.hash_value,
                                         record.use_mac ? record.hash_key : nullptr)) {
        Note(EngineStatus::SERVICE_CHECKSUM, record.name);
        if (out != nullptr) out->clear();
        return false;
    }
    if (out != nullptr && stream.UnpackedWritten() < static_cast<int64_t>(out->size()))
        out->resize(static_cast<size_t>(stream.UnpackedWritten()));
    return true;
}
