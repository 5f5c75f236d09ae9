// Checks the model itself, not just that our two directions agree: python3-ppmd implements the
// same variant H model independently but pairs it with a carry-propagating range coder (with a
// cache byte). Driving our model core with such a coder must give the same bytes for every
// text, order and heap size; a small heap makes both models fill up, glue free blocks, borrow
// text space and restart at the same points. The expected bytes are made at test time; without
// the package (or under Wine) the test is skipped with the reason.
#include "PpmTestData.h"
#include "encode/PpmSymbolEncoder.h"
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>
#endif

namespace {

// Range encoder with carry propagation through a cache byte and a count of pending 0xFF bytes.
// Its binary step splits the range at (range >> 14) * probability and gives the rest to the
// second symbol.
class CarryRangeEncoder {
public:
    explicit CarryRangeEncoder(std::vector<uint8_t>& out) : out(out) {}
    void Encode(uint32_t lowCount, uint32_t highCount, uint32_t scale)
    {
        range /= scale;
        low += uint64_t(lowCount) * range;
        range *= highCount - lowCount;
        Normalize();
    }
    void EncodeBinary(uint32_t lowCount, uint32_t highCount)
    {
        if (lowCount == 0) {
            range = (range >> 14) * highCount;
        } else {
            uint32_t bound = (range >> 14) * lowCount;
            low += bound;
            range -= bound;
        }
        Normalize();
    }
    void Flush()
    {
        for (int i = 0; i < 5; i++) ShiftLow();
    }

private:
    void Normalize()
    {
        while (range < (1u << 24)) {
            range <<= 8;
            ShiftLow();
        }
    }
    void ShiftLow()
    {
        if (uint32_t(low) < 0xFF000000u || (low >> 32) != 0) {
            uint8_t carry = uint8_t(low >> 32);
            uint8_t b = cache;
            do {
                out.push_back(uint8_t(b + carry));
                b = 0xFF;
            } while (--pending != 0);
            cache = uint8_t(uint32_t(low) >> 24);
        }
        pending++;
        low = uint32_t(low) << 8;
    }
    std::vector<uint8_t>& out;
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFF;
    uint8_t cache = 0;
    uint64_t pending = 1;
};

struct DiffCase {
    const char* text;
    int order;
    uint32_t heap;
};

#ifndef _WIN32
const char* PYTHON = "/usr/bin/python3";

bool HavePackage()
{
    std::string command = std::string(PYTHON) + " -c 'import ppmd' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
#endif

TEST(PpmModelDifferential, SameBytesAsAnIndependentModel)
{
#ifdef _WIN32
    GTEST_SKIP() << "the reference model is a Python package of the host; not available under Wine";
#else
    if (!HavePackage()) GTEST_SKIP() << PYTHON << " cannot import ppmd (Debian package python3-ppmd)";
    struct Text {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Text> texts = {
        {"prose", PpmProse(150000, 11, 4000)},
        {"wide prose", PpmProse(120000, 12, 30000)},
        {"records", PpmRecords(100000, 13)},
        {"runs", PpmRuns(80000, 14)},
        {"random", RandomBytes(30000, 15)},
    };
    std::vector<DiffCase> cases;
    for (const Text& t : texts)
        for (int order : {2, 4, 8, 16, 64})
            for (uint32_t heap : {48u << 10, 200u << 10, 1u << 20}) cases.push_back({t.name, order, heap});

    char folder[] = "/tmp/ppmdiffXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    for (const Text& t : texts) WriteFile(dir + "/" + t.name, t.bytes);
    std::string script = dir + "/make.py";
    {
        std::ofstream f(script);
        f << "import io, sys, ppmd\n"
             "for line in open(sys.argv[1]):\n"
             "    name, order, heap, out = line.rstrip('\\n').split('\\t')\n"
             "    b = io.BytesIO()\n"
             "    e = ppmd.Ppmd7Encoder(b, int(order), int(heap))\n"
             "    e.encode(open(name, 'rb').read())\n"
             "    e.flush()\n"
             "    open(out, 'wb').write(b.getvalue())\n";
    }
    {
        std::ofstream f(dir + "/cases");
        for (size_t i = 0; i < cases.size(); i++)
            f << dir << "/" << cases[i].text << "\t" << cases[i].order << "\t" << cases[i].heap << "\t" << dir
              << "/out" << i << "\n";
    }
    std::string command = std::string(PYTHON) + " " + script + " " + dir + "/cases";
    int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command;

    for (size_t i = 0; i < cases.size(); i++) {
        const DiffCase& c = cases[i];
        SCOPED_TRACE(std::string(c.text) + " order " + std::to_string(c.order) + " heap " + std::to_string(c.heap));
        const Text* t = nullptr;
        for (const Text& x : texts)
            if (x.name == std::string(c.text)) t = &x;
        PpmCore core;
        core.memory.Start(c.heap);
        core.StartModel(c.order);
        std::vector<uint8_t> ours;
        CarryRangeEncoder coder(ours);
        for (uint8_t b : t->bytes) ASSERT_TRUE(PpmEncodeSymbol(core, coder, b));
        coder.Flush();
        std::vector<uint8_t> expected = ReadFile(dir + "/out" + std::to_string(i));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ours.size(), expected.size());
        EXPECT_TRUE(ours == expected);
    }
    std::string clean = "rm -rf " + dir;
    EXPECT_EQ(std::system(clean.c_str()), 0);
#endif
}

}  // namespace
