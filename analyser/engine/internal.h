// Helpers private to the engine's modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "absolute.h"
#include "graph.h"
#include "mark.h"
#include "tulm.h"

namespace engine {

// An internal error: a newline on _out, the formatted message on _err (it
// starts with a newline), both flushed, then Abort().
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A user-level failure: the formatted message on _err, flushed, then
// Exit(status).
[[noreturn]] void Stop(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The greatest number of slots of a graph's node hash (option -h).
constexpr std::uint32_t kMaxHashSlots = 4194304;

// The size of a large page, and the advice for large pages behind the
// whole pages of a block of memory (of at least one large page); advice
// that the system does not take changes nothing.
constexpr std::size_t kLargePage = 2UL << 20;
void LargePages(void* block, unsigned long bytes);

// Zeroed memory for large tables, in large pages once it reaches their
// size: the pages come zeroed from the system and are touched only where
// the table is written, and the tables (the node index, above all) are
// read at random, where large pages save misses of the address
// translation.  Given back with its size.
void* LargeZeroAlloc(std::size_t bytes);
void LargeZeroFree(void* block, std::size_t bytes);
// Such a block of oldBytes (a mapping of its own) made newBytes long, its
// pages kept where they lie and the new ones zeroed; null (the block as it
// was) when the block is not such a mapping or the system does not grow it.
void* LargeZeroGrow(void* block, std::size_t oldBytes, std::size_t newBytes);
// A table of n zeroed elements of a trivial type in such memory.
template <typename T>
class ZeroTable {
public:
    ZeroTable() = default;
    explicit ZeroTable(std::size_t n) : data_(static_cast<T*>(LargeZeroAlloc(n * sizeof(T)))), size_(n) {}
    ZeroTable(ZeroTable&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    ZeroTable& operator=(ZeroTable&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ZeroTable(const ZeroTable&) = delete;
    ZeroTable& operator=(const ZeroTable&) = delete;
    ~ZeroTable() { Release(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Makes the table n elements long (n above its size), the elements kept
    // and the new ones zero, without a copy; false (nothing changed) where
    // the memory cannot grow so.
    bool Grow(std::size_t n) {
        void* grown = LargeZeroGrow(data_, size_ * sizeof(T), n * sizeof(T));
        if (grown == nullptr)
            return false;
        data_ = static_cast<T*>(grown);
        size_ = n;
        return true;
    }
    T& operator[](std::size_t k) { return data_[k]; }
    const T& operator[](std::size_t k) const { return data_[k]; }

private:
    void Release() {
        if (data_ != nullptr)
            LargeZeroFree(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// Little-endian 32-bit words of the binary files: on a little-endian
// machine the bytes of a word are its own, moved whole.
inline std::uint32_t GetWord(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
#else
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
#endif
}
inline void PutWord(unsigned char* p, std::uint32_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &w, 4);
#else
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
#endif
}

}  // namespace engine

namespace engine {

// The ZEL arc line of the arrow being stored waits while a chain of forced
// steps may still move its target; a report that ends the run writes it
// first (netkit).
void FlushPendingZel();

// The state of the current marking that the Buchi test reads as
// _evalState: the tester place and the places of the formula filled, kept
// from one test to the next (netkit).  Released with the net.
STATE* BuchiState();
void ReleaseBuchiState();

// Fires the class-0 transitions that the last FndEnbl enabled, in table
// order, as TrnReCheck over the table would (plainnet).
void FireEnabled();
// Applies f, as RadixApply over the class-0 table would, to the
// transitions that the last FndEnbl enabled (f does nothing to the
// others), in table order, until f returns nonzero; the list is the one of
// that pass even when f expands further states (plainnet).
void ApplyEnabled(int (*f)(TRN*));
// The class-0 transitions that the last FndEnbl enabled, in table order,
// or null when that pass did not list them (plainnet).
const std::vector<TRN*>* EnabledList();
// Whether the firings of an expansion may store their nodes in a batch
// (BeginPutBatch): TrnFire reads neither a new node's address nor whether
// it is new, as it does with symmetries, ZEL, sleep sets, elimination, a
// tester's reject or deadlock states and in the searches for a cycle back
// (plainnet).
bool FiringsBatch();
// The successors that an expansion of the net's own graph under the Buchi
// product with stubborn sets fires, stored together, so that their searches
// in the node index overlap, where FiringsBatch allows.  BeginFirings opens
// the batch (null: none opened); EndFirings stores it and reads the first
// successor's address back from the first arrow (plainnet).
GRAPH* BeginFirings();
void EndFirings(GRAPH* graph);

// The visit marks of the stubborn-set walks (walker): WalkMarksAnywhere
// says that they may lie on any transition (the marks of a whole table were
// restored); ReleaseWalks forgets the net's compiled arcs with the net.
void WalkMarksAnywhere();
void ReleaseWalks();
// Forgets the enabledness kept between passes (with the net's tables).
void ReleaseEnabledness();

// The token moves of a firing, and their exact inverse; the encoder of
// markings learns of the places they change (netkit3).
void Fire(const TRN* trn);
void Unfire(const TRN* trn);
// Sets a place's count outside a firing: every such write of a place of
// _tblPlc goes through here.  While the encoder of markings (netkit3) keeps
// the marked places in countBits (by slot of the places countSlots), the
// write sets the place's bit; a place outside the table turns that off.
extern uint64_t* countBits;
extern PLC* const* countSlots;
extern std::size_t countSlotCount;
void CountOutsideTable();
inline void SetCount(PLC* plc, unsigned long count) {
    if (plc->_count == count)
        return;
    const bool changed = (plc->_count != 0) != (count != 0);
    plc->_count = count;
    if (countBits != nullptr) {
        const uint32_t slot = plc->_slot;
        if (slot >= countSlotCount || countSlots[slot] != plc)
            CountOutsideTable();
        else if (changed)
            countBits[slot >> 6] ^= 1ULL << (slot & 63);
    }
}
// Appends to `out` the slots of _tblPlc whose counts may have changed
// since the last call (repeats possible), leaving out the places of the
// Buchi automaton and the tester; false when they are not known, and then
// any slot may have changed (netkit3).
bool TakeChangedSlots(std::vector<uint32_t>& out);
// The place that PlcDecode of the contents would make _ptFlyPlc, read
// without changing the marking (netkit3).
PLC* FlyPlaceOf(const unsigned char* contents);
// Whether that place of a node of the graph has the infinite condition;
// the contents are read once per node (netkit3).
bool InfiniteNode(GRAPH* graph, unsigned long node);
// Tells InfiniteNode the answer for a node just decoded (netkit3).
void NoteDecodedNode(GRAPH* graph, unsigned long node);

// Expands the end of _path[3] in the decoded marking after FndEnbl: the
// stubborn set the chosen algorithm finds when `reduce`, otherwise every
// enabled transition (plainnet).
void ExpandEnabled(bool reduce);

// The report of a stop condition: the pending ZEL line, the end of the LTS
// when one is written, then the message on _out (plainnet).
void ReportStop(const char* message);

// The deadlock report of a node already stored as expanded and terminal:
// the report naming the node, the error file, exit 1 (plainnet).
[[noreturn]] void ReportDeadlock(unsigned long ndAddr);

}  // namespace engine

namespace engine {

// The files of a graph set, and raw access to them through their memory
// copies when there are any (a copy that cannot take a write gives itself
// up and the file is used directly from then on).
enum GraphFile { kNodes = 0, kArrows = 1, kAddrs = 2, kStack = 3 };
// The number of files of a set.
constexpr int kGraphFiles = 4;
void Read(GRAPH* graph, GraphFile which, unsigned long pos, void* buf, unsigned long cnt);
void Write(GRAPH* graph, GraphFile which, unsigned long pos, const void* buf, unsigned long cnt);
// The memory copy of a file, or null.
inline MMFILE* CopyOf(const GRAPH* graph, GraphFile which) {
    switch (which) {
    case kNodes:
        return graph->mmnodes;
    case kArrows:
        return graph->mmarrows;
    case kAddrs:
        return graph->mmaddrs;
    default:
        return graph->mmstack;
    }
}
// The cnt bytes at pos inside the data of a file's memory copy, or null
// (no copy, or they pass its data): the hot paths read and change records
// there without a call.
inline unsigned char* InCopy(const GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt) {
    const MMFILE* copy = CopyOf(graph, which);
    if (copy == nullptr || pos > copy->actLen || cnt > copy->actLen - pos)
        return nullptr;
    return copy->start + pos;
}
// Room for cnt bytes at pos, for the caller to fill at once: inside a
// memory copy that takes them, or at the end of a file used directly
// where they stay inside one cached block.  The file then counts them as
// written.  Null when the write must go through Write (a copy that gives
// itself up, a block boundary, a streamed file passing its limit).
unsigned char* AppendElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt);
// Where the next record appended to a file used directly may go without
// the way through its cache: the rest of the cached block that the last
// append to that file wrote in (up to end, which also keeps a streamed
// file within its limit), while the file's length (*length) is still where
// that append left it.  One per file of the set, so that appends to the
// nodes, arrows and addresses in turn each keep theirs.  Set by
// AppendElsewhere; all forgotten whenever a cache loads, writes back or
// drops a block (the caches share their blocks).
struct AppendRoom {
    const GRAPH* graph = nullptr;
    unsigned long next = 0;  // where the next record starts
    unsigned long end = 0;   // a record must end before this
    unsigned long* length = nullptr;
    unsigned char* at = nullptr;  // the byte of next
};
extern AppendRoom appendRooms[kGraphFiles];
inline void ForgetAppendRoom() {
    for (AppendRoom& room : appendRooms)
        room.graph = nullptr;
}
inline unsigned char* Append(GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt) {
    MMFILE* mm = CopyOf(graph, which);
    if (mm == nullptr) {
        AppendRoom& room = appendRooms[which];
        if (room.graph == graph && pos == room.next && *room.length == pos && cnt < room.end - pos) {
            unsigned char* p = room.at;
            room.at += cnt;
            room.next = pos + cnt;
            *room.length = pos + cnt;
            return p;
        }
        return AppendElsewhere(graph, which, pos, cnt);
    }
    // What Write does with a write that fits the copy.
    if (pos > mm->len || cnt > mm->len - pos)
        return nullptr;
    mm->offset = pos + cnt;
    if (mm->offset > mm->actLen)
        mm->actLen = mm->offset;
    return mm->start + pos;
}
// The word accessors go straight to the bytes of a memory copy where they
// lie within its data, and through the file's cache or the file otherwise.
std::uint32_t ReadWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos);
void WriteWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word);
std::uint32_t ExchangeWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word);
inline std::uint32_t ReadWord(GRAPH* graph, GraphFile which, unsigned long pos) {
    if (const unsigned char* p = InCopy(graph, which, pos, 4))
        return GetWord(p);
    return ReadWordElsewhere(graph, which, pos);
}
inline void WriteWord(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word) {
    if (unsigned char* p = InCopy(graph, which, pos, 4))
        PutWord(p, word);
    else
        WriteWordElsewhere(graph, which, pos, word);
}
// Writes the word at pos and returns the word it replaces.
inline std::uint32_t ExchangeWord(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word) {
    if (unsigned char* p = InCopy(graph, which, pos, 4)) {
        std::uint32_t old = GetWord(p);
        PutWord(p, word);
        return old;
    }
    return ExchangeWordElsewhere(graph, which, pos, word);
}
// The bytes at pos in the memory copy, or null when there is no copy or
// they lie beyond its data.
const unsigned char* Peek(GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt);
// Asks the processor for the bytes at pos of a memory copy, or of a
// block that the cache of a file used directly holds already (no block is
// loaded): a hint before a read whose address is known early.
void Prefetch(GRAPH* graph, GraphFile which, unsigned long pos);
class BlockCache;
// The block cache of a file that is used directly, made at need; null when
// the file has a memory copy or is not open.  The pointer stays valid while
// directEpoch keeps its value (it changes whenever a cache is made or
// forgotten).
BlockCache* DirectCache(GRAPH* graph, GraphFile which);
extern unsigned long directEpoch;
// The words of a node's or arrow's fixed part.
void ReadWords(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t* words, unsigned count);
void WriteWords(GRAPH* graph, GraphFile which, unsigned long pos, const std::uint32_t* words, unsigned count);
// Writes cnt bytes at pos of a graph file in few large writes (a memory
// copy or a cached block going back to its file); what a write leaves
// undone goes through WriteBytes, which reports a failure and ends the run
// as every write of a graph file does.
void WriteAt(BINARYFILE file, unsigned long pos, const void* buf, unsigned long cnt);
// Opens a graph file of a new graph for reading and writing, created when
// missing, as CreateUpdate does (with its message when it cannot), but a
// regular file that exists is written over instead of emptied first: its
// length counts from 0 and grows with what is written to it (FileLength),
// and it is cut to that length when it is closed or cut, when the run ends
// (by Exit or an abort), or before a read past that length (CutToLength).
BINARYFILE CreateReused(const char* name);
// The length of a graph file as the run has made it.
unsigned long FileLength(BINARYFILE file);
void CutToLength(BINARYFILE file);
// Why the node records, arrows, terminal chain or component members of an
// opened graph lie outside their files, or null when they do not: checked
// before a walk over the whole graph (store).
const char* RecordDamage(GRAPH* graph);
// Why the hash of a graph opened to continue it would not find its nodes
// by their contents, or null (store; after RecordDamage).
const char* HashDamage(GRAPH* graph);
// Links the new nodes that wait for their places in the hash's trees (store;
// before the node records are written out or the trees are read).  The
// hash learns the roots of their slots when keepRoots: a graph whose hash
// goes with its closing needs only the links in its node records.
void LinkWaitingNodes(GRAPH* graph, bool keepRoots = true);
// The number of entries from which the node index of a graph keeps the
// entries of its newest nodes apart, where they stay in the cache (store;
// 2^20 unless the tests set a smaller one, down to 0 for every index).
void KeepNewestNodesFrom(std::size_t indexEntries);
// Between these two, GphPutNode and GphPutArrow of the graph only take
// their nodes and arrows, and EndPutBatch stores them in order (store).
// GphPutNode then gives a stand-in for the node, below the first node
// address and good as GphPutArrow's target until the batch ends, and sets
// *back to NEW_NODE; GphPutArrow gives the arrow's address.  For callers
// that read neither the node's address nor *back, and that put each arrow
// right after its target node.
// With keepArrows, the arrows that the batch stores are kept, in order,
// until the next batch opens (BatchArrows).
void BeginPutBatch(GRAPH* graph, bool keepArrows = false);
void EndPutBatch(GRAPH* graph);
struct BatchArrow {
    uint32_t address;
    uint32_t from;
    uint32_t target;
};
const std::vector<BatchArrow>& BatchArrows();
// Stores what the open batch holds, if one is open, and leaves it open: a
// run about to stop for a firing of the batch's expansion leaves in its
// files what it would have stored without the batch.
void StoreOpenBatch();
// Whether a batch is open.
bool PutBatchOpen();
// Closes the graph's open batch without storing it: a run that stopped
// inside an expansion (a store past 4 GB) and whose process goes on, as
// one that an exit hook hands back, has stored what came before the stop.
void DropPutBatch(GRAPH* graph);
// Forgets the cached node (after a write to a node record).
inline void Invalidate(GRAPH* graph) { graph->latest_node = 0xFFFFFFFFu; }
// A byte of notes per node of a graph, kept beside its records so that a
// search that asks about the targets of arrows does not read their
// records, which lie anywhere in the nodes file.  The low four bits are the
// store's: the node's fresh bits with kFreshKnown once they are known
// (statequery).  Bits kKindMask are the Buchi search's (netkit3).  The
// notes are indexed by node address >> shift, where 1 << shift is at most a
// record's fixed words: no two records share an index.  Those of two graphs
// are kept at a time; they go when the graph closes or nodes are erased.
constexpr unsigned char kFreshKnown = 0x08;
constexpr unsigned char kFreshBits = 0x07;
constexpr unsigned char kKindMask = 0x30;
struct NodeNotes {
    const GRAPH* graph = nullptr;
    unsigned shift = 0;
    std::vector<unsigned char> notes;
};
extern NodeNotes nodeNotes[2];
unsigned char& NodeNoteElsewhere(GRAPH* graph, unsigned long node);
inline unsigned char& NodeNote(GRAPH* graph, unsigned long node) {
    NodeNotes& n = nodeNotes[0];
    if (n.graph == graph) {
        const std::size_t index = node >> n.shift;
        if (index < n.notes.size())
            return n.notes[index];
    }
    return NodeNoteElsewhere(graph, node);
}
// Forgets the notes of a graph (closed, or nodes erased), or the kinds of
// every graph's nodes (the net's places were numbered again).
void ForgetNodeNotes(const GRAPH* graph);
void ForgetNodeKinds();
// An open graph's file name with the suffix of its set (rotated by one
// letter for the second graph: "gph" becomes "phg").
char* SetFileName(GRAPH* graph, const char* suffix);

}  // namespace engine
