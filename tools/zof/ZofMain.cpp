// Entry point of the zof tool. On Windows the arguments arrive as UTF-16 (wmain, -municode);
// elsewhere as UTF-8 bytes, converted to the UTF-16 units the engine works with.
#include <string>
#include <vector>

#include "crypto/Blake2spDigest.h"
#include "crypto/Crc32.h"
#include "platform/Text.h"
#include "tools/zof/ZofTool.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    InitCrc32Tables();
    InstallBlake2spDigest();
    std::vector<std::wstring> args(argv + 1, argv + argc);
    return RunZof(args);
}
#else
int main(int argc, char** argv)
{
    InitCrc32Tables();
    InstallBlake2spDigest();
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; i++) args.push_back(FromUtf8(argv[i]));
    return RunZof(args);
}
#endif
