// Drives one entry through the compressor: input is cut into segments of a fixed size (so the
// output never depends on how the caller chunks its writes), each segment gets its filter
// (chosen or forced), is parsed into tokens, and the tokens are packed into blocks. Segments
// are also the filter blocks, so their size stays within what the extractor applies and within
// half of its window, which keeps a whole filtered block in the window until it is written out.
#include "encode/Encoder50.h"
#include "archive/Format50Layout.h"
#include "encode/BlockWriter.h"
#include "encode/LzParser.h"
#include "decode/PackedFormat50.h"
#include "encode/StreamFilters.h"
#include "platform/WorkerPool.h"
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t MAX_SEGMENT = 0x100000;
static_assert(MAX_SEGMENT <= MAX_FILTER_BLOCK, "a segment is one filter block");
constexpr unsigned MAX_LEVEL = 5;
constexpr uint32_t FIRST_DICTIONARY_EXPONENT_SIZE = ENCODER_MIN_DICTIONARY;

uint32_t RoundUpPowerOfTwo(uint64_t v)
{
    uint32_t p = ENCODER_MIN_DICTIONARY;
    while (p < v && p < ENCODER_MAX_DICTIONARY) p <<= 1;
    return p;
}

uint32_t SegmentFor(uint32_t dictionary) { return std::min(MAX_SEGMENT, dictionary / 2); }

// Levels 2 and 3 parse an entry in chunks, each from a reset parse state (recent distances and
// prices), so that with two threads neighbouring chunks are parsed at once, and with one the
// output is the same. A chunk's matches reach back across the border into the last quarter
// dictionary of the chunk before it, and from there on as far as the dictionary: a thread
// re-reads only that quarter before its chunk (with a whole dictionary two threads did a tenth
// more work than one; with a quarter, 3% more), while the matches a whole dictionary would
// add near a border save at most 0.7% of the output (0.2% on text).
// A chunk of twice the dictionary keeps the resets rare; past 16 MiB more would only hold up
// the second thread. With a larger dictionary than that the arrays passed round would take
// several dictionaries: one thread parses the chunks then.
constexpr uint64_t MAX_CHUNK = 16u << 20;
uint32_t ChunkFor(uint32_t dictionary)
{
    return static_cast<uint32_t>(std::min<uint64_t>(2ull * dictionary, MAX_CHUNK));
}
uint32_t CarriedFor(uint32_t dictionary) { return dictionary / 4; }
constexpr uint32_t MAX_LANES_DICTIONARY = MAX_CHUNK;

}  // namespace

const char* EncodeStatusName(EncodeStatus status)
{
    switch (status) {
    case ENCODE_OK: return "ENCODE_OK";
    case ENCODE_BAD_OPTIONS: return "ENCODE_BAD_OPTIONS";
    case ENCODE_BAD_STATE: return "ENCODE_BAD_STATE";
    case ENCODE_SINK_FAILED: return "ENCODE_SINK_FAILED";
    }
    return "ENCODE_?";
}

bool MemorySink::PutPacked(const uint8_t* data, size_t size)
{
    bytes.insert(bytes.end(), data, data + size);
    return true;
}

struct Encoder50::State {
    EncoderOptions options;
    uint32_t dictionary = 0;      // configured, a power of two
    bool configured = false;
    uint32_t allocatedDictionary = 0;  // history and tables sized for this (0: none yet)
    bool inEntry = false;
    bool haveSolidState = false;  // an entry finished whose state the next solid entry continues
    LzParser parser;
    BlockWriter blocks;
    PackedSink* sink = nullptr;
    uint32_t entryDictionary = 0;
    bool entryContinues = false;
    uint32_t segment = 0;         // bytes per segment for this entry
    std::vector<uint8_t> raw;     // input waiting for a full segment
    uint64_t entryOffset = 0;     // entry bytes already parsed
    uint64_t unpacked = 0;
    uint64_t packed = 0;

    // Strongest level: the newest segment's filter record waits for its parse.
    LzToken newestFilter{};
    bool newestFiltered = false;
    std::unique_ptr<WorkerPool> pool;  // two threads when options.threads > 1
    bool parseOk = true;
    // With two threads the search of a segment is shared; one thread first gathers the lists
    // of the segment before and parses it, then joins the search. Which thread searches what
    // moves the work, never the output.
    struct SearchTask {
        State* state;
        std::atomic<unsigned>* nextGroup;
        bool parse;             // parse the older segment before searching
    };
    static void RunSearchTask(void* task);
    void SharedSearch(bool haveOlder);

