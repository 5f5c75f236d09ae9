// Text conversions of the start and license dialogs' text view: deciding whether a script text is
// HTML, turning plain text into simple HTML for a browser view, and turning HTML into the plain
// text shown in the dialog's own edit control when no browser view is available.
// Portable and window-free; the view window itself is ui/HtmlTextView.cpp.
#pragma once
#include <string>

// True when the text holds a closing tag: "</" with ">" at most 19 characters after the "<".
bool LooksLikeHtml(const std::wstring& text);

// Plain text to HTML for the browser view: a style line first, k >= 2 consecutive CR LF pairs
// become k - 1 "<br>", and every further space of a run becomes "&nbsp;".
std::wstring PlainTextToHtml(const std::wstring& text);

// HTML (or plain text) to the text shown in an edit control: tags and style sheets removed,
// "</p>" and "<br>" turned into line breaks, entities dropped, runs of spaces folded to one.
std::wstring HtmlToPlainText(const std::wstring& text);

// The document the browser view loads for a text: "<html>", a head declaring UTF-8, then the
// text's own html element without its opening tag (when the text, after leading spaces, starts
// with one) or the whole text closed by "</html>"; a text that is not HTML then goes through
// PlainTextToHtml as a whole.
std::wstring ComposeDocument(const std::wstring& text);
