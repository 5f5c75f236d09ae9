// Writes the resource-attack archives into the current folder for the tool's shell test and
// for measuring the tool on them: stepped.zof (solid, the dictionary stepping up to the largest
// this build can hold) and kdfbomb.zof (twelve entries of 1 KB, each salt at the largest
// derivation count; made for the password "right", which no entry accepts).
#include <cstdio>

#include "tests/support/HostileArchives.h"

namespace {

bool Save(const char* name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main()
{
    bool ok = Save("stepped.zof", BuildSteppedArchive(LargestTestDictionaryExponent())) &&
              Save("kdfbomb.zof", BuildKeyDerivationBomb(12, L"right"));
    if (!ok) std::fprintf(stderr, "hostile_archives: cannot write the archives\n");
    return ok ? 0 : 1;
}
