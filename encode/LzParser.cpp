// Rows of the newest positions per 5-byte hash (levels 1-3) or, at levels 4 and 5, a binary
// tree per 4-byte hash, sorted by the bytes that follow each position, which finds the longest
// matches with far fewer steps than a list of the same reach (plus, from level 3 up, a
// one-entry table of 3-byte prefixes for short near matches) feed three parses: greedy, lazy (one or two positions of
// look-ahead) and a shortest-path parse priced with code lengths learned from the tokens
// already produced. Every candidate is checked against the bytes themselves, so stale hash
// entries can cost ratio but never correctness.
#include "encode/LzParser.h"
#include "decode/PackedFormat50.h"
#include "encode/RowTags.h"
#include <algorithm>
#include <cassert>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t PRICE_UNIT = 16;             // prices are in 1/16 bit
constexpr uint32_t INFINITE_COST = 0xFFFFFFFFu;
constexpr uint32_t OPTIMAL_SPAN = 4096;         // positions priced together before emitting
constexpr uint32_t REFRESH_TOKENS = 4096;
constexpr uint8_t STEP_EDITED_COPY = 0x10;    // a node's step: match, literal, recent 0
constexpr unsigned SHORT_HASH_BITS = 16;
constexpr uint32_t SHORT_MATCH_REACH = 8192;    // farther matches need 4 bytes anyway
constexpr uint32_t REBASE_AT = 0x80000000u;
constexpr size_t MOVE_ROOM = 8u << 20;          // room past the history, at most (see Setup)
constexpr unsigned LONG_MATCH = 64, LONG_MATCH_EDGE = 16;  // see ParseGreedy
// A shared search's group of a position: the top bits of its 4-byte hash.
constexpr unsigned SEARCH_GROUP_BITS = 4;
static_assert((1u << SEARCH_GROUP_BITS) == LzParser::SEARCH_GROUPS, "a group per value of the top bits");
constexpr uint32_t HEAD_PREFETCH_AHEAD = 8;     // positions between a hash entry's fetch and its use
// A hash row holds the newest positions of its hashes (two cache lines of them) with a byte of
// each position's hash beside it: a search compares the row's bytes at once and fetches the
// candidates whose byte agrees all together, where a chain would fetch one link after another.
// Rows are a fixed 12 MiB whatever the dictionary; the newest position of a row reaches as far.
constexpr unsigned ROW_ENTRIES = ROW_TAGS;
constexpr unsigned ROW_BITS = 16;              // 2^16 rows: two million positions
constexpr unsigned ROW_HASH_BYTES = 5;         // candidates share (nearly always) their first five bytes
// Each slot also keeps a byte of the three bytes after those, so the candidates that can make
// a match of 8 bytes or more are told from the rest without fetching any of them; the others
// are examined only while nothing of 8 bytes is found, and only the newest few.
constexpr unsigned ROW_SEEN_BYTES = ROW_HASH_BYTES + 3;
constexpr unsigned ROW_SHORT_CANDIDATES = 8;
constexpr unsigned ROW_PREFETCH_AHEAD = 32;    // positions between a row's fetch and its use
static_assert(ROW_PREFETCH_AHEAD < LzParser::ROW_HASH_RING, "the keys of the rows fetched ahead are kept");

constexpr unsigned DISTANCE_BASE = MAIN_SYMBOLS_50;
constexpr unsigned LOW_BASE = DISTANCE_BASE + DISTANCE_SYMBOLS_50;
constexpr unsigned LENGTH_BASE = LOW_BASE + LOW_DISTANCE_SYMBOLS_50;

struct FoundMatch {
    unsigned length;
    uint32_t distance;
};

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Bytes a and b have in common from n on, up to limit, compared sixteen at a time where SSE2
// is there, then eight, then one.
inline unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned n, unsigned limit)
{
#if defined(__SSE2__)
    // Long matches (the tree levels meet many) go faster so.
    while (n + 16 <= limit) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xFFFF) return n + unsigned(__builtin_ctz(~equal));
        n += 16;
    }
#endif
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            uint64_t diff = x ^ y;
            // Byte order of the loads decides which end holds the first difference.
            const uint16_t probe = 1;
            bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
            return n + (little ? __builtin_ctzll(diff) : __builtin_clzll(diff)) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

// A position's row key: its row and hash byte (row << 8 | byte) from the ROW_HASH_BYTES bytes
// at p, and on top a second hash byte of its bytes 5, 6 and 7, all from one load. The row and
// the first byte are the top bits of a 64-bit product, which depend on every bit hashed; the
// shift drops the bytes the load takes past those.
static_assert(8 + ROW_BITS <= 24, "a row key keeps its second hash byte on top");
inline uint32_t RowKey(const uint8_t* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint16_t probe = 1;
    const bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    constexpr unsigned drop = 64 - 8 * ROW_HASH_BYTES;
    const uint64_t hashed = little ? word << drop : word >> drop;
    const uint32_t h = static_cast<uint32_t>((hashed * 0x9E3779B97F4A7C15ull) >> (64 - 8 - ROW_BITS));
    const uint32_t after = little ? static_cast<uint32_t>(word >> 40) : uint32_t(p[5]) | uint32_t(p[6]) << 8 | uint32_t(p[7]) << 16;
    return h | ((after * 2654435761u) >> 24) << 24;
}
inline size_t KeyRow(uint32_t key) { return (key >> 8) & ((size_t(1) << ROW_BITS) - 1); }
inline uint8_t KeyTag(uint32_t key) { return static_cast<uint8_t>(key); }
inline uint8_t KeyNextTag(uint32_t key) { return static_cast<uint8_t>(key >> 24); }

// A row's slot mask turned so that bit k stands for the k-th newest slot (`newest` is the
// slot of the newest position: the row is a ring filled downwards).
inline uint32_t NewestFirst(uint32_t mask, unsigned newest)
{
    return static_cast<uint32_t>((uint64_t(mask) * ((uint64_t(1) << ROW_ENTRIES) + 1)) >> newest);
}

// Asks for the row of the position at p (the two lines of its positions, the line of its hash
// bytes) and keeps its key in the ring for when the position is searched or inserted.
inline void FetchRow(const uint8_t* p, uint32_t position, uint32_t* ring, const uint32_t* slots, const uint8_t* tags,
                     unsigned ringMask)
{
    const uint32_t key = RowKey(p);
    ring[position & ringMask] = key;
    const size_t row = KeyRow(key);
    __builtin_prefetch(&slots[row * ROW_ENTRIES]);
    __builtin_prefetch(&slots[row * ROW_ENTRIES + 16]);
    __builtin_prefetch(&tags[row * 2 * ROW_ENTRIES]);
}

}  // namespace

ParseSettings SettingsForLevel(unsigned level)
{
    // Table sizes depend on the level alone, so an entry's output never depends on the
    // dictionary of the entries before it.
    switch (level) {
    case 1: return {6, 32, 0, 0, false, false, 0, false};
    case 2: return {16, 64, 1, 8, false, false, 0, false};
    case 3: return {32, 128, 1, 8, false, true, 0, false};
    case 4: return {32, 128, 2, 32, false, true, 20, true};
    default: return {48, 192, 0, 0, true, true, 22, true};
    }
}

bool LevelParsesInChunks(unsigned level)
{
    const ParseSettings settings = SettingsForLevel(level);
    return !settings.binaryTree && settings.lazySteps != 0;
}

