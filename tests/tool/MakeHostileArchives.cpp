// Writes the resource-attack archives into the current folder for the tool's shell test and
// for measuring the tool on them: stepped.zof (solid, the dictionary stepping up to the largest
// this build can hold) and kdfbomb.zof (twelve entries of 1 KB, each salt at the largest
// derivation count; made for the password "right", which no entry accepts) and rofolder.zof
// (a folder entry marked read-only with a file inside it, as another packer may store one:
// `zof a` itself never marks folders read-only).
#include <cstdio>

#include "encode/ArchiveWriter.h"
#include "platform/Directory.h"
#include "tests/support/HostileArchives.h"

namespace {

bool Save(const char* name, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> BuildReadOnlyFolderArchive()
{
    ArchiveWriterOptions options;
    options.level = 0;
    MemoryArchiveSink sink;
    ArchiveWriter writer(sink);
    writer.Begin(options);
    WriterEntry folder;
    folder.name = L"rosrc/locked";
    folder.attributes = ATTRIBUTE_READONLY;
    writer.AddDirectory(folder);
    WriterEntry file;
    file.name = L"rosrc/locked/f.txt";
    const uint8_t text[] = {'i', 'n', '\n'};
    writer.AddFile(file, text, sizeof(text));
    writer.Finish();
    return sink.bytes;
}

}  // namespace

int main()
{
    bool ok = Save("stepped.zof", BuildSteppedArchive(LargestTestDictionaryExponent())) &&
              Save("kdfbomb.zof", BuildKeyDerivationBomb(12, L"right")) &&
              Save("rofolder.zof", BuildReadOnlyFolderArchive());
    if (!ok) std::fprintf(stderr, "hostile_archives: cannot write the archives\n");
    return ok ? 0 : 1;
}
