// The record a first process hands to the copy of the module it restarts with administrator
// rights: its command line, the user's own Startup, Programs and desktop folders, and the
// password in the form another process of the same user can reveal. It crosses the process
// boundary through a named file mapping as a fixed byte layout (little-endian UTF-16 texts, each
// terminated), so both builds of the module read each other's records.
//
// The mapping is reachable by every process of the user, so the hand-over is guarded: its name
// is drawn from the secure random source and passed on the copy's command line, the copy takes
// the record only once (the handshake byte), and it wipes the password from the mapping as soon
// as it has it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/ProtectedPassword.h"

constexpr size_t ELEVATION_BLOCK_SIZE = 28932;
constexpr size_t ELEVATION_HANDSHAKE_AT = 0x0000;  // 0 when written, 1 once the copy has it
constexpr size_t ELEVATION_COMMAND_AT = 0x0002;
constexpr size_t ELEVATION_COMMAND_CHARS = 8192;   // 8191 characters and the terminator
constexpr size_t ELEVATION_STARTUP_AT = 0x4002;
constexpr size_t ELEVATION_PROGRAMS_AT = 0x5002;
constexpr size_t ELEVATION_DESKTOP_AT = 0x6002;
constexpr size_t ELEVATION_FOLDER_CHARS = 2048;
constexpr size_t ELEVATION_PASSWORD_AT = 0x7002;
static_assert(ELEVATION_PASSWORD_AT + PASSWORD_STORED_SIZE == ELEVATION_BLOCK_SIZE,
              "the password's stored form closes the record");

// The values the record carries.
struct ElevationHandOver {
    std::wstring first_command_line;
    std::wstring startup_folder;
    std::wstring programs_folder;
    std::wstring desktop_folder;
    ProtectedPassword password;  // in the cross-process form
};

// Writes the record (handshake 0) into `block` (ELEVATION_BLOCK_SIZE bytes). Texts are cut to
// their fields; the password is stored as the holder keeps it, which must be the cross-process
// form.
void WriteElevationBlock(const ElevationHandOver& values, uint8_t* block);

// Takes the record out of the shared view: false, with nothing taken, when the handshake shows
// it was taken already. Otherwise the values are copied, the password bytes in the view are
// wiped, and the handshake is set to 1, in that order, so the first process stops waiting only
// once no secret is left in the mapping.
bool TakeElevationBlock(uint8_t* view, ElevationHandOver* values);

// The mapping's name: a fixed prefix and 32 hexadecimal digits from 16 random bytes.
constexpr size_t ELEVATION_RANDOM_BYTES = 16;
std::wstring ElevationMappingName(const uint8_t random[ELEVATION_RANDOM_BYTES]);
// True only for a name of exactly that form: anything else on a copy's command line (a fixed
// or guessed name, a name in another namespace) is refused.
bool IsElevationMappingName(const wchar_t* name);

// The copy's parameters: "-el -s2 \"-d<folder>\" \"-sp<parameters>\" -el:<mapping name>", quotes
// in the parameters doubled; the last switch is left out when there is no mapping.
std::wstring ElevatedCopyParameters(const wchar_t* folder, const wchar_t* setupParameters,
                                    const std::wstring& mappingName);