void LzParser::Setup(uint32_t dictionaryBytes, uint32_t maxSegment, unsigned level, unsigned searchThreads)
{
    settings = SettingsForLevel(level);
    dictionary = dictionaryBytes;
    // Room for the history, a segment searched but not yet parsed, and the next one, and
    // then some: the history moves to the front whenever the room runs out, and with room for
    // only two segments it would move a whole dictionary every two segments.
    const size_t room = std::max<size_t>(2 * size_t(maxSegment), std::min<size_t>(dictionary, MOVE_ROOM));
    buffer.Reset(size_t(dictionary) + room + READ_SLACK);
    newestSize = olderSize = 0;
    const bool rows = !settings.binaryTree;
    head.Reset(rows ? 0 : size_t(1) << settings.hashBits);
    rowPositions.Reset(rows ? size_t(ROW_ENTRIES) << ROW_BITS : 0);
    rowTags.Reset(rows ? size_t(2 * ROW_ENTRIES) << ROW_BITS : 0);
    rowNewest.Reset(rows ? size_t(1) << ROW_BITS : 0);
    // A tree node lives in the slot of its position modulo the ring. One thread reaches back
    // less than a dictionary and inserts only behind its search, so a dictionary is enough;
    // two threads sharing a segment may insert a segment ahead of each other, and twice the
    // dictionary keeps one thread's new nodes out of the slots the other thread still walks.
    treeMask = rows ? 0 : searchThreads > 1 && SearchesAhead() ? 2 * dictionary - 1 : dictionary - 1;
    tree.Reset(settings.binaryTree ? 2 * (size_t(treeMask) + 1) : 0);
    head3.Reset(settings.shortMatches ? size_t(1) << SHORT_HASH_BITS : 0);
    // Position 0 is never used, so the tables' zero entries are below every entry's start.
    bufferEnd = 0;
    bufferBase = historyStart = insertedUpTo = 1;
    rowsFetchedUpTo = 0;
    ResetPrices();
    if (settings.optimal) nodes.resize(OPTIMAL_SPAN + MAX_ENCODED_MATCH + 2);
}

void LzParser::StartEntry(bool continueSolid, uint32_t maxDistanceBytes)
{
    maxDistance = std::min(maxDistanceBytes, dictionary);
    // Whatever an abandoned entry left unparsed is dropped.
    newestSize = olderSize = 0;
    shared[0].pending = shared[1].pending = false;
    if (continueSolid) return;
    historyStart = insertedUpTo = bufferBase + bufferEnd;
    ResetParseState();
}

void LzParser::ResetParseState()
{
    std::fill(recent, recent + 4, 0);
    lastLength = 0;
    ResetPrices();
}

void LzParser::SetChunkEnd(uint32_t chunkBytes, uint32_t carried)
{
    const uint32_t start = bufferBase + bufferEnd;
    carried = std::min(carried, maxDistance);
    insertAllFrom = start + (chunkBytes > carried ? chunkBytes - carried : 0);
}

void LzParser::StartChunkInLine(uint32_t carried)
{
    ResetParseState();
    // What lies before the carried bytes is not in a parser's rows that starts here apart.
    const uint32_t start = bufferBase + bufferEnd;
    if (start - historyStart > carried) historyStart = start - carried;
}

void LzParser::StartChunk(ZeroedArray<uint8_t>& bytes, size_t history, uint32_t maxDistanceBytes)
{
    // The numbering goes on past the old buffer, so the entries of earlier chunks lie below
    // the new buffer's start, out of every reach, as the entries older than the history are
    // for a parse in line: both searches see the same candidates.
    maxDistance = std::min(maxDistanceBytes, dictionary);
    newestSize = olderSize = 0;
    bufferBase += bufferEnd;
    bufferEnd = 0;
    if (bufferBase >= REBASE_AT) Rebase();
    std::swap(buffer, bytes);
    bufferEnd = static_cast<uint32_t>(history);
    historyStart = insertedUpTo = rowsFetchedUpTo =
        bufferBase + static_cast<uint32_t>(history - std::min<size_t>(history, maxDistance));
    InsertUpTo(bufferEnd);
}

void LzParser::ResetPrices()
{
    priceStats = SymbolStats();
    tokensSinceRefresh = 0;
    RefreshPrices(false);
}

uint8_t* LzParser::SegmentSpace(size_t size)
{
    if (bufferEnd + size > buffer.size()) {
        // Keep one dictionary of history (before a segment still to be parsed); everything
        // older is out of reach.
        uint32_t keep = std::min(bufferEnd, dictionary + newestSize);
        std::memmove(buffer.data(), buffer.data() + bufferEnd - keep, keep);
        bufferBase += bufferEnd - keep;
        bufferEnd = keep;
        if (bufferBase >= REBASE_AT) Rebase();
    }
    return buffer.data() + bufferEnd;
}

void LzParser::Rebase()
{
    // Position numbers drop by a multiple of the tree size (so every tree slot keeps its
    // place) and of the ring of row hashes; table entries that would fall below 1 are out of
    // the buffer anyway and become 0, which the reach checks treat like any stale entry.
    uint32_t delta = (bufferBase - 1) & ~(treeMask | (ROW_HASH_RING - 1));
    auto shift = [delta](uint32_t& v) { v = v > delta ? v - delta : 0; };
    for (uint32_t& v : head) shift(v);
    for (uint32_t& v : head3) shift(v);
    for (uint32_t& v : tree) shift(v);
    for (uint32_t& v : rowPositions) shift(v);
    shift(historyStart);
    shift(insertedUpTo);
    shift(rowsFetchedUpTo);
    shift(insertAllFrom);
    bufferBase -= delta;
}

unsigned LzParser::Hash4(uint32_t index) const
{
    return (Load32(&buffer[index]) * 2654435761u) >> (32 - settings.hashBits);
}

unsigned LzParser::Hash3(uint32_t index) const
{
    // The low three bytes of a little-endian load (the buffer has slack past its end).
    uint32_t v = Load32(&buffer[index]) & 0xFFFFFF;
    return (v * 2654435761u) >> (32 - SHORT_HASH_BITS);
}

void LzParser::PrefetchHead(uint32_t index, uint32_t end) const
{
    // The search of a position starts with its hash's entry, a cache miss in a large table;
    // asking for it a few positions early hides most of the wait.
    if (index + 4 <= end) __builtin_prefetch(&head[Hash4(index)]);
}

void LzParser::InsertUpTo(uint32_t index)
{
    // A position is hashed once its four bytes are present (the rows wait for eight); the last
    // few of a segment wait for the next one.
    uint32_t end = bufferBase + std::min(index, bufferEnd >= 4 ? bufferEnd - 3 : 0);
    if (!settings.binaryTree) {
        RowInsertUpTo(end);
        return;
    }
    while (insertedUpTo < end) {
        const uint32_t at = insertedUpTo - bufferBase;
        uint32_t batch[TREE_WALKS];
        unsigned hashes[TREE_WALKS];
        const unsigned most = std::min<uint32_t>(TREE_WALKS, end - insertedUpTo);
        for (unsigned k = 0; k < most; k++) batch[k] = at + k;
        const unsigned count = DistinctRun(batch, most, hashes);
        TreeWalk walks[TREE_WALKS];
        for (unsigned k = 0; k < count; k++)
            BeginWalk(walks[k], at + k, hashes[k], std::min(settings.niceLength, bufferEnd - at - k),
                      settings.chainDepth, nullptr, 1, true);
        RunWalks(walks, count);
        insertedUpTo += count;
    }
}

