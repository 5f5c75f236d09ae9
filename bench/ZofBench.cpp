// Sizes and decoding speed of the 5.0 format against the standard codecs, on the same files
// in the same run, printed as ratios (timings drift on a shared machine; ratios much less).
//   zofbench [--quick | --profile | --threads] FILE...
// For each file: packed sizes and compression speed of our levels 3 and 5 (4 MiB and 8 MiB
// dictionaries, as the zof tool uses them) beside gzip -9, zstd -19 and xz -6 (speeds as
// ratios of processor time, which a shared machine disturbs less than the clock), levels 3 and 5
// with two threads against one (by the clock, and whether the bytes are the same); then decoding throughput of our level-3
// stream beside zlib, libdeflate, zstd and xz decoding their own streams. --quick skips the
// slow reference compressors (zstd -19, xz -6 use their fast levels instead). --profile is
// for instruction counting (bench/callgrind.sh): our level 3, zlib and libdeflate decode
// once each in functions of their own, and nothing else runs. --threads measures only our
// level 3 with one and with two threads: compressing, then decoding. The 2.9 format's LZ form (level 3,
// 4 MiB dictionary) is measured beside ours: its size, and its decoding in both modes.
#include "decode/Decoder.h"
#include "decode/PackedIo.h"
#include "encode/Encoder29.h"
#include "encode/Encoder50.h"
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#ifdef ZOF_BENCH_CODECS
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

