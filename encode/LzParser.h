// The LZ77 half of the compressor: the history buffer, the match finders (hash rows, binary
// trees) and the parse that turns each segment of (already filtered) bytes into tokens. The parse mirrors
// the extractor's recent-distance list exactly, since choosing a recent-distance symbol is
// only right if both sides agree on what the list holds.
//
// Segments are parsed whole and matches never run past a segment's end, so the tokens depend
// only on the bytes and the options, never on how the caller chunked its input.
#pragma once
#include "encode/BlockWriter.h"
#include "encode/LzToken.h"
#include "platform/Memory.h"
#include <atomic>
#include <cstdint>
#include <vector>

struct ParseSettings {
    unsigned chainDepth;  // candidates examined per position (tree nodes at levels 4 and 5)
    unsigned niceLength;  // a match this long is taken without looking further
    unsigned lazySteps;   // 0 greedy, 1 or 2: positions ahead checked for a better match
    unsigned goodLength;  // with a match this long in hand, the look-ahead examines a quarter
    bool optimal;         // price-driven shortest-path parse over spans of positions; it reads
                          // the matches a tree search found ahead, so it needs binaryTree
    bool shortMatches;    // also look for 3-byte matches at near distances
    unsigned hashBits;    // of the trees' 4-byte hash
    bool binaryTree;      // a sorted tree per hash instead of hash rows (deeper searches, less time)
};
ParseSettings SettingsForLevel(unsigned level);
// Levels 2 and 3 (hash rows, lazy parse): their chunks can be parsed apart (see
// LzParser::StartChunk).
bool LevelParsesInChunks(unsigned level);

class LzParser {
public:
    // Allocates the history (dictionary plus one segment) and the match-finder tables.
    // searchThreads > 1 sizes the trees so two threads may share a segment's search.
    void Setup(uint32_t dictionary, uint32_t maxSegment, unsigned level, unsigned searchThreads = 1);
    // A non-solid entry forgets the history and the recent distances, as the extractor does,
    // and the learned prices, so its output does not depend on the entries before it.
    // maxDistance limits how far this entry's matches reach (at most the dictionary).
    void StartEntry(bool continueSolid, uint32_t maxDistance);
    // Room for the next segment of `size` bytes (at most maxSegment); fill it, then parse it.
    uint8_t* SegmentSpace(size_t size);
    void ParseSegment(size_t size, BlockWriter& out);

    // Chunks parsed apart, so that two threads can parse neighbouring chunks at once
    // (LevelParsesInChunks). A chunk starts from a reset parse state and from rows holding
    // what a parse in line reaches there: the positions of the bytes the chunk carries over
    // from the one before (at most maxDistance), which the parse in line limits its reach to
    // (StartChunkInLine) as the chunk starts. The rows must not depend on the parse there:
    // SetChunkEnd, called as a chunk starts (the buffer's end is its first byte), makes the
    // parse put every position of the last `carried` bytes of a chunk of `chunkBytes` into
    // the rows (before those, long matches keep only their edges). The next chunk, parsed
    // apart, then fills its rows from those bytes alone: StartChunk takes `bytes` as the
    // buffer (and hands back the one it had), whose first `history` bytes are the carried
    // ones; the chunk's segments follow them, each then parsed with ParseSegment (no
    // SegmentSpace), after ResetParseState. The array needs READ_SLACK bytes past the chunk.
    static constexpr size_t READ_SLACK = 8;
    void ResetParseState();  // recent distances, last length and prices as at an entry's start
    void SetChunkEnd(uint32_t chunkBytes, uint32_t carried);
    void StartChunkInLine(uint32_t carried);
    void StartChunk(ZeroedArray<uint8_t>& bytes, size_t history, uint32_t maxDistance);

