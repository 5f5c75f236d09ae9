// Resources an archive can ask for with a few bytes: the largest dictionary window, the largest
// PPMd heap, a header size far beyond the file, and an entry that declares an enormous size.
// Each archive is extracted by the zof tool in a child process whose allocator refuses blocks
// above ALLOCATION_CAP_MB (the sanitizer's allocation cap), standing in for a machine that
// cannot give the memory: a refused allocation must end the run as out of memory (exit code 8),
// never as a crash, and the memory a run takes must follow the window, not the declared size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Format15Layout.h"
#include "crypto/Crc32.h"
#include "encode/ArchiveWriter.h"
#include "encode/ArchiveWriter15.h"
#include "encode/Encoder50.h"
#include "platform/Text.h"
#include "platform/posix/NativeName.h"
#include "tests/support/EngineFixtures.h"

extern char** environ;

namespace {

constexpr int ALLOCATION_CAP_MB = 48;
// The sanitizer keeps freed blocks aside before reusing them; a small quarantine keeps the
// child's peak close to what the program itself holds.
constexpr int QUARANTINE_MB = 4;

struct ChildResult {
    int exitCode = -1;     // -1 when the child did not exit normally
    int signal = 0;
    long peakKb = 0;       // the child's peak resident size (KiB)
    std::string output;
};

// Runs the zof tool with the arguments, the allocation cap in force, and collects its output.
ChildResult RunTool(const std::vector<std::string>& args, const TempFolder& folder)
{
    ChildResult result;
    std::string log = NativeName((folder / L"tool.log").c_str());
    std::vector<std::string> argv = {ZOF_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
    env.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=" +
                  std::to_string(ALLOCATION_CAP_MB) + ":detect_leaks=0:quarantine_size_mb=" + std::to_string(QUARANTINE_MB));
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(&e[0]);
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZOF_TOOL_PATH;
        return result;
    }
    // The child's own high-water mark, read while it runs: the resource usage that wait
    // reports would also count this process's peak, which the child shared until its exec.
    int status = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        std::ifstream in(statusFile);
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 6, "VmHWM:") == 0) result.peakKb = std::max(result.peakKb, std::atol(line.c_str() + 6));
        usleep(2000);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    std::vector<uint8_t> bytes;
    ReadFileBytes(folder / L"tool.log", &bytes);
    result.output.assign(bytes.begin(), bytes.end());
    return result;
}

// The tool's out-of-memory line (its console texts are its own).
bool SaysOutOfMemory(const std::string& output)
{
    return output.find("Not enough memory") != std::string::npos || output.find("没有足够的内存") != std::string::npos;
}

std::string Native(const std::wstring& path) { return NativeName(path.c_str()); }

// A 5.0 archive of one compressed file whose header is written field by field: the declared
// unpacked size and the compression information are the test's to choose.
std::vector<uint8_t> Archive50(uint64_t declaredSize, uint32_t compressionInfo,
                               const std::vector<uint8_t>& packed, uint32_t crc)
{
    std::vector<uint8_t> body;
    AppendVint(body, 0x04);           // a CRC32 follows
    AppendVint(body, declaredSize);
    AppendVint(body, 0x20);           // attributes
    AppendU32(body, crc);
    AppendVint(body, compressionInfo);
    AppendVint(body, 0);              // Windows
    AppendVint(body, 8);
    for (char c : std::string("data.bin")) body.push_back(uint8_t(c));
    std::vector<uint8_t> bytes = ArchiveStart();
    std::vector<uint8_t> header = BuildHeader(2, 0, body, {}, true, packed.size());
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    std::vector<uint8_t> end;
    AppendVint(end, 0);
    std::vector<uint8_t> endHeader = BuildHeader(5, 0, end, {}, false, 0);
    bytes.insert(bytes.end(), endHeader.begin(), endHeader.end());
    return bytes;
}

