/*
 * Tests mask matching used to choose archive entries. MatchMaskPath is checked on single masks
 * against paths. MatchEntry combines the name mask list with the exclusion and inclusion lists and
 * reports which mask matched.
 */
#include "extract/NameMasks.h"

#include <gtest/gtest.h>

#include "extract/ExtractOptions.h"

TEST(NameMasks, MaskAgainstPath)
{
    struct Case {
        const wchar_t* mask;
        const wchar_t* path;
        bool match;
    };
    // A trailing dot stands for no extension: "*." takes "noext" but not "has.ext", and "name."
    // takes "name".
    const Case cases[] = {
        {L"*", L"a\\b\\c.txt", true},
        {L"docs", L"docs\\x\\y.txt", true},     // a folder mask selects what is inside
        {L"docs", L"docs2\\y.txt", false},
        {L"DOCS\\A.TXT", L"docs\\a.txt", true},  // case is ignored
        {L"*.txt", L"a\\b\\c.txt", true},
        {L"*.txt", L"c.text", false},
        {L"*.txt", L"c.tar.txt", true},
        {L"*.", L"noext", true},
        {L"*.", L"has.ext", false},
        {L"*.*", L"noext", true},
        {L"docs\\*.txt", L"docs\\sub\\a.txt", true},
        {L"docs\\*.txt", L"other\\a.txt", false},
        {L"d?cs\\a.txt", L"docs\\a.txt", true},
        {L"a?c", L"abc", true},
        {L"a?c", L"ac", false},
        {L"name.", L"name", true},
        {L"exact.txt", L"sub\\exact.txt", false},
    };
    // The failure message gives string lengths, enough to tell the rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(MatchMaskPath(c.mask, c.path), c.match)
            << std::wstring(c.mask).size() << " " << std::wstring(c.path).size();
}

TEST(NameMasks, MatchEntryWithListsAndNumbers)
{
    ExtractOptions options;
    options.name_masks = {L"*.txt", L"readme"};
    // number is the 1-based position of the matching mask, with 0 for no match; literal is set for
    // a mask with no wildcards, as "readme" is.
    EXPECT_EQ(MatchEntry(options, L"a.txt", false).number, 1u);
    EXPECT_FALSE(MatchEntry(options, L"a.txt", false).literal);
    MaskMatch readme = MatchEntry(options, L"README", false);
    EXPECT_EQ(readme.number, 2u);
    EXPECT_TRUE(readme.literal);
    EXPECT_EQ(MatchEntry(options, L"a.bin", false).number, 0u);

    // A trailing separator excludes the folder and everything in it, the folder entry itself
    // included.
    options.exclusions = {L"secret\\"};
    EXPECT_EQ(MatchEntry(options, L"secret\\a.txt", false).number, 0u);
    EXPECT_EQ(MatchEntry(options, L"secret", true).number, 0u);
    options.exclusions.clear();
    // With inclusions set, only names matching them are taken.
    options.inclusions = {L"keep\\*"};
    EXPECT_EQ(MatchEntry(options, L"keep\\a.txt", false).number, 1u);
    EXPECT_EQ(MatchEntry(options, L"drop\\a.txt", false).number, 0u);
}
