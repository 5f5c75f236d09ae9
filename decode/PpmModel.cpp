// PPMd variant H: the shared model core (start, restart, update, rescale, successor creation,
// binary and SEE estimates) and the decoding direction with its carry-less range decoder.
//
// The model is driven only by the symbols it codes, so its structures stay consistent whatever
// the input; a damaged stream shows up as a coder count outside the current scale. The checks
// on offsets, state counts and loop lengths are there so that no fault, ours included, can make
// the model read or write outside its heap or loop without end.
#include "decode/PpmModel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Cap on a state's frequency. Any coded state that goes above 124 triggers Rescale. A quarter of
// it (31) is the threshold UpdateModel uses to decide whether to bump the same symbol in the
// suffix context.
constexpr int MAX_FREQUENCY = 124;
// Step size for binary-context success. UpdateBinarySuccess adds 128 minus the current mean, so a
// probability moves up by at most 128 per hit.
constexpr int INTERVAL = 128;
constexpr int PERIOD_BITS = 7;
// Binary probabilities live on a 1 << 14 = 16384 scale. DecodeBinary shifts the range right by the
// same 14 bits to read a count on that scale.
constexpr unsigned TOTAL_BITS = 14;
constexpr uint32_t BINARY_SCALE = 1u << TOTAL_BITS;
// Normalize shifts in a byte whenever low and low + range agree in their top 8 bits. If they
// disagree while range is below 1 << 15, the range is cut so it stops at the next 32768 boundary
// of low, so no carry is ever needed.
constexpr uint32_t CODER_TOP = 1u << 24;
constexpr uint32_t CODER_BOTTOM = 1u << 15;

