// Message block search and parsing, and the catalog lookups. The block is read from the module
// file, which anyone who repackages the module can edit, so this code treats it as untrusted:
// bounded reads, bounded keys and values, no assumption that a line or the text ever ends.
#include "ui/portable/MessageCatalog.h"
#include "archive/ArchiveSignature.h"

#include <cwchar>


// Key names of every string and dialog item a distributor may replace. The string rows are
// built from the string table's own list; the dialog rows carry control ids, with
// CATALOG_NO_ID for the pseudo-items that set the dialog's size and caption.
const CatalogKeyRow CATALOG_KEY_TABLE[] = {
#define ZOF_STRING(name, id, text) {"s:" #name, id},
#include "resources/Strings.inc"
#undef ZOF_STRING

    {"$STARTDLG:SIZE", CATALOG_NO_ID},
    {"$STARTDLG:CAPTION", CATALOG_NO_ID},
    {"$STARTDLG:IDC_DESTEDITTITLE", 101},
    {"$STARTDLG:IDC_CHANGEDIR", 103},
    {"$STARTDLG:IDC_PROGRESSBARTITLE", 107},
    {"$STARTDLG:IDOK", 1},
    {"$STARTDLG:IDCANCEL", 2},
    {"$REPLACEFILEDLG:SIZE", CATALOG_NO_ID},
    {"$REPLACEFILEDLG:CAPTION", CATALOG_NO_ID},
    {"$REPLACEFILEDLG:IDC_OWRFILEEXISTS", 114},
    {"$REPLACEFILEDLG:IDC_OWRASKREPLACE", 115},
    {"$REPLACEFILEDLG:IDC_OWRQUESTION", 116},
    {"$REPLACEFILEDLG:IDC_OWRYES", 108},
    {"$REPLACEFILEDLG:IDC_OWRALL", 111},
    {"$REPLACEFILEDLG:IDC_OWRRENAME", 110},
    {"$REPLACEFILEDLG:IDC_OWRNO", 109},
    {"$REPLACEFILEDLG:IDC_OWRNOALL", 112},
    {"$REPLACEFILEDLG:IDC_OWRCANCEL", 113},
    {"$RENAMEDLG:SIZE", CATALOG_NO_ID},
    {"$RENAMEDLG:CAPTION", CATALOG_NO_ID},
    {"$RENAMEDLG:IDOK", 1},
    {"$RENAMEDLG:IDCANCEL", 2},
    {"$RENAMEDLG:IDC_RENAMEFROM", 101},
    {"$RENAMEDLG:IDC_RENAMETO", 103},
    {"$GETPASSWORD1:SIZE", CATALOG_NO_ID},
    {"$GETPASSWORD1:CAPTION", CATALOG_NO_ID},
    {"$GETPASSWORD1:IDC_PASSWORDENTER", 101},
    {"$GETPASSWORD1:IDOK", 1},
    {"$GETPASSWORD1:IDCANCEL", 2},
    {"$LICENSEDLG:SIZE", CATALOG_NO_ID},
    {"$LICENSEDLG:CAPTION", CATALOG_NO_ID},
    {"$LICENSEDLG:IDOK", 1},
    {"$LICENSEDLG:IDCANCEL", 2},
    {"$ASKNEXTVOL:SIZE", CATALOG_NO_ID},
    {"$ASKNEXTVOL:CAPTION", CATALOG_NO_ID},
    {"$ASKNEXTVOL:IDC_NEXTVOLINFO1", 101},
    {"$ASKNEXTVOL:IDC_NEXTVOLFIND", 103},
    {"$ASKNEXTVOL:IDC_NEXTVOLINFO2", 104},
    {"$ASKNEXTVOL:IDOK", 1},
    {"$ASKNEXTVOL:IDCANCEL", 2},
};
const size_t CATALOG_KEY_COUNT = sizeof(CATALOG_KEY_TABLE) / sizeof(CATALOG_KEY_TABLE[0]);