double Seconds(const std::function<void()>& work, int repeats)
{
    double best = 1e30;
    for (int r = 0; r < repeats; r++) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

// One compressor thread against two, by the clock (the second thread's time is what is
// gained), and whether both give `packed`. Returns 1 when they do not.
int CompareThreads(const char* level, EncoderOptions options, const Bytes& data, const Bytes& packed)
{
    Bytes one, two;
    options.threads = 1;
    double wall1 = Seconds([&] { EncodeBuffer(options, data.data(), data.size(), one); }, 1);
    options.threads = 2;
    double wall2 = Seconds([&] { EncodeBuffer(options, data.data(), data.size(), two); }, 1);
    const bool same = one == packed && two == packed;
    std::printf("threads: %s with 2 threads %.2fx the speed of 1 (clock: %.1f s, %.1f s); output %s\n", level,
                wall1 / wall2, wall1, wall2, same ? "the same" : "DIFFERS");
    return same ? 0 : 1;
}

// Processor time of the process for one run of the work.
double CpuSeconds(const std::function<void()>& work)
{
    std::clock_t start = std::clock();
    work();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

class BenchIo : public PackedIo {
public:
    BenchIo(const Bytes& packed, Bytes& output) : in(packed), out(output) {}
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override
    {
        size_t n = std::min<size_t>(size_t(count), in.size() - readAt);
        std::memcpy(buffer, in.data() + readAt, n);
        readAt += n;
        return static_cast<int32_t>(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override
    {
        if (writeAt + count <= out.size()) std::memcpy(out.data() + writeAt, bytes, count);
        writeAt += count;
    }
    const Bytes& in;
    Bytes& out;
    size_t readAt = 0, writeAt = 0;
};

bool ZofDecode(const Bytes& packed, uint32_t dictionary, Bytes& out, uint32_t threads = 1)
{
    BenchIo io(packed, out);
    Decoder decoder(io);
    decoder.SetThreadCount(threads);
    decoder.SetWindowSize(dictionary, false);
    decoder.expectedSize = static_cast<int64_t>(out.size());
    decoder.Run(50, false);
    return io.writeAt == out.size();
}

bool ZofDecode29(const Bytes& packed, Bytes& out)
{
    BenchIo io(packed, out);
    Decoder decoder(io);
    decoder.SetWindowSize(4u << 20, false);
    decoder.expectedSize = static_cast<int64_t>(out.size());
    decoder.Run(29, false);
    return io.writeAt == out.size();
}

Bytes Encode29(const Bytes& data)
{
    Encoder29Options options;
    options.method = METHOD29_LZ;
    Bytes packed;
    EncodeBuffer29(options, data.data(), data.size(), packed);
    return packed;
}

#ifdef ZOF_BENCH_CODECS
// One decode per function, so an instruction counter can attribute each codec's cost alone
// (the names are what bench/callgrind.sh selects).
__attribute__((noinline)) bool ProfileZof(const Bytes& packed, uint32_t dictionary, Bytes& out)
{
    return ZofDecode(packed, dictionary, out);
}
__attribute__((noinline)) bool ProfileZof29(const Bytes& packed, Bytes& out)
{
    return ZofDecode29(packed, out);
}
__attribute__((noinline)) bool ProfileZlib(const Bytes& packed, Bytes& out)
{
    uLongf n = out.size();
    return uncompress(out.data(), &n, packed.data(), packed.size()) == Z_OK && n == out.size();
}
__attribute__((noinline)) bool ProfileLibdeflate(const Bytes& packed, Bytes& out)
{
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    bool ok = libdeflate_deflate_decompress(ld, packed.data(), packed.size(), out.data(), out.size(), nullptr) ==
              LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(ld);
    return ok;
}

// Level 3 of ours, zlib -9 and libdeflate -9, each decoded once and checked.
int Profile(const Bytes& data)
{
    Bytes m3, out(data.size());
    uint32_t dict3 = 0;
    EncoderOptions options;
    options.dictionarySize = 4u << 20;
    options.level = 3;
    EncodeBuffer(options, data.data(), data.size(), m3, &dict3);
    uLongf zlen = compressBound(data.size());
    Bytes z(zlen);
    compress2(z.data(), &zlen, data.data(), data.size(), 9);
    z.resize(zlen);
    libdeflate_compressor* lc = libdeflate_alloc_compressor(9);
    Bytes d(libdeflate_deflate_compress_bound(lc, data.size()));
    d.resize(libdeflate_deflate_compress(lc, data.data(), data.size(), d.data(), d.size()));
    libdeflate_free_compressor(lc);
    int failures = 0;
    Bytes m29 = Encode29(data);
    if (!ProfileZof(m3, dict3, out) || out != data) failures++;
    if (!ProfileZof29(m29, out) || out != data) failures++;
    if (!ProfileZlib(z, out) || out != data) failures++;
    if (!ProfileLibdeflate(d, out) || out != data) failures++;
    if (failures) std::printf("profile: decoded bytes differ from the input\n");
    return failures;
}
#endif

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

double MiB(size_t n) { return double(n) / 1048576.0; }

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        std::string s;
        for (const wchar_t* p = wargv[i]; *p; p++) s.push_back(static_cast<char>(*p));
        args.push_back(s);
    }
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
#endif
    // Only the reference compressors differ in quick mode, and the Windows build has none.
    [[maybe_unused]] bool quick = false;
    bool profile = false;
    bool threadsOnly = false;
    int failures = 0;
    for (size_t a = 1; a < args.size(); a++) {
        if (args[a] == "--quick") {
            quick = true;
            continue;
        }
        if (args[a] == "--profile") {
            profile = true;
            continue;
        }
        if (args[a] == "--threads") {
            threadsOnly = true;
            continue;
        }
        Bytes data;
        if (!ReadFile(args[a].c_str(), data)) {
            std::fprintf(stderr, "zofbench: cannot read %s\n", args[a].c_str());
            return 2;
        }
        if (profile) {
#ifdef ZOF_BENCH_CODECS
            failures += Profile(data);
            continue;
#else
            std::fprintf(stderr, "zofbench: --profile needs the reference codecs\n");
            return 2;
#endif
        }
        std::printf("== %s (%.1f MiB)\n", args[a].c_str(), MiB(data.size()));

        Bytes m3, m5;
        uint32_t dict3 = 0, dict5 = 0;
        EncoderOptions options;
        options.dictionarySize = 4u << 20;
        options.level = 3;
        double t3 = CpuSeconds([&] { EncodeBuffer(options, data.data(), data.size(), m3, &dict3); });
        std::printf("zof -m3     %11zu bytes  %6.2f%%  encode %6.1f MiB/s (cpu)\n", m3.size(), 100.0 * m3.size() / data.size(), MiB(data.size()) / t3);
        failures += CompareThreads("-m3", options, data, m3);
        if (threadsOnly) {
            Bytes out(data.size());
            bool ok1 = false, ok2 = false;
            double one = Seconds([&] { ok1 = ZofDecode(m3, dict3, out); }, 3);
            ok1 = ok1 && out == data;
            double two = Seconds([&] { ok2 = ZofDecode(m3, dict3, out, 2); }, 3);
            ok2 = ok2 && out == data;
            if (!ok1 || !ok2) {
                std::printf("zof -m3: decoded bytes differ from the input\n");
                failures++;
            }
            std::printf("decode zof  1 thread %6.1f MiB/s, 2 threads %6.1f MiB/s: %.2fx\n", MiB(data.size()) / one,
                        MiB(data.size()) / two, one / two);
            continue;
        }
#ifdef ZOF_BENCH_CODECS
        options.level = 5;
        options.dictionarySize = LEVEL5_DEFAULT_DICTIONARY;  // as zof a -m5
        double t5 = CpuSeconds([&] { EncodeBuffer(options, data.data(), data.size(), m5, &dict5); });
        std::printf("zof -m5     %11zu bytes  %6.2f%%  encode %6.1f MiB/s (cpu)\n", m5.size(), 100.0 * m5.size() / data.size(), MiB(data.size()) / t5);
        failures += CompareThreads("-m5", options, data, m5);
#else
        // Without the reference codecs this build measures the decoder; sizes come from the
        // native run, so the slow level is not repeated here.
        (void)dict5;
        (void)quick;
#endif

        Bytes out(data.size());
        auto check = [&](const char* name, bool ok) {
            if (!ok || out != data) {
                std::printf("%s: decoded bytes differ from the input\n", name);
                failures++;
            }
        };
        const int repeats = 3;
        bool ok = true;
        double zofTime = Seconds([&] { ok = ZofDecode(m3, dict3, out); }, repeats);
        check("zof -m3", ok);
        double zofSpeed = MiB(data.size()) / zofTime;
        std::printf("decode zof  %6.1f MiB/s\n", zofSpeed);
        // The threaded form: the same stream with two decoding threads (wall time; on a busy
        // machine the second core may not be free, so this is a floor).
        double zofTime2 = Seconds([&] { ok = ZofDecode(m3, dict3, out, 2); }, repeats);
        check("zof -m3, 2 threads", ok);
        std::printf("decode zof 2 threads %6.1f MiB/s: %.2fx 1 thread\n", MiB(data.size()) / zofTime2,
                    zofTime / zofTime2);
        Bytes m29;
        double t29 = Seconds([&] { m29 = Encode29(data); }, 1);
        double time29 = Seconds([&] { ok = ZofDecode29(m29, out); }, repeats);
        check("zof 2.9", ok);
        std::printf("zof 2.9 -m3 %11zu bytes  %6.2f%%  encode %6.1f MiB/s  decode %6.1f MiB/s\n", m29.size(),
                    100.0 * m29.size() / data.size(), MiB(data.size()) / t29, MiB(data.size()) / time29);
#ifdef ZOF_BENCH_CODECS
        Seconds([&] { ok = ZofDecode(m5, dict5, out); }, 1);
        check("zof -m5", ok);

        // gzip -9: zlib's deflate at level 9 (the gzip wrapper adds 18 bytes, counted here).
        uLongf zlen = compressBound(data.size());
        Bytes z(zlen);
        double tGzip = CpuSeconds([&] { compress2(z.data(), &zlen, data.data(), data.size(), 9); });
        z.resize(zlen);
        size_t gzipSize = z.size() - 6 + 18;

        int zstdLevel = quick ? 3 : 19;
        Bytes zs(ZSTD_compressBound(data.size()));
        double tZstd = CpuSeconds([&] { zs.resize(ZSTD_compress(zs.data(), zs.size(), data.data(), data.size(), zstdLevel)); });

        uint32_t xzPreset = quick ? 1 : 6;
        Bytes xz(lzma_stream_buffer_bound(data.size()));
        size_t xzSize = 0;
        double tXz = CpuSeconds([&] {
            lzma_easy_buffer_encode(xzPreset, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), xz.data(), &xzSize, xz.size());
        });
        xz.resize(xzSize);
        std::printf("speed (cpu): -m3 = %.2fx gzip -9, %.2fx zstd -%d, %.2fx xz -%d; -m5 = %.2fx gzip -9, %.2fx zstd -%d, %.2fx xz -%d\n",
                    tGzip / t3, tZstd / t3, zstdLevel, tXz / t3, xzPreset, tGzip / t5, tZstd / t5, zstdLevel, tXz / t5, xzPreset);

        std::printf("gzip -9     %11zu bytes  %6.2f%%\n", gzipSize, 100.0 * gzipSize / data.size());
        std::printf("zstd -%-2d    %11zu bytes  %6.2f%%\n", zstdLevel, zs.size(), 100.0 * zs.size() / data.size());
        std::printf("xz -%d       %11zu bytes  %6.2f%%\n", xzPreset, xz.size(), 100.0 * xz.size() / data.size());
        std::printf("size: -m3 = %.3fx gzip -9, %.3fx zstd -%d, %.3fx xz -%d; -m5 = %.3fx gzip -9, %.3fx zstd -%d, %.3fx xz -%d\n",
                    double(m3.size()) / gzipSize, double(m3.size()) / zs.size(), zstdLevel, double(m3.size()) / xz.size(), xzPreset,
                    double(m5.size()) / gzipSize, double(m5.size()) / zs.size(), zstdLevel, double(m5.size()) / xz.size(), xzPreset);

        double zlibTime = Seconds([&] {
            uLongf n = out.size();
            ok = uncompress(out.data(), &n, z.data(), z.size()) == Z_OK && n == out.size();
        }, repeats);
        check("zlib", ok);
        libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
        libdeflate_compressor* lc = libdeflate_alloc_compressor(9);
        Bytes d(libdeflate_deflate_compress_bound(lc, data.size()));
        d.resize(libdeflate_deflate_compress(lc, data.data(), data.size(), d.data(), d.size()));
        double deflateTime = Seconds([&] {
            ok = libdeflate_deflate_decompress(ld, d.data(), d.size(), out.data(), out.size(), nullptr) == LIBDEFLATE_SUCCESS;
        }, repeats);
        check("libdeflate", ok);
        libdeflate_free_compressor(lc);
        libdeflate_free_decompressor(ld);
        double zstdTime = Seconds([&] {
            ok = ZSTD_decompress(out.data(), out.size(), zs.data(), zs.size()) == out.size();
        }, repeats);
        check("zstd", ok);
        double xzTime = Seconds([&] {
            uint64_t limit = UINT64_MAX;
            size_t inPos = 0, outPos = 0;
            ok = lzma_stream_buffer_decode(&limit, 0, nullptr, xz.data(), &inPos, xz.size(), out.data(), &outPos, out.size()) == LZMA_OK;
        }, 1);
        check("xz", ok);
        std::printf("decode zlib %6.1f MiB/s, libdeflate %6.1f MiB/s, zstd %6.1f MiB/s, xz %6.1f MiB/s\n",
                    MiB(data.size()) / zlibTime, MiB(data.size()) / deflateTime, MiB(data.size()) / zstdTime,
                    MiB(data.size()) / xzTime);
        std::printf("decode %.2fx zlib, %.2fx libdeflate, %.2fx zstd, %.2fx xz\n", zlibTime / zofTime,
                    deflateTime / zofTime, zstdTime / zofTime, xzTime / zofTime);
#endif
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
