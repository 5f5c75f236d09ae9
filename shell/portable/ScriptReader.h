// Reading the script stored in the archive comment: lines split into key and value, values split
// into comma-separated fields, brace-delimited text blocks, and the escapes of a question text.
// Everything here works on the UTF-16 comment text in memory and never touches the system, so it
// builds and is tested on both targets; environment expansion of values comes from the caller.
// Every copy into a caller's buffer is bounded by its capacity and terminated.
#pragma once
#include <cstddef>
#include <string>

// Longest script line and longest value field, terminator included. A longer line is read as
// several lines; a longer field is cut.
constexpr size_t SCRIPT_LINE_CAPACITY = 4096;
// A text block is gathered in 524,288 bytes of UTF-16: that is 262,144 units, of which the last
// five stay free so the block and its final line end always fit.
constexpr size_t TEXT_BLOCK_MAX_CHARS = 262139;

// Expands environment variables (%NAME%) in a script value. The module uses the system's
// expansion, so the variables it set at start-up can be used in values; tests use a table.
class ValueExpander {
public:
    virtual ~ValueExpander() = default;
    // Writes the expanded text into out (capacity in characters, terminator included).
    virtual void Expand(const wchar_t* text, wchar_t* out, size_t capacity) const = 0;
};

// Reads one line starting at pos. With a value buffer, the first "=" splits the line: the key
// buffer gets the text before it and the value buffer the expanded text after it (hasEquals set);
// without one the whole line goes to the key buffer. A line that does not fit in capacity - 1
// characters is cut there (cut set) and its rest is the next line. Returns the position after
// the line, or null when pos is null or at the end of the text.
const wchar_t* ReadScriptLine(const wchar_t* pos, wchar_t* key, wchar_t* value, bool* hasEquals,
                              bool* cut, size_t capacity, const ValueExpander* expander);

// Copies the next comma-separated field of a value (quotes group commas, a doubled quote is a
// literal one) into field (capacity characters, terminator included). Returns the start of the
// following field, the terminating NUL after the last field, or null for an empty text.
const wchar_t* SplitValueField(const wchar_t* pos, wchar_t* field, size_t capacity);

// Gathers the text block that starts at *pos: an optional opening line beginning with "{", then
// lines up to one beginning with "}", the end of the comment, or the size limit. Each full line
// ends with "\r\n" and trailing spaces are removed. *pos moves behind what was consumed.
std::wstring ReadTextBlock(const wchar_t** pos);

// Turns "\\" into one backslash and "\n" into a line feed, in place; other backslashes stay.
void UnescapeQuestion(wchar_t* text);