void LzParser::TreeInsert(uint32_t index, unsigned limit, unsigned depth, std::vector<Choice>* out, unsigned best,
                          bool shortTable)
{
    TreeWalk walk;
    BeginWalk(walk, index, Hash4(index), limit, depth, out, best, shortTable);
    while (StepWalk(walk)) {
    }
    EndWalk(walk);
}

__attribute__((always_inline)) inline void LzParser::BeginWalk(TreeWalk& w, uint32_t index, unsigned h,
                                                               unsigned limit, unsigned depth,
                                                               std::vector<Choice>* out, unsigned best,
                                                               bool shortTable)
{
    // The new position becomes the root of its hash's tree; the old tree is split around it
    // on the way down, the nodes sorting below it hung on its left, those above on its right.
    const uint32_t position = bufferBase + index;
    w.position = position;
    w.current = buffer.data() + index;
    w.candidate = head[h];
    head[h] = position;
    if (settings.shortMatches && shortTable) head3[Hash3(index)] = position;
    // The position's own node is built aside and put in its slot once the walk has ended:
    // until then the slot holds the node of the position a ring back, which walks of the
    // positions just before, taking turns with this one, may still have to read.
    w.below = &w.own[0];
    w.above = &w.own[1];
    // The tree reaches back less than a whole dictionary: the node a dictionary back shares
    // this position's slot in the smallest ring, which this insertion is rewriting, so it is
    // left out whatever the ring's size (the tokens must not depend on the thread count).
    const uint32_t reach = std::min(maxDistance, dictionary - 1);
    w.lowest = std::max({historyStart, bufferBase, position > reach ? position - reach : 0u});
    w.belowLength = w.aboveLength = 0;
    w.limit = limit;
    w.depth = depth;
    w.best = best;
    w.out = out;
}

inline void LzParser::EndWalk(const TreeWalk& w)
{
    uint32_t* const node = &tree[2 * size_t(w.position & treeMask)];
    node[0] = w.own[0];
    node[1] = w.own[1];
}

__attribute__((always_inline)) inline bool LzParser::StepWalk(TreeWalk& w)
{
    // Every node under the way down sorts between the last node passed on the left and the
    // last on the right, so it shares at least the shorter of their common prefixes with the
    // new position, and the comparison starts there. A node inserted near a segment's end
    // compared fewer bytes, so this is a promise only for a well-sorted tree: it steers the
    // walk, but a match is reported only after its first bytes are checked as well.
    const uint32_t position = w.position, candidate = w.candidate;
    // lowest <= candidate < position, in one unsigned comparison.
    if (candidate - w.lowest >= position - w.lowest || w.depth-- == 0) {
        *w.below = *w.above = 0;
        return false;
    }
    const uint8_t* const current = w.current;
    const uintptr_t bytesOfPosition = reinterpret_cast<uintptr_t>(current) - position;  // + position = its byte
    const uint32_t distance = position - candidate;
    uint32_t* pair = &tree[2 * size_t(candidate & treeMask)];
    const uint8_t* other = current - distance;
    const unsigned known = std::min(w.belowLength, w.aboveLength);
    // The walk goes on to one of the two children, and which one the bytes compared next
    // decide; fetching both nodes and their bytes now lets the memory serve them while
    // this node is compared, instead of one cache miss after another on a large dictionary.
    // (A stale child may point anywhere: its address is only a hint, so it is formed as a
    // number, never as a pointer outside the buffer.)
    const uint32_t left = pair[0], right = pair[1];
    __builtin_prefetch(&tree[2 * size_t(left & treeMask)]);
    __builtin_prefetch(&tree[2 * size_t(right & treeMask)]);
    __builtin_prefetch(reinterpret_cast<const void*>(bytesOfPosition + left + known));
    __builtin_prefetch(reinterpret_cast<const void*>(bytesOfPosition + right + known));
    const unsigned limit = w.limit;
    const unsigned length = CommonLength(current, other, known, limit);
    if (w.out && length > w.best) {
        const unsigned checked = known == 0 || CommonLength(current, other, 0, known) == known
                                     ? length : CommonLength(current, other, 0, limit);
        unsigned bonus = LengthBonus(distance);
        unsigned cap = std::min({MAX_CODED_LENGTH + bonus, MAX_ENCODED_MATCH, checked});
        if (cap >= MIN_CODED_LENGTH + bonus && cap > w.best) {
            w.best = cap;
            w.out->push_back({TOKEN_MATCH, 0, cap, distance, 0});
        }
    }
    if (length >= limit) {
        // Equal as far as the tree compares: the old node is replaced by the new one.
        *w.below = left;
        *w.above = right;
        return false;
    }
    if (other[length] < current[length]) {
        *w.below = candidate;
        w.below = pair + 1;
        w.candidate = right;
        w.belowLength = length;
    } else {
        *w.above = candidate;
        w.above = pair;
        w.candidate = left;
        w.aboveLength = length;
    }
    return true;
}

uint32_t LzParser::RowsHashableEnd() const
{
    return bufferBase + (bufferEnd >= ROW_SEEN_BYTES ? bufferEnd - (ROW_SEEN_BYTES - 1) : 0);
}

__attribute__((always_inline)) inline void LzParser::FetchRows(uint32_t upTo)
{
    // Each position's row is asked for once, ROW_PREFETCH_AHEAD positions before the parse
    // reaches it, whether it is then searched or only inserted; its hash is kept for then.
    uint32_t fetch = std::max(rowsFetchedUpTo, insertedUpTo);
    if (fetch >= upTo) return;
    for (; fetch < upTo; fetch++)
        FetchRow(&buffer[fetch - bufferBase], fetch, rowHashAhead, rowPositions.data(), rowTags.data(), ROW_HASH_RING - 1);
    rowsFetchedUpTo = fetch;
}

void LzParser::RowInsertUpTo(uint32_t end)
{
    // A position joins its row once all its hashed bytes are present (the last few of a
    // segment wait for the next).
    const uint32_t hashable = RowsHashableEnd();
    end = std::min(end, hashable);
    uint32_t position = insertedUpTo;
    if (position >= end) return;
    // Everything in locals: the byte stores below could otherwise be the members themselves.
    const uint8_t* const bytes = buffer.data() - bufferBase;  // + position number = its byte
    uint32_t* const slots = rowPositions.data();
    uint8_t* const tags = rowTags.data();
    uint8_t* const newest = rowNewest.data();
    uint32_t* const ring = rowHashAhead;
    uint32_t* const shortHeads = settings.shortMatches ? head3.data() : nullptr;
    const uint32_t fetchEnd = std::min(end + ROW_PREFETCH_AHEAD, hashable);
    uint32_t fetch = std::max(rowsFetchedUpTo, position);
    auto fetchRow = [&](uint32_t at) { FetchRow(bytes + at, at, ring, slots, tags, ROW_HASH_RING - 1); };
    // The lead is made once; then one row is fetched per position inserted.
    for (; fetch < std::min(position + ROW_PREFETCH_AHEAD + 1, fetchEnd); fetch++) fetchRow(fetch);
    for (; position < end; position++) {
        if (fetch < fetchEnd) fetchRow(fetch++);
        const uint32_t key = ring[position & (ROW_HASH_RING - 1)];
        const size_t row = KeyRow(key);
        const unsigned slot = (newest[row] - 1u) & (ROW_ENTRIES - 1);
        newest[row] = static_cast<uint8_t>(slot);
        tags[row * 2 * ROW_ENTRIES + slot] = KeyTag(key);
        tags[row * 2 * ROW_ENTRIES + ROW_ENTRIES + slot] = KeyNextTag(key);
        slots[row * ROW_ENTRIES + slot] = position;
        if (shortHeads) shortHeads[((Load32(bytes + position) & 0xFFFFFF) * 2654435761u) >> (32 - SHORT_HASH_BITS)] = position;
    }
    for (; fetch < fetchEnd; fetch++) fetchRow(fetch);
    rowsFetchedUpTo = fetch;
    insertedUpTo = position;
}

