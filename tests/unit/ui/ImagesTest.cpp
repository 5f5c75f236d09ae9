// The logo pictures (Windows only): PNG decoding and its refusals, the two ways of scaling and
// the resolution arithmetic at the screen's resolution.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "platform/win32/WinInclude.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <vector>

#include "ui/ModuleUi.h"

namespace {

// 4 x 2 pixels, RGB: two red columns, then two blue ones.
const unsigned char SMALL_PNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xF0,
    0xCA, 0xEA, 0x34, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0x00, 0x44, 0x60, 0xE2, 0x3F, 0x03, 0x32, 0x07, 0x00, 0x67, 0xB2, 0x07, 0xF9,
    0x43, 0x63, 0x9A, 0x67, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
    0x82};

// A complete 2 x 2 BMP file: a picture GDI+ decodes, but not a PNG.
std::vector<unsigned char> SmallBmp()
{
    // Builds a bottom-up 2 x 2 uncompressed 32-bit file. Every byte starts as 0x80, and then both
    // headers are copied over the front.
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    // 2 rows x 2 pixels x 4 bytes = 16 bytes of pixel data.
    const DWORD pixels = 2 * 4 * 2;  // two rows of two 32-bit pixels
    file.bfType = 0x4D42;
    // The pixels start right after both headers, and the file size adds the 16 pixel bytes.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + pixels;
    info.biSize = sizeof(info);
    info.biWidth = 2;
    info.biHeight = 2;
    info.biPlanes = 1;
    info.biBitCount = 32;
    std::vector<unsigned char> bytes(file.bfSize, 0x80);
    std::memcpy(bytes.data(), &file, sizeof(file));
    std::memcpy(bytes.data() + sizeof(file), &info, sizeof(info));
    return bytes;
}

struct Size {
    int width = 0;
    int height = 0;
};
// The absolute height is taken because top-down bitmaps report a negative height. A failed
// GetObjectW, as with a null handle, gives 0 x 0.
Size SizeOf(HBITMAP bitmap)
{
    BITMAP info = {};
    if (GetObjectW(bitmap, sizeof(info), &info) == 0) return {};
    return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

// The old object is selected back before DeleteDC, so the bitmap is free again for later
// DeleteObject calls.
COLORREF PixelAt(HBITMAP bitmap, int x, int y)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colour;
}

class Images : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM comes first and GDI+ second, with the token kept for GdiplusShutdown. TearDown
        // undoes them in reverse order.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override
    {
        Gdiplus::GdiplusShutdown(token);
        CoUninitialize();
    }
    ULONG_PTR token = 0;
};

TEST_F(Images, DecodesPngAndRefusesEverythingElse)
{
    // The decoded picture must be 4 x 2, with pixel (0,0) red and (3,1) blue, as the comment on
    // SMALL_PNG says.
    HBITMAP decoded = DecodePng(SMALL_PNG, sizeof(SMALL_PNG));
    ASSERT_NE(decoded, nullptr);
    Size size = SizeOf(decoded);
    EXPECT_EQ(size.width, 4);
    EXPECT_EQ(size.height, 2);
    EXPECT_EQ(PixelAt(decoded, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(decoded, 3, 1), RGB(0, 0, 255));
    DeleteObject(decoded);

    std::vector<unsigned char> bmp = SmallBmp();
    std::vector<unsigned char> truncated(SMALL_PNG, SMALL_PNG + 40);
    std::vector<unsigned char> garbage(200, 0xA5);
    // Each input must yield null: another picture format, a cut file, noise, too few bytes, and a
    // null pointer with size 0.
    struct {
        const char* what;
        const unsigned char* bytes;
        size_t size;
    } REFUSED[] = {
        {"a BMP picture", bmp.data(), bmp.size()},
        {"a cut PNG", truncated.data(), truncated.size()},
        {"noise", garbage.data(), garbage.size()},
        {"the signature alone", SMALL_PNG, 8},
        {"seven bytes", SMALL_PNG, 7},
        {"nothing", nullptr, 0},
    };
    for (auto& c : REFUSED) EXPECT_EQ(DecodePng(c.bytes, c.size), nullptr) << c.what;
}

TEST_F(Images, ScalingKeepsTheAspectRatioAndTheColours)
{
    HBITMAP source = DecodePng(SMALL_PNG, sizeof(SMALL_PNG));
    ASSERT_NE(source, nullptr);
    struct {
        int width, height;  // asked
        // The source is 4 x 2. Asking for 8 x 100 keeps the width and brings the height to 8 / 2 =
        // 4, and asking for 6 x 2 expects exactly 6 x 2.
        int outWidth, outHeight;
    } CASES[] = {
        {8, 4, 8, 4},
        {8, 100, 8, 4},  // the height is cut to keep 2:1
        {6, 2, 6, 2},    // a smaller height stays
    };
    for (auto& c : CASES) {
        for (bool stretch : {false, true}) {
            // Both scaling functions must give the same sizes for every case.
            HBITMAP scaled = stretch ? StretchBitmap(source, c.width, c.height)
                                     : ScaleBitmap(source, c.width, c.height);
            ASSERT_NE(scaled, nullptr);
            // A new bitmap is required, so deleting scaled never deletes source.
            ASSERT_NE(scaled, source) << "scaling gave the source back";
            Size size = SizeOf(scaled);
            EXPECT_EQ(size.width, c.outWidth) << c.width << " stretch " << stretch;
            EXPECT_EQ(size.height, c.outHeight) << c.height << " stretch " << stretch;
            // Far from the colour border the picture keeps its colours.
            COLORREF left = PixelAt(scaled, 0, 0);
            COLORREF right = PixelAt(scaled, size.width - 1, size.height - 1);
            EXPECT_GT(GetRValue(left), 200) << stretch;
            EXPECT_LT(GetBValue(left), 60) << stretch;
            EXPECT_GT(GetBValue(right), 200) << stretch;
            EXPECT_LT(GetRValue(right), 60) << stretch;
            DeleteObject(scaled);
        }
    }
    // No bitmap: nothing to scale.
    EXPECT_EQ(ScaleBitmap(nullptr, 8, 4), nullptr);
    DeleteObject(source);
}

TEST_F(Images, ResolutionArithmetic)
{
    HDC screen = GetDC(nullptr);
    int x = GetDeviceCaps(screen, LOGPIXELSX);
    int y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Values are scaled against a 96-pixel inch with integer division. At 144 DPI, 93 * 144 / 96 =
    // 139.
    EXPECT_EQ(ScaleX(93), 93 * x / 96);
    EXPECT_EQ(ScaleY(279), 279 * y / 96);
    // High DPI means more than 124 percent on either axis. At 120 DPI that is 125, so true, and at
    // 96 it is 100, so false.
    EXPECT_EQ(IsHighDpi(), x * 100 / 96 > 124 || y * 100 / 96 > 124);
    // This program carries no logo resources: no logo, and nothing fails.
    TheModuleHandles().instance = GetModuleHandleW(nullptr);
    EXPECT_EQ(LoadLogo(), nullptr);
}

}  // namespace
#endif  // _WIN32
