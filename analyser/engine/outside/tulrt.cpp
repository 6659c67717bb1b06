// The run-time layer of generated net code: states, peers, blocks, the
// tester's values and the reject report of the generated successor
// function.
#include "tulrt.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "internal.h"
#include "plainnet.h"

namespace {

// Storage for the records of one state, taken piece by piece and given
// back all at once; its blocks are kept for the next state.
class Arena {
public:
    void* Take(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (bytes > room_)
            Next(bytes);
        void* taken = at_;
        at_ += bytes;
        room_ -= bytes;
        return taken;
    }
    // Take for a caller that keeps the arena's position in its own
    // variables (at, room) while it takes many records.
    void* Take(std::size_t bytes, unsigned char*& at, std::size_t& room) {
        return TakeRounded((bytes + 7) & ~std::size_t{7}, at, room);
    }
    // Take with the caller's position for a size that is a multiple of 8.
    void* TakeRounded(std::size_t bytes, unsigned char*& at, std::size_t& room) {
        if (__builtin_expect(bytes > room, 0)) {
            at_ = at;
            room_ = room;
            Next(bytes);
            at = at_;
            room = room_;
        }
        void* taken = at;
        at += bytes;
        room -= bytes;
        return taken;
    }
    // The position of the arena, to keep in a caller's variables, and back.
    void Position(unsigned char*& at, std::size_t& room) const {
        at = at_;
        room = room_;
    }
    void SetPosition(unsigned char* at, std::size_t room) {
        at_ = at;
        room_ = room;
    }
    void Reset() {
        current_ = 0;
        at_ = first_;
        room_ = firstSize_;
    }
    // Reset, with the room of the first block as [at, end).
    void Restart(unsigned char*& at, unsigned char*& end) {
        Reset();
        at = at_;
        end = at_ + room_;
    }
    bool Holds(const void* p) const {
        auto* byte = static_cast<const unsigned char*>(p);
        // Mostly the first block (a state's records fill one).
        if (!blocks_.empty() && byte >= blocks_[0].bytes.get() && byte < blocks_[0].bytes.get() + blocks_[0].size)
            return true;
        for (const Block& block : blocks_)
            if (byte >= block.bytes.get() && byte < block.bytes.get() + block.size)
                return true;
        return false;
    }

private:
    static constexpr std::size_t kBlock = 65536;
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size;
    };
    __attribute__((noinline)) void Next(std::size_t bytes) {
        if (!blocks_.empty())
            ++current_;
        while (current_ < blocks_.size() && blocks_[current_].size < bytes)
            ++current_;
        if (current_ == blocks_.size()) {
            std::size_t size = std::max(kBlock, bytes);
            // Left uninitialised: every record taken is filled by its taker
            // (and a block is reused for every later state as it is).
            blocks_.push_back({std::unique_ptr<unsigned char[]>(new unsigned char[size]), size});
            first_ = blocks_[0].bytes.get();
            firstSize_ = blocks_[0].size;
        }
        at_ = blocks_[current_].bytes.get();
        room_ = blocks_[current_].size;
    }
    std::vector<Block> blocks_;
    unsigned char* first_ = nullptr;  // the first block, what Reset starts with
    std::size_t firstSize_ = 0;
    std::size_t current_ = 0;
    unsigned char* at_ = nullptr;
    std::size_t room_ = 0;
};

// A marking of arena records, appended to in order by Append.
MARKING* NewMarking(Arena& arena) {
    auto* marking = static_cast<MARKING*>(arena.Take(sizeof(MARKING)));
    marking->_first = marking->_this = marking->_last = nullptr;
    marking->_tools = &multupTools;
    return marking;
}

// The cell and multituple of one entry, taken together; for a copy of an
// entry of the expanded state its bytes in that state's string (part,
// partLength), which encode it for as long as its count is partCount:
// kNoBytes when they never do (an arity written out that goes without
// saying), or when the entry has no bytes (partLength 0).  An entry of the
// expanded state has only the start of its bytes (part; they end where the
// next entry's or the place's end begin), its place in partLength, and has
// its tuple and the tuple's values behind these records; a copy shares the
// tuple of the entry it copies (nothing changes a tuple of a marking in
// place).
constexpr uint64_t kNoBytes = UINT64_MAX;
struct EntryRecords {
    LISTNODE cell;  // first: the address of a cell's link is the cell's
    MULTUP entry;
    uint32_t part;
    uint32_t partLength;
    uint64_t partCount;  // compared with 32-bit counts: kNoBytes matches none
};

EntryRecords* Link(MARKING* marking, EntryRecords* records, uint32_t count, TUPLE* tuple) {
    records->entry._count = records->entry._freeCount = count;
    records->entry._tuple = tuple;
    records->cell._next = nullptr;
    records->cell._node = &records->entry;
    records->partLength = 0;
    records->partCount = kNoBytes;
    (marking->_last != nullptr ? marking->_last->_next : marking->_first) = &records->cell;
    marking->_last = &records->cell;
    return records;
}

EntryRecords* AppendCopy(Arena& arena, MARKING* marking, uint32_t count, TUPLE* tuple) {
    return Link(marking, static_cast<EntryRecords*>(arena.Take(sizeof(EntryRecords))), count, tuple);
}

// The records of an entry of the expanded state with its tuple and values.
std::size_t RecordBytes(uint32_t arity) {
    return (sizeof(EntryRecords) + sizeof(TUPLE) + arity * sizeof(DOMAIN) + 7) & ~std::size_t{7};
}

// The values of the one-byte codes (the bytes 1 .. 128).
struct OneByteValues {
    DOMAIN value[129] = {};
    constexpr OneByteValues() {
        for (uint32_t byte = 1; byte <= 128; ++byte)
            value[byte] = static_cast<DOMAIN>(byte - 1 < 16 ? byte - 1 : 15u - (byte - 1));
    }
};
constexpr OneByteValues kOneByteValue;

// The value whose code is at p, p moved past it.
inline DOMAIN ReadValue(const unsigned char*& p) {
    const unsigned byte = *p;
    if (__builtin_expect(byte <= 128, 1)) {
        ++p;
        return kOneByteValue.value[byte];
    }
    return SgnValue(NumGet(&p));
}

// A count read from a state string, ended as MultupCons ends one that
// does not fit 32 bits.
uint32_t Counted(unsigned long count) {
    if (count > UINT32_MAX)
        MultupCons(count, nullptr);
    return static_cast<uint32_t>(count);
}