    // The strongest level searches a whole segment before parsing it, so the search of one
    // segment and the parse of the one before can run at the same time on two threads (they
    // touch different state: the search the match tables, the parse the prices and recent
    // distances). Either way the tokens are the same. Use: fill SegmentSpace, AddSegment,
    // then FindNewest and ParseOlder (in any order or at once); at the end ParseNewest.
    bool SearchesAhead() const { return settings.optimal && settings.binaryTree; }
    void AddSegment(size_t size);
    void FindNewest();
    void ParseOlder(BlockWriter& out);
    void ParseNewest(BlockWriter& out);
    bool HasNewest() const { return newestSize != 0; }

    // Two threads may share the search of the newest segment (after Setup with two search
    // threads). A position's search walks and changes only the tree of its own 4-byte hash, so
    // the positions are grouped by the top bits of their hash and each group, searched in
    // position order, touches only its own trees; the short-match table, which every position
    // shares, is walked once beforehand. The threads take the groups one at a time until none
    // is left, so both stay busy however the groups' costs vary. The matches are exactly
    // those FindNewest finds, whichever thread searches which group in whatever order.
    // Use: AddSegment, PrepareSearch, then SearchGroups on both threads at once (ParseOlder
    // may run beside them); the parse of the segment gathers the groups' lists first.
    static constexpr unsigned SEARCH_GROUPS = 16;
    // Tree walks of positions with different hashes that take turns (see TreeWalk).
    static constexpr unsigned TREE_WALKS = 8;
    void PrepareSearch();
    // Searches the groups not yet taken from `next` (shared by every thread searching this
    // segment), one after another.
    void SearchGroups(std::atomic<unsigned>& next);
    void SearchGroup(unsigned group);

    // Tree walks one at a time, as the reference the walks taking turns must equal.
    void SetTreeWalksTogetherForTest(bool together) { walksTogether = together; }
    // Position counters are 32 bits; tests move them near the wrap to exercise the rebase.
    void SetPositionBaseForTest(uint32_t base) { bufferBase = base; historyStart = base; insertedUpTo = rowsFetchedUpTo = base; }

private:
    struct Choice {
        uint8_t kind;        // TOKEN_*, TOKEN_LITERAL when nothing better was found
        uint8_t index;       // recent-distance index
        unsigned length;
        uint32_t distance;
        int gain;            // estimated bits saved against literals
    };
    struct Node {
        uint32_t cost;       // price of the cheapest known path to this position, in 1/16 bits
        uint32_t distance;   // step that reached it: match distance or recent index
        uint32_t recent[4];  // recent distances after that path
        uint16_t lastLength;
        uint16_t length;
        uint16_t first;      // edited copy: length of its match
        uint8_t kind;
    };

