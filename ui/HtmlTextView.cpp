// The text view of the start and license dialogs: the system's browser control hosted in a
// child window that covers a placeholder control, showing the script's text as HTML. Where the
// control cannot be made, cannot navigate or cannot load the document, the placeholder itself
// shows the text converted to plain text (the conversions are ui/portable/HtmlText.cpp).
// The browser works on this GUI thread; its events arrive through the dialogs' message loops.
#include "ui/HtmlSite.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>

#include <cstring>

#include "ui/ModuleUi.h"
#include "ui/portable/HtmlText.h"

namespace {

const wchar_t VIEW_CLASS_NAME[] = L"ZofHtmlClassName";
// The class of the browser engine's HTML document.
const CLSID HTML_DOCUMENT_CLASS = {
    0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
// The three bytes that mark the document as UTF-8.
constexpr unsigned char UTF8_BOM[3] = {0xEF, 0xBB, 0xBF};
// Worst case of UTF-8 bytes per UTF-16 unit in the document buffer, and the room for the
// mark and a terminator.
constexpr size_t UTF8_BYTES_PER_UNIT = 6;
constexpr size_t UTF8_EXTRA_BYTES = 9;

template <typename T>
void ReleaseInterface(T*& object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

template <typename T>
T* Query(IUnknown* object, REFIID iid)
{
    T* result = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&result))))
        return nullptr;
    return result;
}

}  // namespace

// --- HtmlSite ------------------------------------------------------------------------------

STDMETHODIMP HtmlSite::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
        *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite))
        *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
        *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
        *out = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_IDocHostUIHandler))
        *out = static_cast<IDocHostUIHandler*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) HtmlSite::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references)); }

STDMETHODIMP_(ULONG) HtmlSite::Release()
{
    LONG left = InterlockedDecrement(&references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP HtmlSite::GetContainer(IOleContainer** container)
{
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP HtmlSite::GetWindow(HWND* out)
{
    if (out == nullptr) return E_POINTER;
    *out = window;
    return IsWindow(window) ? S_OK : S_FALSE;
}

STDMETHODIMP HtmlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                        LPRECT positionRect, LPRECT clipRect,
                                        LPOLEINPLACEFRAMEINFO frameInfo)
{
    if (frame != nullptr) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document != nullptr) *document = nullptr;
    RECT client = {};
    GetClientRect(window, &client);
    if (positionRect != nullptr) *positionRect = client;
    if (clipRect != nullptr) *clipRect = client;
    if (frameInfo != nullptr) {
        frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = window;
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

STDMETHODIMP HtmlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP HtmlSite::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (info == nullptr) return E_POINTER;
    info->cbSize = sizeof(DOCHOSTUIINFO);
    info->dwFlags = HOST_DPI_AWARE;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

STDMETHODIMP HtmlSite::GetExternal(IDispatch** out)
{
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
}

STDMETHODIMP HtmlSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out)
{
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
}

STDMETHODIMP HtmlSite::FilterDataObject(IDataObject*, IDataObject** out)
{
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
}

// --- BrowserEventSink ------------------------------------------------------------------------

STDMETHODIMP BrowserEventSink::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) BrowserEventSink::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references));
}

STDMETHODIMP_(ULONG) BrowserEventSink::Release()
{
    LONG left = InterlockedDecrement(&references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP BrowserEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    if (ids != nullptr && count > 0) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP BrowserEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                      EXCEPINFO*, UINT*)
{
    if (id == EVENT_DOCUMENT_COMPLETE && view != nullptr) view->OnDocumentComplete();
    return S_OK;
}

// --- HtmlTextView ----------------------------------------------------------------------------

HtmlTextView::HtmlTextView() : sink(new BrowserEventSink(this)) {}

HtmlTextView::~HtmlTextView()
{
    // The views live until the process ends; by then Clear has released the browser (while
    // OLE was still running) and only the sink, our own object, is left.
    ReleaseInterface(sink);
}

LRESULT CALLBACK HtmlTextView::ViewWindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_CREATE) {
        auto* view = reinterpret_cast<HtmlTextView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (view != nullptr) view->SetUpBrowser(window);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void HtmlTextView::Create(HINSTANCE newInstance, HWND newPlaceholder, const std::wstring& newText)
{
    placeholder = newPlaceholder;
    if (placeholder != nullptr) ShowWindow(placeholder, SW_HIDE);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_SAVEBITS | CS_OWNDC | CS_DBLCLKS;
    windowClass.lpfnWndProc = ViewWindowProc;
    windowClass.hInstance = newInstance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = VIEW_CLASS_NAME;
    RegisterClassExW(&windowClass);  // already registered by an earlier view: that one serves
    instance = newInstance;

    text = newText;
    if (placeholder == nullptr) return;
    RECT area = {};
    GetWindowRect(placeholder, &area);
    HWND parent = GetParent(placeholder);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    DestroyViewWindow();
    // A view made again (the license dialog makes one per showing) lets go of the control it
    // hosted before; its window went with the earlier dialog.
    ReleaseBrowser();

    window = CreateWindowExW(0, VIEW_CLASS_NAME, nullptr, WS_CHILD, area.left + 1, area.top,
                             area.right - area.left - 2, area.bottom - area.top, parent, nullptr,
                             instance, this);
    if (browser != nullptr && window != nullptr) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    } else if (!text.empty()) {
        ShowPlainText();
    }
}

// The browser control can exist without the engine that renders its documents (then no
// document ever completes and the view would stay blank): the engine's document class must be
// there too, or the view shows the plain text.
bool HtmlEngineAvailable()
{
    IUnknown* document = nullptr;
    if (FAILED(CoCreateInstance(HTML_DOCUMENT_CLASS, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&document))))
        return false;
    document->Release();
    return true;
}

