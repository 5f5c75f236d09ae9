// Link entries made by the writer and extracted by the engine: symbolic links inside the
// destination, targets that would lead out of it (absolute, device paths, climbing too far,
// climbing behind a link made earlier, passing a link that was there before), hard links and
// file copies with their missing or linked sources, and the streams that follow a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encode/ArchiveWriter15.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "extract/LinkTargets.h"
#include "platform/Directory.h"
#include "platform/ErrorState.h"
#include "platform/FileSecurity.h"
#include "platform/Links.h"
#include "tests/support/EngineFixtures.h"

namespace {

const wchar_t* const TEXT_HARDLINK = L"无法创建硬链接";
const wchar_t* const TEXT_TARGET_FIRST = L"你需要先解压链接目标";
const wchar_t* const TEXT_COPY = L"无法复制";

struct Entry {
    std::wstring name;
    uint32_t linkType;       // 0 for a file
    std::wstring target;     // link target, or the file's text
};

ZOF_EXIT ExtractEntries(const std::vector<Entry>& entries, const TempFolder& out,
                        ArchiveWriterOptions options = ArchiveWriterOptions())
{
    TempFolder work;
    ArchiveBuilder builder(options);
    for (const Entry& e : entries) {
        if (e.linkType == 0) {
            builder.File(e.name, BytesOf(std::string(e.target.begin(), e.target.end())));
            continue;
        }
        WriterEntry entry;
        entry.name = e.name;
        entry.linkType = e.linkType;
        entry.linkTarget = e.target;
        entry.mtime.FromUnixSeconds(1500000000);
        EXPECT_TRUE(builder.Writer().AddLink(entry));
    }
    std::wstring archive = work / L"links.zof";
    EXPECT_TRUE(WriteFileBytes(archive, builder.Finish()));
    ExtractOptions extract;
    extract.archive_names = {archive};
    extract.destination = out.Path();
    try {
        Extractor extractor(extract);
        extractor.Run();
    } catch (ZOF_EXIT) {
    }
    return CurrentExitCode();
}

std::string Text(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

bool IsLink(const std::wstring& path)
{
    return IsReparsePointAttribute(GetAttributesByName(path.c_str()));
}

// Whether this system lets the test make symbolic links (Wine may not, or only without the
// privilege); a printed reason accompanies every skip.
bool SymbolicLinksWork()
{
    TempFolder probe;
    std::vector<uint8_t> data(REPARSE_BUFFER_SIZE);
    SymbolicLinkRequest request;
    std::wstring link = probe / L"probe";
    request.link = link.c_str();
    request.target = L"x";
    request.reparseSize = BuildReparseData(L"x", false, data.data(), data.size());
    request.reparseData = data.data();
    uint32_t error = 0;
    bool ok = CreateSymbolicLinkItem(request, &error) == LINK_OK && IsLink(link);
    if (!ok) std::printf("[ SKIPPED  ] symbolic links: this system refused one (error %u)\n", error);
    return ok;
}

// A folder link at `link` leading to `target`, made outside any run.
bool PlantFolderLink(const std::wstring& link, const std::wstring& target)
{
    SymbolicLinkRequest request;
    request.link = link.c_str();
    request.target = target.c_str();
    request.folder = true;
    std::vector<uint8_t> data(REPARSE_BUFFER_SIZE);
    request.reparseSize = BuildReparseData(target.c_str(), false, data.data(), data.size());
    request.reparseData = data.data();
    uint32_t error = 0;
    return CreateSymbolicLinkItem(request, &error) == LINK_OK;
}

}  // namespace

TEST(Links, SymbolicLinksInsideTheDestination)
{
    if (!SymbolicLinksWork()) return;
    EngineTestScope scope;
    TempFolder out;
    std::vector<Entry> entries = {
        {L"top.txt", 0, L"top"},
        {L"a/t.txt", 0, L"in a"},
        {L"a/up", 1, L"../top.txt"},         // one step up from a folder
        {L"a/same", 2, L"t.txt"},            // beside it
        {L"b/c/deep", 1, L"../../a/t.txt"},  // two steps up from two folders
    };
    EXPECT_EQ(ZOF_EXIT_OK, ExtractEntries(entries, out));
    EXPECT_TRUE(IsLink(out / L"a/up"));
    EXPECT_EQ("top", Text(out / L"a/up"));
    EXPECT_EQ("in a", Text(out / L"a/same"));
    EXPECT_EQ("in a", Text(out / L"b/c/deep"));
    EXPECT_TRUE(scope.ui.lines.empty());
}

TEST(Links, TargetsLeadingOutAreRefusedWithoutAMessage)
{
    if (!SymbolicLinksWork()) return;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        const wchar_t* refused;  // the link that must not exist
    };
    const Case cases[] = {
        {"climbs from the top", {{L"l", 1, L"../x"}}, L"l"},
        {"climbs too far", {{L"a/l", 1, L"../../x"}}, L"a/l"},
        {"absolute", {{L"a/l", 1, L"/etc/passwd"}}, L"a/l"},
        {"drive path", {{L"a/l", 2, L"C:\\x"}}, L"a/l"},
        {"device path", {{L"a/l", 2, L"\\??\\C:\\x"}}, L"a/l"},
        {"junction to a device path", {{L"a/j", 3, L"\\??\\C:\\x"}}, L"a/j"},
        // a/b/c/l1 leads to the destination itself, so ".." behind it leads out of it.
        {"climbs behind a link made earlier",
         {{L"a/b/c/l1", 1, L"../../.."}, {L"a/b/c/d/l2", 1, L"../l1/../x"}},
         L"a/b/c/d/l2"},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder out;
        EXPECT_EQ(ZOF_EXIT_OK, ExtractEntries(c.entries, out)) << c.what;
        EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / c.refused).c_str())) << c.what;
        EXPECT_TRUE(scope.ui.lines.empty()) << c.what;
    }
}