    unsigned Hash4(uint32_t index) const;
    unsigned Hash3(uint32_t index) const;
    void PrefetchHead(uint32_t index, uint32_t end) const;
    void InsertUpTo(uint32_t index);
    bool Reachable(uint32_t index, uint32_t distance) const;
    unsigned MatchLength(uint32_t index, uint32_t distance, unsigned limit) const;
    // Inserts a position into the binary tree; with `found`, also collects the matches the
    // search meets, of strictly growing length.
    // shortTable: also record the position in the 3-byte table (not when the search is shared).
    void TreeInsert(uint32_t index, unsigned limit, unsigned depth, std::vector<Choice>* found, unsigned best,
                    bool shortTable = true);
    // TreeInsert a step at a time, so that walks of different trees can take turns: each
    // walk's next node is usually a cache miss, and while one waits the others go on. Walks
    // of different hashes touch different nodes (a position's own node, and those of its
    // tree's members within reach), so their turns change nothing in the trees or the matches.
    struct TreeWalk {
        const uint8_t* current;
        uint32_t* below;
        uint32_t* above;
        std::vector<Choice>* out;
        uint32_t own[2];  // the new node (below, above) until EndWalk
        uint32_t position, candidate, lowest;
        unsigned limit, depth, best, belowLength, aboveLength;
    };
    // `hash`: the position's Hash4.
    void BeginWalk(TreeWalk& walk, uint32_t index, unsigned hash, unsigned limit, unsigned depth,
                   std::vector<Choice>* found, unsigned best, bool shortTable);
    bool StepWalk(TreeWalk& walk);  // false once the walk has ended
    void EndWalk(const TreeWalk& walk);  // puts the new node in its slot
    // How many of the `count` positions, from the first, have hashes all different (at least
    // one; exactly one when walks go one at a time for a test); their hashes go to `hashes`.
    unsigned DistinctRun(const uint32_t* index, unsigned count, unsigned* hashes) const;
    void RunWalks(TreeWalk* walks, unsigned count);  // begun walks, taking turns to their end
    // FindMatches of `count` (at most TREE_WALKS) neighbouring positions whose hashes all
    // differ (into foundTogether), their tree walks taking turns.
    void FindTreeWalks(uint32_t index, uint32_t end, unsigned count, const unsigned* hashes);
    // Searches the rows or the tree: matches of strictly growing length, each at its nearest
    // distance among those examined.
    void FindMatches(uint32_t index, unsigned limit, unsigned chainDepth, std::vector<Choice>& found);
    // The hash-row part of FindMatches: matches longer than `best` among the `depth` newest
    // candidates, appended to `out`.
    void RowMatches(uint32_t index, unsigned limit, unsigned depth, unsigned best, std::vector<Choice>& out);
    void RowInsertUpTo(uint32_t end);
    // Fetches the rows of the positions below upTo not fetched yet (and notes their keys).
    void FetchRows(uint32_t upTo);
    // Positions below this have all their hashed bytes in the buffer.
    uint32_t RowsHashableEnd() const;
    Choice BestAt(uint32_t index, unsigned limit, unsigned chainDepth);
    void Emit(const LzToken& token, BlockWriter& out);
    void ParseGreedy(uint32_t begin, uint32_t end, BlockWriter& out);
    // A shared search of one segment: what each group found, position by position in the
    // order it met them. Groups' lists grow on different threads; cache lines of their own
    // keep one thread's appends from stalling the other's.
    struct alignas(64) SearchShare {
        std::vector<uint8_t> count;  // per searched position of the group: entries kept
        std::vector<uint32_t> length, distance;
        std::vector<Choice> scratch[TREE_WALKS];
    };
    // Matches of every position of a segment, found ahead of its parse.
    struct FoundAhead {
        std::vector<uint32_t> first;  // per position: index of its first entry (one extra at the end)
        std::vector<uint32_t> length, distance;
        // After a shared search the entries stay in the groups' lists: `first` then holds the
        // group (top GROUP_BITS bits) and the start in its lists, and `count` how many there
        // are (a segment of at most 1 MiB keeps at most 8 entries per position, well inside
        // the remaining bits).
        static constexpr unsigned GROUP_BITS = 4, GROUP_SHIFT = 32 - GROUP_BITS;
        const SearchShare* groups = nullptr;
        std::vector<uint8_t> count;
        // The matches of a position, shortest first.
        struct Span {
            const uint32_t* length;
            const uint32_t* distance;
            uint32_t count;
        };
        Span At(uint32_t position) const;
    };
    // The near 3-byte candidate of a searched position, as FindMatches considers it first.
    unsigned ShortMatch(uint32_t index, unsigned limit, uint32_t candidate, std::vector<Choice>& out) const;
    void KeepFound(const std::vector<Choice>& all, std::vector<uint32_t>& length, std::vector<uint32_t>& distance);
    void ParseOptimal(uint32_t index, uint32_t end, BlockWriter& out, const FoundAhead& ahead);
    void RefreshPrices(bool learned);
    void PricesFrom(const SymbolStats& stats, bool learned);
    void DecayStats();
    void ResetPrices();
    uint32_t DistancePrice(uint32_t distance) const;
    uint32_t MatchPrice(unsigned length, uint32_t distance) const;
    uint32_t RecentPrice(unsigned index, unsigned length) const;
    void Rebase();