void HtmlTextView::SetUpBrowser(HWND viewWindow)
{
    site = new HtmlSite(viewWindow);
    if (!HtmlEngineAvailable()) return;
    CLSID browserClass;
    if (FAILED(CLSIDFromString(L"Shell.Explorer", &browserClass))) return;
    IUnknown* control = nullptr;
    if (FAILED(CoCreateInstance(browserClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&control))))
        return;
    site->control = control;
    IOleObject* object = Query<IOleObject>(control, IID_IOleObject);
    if (object == nullptr) return;
    object->SetClientSite(site);
    if (IPersistStreamInit* persist = Query<IPersistStreamInit>(control, IID_IPersistStreamInit)) {
        persist->InitNew();
        persist->Release();
    }
    for (LONG verb : {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE})
        object->DoVerb(verb, nullptr, site, 0, viewWindow, &site->position);
    object->Release();

    browser = Query<IWebBrowser2>(control, IID_IWebBrowser2);
    if (browser == nullptr) return;
    if (sink == nullptr) sink = new BrowserEventSink(this);
    if (auto* container = Query<IConnectionPointContainer>(browser, IID_IConnectionPointContainer)) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
            point->Advise(sink, &sink_cookie);
            point->Release();
        }
        container->Release();
    }
    written = false;
    VARIANT empty;
    VariantInit(&empty);
    BSTR target = SysAllocString(url.empty() ? L"about:blank" : url.c_str());
    HRESULT navigated = browser->Navigate(target, &empty, &empty, &empty, &empty);
    SysFreeString(target);
    // A control that cannot even start to navigate will never load the text: the view then
    // shows it as plain text, as it does without a control.
    if (FAILED(navigated)) ReleaseBrowser();
}

void HtmlTextView::OnDocumentComplete()
{
    if (url.empty() && !written) WriteDocument(text);
    written = true;
    if (activate_after_load && site != nullptr && site->control != nullptr) {
        if (IOleObject* object = Query<IOleObject>(site->control, IID_IOleObject)) {
            object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, window, &site->position);
            object->Release();
        }
    }
}

void HtmlTextView::WriteDocument(const std::wstring& source)
{
    if (browser == nullptr) return;
    std::wstring document = ComposeDocument(source);
    size_t bytes = document.size() * UTF8_BYTES_PER_UNIT + UTF8_EXTRA_BYTES;
    bool loaded = false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (memory != nullptr) {
        if (auto* target = static_cast<unsigned char*>(GlobalLock(memory))) {
            int written8 = document.empty() ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, document.data(),
                                                 static_cast<int>(document.size()),
                                                 reinterpret_cast<char*>(target) + 3,
                                                 static_cast<int>(bytes - 3), nullptr, nullptr);
            // Without a conversion the memory starts with a zero byte: an empty document.
            if (written8 > 0) std::memcpy(target, UTF8_BOM, sizeof(UTF8_BOM));
            GlobalUnlock(memory);
        }
        IStream* stream = nullptr;
        if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
            IDispatch* htmlDocument = nullptr;
            if (SUCCEEDED(browser->get_Document(&htmlDocument)) && htmlDocument != nullptr) {
                if (auto* persist = Query<IPersistStreamInit>(htmlDocument, IID_IPersistStreamInit)) {
                    loaded = SUCCEEDED(persist->InitNew()) && SUCCEEDED(persist->Load(stream));
                    persist->Release();
                }
                htmlDocument->Release();
            }
            stream->Release();  // frees the memory too
        } else {
            GlobalFree(memory);
        }
    }
    if (!loaded) {
        if (window != nullptr) SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER);
        ShowPlainText();
    }
}

void HtmlTextView::ShowPlainText()
{
    if (placeholder == nullptr) return;
    std::wstring plain = HtmlToPlainText(text);
    SetWindowTextW(placeholder, plain.c_str());
    ShowWindow(placeholder, SW_SHOW);
}

void HtmlTextView::DestroyViewWindow()
{
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    window = nullptr;
}

void HtmlTextView::ReleaseBrowser()
{
    if (browser != nullptr && sink_cookie != 0) {
        if (auto* container = Query<IConnectionPointContainer>(browser, IID_IConnectionPointContainer)) {
            IConnectionPoint* point = nullptr;
            if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
                point->Unadvise(sink_cookie);
                point->Release();
            }
            container->Release();
        }
    }
    sink_cookie = 0;
    ReleaseInterface(browser);
    if (site != nullptr) {
        if (IUnknown* control = site->control) {
            if (IOleObject* object = Query<IOleObject>(control, IID_IOleObject)) {
                object->Close(OLECLOSE_NOSAVE);
                object->SetClientSite(nullptr);
                object->Release();
            }
            if (auto* inPlace = Query<IOleInPlaceObject>(control, IID_IOleInPlaceObject)) {
                inPlace->UIDeactivate();
                inPlace->InPlaceDeactivate();
                inPlace->Release();
            }
            control->Release();
            site->control = nullptr;
        }
        ReleaseInterface(site);
    }
}

void HtmlTextView::Clear()
{
    ReleaseBrowser();
    ReleaseInterface(sink);
    text.clear();
    text.shrink_to_fit();
    placeholder = nullptr;
    window = nullptr;  // destroyed with its dialog by now
    written = false;
}

HtmlTextView& TheTextView()
{
    static HtmlTextView view;
    return view;
}

HtmlTextView& TheLicenseView()
{
    static HtmlTextView view;
    return view;
}
