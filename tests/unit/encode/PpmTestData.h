// Shared by the PPM tests: sample data that drives the model into its different regimes, a
// byte input over a buffer that yields zeros past its end (as the decoder's input does), and a
// reader of PPM streams that follows the 2.9 decoder's escape rules for what the encoder writes.
#pragma once
#include "EncodeTestData.h"
#include "decode/PpmModel.h"
#include <optional>
#include <string>
#include <vector>

class PpmVectorInput : public PpmByteInput {
public:
    explicit PpmVectorInput(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
    int GetByte() override { return position < bytes.size() ? bytes[position++] : (position++, 0); }
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
};

// Words of a generated vocabulary with a skewed choice: long contexts that repeat, new words
// now and then, as in prose.
inline std::vector<uint8_t> PpmProse(size_t n, uint32_t seed, int vocabulary)
{
    TestRandom r(seed);
    std::vector<std::string> words;
    for (int i = 0; i < vocabulary; i++) {
        std::string w;
        int len = 2 + r.Next() % 9;
        for (int k = 0; k < len; k++) w += char('a' + r.Next() % 26);
        words.push_back(w);
    }
    std::vector<uint8_t> v;
    while (v.size() < n) {
        double u = (r.Next() % 100000) / 100000.0;
        const std::string& w = words[size_t(vocabulary * u * u * u)];
        v.insert(v.end(), w.begin(), w.end());
        uint32_t p = r.Next() % 20;
        v.push_back(p == 0 ? '\n' : p == 1 ? ',' : p == 2 ? '.' : ' ');
    }
    v.resize(n);
    return v;
}

// Fixed-size records with a counter, small fields and tags: all 256 byte values in
// structured positions.
inline std::vector<uint8_t> PpmRecords(size_t n, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v;
    for (uint32_t i = 0; v.size() < n; i++) {
        uint32_t fields[4] = {i, i * 7919u, r.Next() % 300, 0xC0DE0000u | (r.Next() % 4)};
        for (uint32_t f : fields)
            for (int k = 0; k < 4; k++) v.push_back(uint8_t(f >> (8 * k)));
    }
    v.resize(n);
    return v;
}

// Runs of a few symbols: long stretches in single-state contexts.
inline std::vector<uint8_t> PpmRuns(size_t n, uint32_t seed)
{
    TestRandom r(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) v.insert(v.end(), 1 + r.Next() % 200, uint8_t("ab\x02z"[r.Next() % 4]));
    v.resize(n);
    return v;
}

// Reads a PPM stream as the 2.9 decoder's PPM step does, for the codes the encoder writes:
// literals, the escaped escape byte, long matches, runs, new PPM block starts and the end of
// the data. nullopt = a failed block start, a -1 from the model or a code it does not expect.
inline std::optional<std::vector<uint8_t>> ReadPpmStream(const std::vector<uint8_t>& bytes, PpmModel& model,
                                                         size_t limit = size_t(1) << 26)
{
    PpmVectorInput input(bytes);
    int escape = 2;
    std::vector<uint8_t> out;
    if (!model.DecodeInit(input, escape)) return std::nullopt;
    while (out.size() <= limit) {
        int c = model.DecodeChar();
        if (c < 0) return std::nullopt;
        if (c != escape) {
            out.push_back(uint8_t(c));
            continue;
        }
        int n = model.DecodeChar();
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (!model.DecodeInit(input, escape)) return std::nullopt;
        } else if (n == 2) {
            if (input.position != bytes.size()) return std::nullopt;  // every byte is used
            return out;
        } else if (n == 4) {
            uint32_t d = 0;
            for (int k = 0; k < 3; k++) {
                int b = model.DecodeChar();
                if (b < 0) return std::nullopt;
                d = (d << 8) | uint32_t(b);
            }
            int l = model.DecodeChar();
            if (l < 0 || d + 2 > out.size()) return std::nullopt;
            for (int k = 0; k < l + 32; k++) out.push_back(out[out.size() - d - 2]);
        } else if (n == 5) {
            int l = model.DecodeChar();
            if (l < 0 || out.empty()) return std::nullopt;
            for (int k = 0; k < l + 4; k++) out.push_back(out.back());
        } else if (n == 3) {
            return std::nullopt;
        } else {
            out.push_back(uint8_t(escape));
        }
    }
    return std::nullopt;
}
