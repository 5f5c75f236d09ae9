// The last system error is errno on POSIX; its text comes from strerror_r.
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Text.h"

const uint32_t SYSTEM_ERROR_LOCK_VIOLATION = ENOLCK;
const uint32_t SYSTEM_ERROR_FILE_NOT_FOUND = ENOENT;

uint32_t LastSystemError()
{
    return static_cast<uint32_t>(errno);
}

void SetLastSystemError(uint32_t code)
{
    errno = static_cast<int>(code);
}

namespace {

// strerror_r has two forms; both overloads take the result of whichever the library provides.
[[maybe_unused]] const char* ErrorTextResult(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* ErrorTextResult(const char* result, const char*) { return result; }

}  // namespace

bool SystemErrorTextFor(uint32_t code, wchar_t* buffer, size_t size)
{
    if (buffer == nullptr || size == 0 || code == 0) return false;
    char text[256] = {};
    const char* result = ErrorTextResult(strerror_r(static_cast<int>(code), text, sizeof text), text);
    if (result == nullptr || result[0] == 0) return false;
    std::wstring wide = FromUtf8(result);
    CopyBounded(buffer, wide.c_str(), size);
    return true;
}

void KeepSystemAwake()
{
    // No portable way to hold off sleep; long work on POSIX relies on the session's settings.
}
