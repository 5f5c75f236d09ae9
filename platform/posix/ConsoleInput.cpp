// Hidden terminal input through termios: echo is switched off for one line and restored, the
// canonical line editing of the terminal stays on.
#include "platform/ConsoleInput.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/Memory.h"
#include "platform/Text.h"

namespace {

// Bytes of one typed line kept; a password holds at most 127 units of up to 3 UTF-8 bytes.
constexpr size_t LINE_BYTES = 1024;

void WriteError(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

bool StdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

bool ReadHiddenLine(const wchar_t* prompt, wchar_t* out, size_t capacity)
{
    if (capacity == 0) return false;
    out[0] = 0;
    if (!StdinIsTerminal()) return false;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the line end still moves the cursor on
    WriteError(ToUtf8(prompt));
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;

    char line[LINE_BYTES];
    size_t length = 0;
    bool ended = false;  // a line end was read
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (length < LINE_BYTES - 1) line[length++] = c;
    }
    line[length] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    bool ok = ended || length > 0;
    if (ok) DecodeUtf8(line, out, capacity);
    WipeMemory(line, sizeof line);
    return ok;
}