bool LzParser::Reachable(uint32_t index, uint32_t distance) const
{
    uint32_t position = bufferBase + index;
    return distance != 0 && distance <= maxDistance && distance <= index &&
           distance <= position - historyStart;
}

unsigned LzParser::MatchLength(uint32_t index, uint32_t distance, unsigned limit) const
{
    const uint8_t* a = buffer.data() + index;
    return CommonLength(a, a - distance, 0, limit);
}

__attribute__((always_inline)) inline void LzParser::FindMatches(uint32_t index, unsigned limit, unsigned chainDepth, std::vector<Choice>& out)
{
    out.clear();
    if (insertedUpTo < bufferBase + index) InsertUpTo(index);
    if (limit < 2 || index + 3 > bufferEnd) return;
    const uint32_t position = bufferBase + index;
    unsigned best = 1;
    if (settings.shortMatches) {
        // The newest position with the same first three bytes, if near.
        const uint32_t candidate = head3[Hash3(index)];
        const uint32_t distance = position - candidate;
        const uint8_t* const current = buffer.data() + index;
        if (candidate < position && distance <= SHORT_MATCH_REACH && Reachable(index, distance) &&
            Load16(current) == Load16(current - distance)) {
            const unsigned bonus = LengthBonus(distance);
            const unsigned length = CommonLength(current, current - distance, 2,
                                                 std::min({limit, MAX_CODED_LENGTH + bonus, MAX_ENCODED_MATCH}));
            if (length >= MIN_CODED_LENGTH + bonus) {
                best = length;
                out.push_back({TOKEN_MATCH, 0, length, distance, 0});
            }
        }
    }
    if (settings.binaryTree) {
        // The search is the insertion; a position searched twice (or not hashable) finds
        // only what the near table gave.
        if (index + 4 <= bufferEnd && insertedUpTo == position) {
            TreeInsert(index, std::min(limit, settings.niceLength), settings.chainDepth, &out, best);
            insertedUpTo++;
        }
        return;
    }
    if (index + ROW_SEEN_BYTES <= bufferEnd && limit >= ROW_HASH_BYTES) RowMatches(index, limit, chainDepth, best, out);
    if (insertedUpTo <= bufferBase + index) InsertUpTo(index + 1);
}

// Inlined into its one caller: the search runs at most positions, and the call would cost a
// good part of a short search.
__attribute__((always_inline)) inline void LzParser::RowMatches(uint32_t index, unsigned limit, unsigned depth, unsigned best, std::vector<Choice>& out)
{
    // Candidates share the row's hash, so only matches of 5 bytes or more are sought here (the
    // near table finds shorter ones). A candidate must agree on the word ending at the byte that
    // would make it longer than the best so far and on the first word before its length is
    // measured; most fail one of those two loads.
    const uint32_t position = bufferBase + index;
    const uint32_t lowest = std::max({historyStart, bufferBase, position > maxDistance ? position - maxDistance : 0u});
    const uint8_t* const current = buffer.data() + index;
    const uint32_t first = Load32(current);
    const unsigned stop = std::min(settings.niceLength, limit);
    const unsigned cap = std::min(limit, MAX_ENCODED_MATCH);
    best = std::max(best, 3u);
    if (best >= stop) return;
    FetchRows(std::min(position + ROW_PREFETCH_AHEAD + 1, RowsHashableEnd()));
    // Fetched now or before: a position is fetched at most ROW_PREFETCH_AHEAD + 1 before the
    // parse reaches it, so its key is still in the ring.
    const uint32_t key = rowHashAhead[position & (ROW_HASH_RING - 1)];
    assert(key == RowKey(current));
    const uint8_t tag = KeyTag(key), next = KeyNextTag(key);
    const size_t row = KeyRow(key);
    uint8_t* const tags = &rowTags[row * 2 * ROW_ENTRIES];
    uint32_t* const slots = &rowPositions[row * ROW_ENTRIES];
    const unsigned newest = rowNewest[row];
    // Bit k: the k-th newest slot holds this hash byte (and the next one).
    const uint32_t hashed = NewestFirst(RowTagMask(tags, tag), newest);
    const uint32_t seen = NewestFirst(RowTagMask(tags + ROW_ENTRIES, next), newest);
    // The candidates' bytes are asked for all at once, before any is compared.
    const uint8_t* const base = current - position;  // + position number = its byte
    uint32_t candidates[ROW_ENTRIES];
    auto gather = [&](uint32_t mask, unsigned most) {
        unsigned count = 0;
        for (; mask != 0 && count < most; mask &= mask - 1) {
            const uint32_t candidate = slots[(newest + unsigned(__builtin_ctz(mask))) & (ROW_ENTRIES - 1)];
            // Slots are filled in position order, so past one out of reach all are.
            if (candidate - lowest >= position - lowest) break;
            __builtin_prefetch(base + candidate + best - 3);
            candidates[count++] = candidate;
        }
        return count;
    };
    unsigned count = gather(hashed & seen, depth);
    if (insertedUpTo == position) {
        // The search has the row at hand, so it inserts its own position (over the oldest).
        const unsigned slot = (newest - 1u) & (ROW_ENTRIES - 1);
        rowNewest[row] = static_cast<uint8_t>(slot);
        tags[slot] = tag;
        tags[ROW_ENTRIES + slot] = next;
        slots[slot] = position;
        if (settings.shortMatches) head3[Hash3(index)] = position;
        insertedUpTo++;
    }
    // The next position is searched next (as the look-ahead or after a literal): its
    // candidates' bytes are asked for now, a whole search before they are compared.
    if (position + 1 < rowsFetchedUpTo) {
        const uint32_t key1 = rowHashAhead[(position + 1) & (ROW_HASH_RING - 1)];
        const size_t row1 = KeyRow(key1);
        const uint8_t* const tags1 = &rowTags[row1 * 2 * ROW_ENTRIES];
        const uint32_t* const slots1 = &rowPositions[row1 * ROW_ENTRIES];
        const unsigned newest1 = rowNewest[row1];
        uint32_t mask1 = NewestFirst(RowTagMask(tags1, KeyTag(key1)) & RowTagMask(tags1 + ROW_ENTRIES, KeyNextTag(key1)),
                                     newest1);
        for (unsigned n = 0; mask1 != 0 && n < depth; mask1 &= mask1 - 1, n++) {
            const uint32_t candidate = slots1[(newest1 + unsigned(__builtin_ctz(mask1))) & (ROW_ENTRIES - 1)];
            if (candidate - lowest >= position - lowest) break;
            __builtin_prefetch(base + candidate);
        }
    }
    uint32_t tail = Load32(current + best - 3);
    auto compare = [&]() {
        for (unsigned c = 0; c < count; c++) {
            const uint8_t* const match = base + candidates[c];
            if (Load32(match + best - 3) != tail || Load32(match) != first) continue;
            const uint32_t distance = position - candidates[c];
            const unsigned bonus = LengthBonus(distance);
            const unsigned length = CommonLength(current, match, 4, std::min(cap, MAX_CODED_LENGTH + bonus));
            if (length > best && length >= MIN_CODED_LENGTH + bonus) {
                best = length;
                out.push_back({TOKEN_MATCH, 0, length, distance, 0});
                if (best >= stop) return;
                tail = Load32(current + best - 3);
            }
        }
    };
    compare();
    if (best >= ROW_SEEN_BYTES || best >= stop) return;
    // Nothing of 8 bytes: the newest candidates that differ after the fifth byte.
    count = gather(hashed & ~seen, std::min(depth, ROW_SHORT_CANDIDATES));
    compare();
}