namespace {

// The marker is three asterisks, "messages", two asterisks (13 characters). It is kept here in
// pieces so the module's own image never holds the whole pattern; the signature likewise is
// kept with its bytes changed (ArchiveSignature.h). The search skips the image anyway, but a
// pattern that is not there cannot be found by any reader of the file.
const char MARKER_WORD[] = "messages";
constexpr size_t MARKER_CHARS = 13;
// Consecutive chunks overlap by the longest pattern (the UTF-16 marker, 26 bytes) rounded up,
// so that a marker or signature straddling a chunk border is seen whole in the next chunk.
constexpr size_t SEARCH_OVERLAP = 32;

// Marker character k (0..12) in units of `step` bytes (1 for 8-bit, 2 for UTF-16).
bool IsMarker(const uint8_t* p, size_t step)
{
    for (size_t k = 0; k < MARKER_CHARS; ++k) {
        char expected = (k < 3 || k >= 11) ? '*' : MARKER_WORD[k - 3];
        if (p[k * step] != static_cast<uint8_t>(expected)) return false;
        if (step == 2 && p[k * step + 1] != 0) return false;
    }
    return true;
}

uint32_t Little32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool IsLineEnd(wchar_t c) { return c == L'\r' || c == L'\n'; }

// Keys are ASCII in practice; any other unit is stored as "?" so it can never match a built-in
// key by accident.
void AppendKeyChar(std::string& key, wchar_t c)
{
    if (key.size() < CATALOG_KEY_MAX_BYTES) key.push_back(c < 0x80 ? static_cast<char>(c) : '?');
}

std::wstring DefaultAnsiToWide(const char* text, size_t length)
{
    std::wstring out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]));
    return out;
}

struct BlockParser {
    explicit BlockParser(MessageCatalog& target) : catalog(target) {}
    MessageCatalog& catalog;
    std::string prefix = "s:";
    std::string key;
    std::wstring value;

    void Store()
    {
        if (!key.empty()) {
            while (!value.empty() && IsBlank(value.back())) value.pop_back();
            if (!value.empty() && value.back() == L'"') value.pop_back();
            if (!value.empty() && value.front() == L'"') value.erase(0, 1);
            catalog.entries.push_back({key, value});
        }
        key.clear();
        value.clear();
    }

    // A section line; false when the text after ":" names no section.
    bool Section(const wchar_t*& p, const wchar_t* end)
    {
        static const wchar_t* const NAMES[] = {L"STRINGS", L"DIALOG", L"MENU", L"DIRECTION"};
        const wchar_t* q = p + 1;
        for (size_t n = 0; n < 4; ++n) {
            const wchar_t* name = NAMES[n];
            size_t len = 0;
            while (name[len] != 0) ++len;
            if (static_cast<size_t>(end - q) < len) continue;
            if (std::wmemcmp(q, name, len) != 0) continue;
            const wchar_t* r = q + len;
            if (r < end && !(*r <= L' ')) continue;  // must end at a blank, control or the end
            while (r < end && IsBlank(*r)) ++r;
            std::string argument;
            while (r < end && *r > L' ' && argument.size() < CATALOG_NAME_MAX_CHARS) {
                argument.push_back(*r < 0x80 ? static_cast<char>(*r) : '?');
                ++r;
            }
            switch (n) {
            case 0: prefix = "s:"; break;
            case 1: prefix = "$" + argument + ":"; break;
            case 2: prefix = "@" + argument + ":"; break;
            default: catalog.right_to_left = argument == "RTL"; break;
            }
            // The rest of a section line is not a value of any key.
            while (r < end && *r != 0 && !IsLineEnd(*r)) ++r;
            p = r;
            return true;
        }
        return false;
    }

    // An entry line: a letter, then up to 99 characters before a space, tab or comma.
    void Entry(const wchar_t*& p, const wchar_t* end)
    {
        const wchar_t* sep = nullptr;
        for (size_t k = 1; k <= CATALOG_NAME_MAX_CHARS && p + k < end; ++k) {
            wchar_t c = p[k];
            if (c == 0 || IsLineEnd(c)) break;
            if (IsBlank(c) || c == L',') {
                sep = p + k;
                break;
            }
        }
        if (sep == nullptr) return;
        // A section name may be longer than a key: the whole key is cut, prefix included.
        key = prefix.substr(0, CATALOG_KEY_MAX_BYTES);
        for (const wchar_t* q = p; q < sep; ++q) AppendKeyChar(key, *q);
        p = sep + 1;
        while (p < end && IsBlank(*p)) ++p;
    }