std::vector<uint8_t> Packed50(const std::vector<uint8_t>& data)
{
    EncoderOptions options;
    options.level = 1;
    options.dictionarySize = 128u << 10;
    std::vector<uint8_t> packed;
    EXPECT_EQ(EncodeBuffer(options, data.data(), data.size(), packed), ENCODE_OK);
    return packed;
}

uint32_t CrcOf(const std::vector<uint8_t>& data)
{
    return Crc32Of(data.data(), data.size());
}

// Compression information: algorithm 0, level 1, dictionary 128 KiB << exponent.
uint32_t Info50(uint32_t exponent) { return (1u << 7) | (exponent << 10); }

TEST(ResourceLimits, LargestWindowThatCannotBeHadIsOutOfMemory)
{
    InitCrc32Tables();
    TempFolder folder;
    std::vector<uint8_t> data = BytesOf("a small file that asks for the largest window");
    // Exponent 14: a 2 GiB window, the largest the field can ask for; the cap refuses it whole
    // and in the pieces a split window would take.
    ASSERT_TRUE(WriteFileBytes(folder / L"window.zof", Archive50(data.size(), Info50(14), Packed50(data), CrcOf(data))));
    ChildResult r = RunTool({"x", "-q", Native(folder / L"window.zof"), "-o" + Native(folder / L"out")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 8) << r.output;
    EXPECT_TRUE(SaysOutOfMemory(r.output)) << r.output;
    // A window that can be had, under the same cap, decodes the same entry.
    ASSERT_TRUE(WriteFileBytes(folder / L"small.zof", Archive50(data.size(), Info50(0), Packed50(data), CrcOf(data))));
    r = RunTool({"x", "-q", Native(folder / L"small.zof"), "-o" + Native(folder / L"out2")}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(ResourceLimits, DictionaryFieldBeyondTheLargestIsRefused)
{
    InitCrc32Tables();
    TempFolder folder;
    std::vector<uint8_t> data = BytesOf("exponent fifteen names no window this system has");
    ASSERT_TRUE(WriteFileBytes(folder / L"w15.zof", Archive50(data.size(), Info50(15), Packed50(data), CrcOf(data))));
    ChildResult r = RunTool({"x", "-q", Native(folder / L"w15.zof"), "-o" + Native(folder / L"out")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_TRUE(r.exitCode == 8 || r.exitCode == 2) << "exit " << r.exitCode << "\n" << r.output;
}

// A 1.5 archive of one entry, method 3, whose packed data is the given 2.9 stream.
std::vector<uint8_t> Archive15(const std::vector<uint8_t>& packed, uint32_t declaredSize)
{
    std::vector<uint8_t> bytes = {'Z', 'o', 'f', '!', 0x1A, 0x07, 0x00};
    std::vector<uint8_t> main(6, 0);
    std::vector<uint8_t> header = BuildHeader15(TYPE15_MAIN, 0, main);
    bytes.insert(bytes.end(), header.begin(), header.end());
    std::vector<uint8_t> body;
    AppendU32(body, uint32_t(packed.size()));
    AppendU32(body, declaredSize);
    body.push_back(HOST15_WIN32);
    AppendU32(body, 0);               // CRC of the data (it cannot match)
    AppendU32(body, 0x5A210000);      // DOS time
    body.push_back(UNPACK_VERSION_29);
    body.push_back(METHOD15_STORED + 3);
    AppendU16(body, 8);
    AppendU32(body, 0x20);
    for (char c : std::string("data.bin")) body.push_back(uint8_t(c));
    header = BuildHeader15(TYPE15_FILE, 0x8000, body);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    header = BuildHeader15(TYPE15_END, 0x4000, {});
    bytes.insert(bytes.end(), header.begin(), header.end());
    return bytes;
}

TEST(ResourceLimits, LargestPpmHeapThatCannotBeHadIsOutOfMemory)
{
    InitCrc32Tables();
    TempFolder folder;
    // A PPMd block start: flags 0x80 (PPMd) | 0x20 (new model) | order 6 - 1, then the heap
    // size byte 255 (256 MiB), then the range coder's first bytes.
    std::vector<uint8_t> stream = {0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(WriteFileBytes(folder / L"ppm.zof", Archive15(stream, 1000)));
    ChildResult r = RunTool({"x", "-q", Native(folder / L"ppm.zof"), "-o" + Native(folder / L"out")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 8) << r.output;
    EXPECT_TRUE(SaysOutOfMemory(r.output)) << r.output;
    // The same block with a heap the cap allows (16 MiB) is no memory failure: the run ends
    // with the entry's checksum error, not with exit code 8.
    stream[1] = 15;
    ASSERT_TRUE(WriteFileBytes(folder / L"ppm16.zof", Archive15(stream, 1000)));
    r = RunTool({"x", "-q", Native(folder / L"ppm16.zof"), "-o" + Native(folder / L"out2")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_NE(r.exitCode, 8) << r.output;
    EXPECT_NE(r.exitCode, -1) << r.output;
}

TEST(ResourceLimits, HeaderSizeFarBeyondTheFileEndsTheArchive)
{
    InitCrc32Tables();
    TempFolder folder;
    // The largest size the field holds (three vint bytes: 2 MiB - 1) in a file of a few bytes.
    std::vector<uint8_t> bytes = ArchiveStart();
    const uint8_t header[] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0x7F, 0x02, 0x00};
    bytes.insert(bytes.end(), header, header + sizeof header);
    ASSERT_TRUE(WriteFileBytes(folder / L"big.zof", bytes));
    ChildResult r = RunTool({"x", "-q", Native(folder / L"big.zof"), "-o" + Native(folder / L"out")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2 || r.exitCode == 10) << "exit " << r.exitCode << "\n" << r.output;
}

TEST(ResourceLimits, DecompressionBombMemoryFollowsTheWindow)
{
    InitCrc32Tables();
    TempFolder folder;
    // 48 MiB of zeros packs to a few KiB with a 128 KiB window; the header then declares
    // 2^50 bytes. Testing it must take memory for the window and buffers only: its peak may
    // exceed that of a run over a small entry by little, far less than the bytes produced.
    const size_t produced = size_t(48) << 20;
    std::vector<uint8_t> zeros(produced, 0);
    std::vector<uint8_t> packed = Packed50(zeros);
    uint32_t crc = CrcOf(zeros);
    zeros.clear();
    zeros.shrink_to_fit();
    ASSERT_LT(packed.size(), size_t(1) << 20);
    ASSERT_TRUE(WriteFileBytes(folder / L"bomb.zof", Archive50(uint64_t(1) << 50, Info50(0), packed, crc)));
    std::vector<uint8_t> small = BytesOf("a small entry for the baseline");
    ASSERT_TRUE(WriteFileBytes(folder / L"small.zof", Archive50(small.size(), Info50(0), Packed50(small), CrcOf(small))));

    ChildResult base = RunTool({"x", "-q", Native(folder / L"small.zof"), "-o" + Native(folder / L"out1")}, folder);
    ASSERT_EQ(base.exitCode, 0) << base.output;
    ChildResult r = RunTool({"x", "-q", Native(folder / L"bomb.zof"), "-o" + Native(folder / L"out2")}, folder);
    EXPECT_EQ(r.signal, 0) << r.output;
    EXPECT_NE(r.exitCode, -1) << r.output;
    const long growthKb = r.peakKb - base.peakKb;
    EXPECT_LT(growthKb, 16 * 1024) << "peak " << r.peakKb << " KiB against " << base.peakKb << " KiB for "
                                   << (produced >> 10) << " KiB produced";
    std::printf("bomb: %zu MiB produced, 2^50 bytes declared, exit %d, child peak %ld KiB (small entry %ld KiB)\n",
                produced >> 20, r.exitCode, r.peakKb, base.peakKb);
}

}  // namespace