void LzParser::RefreshPrices(bool learned)
{
    PricesFrom(priceStats, learned);
    DecayStats();
}

void LzParser::PricesFrom(const SymbolStats& stats, bool learned)
{
    uint8_t lengths[TABLE_LENGTHS_50];
    if (learned) BuildBlockLengths(stats, lengths);
    for (unsigned s = 0; s < TABLE_LENGTHS_50; s++) {
        unsigned bits;
        if (learned && lengths[s] != 0) bits = lengths[s];
        else if (s < 256) bits = learned ? 12 : 8;
        else if (s < DISTANCE_BASE) bits = learned ? 13 : 9;
        else if (s < LOW_BASE) bits = learned ? 9 : 6;
        else if (s < LENGTH_BASE) bits = 4;
        else bits = learned ? 8 : 5;
        price[s] = static_cast<uint16_t>(bits * PRICE_UNIT);
    }
    // Length prices per coded length, so the priced parse adds one table entry per length.
    // Every length of a slot costs the same, so each slot's range is filled at once.
    for (unsigned slot = 0; slot < LENGTH_SYMBOLS_50; slot++) {
        const unsigned bits = LengthSlotBits(slot);
        const uint32_t from = LengthSlotBase(slot);
        const uint32_t to = std::min<uint32_t>(from + (uint32_t(1) << bits), MAX_CODED_LENGTH + 1);
        std::fill(matchLengthPrice + from, matchLengthPrice + to,
                  price[SYMBOL50_FIRST_MATCH + slot] + PRICE_UNIT * bits);
        std::fill(recentLengthPrice + from, recentLengthPrice + to, price[LENGTH_BASE + slot] + PRICE_UNIT * bits);
    }
    // The average literal, weighted by use, is what a match's gain is measured against.
    uint64_t literalCount = 0, literalBits = 0;
    for (unsigned s = 0; s < 256; s++) {
        literalCount += stats.freq[s];
        literalBits += uint64_t(stats.freq[s]) * price[s];
    }
    literalPrice = literalCount ? static_cast<uint32_t>(literalBits / literalCount) : 8 * PRICE_UNIT;
}

void LzParser::DecayStats()
{
    // Halving keeps the prices following the data instead of its distant past.
    for (uint32_t& f : priceStats.freq) f = (f + 1) / 2;
    tokensSinceRefresh = 0;
}

uint32_t LzParser::DistancePrice(uint32_t distance) const
{
    // DistanceToSlot by the highest set bit in one step: the parse asks for this at every
    // candidate of every position.
    const uint32_t v = distance - 1;
    if (v < 4) return price[DISTANCE_BASE + v];
    const unsigned top = 31 - unsigned(__builtin_clz(v));
    const unsigned bitCount = top - 1;
    const uint32_t p = price[DISTANCE_BASE + 2 * top + ((v >> bitCount) & 1)];
    if (bitCount < 4) return p + PRICE_UNIT * bitCount;
    return p + PRICE_UNIT * (bitCount - 4) + price[LOW_BASE + (v & 15)];
}

uint32_t LzParser::MatchPrice(unsigned length, uint32_t distance) const
{
    return matchLengthPrice[length - LengthBonus(distance)] + DistancePrice(distance);
}

uint32_t LzParser::RecentPrice(unsigned index, unsigned length) const
{
    return price[SYMBOL50_OLD_DISTANCE + index] + recentLengthPrice[length];
}

void LzParser::Emit(const LzToken& given, BlockWriter& out)
{
    LzToken token = given;
    if (token.kind == TOKEN_MATCH && token.length <= MAX_CODED_LENGTH) {
        for (unsigned j = 0; j < 4; j++)
            if (recent[j] == token.value) {
                token = RecentToken(j, token.length);
                break;
            }
    }
    if (token.kind == TOKEN_MATCH) {
        std::memmove(recent + 1, recent, 3 * sizeof recent[0]);
        recent[0] = token.value;
        lastLength = token.length;
    } else if (token.kind == TOKEN_RECENT) {
        uint32_t distance = recent[token.value];
        for (unsigned k = token.value; k != 0; k--) recent[k] = recent[k - 1];
        recent[0] = distance;
        lastLength = token.length;
    }
    priceStats.Add(token);
    if (++tokensSinceRefresh >= REFRESH_TOKENS) {
        RefreshPrices(true);
    }
    out.Add(token);
}

LzParser::Choice LzParser::BestAt(uint32_t index, unsigned limit, unsigned chainDepth)
{
    // Gains are bits saved against coding the same bytes as literals of average price.
    Choice best{TOKEN_LITERAL, 0, 1, 0, 0};
    auto offer = [&](uint8_t kind, unsigned j, unsigned length, uint32_t distance, uint32_t cost) {
        int gain = int(length * literalPrice) - int(cost);
        if (gain > best.gain) best = {kind, static_cast<uint8_t>(j), length, distance, gain};
    };
    const uint8_t* const current = buffer.data() + index;
    // The farthest a distance may reach here (see Reachable); distance 0 wraps and fails too.
    const uint32_t reach = std::min({maxDistance, index, bufferBase + index - historyStart});
    for (unsigned j = 0; j < 4 && limit >= 2; j++) {
        if (recent[j] - 1 >= reach) continue;
        // Most recent distances do not fit at all; two bytes tell.
        if (Load16(current) != Load16(current - recent[j])) continue;
        unsigned length = CommonLength(current, current - recent[j], 2, std::min(limit, MAX_CODED_LENGTH));
        if (length < 2) continue;
        offer(TOKEN_RECENT, j, length, recent[j], RecentPrice(j, length));
        if (j == 0 && lastLength >= 2 && length >= lastLength)
            offer(TOKEN_REPEAT_LAST, 0, lastLength, recent[0], price[SYMBOL50_REPEAT_LAST]);
    }
    FindMatches(index, limit, chainDepth, found);
    for (const Choice& m : found) offer(TOKEN_MATCH, 0, m.length, m.distance, MatchPrice(m.length, m.distance));
    return best;
}

