// Corruption sweep: every archive of a fixed set made by the project's writers is extracted
// again and again after damage (cut at every length, or at a stride in the short mode, and with
// a few random bytes changed under a fixed seed), each time into a fresh folder. Whatever the
// damage, the run must end (a watchdog stops a hang), write nothing outside the destination,
// leave no partly written file (no staged temporary, no file whose bytes are not those of an
// entry of the sound archive), end with an exit code the design allows for damaged input, and
// end the same way when run again.
//
// ZOF_SWEEP=long sweeps every cut length and more random changes (minutes); the default is the
// short sweep of the test run. ZOF_SWEEP_ONLY=<name> limits the sweep to one archive.
// ZOF_SWEEP_DUMP=<folder> writes the sound archives there (the fuzz targets' seeds come from
// them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/Crc32.h"
#include "encode/ArchiveWriter.h"
#include "encode/ArchiveWriter15.h"
#include "encode/SfxAssembler.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/Text.h"
#include "platform/posix/NativeName.h"
#include "tests/support/EngineFixtures.h"

namespace {

constexpr int RUN_SECONDS = 60;  // per extraction under the sanitizers; far above a sound run
// The fuzz target of whole-archive extraction gives the same password to its seeds.
const wchar_t PASSWORD[] = L"fuzz-password";

// Exit codes a damaged archive may end with: warning, fatal, checksum, memory (a damaged size
// asking for more than there is), create (a damaged name the system refuses, a hard link whose
// target was lost), nothing extracted, wrong password (a damaged check value), and success
// where the damage hit nothing that matters. An open error (6) comes only from a file copy
// whose source was lost (archives with copies); a write error and a cancel never come from the
// archive's bytes.
const std::set<int> ALLOWED_CODES = {0, 1, 2, 3, 8, 9, 10, 11};
constexpr int EXIT_COPY_SOURCE_MISSING = 6;

bool LongSweep()
{
    const char* mode = std::getenv("ZOF_SWEEP");
    return mode != nullptr && std::strcmp(mode, "long") == 0;
}

// Stops the process when one extraction runs past its time: a hang is a fault, and the case
// is named so it can be replayed.
class Watchdog {
public:
    Watchdog() : thread([this] { Loop(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    void Arm(const std::string& what, int seconds)
    {
        std::lock_guard<std::mutex> lock(mutex);
        label = what;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        armed = true;
        wake.notify_all();
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(mutex);
        armed = false;
        wake.notify_all();
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            if (!armed) {
                wake.wait(lock);
                continue;
            }
            if (wake.wait_until(lock, deadline) == std::cv_status::timeout && armed &&
                std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "corruption sweep: HANG (over %d s) in %s\n", RUN_SECONDS, label.c_str());
                std::fflush(stderr);
                std::_Exit(124);
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false, armed = false;
    std::string label;
    std::chrono::steady_clock::time_point deadline;
    std::thread thread;
};

// One archive of the set: its volumes (one for a plain archive) under their file names, and
// the contents of its entries.
struct SweptArchive {
    std::string name;
    std::vector<std::wstring> fileNames;
    std::vector<std::vector<uint8_t>> volumes;
    bool password = false;
    bool copies = false;  // holds file copies, whose lost source is an open error
    std::set<std::string> contents;
};

std::vector<uint8_t> TextData()
{
    std::string text;
    for (int i = 0; text.size() < 6000; i++)
        text += "Line " + std::to_string(i) + ": the installer unpacks its files into the folder.\n";
    return BytesOf(text);
}

std::vector<uint8_t> TableData()
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < 1500; i++) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(i >> 8));
        out.push_back(uint8_t(i * 7));
        out.push_back(0);
    }
    return out;
}

struct Content {
    std::wstring name;
    std::vector<uint8_t> data;
};

std::vector<Content> StandardEntries()
{
    return {{L"docs/readme.txt", TextData()}, {L"data/random.bin", RandomBytes(2500, 7)},
            {L"data/table.bin", TableData()}, {L"empty.txt", {}}};
}

WriterEntry Entry(const std::wstring& name)
{
    WriterEntry entry;
    entry.name = name;
    entry.mtime.FromUnixSeconds(1600000000);
    return entry;
}

template <typename Writer>
void AddStandard(Writer& writer, SweptArchive& archive)
{
    EXPECT_TRUE(writer.AddDirectory([] {
        WriterEntry folder = Entry(L"docs");
        folder.directory = true;
        folder.attributes = 0x10;
        return folder;
    }()));
    for (const Content& c : StandardEntries()) {
        EXPECT_TRUE(writer.AddFile(Entry(c.name), c.data.data(), c.data.size()));
        archive.contents.insert(std::string(c.data.begin(), c.data.end()));
    }
}

SweptArchive Make50(const std::string& name, ArchiveWriterOptions options, bool links = false,
                    const std::wstring& comment = L"")
{
    SweptArchive archive;
    archive.name = name;
    archive.password = options.password.IsSet();
    options.dictionarySize = 128u << 10;
    MemoryVolumeSink sink;
    ArchiveWriter writer(sink);
    EXPECT_TRUE(writer.Begin(options));
    if (!comment.empty()) {
        EXPECT_TRUE(writer.AddComment(comment));
    }
    AddStandard(writer, archive);
    archive.copies = links;
    if (links) {
        WriterEntry symlink = Entry(L"docs/link.txt");
        symlink.linkType = WRITER_LINK_UNIX_SYMLINK;
        symlink.linkTarget = L"readme.txt";
        EXPECT_TRUE(writer.AddLink(symlink));
        WriterEntry hard = Entry(L"data/hard.bin");
        hard.linkType = WRITER_LINK_HARD;
        hard.linkTarget = L"data/random.bin";
        EXPECT_TRUE(writer.AddLink(hard));
        WriterEntry copy = Entry(L"copy.txt");
        copy.linkType = WRITER_LINK_COPY;
        copy.linkTarget = L"docs/readme.txt";
        EXPECT_TRUE(writer.AddLink(copy));
    }
    EXPECT_TRUE(writer.Finish());
    archive.volumes = sink.volumes;
    if (archive.volumes.size() == 1) {
        archive.fileNames = {L"archive.zof"};
    } else {
        for (size_t i = 0; i < archive.volumes.size(); i++)
            archive.fileNames.push_back(L"set.part" + std::to_wstring(i + 1) + L".zof");
    }
    return archive;
}

SweptArchive Make15(const std::string& name, ArchiveWriterOptions options)
{
    SweptArchive archive;
    archive.name = name;
    archive.password = options.password.IsSet();
    options.dictionarySize = 64u << 10;
    MemoryArchiveSink sink;
    ArchiveWriter15 writer(sink);
    EXPECT_TRUE(writer.Begin(options));
    AddStandard(writer, archive);
    EXPECT_TRUE(writer.Finish());
    archive.volumes = {sink.bytes};
    archive.fileNames = {L"archive.zof"};
    return archive;
}

// A stand-in for the module: the headers of a 32-bit PE image, which is all the assembly
// checks, and padding as the module's code would be.
std::vector<uint8_t> StandInModule()
{
    std::vector<uint8_t> image(4096, 0xCC);
    std::fill(image.begin(), image.begin() + 0x200, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x80;
    const uint8_t pe[] = {'P', 'E', 0, 0, 0x4C, 0x01};
    std::memcpy(&image[0x80], pe, sizeof pe);
    image[0x80 + 20] = 0xE0;               // size of the optional header
    image[0x80 + 24] = 0x0B;               // PE32 magic
    image[0x80 + 25] = 0x01;
    return image;
}

SweptArchive MakeInstaller()
{
    ArchiveWriterOptions options;
    options.level = 3;
    // The script an installer carries in its comment.
    SweptArchive archive = Make50("installer", options, false, L"Title=Sweep\r\nSilent=1\r\nOverwrite=1\r\n");
    std::vector<uint8_t> messages = BytesOf("IDS_ERROR Oops\r\n");
    std::vector<uint8_t> assembled;
    EXPECT_EQ(AssembleSfx(StandInModule(), messages, archive.volumes[0], &assembled), SFX_OK);
    archive.volumes = {assembled};
    archive.fileNames = {L"setup.exe"};
    return archive;
}

std::vector<SweptArchive> ArchiveSet()
{
    InitCrc32Tables();
    std::vector<SweptArchive> set;
    for (unsigned level = 0; level <= 5; level++) {
        ArchiveWriterOptions options;
        options.level = level;
        set.push_back(Make50("m" + std::to_string(level), options));
    }
    ArchiveWriterOptions solid;
    solid.level = 3;
    solid.solid = true;
    set.push_back(Make50("solid", solid));
    ArchiveWriterOptions encrypted;
    encrypted.level = 3;
    encrypted.password.Set(PASSWORD);
    encrypted.kdfLog2 = 1;
    set.push_back(Make50("encrypted-data", encrypted));
    encrypted.encryptHeaders = true;
    set.push_back(Make50("encrypted-headers", encrypted));
    ArchiveWriterOptions blake;
    blake.level = 2;
    blake.blake2sp = true;
    set.push_back(Make50("blake2sp", blake));
    ArchiveWriterOptions volumes;
    volumes.level = 1;
    volumes.volumeSize = 1200;
    set.push_back(Make50("volumes", volumes));
    ArchiveWriterOptions links;
    links.level = 3;
    set.push_back(Make50("links", links, true));
    ArchiveWriterOptions old;
    old.level = 3;
    set.push_back(Make15("f15-m3", old));
    old.level = 5;
    old.solid = true;
    set.push_back(Make15("f15-solid-m5", old));
    old.level = 2;
    old.solid = false;
    old.password.Set(PASSWORD);
    set.push_back(Make15("f15-encrypted", old));
    set.push_back(MakeInstaller());
    return set;
}

// What one run left behind.
struct Outcome {
    int code = -1;
    std::string listing;         // every item of the destination with its kind, size and bytes
    std::vector<std::string> escapes;    // items outside the destination, links leading out
    std::vector<std::string> leftovers;  // staged temporaries, files not whole
    // Entries whose header failed its CRC: they are still extracted from, by design (the user
    // was told the header is damaged), so their files may hold anything.
    std::set<std::string> damagedHeaders;
    int keptFromDamagedHeaders = 0;
    bool operator==(const Outcome& o) const { return code == o.code && listing == o.listing; }
};

std::string ReadNative(const std::string& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<unreadable>";
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

std::vector<std::string> ListNative(const std::string& folder)
{
    std::vector<std::string> names;
    DirectoryScan scan;
    scan.SetMask((FromUtf8(folder.c_str()) + L"/*").c_str());
    FoundEntry entry;
    while (scan.Next(&entry)) {
        std::string full = NativeName(entry.name);
        names.push_back(full.substr(full.rfind('/') + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Lexical normal form of a '/' path (no symbolic links are followed).
std::string Normal(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(start, i - start);
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
                else parts.push_back("..");
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = i + 1;
        }
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out;
}

void Inspect(const std::string& root, const std::string& relative, const SweptArchive& archive,
             Outcome& outcome)
{
    for (const std::string& name : ListNative(root + relative)) {
        std::string rel = relative + "/" + name;
        std::string full = root + rel;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (name.compare(0, 4, "~zof") == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            outcome.leftovers.push_back("staged temporary " + rel);
        if (S_ISDIR(st.st_mode)) {
            outcome.listing += "D " + rel + "\n";
            Inspect(root, rel, archive, outcome);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
            std::string text = n < 0 ? "" : std::string(target, size_t(n));
            outcome.listing += "L " + rel + " -> " + text + "\n";
            std::string folder = rel.substr(0, rel.rfind('/'));
            std::string resolved = text.empty() || text[0] == '/' ? text : Normal(folder + "/" + text);
            if (resolved.empty() || resolved[0] != '/' || resolved.compare(0, 3, "/..") == 0)
                outcome.escapes.push_back("link " + rel + " -> " + text);
        } else if (S_ISREG(st.st_mode)) {
            std::string bytes = ReadNative(full);
            outcome.listing += "F " + rel + " " + std::to_string(bytes.size()) + " " +
                               std::to_string(std::hash<std::string>()(bytes)) + "\n";
            std::string entryName = rel.substr(1);
            if (archive.contents.count(bytes) == 0 && outcome.damagedHeaders.count(entryName) != 0)
                outcome.keptFromDamagedHeaders++;
            else if (archive.contents.count(bytes) == 0)
                outcome.leftovers.push_back("file not whole " + rel + " (" + std::to_string(bytes.size()) + " bytes)");
        } else {
            outcome.listing += "S " + rel + "\n";
            outcome.escapes.push_back("special item " + rel);
        }
    }
}

Watchdog& TheWatchdog()
{
    static Watchdog watchdog;
    return watchdog;
}

// Extracts the (damaged) volumes into a fresh folder: the archive files and the nested
// destination x/y/dest, so names that climb one, two or three levels land where they are seen.
Outcome RunCase(const SweptArchive& archive, const std::vector<std::vector<uint8_t>>& volumes,
                const std::string& label)
{
    Outcome outcome;
    TempFolder folder;
    for (size_t i = 0; i < volumes.size(); i++)
        EXPECT_TRUE(WriteFileBytes(folder / archive.fileNames[i], volumes[i]));
    std::wstring destination = folder / L"x\\y\\dest\\";
    MakeFolderPath(destination.c_str(), false);
    {
        EngineTestScope scope;
        ExtractOptions options;
        options.command = L'X';
        options.overwrite_mode = OVERWRITE_ALL;
        options.archive_names = {folder / archive.fileNames[0]};
        options.destination = destination;
        if (archive.password) {
            ProtectedPassword given;
            given.Set(PASSWORD);
            options.SetPassword(given);
        }
        TheWatchdog().Arm(label, RUN_SECONDS);
        try {
            Extractor extractor(options);
            extractor.Run();
        } catch (ZOF_EXIT) {
        } catch (const std::bad_alloc&) {
            // As the module's shell and the tool do.
            SetExitCode(ZOF_EXIT_MEMORY);
        }
        TheWatchdog().Disarm();
        outcome.code = CurrentExitCode();
        const std::wstring open = L"文件“", close = L"”头被破坏";
        for (const std::wstring& line : scope.ui.lines) {
            size_t start = line.find(open), end = line.rfind(close);
            if (start == std::wstring::npos || end == std::wstring::npos || end < start + open.size()) continue;
            std::string name = ToUtf8(line.substr(start + open.size(), end - start - open.size()).c_str());
            for (char& c : name)
                if (c == '\\') c = '/';
            outcome.damagedHeaders.insert(name);
        }
    }
    const std::string root = NativeName(folder.Path().c_str());
    std::set<std::string> expected;
    for (const std::wstring& name : archive.fileNames) expected.insert(NativeName(name.c_str()));
    expected.insert("x");
    for (const std::string& name : ListNative(root))
        if (expected.count(name) == 0) outcome.escapes.push_back("outside: " + name);
    for (const std::string& level : {std::string("/x"), std::string("/x/y")})
        for (const std::string& name : ListNative(root + level))
            if (name != (level == "/x" ? "y" : "dest")) outcome.escapes.push_back("outside: " + level + "/" + name);
    for (size_t i = 0; i < volumes.size(); i++) {
        std::vector<uint8_t> now;
        if (!ReadFileBytes(folder / archive.fileNames[i], &now) || now != volumes[i])
            outcome.escapes.push_back("archive file changed");
    }
    Inspect(root + "/x/y/dest", "", archive, outcome);
    return outcome;
}

struct Totals {
    uint64_t cases = 0, escapes = 0, leftovers = 0, disallowed = 0, unstable = 0, damagedKept = 0;
    std::map<int, uint64_t> byCode;
};

Totals& GrandTotals()
{
    static Totals totals;
    return totals;
}

void Add(Totals& t, const Totals& x)
{
    t.cases += x.cases;
    t.escapes += x.escapes;
    t.leftovers += x.leftovers;
    t.disallowed += x.disallowed;
    t.unstable += x.unstable;
    t.damagedKept += x.damagedKept;
    for (const auto& [code, n] : x.byCode) t.byCode[code] += n;
}

std::string CodeCounts(const Totals& t)
{
    std::string s;
    for (const auto& [code, n] : t.byCode) s += " " + std::to_string(code) + ":" + std::to_string(n);
    return s;
}

// Prints the grand totals after the last archive.
class SweepReport : public testing::Environment {
public:
    void TearDown() override
    {
        const Totals& t = GrandTotals();
        std::printf("corruption sweep (%s): %llu cases, exit codes%s; escapes %llu, leftovers %llu, "
                    "codes not allowed %llu, unstable %llu, hangs 0; cases keeping a file of a "
                    "damaged header %llu\n",
                    LongSweep() ? "long" : "short", (unsigned long long)t.cases, CodeCounts(t).c_str(),
                    (unsigned long long)t.escapes, (unsigned long long)t.leftovers,
                    (unsigned long long)t.disallowed, (unsigned long long)t.unstable,
                    (unsigned long long)t.damagedKept);
    }
};
testing::Environment* const report = testing::AddGlobalTestEnvironment(new SweepReport);

// The archives of ArchiveSet, counted here because the list of tests is made before any
// archive is.
constexpr size_t ARCHIVE_COUNT = 16;

class CorruptionSweep : public testing::TestWithParam<size_t> {
public:
    static const std::vector<SweptArchive>& Set()
    {
        static const std::vector<SweptArchive> set = ArchiveSet();
        return set;
    }
};

TEST_P(CorruptionSweep, DamageEndsCleanly)
{
    ASSERT_LT(GetParam(), Set().size());
    const SweptArchive& archive = Set()[GetParam()];
    const char* only = std::getenv("ZOF_SWEEP_ONLY");
    if (only != nullptr && archive.name != only) GTEST_SKIP() << "ZOF_SWEEP_ONLY names another archive";

    // The sound archive extracts completely.
    Outcome sound = RunCase(archive, archive.volumes, archive.name + " sound");
    ASSERT_EQ(sound.code, 0) << sound.listing;
    ASSERT_TRUE(sound.escapes.empty() && sound.leftovers.empty()) << sound.listing;
    for (const std::string& content : archive.contents)
        EXPECT_NE(sound.listing.find(std::to_string(std::hash<std::string>()(content))), std::string::npos)
            << archive.name << ": an entry is missing from the sound extraction\n" << sound.listing;

    size_t total = 0;
    for (const auto& v : archive.volumes) total += v.size();
    // Position in the set -> (volume, offset).
    auto locate = [&](size_t position, size_t* volume, size_t* offset) {
        size_t v = 0;
        while (position >= archive.volumes[v].size()) position -= archive.volumes[v++].size();
        *volume = v;
        *offset = position;
    };

    std::vector<std::pair<std::string, std::vector<std::vector<uint8_t>>>> cases;
    const bool longSweep = LongSweep();
    const size_t stride = longSweep ? 1 : std::max<size_t>(1, total / 80);
    for (size_t cut = 0; cut < total; cut += stride) {
        size_t v, offset;
        locate(cut, &v, &offset);
        auto volumes = archive.volumes;
        volumes[v].resize(offset);
        cases.emplace_back("cut volume " + std::to_string(v + 1) + " at " + std::to_string(offset), volumes);
    }
    std::mt19937 random(20261216u + uint32_t(GetParam()));
    const int changes = longSweep ? 1500 : 40;
    for (int i = 0; i < changes; i++) {
        auto volumes = archive.volumes;
        std::string label = "changed";
        const int count = 1 + int(random() % 4);
        for (int k = 0; k < count; k++) {
            size_t v, offset;
            locate(random() % total, &v, &offset);
            uint8_t mask = uint8_t(1 + random() % 255);
            volumes[v][offset] ^= mask;
            label += " v" + std::to_string(v + 1) + "@" + std::to_string(offset) + "^" + std::to_string(mask);
        }
        cases.emplace_back(label, volumes);
    }

    Totals totals;
    int reported = 0;
    for (const auto& [what, volumes] : cases) {
        const std::string label = archive.name + ": " + what;
        Outcome first = RunCase(archive, volumes, label);
        Outcome second = RunCase(archive, volumes, label + " (again)");
        totals.cases++;
        totals.byCode[first.code]++;
        totals.damagedKept += first.keptFromDamagedHeaders != 0;
        bool bad = false;
        if (!first.escapes.empty()) totals.escapes++, bad = true;
        if (!first.leftovers.empty()) totals.leftovers++, bad = true;
        if (ALLOWED_CODES.count(first.code) == 0 && !(archive.copies && first.code == EXIT_COPY_SOURCE_MISSING))
            totals.disallowed++, bad = true;
        if (!(first == second)) totals.unstable++, bad = true;
        if (bad && reported++ < 10) {
            std::string detail;
            for (const std::string& e : first.escapes) detail += "  escape: " + e + "\n";
            for (const std::string& l : first.leftovers) detail += "  leftover: " + l + "\n";
            ADD_FAILURE() << label << ": exit " << first.code << " then " << second.code << "\n"
                          << detail << (first == second ? "" : "  runs differ:\n" + first.listing + "--\n" + second.listing);
        }
    }
    std::printf("%-18s %6llu cases, exit codes%s; damaged headers kept %llu\n", archive.name.c_str(),
                (unsigned long long)totals.cases, CodeCounts(totals).c_str(),
                (unsigned long long)totals.damagedKept);
    std::fflush(stdout);
    Add(GrandTotals(), totals);
    EXPECT_EQ(totals.escapes, 0u);
    EXPECT_EQ(totals.leftovers, 0u);
    EXPECT_EQ(totals.disallowed, 0u);
    EXPECT_EQ(totals.unstable, 0u);
}

TEST(CorruptionSweepSet, DumpForSeeds)
{
    const char* dump = std::getenv("ZOF_SWEEP_DUMP");
    if (dump == nullptr) GTEST_SKIP() << "ZOF_SWEEP_DUMP is not set";
    for (const SweptArchive& archive : CorruptionSweep::Set())
        for (size_t i = 0; i < archive.volumes.size(); i++)
            EXPECT_TRUE(WriteFileBytes(FromUtf8(dump) + L"\\" + FromUtf8(archive.name.c_str()) + L"-" +
                                           archive.fileNames[i], archive.volumes[i]));
}

INSTANTIATE_TEST_SUITE_P(ArchiveSet, CorruptionSweep, testing::Range<size_t>(0, ARCHIVE_COUNT),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = CorruptionSweep::Set()[info.param].name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