    // Chunked levels: `chunk` bytes per chunk (0: the level parses in line).
    uint32_t chunk = 0;
    // With two threads each chunk is a job for a lane: the bytes it carries over from the chunk
    // before and its filtered segments, parsed and packed into blocks on the lane's own thread
    // with the lane's own rows, and sent on in chunk order. Jobs pass round: gathered, run by
    // a lane, sent (while the lane already runs the next), gathered into again.
    struct Job {
        ZeroedArray<uint8_t> bytes;  // carried bytes, then the chunk's filtered segments
        size_t used = 0;             // bytes of `bytes` filled
        size_t history = 0;
        struct Piece {
            uint32_t size;
            bool filtered;
            LzToken filter;
        };
        std::vector<Piece> pieces;
        // The first chunk of an entry that continues a solid run goes on in line on the lane
        // that parsed the chunk before, keeping its rows and parse state, as one thread does.
        bool inLine = false;
        uint32_t maxDistance = 0;
        uint32_t chunk = 0;
        BlockWriter writer;          // the chunk's blocks, the last one held
        MemorySink out;              // the others
        uint64_t packed = 0;
    };
    struct Lane {
        LzParser parser;
        std::unique_ptr<WorkerPool> pool;
        std::unique_ptr<Job> job;
        bool busy = false;
    };
    bool lanesOn = false;            // this entry's chunks go to the lanes
    Lane lanes[2];
    unsigned nextLane = 0;
    unsigned lastLane = 0;           // the lane of the newest job (its parser ends the entry)
    bool firstChunk = true;          // the next job is the entry's first
    bool runParsed = false;          // a lane has parsed bytes of this solid run (or entry)
    // The chunk being gathered (its history already in place); until then it may still hold
    // the blocks of the job it was before, which go out first.
    std::unique_ptr<Job> collect;
    static void RunLane(void* lane);
    EncodeStatus CloseChunk();
    bool SendJob(Job& job);
    void DrainLanes();

    ~State() { DrainLanes(); }
    EncodeStatus Segment(const uint8_t* data, size_t size);
    void ParseOlder();
    EncodeStatus Fail();
};

void Encoder50::State::RunLane(void* parameter)
{
    Lane& lane = *static_cast<Lane*>(parameter);
    Job& job = *lane.job;
    // A chunk parsed apart takes the job's bytes as the parser's buffer (its old one goes round
    // in the job); one going on in line copies its segments behind the history the parser has.
    if (!job.inLine) {
        lane.parser.StartChunk(job.bytes, job.history, job.maxDistance);
        lane.parser.ResetParseState();
    }
    lane.parser.SetChunkEnd(job.chunk, CarriedFor(job.maxDistance));
    // Flushed piece by piece, as a parse in line flushes (the memory sink takes everything).
    size_t at = job.history;
    for (const Job::Piece& piece : job.pieces) {
        if (piece.filtered) job.writer.Add(piece.filter);
        if (job.inLine) std::memcpy(lane.parser.SegmentSpace(piece.size), job.bytes.data() + at, piece.size);
        at += piece.size;
        lane.parser.ParseSegment(piece.size, job.writer);
        job.writer.Flush(job.out, false, job.packed);
    }
    job.writer.CloseChunk(job.out, job.packed);
}

bool Encoder50::State::SendJob(Job& job)
{
    // The block held back from the chunk before ends up in front, not as the entry's last.
    bool ok = blocks.SendHeld(*sink, packed) &&
              (job.out.bytes.empty() || sink->PutPacked(job.out.bytes.data(), job.out.bytes.size()));
    packed += job.out.bytes.size();
    blocks.TakeChunkEnd(job.writer);
    job.out.bytes.clear();
    job.packed = 0;
    return ok;
}