// The state being expanded: its records, and its string (length bytes,
// its NUL and room for whole words read past them) with the position of
// each place's end.  Every byte of the string but the places' ends belongs
// to the bytes of one entry.
struct Expanded {
    STATE* state = nullptr;
    Arena arena;
    std::vector<unsigned char> string;
    uint32_t length = 0;
    std::vector<uint32_t> ends;
    // The bytes of every entry of the place encode it by its count (a
    // string of a damaged graph may name an arity that goes without saying:
    // then encoding the entry gives other bytes).
    std::vector<unsigned char> verbatim;
    // The places that are not verbatim, in order (mostly none).
    std::vector<uint32_t> notVerbatim;
    // The records of every entry in the order of the string, and per place
    // the index of its first one (and one more: their number).  The
    // encoding of a successor reads their free counts in a row instead of
    // along each place's links.
    std::vector<EntryRecords*> entries;
    std::vector<uint32_t> firstEntry;
};

Expanded expanded;

// The end of the bytes of an entry of the expanded state.
uint32_t PartEnd(const LISTNODE* cell, uint32_t place) {
    return cell->_next != nullptr ? reinterpret_cast<const EntryRecords*>(cell->_next)->part : expanded.ends[place];
}

// The count that the bytes of an entry of the expanded state give, or
// kNoBytes.
uint64_t BytesCount(const MULTUP* entry, uint32_t place) {
    return expanded.verbatim[place] ? entry->_count : kNoBytes;
}

// A successor of the generated code: the state it comes from, and the
// places asked for so far (null entries: not asked for).  A place asked for
// is a copy of the other state's place, or, where that place is the
// expanded state's, an overlay: a marking of what the generated code
// inserts, which holds the place's entries together with the expanded
// state's by their free counts.  The generated code only inserts into the
// places of a successor; where it reads them (the Buchi test, the tester's
// report) the overlays become copies first.
struct Successor;

// An overlay's marking, its tools those of every marking under an address
// of their own that tells an overlay from other markings, and the
// successor whose arena holds the cells inserted into it.
const TOOLS overlayTools = multupTools;
struct Overlay {
    MARKING marking;
    Successor* owner;
};

struct Successor {
    STATE* from = nullptr;
    std::vector<MARKING*> places;
    // Room for every place; the first askedCount are the places asked for,
    // in the order they were.
    std::vector<uint32_t> asked;
    uint32_t askedCount = 0;
    // The overlay of each place, kept for the successors made in these
    // records later.
    std::vector<Overlay> overlays;
    // Places asked for from now on are overlays (else copies): from the
    // expanded state until a place is read.
    bool lazy = false;
    Arena arena;
    // The records of the tuples made for the successor (RTBUILT).
    Arena builtArena;
    // The list layer's count of cells when the successor was made, and
    // whether an overlay holds an entry of the support library: while the
    // count stays and none does, every record of the successor is its
    // arenas'.
    unsigned long cellsMade = 0;
    bool pooled = false;
    bool live = false;
};
std::vector<std::unique_ptr<Successor>> successors;
// The successor released last, for the next one.
Successor* spare = nullptr;

inline bool IsOverlay(const MARKING* marking) { return marking->_tools == &overlayTools; }

// The place of a successor's marking, by its number in the state, or
// _magNofPlaces when the marking is no successor's.
unsigned long PlaceOf(const MARKING* marking) {
    if (IsOverlay(marking)) {
        const Successor* owner = reinterpret_cast<const Overlay*>(marking)->owner;
        return static_cast<unsigned long>(reinterpret_cast<const Overlay*>(marking) - owner->overlays.data());
    }
    for (const auto& successor : successors)
        for (unsigned long place = 0; place < successor->places.size(); ++place)
            if (successor->places[place] == marking)
                return place;
    return _magNofPlaces;
}

// While one lives, a count that the list layer's insertion into the
// marking would take past 4294967295 ends the run as it does where the
// engine fires the transitions itself: exit 8 with the report of the place.
struct OverflowReport {
    static const MARKING* marking;
    static unsigned long place;
    static void Report(unsigned long count) {
        PtCountOverflow(place != kUnknown ? place : PlaceOf(marking), count);
    }
    static constexpr unsigned long kUnknown = ~0UL;
    explicit OverflowReport(const MARKING* m, unsigned long p = kUnknown) {
        marking = m;
        place = p;
        _marCountOverflow = Report;
    }
    ~OverflowReport() { _marCountOverflow = nullptr; }
    OverflowReport(const OverflowReport&) = delete;
    OverflowReport& operator=(const OverflowReport&) = delete;
};
const MARKING* OverflowReport::marking = nullptr;
unsigned long OverflowReport::place = OverflowReport::kUnknown;

constexpr uint32_t kBuiltArity = 16;  // larger tuples are the support library's

// The successor being built (null when none is).
Successor* building = nullptr;

void EndBuilding() {
    building = nullptr;
    _rtBuilt = nullptr;
    _rtBuildAt = _rtBuildEnd = nullptr;
}

// Whether the successor's records hold a cell.
bool Holds(const Successor& successor, const void* cell) {
    return successor.arena.Holds(cell) || successor.builtArena.Holds(cell);
}

// Whether an overlay's cell is the records of a built tuple: its entry lies
// right behind it (the cells of other entries are records of their own,
// taken from the allocator or the arena apart from their entries).
inline bool IsBuilt(const LISTNODE* cell) {
    static_assert(offsetof(RTBUILT, _entry) == sizeof(LISTNODE), "the entry follows the cell");
    return cell->_node == cell + 1;
}

// The successor that was made or asked for last, and its state while it
// is live (else an address that is no state).
Successor* lastSuccessor = nullptr;
STATE noState[1];
STATE* lastState = noState;

Successor* SuccessorOf(STATE* state) {
    if (state == lastState)
        return lastSuccessor;
    for (const auto& successor : successors)
        if (successor->live && successor->places.data() == state) {
            lastState = state;
            return lastSuccessor = successor.get();
        }
    return nullptr;
}

unsigned char* Room(unsigned char** buffer, unsigned* size, unsigned long length);

// A successor's string as it is written into the caller's buffer: the
// bytes of the expanded state's string are taken over where they encode
// the successor too, the rest is encoded.  The position in the buffer and
// the start of the run of the expanded state's string not taken over yet
// (pending) live in the encoder's own variables; the buffer and its size
// are kept here for the rare growth.
struct SinkBuffer {
    unsigned char** buffer = nullptr;
    unsigned* size = nullptr;
};
SinkBuffer sinkBuffer;

constexpr std::size_t kWord = 16;

