// Entry point of every test program. The win32 build links with -municode, so the entry is
// wmain there; both forms hand the arguments to GoogleTest unchanged.
#include <gtest/gtest.h>

#include "ui/portable/StringTable.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    testing::InitGoogleTest(&argc, argv);
    // The engine's messages show the module's texts, as in the module.
    InstallModuleMessageTexts();
    return RUN_ALL_TESTS();
}