void LzParser::ParseGreedy(uint32_t index, uint32_t end, BlockWriter& out)
{
    while (index < end) {
        Choice c = BestAt(index, end - index, settings.chainDepth);
        // Lazy evaluation: a literal now may open a better match one or two bytes on.
        for (unsigned step = 1; step <= settings.lazySteps && c.kind != TOKEN_LITERAL &&
                                c.length < settings.niceLength && index + step < end;) {
            // With a good match in hand the look-ahead only needs a quick glance.
            unsigned depth = c.length >= settings.goodLength ? settings.chainDepth / 4 + 1 : settings.chainDepth;
            Choice next = BestAt(index + step, end - index - step, depth);
            if (next.gain > c.gain + int(PRICE_UNIT) * int(step)) {
                for (unsigned k = 0; k < step; k++) Emit(LiteralToken(buffer[index + k]), out);
                index += step;
                c = next;
                step = 1;
            } else {
                step++;
            }
        }
        if (c.kind == TOKEN_LITERAL) {
            Emit(LiteralToken(buffer[index]), out);
            index++;
            continue;
        }
        if (c.kind == TOKEN_MATCH) Emit(MatchToken(c.distance, c.length), out);
        else if (c.kind == TOKEN_RECENT) Emit(RecentToken(c.index, c.length), out);
        else Emit({0, static_cast<uint16_t>(c.length), TOKEN_REPEAT_LAST, 0}, out);
        // The fastest level does not hash the inside of long matches.
        if (!settings.optimal && settings.lazySteps == 0 && c.length > 16) {
            insertedUpTo = std::max(insertedUpTo, bufferBase + index + c.length);
        } else if (!settings.binaryTree && c.length > LONG_MATCH &&
                   bufferBase + index + LONG_MATCH_EDGE < insertAllFrom) {
            // The rows take a long match's positions near its two ends only: in between they
            // would mostly push out older entries for copies of what the match already covers.
            // Not from insertAllFrom on (see SetChunkEnd).
            InsertUpTo(index + LONG_MATCH_EDGE);
            insertedUpTo = std::max(insertedUpTo,
                                    std::min(bufferBase + index + c.length - LONG_MATCH_EDGE, insertAllFrom));
        }
        index += c.length;
    }
}

void LzParser::ParseOptimal(uint32_t index, uint32_t end, BlockWriter& out, const FoundAhead& ahead)
{
    const uint32_t begin = index;  // where the matches found ahead start
    std::vector<LzToken> steps;
    while (index < end) {
        const uint32_t span = std::min(OPTIMAL_SPAN, end - index);
        for (uint32_t k = 0; k <= std::min(span + MAX_ENCODED_MATCH, end - index); k++) nodes[k].cost = INFINITE_COST;
        Node& first = nodes[0];
        first.cost = 0;
        std::memcpy(first.recent, recent, sizeof recent);
        first.lastLength = static_cast<uint16_t>(lastLength);
        uint32_t target = span;

        // A node records only the step that reached it; the recent distances that step leaves
        // are worked out once, when the parse arrives at the node, not at every improvement.
        auto relax = [&](uint32_t, uint32_t to, uint32_t cost, uint8_t kind, uint32_t value, unsigned length) {
            Node& n = nodes[to];
            if (cost >= n.cost) return;
            n.cost = cost;
            n.kind = kind;
            n.distance = value;
            n.length = static_cast<uint16_t>(length);
        };

        for (uint32_t k = 0; k < span; k++) {
            const uint32_t at = index + k;
            const uint32_t limit = end - at;
            Node& n = nodes[k];
            if (k != 0) {
                const Node& s = nodes[k - n.length];
                n.lastLength = s.lastLength;
                std::memcpy(n.recent, s.recent, sizeof n.recent);
                if (n.kind == TOKEN_MATCH || n.kind == STEP_EDITED_COPY) {
                    std::memmove(n.recent + 1, n.recent, 3 * sizeof n.recent[0]);
                    n.recent[0] = n.distance;
                    n.lastLength = n.kind == TOKEN_MATCH ? n.length : static_cast<uint16_t>(n.length - n.first - 1);
                } else if (n.kind == TOKEN_RECENT) {
                    uint32_t distance = n.recent[n.distance];
                    std::memmove(n.recent + 1, n.recent, n.distance * sizeof n.recent[0]);
                    n.recent[0] = distance;
                    n.lastLength = n.length;
                }
            }
            const uint32_t base = n.cost;
            relax(k, k + 1, base + price[buffer[at]], TOKEN_LITERAL, 0, 1);
            if (limit < 2) continue;
            unsigned longest = 0;
            uint32_t recentCopy[4];
            std::memcpy(recentCopy, n.recent, sizeof recentCopy);
            const unsigned nodeLast = n.lastLength;
            // The farthest a distance may reach here (see Reachable); distance 0 wraps and fails too.
            const uint32_t reach = std::min({maxDistance, at, bufferBase + at - historyStart});
            for (unsigned j = 0; j < 4; j++) {
                if (recentCopy[j] - 1 >= reach) continue;
                unsigned length = MatchLength(at, recentCopy[j], std::min(limit, MAX_CODED_LENGTH));
                if (length < 2) continue;
                longest = std::max(longest, length);
                const uint32_t indexBase = base + price[SYMBOL50_OLD_DISTANCE + j];
                for (unsigned len = 2; len <= length; len++)
                    relax(k, k + len, indexBase + recentLengthPrice[len], TOKEN_RECENT, j, len);
                if (j == 0 && nodeLast >= 2 && length >= nodeLast)
                    relax(k, k + nodeLast, base + price[SYMBOL50_REPEAT_LAST], TOKEN_REPEAT_LAST, 0, nodeLast);
            }
            const FoundAhead::Span matches = ahead.At(at - begin);
            unsigned previous = 1;
            for (uint32_t e = 0; e < matches.count; e++) {
                const FoundMatch m{matches.length[e], matches.distance[e]};
                // A recent distance is priced above as such, up to the longest length that
                // form can code; only longer copies at that distance go out as new matches.
                bool isRecent = std::find(recentCopy, recentCopy + 4, m.distance) != recentCopy + 4;
                const unsigned bonus = LengthBonus(m.distance);
                unsigned from = std::max(previous + 1, MIN_CODED_LENGTH + bonus);
                if (isRecent) from = std::max(from, MAX_CODED_LENGTH + 1);
                const uint32_t distanceBase = base + DistancePrice(m.distance);
                for (unsigned len = from; len <= m.length; len++)
                    relax(k, k + len, distanceBase + matchLengthPrice[len - bonus], TOKEN_MATCH, m.distance, len);
                // An edited copy: the match, one differing byte, and the copy going on from the
                // same distance. The one path kept per position may have lost that distance by
                // the byte after, so the three steps are priced as one.
                if (!isRecent && from <= m.length && m.length + 3 < limit) {
                    const unsigned cap = std::min({limit - m.length - 1, MAX_CODED_LENGTH, MAX_ENCODED_MATCH - m.length - 1});
                    const unsigned again = MatchLength(at + m.length + 1, m.distance, cap);
                    if (again >= 2) {
                        Node& t = nodes[k + m.length + 1 + again];
                        const uint32_t cost = distanceBase + matchLengthPrice[m.length - bonus] +
                                              price[buffer[at + m.length]] + price[SYMBOL50_OLD_DISTANCE] +
                                              recentLengthPrice[again];
                        if (cost < t.cost) {
                            t.cost = cost;
                            t.kind = STEP_EDITED_COPY;
                            t.distance = m.distance;
                            t.length = static_cast<uint16_t>(m.length + 1 + again);
                            t.first = static_cast<uint16_t>(m.length);
                        }
                    }
                }
                previous = m.length;
                longest = std::max(longest, m.length);
            }
            if (longest >= settings.niceLength) {
                // A long match is taken as found: pricing every position inside it costs far
                // more time than the bits it could save.
                target = k + longest;
                break;
            }
        }
        // Walk back from the target and emit the chosen steps in order.
        steps.clear();
        for (uint32_t k = target; k != 0;) {
            const Node& n = nodes[k];
            uint32_t at = index + k - n.length;
            if (n.kind == TOKEN_LITERAL) steps.push_back(LiteralToken(buffer[at]));
            else if (n.kind == TOKEN_MATCH) steps.push_back(MatchToken(n.distance, n.length));
            else if (n.kind == TOKEN_RECENT) steps.push_back(RecentToken(n.distance, n.length));
            else if (n.kind == STEP_EDITED_COPY) {
                steps.push_back(RecentToken(0, n.length - n.first - 1u));
                steps.push_back(LiteralToken(buffer[at + n.first]));
                steps.push_back(MatchToken(n.distance, n.first));
            } else steps.push_back({0, n.length, TOKEN_REPEAT_LAST, 0});
            k -= n.length;
        }
        for (size_t s = steps.size(); s-- > 0;) Emit(steps[s], out);
        index += target;
    }
}