// The buffer grown to room for more bytes after out (what is written so
// far moves along): the new position and end.  Returned by value, so that
// the encoder's position stays in its registers.
struct SinkRoom {
    unsigned char* out;
    unsigned char* limit;
};
__attribute__((noinline)) SinkRoom SinkGrow(unsigned char* out, std::size_t more) {
    unsigned char* old = *sinkBuffer.buffer;
    const auto at = static_cast<std::size_t>(out - old);
    const unsigned long length = at + more;
    *sinkBuffer.buffer = nullptr;
    unsigned size = 0;
    unsigned char* bytes = Room(sinkBuffer.buffer, &size, length);
    if (at != 0)
        std::memcpy(bytes, old, at);
    Deallocate(old);
    *sinkBuffer.size = size;
    return {bytes + at, bytes + size};
}

struct Sink {
    unsigned char* out;
    unsigned char* limit;  // *buffer + *size: the NUL byte needs one before it
    uint32_t pending;

    // Room for more bytes and the NUL byte after them.
    void Reserve(std::size_t more) {
        if (__builtin_expect(static_cast<std::size_t>(limit - out) <= more, 0)) {
            const SinkRoom room = SinkGrow(out, more);
            out = room.out;
            limit = room.limit;
        }
    }
    // The bytes [from, to) of the expanded state's string; short runs (most)
    // are one copy of a whole word: the buffer has room for it and the
    // string has bytes behind its end.
    void Copy(uint32_t from, uint32_t to) {
        if (to <= from)
            return;
        const std::size_t length = to - from;
        Reserve(length + kWord);
        const unsigned char* bytes = expanded.string.data() + from;
        if (length <= kWord)
            std::memcpy(out, bytes, kWord);
        else
            std::memcpy(out, bytes, length);
        out += length;
    }
    // The run up to `to` of the expanded state's string.
    void TakeTo(uint32_t to) {
        Copy(pending, to);
        pending = to;
    }
    void Encode(const MULTUP* entry, uint32_t count, uint32_t place) {
        const TUPLE* tuple = entry->_tuple;
        const uint32_t arity = tuple->_arity;
        Reserve(14 + 6UL * arity);
        if (__builtin_expect(arity == 0 || arity != _magProfile[place], 0)) {
            out = MultupEncode(const_cast<MULTUP*>(entry), count, place, out);
            return;
        }
        // The values, and the count when it is not 1 (MultupEncode's bytes).
        unsigned char* p = out;
        for (uint32_t i = 0; i < arity; ++i)
            p = NumPut(SgnCode(tuple->_array[i]), p);
        if (count != 1) {
            *p++ = NUM_COUNT;
            p = NumPut(count - 2, p);
        }
        out = p;
    }
    void End() {
        Reserve(1);
        *out++ = NUM_END_PLACE;
    }
};


// The entries of a place of a successor, counted by their counts or by
// their free counts, with the bytes of those that have them.
Sink WritePlace(Sink sink, const MARKING* marking, uint32_t place, bool byFree, const Arena* arena) {
    for (const LISTNODE* cell = marking->_first; cell != nullptr; cell = cell->_next) {
        auto* entry = static_cast<MULTUP*>(cell->_node);
        const uint32_t count = byFree ? entry->_freeCount : entry->_count;
        if (byFree && count == 0)
            continue;
        // The cells of a copy come from its arena, or from the allocator
        // (inserted by the generated code); those of the expanded state all
        // come from its arena.
        if (arena == nullptr || arena->Holds(cell)) {
            auto* records = reinterpret_cast<const EntryRecords*>(cell);
            if (records->partCount == count) {
                sink.Copy(records->part, records->part + records->partLength);
                continue;
            }
        }
        sink.Encode(entry, count, place);
    }
    sink.End();
    return sink;
}

// An entry of the expanded state whose free count is not the count of its
// bytes: the run of the string up to them is written, then the entry by
// its free count (none for 0); the run goes on after them.
inline void WriteChanged(Sink& sink, EntryRecords* records, uint32_t place) {
    sink.TakeTo(records->part);
    if (records->entry._freeCount != 0)
        sink.Encode(&records->entry, records->entry._freeCount, place);
    sink.pending = PartEnd(&records->cell, place);
}

// The expanded state's entries of a place from cell on, counted by their
// free counts: an entry whose free count is the count of its bytes stays in
// the run of the expanded state's string.  (The cells of the expanded state
// are its records, each holding its entry.)
inline void WriteExpanded(Sink& sink, LISTNODE* cell, uint32_t place) {
    if (__builtin_expect(!expanded.verbatim[place], 0)) {
        for (; cell != nullptr; cell = cell->_next)
            WriteChanged(sink, reinterpret_cast<EntryRecords*>(cell), place);
        return;
    }
    for (; cell != nullptr; cell = cell->_next) {
        auto* records = reinterpret_cast<EntryRecords*>(cell);
        if (__builtin_expect(records->entry._freeCount != records->entry._count, 0))
            WriteChanged(sink, records, place);
    }
}

// Whether the first entry from cell on with a nonzero free count is greater
// than tuple (or there is none).
bool NextKeptGreater(const LISTNODE* cell, const TUPLE* tuple) {
    for (; cell != nullptr; cell = cell->_next) {
        auto* entry = static_cast<const MULTUP*>(cell->_node);
        if (entry->_freeCount != 0)
            return TupOrder(entry->_tuple, tuple) > 0;
    }
    return true;
}

// The entries of an overlaid place: the expanded state's by their free
// counts and the inserted ones by their counts, merged in the order of
// their tuples, the counts of equal tuples added.  Inserting into a copy
// puts an entry before the copy's first entry that is not smaller and adds
// it to that one when it is equal, in whatever order the copy is: so does
// this merge.  An inserted entry that takes the place of an equal entry of
// free count 0 (a token taken and put back) keeps that entry's bytes when
// the counts agree.  False when a sum passes 32 bits.
__attribute__((always_inline)) inline bool WriteOverlaid(Sink& sink, const MARKING* from, const MARKING* inserted, uint32_t place) {
    LISTNODE* a = from->_first;
    const LISTNODE* b = inserted->_first;
    for (;;) {
        if (b == nullptr) {
            WriteExpanded(sink, a, place);
            return true;
        }
        auto* y = static_cast<MULTUP*>(b->_node);
        if (a == nullptr) {
            sink.TakeTo(expanded.ends[place]);
            for (; b != nullptr; b = b->_next) {
                y = static_cast<MULTUP*>(b->_node);
                sink.Encode(y, y->_count, place);
            }
            return true;
        }
        auto* records = reinterpret_cast<const EntryRecords*>(a);
        auto* x = static_cast<MULTUP*>(a->_node);
        const int order = TupOrder(x->_tuple, y->_tuple);
        uint32_t count;
        if (x->_freeCount == 0) {
            if (order != 0 || !NextKeptGreater(a->_next, y->_tuple)) {
                sink.TakeTo(records->part);
                sink.pending = PartEnd(a, place);
                a = a->_next;
                continue;
            }
            count = y->_count;
        } else if (order < 0) {
            if (x->_freeCount != BytesCount(x, place)) {
                sink.TakeTo(records->part);
                sink.Encode(x, x->_freeCount, place);
                sink.pending = PartEnd(a, place);
            }
            a = a->_next;
            continue;
        } else if (order > 0) {
            sink.TakeTo(records->part);
            sink.Encode(y, y->_count, place);
            b = b->_next;
            continue;
        } else {
            if (x->_freeCount > UINT32_MAX - y->_count)
                return false;
            count = x->_freeCount + y->_count;
        }
        // y onto x.
        if (count != BytesCount(x, place)) {
            sink.TakeTo(records->part);
            sink.Encode(y, count, place);
            sink.pending = PartEnd(a, place);
        }
        a = a->_next;
        b = b->_next;
    }
}

