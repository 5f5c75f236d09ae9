// What encryption costs at extraction: the same files packed into the same archive twice, once
// plain and once with encrypted data (and once with encrypted headers too), each tested by the
// engine (decode, decrypt, checksum; nothing written, so the disk does not blur the figure).
// Printed as throughput and as the ratio encrypted / plain from one run.
//   zofcryptbench FILE...
// The encrypted archives use the writer's default key derivation count, whose one-off cost per
// archive is part of the measured time, as it is for a user.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/ArchiveWriter.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"

namespace {

using Bytes = std::vector<uint8_t>;

const wchar_t PASSWORD[] = L"benchmark password";

bool ReadFile(const char* path, Bytes& data)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) != 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

bool WriteFile(const char* path, const Bytes& data)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

double MiB(size_t n) { return double(n) / 1048576.0; }

enum Protection { PLAIN, DATA, HEADERS };

Bytes BuildArchive(const Bytes& data, unsigned level, Protection protection)
{
    ArchiveWriterOptions options;
    options.level = level;
    options.verify = false;
    if (protection != PLAIN) options.password.Set(PASSWORD);
    options.encryptHeaders = protection == HEADERS;
    MemoryArchiveSink sink;
    ArchiveWriter writer(sink);
    WriterEntry entry;
    entry.name = L"data.bin";
    if (!writer.Begin(options) || !writer.AddFile(entry, data.data(), data.size()) ||
        !writer.Finish())
        return {};
    return sink.bytes;
}

// Best of `repeats` test runs; negative when a run did not end with exit code 0 (its code is
// then in *failedCode).
double TestSeconds(const char* archivePath, int repeats, int* failedCode)
{
    double best = 1e30;
    for (int r = 0; r < repeats; r++) {
        ResetErrorState();
        ExtractOptions options;
        options.command = L'T';
        options.thread_count = 1;
        options.archive_names = {FromUtf8(archivePath)};
        ProtectedPassword password;
        password.Set(PASSWORD);
        options.SetPassword(password);
        auto start = std::chrono::steady_clock::now();
        try {
            Extractor extractor(options);
            extractor.Run();
        } catch (ZOF_EXIT) {
        }
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        if (CurrentExitCode() != ZOF_EXIT_OK) {
            *failedCode = CurrentExitCode();
            return -1;
        }
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) args.push_back(ToUtf8(wargv[i]));
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
#endif
    int failures = 0;
    const char* const names[3] = {"plain", "data encrypted", "headers encrypted"};
    for (size_t a = 1; a < args.size(); a++) {
        Bytes data;
        if (!ReadFile(args[a].c_str(), data)) {
            std::fprintf(stderr, "zofcryptbench: cannot read %s\n", args[a].c_str());
            return 2;
        }
        std::printf("== %s (%.1f MiB)\n", args[a].c_str(), MiB(data.size()));
        for (unsigned level : {0u, 3u}) {
            double seconds[3] = {};
            for (int p = PLAIN; p <= HEADERS; p++) {
                const char* path = "zofcryptbench.tmp.zof";
                Bytes archive = BuildArchive(data, level, static_cast<Protection>(p));
                if (archive.empty() || !WriteFile(path, archive)) {
                    std::fprintf(stderr, "zofcryptbench: cannot make the %s archive\n", names[p]);
                    return 2;
                }
                int failedCode = 0;
                seconds[p] = TestSeconds(path, 3, &failedCode);
                std::remove(path);
                if (seconds[p] < 0) {
                    std::printf("-m%u %-18s: the test run failed with exit code %d\n", level,
                                names[p], failedCode);
                    failures++;
                    continue;
                }
                std::printf("-m%u %-18s %8.1f MiB/s", level, names[p], MiB(data.size()) / seconds[p]);
                if (p != PLAIN && seconds[PLAIN] > 0)
                    std::printf("   speed ratio to plain %.3f", seconds[PLAIN] / seconds[p]);
                std::printf("\n");
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
