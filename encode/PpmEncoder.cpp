// PPM block start and escape framing of the 2.9 stream over the shared model.
#include "encode/PpmEncoder.h"

#include "encode/PpmSymbolEncoder.h"

namespace {

// The top byte of low is settled once low and low + range agree above bit 24, and range is kept at
// 2^15 or more.
constexpr uint32_t CODER_TOP = 1u << 24;
constexpr uint32_t CODER_BOTTOM = 1u << 15;

// Order field of the flags byte: orders up to 16 one by one, above in steps of 3.
int OrderField(int order) { return order <= 16 ? order - 1 : 15 + (order - 16) / 3; }

}  // namespace

void PpmRangeEncoder::Normalize()
{
    for (;;) {
        // When the top bytes differ but range has shrunk below 2^15, range is cut to the distance
        // from low to the next multiple of 2^15, so no carry can reach the byte being written.
        if ((low ^ (low + range)) >= CODER_TOP) {
            if (range >= CODER_BOTTOM) break;
            range = (0u - low) & (CODER_BOTTOM - 1);
        }
        out->push_back(uint8_t(low >> 24));
        range <<= 8;
        low <<= 8;
    }
}

void PpmRangeEncoder::Flush()
{
    // Writes all four bytes of low, high byte first.
    for (int i = 0; i < 4; i++) {
        out->push_back(uint8_t(low >> 24));
        low <<= 8;
    }
}

int PpmRepresentableOrder(int order)
{
    // Orders above 16 round down to a step of 3: 20 gives 16 + 4 / 3 * 3 = 19.
    if (order < 2) return 2;
    if (order <= 16) return order;
    if (order > PPM_MAX_ORDER) return PPM_MAX_ORDER;
    return 16 + (order - 16) / 3 * 3;
}

bool PpmEncoder::StartBlock(std::vector<uint8_t>& out, int order, int heapMiB, int escapeByte, bool reset)
{
    if (escapeByte < 0 || escapeByte > 255) return false;
    if (reset) {
        // Only orders that OrderField encodes exactly are accepted.
        if (order < 2 || order > PPM_MAX_ORDER || PpmRepresentableOrder(order) != order) return false;
        if (heapMiB < 1 || heapMiB > 256) return false;
    } else if (!started) {
        return false;
    }
    bool sendEscape = reset || escapeByte != escapeChar;
    uint8_t flags = 0x80;
    if (reset) flags |= 0x20 | OrderField(order);
    if (sendEscape) flags |= 0x40;
    out.push_back(flags);
    // The heap size goes out as MiB minus 1, so 1..256 fits one byte.
    if (reset) out.push_back(uint8_t(heapMiB - 1));
    if (sendEscape) out.push_back(uint8_t(escapeByte));
    escapeChar = escapeByte;
    if (reset) {
        // Without reset the model keeps its state from the previous block.
        core.memory.Start(uint32_t(heapMiB) << 20);
        core.StartModel(order);
    }
    coder.Start(out);
    started = true;
    return true;
}

bool PpmEncoder::EncodeSymbol(uint8_t symbol) { return started && PpmEncodeSymbol(core, coder, symbol); }

bool PpmEncoder::Escape(int code) { return EncodeSymbol(uint8_t(escapeChar)) && EncodeSymbol(uint8_t(code)); }

bool PpmEncoder::EncodeLiteral(uint8_t byte)
{
    // The escape byte itself is coded as escape followed by PPM29_LITERAL.
    if (byte == escapeChar) return Escape(PPM29_LITERAL);
    return EncodeSymbol(byte);
}

bool PpmEncoder::EncodeMatch(uint32_t distance, uint32_t length)
{
    // Distance minus 2 goes out as three bytes, high first: distance 0x10002 sends 1, 0, 0; length
    // minus 32 takes one byte.
    if (distance < 2 || distance - 2 > 0xFFFFFF || length < 32 || length - 32 > 255) return false;
    uint32_t d = distance - 2;
    return Escape(PPM29_MATCH) && EncodeSymbol(uint8_t(d >> 16)) && EncodeSymbol(uint8_t(d >> 8)) &&
           EncodeSymbol(uint8_t(d)) && EncodeSymbol(uint8_t(length - 32));
}

bool PpmEncoder::EncodeRun(uint32_t length)
{
    // The run length minus 4 fits one byte, covering 4..259.
    if (length < 4 || length - 4 > 255) return false;
    return Escape(PPM29_REPEAT_ONE) && EncodeSymbol(uint8_t(length - 4));
}

bool PpmEncoder::EncodeEndOfData()
{
    if (!Escape(PPM29_END_OF_DATA)) return false;
    coder.Flush();
    return true;
}

bool PpmEncoder::EncodeNewBlock()
{
    if (!Escape(PPM29_NEW_BLOCK)) return false;
    coder.Flush();
    return true;
}
