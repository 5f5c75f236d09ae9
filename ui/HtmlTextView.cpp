// The text view of the start and license dialogs. This form shows the script's text converted
// to plain text in the placeholder control itself, which is also what a browser view falls back
// to when it cannot be made. A browser-hosting view takes the placeholder's place through the
// same three operations (Create, DestroyViewWindow, Clear), so the dialogs do not change.
#include "ui/ModuleUi.h"
#include "ui/portable/HtmlText.h"

void HtmlTextView::Create(HINSTANCE instance, HWND newPlaceholder, const std::wstring& newText)
{
    placeholder = newPlaceholder;
    text = newText;
    DestroyViewWindow();
    if (placeholder == nullptr || text.empty()) return;
    std::wstring plain = HtmlToPlainText(text);
    SetWindowTextW(placeholder, plain.c_str());
    ShowWindow(placeholder, SW_SHOW);
}

void HtmlTextView::DestroyViewWindow()
{
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    window = nullptr;
}

void HtmlTextView::Clear()
{
    text.clear();
    text.shrink_to_fit();
    placeholder = nullptr;
    window = nullptr;  // destroyed with its dialog by now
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