    void Parse(const wchar_t* text, size_t length)
    {
        const wchar_t* p = text;
        const wchar_t* end = text + length;
        bool lineStart = true;
        while (p < end) {
            if (lineStart) {
                lineStart = false;
                if (*p == L':' && Section(p, end)) continue;
                if (IsAsciiLetter(*p)) {
                    Entry(p, end);
                    continue;
                }
            }
            wchar_t c = *p++;
            if (c == 0) break;
            if (c == L'\\') {
                // A backslash at the very end of the text, or before a character that is not an
                // escape, stays a backslash; with a full value the escape is dropped.
                if (value.size() >= CATALOG_VALUE_MAX_CHARS) continue;
                wchar_t e = p < end ? *p : 0;
                wchar_t out = 0;
                switch (e) {
                case L'"': out = L'"'; break;
                case L'\\': out = L'\\'; break;
                case L'n': out = L'\n'; break;
                case L'r': out = L'\r'; break;
                case L't': out = L'\t'; break;
                default: break;
                }
                if (out != 0) {
                    value.push_back(out);
                    ++p;
                } else {
                    value.push_back(L'\\');
                }
                continue;
            }
            if (IsLineEnd(c)) {
                Store();
                lineStart = true;
                continue;
            }
            if (value.size() < CATALOG_VALUE_MAX_CHARS) value.push_back(c);
        }
        Store();
    }
};

}  // namespace

MessageBlockLocation FindMessageBlock(CatalogSource& source, uint64_t searchFrom)
{
    MessageBlockLocation result;
    std::vector<uint8_t> chunk(MESSAGE_SEARCH_CHUNK);
    uint64_t position = 0;
    if (!source.Seek(0)) return result;
    for (unsigned round = 0; round < MESSAGE_SEARCH_MAX_CHUNKS; ++round) {
        size_t n = source.Read(chunk.data(), chunk.size());
        bool last = n < chunk.size();
        // Inside the file a start is examined only where every pattern fits; the rest is seen
        // again at the start of the next, overlapping chunk. The last chunk is examined whole.
        size_t limit = last ? n : n - SEARCH_OVERLAP;
        for (size_t i = 0; i < limit; ++i) {
            if (position + i < searchFrom) continue;
            const uint8_t* p = chunk.data() + i;
            if (i + MARKER_CHARS <= n && IsMarker(p, 1)) {
                result = {true, position + i, BLOCK_8BIT};
                return result;
            }
            if (i + 2 * MARKER_CHARS <= n && IsMarker(p, 2)) {
                result = {true, position + i, BLOCK_UTF16};
                return result;
            }
            if (i + SIGNATURE_PREFIX_SIZE <= n && HasSignatureBytes(p)) return result;  // block must come first
        }
        if (last) break;
        position += n - SEARCH_OVERLAP;
        if (!source.Seek(position)) break;
    }
    return result;
}

uint64_t ExecutableImageEnd(CatalogSource& source)
{
    // DOS stub with the offset of the image header at 0x3C; "PE\0\0"; the file header (section
    // count at +6, optional header size at +20); then 40-byte section records, whose raw data
    // offset (+20) and size (+16) give where each section ends in the file.
    uint8_t dos[64];
    if (!source.Seek(0) || source.Read(dos, sizeof(dos)) != sizeof(dos)) return 0;
    if (dos[0] != 'M' || dos[1] != 'Z') return 0;
    uint32_t peOffset = Little32(dos + 0x3C);
    uint8_t pe[24];
    if (!source.Seek(peOffset) || source.Read(pe, sizeof(pe)) != sizeof(pe)) return 0;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    uint16_t sections = Little16(pe + 4 + 2);
    uint16_t optionalSize = Little16(pe + 4 + 16);
    uint64_t table = uint64_t(peOffset) + 24 + optionalSize;
    uint64_t end = 0;
    for (uint16_t i = 0; i < sections; ++i) {
        uint8_t record[40];
        if (!source.Seek(table + 40ull * i) || source.Read(record, sizeof(record)) != 40) return 0;
        uint64_t sectionEnd = uint64_t(Little32(record + 20)) + Little32(record + 16);
        if (sectionEnd > end) end = sectionEnd;
    }
    return end;
}

void MessageCatalog::ParseText(const wchar_t* text, size_t length)
{
    if (length > MESSAGE_BLOCK_MAX_CHARS) length = MESSAGE_BLOCK_MAX_CHARS;
    BlockParser parser(*this);
    parser.Parse(text, length);
}