// The encoders' rule for the buffer: one of n + n/2 + 1 zeroed bytes when n
// bytes do not fit.
unsigned char* Room(unsigned char** buffer, unsigned* size, unsigned long length) {
    if (length > INT_MAX)
        engine::Fail("\nStaEncode: %lu bytes exceed an encoding's length\n", length);
    if (length >= *size) {
        auto grown = static_cast<unsigned>(length + length / 2 + 1);
        Deallocate(*buffer);
        *buffer = static_cast<unsigned char*>(YarraColla(grown, 1));
        *size = grown;
    }
    return *buffer;
}

// A copy of the other state's place as StaFrCopy makes it: its entries of
// nonzero free count, in order, counted by their free counts (the tuples
// are shared: the generated code only reads them and adds to the counts).
MARKING* CopyPlace(Successor* successor, unsigned place) {
    Arena& arena = successor->arena;
    MARKING* marking = NewMarking(arena);
    const bool fromExpanded = successor->from == expanded.state;
    for (const LISTNODE* cell = successor->from[place]->_first; cell != nullptr; cell = cell->_next) {
        const MULTUP* entry = static_cast<const MULTUP*>(cell->_node);
        if (entry->_freeCount == 0)
            continue;
        EntryRecords* copy = AppendCopy(arena, marking, entry->_freeCount, entry->_tuple);
        if (fromExpanded) {
            auto* records = reinterpret_cast<const EntryRecords*>(cell);
            copy->part = records->part;
            copy->partLength = PartEnd(cell, place) - records->part;
            copy->partCount = BytesCount(entry, place);
        }
    }
    return marking;
}

// The cells inserted into a place go back: those outside the arena (of
// the list layer) to the list layer, with their entries when `entries`;
// the entries of an overlay's arena cells (RtMarInsert's) to the support
// library, when `entries`.
LIST* inserted = nullptr;
void GiveBackInserted(const Successor& successor, MARKING* marking, bool overlay, bool entries) {
    if (inserted == nullptr)
        inserted = LstCreate(&multupTools);
    for (LISTNODE* cell = marking->_first; cell != nullptr;) {
        LISTNODE* next = cell->_next;
        if (Holds(successor, cell)) {
            // (A built entry goes with its records.)
            if (overlay && entries && !IsBuilt(cell))
                MultupDiscard(static_cast<MULTUP*>(cell->_node));
        } else {
            cell->_next = inserted->_first;
            inserted->_first = cell;
            if (inserted->_last == nullptr)
                inserted->_last = cell;
        }
        cell = next;
    }
    marking->_first = marking->_this = marking->_last = nullptr;
    while (inserted->_first != nullptr)
        LstDelFirst(inserted, entries ? TRUE : FALSE);
}

// An overlaid place made a copy with the inserted entries in it, inserted
// as they were into a copy (the sum of two counts that passes 32 bits ends
// the run there).
void CopyOverlaid(Successor* successor, unsigned place) {
    MARKING* inserted = successor->places[place];
    MARKING* copy = CopyPlace(successor, place);
    const OverflowReport report(copy, place);
    for (LISTNODE* cell = inserted->_first; cell != nullptr; cell = cell->_next) {
        auto* entry = static_cast<MULTUP*>(cell->_node);
        // A built entry stays in the arena; the copy holds the library's.
        MarInsert(copy, IsBuilt(cell) ? MultupCons(entry->_count, TupCopy(entry->_tuple)) : entry);
    }
    GiveBackInserted(*successor, inserted, true, false);
    successor->places[place] = copy;
}

void MakeReadable(Successor* successor) {
    if (successor == building)
        EndBuilding();
    successor->lazy = false;
    for (uint32_t i = 0; i < successor->askedCount; ++i)
        if (IsOverlay(successor->places[successor->asked[i]]))
            CopyOverlaid(successor, successor->asked[i]);
}

// The string of a successor of a state other than the expanded one: its
// copied places by their counts, the others by the free counts of that
// state.
int EncodeLazily(Successor* successor, unsigned char** buffer, unsigned* size) {
    unsigned long length = 0;
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        MARKING* copied = successor->places[place];
        length += (copied != nullptr ? MarEncodedLength(copied, place, 0)
                                     : MarEncodedLength(successor->from[place], place, 1)) + 1;
    }
    unsigned char* p = Room(buffer, size, length);
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        MARKING* copied = successor->places[place];
        p = copied != nullptr ? MarEncode(copied, place, 0, p) : MarEncode(successor->from[place], place, 1, p);
        *p++ = NUM_END_PLACE;
    }
    *p = '\0';
    return static_cast<int>(length);
}

