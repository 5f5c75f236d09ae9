// The message catalog: texts that a distributor stored in the module file (the message block,
// placed before the appended archive) to replace the built-in strings, dialog control texts,
// dialog captions and sizes, and to switch the interface to right-to-left layout.
// This file holds the portable part: the built-in key table, the block search, the block parser
// and the lookups. Applying the texts to windows lives in ui/DialogHook.cpp.
// The block is outside input: every key and value is bounded, malformed lines are ignored, and a
// block that lies behind the archive signature is never used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A key of the built-in table: "s:" and a string name, or "$", a dialog name, ":" and an item.
struct CatalogKeyRow {
    const char* key;
    int32_t id;  // string id, control id, or CATALOG_NO_ID for SIZE and CAPTION
};
constexpr int32_t CATALOG_NO_ID = -1;
extern const CatalogKeyRow CATALOG_KEY_TABLE[];
extern const size_t CATALOG_KEY_COUNT;

// Limits of the block format.
constexpr size_t CATALOG_KEY_MAX_BYTES = 49;           // longer keys are cut
constexpr size_t CATALOG_VALUE_MAX_CHARS = 65536;      // longer values are cut
constexpr size_t CATALOG_NAME_MAX_CHARS = 99;          // section argument and key search span
constexpr size_t MESSAGE_BLOCK_MAX_BYTES = 2097152;    // read from the marker on
constexpr size_t MESSAGE_BLOCK_MAX_CHARS = 1048576;    // parsed at most
constexpr size_t CATALOG_RESULT_MAX_CHARS = 1023;      // longest text handed out by a lookup
constexpr size_t MESSAGE_SEARCH_CHUNK = 8192;
constexpr unsigned MESSAGE_SEARCH_MAX_CHUNKS = 256;

struct CatalogEntry {
    std::string key;     // ANSI bytes, compared exactly
    std::wstring value;  // UTF-16 code units
};

// Sequential reading of the module file for the search, so the search can be tested on memory.
class CatalogSource {
public:
    virtual ~CatalogSource() = default;
    virtual bool Seek(uint64_t offset) = 0;
    // Reads up to size bytes; returns the count read (0 at the end or on failure).
    virtual size_t Read(void* buffer, size_t size) = 0;
};

// Conversion of 8-bit block text from the system's ANSI code page. The module uses the system's
// conversion; without one every byte becomes the unit of the same value.
using AnsiToWideFn = std::wstring (*)(const char* text, size_t length);

enum MessageBlockEncoding { BLOCK_8BIT, BLOCK_UTF16 };

struct MessageBlockLocation {
    bool found = false;
    uint64_t offset = 0;
    MessageBlockEncoding encoding = BLOCK_8BIT;
};

// Searches the first chunks of the file for the block marker; stops at the archive signature.
// Markers and signatures before searchFrom are not looked at: the module's own code holds both
// patterns as constants, and only what was appended behind its image counts.
MessageBlockLocation FindMessageBlock(CatalogSource& source, uint64_t searchFrom = 0);

// The end of the executable image in a module file (the end of its last section), where
// appended data begins; 0 when the file is no executable image the search can read.
uint64_t ExecutableImageEnd(CatalogSource& source);

class MessageCatalog {
public:
    // Parses block text (already UTF-16, ending at its first zero or at length).
    void ParseText(const wchar_t* text, size_t length);
    // Finds, reads and parses the block of a file (searching from the end of its executable
    // image); a failure leaves the catalog as it was.
    bool LoadFrom(CatalogSource& source, AnsiToWideFn ansiToWide);

    bool Empty() const { return entries.empty(); }
    void Clear();
    // The value stored for a key, or null.
    const std::wstring* Find(const std::string& key) const;
    // The replacement text of string id, cut to CATALOG_RESULT_MAX_CHARS; false when the table
    // has no row for the id or the block has no value for it.
    bool FindString(int32_t id, std::wstring* out) const;
    // The value of "$dialog:item"; false when absent.
    bool LookupDialogItem(const char* dialog, const char* item, std::wstring* out) const;

    bool right_to_left = false;
    std::vector<CatalogEntry> entries;
};

// The process-wide catalog, filled once before the start dialog is created.
MessageCatalog& TheMessageCatalog();

// Dialog size override "W*H" in percent; applies when both are above 0 and not both 100.
struct DialogScale {
    int32_t width_percent = 100;
    int32_t height_percent = 100;
};
bool ParseDialogScale(const wchar_t* text, DialogScale* scale);

// A position and size in pixels.
struct DialogPlacement {
    int32_t x, y, width, height;
};
// The new outer placement of a dialog whose size override applies, from its outer placement
// and client size: the frame keeps its size, the client area is scaled, the centre stays where
// it was (but never left of or above 0).
DialogPlacement ScaleDialogFrame(const DialogPlacement& window, int32_t clientWidth,
                                 int32_t clientHeight, const DialogScale& scale);
// The new placement of one control, given in the dialog's client coordinates.
DialogPlacement ScaleDialogChild(const DialogPlacement& child, const DialogScale& scale);
