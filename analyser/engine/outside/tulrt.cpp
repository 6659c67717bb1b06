// The run-time layer of generated net code: states, peers, blocks, the
// tester's values and the reject report of the generated successor
// function.
#include "tulrt.h"

#include <algorithm>
#include <climits>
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
    void Reset() {
        current_ = 0;
        at_ = blocks_.empty() ? nullptr : blocks_[0].bytes.get();
        room_ = blocks_.empty() ? 0 : blocks_[0].size;
    }
    bool Holds(const void* p) const {
        auto* byte = static_cast<const unsigned char*>(p);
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
    void Next(std::size_t bytes) {
        if (!blocks_.empty())
            ++current_;
        while (current_ < blocks_.size() && blocks_[current_].size < bytes)
            ++current_;
        if (current_ == blocks_.size()) {
            std::size_t size = std::max(kBlock, bytes);
            blocks_.push_back({std::make_unique<unsigned char[]>(size), size});
        }
        at_ = blocks_[current_].bytes.get();
        room_ = blocks_[current_].size;
    }
    std::vector<Block> blocks_;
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

// The cell, multituple and tuple of one entry, taken together with the
// tuple's values behind them.
struct EntryRecords {
    LISTNODE cell;
    MULTUP entry;
    TUPLE tuple;
};

MULTUP* Append(Arena& arena, MARKING* marking, uint32_t count, uint32_t arity) {
    auto* records = static_cast<EntryRecords*>(arena.Take(sizeof(EntryRecords) + arity * sizeof(DOMAIN)));
    records->tuple._arity = arity;
    records->tuple._array = arity != 0 ? reinterpret_cast<DOMAIN*>(records + 1) : nullptr;
    records->entry._count = records->entry._freeCount = count;
    records->entry._tuple = &records->tuple;
    records->cell._next = nullptr;
    records->cell._node = Pvoid(&records->entry);
    (marking->_last != nullptr ? marking->_last->_next : marking->_first) = &records->cell;
    marking->_last = &records->cell;
    return &records->entry;
}

// A count read from a state string, ended as MultupCons ends one that
// does not fit 32 bits.
uint32_t Counted(unsigned long count) {
    if (count > UINT32_MAX)
        MultupCons(count, nullptr);
    return static_cast<uint32_t>(count);
}

// The state being expanded: its records, and its string with the part of
// each place, which a successor's untouched places take over.
struct Expanded {
    STATE* state = nullptr;
    Arena arena;
    std::vector<unsigned char> string;
    std::vector<std::pair<uint32_t, uint32_t>> parts;  // start, length
    // The part is what encoding the place gives (a string of a damaged
    // graph may name an arity that goes without saying).
    std::vector<unsigned char> canonical;
};
Expanded expanded;

// A successor of the generated code: the state it comes from, and the
// places copied from it so far (null entries: not copied).
struct Successor {
    STATE* from = nullptr;
    std::vector<MARKING*> places;
    std::vector<uint32_t> copied;
    Arena arena;
    bool live = false;
};
std::vector<std::unique_ptr<Successor>> successors;

Successor* SuccessorOf(STATE* state) {
    for (const auto& successor : successors)
        if (successor->live && successor->places.data() == state)
            return successor.get();
    return nullptr;
}

// How RtStaEncode writes a place of a successor: by the counts of its copy,
// by the free counts of the state it comes from, or as that state's string
// has it.
enum class PlaceCode : unsigned char { kCopied, kFree, kAsExpanded };
std::vector<PlaceCode> placeCodes;

bool Untouched(const MARKING* marking) {
    for (const LISTNODE* cell = marking->_first; cell != nullptr; cell = cell->_next) {
        const MULTUP* entry = static_cast<const MULTUP*>(cell->_node);
        if (entry->_freeCount != entry->_count)
            return false;
    }
    return true;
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

}  // namespace

extern "C" {

STATE* StaAlloc(void) {
    return static_cast<STATE*>(YarraColla(_magNofPlaces, sizeof(MARKING*)));
}

STATE* RtFrCopy(STATE* state) {
    if (_magNofPlaces == 0)
        return nullptr;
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
    successor->live = true;
    successor->from = state;
    successor->places.assign(_magNofPlaces, nullptr);
    successor->copied.clear();
    successor->arena.Reset();
    return successor->places.data();
}

MARKING* RtCopyPlace(STATE* state, unsigned place) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr)
        return state[place];
    // As StaFrCopy copies a place: its entries of nonzero free count, in
    // order, counted by their free counts.
    Arena& arena = successor->arena;
    MARKING* marking = NewMarking(arena);
    for (const LISTNODE* cell = successor->from[place]->_first; cell != nullptr; cell = cell->_next) {
        const MULTUP* entry = static_cast<const MULTUP*>(cell->_node);
        if (entry->_freeCount == 0)
            continue;
        const TUPLE* tuple = entry->_tuple;
        MULTUP* copy = Append(arena, marking, entry->_freeCount, tuple->_arity);
        if (tuple->_arity != 0)
            std::memcpy(copy->_tuple->_array, tuple->_array, tuple->_arity * sizeof(DOMAIN));
    }
    successor->places[place] = marking;
    successor->copied.push_back(place);
    return marking;
}

