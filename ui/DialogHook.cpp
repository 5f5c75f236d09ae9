// Applying the message catalog to the running module: loading the block from the module file,
// the string override that makes GetString prefer the catalog, and the hook every dialog calls
// first, which replaces control texts, caption and size and turns on right-to-left layout.
#include <iterator>
#include <string>
#include <vector>

#include "ui/portable/StringTable.h"
#include "ui/ModuleUi.h"
#include "ui/portable/MessageCatalog.h"

namespace {

// Most children a dialog is scaled for; the module's dialogs have far fewer.
constexpr int MAX_SCALED_CHILDREN = 512;

// Adapts an open Win32 file handle to the catalog's source interface; Seek positions from the
// start of the file, and Read reports how many bytes actually arrived.
class FileSource : public CatalogSource {
public:
    explicit FileSource(HANDLE file) : file(file) {}
    bool Seek(uint64_t offset) override
    {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
    }
    size_t Read(void* buffer, size_t size) override
    {
        DWORD got = 0;
        // A failed ReadFile reports zero bytes, the same answer as end of file, so the catalog
        // reader sees a short read rather than an error.
        if (!ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
        return got;
    }

private:
    HANDLE file;
};

// Converts bytes in the system ANSI code page: the first call measures the UTF-16 length and the
// second fills the string. Empty input or a failed measurement gives an empty string.
std::wstring AnsiToWide(const char* text, size_t length)
{
    if (length == 0) return std::wstring();
    int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &out[0], units);
    return out;
}

// Installed as the string override: a catalog hit is copied into the caller's buffer, cut by
// lstrcpynW to capacity including the terminator. False lets GetString fall back to its built-in
// text.
bool CatalogOverride(uint32_t id, wchar_t* out, size_t capacity)
{
    std::wstring text;
    if (!TheMessageCatalog().FindString(static_cast<int32_t>(id), &text)) return false;
    lstrcpynW(out, text.c_str(), static_cast<int>(capacity));
    return true;
}

// A name containing a backslash is used as given; otherwise it is joined to the executable's
// folder, so "texts.cat" beside "C:\App\tool.exe" becomes "C:\App\texts.cat".
std::wstring ModuleFolderPath(const wchar_t* name)
{
    for (const wchar_t* p = name; *p != 0; ++p)
        if (*p == L'\\') return name;
    wchar_t module[2048] = {};
    GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
    std::wstring path = module;
    size_t cut = path.rfind(L'\\');
    path = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    return path + name;
}

// Edges become origin and size: left 10, right 110 gives x 10, width 100.
DialogPlacement PlacementOf(const RECT& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void ApplyScale(HWND dialog, const DialogScale& scale)
{
    RECT window;
    RECT client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // The children's client positions are taken before the dialog changes size.
    struct Child {
        HWND window;
        DialogPlacement placement;
    };
    std::vector<Child> children;
    HWND first = GetWindow(dialog, GW_CHILD);
    for (HWND child = first; child != nullptr && children.size() < MAX_SCALED_CHILDREN;) {
        RECT r;
        GetWindowRect(child, &r);
        // The two POINTs of the RECT are mapped from screen into dialog client coordinates, which
        // is what SetWindowPos expects for children.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        children.push_back({child, PlacementOf(r)});
        child = GetWindow(child, GW_HWNDNEXT);
        // Stops if the sibling chain ever leads back to the first child.
        if (child == first) break;
    }
    DialogPlacement frame =
        ScaleDialogFrame(PlacementOf(window), client.right, client.bottom, scale);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Only a DS_CENTER dialog takes the computed position; any other keeps its place and only
    // changes size.
    if ((GetWindowLongPtrW(dialog, GWL_STYLE) & DS_CENTER) == 0) flags |= SWP_NOMOVE;
    SetWindowPos(dialog, nullptr, frame.x, frame.y, frame.width, frame.height, flags);
    for (const Child& c : children) {
        DialogPlacement p = ScaleDialogChild(c.placement, scale);
        SetWindowPos(c.window, nullptr, p.x, p.y, p.width, p.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

// Loads the block, then settles right-to-left, then installs the override only when the catalog
// holds entries, so an empty or failed load leaves GetString untouched.
void LoadCatalog(const wchar_t* fileName)
{
    MessageCatalog& catalog = TheMessageCatalog();
    std::wstring path = ModuleFolderPath(fileName);
    // Others may be writing the file (a tool that is still appending to it); reading is enough.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        FileSource source(file);
        try {
            catalog.LoadFrom(source, AnsiToWide);
        } catch (const std::bad_alloc&) {
            catalog.Clear();  // no memory for the block: the built-in texts stay
        }
        CloseHandle(file);
    }
    // A dialog resource named RTL turns right-to-left on even when the loaded catalog did not.
    if (FindResourceW(nullptr, L"RTL", RT_DIALOG) != nullptr) catalog.right_to_left = true;
    if (catalog.right_to_left) SetProcessDefaultLayout(LAYOUT_RTL);
    if (!catalog.Empty()) SetStringOverride(CatalogOverride);
}

void ApplyDialogTexts(HWND dialog, const char* dialogName)
{
    const MessageCatalog& catalog = TheMessageCatalog();
    if (catalog.Empty()) return;
    // Control keys are grouped per dialog: for dialog "About" only keys beginning "$About:" apply.
    std::string prefix = std::string("$") + dialogName + ":";
    for (size_t i = 0; i < CATALOG_KEY_COUNT; ++i) {
        const CatalogKeyRow& row = CATALOG_KEY_TABLE[i];
        // Rows without a control id name no control and are skipped.
        if (row.id == CATALOG_NO_ID || std::string(row.key).compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::wstring* value = catalog.Find(row.key);
        if (value == nullptr) continue;
        // Catalog values longer than CATALOG_RESULT_MAX_CHARS are cut before being shown.
        std::wstring text = value->substr(0, CATALOG_RESULT_MAX_CHARS);
        SetDlgItemTextW(dialog, row.id, text.c_str());
    }
    std::wstring sizeText;
    DialogScale scale;
    // SIZE is applied only when the entry exists and parses; otherwise the dialog keeps its
    // designed size.
    bool scaled = catalog.LookupDialogItem(dialogName, "SIZE", &sizeText) &&
                  ParseDialogScale(sizeText.c_str(), &scale);
    if (scaled) ApplyScale(dialog, scale);
    std::wstring caption;
    if (catalog.LookupDialogItem(dialogName, "CAPTION", &caption))
        SetWindowTextW(dialog, caption.c_str());
}

// Always returns false, so the dialog's own procedure still handles every message. WM_SETFONT
// arrives before WM_INITDIALOG, so the mirrored layout is set before texts and scaling are
// applied.
bool CommonDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                      const char* dialogName)
{
    if (message == WM_SETFONT && TheMessageCatalog().right_to_left)
        SetWindowLongPtrW(dialog, GWL_EXSTYLE,
                          GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    if (message == WM_INITDIALOG) ApplyDialogTexts(dialog, dialogName);
    return false;
}
