// Which guarded library counts as planted beside the module, and the preload field.
#include "shell/portable/LoadGuard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Scripted host: version and restriction are fixed answers, loading from the system succeeds only
// for names in inSystem, and every load attempt is logged in order.
class FakeHost : public LoadGuardHost {
public:
    uint32_t version = 0x601;
    bool restricted = true;
    std::set<std::wstring> inSystem;   // names the system folder supplies
    std::set<std::wstring> beside;     // files beside the module
    std::vector<std::wstring> loaded;

    uint32_t WindowsVersion() override { return version; }
    bool DefaultDirectoriesRestricted() override { return restricted; }
    bool LoadFromSystem(const wchar_t* name) override
    {
        loaded.push_back(name);
        return inSystem.count(name) != 0;
    }
    bool ExistsBesideModule(const wchar_t* name) override { return beside.count(name) != 0; }
};

// Returns the reported library name, or "(none)" when FindPlantedLibrary gives null.
std::wstring Found(FakeHost& host)
{
    const wchar_t* name = FindPlantedLibrary(host);
    return name != nullptr ? name : L"(none)";
}

}  // namespace

TEST(LoadGuard, PlantedNames)
{
    const std::set<std::wstring> SYSTEM = {L"version.dll", L"DXGIDebug.dll", L"UXTheme.dll"};
    struct Case {
        const char* name;
        uint32_t version;
        bool restricted;
        std::set<std::wstring> beside;
        const wchar_t* found;
    };
    // From version 0x600 a guarded name the system folder loads first is not reported, except
    // DXGIDebug.dll; below 0x600 nothing is loaded and any guarded name beside the module counts.
    // With restricted directories only the first ALWAYS_GUARDED names count, and the first found
    // ends the search, so sfc_os.dll precedes dwmapi.dll. Unrestricted, the later names are
    // checked too, and one found replaces the earlier result.
    const Case CASES[] = {
        {"nothing beside the module", 0x601, true, {}, L"(none)"},
        {"version.dll is loaded from the system first", 0x601, true, {L"version.dll"}, L"(none)"},
        {"DXGIDebug.dll is reported even when loaded", 0x601, true, {L"DXGIDebug.dll"},
         L"DXGIDebug.dll"},
        {"a name the system folder lacks", 0x601, true, {L"dwmapi.dll"}, L"dwmapi.dll"},
        {"before 6.0 nothing is loaded first", 0x502, true, {L"version.dll"}, L"version.dll"},
        {"the first found of the eight ends the search", 0x601, true,
         {L"dwmapi.dll", L"sfc_os.dll"}, L"sfc_os.dll"},
        {"restricted directories: the other names do not count", 0x601, true, {L"propsys.dll"},
         L"(none)"},
        {"unrestricted: propsys.dll stops the run", 0x601, false, {L"propsys.dll"},
         L"propsys.dll"},
        {"unrestricted: a later name replaces one of the eight", 0x601, false,
         {L"DXGIDebug.dll", L"peerdist.dll"}, L"peerdist.dll"},
    };
    for (const Case& c : CASES) {
        FakeHost host;
        host.version = c.version;
        host.restricted = c.restricted;
        host.inSystem = SYSTEM;
        host.beside = c.beside;
        EXPECT_EQ(Found(host), c.found) << c.name;
        // Below 0x600 the fake must see no load attempt at all.
        if (c.version < 0x600) {
            EXPECT_TRUE(host.loaded.empty()) << c.name;
        }
    }
}

TEST(LoadGuard, NameList)
{
    // The list starts with the always-guarded names, ending with cryptbase.dll, and continues with
    // the extra names from lpk.dll to peerdist.dll.
    EXPECT_EQ(std::wstring(GUARDED_LIBRARIES[0]), L"version.dll");
    EXPECT_EQ(std::wstring(GUARDED_LIBRARIES[ALWAYS_GUARDED - 1]), L"cryptbase.dll");
    EXPECT_EQ(std::wstring(GUARDED_LIBRARIES[ALWAYS_GUARDED]), L"lpk.dll");
    EXPECT_EQ(std::wstring(GUARDED_LIBRARIES[GUARDED_LIBRARY_COUNT - 1]), L"peerdist.dll");
    // A set drops duplicates, so equal sizes show each name appears once.
    std::set<std::wstring> distinct(GUARDED_LIBRARIES, GUARDED_LIBRARIES + GUARDED_LIBRARY_COUNT);
    EXPECT_EQ(distinct.size(), GUARDED_LIBRARY_COUNT);
}

TEST(LoadGuard, PreloadField)
{
    struct Case {
        const char field[9];
        uint64_t offset;
    };
    // Eight characters and a terminator per field. A leading x means offset 0 whatever follows;
    // otherwise leading decimal digits are read up to the first other character, giving 12 for
    // 12ab and 0 when there are none.
    const Case CASES[] = {
        {"xlistpos", 0},
        {"x1234567", 0},            // the leading x alone decides
        {"1000\0\0\0\0", 1000},
        {"99999999", 99999999},
        {"12ab\0\0\0\0", 12},       // the leading digits
        {"abc\0\0\0\0\0", 0},
        {"\0\0\0\0\0\0\0\0", 0},
    };
    for (const Case& c : CASES) EXPECT_EQ(PreloadListOffset(c.field), c.offset) << c.field;
}

TEST(LoadGuard, PreloadTextEndsAtZeroOrLastWholeUnit)
{
    // The bytes are read as little-endian 16-bit units: the first array holds a, blank, b and then
    // a zero unit that ends the text before c, and the second ends in an odd byte that is dropped.
    const uint8_t withZero[] = {'a', 0, ' ', 0, 'b', 0, 0, 0, 'c', 0};
    const uint8_t oddCount[] = {'a', 0, 'b', 0, 'c'};
    wchar_t text[16];
    PreloadListText(withZero, sizeof withZero, text, 16);
    EXPECT_EQ(std::wstring(text), L"a b");
    PreloadListText(oddCount, sizeof oddCount, text, 16);
    EXPECT_EQ(std::wstring(text), L"ab");
    // A capacity of 2 holds one character and the terminator.
    PreloadListText(oddCount, sizeof oddCount, text, 2);
    EXPECT_EQ(std::wstring(text), L"a");
}