// Nothing is made through a link on the way, not even one this run made: a/b leads to the
// destination, so a link made at a/b/c would land at c. The output checks refuse it, as they
// refuse files, and say so.
TEST(Links, NothingIsMadeThroughALinkMadeEarlier)
{
    if (!SymbolicLinksWork()) return;
    EngineTestScope scope;
    TempFolder out;
    EXPECT_NE(ZOF_EXIT_OK, ExtractEntries({{L"a/b", 1, L".."}, {L"a/b/c", 1, L"../x"}}, out));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"c").c_str()));
    EXPECT_FALSE(scope.ui.lines.empty());
}

TEST(Links, LinkThatWasThereBeforeTheRunIsNotPassed)
{
    if (!SymbolicLinksWork()) return;
    EngineTestScope scope;
    TempFolder out, outside;
    ASSERT_TRUE(WriteFileBytes(outside / L"secret", BytesOf("outside")));
    // A link in the destination, made before the run, that leads out of it.
    ASSERT_TRUE(PlantFolderLink(out / L"pre", outside.Path()));
    std::vector<Entry> entries = {{L"via", 1, L"pre/secret"}, {L"a/up", 1, L"../pre/secret"}};
    EXPECT_EQ(ZOF_EXIT_OK, ExtractEntries(entries, out));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"via").c_str()));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"a/up").c_str()));
}

TEST(Links, HardLinksAndCopies)
{
    EngineTestScope scope;
    TempFolder out;
    std::vector<Entry> entries = {
        {L"a/t.txt", 0, L"the data"},
        {L"hard", 4, L"a/t.txt"},
        {L"copy", 5, L"a/t.txt"},
    };
    EXPECT_EQ(ZOF_EXIT_OK, ExtractEntries(entries, out));
    EXPECT_EQ("the data", Text(out / L"hard"));
    EXPECT_EQ("the data", Text(out / L"copy"));
    LinkIdentity original, hard, copy;
    ASSERT_TRUE(GetFileIdentity((out / L"a/t.txt").c_str(), &original));
    ASSERT_TRUE(GetFileIdentity((out / L"hard").c_str(), &hard));
    ASSERT_TRUE(GetFileIdentity((out / L"copy").c_str(), &copy));
    EXPECT_EQ(original.index, hard.index);
    EXPECT_EQ(2u, hard.links);
    EXPECT_NE(original.index, copy.index);
    EXPECT_TRUE(scope.ui.lines.empty());
}