// RtMarInsert but for a built tuple that goes into its successor's overlay
// as a new entry.
__attribute__((noinline)) void InsertOther(MARKING* marking, MULTUP* x) {
    // The records of a built tuple go into an overlay of their successor as
    // they are; elsewhere the library's copy of the entry goes in.
    RTBUILT* records = _rtBuilt;
    bool isBuilt = false;
    if (records != nullptr && x == &records->_entry) {
        _rtBuilt = nullptr;
        isBuilt = true;
        if (!IsOverlay(marking) || reinterpret_cast<Overlay*>(marking)->owner != building) {
            x = MultupCons(x->_count, TupCopy(x->_tuple));
            isBuilt = false;
        }
    }
    if (!IsOverlay(marking)) {
        const OverflowReport report(marking);
        MarInsert(marking, x);
        return;
    }
    if (x->_count == 0) {
        if (!isBuilt)
            MultupDiscard(x);
        return;
    }
    // An overlay holds few entries, in order: the new one goes before the
    // first that is not smaller, or onto an equal one.
    LISTNODE* previous = nullptr;
    LISTNODE* cell = marking->_first;
    int order = 1;
    while (cell != nullptr && (order = TupOrder(x->_tuple, static_cast<MULTUP*>(cell->_node)->_tuple)) > 0) {
        previous = cell;
        cell = cell->_next;
    }
    if (cell != nullptr && order == 0) {
        auto* equal = static_cast<MULTUP*>(cell->_node);
        if (equal->_count > UINT32_MAX - x->_count)
            PtCountOverflow(PlaceOf(marking), static_cast<unsigned long>(equal->_count) + x->_count);
        equal->_count += x->_count;
        if (!isBuilt)
            MultupDiscard(x);
        marking->_this = cell;
        return;
    }
    LISTNODE* added;
    if (isBuilt) {
        added = &records->_cell;
    } else {
        Successor* successor = reinterpret_cast<Overlay*>(marking)->owner;
        added = static_cast<LISTNODE*>(successor->arena.Take(sizeof(LISTNODE)));
        successor->pooled = true;
    }
    added->_node = x;
    added->_next = cell;
    (previous != nullptr ? previous->_next : marking->_first) = added;
    if (cell == nullptr)
        marking->_last = added;
    marking->_this = added;
}

// RtCopyPlace but for an overlay of the successor made last.
__attribute__((noinline)) MARKING* AskOther(STATE* state, unsigned place) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr)
        return state[place];
    MARKING* marking;
    if (successor->lazy) {
        marking = &successor->overlays[place].marking;
        marking->_first = marking->_this = marking->_last = nullptr;
    } else {
        marking = CopyPlace(successor, place);
    }
    successor->places[place] = marking;
    successor->asked[successor->askedCount++] = place;
    return marking;
}

// RtStaDiscard of a successor whose records may not all be its arenas'.
void DiscardOther(STATE* state);

// A successor's records that are not in use, made when all are, for the
// net's places.
__attribute__((noinline)) Successor* FreeSuccessor() {
    Successor* successor = nullptr;
    for (const auto& s : successors)
        if (!s->live) {
            successor = s.get();
            break;
        }
    if (successor == nullptr) {
        successors.push_back(std::make_unique<Successor>());
        successor = successors.back().get();
    }
    if (successor->places.size() != _magNofPlaces) {
        successor->places.assign(_magNofPlaces, nullptr);
        successor->asked.assign(_magNofPlaces, 0);
        successor->overlays.assign(_magNofPlaces, Overlay{{nullptr, nullptr, nullptr, &overlayTools}, successor});
        successor->askedCount = 0;
    }
    return successor;
}

}  // namespace

extern "C" {

STATE* StaAlloc(void) {
    return static_cast<STATE*>(YarraColla(_magNofPlaces, sizeof(MARKING*)));
}

STATE* RtFrCopy(STATE* state) {
    if (_magNofPlaces == 0)
        return nullptr;
    Successor* successor = spare;
    if (__builtin_expect(successor == nullptr || successor->live || successor->places.size() != _magNofPlaces, 0))
        successor = FreeSuccessor();
    successor->live = true;
    lastSuccessor = successor;
    successor->from = state;
    successor->cellsMade = _lstCellsMade;
    successor->pooled = false;
    // (The release of the successor made in these records before set its
    // places back.)
    successor->lazy = state == expanded.state;
    successor->arena.Reset();
    successor->builtArena.Restart(_rtBuildAt, _rtBuildEnd);
    building = successor;
    _rtBuilt = nullptr;
    lastState = successor->places.data();
    return lastState;
}

MARKING* RtCopyPlace(STATE* state, unsigned place) {
    // Mostly an overlay of the successor made last.
    Successor* successor = lastSuccessor;
    if (__builtin_expect(state != lastState || !successor->lazy, 0))
        return AskOther(state, place);
    MARKING* marking = &successor->overlays[place].marking;
    marking->_first = marking->_this = marking->_last = nullptr;
    successor->places[place] = marking;
    successor->asked[successor->askedCount++] = place;
    return marking;
}

void RtMarInsert(MARKING* marking, MULTUP* x) {
    RTBUILT* records = _rtBuilt;
    if (__builtin_expect(records == nullptr || x != &records->_entry || !IsOverlay(marking) ||
                             reinterpret_cast<Overlay*>(marking)->owner != building || x->_count == 0,
                         0)) {
        InsertOther(marking, x);
        return;
    }
    // An overlay holds few entries, in order: the new one goes before the
    // first that is not smaller (onto an equal one: InsertOther).
    LISTNODE* previous = nullptr;
    LISTNODE* cell = marking->_first;
    const TUPLE* tuple = &records->_tuple;
    int order = 1;
    while (cell != nullptr && (order = TupOrder(tuple, static_cast<MULTUP*>(cell->_node)->_tuple)) > 0) {
        previous = cell;
        cell = cell->_next;
    }
    if (__builtin_expect(cell != nullptr && order == 0, 0)) {
        InsertOther(marking, x);
        return;
    }
    _rtBuilt = nullptr;
    LISTNODE* added = &records->_cell;
    added->_next = cell;
    (previous != nullptr ? previous->_next : marking->_first) = added;
    if (cell == nullptr)
        marking->_last = added;
    marking->_this = added;
}

}  // extern "C"

extern "C" {

unsigned char* _rtBuildAt = nullptr;
unsigned char* _rtBuildEnd = nullptr;
RTBUILT* _rtBuilt = nullptr;

TUPLE* RtTupConsOther(uint32_t arity) {
    Successor* successor = building;
    if (successor == nullptr || arity > kBuiltArity)
        return TupCons(arity);
    // The room left for the records, or more.
    Arena& arena = successor->builtArena;
    arena.SetPosition(_rtBuildAt, static_cast<std::size_t>(_rtBuildEnd - _rtBuildAt));
    const std::size_t bytes = std::max(sizeof(RTBUILT), offsetof(RTBUILT, _values) + arity * sizeof(DOMAIN));
    auto* records = static_cast<RTBUILT*>(arena.Take(bytes));
    std::size_t room = 0;
    arena.Position(_rtBuildAt, room);
    _rtBuildEnd = _rtBuildAt + room;
    DOMAIN* values = nullptr;
    if (arity != 0) {
        values = records->_values;
        std::memset(values, 0, arity * sizeof(DOMAIN));
    }
    records->_tuple._arity = arity;
    records->_tuple._array = values;
    _rtBuilt = records;
    return &records->_tuple;
}

// (A count that does not fit ends the run in MultupCons, as it reports.)
MULTUP* RtMultupConsOther(unsigned long count, TUPLE* tuple) { return MultupCons(count, tuple); }

MARKING* RtPlaceToRead(STATE* state, unsigned place) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr)
        return StaGMarking(state, place);
    MakeReadable(successor);
    return StaGMarking(state, place);
}

