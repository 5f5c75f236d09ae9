// The system's own short-name provider, which the clash work-around uses by default. Short
// names exist only on Windows; what the system does with them decides how far this can run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extract/OutputFile.h"
#include "platform/Directory.h"
#include "platform/PathNames.h"
#include "platform/ShortNames.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"

#ifdef _WIN32

TEST(ShortNameSystem, ClashWithTheShortNameOfAnotherFile)
{
    TempFolder folder;
    const std::wstring longPath = folder / L"longfilename.text";
    ASSERT_TRUE(WriteWholeFile(longPath, "the other file"));
    wchar_t shortPath[2048], longName[2048];
    ASSERT_TRUE(SystemLongName(longPath.c_str(), longName, 2048));
    EXPECT_EQ(CompareIgnoreCase(FindNamePart(longName), L"longfilename.text"), 0);
    if (!SystemShortName(longPath.c_str(), shortPath, 2048) ||
        CompareIgnoreCase(FindNamePart(shortPath), L"longfilename.text") == 0) {
        GTEST_SKIP() << "this file system gives the file no separate short name";
    }
    const std::wstring shortName = FindNamePart(shortPath);
    std::printf("short name of longfilename.text: %ls\n", shortName.c_str());
    // The requested name is the other file's short name.
    const std::wstring requested = folder / shortName;
    ASSERT_TRUE(ResolveShortNameClash(requested.c_str(), CurrentShortNameSystem()));
    // The other file is back under its long name with its content; no temporary name is left.
    EXPECT_EQ(ReadWholeFile(longPath), "the other file");
    EXPECT_FALSE(NameExists((folder / L"rtmp0").c_str()));
    wchar_t newShort[2048];
    ASSERT_TRUE(SystemShortName(longPath.c_str(), newShort, 2048));
    if (CompareIgnoreCase(FindNamePart(newShort), shortName.c_str()) == 0) {
        GTEST_SKIP() << "the system gave the renamed file the same short name again (Wine "
                        "derives short names from the long name alone), so the requested name "
                        "still reaches the other file here";
    }
    // On a system that hands out short names in order, the requested name is free now.
    EXPECT_TRUE(WriteWholeFile(requested, "the entry"));
    EXPECT_EQ(ReadWholeFile(longPath), "the other file");
    EXPECT_EQ(ReadWholeFile(requested), "the entry");
}

#else

TEST(ShortNameSystem, NoneOnThisSystem)
{
    TempFolder folder;
    const std::wstring path = folder / L"longfilename.text";
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    wchar_t out[2048];
    EXPECT_FALSE(SystemShortName(path.c_str(), out, 2048));
    EXPECT_FALSE(ResolveShortNameClash(path.c_str(), CurrentShortNameSystem()));
}

#endif
