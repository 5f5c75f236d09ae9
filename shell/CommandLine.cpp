// Command-line tokens and switches, the environment variables for started programs and the exit
// code rule. No <windows.h>: the module uses it on the system's command line, the tests natively.
#include "shell/CommandLine.h"

#include "platform/Format.h"
#include "platform/Memory.h"
#include "platform/Text.h"

const wchar_t* NextCommandToken(const wchar_t* text, wchar_t* out, size_t capacity)
{
    return NextCommandWord(text, out, capacity);
}

namespace {

wchar_t UpperAscii(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c;
}

}  // namespace

void ParseCommandLine(const wchar_t* commandLine, ShellState& state)
{
    // The token buffer may hold a password: it lives on the heap only as long as the parse and
    // is wiped before it is freed.
    wchar_t* token = new wchar_t[COMMAND_TOKEN_CAPACITY];
    const wchar_t* next = NextCommandToken(commandLine, nullptr, 0);  // the program name
    while (next != nullptr && (next = NextCommandToken(next, token, COMMAND_TOKEN_CAPACITY)) != nullptr) {
        if (token[0] != L'/' && token[0] != L'-') continue;
        wchar_t letter = UpperChar(token[1]);
        const wchar_t* value = token[1] != 0 ? token + 2 : token + 1;
        switch (letter) {
        case L'D':
            CopyBounded(state.preset_destination, value, PATH_CAPACITY);
            break;
        case L'E':
            // Exactly "-el": a longer token such as -ELX is some other switch, except
            // "-el:" followed by the name of the mapping that carries the first process's
            // state to the elevated copy.
            if (UpperAscii(token[2]) == L'L' && token[3] == 0) state.is_elevated_copy = true;
            if (UpperAscii(token[2]) == L'L' && token[3] == L':')
                CopyBounded(state.elevation_mapping, token + 4, ELEVATION_MAPPING_CAPACITY);
            break;
        case L'P':
            // An empty value clears the holder.
            state.global_password.Set(value);
            break;
        case L'S': {
            // Only the third character decides among the S forms.
            wchar_t third = UpperAscii(token[2]);
            if (third == 0 || third == L'1') {
                state.silent_mode = SILENT_HIDDEN;
                state.silent_from_command_line = true;
            } else if (third == L'2') {
                state.silent_mode = SILENT_AUTO;
                state.silent_from_command_line = true;
            } else if (third == L'P') {
                CopyBounded(state.setup_parameters, token + 3, PATH_CAPACITY);
            }
            break;
        }
        default:
            break;
        }
    }
    WipeMemory(token, COMMAND_TOKEN_CAPACITY * sizeof(wchar_t));
    delete[] token;
}

std::wstring WithoutPasswordSwitches(const wchar_t* commandLine)
{
    std::wstring result;
    const wchar_t* pos = commandLine != nullptr ? commandLine : L"";
    wchar_t* token = new wchar_t[COMMAND_TOKEN_CAPACITY];
    bool first = true;
    for (;;) {
        const wchar_t* spanStart = pos;
        const wchar_t* next = NextCommandToken(pos, token, COMMAND_TOKEN_CAPACITY);
        if (next == nullptr) {
            result.append(spanStart);
            break;
        }
        // The module's password switch as its users write it, -p<password>. Slash switches that
        // begin with p (/passive, /PROMPT) are the setup program's and reach it.
        bool isPassword = !first && token[0] == L'-' && (token[1] == L'p' || token[1] == L'P');
        if (!isPassword) result.append(spanStart, static_cast<size_t>(next - spanStart));
        first = false;
        pos = next;
    }
    WipeMemory(token, COMMAND_TOKEN_CAPACITY * sizeof(wchar_t));
    delete[] token;
    return result;
}

void SetCommandEnvironment(const wchar_t* commandLine, SetVariableFunction setVariable)
{
    // Every program the module starts inherits these variables: a password given with -p must
    // not travel with them, so its switch is left out of both.
    std::wstring published = WithoutPasswordSwitches(commandLine);
    const wchar_t* line = published.c_str();
    setVariable(L"sfxcmd", line);
    const wchar_t* rest = NextCommandToken(line, nullptr, COMMAND_TOKEN_CAPACITY);
    if (rest == nullptr) return;
    while (IsBlankChar(*rest)) rest++;
    setVariable(L"sfxpar", rest);
}

void FormatStartTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                     uint32_t second, uint32_t millisecond, wchar_t* out, size_t capacity)
{
    FormatText(out, capacity, L"%4d-%02d-%02d-%02d-%02d-%02d-%03d", year, month, day, hour, minute, second,
               millisecond);
}

int32_t ComputeExitCode(int32_t errorCode, const ShellState& state)
{
    if (!state.setup_code_mode) return errorCode;
    if (state.setup_exit_known)
        return state.setup_code_offset > 0 ? state.setup_exit_max + state.setup_code_offset : state.setup_exit_max;
    if (state.setup_code_offset < 0) return errorCode - state.setup_code_offset;
    return errorCode;
}
