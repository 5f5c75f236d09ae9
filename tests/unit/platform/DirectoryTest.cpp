/*
 * Tests the platform directory layer against a real temporary folder: creating folders, scanning
 * with masks, reading and setting attributes and times, deleting, wildcard matching, and telling
 * links from what they point to. The fixture installs a scripted user interface for each test. Its
 * Scan helper gathers a whole scan into a sorted list. LinkFreeBelow is checked against a symbolic
 * link made in the folder, and that test is skipped where no link can be made.
 */
#include "platform/Directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ScriptedInterface.h"
#include "tests/support/TempFolder.h"

class DirectoryTest : public testing::Test {
protected:
    // Fields are built in order, so ui exists before scope is built from it and is destroyed after
    // it.
    ScriptedInterface ui;
    ScopedInterface scope{ui};
    // Each test gets its own folder; folder / name builds a path inside it.
    TempFolder folder;

    // The scan is read until Next returns false, and that last entry then carries searchFailed for
    // the whole scan; names are sorted since the order a scan returns them in is not fixed.
    std::vector<std::wstring> Scan(const std::wstring& mask, bool* failed = nullptr)
    {
        DirectoryScan scan;
        scan.SetMask(mask.c_str());
        std::vector<std::wstring> names;
        FoundEntry entry;
        while (scan.Next(&entry)) names.push_back(entry.name);
        if (failed != nullptr) *failed = entry.searchFailed;
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DirectoryTest, MakeDirectoryResults)
{
    std::wstring a = folder / L"a";
    // MakeDirectory returns MKDIR_ERROR for a folder that exists and MKDIR_PARENT_MISSING when a
    // folder above is absent, so callers can tell the two apart.
    EXPECT_EQ(MakeDirectory(a.c_str(), false, 0), MKDIR_OK);
    EXPECT_EQ(MakeDirectory(a.c_str(), false, 0), MKDIR_ERROR);  // exists already
    std::wstring orphan = folder / L"missing\\child";
    EXPECT_EQ(MakeDirectory(orphan.c_str(), false, 0), MKDIR_PARENT_MISSING);
    std::wstring dotted = folder / L"dotted.";
    EXPECT_EQ(MakeDirectory(dotted.c_str(), false, 0), MKDIR_OK);
    FoundEntry found;
    ASSERT_TRUE(FindOne(dotted.c_str(), &found));
    EXPECT_EQ(std::wstring(found.name), dotted);  // the trailing dot stays
    EXPECT_TRUE(found.isDirectory);
    EXPECT_TRUE(IsDirectoryAttribute(GetAttributesByName(a.c_str())));
    EXPECT_FALSE(IsDirectoryAttribute(INVALID_ATTRIBUTES));
}

TEST_F(DirectoryTest, MakeFolderPathMakesEveryFolderButTheName)
{
    std::wstring path = folder / L"x\\y/z\\file.txt";
    // With true, the last component is a file name and only the folders before it are made; both
    // kinds of slash split components.
    EXPECT_TRUE(MakeFolderPath(path.c_str(), true));
    EXPECT_TRUE(IsDirectoryAttribute(GetAttributesByName((folder / L"x\\y\\z").c_str())));
    EXPECT_FALSE(NameExists(path.c_str()));
    // The last folder existing already counts as a failure.
    EXPECT_FALSE(MakeFolderPath((folder / L"x\\y").c_str(), false));
    EXPECT_TRUE(MakeFolderPath((folder / L"x\\y\\new").c_str(), false));
    // Empty and null paths fail rather than making anything.
    EXPECT_FALSE(MakeFolderPath(L"", false));
    EXPECT_FALSE(MakeFolderPath(nullptr, false));
}

TEST_F(DirectoryTest, ScanSkipsDotsMatchesMasksAndFindsNothingQuietly)
{
    bool failed = true;
    // failed starts true so the check shows Scan cleared it: an empty folder and a missing one
    // both give no names and no failure.
    EXPECT_TRUE(Scan(folder / L"*", &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(Scan(folder / L"nowhere\\*", &failed).empty());
    EXPECT_FALSE(failed);

    ASSERT_TRUE(WriteWholeFile(folder / L"one.txt", "1"));
    ASSERT_TRUE(WriteWholeFile(folder / L"two.txt", "22"));
    ASSERT_TRUE(WriteWholeFile(folder / L"three.bin", "333"));
    ASSERT_EQ(MakeDirectory((folder / L"sub").c_str(), false, 0), MKDIR_OK);
    std::vector<std::wstring> all = {folder / L"one.txt", folder / L"sub", folder / L"three.bin", folder / L"two.txt"};
    EXPECT_EQ(Scan(folder / L"*"), all);
    std::vector<std::wstring> texts = {folder / L"one.txt", folder / L"two.txt"};
    EXPECT_EQ(Scan(folder / L"*.txt"), texts);
    std::vector<std::wstring> two = {folder / L"two.txt"};
    EXPECT_EQ(Scan(folder / L"t?o.*"), two);

    // A mask without wildcards finds just that name, and the entry carries its size, kind and
    // modification time.
    DirectoryScan scan;
    scan.SetMask((folder / L"three.bin").c_str());
    FoundEntry entry;
    ASSERT_TRUE(scan.Next(&entry));
    EXPECT_EQ(entry.size, 3u);
    EXPECT_FALSE(entry.isDirectory);
    EXPECT_TRUE(entry.modified.IsSet());
    EXPECT_FALSE(scan.Next(&entry));
    // A new mask restarts the scan.
    scan.SetMask((folder / L"sub").c_str());
    ASSERT_TRUE(scan.Next(&entry));
    EXPECT_TRUE(entry.isDirectory);
}

TEST_F(DirectoryTest, AttributesTimesAndDelete)
{
    std::wstring name = folder / L"ro.txt";
    ASSERT_TRUE(WriteWholeFile(name, "ro"));
    ASSERT_TRUE(SetAttributesByName(name.c_str(), ATTRIBUTE_READONLY));
    EXPECT_NE(GetAttributesByName(name.c_str()) & ATTRIBUTE_READONLY, 0u);

    TimeValue modified;
    modified.FromUnixSeconds(1234567890);
    SetTimesByName(name.c_str(), &modified, nullptr, nullptr);
    FoundEntry found;
    ASSERT_TRUE(FindOne(name.c_str(), &found));
    // The modification time reads back exactly, down to the nanoseconds field.
    EXPECT_EQ(found.modified.nanoseconds, modified.nanoseconds);
    EXPECT_NE(found.attributes & ATTRIBUTE_READONLY, 0u);  // still read-only afterwards

    // A zero time changes nothing.
    TimeValue zero;
    SetTimesByName(name.c_str(), &zero, &zero, &zero);
    ASSERT_TRUE(FindOne(name.c_str(), &found));
    EXPECT_EQ(found.modified.nanoseconds, modified.nanoseconds);

    EXPECT_TRUE(ClearAttributes(name.c_str()));
    EXPECT_EQ(GetAttributesByName(name.c_str()) & ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileByName(name.c_str()));
    EXPECT_FALSE(NameExists(name.c_str()));
    // A second delete fails, and a missing name gives INVALID_ATTRIBUTES rather than zero.
    EXPECT_FALSE(DeleteFileByName(name.c_str()));
    EXPECT_EQ(GetAttributesByName(name.c_str()), INVALID_ATTRIBUTES);
}

TEST_F(DirectoryTest, FindOneRefusesWildcardsWithoutTouchingTheDisk)
{
    ASSERT_TRUE(WriteWholeFile(folder / L"a.txt", "a"));
    FoundEntry found;
    // searchFailed starts true to show that a wildcard refusal and a plain miss both clear it:
    // neither counts as a failed search.
    found.searchFailed = true;
    EXPECT_FALSE(FindOne((folder / L"?.txt").c_str(), &found));
    EXPECT_FALSE(found.searchFailed);
    EXPECT_FALSE(FindOne((folder / L"*").c_str(), &found));
    EXPECT_FALSE(FindOne((folder / L"b.txt").c_str(), &found));
    EXPECT_FALSE(found.searchFailed);
    EXPECT_TRUE(FindOne((folder / L"a.txt").c_str(), &found));
}

// MatchWildcard is exact about case ("exacT" fails), "*" matches the empty name, and "*.txt" must
// end at "txt", so "a.txt.bak" misses.
TEST(MatchWildcard, Cases)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    };
    const Case CASES[] = {
        {L"*", L"anything", true},  {L"*", L"", true},          {L"*.txt", L"a.txt", true},
        {L"*.txt", L"a.txt.bak", false}, {L"a?c", L"abc", true}, {L"a?c", L"ac", false},
        {L"a*b*c", L"axxbyyc", true}, {L"a*b*c", L"axxbyy", false}, {L"", L"", true},
        {L"exact", L"exact", true}, {L"exact", L"exacT", false}, {L"**x", L"abx", true},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches) << "pattern " << c.pattern << " name " << c.name;
}

// Links are seen as links, never as what they point to; LinkFreeBelow checks only the part
// below the root, stops at the first missing component, and checks the last one on request.
TEST_F(DirectoryTest, LinksBelowARoot)
{
    std::wstring real = folder / L"real";
    ASSERT_EQ(MakeDirectory(real.c_str(), false, 0), MKDIR_OK);
    ASSERT_TRUE(WriteWholeFile(folder / L"real\\f.txt", "f"));
    EXPECT_EQ(ItemKindOf(real.c_str()), ITEM_FOLDER);
    EXPECT_EQ(ItemKindOf((folder / L"real\\f.txt").c_str()), ITEM_FILE);
    EXPECT_EQ(ItemKindOf((folder / L"none").c_str()), ITEM_NONE);
    EXPECT_EQ(ItemKindOf((folder / L"none\\deeper").c_str()), ITEM_NONE);
    FileIdentity a, b, c;
    EXPECT_TRUE(IdentityOfName((folder / L"real\\f.txt").c_str(), &a));
    EXPECT_TRUE(IdentityOfName((folder / L"real\\.\\f.txt").c_str(), &b));
    EXPECT_TRUE(IdentityOfName(real.c_str(), &c));
    EXPECT_TRUE(a.SameAs(b));
    EXPECT_FALSE(a.SameAs(c));
    EXPECT_FALSE(IdentityOfName((folder / L"none").c_str(), &c));
    EXPECT_FALSE(a.SameAs(c));
    // Everything below needs a link; without one the test stops here.
    if (!MakeSymbolicLink(real, folder / L"link", true))
        GTEST_SKIP() << "symbolic links cannot be made here (Wine without reparse point support)";
    EXPECT_EQ(ItemKindOf((folder / L"link").c_str()), ITEM_LINK);

    // root is the length of the folder path, so only components after it are checked.
    size_t root = folder.Path().size();
    struct Case {
        const wchar_t* below;
        bool includeLast;
        bool linkFree;
    };
    const Case cases[] = {
        {L"real\\f.txt", true, true},
        {L"real\\new\\deeper\\x.txt", true, true},   // stops at the first missing folder
        {L"link", false, true},                       // the name itself is not checked
        {L"link", true, false},
        {L"link\\f.txt", false, false},
        {L"link/f.txt", false, false},
        {L"real\\..\\link\\f.txt", false, false},
        {L"real\\.\\f.txt", true, true},
    };
    for (const Case& c : cases) {
        std::wstring path = folder / c.below;
        EXPECT_EQ(LinkFreeBelow(path.c_str(), root, c.includeLast), c.linkFree)
            << std::string(path.begin(), path.end());
    }
    // A link inside the root is the user's own choice.
    std::wstring viaLink = folder / L"link\\f.txt";
    // Here the root reaches past the link, so the link lies above it and is not checked.
    EXPECT_TRUE(LinkFreeBelow(viaLink.c_str(), (folder / L"link\\").size(), true));

    // Times set by name go to the link itself, never to the folder it points to.
    FoundEntry before, after;
    ASSERT_TRUE(FindOne(real.c_str(), &before));
    TimeValue old;
    old.FromUnixSeconds(1000000000);
    SetTimesByName((folder / L"link").c_str(), &old, nullptr, &old);
    ASSERT_TRUE(FindOne(real.c_str(), &after));
    // The real folder's modification time is unchanged, so the call did not follow the link.
    EXPECT_EQ(after.modified.nanoseconds, before.modified.nanoseconds);

}
