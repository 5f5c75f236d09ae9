/*
 * Checks the path helpers: recognising separators, finding the name part after the last separator
 * or drive colon, adding a single trailing separator, and building the long-path form of drive,
 * UNC, rooted and relative paths within a given capacity.
 */
#include "platform/PathNames.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathNames, SeparatorsAndNameParts)
{
    EXPECT_TRUE(IsPathSeparator(L'\\'));
    EXPECT_TRUE(IsPathSeparator(L'/'));
    EXPECT_FALSE(IsPathSeparator(L':'));
    EXPECT_STREQ(FindNamePart(L"a\\b/c.txt"), L"c.txt");
    EXPECT_STREQ(FindNamePart(L"C:name"), L"name");
    EXPECT_STREQ(FindNamePart(L"name"), L"name");
    // A path ending in a separator has an empty name part.
    EXPECT_STREQ(FindNamePart(L"dir\\"), L"");
    wchar_t path[8] = L"abc";
    AddSeparator(path, 8);
    EXPECT_STREQ(path, L"abc\\");
    // A second call adds nothing, since the path already ends in a separator.
    AddSeparator(path, 8);
    EXPECT_STREQ(path, L"abc\\");
    wchar_t empty[4] = L"";
    // An empty path gets no separator.
    AddSeparator(empty, 4);
    EXPECT_STREQ(empty, L"");
}

TEST(PathNames, LongPathForm)
{
    struct Case {
        const char* name;
        const wchar_t* path;
        const wchar_t* currentDirectory;
        size_t capacity;
        const wchar_t* expected;  // null: no long form
    };
    // Capacity counts the terminator. The long form of 'C:\abcdef' is 13 characters, so 13 fails
    // and 14 fits. The relative 'abc' under 'D:\cur' becomes 14 characters and needs 15.
    const Case CASES[] = {
        {"drive path", L"C:\\a\\b.txt", L"D:\\cur", 2048, L"\\\\?\\C:\\a\\b.txt"},
        {"UNC path", L"\\\\server\\share\\f", L"D:\\cur", 2048, L"\\\\?\\UNC\\server\\share\\f"},
        {"rooted on the current drive", L"\\x\\y", L"D:\\cur", 2048, L"\\\\?\\D:\\x\\y"},
        {"relative", L"x\\y", L"D:\\cur", 2048, L"\\\\?\\D:\\cur\\x\\y"},
        {"relative with leading .\\", L".\\x", L"D:\\cur\\", 2048, L"\\\\?\\D:\\cur\\x"},
        {"empty", L"", L"D:\\cur", 2048, nullptr},
        {"drive path does not fit", L"C:\\abcdef", L"D:\\", 13, nullptr},
        {"drive path just fits", L"C:\\abcdef", L"D:\\", 14, L"\\\\?\\C:\\abcdef"},
        {"relative does not fit", L"abc", L"D:\\cur", 12, nullptr},
        {"relative just fits", L"abc", L"D:\\cur", 15, L"\\\\?\\D:\\cur\\abc"},
    };
    for (const Case& c : CASES) {
        wchar_t out[2048];
        bool ok = LongPathFormIn(c.path, c.currentDirectory, out, c.capacity);
        EXPECT_EQ(ok, c.expected != nullptr) << c.name;
        // The extra null check keeps a wrong ok from building a wstring from a null pointer.
        if (ok && c.expected != nullptr) {
            EXPECT_EQ(std::wstring(out), std::wstring(c.expected)) << c.name;
        }
    }
    wchar_t out[64];
    EXPECT_TRUE(LongPathForm(L"C:\\x", out, 64));
    EXPECT_STREQ(out, L"\\\\?\\C:\\x");
}
