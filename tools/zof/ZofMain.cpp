// Entry point of the zof tool. On Windows the arguments arrive as UTF-16 (wmain, -municode);
// elsewhere as UTF-8 bytes, converted to the UTF-16 units the engine works with.
#include <string>
#include <vector>

#include "crypto/Crc32.h"
#include "platform/Text.h"
#include "tools/zof/ToolMessages.h"
#include "tools/zof/ZofTool.h"

namespace {

// Overwrites the value of -p/-hp arguments in the process's own argument memory, so the
// password does not stay visible in the process listing for the whole run.
template <typename Char>
void HideArgumentPasswords(int argc, Char** argv)
{
    for (int i = 1; i < argc; i++) {
        Char* a = argv[i];
        size_t start = 0;
        if (a[0] == '-' && a[1] == 'h' && a[2] == 'p') start = 3;
        else if (a[0] == '-' && a[1] == 'p') start = 2;
        else continue;
        for (Char* p = a + start; *p != 0; p++) *p = 'x';
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    InitCrc32Tables();
    InstallToolMessages();
    std::vector<std::wstring> args(argv + 1, argv + argc);
    HideArgumentPasswords(argc, argv);
    return RunZof(args);
}
#else
int main(int argc, char** argv)
{
    InitCrc32Tables();
    InstallToolMessages();
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; i++) args.push_back(FromUtf8(argv[i]));
    HideArgumentPasswords(argc, argv);
    return RunZof(args);
}
#endif