void LzParser::AddSegment(size_t size)
{
    olderSize = newestSize;
    newestSize = static_cast<uint32_t>(size);
    newestSlot ^= 1;
    bufferEnd += newestSize;
}

void LzParser::KeepFound(const std::vector<Choice>& all, std::vector<uint32_t>& length, std::vector<uint32_t>& distance)
{
    // Long runs of growing matches are thinned to the shortest two and the longest six, which
    // keeps the lists (and their memory) small whatever the data.
    constexpr size_t KEEP_SHORT = 2, KEEP_LONG = 6;
    for (size_t k = 0; k < all.size(); k++) {
        if (k >= KEEP_SHORT && k + KEEP_LONG < all.size()) continue;
        length.push_back(all[k].length);
        distance.push_back(all[k].distance);
    }
}

void LzParser::FindNewest()
{
    shared[newestSlot].pending = false;
    FoundAhead& list = ahead[newestSlot];
    list.groups = nullptr;
    const uint32_t begin = bufferEnd - newestSize, end = bufferEnd;
    list.first.assign(size_t(newestSize) + 1, 0);
    list.length.clear();
    list.distance.clear();
    for (uint32_t at = begin; at < end;) {
        PrefetchHead(at + HEAD_PREFETCH_AHEAD, end);
        // Neighbours of different hashes walk different trees, so their walks take turns.
        // A position among the segment's last few bytes, or one the trees are not up to, goes
        // alone (FindMatches sees to it).
        unsigned count = 1;
        unsigned hashes[TREE_WALKS];
        if (at + TREE_WALKS + 3 <= end && insertedUpTo == bufferBase + at) {
            uint32_t batch[TREE_WALKS];
            for (unsigned k = 0; k < TREE_WALKS; k++) batch[k] = at + k;
            count = DistinctRun(batch, TREE_WALKS, hashes);
        }
        if (count > 1) {
            for (unsigned k = 1; k < count; k++) PrefetchHead(at + k + HEAD_PREFETCH_AHEAD, end);
            FindTreeWalks(at, end, count, hashes);
            for (unsigned k = 0; k < count; k++) {
                list.first[at + k - begin] = static_cast<uint32_t>(list.length.size());
                KeepFound(foundTogether[k], list.length, list.distance);
            }
            at += count;
            continue;
        }
        list.first[at - begin] = static_cast<uint32_t>(list.length.size());
        FindMatches(at, end - at, settings.chainDepth, foundAhead);
        KeepFound(foundAhead, list.length, list.distance);
        at++;
    }
    list.first[newestSize] = static_cast<uint32_t>(list.length.size());
}

unsigned LzParser::DistinctRun(const uint32_t* index, unsigned count, unsigned* hashes) const
{
    hashes[0] = Hash4(index[0]);
    if (!walksTogether) return 1;
    for (unsigned k = 1; k < count; k++) {
        hashes[k] = Hash4(index[k]);
        for (unsigned j = 0; j < k; j++)
            if (hashes[j] == hashes[k]) return k;
    }
    return count;
}

void LzParser::RunWalks(TreeWalk* walks, unsigned count)
{
    // The walks still going, in any order: an ended one gives its place to the last.
    TreeWalk* going[TREE_WALKS];
    for (unsigned k = 0; k < count; k++) going[k] = &walks[k];
    for (unsigned live = count; live != 0;) {
        for (unsigned k = 0; k < live;) {
            if (StepWalk(*going[k])) k++;
            else going[k] = going[--live];
        }
    }
    // In position order, as one walk after another would have left them.
    for (unsigned k = 0; k < count; k++) EndWalk(walks[k]);
}

void LzParser::FindTreeWalks(uint32_t at, uint32_t end, unsigned count, const unsigned* hashes)
{
    // What FindMatches does for each in turn, the near table read and written in position
    // order as there; only the tree walks overlap.
    TreeWalk walks[TREE_WALKS];
    for (unsigned k = 0; k < count; k++) {
        std::vector<Choice>& out = foundTogether[k];
        out.clear();
        const uint32_t index = at + k;
        const unsigned best = ShortMatch(index, end - index, settings.shortMatches ? head3[Hash3(index)] : 0, out);
        BeginWalk(walks[k], index, hashes[k], std::min(end - index, settings.niceLength), settings.chainDepth, &out, best,
                  true);
    }
    insertedUpTo += count;
    RunWalks(walks, count);
}

unsigned LzParser::ShortMatch(uint32_t index, unsigned limit, uint32_t candidate, std::vector<Choice>& out) const
{
    // The same test as the first candidate of FindMatches, whose best is still 1.
    const uint32_t position = bufferBase + index;
    if (!settings.shortMatches || candidate >= position || position - candidate > SHORT_MATCH_REACH) return 1;
    const uint32_t distance = position - candidate;
    if (!Reachable(index, distance)) return 1;
    const unsigned bonus = LengthBonus(distance);
    const unsigned cap = std::min({limit, MAX_CODED_LENGTH + bonus, MAX_ENCODED_MATCH});
    if (cap <= 1) return 1;
    const unsigned length = MatchLength(index, distance, cap);
    if (length <= 1 || length < MIN_CODED_LENGTH + bonus) return 1;
    out.push_back({TOKEN_MATCH, 0, length, distance, 0});
    return length;
}

