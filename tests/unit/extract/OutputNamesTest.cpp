#include "extract/OutputNames.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/HeaderRecords.h"
#include "extract/ExtractOptions.h"

namespace {

std::wstring Safe(const wchar_t* name)
{
    wchar_t out[NAME_CAPACITY];
    SafeRelativeName(name, out, NAME_CAPACITY);
    return out;
}

std::wstring Output(const wchar_t* name, const ExtractOptions& options = ExtractOptions())
{
    wchar_t out[NAME_CAPACITY];
    BuildOutputPath(options, SafeRelativeName(name), out, NAME_CAPACITY);
    return out;
}

}  // namespace

// Names that try to leave the destination lose every part that would let them.
TEST(SafeRelativeName, HostileNames)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* safe;
    };
    const Case cases[] = {
        {L"\\\\server\\share\\x", L"x"},
        {L"C:\\x", L"x"},
        {L"C:x", L"x"},
        {L"/x", L"x"},
        {L".\\x", L"x"},
        {L"..\\..\\windows\\x", L"windows\\x"},
        {L"a\\..\\..\\b", L"b"},
        {L"a/../b", L"b"},
        {L"..", L""},
        {L"...\\x", L"x"},
        {L"\\\\?\\C:\\x", L"x"},
        {L"C:\\..\\\\server\\s\\x", L"server\\s\\x"},
        {L"a\\b..\\c", L"a\\b..\\c"},
        {L"..foo", L"..foo"},
        {L"dir\\file.txt", L"dir\\file.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Safe(c.name), c.safe) << std::wstring(c.name).size();
}

TEST(BuildOutputPath, PathsStayInsideTheDestination)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"a. \\b.", L"a\\b"},
        {L"a\\.", L"a\\."},
        {L".. \\x", L"x"},         // trailing space would turn ".. " into a parent step
        {L"a\\...\\x", L"a\\.\\x"},  // dots and spaces go, down to the harmless "."
        {L"a\\. .\\x", L"a\\.\\x"},
        {L"..", L""},
        {L"plain\\name.txt", L"plain\\name.txt"},
        // A parent-like step that goes uncovers a share, a root or a drive behind it; those
        // go as well (found by fuzzing: the module's empty destination made them absolute).
        {L".. /\\\\srv\\share\\e", L"e"},
        {L".. \\/etc/x", L"etc/x"},
        {L"a/. ./\\\\srv\\e", L"a/./\\\\srv\\e"},  // "." stays: nothing is uncovered
    };
    for (const Case& c : cases) EXPECT_EQ(Output(c.name), c.path);

    ExtractOptions options;
    options.destination = L"out";
    EXPECT_EQ(Output(L"a\\b", options), L"out\\a\\b");
    EXPECT_EQ(Output(L"..", options), L"");  // nothing left: no path at all, not the folder
    options.command = L'E';
    EXPECT_EQ(Output(L"a\\b", options), L"out\\b");
    options.command = L'X';
    options.keep_trailing_dots = true;
    EXPECT_EQ(Output(L"a.", options), L"out\\a.");
    // Kept trailing dots: a component of dots alone is still no parent step.
    EXPECT_EQ(Output(L"a\\...\\x", options), L"out\\x");
    EXPECT_EQ(Output(L".. \\x", options), L"out\\x");
    options.destination.clear();
    EXPECT_EQ(Output(L"a/. ./\\\\srv\\e", options), L"srv\\e");
    EXPECT_EQ(Output(L"x/.. /C:\\w\\x", options), L"w\\x");
    options.keep_trailing_dots = false;
    options.path_mode = PATH_ABSOLUTE;
    wchar_t out[NAME_CAPACITY];
    BuildOutputPath(options, L"C_\\x", out, NAME_CAPACITY);
    EXPECT_STREQ(out, L"C:\\x");
    BuildOutputPath(options, L"__server\\s\\x", out, NAME_CAPACITY);
    EXPECT_STREQ(out, L"\\\\server\\s\\x");
}

TEST(BuildOutputPath, LongNamesAreCut)
{
    std::wstring name(3000, L'n');
    wchar_t out[NAME_CAPACITY];
    BuildOutputPath(ExtractOptions(), name.c_str(), out, NAME_CAPACITY);
    EXPECT_EQ(std::wstring(out).size(), NAME_CAPACITY - 1);

    // A cut that ends a name in a parent-like step must not keep it ("dest\\a\\..xyz" cut to
    // "dest\\a\\.." names the destination itself, "dest\\..xyz" cut to "dest\\.." the folder
    // above): the cut comes first, then everything up to the parent-like step is dropped, which
    // leaves nothing of these names, so they are not written.
    ExtractOptions options;
    options.destination = L"dest";
    options.keep_trailing_dots = true;
    wchar_t small[16];
    struct Case {
        const wchar_t* name;
        size_t capacity;
        const wchar_t* expected;
    } cases[] = {
        {L"a\\..xyz", 10, L""},
        {L"..xyz", 8, L""},
        {L"..  \x04../..\xff\xff\xff\xff", 16, L""},
    };
    for (const Case& c : cases) {
        BuildOutputPath(options, c.name, small, c.capacity);
        EXPECT_STREQ(small, c.expected) << c.capacity;
    }
}

TEST(NameChecks, ValidityAndReplacement)
{
    struct Case {
        const wchar_t* path;
        bool valid;
        const wchar_t* replacedAll;
        const wchar_t* replacedSome;
    };
    const Case cases[] = {
        {L"a\\b.txt", true, L"a\\b.txt", L"a\\b.txt"},
        {L"C:\\x", true, L"C:\\x", L"C:\\x"},
        {L"a:b", true, L"a:b", L"a:b"},     // second place: a drive colon
        {L"ab:c", false, L"ab_c", L"ab_c"},
        {L"what?", false, L"what_", L"what_"},
        {L"a<b>|\"", false, L"a_b___", L"a<b>|\""},
        {L"tab\there", false, L"tab_here", L"tab\there"},
        {L"dot.\\x", false, L"dot.\\x", L"dot.\\x"},
        {L"", false, L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidName(c.path), c.valid) << std::wstring(c.path).size();
        std::wstring all = c.path, some = c.path;
        ReplaceInvalidChars(&all[0], true);
        ReplaceInvalidChars(&some[0], false);
        EXPECT_EQ(all, c.replacedAll);
        EXPECT_EQ(some, c.replacedSome);
    }
}