// RestartModel indexes this table by the column within each group of 8 in
// singleStateProbabilities, then divides the entry by row + 2.
const uint16_t INITIAL_BINARY_ESCAPES[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by an escaped binary probability shifted right by 10. Any value below 16384 maps to
// 0..15, e.g. 5000 >> 10 = 4 gives 5.
const uint8_t ESCAPE_ESTIMATES[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Probability update of a single-state context: moves the estimate a 1/128 step towards the
// outcome.
inline uint32_t BinaryMean(uint32_t probability) { return (probability + (1u << (PERIOD_BITS - 2))) >> PERIOD_BITS; }

}  // namespace

// Returns sum >> shift and removes that share from sum, giving at least 1 so an escape scale is
// never zero. Example: sum 80, shift 3 gives 10 and leaves sum 70.
uint32_t PpmSee::Mean()
{
    uint32_t r = uint32_t(sum >> shift);
    sum = uint16_t(sum - r);
    return r + (r == 0);
}

// While shift is below 7, each expiry of count doubles sum and raises shift, so the mean sum >>
// shift is unchanged. The counter is reloaded as 3 << old shift, e.g. shift 3 reloads 24 and
// becomes 4. dummySee starts at shift 7, so this never changes it.
void PpmSee::Update()
{
    if (shift < PERIOD_BITS && --count == 0) {
        sum = uint16_t(sum + sum);
        count = uint8_t(3 << shift++);
    }
}

// Besides the 2..256 range, the array must start above the text and its n * 6 bytes must end
// within the last unit. Example: 4 states need 24 bytes, so stats may be at most heapEnd - 12.
bool PpmCore::ValidStats(const PpmContext* c) const
{
    uint32_t n = c->stateCount;
    return n >= 2 && n <= 256 && c->stats > memory.textPos && c->stats <= memory.heapEnd &&
           memory.heapEnd + PPM_UNIT_SIZE - c->stats >= n * sizeof(PpmState);
}

// Builds the lookup tables. countToBinIndex maps suffix state count - 1 to 0, 2, 4 (indexes 2..10)
// or 6. countToSeeIndex is 0, 1, 2 and then runs of lengths 1, 2, 3 and so on, reaching 24 at
// index 255, which fits the 25 SEE rows. highBitFlag is 8 for symbols 0x40 and above.
void PpmCore::StartModel(int order)
{
    maxOrder = order;
    escapeCount = 1;
    countToBinIndex[0] = 0;
    countToBinIndex[1] = 2;
    std::memset(countToBinIndex + 2, 4, 9);
    std::memset(countToBinIndex + 11, 6, 256 - 11);
    int i = 0;
    for (; i < 3; i++) countToSeeIndex[i] = uint8_t(i);
    for (int m = i, k = 1, step = 1; i < 256; i++) {
        countToSeeIndex[i] = uint8_t(m);
        if (--k == 0) {
            k = ++step;
            m++;
        }
    }
    std::memset(highBitFlag, 0, 0x40);
    std::memset(highBitFlag + 0x40, 8, 0x100 - 0x40);
    // Shift 7 makes Update a no-op, so this context stays constant for 256-state contexts.
    dummySee.shift = PERIOD_BITS;
    dummySee.sum = 0;
    dummySee.count = 64;
    RestartModel();
}

// Masks compare equal to escapeCount, so restarting the count at 1 with a zeroed mask drops every
// mark. NextContext calls this once escapeCount has wrapped to 0 or a restart set it to 0.
void PpmCore::ClearMask()
{
    escapeCount = 1;
    std::memset(charMask, 0, sizeof charMask);
}

// Builds the order-0 root with all 256 symbols at frequency 1. The sum of 257 leaves one count for
// escape. 256 states of 6 bytes are 1536 bytes, i.e. 128 units. initialRunLength is negative, e.g.
// order 6 gives -7.
void PpmCore::RestartModel()
{
    std::memset(charMask, 0, sizeof charMask);
    memory.Init();
    initialRunLength = -std::min(maxOrder, 12) - 1;
    uint32_t root = memory.AllocContext();
    if (root == 0) throw std::bad_alloc();
    PpmContext* c = Ctx(root);
    c->suffix = 0;
    orderFall = maxOrder;
    c->stateCount = 256;
    c->frequencySum = 257;
    uint32_t stats = memory.AllocUnits(256 / 2);
    if (stats == 0) throw std::bad_alloc();
    c->stats = stats;
    foundState = Stats(stats);
    for (int i = 0; i < 256; i++) {
        PpmState& s = foundState[i];
        s.symbol = uint8_t(i);
        s.frequency = 1;
        s.SetSuccessor(0);
    }
    context = topContext = root;
    runLength = initialRunLength;
    previousSuccess = 0;
    // Each row of 64 repeats the same 8 values 8 times. Row i holds 16384 minus the table entry
    // divided by i + 2.
    for (int i = 0; i < 128; i++)
        for (int k = 0; k < 8; k++)
            for (int m = 0; m < 64; m += 8)
                singleStateProbabilities[i][k + m] = uint16_t(BINARY_SCALE - INITIAL_BINARY_ESCAPES[k] / (i + 2));
    // With shift 3 and sum (5i + 10) << 3, the first Mean of row i is 5i + 10. For row 0 that is
    // sum 80, mean 10.
    for (int i = 0; i < 25; i++)
        for (int k = 0; k < 16; k++) {
            seeContexts[i][k].shift = PERIOD_BITS - 4;
            seeContexts[i][k].sum = uint16_t((5 * i + 10) << seeContexts[i][k].shift);
            seeContexts[i][k].count = 4;
        }
}

// Halves every frequency (rounding up when orderFall is nonzero) and re-sorts them in descending
// order. It drops states that fall to 0, folds their count into the escape share and shrinks the
// state array. Example: 125 + 4 = 129 becomes (129 + 1) >> 1 = 65.
void PpmCore::Rescale()
{
    PpmContext* mc = Ctx(context);
    int oldCount = mc->stateCount;
    int i = oldCount - 1;
    PpmState* stats = Stats(mc->stats);
    // The coded state moves to the front, keeping the order of the others.
    for (PpmState* p = foundState; p != stats; p--) std::swap(p[0], p[-1]);
    stats->frequency = uint8_t(stats->frequency + 4);
    mc->frequencySum = uint16_t(mc->frequencySum + 4);
    // Starts as the total minus the first state. Subtracting each later state's old frequency
    // leaves the escape share.
    int escapeFrequency = mc->frequencySum - stats->frequency;
    int adder = orderFall != 0;
    PpmState* p = stats;
    p->frequency = uint8_t((p->frequency + adder) >> 1);
    mc->frequencySum = p->frequency;
    do {
        escapeFrequency -= (++p)->frequency;
        p->frequency = uint8_t((p->frequency + adder) >> 1);
        mc->frequencySum = uint16_t(mc->frequencySum + p->frequency);
        // Insertion step: the halved state slides left past smaller ones, keeping the array in
        // descending order.
        if (p[0].frequency > p[-1].frequency) {
            PpmState moved = *p;
            PpmState* q = p;
            do {
                q[0] = q[-1];
            } while (--q != stats && moved.frequency > q[-1].frequency);
            *q = moved;
        }
    } while (--i);
    // Sorting puts zero-frequency states at the tail. i is 0 after the loop, so this counts them,
    // and each adds 1 to the escape share.
    if (p->frequency == 0) {
        do {
            i++;
        } while ((--p)->frequency == 0);
        escapeFrequency += i;
        mc->stateCount = uint16_t(mc->stateCount - i);
        // One survivor moves inline into the context. Its frequency is halved, rounding up, once
        // per halving of the escape share until that share is at most 1. The old array's (oldCount
        // + 1) / 2 units are freed.
        if (mc->stateCount == 1) {
            PpmState only = *stats;
            do {
                only.frequency = uint8_t(only.frequency - (only.frequency >> 1));
                escapeFrequency >>= 1;
            } while (escapeFrequency > 1);
            memory.FreeUnits(mc->stats, (oldCount + 1) >> 1);
            foundState = &mc->OneState();
            *foundState = only;
            return;
        }
    }
    escapeFrequency -= escapeFrequency >> 1;
    mc->frequencySum = uint16_t(mc->frequencySum + escapeFrequency);
    // Two states fit one unit, e.g. 7 states take 4 units and 5 take 3. The array is shrunk only
    // when that count changes.
    int n0 = (oldCount + 1) >> 1, n1 = (mc->stateCount + 1) >> 1;
    if (n0 != n1) mc->stats = memory.ShrinkUnits(mc->stats, n0, n1);
    foundState = Stats(mc->stats);
}

void PpmCore::UpdateFirstTop(PpmState* s)
{
    PpmContext* mc = Ctx(context);
    // A hit counts as a success when the state held more than half of the context's total, e.g. 60
    // of 100.
    previousSuccess = 2u * s->frequency > mc->frequencySum;
    runLength += previousSuccess;
    foundState = s;
    s->frequency = uint8_t(s->frequency + 4);
    mc->frequencySum = uint16_t(mc->frequencySum + 4);
    if (s->frequency > MAX_FREQUENCY) Rescale();
}

void PpmCore::UpdateFirst(PpmState* s)
{
    PpmContext* mc = Ctx(context);
    foundState = s;
    s->frequency = uint8_t(s->frequency + 4);
    mc->frequencySum = uint16_t(mc->frequencySum + 4);
    // The coded state swaps with its left neighbour once it outgrows it, keeping frequent symbols
    // near the front. foundState follows the move.
    if (s[0].frequency > s[-1].frequency) {
        std::swap(s[0], s[-1]);
        foundState = --s;
        if (s->frequency > MAX_FREQUENCY) Rescale();
    }
}

void PpmCore::UpdateAfterEscape(PpmState* s)
{
    PpmContext* mc = Ctx(context);
    foundState = s;
    s->frequency = uint8_t(s->frequency + 4);
    mc->frequencySum = uint16_t(mc->frequencySum + 4);
    if (s->frequency > MAX_FREQUENCY) Rescale();
    // Raising escapeCount makes every mark made during this symbol's escapes stale without
    // clearing charMask.
    escapeCount++;
    runLength = initialRunLength;
}

// Marks the context's symbols with the current escapeCount for the lower orders. The null
// foundState tells DecodeChar that an escape was coded.
void PpmCore::MaskContext(PpmContext* c)
{
    PpmState* s = Stats(c->stats);
    for (int i = 0; i < c->stateCount; i++) charMask[s[i].symbol] = escapeCount;
    maskedCount = c->stateCount;
    foundState = nullptr;
}

// The column adds previousSuccess (0/1), countToBinIndex (0..6), highBits (0/8), 2 * highBitFlag
// (0/16) and 0x20 when runLength is negative (arithmetic shift). The largest is 63, inside the 64
// columns. The row is frequency - 1, i.e. 0..127.
uint16_t* PpmCore::BinaryProbability(PpmContext* c)
{
    PpmState& rs = c->OneState();
    // foundState here is still the state coded in the previous step. Only its symbol feeds
    // highBits.
    if (foundState == nullptr || rs.frequency == 0 || rs.frequency > 128 || !ValidPointer(c->suffix)) return nullptr;
    uint32_t suffixCount = Ctx(c->suffix)->stateCount;
    if (suffixCount == 0 || suffixCount > 256) return nullptr;
    highBits = highBitFlag[foundState->symbol];
    return &singleStateProbabilities[rs.frequency - 1]
                                    [previousSuccess + countToBinIndex[suffixCount - 1] + highBits +
                                     2 * highBitFlag[rs.symbol] + ((runLength >> 26) & 0x20)];
}

void PpmCore::UpdateBinarySuccess(uint16_t& probability, PpmState& state)
{
    foundState = &state;
    state.frequency = uint8_t(state.frequency + (state.frequency < 128));
    // Example: 16000 has mean (16000 + 32) >> 7 = 125, so it becomes 16000 + 128 - 125 = 16003.
    probability = uint16_t(probability + INTERVAL - BinaryMean(probability));
    previousSuccess = 1;
    runLength++;
}

void PpmCore::UpdateBinaryEscape(uint16_t& probability, PpmState& state)
{
    probability = uint16_t(probability - BinaryMean(probability));
    // Picks the initial escape for a context that later grows out of this single state from the
    // top 4 bits of the new probability.
    initialEscape = ESCAPE_ESTIMATES[probability >> 10];
    maskedCount = 1;
    charMask[state.symbol] = escapeCount;
    previousSuccess = 0;
    foundState = nullptr;
}

PpmSee* PpmCore::MakeEscapeFrequency(PpmContext* c, int unmasked, uint32_t& scale)
{
    int n = c->stateCount;
    // A context with all 256 symbols gets a fixed escape weight of 1 from dummySee.
    if (n == 256) {
        scale = 1;
        return &dummySee;
    }
    if (!ValidPointer(c->suffix)) return nullptr;
    int suffixCount = Ctx(c->suffix)->stateCount;
    // The row comes from the unmasked count. The column sets bit 1 when the suffix has more extra
    // states than unmasked here, 2 when the frequency sum is below 11 per state, 4 when more are
    // masked than unmasked, and 8 from highBits. The maximum is 15.
    PpmSee* see = &seeContexts[countToSeeIndex[unmasked - 1]][(unmasked < suffixCount - n) +
                                                              2 * (c->frequencySum < 11 * n) +
                                                              4 * (maskedCount > unmasked) + highBits];
    scale = see->Mean();
    return see;
}

bool PpmCore::NextContext()
{
    // At full order, a successor above the text is already a context and is entered without any
    // update. A successor at or below textPos is a text position, which needs UpdateModel.
    uint32_t successor = foundState->Successor();
    if (orderFall == 0 && successor > memory.textPos) {
        if (successor > memory.heapEnd) return false;
        context = topContext = successor;
        return true;
    }
    if (!UpdateModel()) return false;
    if (escapeCount == 0) ClearMask();
    return true;
}

// Creates the chain of single-state contexts that continues the found symbol from the states
// pushed on the way down; 0 = no room or a state that cannot be followed (the model restarts).
uint32_t PpmCore::CreateSuccessors(bool skip, PpmState* p1)
{
    // Walks the suffix chain gathering states for the same symbol whose successor is the same text
    // position upBranch. It stops at the first state leading elsewhere, which gives an existing
    // context c. Then it hangs a chain of new single-state contexts below c for the text byte at
    // upBranch.
    uint32_t c = context;
    const uint32_t upBranch = foundState->Successor();
    const uint8_t symbol = foundState->symbol;
    PpmState* pending[PPM_MAX_ORDER];
    int count = 0;
    PpmState* p = nullptr;
    if (!skip) {
        pending[count++] = foundState;
        // The root has no suffix, so only the found state gets a new context.
        if (Ctx(c)->suffix == 0) goto noLoop;
    }
    // UpdateModel has already located the symbol in the suffix, so the search for it is skipped.
    if (p1 != nullptr) {
        p = p1;
        c = Ctx(c)->suffix;
        goto loopEntry;
    }
    do {
        c = Ctx(c)->suffix;
        if (!ValidPointer(c)) return 0;
        {
            PpmContext* pc = Ctx(c);
            if (pc->stateCount != 1) {
                if (!ValidStats(pc)) return 0;
                p = Stats(pc->stats);
                PpmState* end = p + pc->stateCount;
                while (p->symbol != symbol)
                    if (++p == end) return 0;
            } else {
                p = &pc->OneState();
            }
        }
    loopEntry:
        // A different successor means this context already has a real child for the symbol, and
        // that child becomes the base of the chain.
        if (p->Successor() != upBranch) {
            c = p->Successor();
            break;
        }
        if (count >= PPM_MAX_ORDER) return 0;
        pending[count++] = p;
    } while (Ctx(c)->suffix != 0);
noLoop:
    if (count == 0) return c;
    if (c > memory.heapEnd || upBranch == 0 || upBranch >= memory.heapEnd) return 0;
    {
        PpmState up;
        up.symbol = memory.base[upBranch];
        up.SetSuccessor(upBranch + 1);
        PpmContext* pc = Ctx(c);
        if (pc->stateCount != 1) {
            if (c <= memory.textPos || !ValidStats(pc)) return 0;
            PpmState* s = Stats(pc->stats);
            PpmState* end = s + pc->stateCount;
            while (s->symbol != up.symbol)
                if (++s == end) return 0;
            // cf is the found frequency above 1, and s0 is the rest of the mass minus one per
            // state. Example: cf 10, s0 4 gives 1 + 31 / 8 = 4. Example: cf 1, s0 10 gives 1.
            uint32_t cf = s->frequency - 1u;
            uint32_t s0 = pc->frequencySum - pc->stateCount - cf;
            // s0 = 0 with 2cf > s0 would divide by zero below, so the model restarts instead.
            if (2 * cf > s0 && s0 == 0) return 0;
            up.frequency = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
        } else {
            up.frequency = pc->OneState().frequency;
        }
        // Builds from the lowest order up. The last pushed state gets the first child, whose
        // suffix is c. Each later child hangs off the previous one, and the child for pending[0]
        // is returned.
        do {
            uint32_t child = memory.AllocContext();
            if (child == 0) return 0;
            PpmContext* cc = Ctx(child);
            cc->stateCount = 1;
            cc->OneState() = up;
            cc->suffix = c;
            pending[--count]->SetSuccessor(child);
            c = child;
        } while (count != 0);
    }
    return c;
}

bool PpmCore::UpdateModel()
{
    const PpmState fs = *foundState;
    PpmState* p = nullptr;
    PpmContext* mc = Ctx(context);
    // Rarely seen symbols are also raised in the suffix context: by 2 in an array below 115, or by
    // 1 inline below 32. p keeps that state for CreateSuccessors.
    if (fs.frequency < MAX_FREQUENCY / 4 && mc->suffix != 0) {
        if (!ValidPointer(mc->suffix)) return false;
        PpmContext* pc = Ctx(mc->suffix);
        if (pc->stateCount != 1) {
            if (!ValidStats(pc)) return false;
            p = Stats(pc->stats);
            if (p->symbol != fs.symbol) {
                PpmState* end = p + pc->stateCount;
                do {
                    if (++p == end) return false;
                } while (p->symbol != fs.symbol);
                // Keeps the suffix array in descending order after the bump, one swap at a time.
                if (p[0].frequency >= p[-1].frequency) {
                    std::swap(p[0], p[-1]);
                    p--;
                }
            }
            if (p->frequency < MAX_FREQUENCY - 9) {
                p->frequency = uint8_t(p->frequency + 2);
                pc->frequencySum = uint16_t(pc->frequencySum + 2);
            }
        } else {
            p = &pc->OneState();
            p->frequency = uint8_t(p->frequency + (p->frequency < 32));
        }
    }

    // At full order nothing is appended to the text. The found state is linked to contexts built
    // from its suffix.
    if (orderFall == 0) {
        uint32_t successors = CreateSuccessors(true, p);
        foundState->SetSuccessor(successors);
        if (successors == 0) goto restart;
        context = topContext = successors;
        return true;
    }

    {
        // The symbol goes into the text area. A fresh state points at the byte after it until a
        // real context is created. Reaching textLimit restarts the model.
        memory.base[memory.textPos++] = fs.symbol;
        uint32_t successor = memory.textPos;
        if (memory.textPos >= memory.textLimit) goto restart;
        uint32_t fsSuccessor = fs.Successor();
        if (fsSuccessor != 0) {
            // A successor inside the text is only a position, so the contexts are created now.
            if (fsSuccessor <= memory.textPos) {
                fsSuccessor = CreateSuccessors(false, p);
                if (fsSuccessor == 0) goto restart;
            }
            // When orderFall reaches 0, new states point at the real context. The byte just
            // written is taken back when the walk had left topContext.
            if (--orderFall == 0) {
                successor = fsSuccessor;
                memory.textPos -= topContext != context;
            }
        } else {
            foundState->SetSuccessor(successor);
            fsSuccessor = context;
        }

        const uint32_t ns = mc->stateCount;
        // Mass of the current context excluding the found symbol, less one per state. It scales
        // the frequency given to the symbol in higher contexts.
        const uint32_t s0 = mc->frequencySum - ns - (fs.frequency - 1u);
        int steps = 0;
        // Adds the symbol to every context escaped from on the way down. The walk is bounded by
        // the maximum order.
        for (uint32_t cOff = topContext; cOff != context; cOff = Ctx(cOff)->suffix) {
            if (!ValidPointer(cOff) || ++steps > PPM_MAX_ORDER + 1) return false;
            PpmContext* pc = Ctx(cOff);
            uint32_t ns1 = pc->stateCount;
            if (ns1 != 1) {
                if (!ValidStats(pc) || ns1 >= 256) return false;
                // An even count means the array's units are full, e.g. 4 states in 2 units. The
                // array grows to 3 units for the fifth.
                if ((ns1 & 1) == 0) {
                    uint32_t stats = memory.ExpandUnits(pc->stats, int(ns1 >> 1));
                    if (stats == 0) goto restart;
                    pc->stats = stats;
                }
                // The sum gains 1 when this context has under half as many states as the current
                // one. It gains 2 more at a quarter or less when the sum is at most 8 per state.
                pc->frequencySum = uint16_t(pc->frequencySum + (2 * ns1 < ns) +
                                            2 * ((4 * ns1 <= ns) & (pc->frequencySum <= 8 * ns1)));
            } else {
                uint32_t stats = memory.AllocUnits(1);
                if (stats == 0) goto restart;
                PpmState* s = Stats(stats);
                *s = pc->OneState();
                pc->stats = stats;
                // The inline state moves into a 2-state unit. Its frequency doubles below 30, else
                // it is set to 120. The sum adds initialEscape and 1 when the current context has
                // over 3 states.
                if (s->frequency < MAX_FREQUENCY / 4 - 1)
                    s->frequency = uint8_t(s->frequency * 2);
                else
                    s->frequency = MAX_FREQUENCY - 4;
                pc->frequencySum = uint16_t(s->frequency + initialEscape + (ns > 3));
            }
            // Example: frequency 1, sum 10, s0 20 gives cf 32 and sf 30. 32 < 180, so the state
            // gets 2 and the sum gains 3.
            uint32_t cf = 2 * fs.frequency * (pc->frequencySum + 6u);
            uint32_t sf = s0 + pc->frequencySum;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                pc->frequencySum = uint16_t(pc->frequencySum + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                pc->frequencySum = uint16_t(pc->frequencySum + cf);
            }
            // The new state is appended after the existing ones in the (possibly expanded) array.
            PpmState* s = Stats(pc->stats) + ns1;
            s->SetSuccessor(successor);
            s->symbol = fs.symbol;
            s->frequency = uint8_t(cf);
            pc->stateCount = uint16_t(ns1 + 1);
        }
        context = topContext = fsSuccessor;
        return true;
    }

// Any allocation failure lands here. escapeCount 0 makes NextContext clear the masks, and coding
// goes on with the fresh model.
restart:
    RestartModel();
    escapeCount = 0;
    return true;
}

// ---- decoding direction ----

void PpmRangeDecoder::Init(PpmByteInput& in)
{
    input = &in;
    low = 0;
    code = 0;
    range = 0xFFFFFFFF;
    // The first four bytes form the code value, most significant first.
    for (int i = 0; i < 4; i++) code = (code << 8) | uint32_t(input->GetByte() & 0xFF);
}

void PpmRangeDecoder::Normalize()
{
    for (;;) {
        if ((low ^ (low + range)) >= CODER_TOP) {
            if (range >= CODER_BOTTOM) break;
            // Example: low ending in 0x7F00 gives range 0x100, the distance to the next 32768
            // boundary.
            range = (0u - low) & (CODER_BOTTOM - 1);
        }
        code = (code << 8) | uint32_t(input->GetByte() & 0xFF);
        range <<= 8;
        low <<= 8;
    }
}

bool PpmModel::DecodeInit(PpmByteInput& input, int& escapeChar)
{
    int flags = input.GetByte();
    // Bit 0x20 starts a new model with a heap-size byte: (byte + 1) MiB, e.g. 24 gives 25 MiB.
    // Without it, the existing model continues and must have a heap.
    bool reset = (flags & 0x20) != 0;
    int maxMB = 0;
    if (reset)
        maxMB = input.GetByte() & 0xFF;
    else if (!core.memory.HasHeap())
        return false;
    if (flags & 0x40) escapeChar = input.GetByte() & 0xFF;
    // The coder reads its four bytes before the model is built, so they follow the flag bytes in
    // the input.
    coder.Init(input);
    if (reset) {
        int order = PpmOrderFromField(flags);
        // Field 0 maps to order 1. The heap is then freed and context zeroed, so later calls fail
        // until a new model starts.
        if (order == 1) {
            core.memory.Stop();
            core.context = 0;
            return false;
        }
        core.memory.Start(uint32_t(maxMB + 1) << 20);
        core.StartModel(order);
    }
    return core.context != 0;
}

void PpmModel::CleanUp()
{
    core.context = 0;
    core.memory.Stop();
    // The coder keeps its input pointer. DecodeChar still refuses to run until a block start has
    // set one.
    core.memory.Start(1u << 20);
    core.StartModel(2);
}

bool PpmModel::DecodeFirst(PpmContext* c)
{
    PpmCore& m = core;
    coder.scale = c->frequencySum;
    // A range smaller than the scale would make range / scale zero.
    if (coder.range < coder.scale) return false;
    PpmState* p = m.Stats(c->stats);
    uint32_t count = coder.GetCurrentCount();
    // A count at or beyond the scale cannot come from a valid stream.
    if (count >= coder.scale) return false;
    uint32_t hiCount = p->frequency;
    if (count < hiCount) {
        coder.lowCount = 0;
        coder.highCount = hiCount;
        m.UpdateFirstTop(p);
        return true;
    }
    // The previous step's state supplies highBits for the SEE column.
    if (m.foundState == nullptr) return false;
    m.previousSuccess = 0;
    for (int i = c->stateCount - 1; i > 0; i--) {
        hiCount += (++p)->frequency;
        if (hiCount > count) {
            coder.highCount = hiCount;
            coder.lowCount = hiCount - p->frequency;
            m.UpdateFirst(p);
            return true;
        }
    }
    // Escape: the coded interval runs from the sum of all state frequencies up to the scale, which
    // holds the escape share.
    m.highBits = m.highBitFlag[m.foundState->symbol];
    coder.lowCount = hiCount;
    coder.highCount = coder.scale;
    m.MaskContext(c);
    return true;
}

bool PpmModel::DecodeBinary(PpmContext* c)
{
    PpmCore& m = core;
    uint16_t* probability = m.BinaryProbability(c);
    if (probability == nullptr) return false;
    PpmState& rs = c->OneState();
    // The count is on the 16384 scale. Below the probability means the single state was coded;
    // otherwise it is an escape.
    if (coder.GetCurrentShiftCount(TOTAL_BITS) < *probability) {
        coder.lowCount = 0;
        coder.highCount = *probability;
        m.UpdateBinarySuccess(*probability, rs);
    } else {
        coder.lowCount = *probability;
        coder.highCount = BINARY_SCALE;
        m.UpdateBinaryEscape(*probability, rs);
    }
    return true;
}

bool PpmModel::DecodeAfterEscape(PpmContext* c)
{
    PpmCore& m = core;
    // Unmasked states are those not marked with the current escapeCount.
    int unmasked = c->stateCount - m.maskedCount;
    if (unmasked <= 0) return false;
    PpmSee* see = m.MakeEscapeFrequency(c, unmasked, coder.scale);
    if (see == nullptr) return false;
    PpmState* candidates[256];
    int n = 0;
    PpmState* p = m.Stats(c->stats);
    PpmState* end = p + c->stateCount;
    uint32_t hiCount = 0;
    for (; p != end && n < unmasked; p++) {
        if (m.charMask[p->symbol] == m.escapeCount) continue;
        hiCount += p->frequency;
        candidates[n++] = p;
    }
    if (n != unmasked) return false;
    // The scale is the SEE escape weight plus the frequencies of the unmasked states, kept in
    // array order.
    coder.scale += hiCount;
    if (coder.range < coder.scale) return false;
    uint32_t count = coder.GetCurrentCount();
    if (count >= coder.scale) return false;
    if (count < hiCount) {
        hiCount = 0;
        int k = 0;
        for (;; k++) {
            hiCount += candidates[k]->frequency;
            if (hiCount > count) break;
        }
        p = candidates[k];
        coder.highCount = hiCount;
        coder.lowCount = hiCount - p->frequency;
        see->Update();
        m.UpdateAfterEscape(p);
    } else {
        // Escape: every candidate is masked too, and the SEE context learns the full scale.
        coder.lowCount = hiCount;
        coder.highCount = coder.scale;
        for (int k = 0; k < n; k++) m.charMask[candidates[k]->symbol] = m.escapeCount;
        see->sum = uint16_t(see->sum + coder.scale);
        m.maskedCount = c->stateCount;
    }
    return true;
}

int PpmModel::DecodeChar()
{
    PpmCore& m = core;
    // No block start has given the coder its input yet (a model made by CleanUp alone).
    if (coder.input == nullptr || !m.ValidPointer(m.context)) return -1;
    PpmContext* c = m.Ctx(m.context);
    if (c->stateCount != 1) {
        if (!m.ValidStats(c) || !DecodeFirst(c)) return -1;
    } else if (!DecodeBinary(c)) {
        return -1;
    }
    // Either the symbol is decoded here, or foundState stays null and the loop below handles the
    // escape.
    coder.Decode();
    if (coder.range == 0) return -1;
    int steps = 0;
    while (m.foundState == nullptr) {
        coder.Normalize();
        // Each step down raises orderFall. Suffixes whose state count equals maskedCount are
        // skipped. The loop is bounded by the maximum order.
        do {
            m.orderFall++;
            m.context = m.Ctx(m.context)->suffix;
            if (!m.ValidPointer(m.context) || ++steps > PPM_MAX_ORDER + 1) return -1;
        } while (m.Ctx(m.context)->stateCount == m.maskedCount);
        c = m.Ctx(m.context);
        if (!m.ValidStats(c) || !DecodeAfterEscape(c)) return -1;
        coder.Decode();
        if (coder.range == 0) return -1;
    }
    int symbol = m.foundState->symbol;
    // The model is updated before the final normalization.
    if (!m.NextContext()) return -1;
    coder.Normalize();
    return symbol;
}
