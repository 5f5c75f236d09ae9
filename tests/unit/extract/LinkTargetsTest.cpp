/*
 * Tests for the extractor's link checks and its reparse-data builder. A table drives
 * IsSafeLinkTarget, which must refuse a target that is rooted, drive-bound, a device path or a
 * network path. It must also refuse a target whose parent steps climb above the folder holding the
 * link. CountParentSteps and PathDepth, the two counts that check compares, are tested on their
 * own. BuildReparseData is then checked byte by byte through the little-endian readers U16, U32
 * and UnitsAt, including its refusal when the result would not fit REPARSE_BUFFER_SIZE.
 */
#include "extract/LinkTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/ExtractOptions.h"

namespace {

// One row of the table; what is streamed with a failing expectation so the row can be found.
struct TargetCase {
    const char* what;
    const wchar_t* name;    // entry name
    const wchar_t* link;    // output path below the destination
    const wchar_t* target;
    bool safe;
};

// Depth is counted in both the entry name and the link path, and the steps must fit both:
// "a\\b\\l" allows "..\\..\\x" but not "..\\..\\..\\x", while a deep entry with a shallow link, or
// the reverse, refuses even one step. Steps count wherever they stand, so "x\\..\\..\\y" is two
// steps from a depth of one.
const TargetCase TARGET_CASES[] = {
    {"one step up from a folder", L"a\\l", L"a\\l", L"..\\x", true},
    {"one step up from the top", L"l", L"l", L"..\\x", false},
    {"full path", L"a\\l", L"a\\l", L"C:\\x", false},
    {"device path", L"a\\l", L"a\\l", L"\\??\\C:\\x", false},
    {"rooted", L"a\\l", L"a\\l", L"\\x", false},
    {"rooted with slash", L"a\\l", L"a\\l", L"/etc/passwd", false},
    {"UNC", L"a\\l", L"a\\l", L"\\\\server\\share\\x", false},
    {"drive-relative", L"a\\l", L"a\\l", L"C:x", false},
    {"absolute entry name", L"\\a\\l", L"a\\l", L"x", false},
    {"two steps from two folders", L"a\\b\\l", L"a\\b\\l", L"..\\..\\x", true},
    {"three steps from two folders", L"a\\b\\l", L"a\\b\\l", L"..\\..\\..\\x", false},
    {"steps hidden behind a name", L"a\\l", L"a\\l", L"x\\..\\..\\y", false},
    {"step at the end", L"a\\b\\l", L"a\\b\\l", L"..\\..", true},
    {"step at the end, too far", L"a\\l", L"a\\l", L"..\\..", false},
    {"down only", L"l", L"l", L"sub\\x", true},
    {"plain name", L"l", L"l", L"x", true},
    {"dots and space read as a step", L"l", L"l", L".. \\x", false},
    {"three dots read as a step", L"l", L"l", L"...\\x", false},
    {"entry deep, link shallow (no paths)", L"a\\b\\l", L"l", L"..\\x", false},
    {"entry shallow, link deep", L"l", L"a\\b\\l", L"..\\x", false},
    {"current-folder steps do not count as depth", L"a\\.\\l", L".\\l", L"..\\x", false},
    {"forward slashes count as separators", L"a/b/l", L"a/b/l", L"../../x", true},
};

TEST(LinkTargets, TargetCheckTable)
{
    ExtractOptions options;
    for (const TargetCase& c : TARGET_CASES)
        EXPECT_EQ(c.safe, IsSafeLinkTarget(options, c.name, c.link, c.target)) << c.what;
}

TEST(LinkTargets, DestinationPrefixIsNotDepth)
{
    ExtractOptions options;
    options.destination = L"out\\deep\\dest\\";
    // Without the prefix removed the link would seem three folders deep.
    EXPECT_FALSE(IsSafeLinkTarget(options, L"l", L"out\\deep\\dest\\l", L"..\\x"));
    // With the destination prefix stripped, "a\\l" leaves one folder of depth, enough for one step
    // up.
    EXPECT_TRUE(IsSafeLinkTarget(options, L"a\\l", L"out\\deep\\dest\\a\\l", L"..\\x"));
}

TEST(LinkTargets, StepCountsAndDepth)
{
    // Only whole ".." components count, split at either slash, so "a..b" and "..c" count nothing;
    // "." and ".." add no depth, which is why "a\\.\\..\\l" gives 1.
    EXPECT_EQ(0u, CountParentSteps(L"a..b\\..c"));
    EXPECT_EQ(2u, CountParentSteps(L"..\\a\\.."));
    EXPECT_EQ(1u, CountParentSteps(L"a/../b"));
    EXPECT_EQ(0u, PathDepth(L"l"));
    EXPECT_EQ(2u, PathDepth(L"a\\b\\l"));
    EXPECT_EQ(1u, PathDepth(L"a\\.\\..\\l"));
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

std::wstring UnitsAt(const std::vector<uint8_t>& b, size_t at, size_t bytes)
{
    std::wstring text;
    for (size_t i = 0; i < bytes; i += 2) text += static_cast<wchar_t>(U16(b, at + i));
    return text;
}

TEST(LinkTargets, SymbolicLinkReparseData)
{
    std::vector<uint8_t> b(REPARSE_BUFFER_SIZE, 0xCC);
    size_t size = BuildReparseData(L"..\\x", false, b.data(), b.size());
    // 4 units of substitute name, 4 of print name: data 2 * 8 + 16 = 32, request 40.
    ASSERT_EQ(40u, size);
    // The layout is an 8-byte header of tag and data length, four 16-bit offset and length fields,
    // a 4-byte flags field, then the path buffer at 20 with each name ended by a zero unit; the
    // print name offset counts from the start of the path buffer.
    const uint8_t expected[40] = {
        0x0C, 0x00, 0x00, 0xA0,  // tag
        32, 0, 0, 0,             // data length, reserved
        0, 0, 8, 0,              // substitute name offset 0, length 8
        10, 0, 8, 0,             // print name offset 8 + 2, length 8
        1, 0, 0, 0,              // relative
        '.', 0, '.', 0, '\\', 0, 'x', 0, 0, 0,
        '.', 0, '.', 0, '\\', 0, 'x', 0, 0, 0,
    };
    EXPECT_EQ(std::vector<uint8_t>(expected, expected + 40), std::vector<uint8_t>(b.begin(), b.begin() + 40));
    EXPECT_EQ(0xCC, b[40]);  // nothing written beyond the request
}

TEST(LinkTargets, AbsoluteSymbolicLinkAndJunction)
{
    std::vector<uint8_t> b(REPARSE_BUFFER_SIZE);
    const wchar_t* target = L"\\??\\C:\\dir";
    size_t size = BuildReparseData(target, false, b.data(), b.size());
    // Substitute 10 units, print "C:\dir" 6 units.
    ASSERT_EQ(20u + 22 + 14, size);
    EXPECT_EQ(REPARSE_TAG_SYMLINK, U32(b, 0));
    EXPECT_EQ(size - 8, U16(b, 4));
    EXPECT_EQ(0u, U32(b, 16));  // absolute: no relative flag
    EXPECT_EQ(L"C:\\dir", UnitsAt(b, 20 + U16(b, 12), U16(b, 14)));

    const wchar_t* unc = L"\\??\\UNC\\server\\share";
    size = BuildReparseData(unc, true, b.data(), b.size());
    // Junction: no flags, the path buffer at 16; data = 2 * (20 + 14) + 12.
    EXPECT_EQ(REPARSE_TAG_JUNCTION, U32(b, 0));
    EXPECT_EQ(2u * (20 + 14) + 12, U16(b, 4));
    EXPECT_EQ(size, U16(b, 4) + 8u);
    EXPECT_EQ(0u, U16(b, 8));
    // The 20-unit substitute name takes 40 bytes, so the print name starts after its terminator at
    // 42, and its 14 units give 28.
    EXPECT_EQ(40u, U16(b, 10));
    EXPECT_EQ(42u, U16(b, 12));
    EXPECT_EQ(28u, U16(b, 14));
    EXPECT_EQ(std::wstring(unc), UnitsAt(b, 16, 40));
    EXPECT_EQ(0u, U16(b, 16 + 40));
    EXPECT_EQ(L"\\\\server\\share", UnitsAt(b, 16 + 42, 28));
    EXPECT_EQ(L"\\\\server\\share", LinkPrintName(unc));
}

TEST(LinkTargets, TargetTooLongForTheBufferIsRefused)
{
    std::vector<uint8_t> b(REPARSE_BUFFER_SIZE);
    // Substitute and print name of 1282 units each: 2 * 2564 + 24 bytes > 5144.
    std::wstring target(1282, L'a');
    // Zero means nothing was built; the 24 is the 20 bytes before the path buffer plus the two
    // terminators.
    EXPECT_EQ(0u, BuildReparseData(target.c_str(), false, b.data(), b.size()));
    target.resize(1280);  // 2 * 2560 + 24 = 5144 fits exactly
    EXPECT_EQ(5144u, BuildReparseData(target.c_str(), false, b.data(), b.size()));
}

}  // namespace
