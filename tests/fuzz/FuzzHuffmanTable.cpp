// Code-length reading and table building never crash, and the lookup table always agrees with
// the defining canonical rule, for any code lengths (over- and under-subscribed included).
//
// [0] picks the alphabet size and whether the lengths are read as a coded length list (as a
// block carries them) or taken raw from the following bytes.
#include "decode/HuffmanTable.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint32_t ALPHABETS[] = {306, 64, 16, 44, 20, 299, 60, 17, 28, 1, 2};

// Fails a refill once the reader has passed the end of the fuzz data, as a decoder's input
// window does at the end of its input.
class EndCheck : public InputRefill {
public:
    EndCheck(BitReader& reader, int32_t end) : reader(reader), end(end) {}
    bool RefillBelow(int32_t) override { return reader.bytePosition <= end; }
    BitReader& reader;
    int32_t end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const uint32_t n = ALPHABETS[(data[0] & 0x7F) % (sizeof ALPHABETS / sizeof ALPHABETS[0])];
    const bool coded = (data[0] & 0x80) != 0;
    std::vector<uint8_t> lengths(n, 0);
    HuffmanTable table;
    if (coded) {
        // The slack covers the code-length code and one length step past the end.
        std::vector<uint8_t> bytes(data + 1, data + size);
        const int32_t end = int32_t(bytes.size());
        bytes.resize(bytes.size() + INPUT_SLACK, 0);
        BitReader reader;
        reader.AttachBuffer(bytes.data());
        EndCheck check(reader, end);
        HuffmanTable codeLengths;
        std::vector<uint8_t> previous(n, 0);
        if (size > 1) previous.assign(n, data[1]);
        if (!ReadCodeLengths(reader, &check, n, lengths.data(), (data[0] & 0x40) ? previous.data() : nullptr,
                             codeLengths))
            return 0;
    } else {
        std::memcpy(lengths.data(), data + 1, std::min<size_t>(n, size - 1));
    }
    BuildTable(lengths.data(), n, table);
    for (uint32_t v = 0; v < 0x10000; v++) {
        uint32_t fastLength, slowLength;
        uint32_t fast = LookupCode(table, v, fastLength);
        uint32_t slow = ResolveCode(table, v, slowLength);
        if (fast != slow || fastLength != slowLength || fast >= n || fastLength < 1 || fastLength > 15) std::abort();
    }
    return 0;
}
