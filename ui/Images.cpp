// The logo beside the start and license dialogs and the scaling of dialog pictures for the
// screen's resolution. The module declares itself DPI aware, so nothing scales its pictures but
// this file: above normal resolution the logo comes from the larger PNG and is scaled to the
// normal logo's size times the screen's factor, and every bitmap of a static control is scaled
// the same way. Every failure degrades to the unscaled or a missing picture; nothing is reported.
#include "platform/win32/WinInclude.h"

#include <objidl.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <cstring>

#include "resources/Resource.h"
#include "ui/ModuleUi.h"

namespace {

// The resolution every dialog unit and picture size is designed for.
constexpr int NORMAL_PIXELS_PER_INCH = 96;
// ScaleX(100) or ScaleY(100) above this means a high-resolution screen (from 120 per inch on).
constexpr int HIGH_DPI_PERCENT_LIMIT = 124;
// Below this screen depth the pictures are stretched by GDI rather than resampled.
constexpr int FULL_COLOUR_BITS = 32;
// Bound of the walk over a dialog's children.
constexpr int MAX_DIALOG_CHILDREN = 512;
// A PNG stream starts with these eight bytes.
constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct ScreenResolution {
    int x = NORMAL_PIXELS_PER_INCH;
    int y = NORMAL_PIXELS_PER_INCH;
};

// Read once on first use: the screen's resolution does not change for this process.
const ScreenResolution& Resolution()
{
    static ScreenResolution resolution = [] {
        ScreenResolution r;
        HDC screen = GetDC(nullptr);
        if (screen != nullptr) {
            r.x = GetDeviceCaps(screen, LOGPIXELSX);
            r.y = GetDeviceCaps(screen, LOGPIXELSY);
            ReleaseDC(nullptr, screen);
        }
        return r;
    }();
    return resolution;
}

bool BitmapSize(HBITMAP bitmap, int* width, int* height)
{
    BITMAP info = {};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 || info.bmHeight == 0)
        return false;
    *width = info.bmWidth;
    *height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return true;
}

// The requested height cut so that the picture keeps its aspect ratio within width x height.
int KeepAspect(HBITMAP bitmap, int width, int height)
{
    int sourceWidth = 0;
    int sourceHeight = 0;
    if (!BitmapSize(bitmap, &sourceWidth, &sourceHeight)) return height;
    long long fitting = static_cast<long long>(width) * sourceHeight / sourceWidth;
    return fitting < height ? static_cast<int>(fitting) : height;
}

template <typename T>
void Release(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Resampling through the imaging component; null when any step fails.
HBITMAP ResampleWithWic(HBITMAP bitmap, int width, int height)
{
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* source = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICBitmapScaler* scaler = nullptr;
    HBITMAP result = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha,
                                                   &source)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down rows, as the scaler writes them
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        if (dib != nullptr) {
            const UINT stride = static_cast<UINT>(width) * 4;
            if (SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
                SUCCEEDED(scaler->Initialize(source, static_cast<UINT>(width),
                                             static_cast<UINT>(height),
                                             WICBitmapInterpolationModeFant)) &&
                SUCCEEDED(scaler->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height),
                                             static_cast<BYTE*>(bits))))
                result = dib;
            else
                DeleteObject(dib);
        }
    }
    Release(scaler);
    Release(converter);
    Release(source);
    Release(factory);
    return result;
}

bool IsStaticBitmapControl(HWND child)
{
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"STATIC") != 0) return false;
    LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    return (style & SS_TYPEMASK) == SS_BITMAP;
}

}  // namespace

int ScaleX(int value) { return value * Resolution().x / NORMAL_PIXELS_PER_INCH; }
int ScaleY(int value) { return value * Resolution().y / NORMAL_PIXELS_PER_INCH; }

bool IsHighDpi()
{
    return ScaleX(100) > HIGH_DPI_PERCENT_LIMIT || ScaleY(100) > HIGH_DPI_PERCENT_LIMIT;
}

