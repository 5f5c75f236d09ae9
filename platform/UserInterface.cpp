// The silent sink and the process-wide current interface.
#include "platform/UserInterface.h"

#include <atomic>

int32_t UserInterface::ShowMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style)
{
    // Nobody can answer: take the button that changes nothing.
    switch (style & UI_MB_BUTTONS_MASK) {
    case UI_MB_OKCANCEL:
    case UI_MB_YESNOCANCEL:
    case UI_MB_RETRYCANCEL:
        return UI_IDCANCEL;
    case UI_MB_YESNO:
        return UI_IDNO;
    default:
        return UI_IDOK;
    }
}

namespace {

UserInterface silentSink;
std::atomic<UserInterface*> current{&silentSink};

}  // namespace

UserInterface& CurrentInterface()
{
    return *current.load();
}

UserInterface* SetCurrentInterface(UserInterface* ui)
{
    UserInterface* previous = current.exchange(ui != nullptr ? ui : &silentSink);
    return previous == &silentSink ? nullptr : previous;
}