void RtStaDiscard(STATE* state) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr) {
        StaDiscard(state);
        return;
    }
    // What the generated code inserted into the copied places came from
    // the allocator: cells and multituples outside the arena.
    const Arena& arena = successor->arena;
    for (uint32_t place : successor->copied)
        for (LISTNODE* cell = successor->places[place]->_first; cell != nullptr;) {
            LISTNODE* next = cell->_next;
            if (!arena.Holds(cell)) {
                auto* entry = static_cast<MULTUP*>(cell->_node);
                if (!arena.Holds(entry))
                    MultupDiscard(entry);
                Deallocate(cell);
            }
            cell = next;
        }
    successor->live = false;
}

int RtStaEncode(STATE* state, unsigned char** buffer, unsigned* size) {
    Successor* successor = SuccessorOf(state);
    if (successor == nullptr)
        return StaEncode(state, buffer, size);
    // A place that the successor neither copied nor took tokens from is
    // the expanded state's: its part of that state's string.
    const bool fromExpanded = successor->from == expanded.state;
    placeCodes.resize(_magNofPlaces);
    unsigned long length = 0;
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        MARKING* copied = successor->places[place];
        MARKING* from = successor->from[place];
        if (copied != nullptr) {
            placeCodes[place] = PlaceCode::kCopied;
            length += MarEncodedLength(copied, place, 0);
        } else if (fromExpanded && expanded.canonical[place] && Untouched(from)) {
            placeCodes[place] = PlaceCode::kAsExpanded;
            length += expanded.parts[place].second;
        } else {
            placeCodes[place] = PlaceCode::kFree;
            length += MarEncodedLength(from, place, 1);
        }
        length += 1;
    }
    unsigned char* p = Room(buffer, size, length);
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        switch (placeCodes[place]) {
        case PlaceCode::kCopied:
            p = MarEncode(successor->places[place], place, 0, p);
            break;
        case PlaceCode::kFree:
            p = MarEncode(successor->from[place], place, 1, p);
            break;
        case PlaceCode::kAsExpanded:
            std::memcpy(p, expanded.string.data() + expanded.parts[place].first, expanded.parts[place].second);
            p += expanded.parts[place].second;
            break;
        }
        *p++ = NUM_END_PLACE;
    }
    *p = '\0';
    return static_cast<int>(length);
}

STATE* RtExpandedState(const unsigned char* contents) {
    Arena& arena = expanded.arena;
    arena.Reset();
    expanded.state = nullptr;
    if (_magNofPlaces == 0)
        return nullptr;
    expanded.string.assign(contents, contents + std::strlen(reinterpret_cast<const char*>(contents)) + 1);
    expanded.parts.resize(_magNofPlaces);
    expanded.canonical.assign(_magNofPlaces, 1);
    auto* state = static_cast<STATE*>(arena.Take(_magNofPlaces * sizeof(MARKING*)));
    // The state string: per place its entries (an optional explicit arity,
    // the values, an optional count; a place of arity 0 has its count
    // only), then the place's end.
    const unsigned char* begin = expanded.string.data();
    const unsigned char* p = begin;
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        const unsigned char* start = p;
        MARKING* marking = NewMarking(arena);
        while (*p != NUM_END_PLACE) {
            uint32_t arity = _magProfile[place];
            if (*p == NUM_ARITY) {
                ++p;
                arity = NumGet(&p);
                if (arity == _magProfile[place])
                    expanded.canonical[place] = 0;
            }
            if (arity == 0) {
                Append(arena, marking, Counted(NumGet(&p) + 1UL), 0);
                continue;
            }
            MULTUP* entry = Append(arena, marking, 1, arity);
            for (uint32_t i = 0; i < arity; ++i)
                entry->_tuple->_array[i] = SgnValue(NumGet(&p));
            if (*p == NUM_COUNT) {
                ++p;
                entry->_count = entry->_freeCount = Counted(NumGet(&p) + 2UL);
            }
        }
        expanded.parts[place] = {static_cast<uint32_t>(start - begin), static_cast<uint32_t>(p - start)};
        ++p;
        state[place] = marking;
    }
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
    const MARKING* marking = StaGMarking(state, _monPlInd);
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