TEST(Links, HardLinkAndCopySourcesMissingOrOutside)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        ZOF_EXIT code;
        std::vector<const wchar_t*> texts;
        const wchar_t* absent;
    };
    const Case cases[] = {
        {"hard link before its target", {{L"h", 4, L"later.txt"}, {L"later.txt", 0, L"x"}},
         ZOF_EXIT_CREATE, {TEXT_HARDLINK, TEXT_TARGET_FIRST}, L"h"},
        {"hard link climbing out", {{L"h", 4, L"../../../../../../etc/passwd"}},
         ZOF_EXIT_CREATE, {TEXT_HARDLINK, TEXT_TARGET_FIRST}, L"h"},
        {"hard link to an absolute path", {{L"h", 4, L"/etc/passwd"}},
         ZOF_EXIT_CREATE, {TEXT_HARDLINK, TEXT_TARGET_FIRST}, L"h"},
        {"copy of a file not extracted", {{L"c", 5, L"nothere.txt"}},
         ZOF_EXIT_OPEN, {TEXT_COPY}, L"c"},
        {"copy from outside", {{L"c", 5, L"../../../../../../etc/passwd"}},
         ZOF_EXIT_OPEN, {TEXT_COPY}, L"c"},
    };
    for (const Case& c : cases) {
        EngineTestScope scope;
        TempFolder out;
        EXPECT_EQ(c.code, ExtractEntries(c.entries, out)) << c.what;
        for (const wchar_t* text : c.texts) EXPECT_TRUE(scope.ui.Logged(text)) << c.what;
        // No partial file: nothing at all under the link's name.
        EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / c.absent).c_str())) << c.what;
    }
}

TEST(Links, CopyOrHardLinkThroughALinkIsRefused)
{
    if (!SymbolicLinksWork()) return;
    EngineTestScope scope;
    TempFolder out;
    std::vector<Entry> entries = {
        {L"t.txt", 0, L"data"},
        {L"a/l", 1, L"../t.txt"},
        {L"c", 5, L"a/l"},
        {L"h", 4, L"a/l"},
    };
    ExtractEntries(entries, out);
    EXPECT_TRUE(scope.ui.Logged(TEXT_COPY));
    EXPECT_TRUE(scope.ui.Logged(TEXT_HARDLINK));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"c").c_str()));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"h").c_str()));
}

// The same for a link that was in the destination before the run and leads out of it: neither
// a copy nor a hard link brings in (or ties itself to) the file outside.
TEST(Links, CopyOrHardLinkThroughALinkFromBeforeTheRunIsRefused)
{
    if (!SymbolicLinksWork()) return;
    EngineTestScope scope;
    TempFolder out, outside;
    ASSERT_TRUE(WriteFileBytes(outside / L"secret", BytesOf("outside")));
    ASSERT_TRUE(PlantFolderLink(out / L"pre", outside.Path()));
    ExtractEntries({{L"c", 5, L"pre/secret"}, {L"h", 4, L"pre/secret"}}, out);
    EXPECT_TRUE(scope.ui.Logged(TEXT_COPY));
    EXPECT_TRUE(scope.ui.Logged(TEXT_HARDLINK));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"c").c_str()));
    EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / L"h").c_str()));
    LinkIdentity secret;
    ASSERT_TRUE(GetFileIdentity((outside / L"secret").c_str(), &secret));
    EXPECT_EQ(1u, secret.links);
}

