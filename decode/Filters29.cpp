// The standard 2.9 filters, the program recogniser and the writer's forward transforms.
// Every filter checks its length and parameters before touching memory, so a hostile record
// can at worst turn its block into pass-through data; all indexes stay below the block length,
// which is itself at most FILTER_MEMORY_29 (or half of it for the splitting kinds).
#include "decode/Filters29.h"
#include "crypto/Crc32.h"
#include <cstdlib>
#include <cstring>

const StandardProgram29 STANDARD_PROGRAMS_29[6] = {
    {53, 0xAD576887, FK29_E8},     {57, 0x3CD7E57E, FK29_E8E9}, {120, 0x3769893F, FK29_ITANIUM},
    {29, 0x0E06077D, FK29_DELTA},  {149, 0x1C2C5DC8, FK29_RGB}, {216, 0xBC85E701, FK29_AUDIO},
};

namespace {

// x86 address conversion: calls (and jumps) keep an absolute target, which repeats where the
// relative one would not. The range is 16 MiB around the block, wrapping as 32-bit values.
constexpr uint32_t X86_ADDRESS_RANGE = 0x1000000;
// An Itanium bundle is 16 bytes; the filter stops while fewer than this many remain.
constexpr uint32_t ITANIUM_MIN_LEFT = 21;
constexpr uint32_t MAX_DELTA_CHANNELS = 1024;
constexpr uint32_t MAX_AUDIO_CHANNELS = 128;
// Templates of the bundle kinds: which of the three instruction slots may hold a branch.
const uint8_t ITANIUM_SLOT_MASKS[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Store32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The decoder's mapping of a stored address a at (32-bit) position o.
uint32_t X86Decode(uint32_t a, uint32_t o)
{
    if (int32_t(a) < 0) return int32_t(a + o) >= 0 ? a + X86_ADDRESS_RANGE : a;
    if (a < X86_ADDRESS_RANGE) return a - o;
    return a;
}

// A bit field of width bits at bit position pos, from the little-endian word at pos / 8.
uint32_t GetBits(const uint8_t* data, uint32_t pos, uint32_t width)
{
    return (Load32(data + pos / 8) >> (pos & 7)) & ((1u << width) - 1);
}
void SetBits(uint8_t* data, uint32_t value, uint32_t pos, uint32_t width)
{
    uint32_t mask = ((1u << width) - 1) << (pos & 7);
    uint32_t word = Load32(data + pos / 8);
    Store32(data + pos / 8, (word & ~mask) | ((value << (pos & 7)) & mask));
}

// Branch targets of one bundle moved by delta (negative to decode, positive to encode).
void ItaniumBundle(uint8_t* bundle, uint32_t delta)
{
    int t = (bundle[0] & 0x1F) - 0x10;
    if (t < 0) return;
    uint32_t mask = ITANIUM_SLOT_MASKS[t];
    for (uint32_t k = 0; k < 3; k++) {
        if (!(mask & (1u << k))) continue;
        uint32_t s = 41 * k + 18;
        if (GetBits(bundle, s + 24, 4) != 5) continue;
        SetBits(bundle, (GetBits(bundle, s, 20) + delta) & 0xFFFFF, s, 20);
    }
}

bool RunX86(uint8_t* m, uint32_t n, uint32_t offset, bool jumps)
{
    if (n < 4 || n > FILTER_MEMORY_29) return false;
    for (uint32_t i = 0; i < n - 4;) {
        uint8_t b = m[i++];
        if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
        Store32(m + i, X86Decode(Load32(m + i), offset + i));
        i += 4;
    }
    return true;
}

bool RunItanium(uint8_t* m, uint32_t n, uint32_t offset)
{
    if (n < ITANIUM_MIN_LEFT || n > FILTER_MEMORY_29) return false;
    uint32_t f = offset >> 4;
    for (uint32_t pos = 0; n - pos > ITANIUM_MIN_LEFT; pos += 16, f++) ItaniumBundle(m + pos, 0u - f);
    return true;
}

bool RunDelta(uint8_t* m, uint32_t n, uint32_t channels)
{
    if (n > MAX_SPLIT_BLOCK_29 || channels < 1 || channels > MAX_DELTA_CHANNELS) return false;
    uint8_t* out = m + n;
    uint32_t src = 0;
    for (uint32_t h = 0; h < channels; h++) {
        uint8_t prev = 0;
        for (uint32_t p = h; p < n; p += channels) out[p] = prev = uint8_t(prev - m[src++]);
    }
    return true;
}

// The predictor of the image filter: the neighbour whose value is closest to left + up - upleft.
uint8_t PredictPixel(uint32_t prev, uint32_t up, uint32_t upLeft)
{
    int pred = int(prev) + int(up) - int(upLeft);
    int pa = std::abs(pred - int(prev)), pb = std::abs(pred - int(up)), pc = std::abs(pred - int(upLeft));
    if (pa <= pb && pa <= pc) return uint8_t(prev);
    return uint8_t(pb <= pc ? up : upLeft);
}

bool RunRgb(uint8_t* m, uint32_t n, uint32_t reg0, uint32_t firstColour)
{
    uint32_t w = reg0 - 3;
    if (n < 3 || n > MAX_SPLIT_BLOCK_29 || w > n || firstColour > 2) return false;
    uint8_t* d = m + n;
    uint32_t src = 0;
    for (uint32_t h = 0; h < 3; h++) {
        uint8_t prev = 0;
        for (uint32_t i = h; i < n; i += 3) {
            uint8_t predicted = i >= w + 3 ? PredictPixel(prev, d[i - w], d[i - w - 3]) : prev;
            d[i] = prev = uint8_t(predicted - m[src++]);
        }
    }
    for (uint32_t i = firstColour; i + 2 < n; i += 3) {
        uint8_t g = d[i + 1];
        d[i] = uint8_t(d[i] + g);
        d[i + 2] = uint8_t(d[i + 2] + g);
    }
    return true;
}

// The adaptive predictor of one audio channel; the decoder and the writer step it alike.
struct AudioChannel {
    uint32_t prev = 0;
    int delta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t sums[7] = {};
    uint32_t count = 0;

    uint8_t Predict()
    {
        d3 = d2;
        d2 = delta - d1;
        d1 = delta;
        int sum = 8 * int(prev) + k1 * d1 + k2 * d2 + k3 * d3;
        return uint8_t((sum >> 3) & 0xFF);
    }
    // x is the stored byte, value the output byte.
    void Update(uint8_t x, uint8_t value)
    {
        delta = int8_t(uint8_t(value - prev));
        prev = value;
        int e = int(int8_t(x)) * 8;
        sums[0] += uint32_t(std::abs(e));
        sums[1] += uint32_t(std::abs(e - d1));
        sums[2] += uint32_t(std::abs(e + d1));
        sums[3] += uint32_t(std::abs(e - d2));
        sums[4] += uint32_t(std::abs(e + d2));
        sums[5] += uint32_t(std::abs(e - d3));
        sums[6] += uint32_t(std::abs(e + d3));
        if ((count & 31) == 0) {
            uint32_t best = 0;
            for (uint32_t j = 1; j < 7; j++)
                if (sums[j] < sums[best]) best = j;
            std::memset(sums, 0, sizeof sums);
            switch (best) {
            case 1: if (k1 >= -16) k1--; break;
            case 2: if (k1 < 16) k1++; break;
            case 3: if (k2 >= -16) k2--; break;
            case 4: if (k2 < 16) k2++; break;
            case 5: if (k3 >= -16) k3--; break;
            case 6: if (k3 < 16) k3++; break;
            default: break;
            }
        }
        count++;
    }
};

bool RunAudio(uint8_t* m, uint32_t n, uint32_t channels)
{
    if (n > MAX_SPLIT_BLOCK_29 || channels < 1 || channels > MAX_AUDIO_CHANNELS) return false;
    uint8_t* d = m + n;
    uint32_t src = 0;
    for (uint32_t h = 0; h < channels; h++) {
        AudioChannel ch;
        for (uint32_t i = h; i < n; i += channels) {
            uint8_t x = m[src++];
            d[i] = uint8_t(ch.Predict() - x);
            ch.Update(x, d[i]);
        }
    }
    return true;
}

}  // namespace

FilterKind29 RecogniseProgram29(const uint8_t* code, size_t size)
{
    if (size == 0) return FK29_NONE;
    uint8_t x = 0;
    for (size_t i = 1; i < size; i++) x ^= code[i];
    if (x != code[0]) return FK29_NONE;
    uint32_t crc = Crc32Of(code, size);
    for (const StandardProgram29& p : STANDARD_PROGRAMS_29)
        if (p.length == size && p.crc == crc) return p.kind;
    return FK29_NONE;
}

std::vector<uint8_t> MakeFilterProgram29(FilterKind29 kind)
{
    const StandardProgram29* program = nullptr;
    for (const StandardProgram29& p : STANDARD_PROGRAMS_29)
        if (p.kind == kind) program = &p;
    if (program == nullptr) return {};
    const size_t n = program->length;
    // Body bytes are arbitrary; the last five are the unknowns. CRC32 is affine over GF(2),
    // and so is the XOR byte, so the CRC of the code is c ^ (sum of the columns of the set
    // unknown bits): forty columns for thirty-two equations leave room for any target.
    constexpr uint32_t UNKNOWN_BITS = 40;
    auto codeWith = [&](uint64_t unknowns) {
        std::vector<uint8_t> code(n);
        for (size_t i = 1; i < n - 5; i++) code[i] = uint8_t(i * 29 + kind * 7);
        for (uint32_t b = 0; b < 5; b++) code[n - 5 + b] = uint8_t(unknowns >> (8 * b));
        uint8_t x = 0;
        for (size_t i = 1; i < n; i++) x ^= code[i];
        code[0] = x;
        return code;
    };
    auto crcOf = [&](uint64_t unknowns) {
        std::vector<uint8_t> code = codeWith(unknowns);
        return Crc32Of(code.data(), code.size());
    };
    const uint32_t base = crcOf(0);
    // Basis by leading bit: the vector and the unknown bits it is made of.
    uint32_t basis[32] = {};
    uint64_t made[32] = {};
    for (uint32_t j = 0; j < UNKNOWN_BITS; j++) {
        uint32_t v = crcOf(1ull << j) ^ base;
        uint64_t m = 1ull << j;
        for (int bit = 31; bit >= 0 && v != 0; bit--) {
            if (!(v >> bit & 1)) continue;
            if (basis[bit] == 0) {
                basis[bit] = v;
                made[bit] = m;
                v = 0;
                break;
            }
            v ^= basis[bit];
            m ^= made[bit];
        }
    }
    uint32_t t = program->crc ^ base;
    uint64_t solution = 0;
    for (int bit = 31; bit >= 0; bit--) {
        if (!(t >> bit & 1) || basis[bit] == 0) continue;
        t ^= basis[bit];
        solution ^= made[bit];
    }
    if (t != 0) return {};  // the columns did not span: cannot happen for CRC32 over 40 bits
    return codeWith(solution);
}

bool RunStandardFilter29(FilterKind29 kind, uint8_t* memory, uint32_t registers[FILTER_REGISTERS_29])
{
    const uint32_t n = registers[REGISTER_LENGTH_29];
    const uint32_t offset = registers[REGISTER_OFFSET_29];
    switch (kind) {
    case FK29_E8: return RunX86(memory, n, offset, false);
    case FK29_E8E9: return RunX86(memory, n, offset, true);
    case FK29_ITANIUM: return RunItanium(memory, n, offset);
    case FK29_DELTA: return RunDelta(memory, n, registers[0]);
    case FK29_RGB: return RunRgb(memory, n, registers[0], registers[1]);
    case FK29_AUDIO: return RunAudio(memory, n, registers[0]);
    case FK29_NONE: break;
    }
    return false;
}

uint32_t FilterOutputSize29(const uint32_t registers[FILTER_REGISTERS_29])
{
    return registers[REGISTER_LENGTH_29] & (FILTER_MEMORY_29 - 1);
}

uint32_t FilterOutputOffset29(FilterKind29 kind, bool succeeded, uint32_t outputSize)
{
    bool split = kind == FK29_DELTA || kind == FK29_RGB || kind == FK29_AUDIO;
    return split && succeeded && 2 * outputSize <= FILTER_MEMORY_29 ? outputSize : 0;
}

bool ForwardX86Filter29(const uint8_t* in, uint32_t size, uint32_t offset, bool jumps, uint8_t* out)
{
    if (out != in) std::memcpy(out, in, size);
    if (size < 4) return true;
    for (uint32_t i = 0; i < size - 4;) {
        uint8_t b = out[i++];
        if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
        const uint32_t o = offset + i, v = Load32(out + i);
        // The stored value is whichever of the three forms the decoder maps back to v.
        const uint32_t candidates[3] = {v + o, v - X86_ADDRESS_RANGE, v};
        bool found = false;
        for (uint32_t a : candidates) {
            if (X86Decode(a, o) == v) {
                Store32(out + i, a);
                found = true;
                break;
            }
        }
        if (!found) return false;
        i += 4;
    }
    return true;
}

bool ForwardItaniumFilter29(const uint8_t* in, uint32_t size, uint32_t offset, uint8_t* out)
{
    if (out != in) std::memcpy(out, in, size);
    if (size < ITANIUM_MIN_LEFT) return true;
    uint32_t f = offset >> 4;
    for (uint32_t pos = 0; size - pos > ITANIUM_MIN_LEFT; pos += 16, f++) ItaniumBundle(out + pos, f);
    return true;
}

void ForwardDeltaFilter29(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out)
{
    uint32_t dst = 0;
    for (uint32_t h = 0; h < channels; h++) {
        uint8_t prev = 0;
        for (uint32_t p = h; p < size; p += channels) {
            out[dst++] = uint8_t(prev - in[p]);
            prev = in[p];
        }
    }
}

void ForwardRgbFilter29(const uint8_t* in, uint32_t size, uint32_t stride, uint32_t firstColour, uint8_t* out)
{
    // The decoder adds green back to its neighbours last, so the predictor runs on the data
    // with green taken out.
    std::vector<uint8_t> d(in, in + size);
    for (uint32_t i = firstColour; i + 2 < size; i += 3) {
        d[i] = uint8_t(in[i] - in[i + 1]);
        d[i + 2] = uint8_t(in[i + 2] - in[i + 1]);
    }
    uint32_t dst = 0;
    for (uint32_t h = 0; h < 3; h++) {
        uint8_t prev = 0;
        for (uint32_t i = h; i < size; i += 3) {
            uint8_t predicted = i >= stride + 3 ? PredictPixel(prev, d[i - stride], d[i - stride - 3]) : prev;
            out[dst++] = uint8_t(predicted - d[i]);
            prev = d[i];
        }
    }
}

void ForwardAudioFilter29(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out)
{
    uint32_t dst = 0;
    for (uint32_t h = 0; h < channels; h++) {
        AudioChannel ch;
        for (uint32_t i = h; i < size; i += channels) {
            uint8_t x = uint8_t(ch.Predict() - in[i]);
            out[dst++] = x;
            ch.Update(x, in[i]);
        }
    }
}