BOOL RtBuchiOK(void) {
    if (Successor* successor = SuccessorOf(_evalState))
        MakeReadable(successor);
    return _BuchiOK();
}

void RtStaDiscard(STATE* state) {
    // Mostly the successor made last, whose records are all its arenas'
    // (the list layer made no cell since it was made, and its overlays hold
    // no entry of the support library): they go with the arenas.  The
    // places asked for are set back to null, for the successor made in
    // these records next.
    Successor* successor = lastSuccessor;
    if (__builtin_expect(state != lastState || successor->cellsMade != _lstCellsMade || successor->pooled, 0)) {
        DiscardOther(state);
        return;
    }
    MARKING** const places = successor->places.data();
    const uint32_t* const asked = successor->asked.data();
    for (uint32_t i = 0, n = successor->askedCount; i < n; ++i)
        places[asked[i]] = nullptr;
    successor->askedCount = 0;
    if (successor == building)
        EndBuilding();
    successor->live = false;
    spare = successor;
    lastState = noState;
}

}  // extern "C"

namespace {

__attribute__((noinline)) void DiscardOther(STATE* state) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr) {
        StaDiscard(state);
        return;
    }
    if (successor == building)
        EndBuilding();
    for (uint32_t i = 0; i < successor->askedCount; ++i) {
        const uint32_t place = successor->asked[i];
        MARKING* marking = successor->places[place];
        successor->places[place] = nullptr;
        const bool overlay = IsOverlay(marking);
        // An overlay's cells are mostly RtMarInsert's, in the arena: their
        // entries go back here, the cells with the arena.
        if (overlay) {
            LISTNODE* cell = marking->_first;
            while (cell != nullptr && Holds(*successor, cell)) {
                LISTNODE* next = cell->_next;
                if (!IsBuilt(cell))
                    MultupDiscard(static_cast<MULTUP*>(cell->_node));
                cell = next;
            }
            marking->_first = cell;
            if (cell == nullptr) {
                marking->_this = marking->_last = nullptr;
                continue;
            }
        }
        GiveBackInserted(*successor, marking, overlay, true);
    }
    successor->askedCount = 0;
    successor->live = false;
    spare = successor;
    if (successor == lastSuccessor)
        lastState = noState;
}

}  // namespace

namespace {

// The entries [k, end) of the expanded state's string that the successor
// does not hold as they are: those whose free count is not their count.
inline void WriteChangedEntries(Sink& sink, EntryRecords* const* entries, uint32_t k, uint32_t end) {
    for (; k < end; ++k) {
        EntryRecords* records = entries[k];
        if (__builtin_expect(records->entry._freeCount != records->entry._count, 0))
            WriteChanged(sink, records, records->partLength);
    }
}

// RtStaEncode of a successor of the expanded state: the expanded state's
// string, but where an entry's free count is not the count of its bytes,
// where entries are inserted and where a place is a copy.  One pass over the
// entries finds the changed ones; the places asked for (mostly one to
// three) and those that are not verbatim are written in their turn.
int EncodeFromExpanded(Successor* successor, STATE* state, unsigned char** buffer, unsigned* size) {
    sinkBuffer.buffer = buffer;
    sinkBuffer.size = size;
    unsigned char* const bytes = Room(buffer, size, expanded.length + 64);
    Sink sink{bytes, bytes + *size, 0};
    MARKING** const places = successor->places.data();
    STATE* const from = successor->from;
    EntryRecords* const* const entries = expanded.entries.data();
    const uint32_t* const firstEntry = expanded.firstEntry.data();
    // The places asked for, in their order.
    uint32_t* const asked = successor->asked.data();
    const uint32_t askedCount = successor->askedCount;
    for (uint32_t i = 1; i < askedCount; ++i)
        for (uint32_t j = i; j > 0 && asked[j - 1] > asked[j]; --j)
            std::swap(asked[j - 1], asked[j]);
    const uint32_t* const odd = expanded.notVerbatim.data();
    const auto oddCount = static_cast<uint32_t>(expanded.notVerbatim.size());
    uint32_t k = 0;
    for (uint32_t i = 0, j = 0; i < askedCount || j < oddCount;) {
        uint32_t place;
        if (j == oddCount || (i < askedCount && asked[i] <= odd[j])) {
            place = asked[i++];
            if (j < oddCount && odd[j] == place)
                ++j;
        } else {
            place = odd[j++];
        }
        WriteChangedEntries(sink, entries, k, firstEntry[place]);
        k = firstEntry[place + 1];
        MARKING* copied = places[place];
        if (copied == nullptr) {
            WriteExpanded(sink, from[place]->_first, place);
        } else if (IsOverlay(copied)) {
            if (!WriteOverlaid(sink, from[place], copied, place)) {
                // The insertions end the run where they would have in a copy.
                CopyOverlaid(successor, place);
                return RtStaEncode(state, buffer, size);
            }
        } else {
            sink.TakeTo(place == 0 ? 0 : expanded.ends[place - 1] + 1);
            sink = WritePlace(sink, copied, place, false, &successor->arena);
            sink.pending = expanded.ends[place] + 1;
        }
    }
    WriteChangedEntries(sink, entries, k, firstEntry[_magNofPlaces]);
    sink.TakeTo(expanded.length);
    sink.Reserve(0);
    *sink.out = '\0';
    return static_cast<int>(sink.out - *buffer);
}

}  // namespace

extern "C" {

int RtStaEncode(STATE* state, unsigned char** buffer, unsigned* size) {
    Successor* successor = SuccessorOf(state);
    if (successor != nullptr && successor == building)
        EndBuilding();
    if (successor == nullptr || successor->from != expanded.state)
        return successor == nullptr ? StaEncode(state, buffer, size)
                                    : EncodeLazily(successor, buffer, size);
    return EncodeFromExpanded(successor, state, buffer, size);
}

}  // extern "C"

