// The text view's Windows side: the site's and the sink's COM plumbing (interfaces, identity,
// reference counts, the fixed answers) and the view over a placeholder control. Wine has no
// browser engine here, so the view's plain-text fallback is what runs; with a browser the view
// window must cover the placeholder instead.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdio>

#include "ui/HtmlSite.h"
#include "ui/ModuleUi.h"

namespace {

struct OleScope {
    OleScope() { OleInitialize(nullptr); }
    ~OleScope() { OleUninitialize(); }
};

HWND MakeWindow(const wchar_t* className, DWORD style, HWND parent, int x, int y, int w, int h)
{
    return CreateWindowExW(0, className, L"", style, x, y, w, h, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(HtmlSite, InterfacesIdentityAndReferenceCounts)
{
    // Without a display (the unit tests run without one) no window can be made; the site's
    // plumbing is checked all the same, and its window answers only where one exists.
    HWND window = MakeWindow(L"STATIC", WS_POPUP, nullptr, 0, 0, 200, 100);
    if (window == nullptr) std::printf("no display: the site's window checks are skipped\n");
    HtmlSite* site = new HtmlSite(window);
    void* unknown = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IOleClientSite*>(site));
    struct {
        const IID* iid;
        void* expected;
    } CASES[] = {
        {&IID_IOleClientSite, static_cast<IOleClientSite*>(site)},
        {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site)},
        {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site)},
        {&IID_IDispatch, static_cast<IDispatch*>(site)},
        {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(site)},
    };
    ULONG count = 2;  // the first reference and the IUnknown above
    for (auto& c : CASES) {
        void* out = nullptr;
        ASSERT_EQ(site->QueryInterface(*c.iid, &out), S_OK) << &c - CASES;
        EXPECT_EQ(out, c.expected) << &c - CASES;
        // Every interface leads back to the same IUnknown.
        void* back = nullptr;
        ASSERT_EQ(static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, &back), S_OK);
        EXPECT_EQ(back, unknown);
        EXPECT_EQ(static_cast<IUnknown*>(back)->Release(), count + 1);
        EXPECT_EQ(static_cast<IUnknown*>(out)->AddRef(), count + 2);
        EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), count + 1);
        ++count;  // the interface stays held until the end
    }
    void* none = &none;
    EXPECT_EQ(site->QueryInterface(IID_IOleObject, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(site->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);

    // The fixed answers the control gets.
    HWND got = nullptr;
    EXPECT_EQ(site->GetWindow(&got), window != nullptr ? S_OK : S_FALSE);
    EXPECT_EQ(got, window);
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(&got);
    RECT position = {}, clip = {};
    OLEINPLACEFRAMEINFO info = {};
    ASSERT_EQ(site->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
    EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site));
    EXPECT_EQ(document, nullptr);
    if (window != nullptr) {
        EXPECT_EQ(position.right, 200);
        EXPECT_EQ(clip.bottom, 100);
    }
    EXPECT_EQ(info.hwndFrame, window);
    EXPECT_FALSE(info.fMDIApp);
    EXPECT_EQ(info.cAccelEntries, 0u);
    EXPECT_EQ(frame->Release(), count);  // the context added one
    DOCHOSTUIINFO host = {};
    EXPECT_EQ(site->GetHostInfo(&host), S_OK);
    EXPECT_EQ(host.dwFlags, 0x40000000u);
    EXPECT_EQ(host.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"anything");
    EXPECT_EQ(site->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(site->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    IDispatch* external = reinterpret_cast<IDispatch*>(&got);
    EXPECT_EQ(site->GetExternal(&external), S_FALSE);
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(site->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(site->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(site->TranslateAccelerator(nullptr, nullptr, 0), S_FALSE);
    EXPECT_EQ(site->TranslateAccelerator(nullptr, 0), S_OK);
    EXPECT_EQ(site->EnableModeless(TRUE), E_NOTIMPL);
    IOleContainer* container = reinterpret_cast<IOleContainer*>(&got);
    EXPECT_EQ(site->GetContainer(&container), E_NOINTERFACE);
    EXPECT_EQ(container, nullptr);

    // A window that is gone is still named, but no longer confirmed.
    DestroyWindow(window);
    EXPECT_EQ(site->GetWindow(&got), S_FALSE);

    // Releasing every reference frees the site: the counts come down to zero.
    for (auto& c : CASES) static_cast<IUnknown*>(c.expected)->Release();
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 1u);
    EXPECT_EQ(site->Release(), 0u);
}

TEST(BrowserEventSink, OnlyAFinishedDocumentReachesTheView)
{
    HtmlTextView view;
    BrowserEventSink* sink = new BrowserEventSink(&view);
    void* out = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IDispatch, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDispatch*>(sink));
    EXPECT_EQ(sink->QueryInterface(IID_IOleClientSite, &out), E_NOINTERFACE);
    EXPECT_EQ(sink->Release(), 1u);
    // Another event changes nothing; the finished document is written once (here: without a
    // browser, nothing is written, but the view counts it as done).
    EXPECT_EQ(sink->Invoke(250, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_FALSE(view.Written());
    EXPECT_EQ(sink->Invoke(259, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(view.Written());
    EXPECT_EQ(sink->Release(), 0u);
}

TEST(HtmlTextView, CoversThePlaceholderOrShowsThePlainText)
{
    OleScope ole;
    HWND parent = MakeWindow(L"STATIC", WS_POPUP, nullptr, 0, 0, 400, 300);
    HWND placeholder = MakeWindow(L"EDIT", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY,
                                  parent, 10, 20, 300, 200);
    if (placeholder == nullptr) GTEST_SKIP() << "no display: no windows can be made here";
    HtmlTextView view;
    view.Create(GetModuleHandleW(nullptr), placeholder,
                L"<p>Hello &amp; welcome</p><p>Second <b>line</p>");
    HWND window = FindWindowExW(parent, nullptr, L"ZofHtmlClassName", nullptr);
    ASSERT_NE(window, nullptr) << "no view window";
    RECT area = {};
    GetWindowRect(window, &area);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    EXPECT_EQ(area.left, 11);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right - area.left, 298);
    EXPECT_EQ(area.bottom - area.top, 200);
    if (view.HasBrowser()) {
        std::printf("a browser control exists here: the view window covers the placeholder\n");
        EXPECT_TRUE(IsWindowVisible(window) || !IsWindowVisible(parent));
        EXPECT_FALSE(GetWindowLongW(placeholder, GWL_STYLE) & WS_VISIBLE);
    } else {
        std::printf("no browser control here: the placeholder shows the plain text\n");
        wchar_t shown[256] = {};
        GetWindowTextW(placeholder, shown, 256);
        EXPECT_EQ(std::wstring(shown), L"Hello welcome\r\n\r\nSecond line\r\n\r\n");
        EXPECT_TRUE(GetWindowLongW(placeholder, GWL_STYLE) & WS_VISIBLE);
    }
    // The log takes over: the view window goes, a second view over the same place works too.
    view.DestroyViewWindow();
    EXPECT_FALSE(IsWindow(window));
    view.Create(GetModuleHandleW(nullptr), placeholder, L"plain   text");
    if (!view.HasBrowser()) {
        wchar_t shown[64] = {};
        GetWindowTextW(placeholder, shown, 64);
        EXPECT_EQ(std::wstring(shown), L"plain text");
    }
    view.Clear();
    DestroyWindow(parent);
}

}  // namespace
#endif  // _WIN32
