// Building module + message block + archive. The inputs are files the user names; they are
// checked for the few properties the module relies on, and nothing else about them is changed.
#include "encode/SfxAssembler.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The archive must begin with these six bytes, and a message block may not contain them anywhere.
const uint8_t SIGNATURE[] = {'Z', 'o', 'f', '!', 0x1A, 0x07};
const char MARKER[] = "***messages***";
// The module matches only the first 13 of the marker's 14 characters, so both the narrow and the
// UTF-16 searches below use that prefix.
constexpr size_t MARKER_SEARCH_CHARS = 13;  // the module compares this much of it

// A plain byte-by-byte scan. An empty pattern matches at offset 0, even in empty data.
bool Contains(const std::vector<uint8_t>& data, const uint8_t* pattern, size_t size)
{
    if (data.size() < size) return false;
    for (size_t i = 0; i + size <= data.size(); ++i)
        if (std::memcmp(data.data() + i, pattern, size) == 0) return true;
    return false;
}

// ASCII to UTF-16LE by adding a zero high byte to each character, so "ab" becomes 61 00 62 00. No
// terminator is added.
std::vector<uint8_t> Widen(const char* text)
{
    std::vector<uint8_t> out;
    for (const char* p = text; *p != 0; ++p) {
        out.push_back(static_cast<uint8_t>(*p));
        out.push_back(0);
    }
    return out;
}

}  // namespace

SfxModuleKind IdentifySfxModule(const std::vector<uint8_t>& module)
{
    // Reads without bounds checks. Offsets 0x3C and 0x3E are covered by the 64-byte minimum, and
    // pe + 4 and pe + 24 by the 26-byte check below.
    auto little16 = [&](size_t at) { return static_cast<uint32_t>(module[at] | (module[at + 1] << 8)); };
    if (module.size() < 64 || module[0] != 'M' || module[1] != 'Z') return SFX_MODULE_UNKNOWN;
    // The 32-bit offset of the PE signature, assembled from two 16-bit halves.
    uint32_t pe = little16(0x3C) | (little16(0x3E) << 16);
    // The signature, the file header (20 bytes) and the optional header's magic must be inside.
    if (pe > module.size() || module.size() - pe < 4 + 20 + 2) return SFX_MODULE_UNKNOWN;
    if (std::memcmp(module.data() + pe, "PE\0\0", 4) != 0) return SFX_MODULE_UNKNOWN;
    uint32_t machine = little16(pe + 4);
    uint32_t magic = little16(pe + 24);
    // The machine and the magic must agree: i386 with PE32, or x86-64 with PE32+. Any other
    // pairing is rejected.
    if (machine == 0x14C && magic == 0x10B) return SFX_MODULE_32BIT;
    if (machine == 0x8664 && magic == 0x20B) return SFX_MODULE_64BIT;
    return SFX_MODULE_UNKNOWN;
}

const char* SfxAssembleStatusName(SfxAssembleStatus status)
{
    switch (status) {
    case SFX_OK: return "ok";
    case SFX_BAD_MODULE: return "the module is not a Windows executable for i386 or x86-64";
    case SFX_BAD_ARCHIVE: return "the archive does not start with an archive signature";
    case SFX_BAD_MESSAGES: return "the message block holds a zero or an archive signature";
    case SFX_NO_PRELOAD_FIELD: return "the module has no preload field (or more than one)";
    case SFX_BAD_PRELOAD:
        return "the preload list is longer than 32766 bytes or holds a zero or a message marker";
    }
    return "unknown";
}

SfxAssembleStatus PrepareMessageBlock(const std::vector<uint8_t>& text, std::vector<uint8_t>* block)
{
    std::vector<uint8_t> wideMarker = Widen(MARKER);
    // Keeps the first 13 UTF-16 units, which is 26 bytes.
    wideMarker.resize(2 * MARKER_SEARCH_CHARS);
    const uint8_t* narrowMarker = reinterpret_cast<const uint8_t*>(MARKER);
    bool bom = text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE;
    // The wide marker is searched at any byte offset, aligned or not.
    bool wide = bom || Contains(text, wideMarker.data(), wideMarker.size());
    std::vector<uint8_t> body(text.begin() + (bom ? 2 : 0), text.end());
    // An odd-length UTF-16 body gets one zero byte of padding, so the unit loop below sees every
    // byte.
    if (wide && body.size() % 2 != 0) body.push_back(0);

    // A zero would end the block early, and a signature would end the module's search there.
    size_t unit = wide ? 2 : 1;
    // In wide mode only aligned pairs count as zero units: 41 00 00 42 passes, but 41 00 00 00
    // fails.
    for (size_t i = 0; i + unit <= body.size(); i += unit) {
        bool zero = body[i] == 0 && (unit == 1 || body[i + 1] == 0);
        if (zero) return SFX_BAD_MESSAGES;
    }
    if (Contains(body, SIGNATURE, sizeof(SIGNATURE))) return SFX_BAD_MESSAGES;

    // The output is cleared only after every check has passed, so a rejected text leaves the
    // caller's block as it was.
    block->clear();
    bool hasMarker = wide ? Contains(body, wideMarker.data(), wideMarker.size())
                          : Contains(body, narrowMarker, MARKER_SEARCH_CHARS);
    if (!hasMarker) {
        // The prepended line is the full 14-character marker plus CR LF: 32 bytes in UTF-16, 16
        // bytes narrow.
        std::vector<uint8_t> line = wide ? Widen("***messages***\r\n")
                                         : std::vector<uint8_t>(MARKER, MARKER + sizeof(MARKER) - 1);
        if (!wide) {
            line.push_back('\r');
            line.push_back('\n');
        }
        block->insert(block->end(), line.begin(), line.end());
    }
    block->insert(block->end(), body.begin(), body.end());
    // One zero byte closes a narrow block; a zero unit (two bytes) closes a wide one.
    block->push_back(0);
    if (wide) block->push_back(0);
    return SFX_OK;
}