void LzParser::PrepareSearch()
{
    // The order FindNewest would follow: the positions left from the segment before go into
    // the tables first (their fourth byte has come), then each position of this segment reads
    // the 3-byte table and is entered in it, the last three only read it.
    SharedSearch& search = shared[newestSlot];
    const uint32_t begin = bufferEnd - newestSize, end = bufferEnd;
    const uint32_t hashedFrom = std::min(insertedUpTo - bufferBase, begin);
    const uint32_t hashedTo = std::max(hashedFrom, end >= 4 ? end - 3 : 0);
    search.from = static_cast<int32_t>(int64_t(hashedFrom) - begin);
    search.to = static_cast<int32_t>(int64_t(hashedTo) - begin);
    search.shortCandidate.assign(newestSize, 0);
    // Each position put in the trees is noted with its group, so the groups and the
    // gathering read which group it belongs to instead of hashing it again.
    const unsigned groupShift = settings.hashBits - SEARCH_GROUP_BITS;
    search.group.resize(hashedTo - hashedFrom);
    uint8_t* const group = search.group.data();
    uint32_t groupSize[SEARCH_GROUPS] = {};
    for (uint32_t at = hashedFrom; at < std::min(begin, hashedTo); at++) {
        group[at - hashedFrom] = static_cast<uint8_t>(Hash4(at) >> groupShift);
        groupSize[group[at - hashedFrom]]++;
        if (settings.shortMatches) head3[Hash3(at)] = bufferBase + at;
    }
    for (uint32_t at = begin; at + 3 <= end; at++) {
        const bool hashed = at >= hashedFrom && at < hashedTo;
        if (hashed) {
            group[at - hashedFrom] = static_cast<uint8_t>(Hash4(at) >> groupShift);
            groupSize[group[at - hashedFrom]]++;
        }
        if (!settings.shortMatches) continue;
        unsigned h = Hash3(at);
        search.shortCandidate[at - begin] = head3[h];
        if (hashed) head3[h] = bufferBase + at;
    }
    insertedUpTo = std::max(insertedUpTo, bufferBase + hashedTo);
    // Each group's positions in a stretch of their own, in position order.
    uint32_t next[SEARCH_GROUPS];
    search.groupStart[0] = 0;
    for (unsigned g = 0; g < SEARCH_GROUPS; g++) {
        next[g] = search.groupStart[g];
        search.groupStart[g + 1] = search.groupStart[g] + groupSize[g];
    }
    search.order.resize(hashedTo - hashedFrom);
    for (uint32_t k = 0; k < hashedTo - hashedFrom; k++) search.order[next[group[k]]++] = k;
    search.pending = true;
}

void LzParser::SearchGroups(std::atomic<unsigned>& next)
{
    for (unsigned group; (group = next.fetch_add(1, std::memory_order_relaxed)) < SEARCH_GROUPS;) SearchGroup(group);
}

void LzParser::SearchGroup(unsigned group)
{
    SharedSearch& search = shared[newestSlot];
    SearchShare& mine = search.groups[group];
    mine.count.clear();
    mine.length.clear();
    mine.distance.clear();
    const uint32_t begin = bufferEnd - newestSize, end = bufferEnd;
    const uint32_t hashedFrom = static_cast<uint32_t>(begin + int64_t(search.from));
    const uint32_t* const order = search.order.data();
    const uint32_t first = search.groupStart[group], last = search.groupStart[group + 1];
    // A group's positions go in position order; those of one hash must, since each walks the
    // tree the one before left, but a run of positions of different hashes walk at once.
    for (uint32_t k = first; k < last;) {
        uint32_t batch[TREE_WALKS];
        const unsigned most = std::min<uint32_t>(TREE_WALKS, last - k);
        for (unsigned j = 0; j < most; j++) batch[j] = hashedFrom + order[k + j];
        unsigned hashes[TREE_WALKS];
        const unsigned walking = DistinctRun(batch, most, hashes);
        for (unsigned j = 0; j < walking; j++)
            if (k + j + HEAD_PREFETCH_AHEAD < last) PrefetchHead(hashedFrom + order[k + j + HEAD_PREFETCH_AHEAD], end);
        TreeWalk walks[TREE_WALKS];
        for (unsigned j = 0; j < walking; j++) {
            const uint32_t at = batch[j];
            const unsigned limit = std::min(settings.niceLength, end - at);
            if (at < begin) {
                BeginWalk(walks[j], at, hashes[j], limit, settings.chainDepth, nullptr, 1, false);
                continue;
            }
            std::vector<Choice>& out = mine.scratch[j];
            out.clear();
            const unsigned best = ShortMatch(at, end - at, search.shortCandidate[at - begin], out);
            BeginWalk(walks[j], at, hashes[j], limit, settings.chainDepth, &out, best, false);
        }
        RunWalks(walks, walking);
        for (unsigned j = 0; j < walking; j++) {
            if (batch[j] < begin) continue;
            const size_t before = mine.length.size();
            KeepFound(mine.scratch[j], mine.length, mine.distance);
            mine.count.push_back(static_cast<uint8_t>(mine.length.size() - before));
        }
        k += walking;
    }
}

LzParser::FoundAhead::Span LzParser::FoundAhead::At(uint32_t position) const
{
    if (!groups) {
        const uint32_t e = first[position];
        return {length.data() + e, distance.data() + e, first[position + 1] - e};
    }
    const SearchShare& group = groups[first[position] >> GROUP_SHIFT];
    const uint32_t e = first[position] & ((1u << GROUP_SHIFT) - 1);
    return {group.length.data() + e, group.distance.data() + e, count[position]};
}

void LzParser::GatherSearch(unsigned slot, uint32_t begin)
{
    // Only an index per position: the entries stay where the groups wrote them.
    static_assert(SEARCH_GROUPS <= (1u << FoundAhead::GROUP_BITS), "a group number fits the index");
    SharedSearch& search = shared[slot];
    if (!search.pending) return;
    search.pending = false;
    FoundAhead& list = ahead[slot];
    list.groups = search.groups;
    const uint32_t size = static_cast<uint32_t>(search.shortCandidate.size()), end = begin + size;
    list.first.resize(size);
    list.count.resize(size);
    const uint8_t* const groupOf = search.group.data();
    const uint8_t* count[SEARCH_GROUPS];
    uint32_t next[SEARCH_GROUPS] = {};
    for (unsigned g = 0; g < SEARCH_GROUPS; g++) count[g] = search.groups[g].count.data();
    for (uint32_t at = begin; at < end; at++) {
        const int64_t offset = int64_t(at) - begin;
        unsigned group = 0, n = 0;
        if (offset < search.to) {
            group = groupOf[offset - search.from];
            n = *count[group]++;
        } else if (at + 3 <= end) {
            // Too near the end for the trees: only the 3-byte candidate, kept with group 0's.
            foundAhead.clear();
            ShortMatch(at, end - at, search.shortCandidate[at - begin], foundAhead);
            KeepFound(foundAhead, search.groups[0].length, search.groups[0].distance);
            n = static_cast<unsigned>(search.groups[0].length.size() - next[0]);
        }
        list.first[at - begin] = uint32_t(group) << FoundAhead::GROUP_SHIFT | next[group];
        list.count[at - begin] = static_cast<uint8_t>(n);
        next[group] += n;
    }
}

void LzParser::ParseOlder(BlockWriter& out)
{
    if (olderSize == 0) return;
    const uint32_t end = bufferEnd - newestSize;
    GatherSearch(newestSlot ^ 1, end - olderSize);
    ParseOptimal(end - olderSize, end, out, ahead[newestSlot ^ 1]);
    olderSize = 0;
}

void LzParser::ParseNewest(BlockWriter& out)
{
    if (newestSize == 0) return;
    GatherSearch(newestSlot, bufferEnd - newestSize);
    ParseOptimal(bufferEnd - newestSize, bufferEnd, out, ahead[newestSlot]);
    newestSize = 0;
}

void LzParser::ParseSegment(size_t size, BlockWriter& out)
{
    if (SearchesAhead()) {
        AddSegment(size);
        FindNewest();
        ParseOlder(out);
        ParseNewest(out);
        return;
    }
    uint32_t begin = bufferEnd;
    bufferEnd += static_cast<uint32_t>(size);
    ParseGreedy(begin, bufferEnd, out);
}