HBITMAP DecodePng(const void* bytes, size_t size)
{
    // The logo resources are PNG by design; GDI+ would also take other picture formats
    // (metafiles among them), so anything else is refused here rather than decoded.
    if (bytes == nullptr || size < sizeof(PNG_SIGNATURE) ||
        std::memcmp(bytes, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) != 0)
        return nullptr;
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
        // Transparent parts become white, the dialogs' picture background.
        if (bitmap != nullptr && bitmap->GetLastStatus() == Gdiplus::Ok &&
            bitmap->GetHBITMAP(Gdiplus::Color(255, 255, 255), &result) != Gdiplus::Ok)
            result = nullptr;
        delete bitmap;
        stream->Release();
    }
    GlobalFree(copy);
    return result;
}

HBITMAP LoadPngResource(int id)
{
    HINSTANCE instance = TheModuleHandles().instance;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), L"PNG");
    if (found == nullptr) return nullptr;
    DWORD size = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) return nullptr;
    return DecodePng(bytes, size);
}

HBITMAP StretchBitmap(HBITMAP bitmap, int width, int height)
{
    height = KeepAspect(bitmap, width, height);
    int sourceWidth = 0;
    int sourceHeight = 0;
    if (width <= 0 || height <= 0 || !BitmapSize(bitmap, &sourceWidth, &sourceHeight))
        return nullptr;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return nullptr;
    HBITMAP result = CreateCompatibleBitmap(screen, width, height);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    if (result != nullptr && from != nullptr && to != nullptr) {
        HGDIOBJ oldFrom = SelectObject(from, bitmap);
        HGDIOBJ oldTo = SelectObject(to, result);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, sourceWidth, sourceHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from != nullptr) DeleteDC(from);
    if (to != nullptr) DeleteDC(to);
    ReleaseDC(nullptr, screen);
    return result;
}

HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int height)
{
    if (bitmap == nullptr) return nullptr;
    HDC screen = GetDC(nullptr);
    int depth = screen != nullptr ? GetDeviceCaps(screen, BITSPIXEL) : FULL_COLOUR_BITS;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (depth < FULL_COLOUR_BITS) {
        HBITMAP stretched = StretchBitmap(bitmap, width, height);
        return stretched != nullptr ? stretched : bitmap;
    }
    height = KeepAspect(bitmap, width, height);
    if (width <= 0 || height <= 0) return bitmap;
    HBITMAP scaled = ResampleWithWic(bitmap, width, height);
    return scaled != nullptr ? scaled : bitmap;
}

HBITMAP LoadLogo()
{
    HINSTANCE instance = TheModuleHandles().instance;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    bool fromPng = false;
    if (bitmap == nullptr) {
        bitmap = LoadPngResource(IDB_LOGO);
        fromPng = true;
    }
    if (bitmap == nullptr) return nullptr;
    int width = 0;
    int height = 0;
    if (!IsHighDpi() || !BitmapSize(bitmap, &width, &height)) return bitmap;
    if (fromPng) {
        HBITMAP large = LoadPngResource(IDB_LOGO_LARGE);
        if (large != nullptr) {
            DeleteObject(bitmap);
            bitmap = large;
        }
    }
    // The target is always the normal logo's size times the screen's factor, whichever
    // picture is scaled to it.
    HBITMAP scaled = ScaleBitmap(bitmap, ScaleX(width), ScaleY(height));
    if (scaled != bitmap) DeleteObject(bitmap);
    return scaled;
}

void RescaleStaticBitmaps(HWND dialog)
{
    if (!IsHighDpi()) return;
    HWND first = GetWindow(dialog, GW_CHILD);
    HWND child = first;
    for (int count = 0; child != nullptr && count < MAX_DIALOG_CHILDREN; ++count) {
        if (IsStaticBitmapControl(child)) {
            HBITMAP bitmap =
                reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
            int width = 0;
            int height = 0;
            if (bitmap != nullptr && BitmapSize(bitmap, &width, &height)) {
                HBITMAP scaled = ScaleBitmap(bitmap, ScaleX(width), ScaleY(height));
                if (scaled != bitmap) {
                    SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP,
                                 reinterpret_cast<LPARAM>(scaled));
                    DeleteObject(bitmap);
                }
            }
        }
        child = GetWindow(child, GW_HWNDNEXT);
        if (child == first) break;
    }
}

ModuleHandles& TheModuleHandles()
{
    static ModuleHandles handles;
    return handles;
}
