// The guarded names and the search over them; the preload field and the list's text.
#include "shell/portable/LoadGuard.h"

#include "platform/Text.h"

const wchar_t* const GUARDED_LIBRARIES[GUARDED_LIBRARY_COUNT] = {
    // Looked for on every system.
    L"version.dll", L"DXGIDebug.dll", L"sfc_os.dll", L"SSPICLI.DLL", L"rsaenh.dll",
    L"UXTheme.dll", L"dwmapi.dll", L"cryptbase.dll",
    // Looked for only where the default directories cannot be restricted.
    L"lpk.dll", L"usp10.dll", L"clbcatq.dll", L"comres.dll", L"ws2_32.dll", L"ws2help.dll",
    L"psapi.dll", L"ieframe.dll", L"ntshrui.dll", L"atl.dll", L"setupapi.dll", L"apphelp.dll",
    L"userenv.dll", L"netapi32.dll", L"shdocvw.dll", L"crypt32.dll", L"msasn1.dll",
    L"cryptui.dll", L"wintrust.dll", L"shell32.dll", L"secur32.dll", L"cabinet.dll",
    L"oleaccrc.dll", L"ntmarta.dll", L"profapi.dll", L"WindowsCodecs.dll", L"srvcli.dll",
    L"cscapi.dll", L"slc.dll", L"imageres.dll", L"dnsapi.DLL", L"iphlpapi.DLL", L"WINNSI.DLL",
    L"netutils.dll", L"mpr.dll", L"devrtl.dll", L"propsys.dll", L"mlang.dll", L"samcli.dll",
    L"samlib.dll", L"wkscli.dll", L"dfscli.dll", L"browcli.dll", L"rasadhlp.dll",
    L"dhcpcsvc6.dll", L"dhcpcsvc.dll", L"XmlLite.dll", L"linkinfo.dll", L"cryptsp.dll",
    L"RpcRtRemote.dll", L"aclui.dll", L"dsrole.dll", L"peerdist.dll",
};

// Windows 6.0: the first version whose loader lets a library loaded once by full path stand
// for later loads by bare name.
constexpr uint32_t WINDOWS_6_0 = 0x600;

// Both loops stop at their first hit, but when the second loop runs and finds a name, that name
// replaces any the first loop found, so the result then comes from the longer list.
const wchar_t* FindPlantedLibrary(LoadGuardHost& host)
{
    const wchar_t* found = nullptr;
    const bool vistaOrLater = host.WindowsVersion() >= WINDOWS_6_0;
    for (size_t i = 0; i < ALWAYS_GUARDED; ++i) {
        const wchar_t* name = GUARDED_LIBRARIES[i];
        // On systems below 6.0 LoadFromSystem is never called and loaded stays false, so any of
        // the first names lying beside the module is reported.
        bool loaded = vistaOrLater && host.LoadFromSystem(name);
        if ((!loaded || CompareIgnoreCase(name, L"DXGIDebug.dll") == 0) &&
            host.ExistsBesideModule(name)) {
            found = name;
            break;
        }
    }
    if (!host.DefaultDirectoriesRestricted()) {
        for (size_t i = ALWAYS_GUARDED; i < GUARDED_LIBRARY_COUNT; ++i) {
            if (host.ExistsBesideModule(GUARDED_LIBRARIES[i])) {
                found = GUARDED_LIBRARIES[i];
                break;
            }
        }
    }
    return found;
}

// Example: the field "00004096" gives 4096, and "12ab" followed by anything gives 12. At most
// PRELOAD_FIELD_SIZE characters are read, so the field needs no terminator.
uint64_t PreloadListOffset(const char field[PRELOAD_FIELD_SIZE])
{
    if (field[0] == 'x') return 0;
    uint64_t offset = 0;
    for (size_t i = 0; i < PRELOAD_FIELD_SIZE && field[i] >= '0' && field[i] <= '9'; ++i)
        offset = offset * 10 + static_cast<uint64_t>(field[i] - '0');
    return offset;
}

// Bytes are paired low byte first, so 0x41 0x00 gives 'A'. An odd last byte is dropped: count 5
// yields at most two units. At most capacity - 1 units are stored, so the terminator at text[n]
// fits; capacity 0 writes nothing.
void PreloadListText(const uint8_t* bytes, size_t count, wchar_t* text, size_t capacity)
{
    if (capacity == 0) return;
    size_t n = 0;
    for (size_t i = 0; i + 1 < count && n + 1 < capacity; i += 2) {
        wchar_t unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        text[n++] = unit;
    }
    text[n] = 0;
}