bool MessageCatalog::LoadFrom(CatalogSource& source, AnsiToWideFn ansiToWide)
{
    uint64_t imageEnd = ExecutableImageEnd(source);
    MessageBlockLocation where = FindMessageBlock(source, imageEnd);
    if (!where.found || !source.Seek(where.offset)) return false;
    std::vector<uint8_t> bytes(MESSAGE_BLOCK_MAX_BYTES);
    size_t got = 0;
    while (got < bytes.size()) {
        size_t n = source.Read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    std::wstring text;
    if (where.encoding == BLOCK_8BIT) {
        size_t length = 0;
        while (length < got && bytes[length] != 0) ++length;
        text = (ansiToWide != nullptr ? ansiToWide : DefaultAnsiToWide)(
            reinterpret_cast<const char*>(bytes.data()), length);
    } else {
        for (size_t i = 0; i + 1 < got; i += 2) {
            wchar_t unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
            if (unit == 0) break;
            text.push_back(unit);
        }
    }
    ParseText(text.data(), text.size());
    return true;
}

void MessageCatalog::Clear()
{
    entries.clear();
    right_to_left = false;
}

const std::wstring* MessageCatalog::Find(const std::string& key) const
{
    for (const CatalogEntry& e : entries)
        if (e.key == key) return &e.value;
    return nullptr;
}

bool MessageCatalog::FindString(int32_t id, std::wstring* out) const
{
    if (entries.empty()) return false;
    for (size_t i = 0; i < CATALOG_KEY_COUNT; ++i) {
        const CatalogKeyRow& row = CATALOG_KEY_TABLE[i];
        if (row.key[0] != 's' || row.id != id) continue;
        const std::wstring* value = Find(row.key);
        if (value == nullptr) return false;
        *out = value->substr(0, CATALOG_RESULT_MAX_CHARS);
        return true;
    }
    return false;
}

bool MessageCatalog::LookupDialogItem(const char* dialog, const char* item,
                                      std::wstring* out) const
{
    std::string key = std::string("$") + dialog + ":" + item;
    if (key.size() > 79) key.resize(79);
    const std::wstring* value = Find(key);
    if (value == nullptr) return false;
    *out = value->substr(0, CATALOG_RESULT_MAX_CHARS);
    return true;
}

MessageCatalog& TheMessageCatalog()
{
    static MessageCatalog catalog;
    return catalog;
}

bool ParseDialogScale(const wchar_t* text, DialogScale* scale)
{
    auto number = [](const wchar_t*& p, int32_t* out) {
        int64_t v = 0;
        bool any = false;
        while (*p >= L'0' && *p <= L'9') {
            if (v < 100000) v = v * 10 + (*p - L'0');
            ++p;
            any = true;
        }
        *out = static_cast<int32_t>(v);
        return any;
    };
    const wchar_t* p = text;
    int32_t w = 0;
    int32_t h = 0;
    if (!number(p, &w) || *p != L'*') return false;
    ++p;
    if (!number(p, &h)) return false;
    if (w <= 0 || h <= 0 || (w == 100 && h == 100)) return false;
    scale->width_percent = w;
    scale->height_percent = h;
    return true;
}

DialogPlacement ScaleDialogFrame(const DialogPlacement& window, int32_t clientWidth,
                                 int32_t clientHeight, const DialogScale& scale)
{
    int32_t frameWidth = window.width - clientWidth;
    int32_t frameHeight = window.height - clientHeight;
    DialogPlacement out;
    out.width = static_cast<int32_t>(int64_t(clientWidth) * scale.width_percent / 100) + frameWidth;
    out.height =
        static_cast<int32_t>(int64_t(clientHeight) * scale.height_percent / 100) + frameHeight;
    out.x = window.x + (window.width - out.width) / 2;
    out.y = window.y + (window.height - out.height) / 2;
    if (out.x < 0) out.x = 0;
    if (out.y < 0) out.y = 0;
    return out;
}

DialogPlacement ScaleDialogChild(const DialogPlacement& child, const DialogScale& scale)
{
    DialogPlacement out;
    out.x = static_cast<int32_t>(int64_t(child.x) * scale.width_percent / 100);
    out.y = static_cast<int32_t>(int64_t(child.y) * scale.height_percent / 100);
    out.width = static_cast<int32_t>(int64_t(child.width) * scale.width_percent / 100);
    out.height = static_cast<int32_t>(int64_t(child.height) * scale.height_percent / 100);
    return out;
}