EncodeStatus Encoder50::State::CloseChunk()
{
    if (collect->pieces.empty()) return ENCODE_OK;
    // After entries without bytes only, nothing is there to go on from: the chunk starts
    // afresh, as a parse in line does after the reset of the run's first entry.
    const bool inLine = firstChunk && entryContinues && runParsed;
    runParsed = true;
    if (inLine) nextLane = lastLane;  // both lanes are idle at an entry's start
    // The lane's previous job, if any, is the oldest not yet written.
    Lane& lane = lanes[nextLane];
    const bool hadJob = lane.busy;
    if (lane.busy) {
        lane.pool->WaitForTasks();
        lane.busy = false;
    }
    std::swap(lane.job, collect);
    Job& job = *lane.job;
    job.maxDistance = entryDictionary;
    job.chunk = chunk;
    job.inLine = inLine;
    // Only an entry's first chunk may use the tables in force before it.
    if (firstChunk) job.writer.CopyTables(blocks);
    else job.writer.ForgetTables();
    firstChunk = false;
    // The next chunk starts with the bytes it carries over, taken before the lane runs.
    Job& next = *collect;
    next.pieces.clear();
    const size_t keep = std::min<size_t>(job.used, CarriedFor(entryDictionary));
    std::memcpy(next.bytes.data(), job.bytes.data() + job.used - keep, keep);
    next.used = next.history = keep;
    if (!lane.pool) lane.pool.reset(new WorkerPool(1));
    lane.pool->QueueTask(RunLane, &lane);
    lane.pool->StartTasks();
    lane.busy = true;
    lastLane = nextLane;
    nextLane ^= 1;
    if (hadJob && !SendJob(next)) return Fail();
    return ENCODE_OK;
}

void Encoder50::State::DrainLanes()
{
    // Nothing of an abandoned entry is written; the lanes only have to be idle again.
    for (Lane& lane : lanes) {
        if (!lane.busy) continue;
        lane.busy = false;
        try {
            lane.pool->WaitForTasks();
        } catch (...) {
        }
    }
}

void Encoder50::State::ParseOlder()
{
    parser.ParseOlder(blocks);
    parseOk = blocks.Flush(*sink, false, packed);
}

void Encoder50::State::RunSearchTask(void* parameter)
{
    SearchTask& task = *static_cast<SearchTask*>(parameter);
    if (task.parse) task.state->ParseOlder();
    task.state->parser.SearchGroups(*task.nextGroup);
}

void Encoder50::State::SharedSearch(bool haveOlder)
{
    parser.PrepareSearch();
    std::atomic<unsigned> nextGroup{0};
    SearchTask tasks[2] = {{this, &nextGroup, haveOlder}, {this, &nextGroup, false}};
    pool->QueueTask(RunSearchTask, &tasks[0]);
    pool->QueueTask(RunSearchTask, &tasks[1]);
    pool->WaitForTasks();
}

EncodeStatus Encoder50::State::Fail()
{
    // The extractor will not see the rest of this entry, so nothing may continue from it.
    inEntry = false;
    haveSolidState = false;
    DrainLanes();
    for (Job* job : {lanes[0].job.get(), lanes[1].job.get(), collect.get()}) {
        if (!job) continue;
        job->writer = BlockWriter();
        job->out.bytes.clear();
        job->packed = 0;
        job->pieces.clear();
        job->used = job->history = 0;
    }
    blocks = BlockWriter();
    raw.clear();
    newestFiltered = false;
    return ENCODE_SINK_FAILED;
}

EncodeStatus Encoder50::State::Segment(const uint8_t* data, size_t size)
{
    FilterPick pick{false, 0, 0};
    switch (options.filter) {
    case ENCODER_FILTER_AUTO: pick = PickFilter(data, size); break;
    case ENCODER_FILTER_NONE: break;
    case ENCODER_FILTER_DELTA: pick = {true, SF_DELTA, options.deltaChannels}; break;
    case ENCODER_FILTER_E8: pick = {true, SF_E8, 0}; break;
    case ENCODER_FILTER_E8E9: pick = {true, SF_E8E9, 0}; break;
    case ENCODER_FILTER_ARM: pick = {true, SF_ARM, 0}; break;
    }
    LzToken filterToken{static_cast<uint32_t>(size), static_cast<uint16_t>(pick.channels), TOKEN_FILTER, pick.code};
    uint8_t* space;
    if (lanesOn) {
        space = collect->bytes.data() + collect->used;
        collect->used += size;
        collect->pieces.push_back({static_cast<uint32_t>(size), pick.use, filterToken});
    } else {
        // A chunk's parse and its blocks start afresh, as they do on a lane (the first chunk
        // of an entry continues what the entry starts with).
        if (chunk != 0 && entryOffset % chunk == 0) {
            if (entryOffset != 0) {
                parser.StartChunkInLine(CarriedFor(entryDictionary));
                if (!blocks.CloseChunk(*sink, packed)) return Fail();
            }
            parser.SetChunkEnd(chunk, CarriedFor(entryDictionary));
        }
        space = parser.SegmentSpace(size);
    }
    // The extractor takes the low 32 bits of the entry offset for its address arithmetic.
    uint32_t offset = static_cast<uint32_t>(entryOffset);
    if (pick.use && pick.code == SF_DELTA) {
        ForwardDelta(data, size, pick.channels, space);
    } else {
        std::memcpy(space, data, size);
        if (pick.use && pick.code == SF_ARM) ForwardArm(space, size, offset);
        else if (pick.use) ForwardE8(space, size, offset, pick.code == SF_E8E9);
    }
    entryOffset += size;
    if (lanesOn) return entryOffset % chunk == 0 ? CloseChunk() : ENCODE_OK;
    if (parser.SearchesAhead()) {
        // The segment before this one is parsed (its filter record first) while this one is
        // searched; the filter record of this one waits for its own parse.
        bool olderFiltered = newestFiltered;
        LzToken olderFilter = newestFilter;
        bool haveOlder = parser.HasNewest();
        parser.AddSegment(size);
        if (haveOlder && olderFiltered) blocks.Add(olderFilter);
        parseOk = true;
        if (pool) {
            SharedSearch(haveOlder);
        } else {
            parser.FindNewest();
            if (haveOlder) ParseOlder();
        }
        newestFiltered = pick.use;
        newestFilter = filterToken;
        if (!parseOk) return Fail();
        return ENCODE_OK;
    }
    if (pick.use) blocks.Add(filterToken);
    parser.ParseSegment(size, blocks);
    if (!blocks.Flush(*sink, false, packed)) return Fail();
    return ENCODE_OK;
}

