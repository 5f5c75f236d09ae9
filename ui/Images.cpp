// The logo beside the start and license dialogs: PNG resource 101 decoded with GDI+ into a
// bitmap (transparent parts on white), or a BITMAP resource 101 when the module carries one.
// Scaling for screens above normal resolution belongs here too; at normal resolution the
// picture is shown as decoded, which is what RescaleStaticBitmaps leaves alone.
#include "platform/win32/WinInclude.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>

#include "resources/Resource.h"
#include "ui/ModuleUi.h"

namespace {

HBITMAP LoadPngResource(int id)
{
    HINSTANCE instance = TheModuleHandles().instance;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), L"PNG");
    if (found == nullptr) return nullptr;
    DWORD size = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy == nullptr) return nullptr;
    void* target = GlobalLock(copy);
    if (target == nullptr) {
        GlobalFree(copy);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(copy);
    HBITMAP result = nullptr;
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(copy, FALSE, &stream))) {
        Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromStream(stream, FALSE);
        if (bitmap != nullptr && bitmap->GetLastStatus() == Gdiplus::Ok)
            bitmap->GetHBITMAP(Gdiplus::Color(255, 255, 255), &result);
        delete bitmap;
        stream->Release();
    }
    GlobalFree(copy);
    return result;
}

}  // namespace

HBITMAP LoadLogo()
{
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(TheModuleHandles().instance,
                                                     MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0,
                                                     0, LR_DEFAULTCOLOR));
    if (bitmap == nullptr) bitmap = LoadPngResource(IDB_LOGO);
    return bitmap;
}

void RescaleStaticBitmaps(HWND dialog)
{
    // Bitmaps are shown at their decoded size; rescaling for high-resolution screens is done
    // here once the module scales its images.
}

ModuleHandles& TheModuleHandles()
{
    static ModuleHandles handles;
    return handles;
}
