// The hand-over record between the first process and its elevated copy: its byte layout, the
// one-time take with the password wiped from the shared bytes, the mapping name and the copy's
// parameters.
#include "shell/portable/ElevationBlock.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/CommandLine.h"
#include "shell/ShellState.h"

namespace {

// A hand-over with every text field filled and a password set after the cross-process form is
// chosen.
ElevationHandOver Sample()
{
    ElevationHandOver values;
    values.first_command_line = L"C:\\dl\\setup.exe -s2 /quiet";
    values.startup_folder = L"C:\\Users\\u\\Startup";
    values.programs_folder = L"C:\\Users\\u\\Programs";
    values.desktop_folder = L"C:\\Users\\u\\Desktop";
    values.password.SetCrossProcess(true);
    values.password.Set(L"sesame");
    return values;
}

// Reads the 16-bit code unit at a byte offset, low byte first.
uint16_t Unit(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

}  // namespace

TEST(ElevationBlock, LayoutAndOneTimeTake)
{
    // The buffer starts as 0xCC so the checks see only bytes the write set.
    std::vector<uint8_t> shared(ELEVATION_BLOCK_SIZE, 0xCC);
    WriteElevationBlock(Sample(), shared.data());
    // Byte 0 is the taken flag, 0 after writing and 1 after a take; byte 1 is also 0, and the
    // command line starts at offset 2.
    EXPECT_EQ(shared[0], 0);
    EXPECT_EQ(shared[1], 0);
    EXPECT_EQ(Unit(shared, 0x0002), L'C');
    // The startup folder starts at 0x4002, leaving 0x4000 bytes, 8192 units, for the command line.
    EXPECT_EQ(Unit(shared, 0x4002), L'C');
    // The programs folder starts 0x1000 bytes, 2048 units, after the startup folder; index 11 of
    // its text is the P of Programs.
    EXPECT_EQ(Unit(shared, 0x5002 + 2 * 11), L'P');  // "C:\Users\u\Programs"
    EXPECT_EQ(shared[0x7102], 1);                      // password present
    EXPECT_EQ(shared[0x7103], 1);                      // cross-process form

    ElevationHandOver taken;
    // A successful take returns every field, sets byte 0 to 1 and zeroes everything from
    // ELEVATION_PASSWORD_AT to the end of the block.
    ASSERT_TRUE(TakeElevationBlock(shared.data(), &taken));
    EXPECT_EQ(taken.first_command_line, L"C:\\dl\\setup.exe -s2 /quiet");
    EXPECT_EQ(taken.startup_folder, L"C:\\Users\\u\\Startup");
    EXPECT_EQ(taken.programs_folder, L"C:\\Users\\u\\Programs");
    EXPECT_EQ(taken.desktop_folder, L"C:\\Users\\u\\Desktop");
    EXPECT_TRUE(taken.password.CrossProcess());
    wchar_t password[PASSWORD_CHARS];
    taken.password.Get(password);
    EXPECT_EQ(std::wstring(password), L"sesame");
    // The secret is gone from the shared bytes, and the record counts as taken.
    EXPECT_EQ(shared[0], 1);
    for (size_t i = ELEVATION_PASSWORD_AT; i < ELEVATION_BLOCK_SIZE; ++i)
        ASSERT_EQ(shared[i], 0) << "password byte " << i - ELEVATION_PASSWORD_AT;
    ElevationHandOver again;
    // A second take is refused and leaves the output as constructed, with no password and an empty
    // command line.
    EXPECT_FALSE(TakeElevationBlock(shared.data(), &again));
    EXPECT_FALSE(again.password.IsSet());
    EXPECT_TRUE(again.first_command_line.empty());
}

TEST(ElevationBlock, LongTextsAreCutToTheirFields)
{
    ElevationHandOver values;
    // 9000 units overflow the 8192-unit command-line field and 3000 overflow the desktop field, so
    // each keeps one unit less than its field: 8191 and 2047.
    values.first_command_line = std::wstring(9000, L'x');
    values.desktop_folder = std::wstring(3000, L'd');
    std::vector<uint8_t> shared(ELEVATION_BLOCK_SIZE);
    WriteElevationBlock(values, shared.data());
    ElevationHandOver taken;
    ASSERT_TRUE(TakeElevationBlock(shared.data(), &taken));
    EXPECT_EQ(taken.first_command_line, std::wstring(8191, L'x'));
    EXPECT_EQ(taken.desktop_folder, std::wstring(2047, L'd'));
    // Nothing set the password, so none comes back.
    EXPECT_FALSE(taken.password.IsSet());
}

TEST(ElevationBlock, MappingNames)
{
    uint8_t random[ELEVATION_RANDOM_BYTES];
    // Byte i is 0x0F + 17i kept to eight bits, so the last of the sixteen is 0x0F + 255 = 0x10E,
    // written 0e.
    for (size_t i = 0; i < sizeof random; ++i) random[i] = uint8_t(0x0F + 17 * i);
    std::wstring name = ElevationMappingName(random);
    // The name is the fixed prefix followed by two lowercase hex digits per byte.
    EXPECT_EQ(name, L"zofsfx-elevation-0f2031425364758697a8b9cadbecfd0e");
    EXPECT_TRUE(IsElevationMappingName(name.c_str()));
    // Only the exact written form passes: the prefix, then exactly 32 lowercase hex digits and
    // nothing more. Other names, missing or extra digits, uppercase digits, a namespace prefix, a
    // non-hex letter and null are each refused.
    const wchar_t* REFUSED[] = {
        L"quillosfxmappingfile.tmp",
        L"",
        L"zofsfx-elevation-",
        L"zofsfx-elevation-0f2031425364758697a8b9cadbecfd0",     // one digit short
        L"zofsfx-elevation-0f2031425364758697a8b9cadbecfd0e0",   // one digit more
        L"zofsfx-elevation-0F2031425364758697A8B9CADBECFD0E",    // not the form written
        L"Global\\zofsfx-elevation-0f2031425364758697a8b9cadbecfd0e",
        L"zofsfx-elevation-0f2031425364758697a8b9cadbecfd0g",
    };
    for (const wchar_t* forged : REFUSED)
        EXPECT_FALSE(IsElevationMappingName(forged)) << std::string(forged, forged + wcslen(forged));
    EXPECT_FALSE(IsElevationMappingName(nullptr));
}

// What the copy reads from its parameters: elevated, silent, the folder, the setup parameters
// and the mapping name.
TEST(ElevationBlock, CopyParametersParseBack)
{
    // The copy's parameters begin with -el, -s2 and a quoted -d token, so the blank in the folder
    // stays inside one token.
    std::wstring parameters = ElevatedCopyParameters(
        L"C:\\Program Files\\App", L"/quiet /log \"x y\"",
        L"zofsfx-elevation-00112233445566778899aabbccddeeff");
    EXPECT_EQ(parameters.find(L"-el -s2 \"-dC:\\Program Files\\App\""), 0u);
    ResetShellState();
    ShellState& state = TheShellState();
    ParseCommandLine((L"setup.exe " + parameters).c_str(), state);
    EXPECT_TRUE(state.is_elevated_copy);
    // -s2 parses to SILENT_AUTO.
    EXPECT_EQ(state.silent_mode, SILENT_AUTO);
    EXPECT_EQ(std::wstring(state.preset_destination), L"C:\\Program Files\\App");
    // Quotes in the setup parameters survive the quoted token.
    EXPECT_EQ(std::wstring(state.setup_parameters), L"/quiet /log \"x y\"");
    EXPECT_EQ(std::wstring(state.elevation_mapping),
              L"zofsfx-elevation-00112233445566778899aabbccddeeff");

    ResetShellState();
    // With an empty mapping name the copy is still elevated but carries no mapping.
    ParseCommandLine((L"setup.exe " + ElevatedCopyParameters(L"D:\\x", L"", L"")).c_str(), state);
    EXPECT_TRUE(state.is_elevated_copy);
    EXPECT_EQ(state.elevation_mapping[0], 0);
    ResetShellState();
}