namespace {

// Where the decoding of a state string is: the next byte, and the arena's
// position.
struct Decoding {
    const unsigned char* p;
    unsigned char* at;
    std::size_t room;
};

// One entry of a place whose arity is profile, at d.p (an optional
// explicit arity, the values, an optional count), in records taken from
// the arena, with the position after it and whether its bytes encode it
// (not when they name an arity that goes without saying).  Given back by
// value, so that the caller's position stays in its registers.
struct DecodedEntry {
    EntryRecords* records;
    Decoding d;
    bool verbatim;
};
__attribute__((noinline)) DecodedEntry DecodeEntry(Decoding d, Arena& arena, uint32_t profile) {
    const unsigned char*& p = d.p;
    uint32_t arity = profile;
    bool verbatim = true;
    if (*p == NUM_ARITY) {
        ++p;
        arity = NumGet(&p);
        if (arity == profile)
            verbatim = false;
    }
    auto* records = static_cast<EntryRecords*>(arena.TakeRounded(RecordBytes(arity), d.at, d.room));
    auto* tuple = reinterpret_cast<TUPLE*>(records + 1);
    tuple->_arity = arity;
    uint32_t count;
    if (arity == 0) {
        tuple->_array = nullptr;
        count = Counted(NumGet(&p) + 1UL);
    } else {
        auto* values = reinterpret_cast<DOMAIN*>(tuple + 1);
        tuple->_array = values;
        for (uint32_t i = 0; i < arity; ++i)
            values[i] = ReadValue(p);
        count = 1;
        if (*p == NUM_COUNT) {
            ++p;
            count = Counted(NumGet(&p) + 2UL);
        }
    }
    records->entry._count = records->entry._freeCount = count;
    records->entry._tuple = tuple;
    records->cell._node = &records->entry;
    return {records, d, verbatim};
}

// The entries of a place, linked from *tail on, up to the place's end at
// d.p; kArity: the place's arity when it is 1, 2 or 3 (the entries that do
// not name theirs are decoded here without a loop), else 0.  Gives the
// last cell's link.
template <uint32_t kArity>
LISTNODE** DecodePlace(Decoding& decoding, const unsigned char* begin, Arena& arena, LISTNODE** tail,
                       uint32_t profile, unsigned char& verbatim, uint32_t place) {
    std::vector<EntryRecords*>& entries = expanded.entries;
    constexpr std::size_t kBytes =
        (sizeof(EntryRecords) + sizeof(TUPLE) + kArity * sizeof(DOMAIN) + 7) & ~std::size_t{7};
    Decoding d = decoding;
    while (*d.p != NUM_END_PLACE) {
        const auto part = static_cast<uint32_t>(d.p - begin);
        EntryRecords* records;
        if (kArity == 0 || __builtin_expect(*d.p == NUM_ARITY, 0)) {
            const DecodedEntry decoded = DecodeEntry(d, arena, profile);
            records = decoded.records;
            d = decoded.d;
            if (!decoded.verbatim)
                verbatim = 0;
        } else {
            records = static_cast<EntryRecords*>(arena.TakeRounded(kBytes, d.at, d.room));
            auto* tuple = reinterpret_cast<TUPLE*>(records + 1);
            auto* values = reinterpret_cast<DOMAIN*>(tuple + 1);
            tuple->_arity = kArity;
            tuple->_array = values;
            values[0] = ReadValue(d.p);
            if constexpr (kArity >= 2)
                values[1] = ReadValue(d.p);
            if constexpr (kArity >= 3)
                values[2] = ReadValue(d.p);
            // The count and the free count, as one word.
            static_assert(offsetof(MULTUP, _freeCount) == offsetof(MULTUP, _count) + sizeof(uint32_t),
                          "the free count follows the count");
            uint64_t counts = 0x100000001u;
            if (__builtin_expect(*d.p == NUM_COUNT, 0)) {
                ++d.p;
                counts = Counted(NumGet(&d.p) + 2UL) * uint64_t{0x100000001u};
            }
            std::memcpy(&records->entry._count, &counts, sizeof counts);
            records->entry._tuple = tuple;
            records->cell._node = &records->entry;
        }
        records->part = part;
        records->partLength = place;
        entries.push_back(records);
        *tail = &records->cell;
        tail = &records->cell._next;
    }
    decoding = d;
    return tail;
}

}  // namespace