Encoder50::Encoder50() : state(new State) {}
Encoder50::~Encoder50() = default;

EncodeStatus Encoder50::Configure(const EncoderOptions& options)
{
    if (state->inEntry) return ENCODE_BAD_STATE;
    if (options.level < 1 || options.level > MAX_LEVEL) return ENCODE_BAD_OPTIONS;
    if (options.dictionarySize < ENCODER_MIN_DICTIONARY || options.dictionarySize > ENCODER_MAX_DICTIONARY)
        return ENCODE_BAD_OPTIONS;
    if (options.filter == ENCODER_FILTER_DELTA &&
        (options.deltaChannels < 1 || options.deltaChannels > MAX_DELTA_CHANNELS))
        return ENCODE_BAD_OPTIONS;
    State& s = *state;
    s.options = options;
    s.dictionary = RoundUpPowerOfTwo(options.dictionarySize);
    s.configured = true;
    s.allocatedDictionary = 0;
    s.newestFiltered = false;
    if (options.threads > 1 && !s.pool) s.pool.reset(new WorkerPool(2));
    if (options.threads <= 1) s.pool.reset();
    s.haveSolidState = false;
    s.blocks = BlockWriter();
    return ENCODE_OK;
}

EncodeStatus Encoder50::BeginEntry(PackedSink& sink, uint64_t sizeHint)
{
    State& s = *state;
    if (!s.configured || s.inEntry) return ENCODE_BAD_STATE;
    s.entryContinues = s.options.solid && s.haveSolidState;
    // A solid run keeps the whole dictionary: later entries reach back into earlier ones.
    if (s.options.solid || sizeHint == ENCODER_UNKNOWN_SIZE) s.entryDictionary = s.dictionary;
    else s.entryDictionary = std::min(s.dictionary, RoundUpPowerOfTwo(sizeHint));
    // The history and match tables grow with the largest dictionary an entry has needed, so
    // a run of small entries never pays for the configured maximum.
    s.chunk = LevelParsesInChunks(s.options.level) ? ChunkFor(s.entryDictionary) : 0;
    s.lanesOn = s.chunk != 0 && s.options.threads > 1 && s.entryDictionary <= MAX_LANES_DICTIONARY;
    if (s.allocatedDictionary < s.entryDictionary) {
        if (s.lanesOn) {
            // Arrays for a history and a chunk pass from the gathering to a lane's parser and
            // back: the one being gathered, one per parser (a parser's own buffer joins them,
            // so it is set up for segments of half a chunk, which makes it that size too) and
            // one per job.
            const size_t room = size_t(s.entryDictionary) + s.chunk + LzParser::READ_SLACK;
            for (std::unique_ptr<State::Job>* job : {&s.lanes[0].job, &s.lanes[1].job, &s.collect}) {
                if (!*job) job->reset(new State::Job);
                (*job)->bytes.Reset(room);
            }
            for (State::Lane& lane : s.lanes) lane.parser.Setup(s.entryDictionary, s.chunk / 2, s.options.level);
        } else {
            s.parser.Setup(s.entryDictionary, SegmentFor(s.entryDictionary), s.options.level, s.pool ? 2 : 1);
        }
        s.allocatedDictionary = s.entryDictionary;
    }
    if (s.lanesOn) {
        s.firstChunk = true;
        s.collect->pieces.clear();
        if (!s.entryContinues) {
            s.collect->used = s.collect->history = 0;
            s.runParsed = false;
        }
    } else {
        s.parser.StartEntry(s.entryContinues, s.entryDictionary);
    }
    if (!s.entryContinues) s.blocks.ForgetTables();
    s.blocks.PlanBorders(s.options.level >= MAX_LEVEL);
    s.segment = SegmentFor(s.entryDictionary);
    s.sink = &sink;
    s.raw.clear();
    s.entryOffset = s.unpacked = s.packed = 0;
    s.inEntry = true;
    return ENCODE_OK;
}

