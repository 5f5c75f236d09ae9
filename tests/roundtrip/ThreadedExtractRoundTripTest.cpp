// Extraction with two decoding threads goes through the threaded 5.0 decoder and gives the
// files and the exit code of extraction with one, for intact, solid, encrypted and damaged
// archives alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/Decoder.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorState.h"
#include "tests/support/EngineFixtures.h"

namespace {

// Words with stretches of noise: compressible, yet many blocks with changing tables.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed)
{
    // Seven entries, matching the rng() % 7 that picks one of them below.
    static const char* const WORDS[] = {"entry ", "volume ", "header ", "the ", "and ", "\n", "checksum "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        // About one pass in four appends a run of 0 to 59 random bytes; every other pass appends
        // one whole word.
        if (rng() % 4 == 0) {
            for (uint32_t k = rng() % 60; k > 0; k--) v.push_back(uint8_t(rng()));
        } else {
            for (const char* w = WORDS[rng() % 7]; *w; w++) v.push_back(uint8_t(*w));
        }
    }
    // The last word or noise run can overshoot n, so the vector is cut back to exactly n bytes.
    v.resize(n);
    return v;
}

// One extraction's outcome: files and present are parallel to the requested names, and blocksAhead
// is what the entry decoder reports as decoded ahead.
struct ExtractRun {
    ZOF_EXIT code;
    std::vector<std::vector<uint8_t>> files;
    std::vector<bool> present;
    uint64_t blocksAhead;
};

ExtractRun ExtractWith(const std::wstring& archive, const TempFolder& out, uint32_t threads, const wchar_t* password,
                const std::vector<std::wstring>& names)
{
    EngineTestScope scope;
    ExtractOptions options;
    options.archive_names = {archive};
    options.destination = out.Path();
    options.thread_count = threads;
    if (password != nullptr) {
        ProtectedPassword given;
        given.Set(password);
        options.SetPassword(given);
    }
    // Value-initialized, so blocksAhead stays zero when Run throws before it is read.
    ExtractRun run{};
    try {
        Extractor extractor(options);
        extractor.Run();
        // Reached only when Run returns normally; a thrown ZOF_EXIT skips it.
        run.blocksAhead = extractor.EntryDecoder()->BlocksDecodedAhead();
    } catch (ZOF_EXIT) {
    }
    // Read after the try, so both a normal return and a thrown ZOF_EXIT yield the recorded exit
    // code.
    run.code = CurrentExitCode();
    for (const std::wstring& name : names) {
        std::vector<uint8_t> bytes;
        // A missing file still pushes present false and an empty vector, keeping every index
        // aligned with names.
        run.present.push_back(ReadFileBytes(out / name, &bytes));
        run.files.push_back(bytes);
    }
    return run;
}

}  // namespace

TEST(ThreadedExtract, SameResultWithOneAndTwoThreads)
{
    const std::vector<std::wstring> names = {L"a.txt", L"b.bin", L"c.txt", L"d.txt"};
    const std::vector<std::vector<uint8_t>> data = {Mixed(1000000, 1), RandomBytes(300000, 2), BytesOf("small"),
                                                    Mixed(600000, 3)};
    struct Case {
        unsigned level;
        bool solid;
        const wchar_t* password;
        int damage;  // 0 none; else flip a bit this far into the archive (per mille)
    };
    const Case cases[] = {{3, false, nullptr, 0}, {5, true, nullptr, 0}, {1, false, L"secret", 0},
                          {3, true, nullptr, 300}, {3, false, nullptr, 550}, {2, true, L"secret", 700}};
    for (const Case& c : cases) {
        const std::string what = "level " + std::to_string(c.level) + (c.solid ? " solid" : "") +
                                 (c.password ? " encrypted" : "") + " damage " + std::to_string(c.damage);
        TempFolder work, one, two;
        ArchiveWriterOptions options;
        options.level = c.level;
        options.solid = c.solid;
        options.dictionarySize = 1u << 20;
        if (c.password) options.password.Set(c.password);
        ArchiveBuilder builder(options);
        for (size_t i = 0; i < names.size(); i++) builder.File(names[i], data[i], 1500000000);
        std::vector<uint8_t> bytes = builder.Finish();
        // The offset is taken as a fraction of the built size, e.g. damage 300 on a 500000-byte
        // archive flips bit 4 of byte 150000.
        if (c.damage) bytes[bytes.size() * size_t(c.damage) / 1000] ^= 0x10;
        std::wstring archive = work / L"t.zof";
        ASSERT_TRUE(WriteFileBytes(archive, bytes));

        // Separate output folders keep the two runs' files from overwriting each other before
        // comparison.
        ExtractRun single = ExtractWith(archive, one, 1, c.password, names);
        ExtractRun threaded = ExtractWith(archive, two, 2, c.password, names);
        EXPECT_EQ(single.code, threaded.code) << what;
        EXPECT_EQ(single.present, threaded.present) << what;
        for (size_t i = 0; i < names.size(); i++) EXPECT_TRUE(single.files[i] == threaded.files[i]) << what << " " << i;
        // The one-thread run must never decode ahead, while the two-thread run must, which shows
        // that the threaded decoder was really used, even on damaged archives.
        EXPECT_EQ(single.blocksAhead, 0u);
        EXPECT_GT(threaded.blocksAhead, 0u) << what;
        // Only intact archives are checked against the source data; for damaged ones it is enough
        // that both runs agree and neither reports success.
        if (c.damage == 0) {
            EXPECT_EQ(threaded.code, ZOF_EXIT_OK) << what;
            for (size_t i = 0; i < names.size(); i++) EXPECT_TRUE(threaded.files[i] == data[i]) << what << " " << i;
        } else {
            EXPECT_NE(threaded.code, ZOF_EXIT_OK) << what;
        }
    }
}