extern "C" {

STATE* RtExpandedState(const unsigned char* contents) {
    EndBuilding();
    Arena& arena = expanded.arena;
    arena.Reset();
    expanded.state = nullptr;
    if (_magNofPlaces == 0)
        return nullptr;
    expanded.ends.resize(_magNofPlaces);
    expanded.verbatim.resize(_magNofPlaces);
    expanded.firstEntry.resize(_magNofPlaces + 1);
    expanded.entries.clear();
    expanded.notVerbatim.clear();
    uint32_t* const firstEntry = expanded.firstEntry.data();
    // The state array and the places' markings, in one piece.
    auto* state = static_cast<STATE*>(arena.Take(_magNofPlaces * (sizeof(MARKING*) + sizeof(MARKING))));
    auto* markings = reinterpret_cast<MARKING*>(state + _magNofPlaces);
    static_assert(sizeof(MARKING*) % alignof(MARKING) == 0, "the markings are aligned");
    uint32_t* const ends = expanded.ends.data();
    unsigned char* const verbatim = expanded.verbatim.data();
    const uint32_t* const profiles = _magProfile;
    // The state string: per place its entries (an optional explicit arity,
    // the values, an optional count; a place of arity 0 has its count
    // only), then the place's end.
    const unsigned char* const begin = contents;
    Decoding d{begin, nullptr, 0};
    arena.Position(d.at, d.room);
    const uint32_t places = _magNofPlaces;
    for (uint32_t place = 0; place < places; ++place) {
        MARKING* marking = &markings[place];
        marking->_this = nullptr;
        marking->_tools = &multupTools;
        state[place] = marking;
        firstEntry[place] = static_cast<uint32_t>(expanded.entries.size());
        if (*d.p == NUM_END_PLACE) {
            // An empty place (many are).
            marking->_first = marking->_last = nullptr;
            ends[place] = static_cast<uint32_t>(d.p - begin);
            verbatim[place] = 1;
            ++d.p;
            continue;
        }
        const uint32_t profile = profiles[place];
        unsigned char placeVerbatim = 1;
        LISTNODE** tail;
        switch (profile) {
        case 1:
            tail = DecodePlace<1>(d, begin, arena, &marking->_first, profile, placeVerbatim, place);
            break;
        case 2:
            tail = DecodePlace<2>(d, begin, arena, &marking->_first, profile, placeVerbatim, place);
            break;
        case 3:
            tail = DecodePlace<3>(d, begin, arena, &marking->_first, profile, placeVerbatim, place);
            break;
        default:
            tail = DecodePlace<0>(d, begin, arena, &marking->_first, profile, placeVerbatim, place);
        }
        *tail = nullptr;
        // The last cell is where its link is (the link comes first).
        static_assert(offsetof(LISTNODE, _next) == 0, "a cell's link comes first");
        marking->_last = reinterpret_cast<LISTNODE*>(tail);
        ends[place] = static_cast<uint32_t>(d.p - begin);
        verbatim[place] = placeVerbatim;
        if (!placeVerbatim)
            expanded.notVerbatim.push_back(place);
        ++d.p;
    }
    firstEntry[places] = static_cast<uint32_t>(expanded.entries.size());
    arena.SetPosition(d.at, d.room);
    // The string is kept: the node's contents may move while the state is
    // expanded.
    const auto length = static_cast<uint32_t>(d.p - begin);
    if (expanded.string.size() < length + 1 + kWord)
        expanded.string.resize(length + 1 + kWord);
    std::memcpy(expanded.string.data(), begin, length);
    expanded.string[length] = '\0';
    expanded.length = length;
    expanded.state = state;
    return state;
}

void RtReleaseExpanded(STATE* state) {
    if (state == expanded.state) {
        expanded.state = nullptr;
        expanded.arena.Reset();
    }
}

PEER* PeeCons(unsigned trIndex, DOMAIN* values, DATATYPE* buffer, unsigned visible) {
    PEER* peer = static_cast<PEER*>(Etacolla(sizeof(PEER)));
    peer->_trIndex = trIndex;
    peer->_visible = visible;
    peer->_off = 0;
    peer->_instance = nullptr;
    peer->_buffer = nullptr;
    std::size_t n = trIndex < _ingNofTrans ? _ingNofVars[trIndex] : 0;
    if (values != nullptr && n != 0) {
        peer->_instance = static_cast<DOMAIN*>(Etacolla(n * sizeof(DOMAIN)));
        std::memcpy(peer->_instance, values, n * sizeof(DOMAIN));
    }
    if (buffer != nullptr) {
        std::size_t length = DataLen(buffer) + 1;
        peer->_buffer = static_cast<DATATYPE*>(Etacolla(length));
        std::memcpy(peer->_buffer, buffer, length);
    }
    return peer;
}

static void* PeeCopy(void* element) {
    PEER* p = static_cast<PEER*>(element);
    PEER* copy = PeeCons(p->_trIndex, p->_instance, p->_buffer, p->_visible);
    copy->_off = p->_off;
    return copy;
}

static void PeeDiscard(void* element) {
    PEER* p = static_cast<PEER*>(element);
    if (p == nullptr)
        return;
    Deallocate(p->_instance);
    Deallocate(p->_buffer);
    Deallocate(p);
}

const TOOLS peeTools = {PeeCopy, PeeDiscard};

// The searches along invisible arrows and for infinite paths never run
// through the generated successor function; a call means a net built for
// a mode it does not have.
static void NotHere(const char* what) {
    std::fprintf(_out, "\n");
    std::fflush(_out);
    std::fprintf(_err, "\n%s: not available in plain generation\n", what);
    std::fflush(_err);
    Abort();
}

int _rtReject = 0;

// The tester's values that carry a condition, sorted by value, each with
// its PLC_ condition bits.
static std::vector<std::pair<DOMAIN, unsigned>> testerValues;

void TesterTable(void) {
    testerValues.clear();
    if (_monPlInd == TULM_NONE || _plcAvlset == nullptr)
        return;
    BalTrApply(_plcAvlset, [](void* element) {
        const PLC* plc = static_cast<const PLC*>(element);
        if (plc == nullptr || plc->_key == nullptr || !(plc->_flag & PLC_FLY))
            return 0;
        unsigned place = 0;
        TUPLE tuple = {};
        TupDecode(&place, plc->_key, &tuple);
        if (place == _monPlInd && tuple._arity == 1)
            testerValues.emplace_back(tuple._array[0], plc->_flag & PLC_FLY);
        Deallocate(tuple._array);
        return 0;
    });
    std::sort(testerValues.begin(), testerValues.end());
}

void TesterRelease(void) {
    testerValues.clear();
    testerValues.shrink_to_fit();
    _rtReject = 0;
}

unsigned TesterFlags(STATE* state) {
    if (testerValues.empty() || state == nullptr)
        return 0;
    const MARKING* marking = RtPlaceToRead(state, _monPlInd);
    if (marking == nullptr || marking->_first == nullptr)
        return 0;
    const TUPLE* tuple = static_cast<const MULTUP*>(marking->_first->_node)->_tuple;
    if (tuple->_arity != 1)
        return 0;
    auto at = std::lower_bound(testerValues.begin(), testerValues.end(), std::make_pair(tuple->_array[0], 0u));
    return at != testerValues.end() && at->first == tuple->_array[0] ? at->second : 0;
}

// A new state reached by a visible firing: its node and arrow are stored,
// the arrows of the node being expanded are counted so far.
void IllTrace(void) {
    if (TesterFlags(_folState) & PLC_REJECT)
        PtC1(_awAddr, _ndAddr);
}

void IllInfTrace(BOOL) { NotHere("IllInfTrace"); }
void IllDivTrace(BOOL) { NotHere("IllDivTrace"); }

static unsigned blockCount = 0;

// A block lists transition records that the tables own.
static void KeepRecord(void*) {}
static const TOOLS trnRefTools = {Pvoid, KeepRecord};

void ABlocks(unsigned count) {
    for (unsigned i = 0; _visBlock != nullptr && i < blockCount; ++i)
        if (_visBlock[i] != nullptr)
            LstDestroy(_visBlock[i], FALSE);
    Deallocate(_visBlock);
    blockCount = count;
    _visBlock = static_cast<LIST**>(YarraColla(count + 1, sizeof(LIST*)));
    _blocked = 1;
}

void SBlock(unsigned i) {
    if (i < blockCount && _visBlock[i] == nullptr)
        _visBlock[i] = LstCreate(&trnRefTools);
}

void CBlock(unsigned i) {
    if (i <= blockCount)
        _visBlock[i] = nullptr;
}

LIST* Block(unsigned i) {
    if (_visBlock == nullptr || i >= blockCount || _visBlock[i] == nullptr) {
        std::fprintf(_out, "\n");
        std::fflush(_out);
        std::fprintf(_err, "\nBlock %u was not allocated\n", i);
        std::fflush(_err);
        Abort();
    }
    return _visBlock[i];
}

void TrnABlocks(TRN* trn, unsigned count) {
    Deallocate(trn->_block);
    trn->_block = static_cast<unsigned*>(YarraColla(count, sizeof(unsigned)));
}

void TrnSBlock(TRN* trn, unsigned position, unsigned block) { trn->_block[position] = block; }

}  // extern "C"
