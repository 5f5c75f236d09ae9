// The decisions of the guard against planted libraries, free of system calls so they are tested
// on every target: which guarded name counts as planted beside the module, and where the
// preload list lies. The Windows side (search path, loading, the warning and the process end)
// asks these through a small host interface.
#pragma once
#include <cstddef>
#include <cstdint>

// The guarded names in the order they are looked for. The first ALWAYS_GUARDED are looked for
// on every system; the rest only where the default library directories cannot be restricted,
// because there the system would still load them from the module's folder.
extern const wchar_t* const GUARDED_LIBRARIES[];
constexpr size_t GUARDED_LIBRARY_COUNT = 61;
constexpr size_t ALWAYS_GUARDED = 8;

// The system services the search needs.
class LoadGuardHost {
public:
    virtual ~LoadGuardHost() = default;
    // Major version * 256 + minor version of the system.
    virtual uint32_t WindowsVersion() = 0;
    // The default library directories could be restricted to the system folder.
    virtual bool DefaultDirectoriesRestricted() = 0;
    // Loads the name from the system folder; true when it was loaded.
    virtual bool LoadFromSystem(const wchar_t* name) = 0;
    // A file of this name lies in the module's folder.
    virtual bool ExistsBesideModule(const wchar_t* name) = 0;
};

// The guarded name found beside the module, or null. A name that the system folder supplies is
// already loaded from there and cannot be replaced any more, except DXGIDebug.dll, which may be
// loaded later by a path search whatever is loaded now.
const wchar_t* FindPlantedLibrary(LoadGuardHost& host);

// The field the module carries for the preload list: 8 ASCII characters, "xlistpos" until a
// tool writes the list's file offset there as decimal digits, padded with zeros.
constexpr size_t PRELOAD_FIELD_SIZE = 8;
// The most bytes of list text read from the module file.
constexpr size_t PRELOAD_LIST_MAX_BYTES = 32766;
// Names are read into buffers of this many characters.
constexpr size_t PRELOAD_NAME_CAPACITY = 260;

// The file offset the field names, 0 when there is no list (the field starts with "x", or has
// no leading digits).
uint64_t PreloadListOffset(const char field[PRELOAD_FIELD_SIZE]);

// The list's text from the bytes read at that offset: UTF-16LE, ending at its first zero unit or
// after the last whole unit read.
void PreloadListText(const uint8_t* bytes, size_t count, wchar_t* text, size_t capacity);