namespace {

// A file "f.txt" followed by a stream header carrying `streamName` and `data`, in the 5.0 form
// (name in UTF-8) or the 1.5 form (name in UTF-16).
std::vector<uint8_t> FileWithStream(bool format15, const std::wstring& streamName,
                                    const std::vector<uint8_t>& data)
{
    WriterEntry file;
    file.name = L"f.txt";
    file.mtime.FromUnixSeconds(1500000000);
    std::vector<uint8_t> content = BytesOf("base");
    MemoryArchiveSink sink;
    if (format15) {
        std::vector<uint8_t> utf16;
        for (wchar_t c : streamName) AppendU16(utf16, static_cast<uint16_t>(c));
        AppendU16(utf16, 0);
        ArchiveWriter15 writer(sink);
        EXPECT_TRUE(writer.Begin(ArchiveWriterOptions()));
        EXPECT_TRUE(writer.AddFile(file, content.data(), content.size()));
        EXPECT_TRUE(writer.AddService(L"STM", data, 0, utf16));
        EXPECT_TRUE(writer.Finish());
    } else {
        std::string utf8(streamName.begin(), streamName.end());
        ArchiveWriter writer(sink);
        EXPECT_TRUE(writer.Begin(ArchiveWriterOptions()));
        EXPECT_TRUE(writer.AddFile(file, content.data(), content.size()));
        EXPECT_TRUE(writer.AddService(L"STM", data, false, BytesOf(utf8)));
        EXPECT_TRUE(writer.Finish());
    }
    return sink.bytes;
}

// Whether the file system keeps named streams of a file: "p:s:$DATA" and "p:s" are then the
// same stream. (Wine makes each such name a file of its own.)
bool NamedStreamsWork()
{
    TempFolder probe;
    if (!WriteFileBytes(probe / L"p", BytesOf("p")) ||
        !WriteFileBytes(probe / L"p:s:$DATA", BytesOf("stream")))
        return false;
    return Text(probe / L"p:s") == "stream";
}

bool KindShown(const EngineInterface& ui, uint32_t kind)
{
    for (uint32_t k : ui.untextedKinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

// A stream's name must start with ":" and hold no path separator, or it could name another
// file beside (or above) the one it belongs to: such headers are refused with exit code 3 and
// nothing is written for them. A good name gets the stream where the system has streams, and
// the file keeps its times; elsewhere the run says streams do not apply here.
TEST(Links, StreamHeadersAndTheirNames)
{
    struct Case {
        const wchar_t* name;
        bool valid;
        const wchar_t* strayFile;  // what a refused name would have made, beside f.txt
    };
    const Case cases[] = {
        {L":s", true, nullptr},
        {L":s:$DATA", true, nullptr},
        {L"s", false, L"f.txts"},
        {L"", false, nullptr},
        {L":", false, nullptr},
        {L":../x", false, L"x"},
        {L":a\\b", false, nullptr},
        {L"/../../x", false, nullptr},
    };
    bool realStreams = SystemHasStreams() && NamedStreamsWork();
    for (bool format15 : {false, true}) {
        for (const Case& c : cases) {
            std::string what = std::string(format15 ? "1.5 " : "5.0 ") +
                               std::string(c.name, c.name + wcslen(c.name));
            EngineTestScope scope;
            TempFolder work, out;
            std::wstring archive = work / L"stm.zof";
            ASSERT_TRUE(WriteFileBytes(archive, FileWithStream(format15, c.name, BytesOf("side"))));
            ExtractOptions extract;
            extract.archive_names = {archive};
            extract.destination = out.Path();
            try {
                Extractor extractor(extract);
                extractor.Run();
            } catch (ZOF_EXIT) {
            }
            EXPECT_EQ("base", Text(out / L"f.txt")) << what;
            if (c.strayFile != nullptr) {
                EXPECT_EQ(INVALID_ATTRIBUTES, GetAttributesByName((out / c.strayFile).c_str())) << what;
            }
            if (!c.valid) {
                EXPECT_EQ(ZOF_EXIT_CHECKSUM, CurrentExitCode()) << what;
                EXPECT_TRUE(KindShown(scope.ui, MK_BAD_STREAM_NAME)) << what;
                continue;
            }
            if (!SystemHasStreams()) {
                EXPECT_EQ(ZOF_EXIT_OK, CurrentExitCode()) << what;
                EXPECT_TRUE(scope.ui.Logged(L"的数据流不适用于此系统")) << what;
                continue;
            }
            EXPECT_EQ(ZOF_EXIT_OK, CurrentExitCode()) << what;
            if (realStreams) {
                EXPECT_EQ("side", Text(out / L"f.txt:s")) << what;
            }
            FoundEntry found;
            ASSERT_TRUE(FindOne((out / L"f.txt").c_str(), &found));
            TimeValue expected;
            expected.FromUnixSeconds(1500000000);
            EXPECT_EQ(expected.nanoseconds, found.modified.nanoseconds) << what;
        }
    }
    if (SystemHasStreams() && !realStreams)
        std::printf("[ SKIPPED  ] stream contents: this file system keeps no named streams "
                    "(p:s:$DATA and p:s are separate files)\n");
}