namespace {

const char PRELOAD_FIELD_DEFAULT[] = "xlistpos";
constexpr size_t PRELOAD_FIELD_SIZE = 8;
// The module reads at most this many bytes of the list, its closing zero included.
constexpr size_t PRELOAD_MAX_BYTES = 32766;

// Where the field lies in the image, or SIZE_MAX unless its default text occurs exactly once.
size_t FindPreloadField(const std::vector<uint8_t>& module)
{
    // Every offset is tested, and a second hit returns SIZE_MAX at once. Zero hits also leave
    // SIZE_MAX.
    size_t found = SIZE_MAX;
    for (size_t i = 0; i + PRELOAD_FIELD_SIZE <= module.size(); ++i) {
        if (std::memcmp(module.data() + i, PRELOAD_FIELD_DEFAULT, PRELOAD_FIELD_SIZE) != 0)
            continue;
        if (found != SIZE_MAX) return SIZE_MAX;
        found = i;
    }
    return found;
}

}  // namespace

SfxAssembleStatus AssembleSfx(const std::vector<uint8_t>& module,
                              const std::vector<uint8_t>& messages,
                              const std::vector<uint8_t>& archive, std::vector<uint8_t>* out,
                              const std::wstring& preload)
{
    // The checks run in a fixed order: module, then archive, then messages, then preload. The
    // first failure is the status returned.
    if (IdentifySfxModule(module) == SFX_MODULE_UNKNOWN) return SFX_BAD_MODULE;
    if (archive.size() < sizeof(SIGNATURE) ||
        std::memcmp(archive.data(), SIGNATURE, sizeof(SIGNATURE)) != 0)
        return SFX_BAD_ARCHIVE;
    std::vector<uint8_t> block;
    // Empty messages produce no block at all, not even a marker line.
    if (!messages.empty()) {
        SfxAssembleStatus status = PrepareMessageBlock(messages, &block);
        if (status != SFX_OK) return status;
    }
    std::vector<uint8_t> list;
    size_t field = SIZE_MAX;
    if (!preload.empty()) {
        // Each character is stored as its low 16 bits, low byte first.
        for (wchar_t c : preload) {
            if (c == 0) return SFX_BAD_PRELOAD;
            list.push_back(static_cast<uint8_t>(c));
            list.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
        }
        std::vector<uint8_t> wideMarker = Widen(MARKER);
        wideMarker.resize(2 * MARKER_SEARCH_CHARS);
        if (Contains(list, wideMarker.data(), wideMarker.size())) return SFX_BAD_PRELOAD;
        list.push_back(0);
        list.push_back(0);
        // The limit counts the closing zero unit. 16382 characters give 32766 bytes and pass;
        // 16383 characters give 32768 bytes and fail.
        if (list.size() > PRELOAD_MAX_BYTES) return SFX_BAD_PRELOAD;
        field = FindPreloadField(module);
        if (field == SIZE_MAX) return SFX_NO_PRELOAD_FIELD;
        // A module of 100000000 bytes or more would need a ninth digit in the 8-byte field.
        if (module.size() > 99999999) return SFX_NO_PRELOAD_FIELD;  // the offset needs 8 digits
    }
    out->clear();
    out->reserve(module.size() + list.size() + block.size() + archive.size());
    out->insert(out->end(), module.begin(), module.end());
    if (field != SIZE_MAX) {
        // The list starts right after the module, so its offset is the module's size. For a
        // 123456-byte module, the field becomes "123456" followed by two zero bytes.
        std::string digits = std::to_string(module.size());
        for (size_t i = 0; i < PRELOAD_FIELD_SIZE; ++i)
            (*out)[field + i] = i < digits.size() ? static_cast<uint8_t>(digits[i]) : 0;
        out->insert(out->end(), list.begin(), list.end());
    }
    // The block sits between the module (and list) and the archive; it is empty when no messages
    // were given.
    out->insert(out->end(), block.begin(), block.end());
    out->insert(out->end(), archive.begin(), archive.end());
    return SFX_OK;
}
