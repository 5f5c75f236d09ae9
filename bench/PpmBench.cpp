// PPM blocks on text: compressed size and coding speed of our PPMd model at orders 8, 16 and
// 64 (heap 64 MiB, as a compressor would ask for text) beside xz -6 on the same file. Speeds are
// per second of processor time.
//   zofppmbench [--quick] FILE...      (--quick: the first 8 MiB of each file)
#include "decode/PpmModel.h"
#include "encode/PpmEncoder.h"
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>
#ifdef ZOF_BENCH_CODECS
#include <lzma.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

class BufferInput : public PpmByteInput {
public:
    explicit BufferInput(const Bytes& b) : bytes(b) {}
    int GetByte() override { return position < bytes.size() ? bytes[position++] : 0; }
    const Bytes& bytes;
    size_t position = 0;
};

// Processor time of this process: the figures stay comparable on a machine shared with other
// work (all codecs here run on one thread).
template <class F>
double Seconds(F f)
{
    std::clock_t t0 = std::clock();
    f();
    return double(std::clock() - t0) / CLOCKS_PER_SEC;
}

double MiB(size_t n) { return double(n) / 1048576.0; }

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

// Decodes a stream of literals, escaped escapes and the end code into out; false on damage.
bool DecodeAll(const Bytes& packed, Bytes& out)
{
    BufferInput input(packed);
    PpmModel model;
    int escape = 2;
    if (!model.DecodeInit(input, escape)) return false;
    for (;;) {
        int c = model.DecodeChar();
        if (c < 0) return false;
        if (c == escape) {
            int code = model.DecodeChar();
            if (code == 2) return true;
            if (code != 1) return false;
        }
        out.push_back(uint8_t(c));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    size_t limit = SIZE_MAX;
    if (argc > 1 && std::string(argv[1]) == "--quick") {
        limit = size_t(8) << 20;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: zofppmbench [--quick] FILE...\n");
        return 2;
    }
    int failures = 0;
    for (int a = first; a < argc; a++) {
        Bytes data;
        if (!ReadFile(argv[a], data)) {
            std::fprintf(stderr, "zofppmbench: cannot read %s\n", argv[a]);
            return 2;
        }
        if (data.size() > limit) data.resize(limit);
        std::printf("== %s (%zu bytes)\n", argv[a], data.size());
#ifdef ZOF_BENCH_CODECS
        Bytes xz(lzma_stream_buffer_bound(data.size()));
        size_t xzSize = 0;
        double xzEncode = Seconds([&] {
            lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), xz.data(), &xzSize, xz.size());
        });
        xz.resize(xzSize);
        Bytes xzOut(data.size());
        bool xzOk = false;
        double xzDecode = Seconds([&] {
            uint64_t limit = UINT64_MAX;
            size_t inPos = 0, outPos = 0;
            xzOk = lzma_stream_buffer_decode(&limit, 0, nullptr, xz.data(), &inPos, xz.size(), xzOut.data(), &outPos,
                                             xzOut.size()) == LZMA_OK;
        });
        if (!xzOk || xzOut != data) failures++;
        std::printf("xz -6        %11zu bytes  %6.2f%%  encode %6.2f MiB/s  decode %6.2f MiB/s\n", xz.size(),
                    100.0 * xz.size() / data.size(), MiB(data.size()) / xzEncode, MiB(data.size()) / xzDecode);
#endif
        for (int order : {8, 16, 64}) {
            Bytes packed;
            PpmEncoder encoder;
            double encode = Seconds([&] {
                encoder.StartBlock(packed, order, 64, 2, true);
                for (uint8_t b : data) encoder.EncodeLiteral(b);
                encoder.EncodeEndOfData();
            });
            Bytes out;
            out.reserve(data.size());
            bool ok = false;
            double decode = Seconds([&] { ok = DecodeAll(packed, out); });
            if (!ok || out != data) {
                std::printf("ppmd order %d: decoded bytes differ from the input\n", order);
                failures++;
            }
            std::printf("ppmd o%-2d 64M %11zu bytes  %6.2f%%  encode %6.2f MiB/s  decode %6.2f MiB/s", order, packed.size(),
                        100.0 * packed.size() / data.size(), MiB(data.size()) / encode, MiB(data.size()) / decode);
#ifdef ZOF_BENCH_CODECS
            std::printf("  (%.3fx xz -6 size)", double(packed.size()) / xz.size());
#endif
            std::printf("\n");
        }
    }
    return failures;
}