    ParseSettings settings{};
    uint32_t dictionary = 0;
    uint32_t maxDistance = 0;
    ZeroedArray<uint8_t> buffer;     // history followed by the segment being parsed
    uint32_t bufferEnd = 0;          // bytes of `buffer` in use
    uint32_t bufferBase = 0;         // position number of buffer[0]; positions only grow
    uint32_t historyStart = 0;       // first position matches may refer to (entry start if not solid)
    uint32_t insertedUpTo = 0;       // positions below this are in the hash tables
    ZeroedArray<uint32_t> head;      // newest position per 4-byte hash (trees)
    ZeroedArray<uint32_t> head3;     // newest position per 3-byte hash (shortMatches)
    // Hash rows (levels 1-3): per row ROW_ENTRIES positions, the hash byte of each, and the
    // slot of the newest (a row is a ring, filled downwards).
    ZeroedArray<uint32_t> rowPositions;
    ZeroedArray<uint8_t> rowTags;
    ZeroedArray<uint8_t> rowNewest;
    uint32_t rowsFetchedUpTo = 0;    // positions below this had their rows fetched ahead
    uint32_t insertAllFrom = 0;      // every position from this on goes into the rows (SetChunkEnd)
public:
    static constexpr unsigned ROW_HASH_RING = 64;
private:
    // The row keys (row, hash bytes) of the positions fetched ahead, by position modulo the
    // ring (a position is fetched at most ROW_PREFETCH_AHEAD + 1 ahead of its search or
    // insertion).
    uint32_t rowHashAhead[ROW_HASH_RING] = {};
    // Binary tree: per position (& treeMask) the roots of the older positions sorting below
    // and above it; the tree under a hash is ordered by the bytes that follow each position.
    ZeroedArray<uint32_t> tree;
    uint32_t treeMask = 0;           // twice the dictionary when two threads share a search
    bool walksTogether = true;       // see TREE_WALKS

    uint32_t recent[4] = {};         // the extractor's recent distances, newest first
    unsigned lastLength = 0;

    // Prices (1/16 bit) from the symbol counts of recent tokens, refreshed as the parse goes.
    uint16_t price[TABLE_LENGTHS_50];
    uint32_t matchLengthPrice[MAX_CODED_LENGTH + 1] = {};   // main-alphabet slot + raw bits
    uint32_t recentLengthPrice[MAX_CODED_LENGTH + 1] = {};  // length-alphabet slot + raw bits
    SymbolStats priceStats;
    uint32_t tokensSinceRefresh = 0;
    uint32_t literalPrice = 0;       // average literal price, the yardstick of a match's gain
    std::vector<Node> nodes;
    std::vector<Choice> found;
    std::vector<Choice> foundAhead;
    std::vector<Choice> foundTogether[TREE_WALKS];
    FoundAhead ahead[2];
    unsigned newestSlot = 0;
    uint32_t newestSize = 0;         // bytes at the buffer's end searched, not parsed
    uint32_t olderSize = 0;          // bytes before those, searched, not parsed

    // A shared search per slot of `ahead`, gathered into it by the parse.
    struct SharedSearch {
        SearchShare groups[SEARCH_GROUPS];
        std::vector<uint32_t> shortCandidate;  // per position of the segment: the 3-byte table's entry
        std::vector<uint8_t> group;  // per position put in the trees: its group
        // The positions put in the trees (offsets from the first), group after group, and where
        // each group's stretch starts.
        std::vector<uint32_t> order;
        uint32_t groupStart[SEARCH_GROUPS + 1] = {};
        // The positions put in the trees, as offsets from the segment's start (the first may
        // lie before it), so they survive the history moving in the buffer.
        int32_t from = 0, to = 0;
        bool pending = false;        // searched, not yet gathered
    };
    SharedSearch shared[2];
    void GatherSearch(unsigned slot, uint32_t begin);
};
