#include "archive/VolumeNames.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/DiskFile.h"
#include "tests/support/TempFolder.h"

namespace {

struct NameCase {
    const wchar_t* name;
    bool oldNumbering;
    const wchar_t* next;  // empty: no next name
};

const NameCase NAME_CASES[] = {
    // New numbering: the digit run closest to the end counts up, growing by a digit.
    {L"arc.part1.zof", false, L"arc.part2.zof"},
    {L"arc.part9.zof", false, L"arc.part10.zof"},
    {L"arc.part99.zof", false, L"arc.part100.zof"},
    {L"arc.part01.zof", false, L"arc.part02.zof"},
    {L"arc.part09.zof", false, L"arc.part10.zof"},
    {L"arc7.part01.zof", false, L"arc7.part02.zof"},
    {L"arc.part1of3.zof", false, L"arc.part2of3.zof"},
    {L"dir.5\\set.part3.zof", false, L"dir.5\\set.part4.zof"},
    {L"9.zof", false, L"10.zof"},
    // An installer as the first volume: the next one is a plain volume.
    {L"setup.part1.exe", false, L"setup.part2.zof"},
    {L"setup.part1.SFX", false, L"setup.part2.zof"},
    {L"c:\\in\\setup.part1.exe", false, L"c:\\in\\setup.part2.zof"},
    // Old numbering: the number lives in the extension.
    {L"setup.exe", true, L"setup.z00"},
    {L"setup", true, L"setup.z00"},
    {L"setup.", true, L"setup.z00"},
    {L"name.zof", true, L"name.z00"},
    {L"name.z00", true, L"name.z01"},
    {L"name.z09", true, L"name.z10"},
    {L"name.z98", true, L"name.z99"},
    {L"name.z99", true, L"name.{00"},
    {L"name.999", true, L"name.a00"},
    {L"name.abc", true, L"name.a00"},
    {L"name.z0", true, L"name.z00"},
    {L"dir.x\\name", true, L"dir.x\\name.z00"},
    // The old-numbering name of a new-numbering volume (the fallback when the next is missing).
    {L"arc.part1.zof", true, L"arc.part1.z00"},
};

TEST(VolumeNames, NextNameInEveryNumbering)
{
    for (const NameCase& c : NAME_CASES) {
        wchar_t name[PATH_CAPACITY];
        wcscpy(name, c.name);
        NextVolumeName(name, PATH_CAPACITY, c.oldNumbering);
        EXPECT_STREQ(c.next, name) << "from " << std::wstring(c.name).c_str()
                                   << (c.oldNumbering ? " (old)" : " (new)");
    }
}

struct PositionCase {
    const wchar_t* name;
    size_t position;
};

const PositionCase POSITION_CASES[] = {
    {L"", 0},
    {L"arc.part7.zof", 8},
    {L"arc7.part01.zof", 10},
    {L"arc.part1of3.zof", 8},      // the run before the last one, dotted name
    {L"arc1of3", 6},               // no dot before the first run: the last digit
    {L"x01.zof", 2},
    {L"noDigits.zof", 0},
    {L"5", 0},
    {L"a5b.part2.zof", 8},
};

TEST(VolumeNames, NumberPosition)
{
    for (const PositionCase& c : POSITION_CASES)
        EXPECT_EQ(c.position, VolumeNumberPosition(c.name)) << std::wstring(c.name).c_str();
}

TEST(VolumeNames, NameThatCannotGrowIsEmptied)
{
    // A name that fills its buffer cannot take the extra digit of part9 -> part10.
    wchar_t name[16];
    wcscpy(name, L"arc.part9.zof");  // 13 characters, room for 15
    NextVolumeName(name, 14, false);
    EXPECT_STREQ(L"", name);
    wcscpy(name, L"arc.part9.zof");
    NextVolumeName(name, 15, false);
    EXPECT_STREQ(L"arc.part10.zof", name);
    // Appending .zof to a name without extension needs room as well.
    wcscpy(name, L"abcdefghijkl");
    NextVolumeName(name, 16, true);
    EXPECT_STREQ(L"", name);
}

TEST(VolumeNames, FollowingVolumesSizeStopsAtTheFirstMissing)
{
    TempFolder folder;
    auto put = [&](const wchar_t* name, size_t size) {
        DiskFile file;
        ASSERT_TRUE(file.Create((folder / name).c_str(), FILE_MODE_WRITE_ONLY));
        std::string bytes(size, 'x');
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
        file.Close();
    };
    put(L"set.part1.zof", 100);
    put(L"set.part2.zof", 20);
    put(L"set.part3.zof", 3);
    put(L"set.part5.zof", 1000);  // after a gap: not part of the set
    EXPECT_EQ(23, FollowingVolumesSize((folder / L"set.part1.zof").c_str(), true));
    put(L"old.zof", 100);
    put(L"old.z00", 7);
    put(L"old.z01", 5);
    EXPECT_EQ(12, FollowingVolumesSize((folder / L"old.zof").c_str(), false));
    EXPECT_EQ(0, FollowingVolumesSize((folder / L"old.zof").c_str(), true));
}

}  // namespace
