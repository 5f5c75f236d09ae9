// Codes one symbol with the shared PPMd model core through any range coder that offers
// Encode(low, high, scale) and EncodeBinary(low, high) (scale 2^14). The searches mirror the
// decoder's exactly: the same cumulative counts in the same state order, and the same model
// update calls, so the two directions stay in lockstep. The 2.9 stream uses the carry-less
// coder of encode/PpmEncoder; tests also drive it with other coders.
#pragma once
#include "decode/PpmModel.h"

constexpr uint32_t PPM_BINARY_SCALE = 1u << 14;

// false = the model cannot code the symbol (it is not reachable from the current context),
// which a consistent model never reports.
template <class Coder>
bool PpmEncodeSymbol(PpmCore& m, Coder& coder, uint8_t symbol)
{
    PpmContext* c = m.Ctx(m.context);
    if (c->stateCount != 1) {
        PpmState* s = m.Stats(c->stats);
        uint32_t scale = c->frequencySum;
        if (s->symbol == symbol) {
            coder.Encode(0, s->frequency, scale);
            m.UpdateFirstTop(s);
            return m.NextContext();
        }
        m.previousSuccess = 0;
        uint32_t low = s->frequency;
        for (int i = c->stateCount - 1; i > 0; i--) {
            if ((++s)->symbol == symbol) {
                coder.Encode(low, low + s->frequency, scale);
                m.UpdateFirst(s);
                return m.NextContext();
            }
            low += s->frequency;
        }
        m.highBits = m.highBitFlag[m.foundState->symbol];
        coder.Encode(low, scale, scale);
        m.MaskContext(c);
    } else {
        uint16_t* probability = m.BinaryProbability(c);
        if (probability == nullptr) return false;
        PpmState& rs = c->OneState();
        if (rs.symbol == symbol) {
            coder.EncodeBinary(0, *probability);
            m.UpdateBinarySuccess(*probability, rs);
            return m.NextContext();
        }
        coder.EncodeBinary(*probability, PPM_BINARY_SCALE);
        m.UpdateBinaryEscape(*probability, rs);
    }
    for (int steps = 0;;) {
        do {
            m.orderFall++;
            if (c->suffix == 0 || ++steps > PPM_MAX_ORDER + 1) return false;
            m.context = c->suffix;
            c = m.Ctx(m.context);
        } while (c->stateCount == m.maskedCount);
        int unmasked = c->stateCount - m.maskedCount;
        uint32_t scale = 0;
        PpmSee* see = m.MakeEscapeFrequency(c, unmasked, scale);
        if (see == nullptr) return false;
        PpmState* s = m.Stats(c->stats);
        PpmState* found = nullptr;
        uint32_t low = 0, total = 0;
        for (int i = 0; i < c->stateCount; i++, s++) {
            if (m.charMask[s->symbol] == m.escapeCount) continue;
            if (s->symbol == symbol) {
                low = total;
                found = s;
            }
            total += s->frequency;
        }
        if (found != nullptr) {
            coder.Encode(low, low + found->frequency, scale + total);
            see->Update();
            m.UpdateAfterEscape(found);
            return m.NextContext();
        }
        coder.Encode(total, scale + total, scale + total);
        see->sum = uint16_t(see->sum + scale + total);
        s = m.Stats(c->stats);
        for (int i = 0; i < c->stateCount; i++) m.charMask[s[i].symbol] = m.escapeCount;
        m.maskedCount = c->stateCount;
    }
}