EncodeStatus Encoder50::Write(const void* data, size_t size)
{
    State& s = *state;
    if (!s.inEntry) return ENCODE_BAD_STATE;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    s.unpacked += size;
    while (size != 0) {
        if (s.raw.empty() && size >= s.segment) {
            if (EncodeStatus status = s.Segment(p, s.segment)) return status;
            p += s.segment;
            size -= s.segment;
            continue;
        }
        size_t take = std::min<size_t>(s.segment - s.raw.size(), size);
        s.raw.insert(s.raw.end(), p, p + take);
        p += take;
        size -= take;
        if (s.raw.size() == s.segment) {
            if (EncodeStatus status = s.Segment(s.raw.data(), s.raw.size())) return status;
            s.raw.clear();
        }
    }
    return ENCODE_OK;
}

EncodeStatus Encoder50::FinishEntry()
{
    State& s = *state;
    if (!s.inEntry) return ENCODE_BAD_STATE;
    if (!s.raw.empty()) {
        if (EncodeStatus status = s.Segment(s.raw.data(), s.raw.size())) return status;
        s.raw.clear();
    }
    if (s.lanesOn) {
        // The last chunk goes to its lane; then both lanes are written out, the older first.
        if (EncodeStatus status = s.CloseChunk()) return status;
        for (unsigned k = 0; k < 2; k++, s.nextLane ^= 1) {
            State::Lane& lane = s.lanes[s.nextLane];
            if (!lane.busy) continue;
            lane.pool->WaitForTasks();
            lane.busy = false;
            if (!s.SendJob(*lane.job)) return s.Fail();
        }
    }
    if (s.parser.HasNewest()) {
        if (s.newestFiltered) s.blocks.Add(s.newestFilter);
        s.newestFiltered = false;
        s.parser.ParseNewest(s.blocks);
    }
    if (!s.blocks.Flush(*s.sink, true, s.packed)) return s.Fail();
    s.inEntry = false;
    s.haveSolidState = true;
    return ENCODE_OK;
}

uint32_t Encoder50::EntryDictionarySize() const { return state->entryDictionary; }

uint32_t Encoder50::CompressionInfo() const
{
    const State& s = *state;
    uint32_t exponent = 0;
    while ((FIRST_DICTIONARY_EXPONENT_SIZE << exponent) < s.entryDictionary) exponent++;
    return uint32_t((s.entryContinues ? COMPRESSION_SOLID : 0) |
                    (uint64_t(s.options.level) << COMPRESSION_METHOD_SHIFT) |
                    (uint64_t(exponent) << COMPRESSION_DICTIONARY_SHIFT));
}

uint64_t Encoder50::PackedSize() const { return state->packed; }
uint64_t Encoder50::UnpackedSize() const { return state->unpacked; }

EncodeStatus EncodeBuffer(const EncoderOptions& options, const void* data, size_t size,
                          std::vector<uint8_t>& packed, uint32_t* dictionarySize)
{
    Encoder50 encoder;
    if (EncodeStatus status = encoder.Configure(options)) return status;
    MemorySink sink;
    encoder.BeginEntry(sink, size);
    if (EncodeStatus status = encoder.Write(data, size)) return status;
    if (EncodeStatus status = encoder.FinishEntry()) return status;
    packed = std::move(sink.bytes);
    if (dictionarySize) *dictionarySize = encoder.EntryDictionarySize();
    return ENCODE_OK;
}
