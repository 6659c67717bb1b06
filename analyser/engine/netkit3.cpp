// Net initialisation and the marking encoding: the initial marking, tester
// and Buchi sections of the table file, the arcs that the instance code
// adds, the numbered tables, and the node contents of a marking.
//
// Node contents: for every place slot in index order whose count is not 0,
// the number code of the slot and, when the count is not 1, the byte 130
// and the code of count - 2; then one 0 byte.  No other byte is 0, so the
// contents are a C string.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "fileaux.h"
#include "inst.h"
#include "internal.h"
#include "mirror.h"
#include "invoc.h"
#include "plainnet.h"
#include "productkit.h"

TRN* _lowTrn = nullptr;
unsigned _hiClass = 0;

namespace {

// The table file from the initial-marking section on (InsReadMarking has
// read the same bytes before and checked their lengths).  Every number is
// checked against its record; a failure ends the run as unusable tables do.
class DatReader {
public:
    explicit DatReader(BINARYFILE file) : file_(file) {}

    [[noreturn]] static void Malformed(const char* what) {
        std::fputs("\n", _out);
        std::fflush(_out);
        engine::Stop(INS_EXIT_MALFORMED, "\nPtInit: malformed table file: %s\n", what);
    }

    uint32_t Word() {
        unsigned char bytes[4];
        ReadBytes(bytes, 4, file_);
        return engine::GetWord(bytes);
    }

    // The next record, NUL-terminated in record_.
    void Record(uint32_t length) {
        record_.assign(static_cast<std::size_t>(length) + 1, 0);
        ReadBytes(record_.data(), length, file_);
        p_ = record_.data();
        end_ = p_ + length;
    }

    uint32_t Num(const char* what) {
        uint32_t value = 0;
        if (!NumScan(&p_, end_, &value))
            Malformed(what);
        return value;
    }
    bool Marker(unsigned char marker) {
        if (p_ == end_ || *p_ != marker)
            return false;
        ++p_;
        return true;
    }
    void End(const char* what) const {
        if (p_ != end_)
            Malformed(what);
    }
    std::size_t Offset() const { return static_cast<std::size_t>(p_ - record_.data()); }
    unsigned char* Data() { return record_.data(); }

private:
    BINARYFILE file_;
    std::vector<unsigned char> record_;
    const unsigned char* p_ = nullptr;
    const unsigned char* end_ = nullptr;
};

// The place instance of the tester place with one value.
PLC* TesterPlace(TUPLE* tuple, DOMAIN value) {
    tuple->_array[0] = value;
    TupEncode(static_cast<int>(_monPlInd), tuple, &_engBuffer, &_engBfSize);
    return GetPlc(_engBuffer);
}

void ReadMarking(DatReader& in) {
    for (;;) {
        uint32_t length = in.Word();
        if (length == TULM_NONE)
            return;
        in.Record(length);
        uint32_t place = in.Num("place index");
        if (place >= _magNofPlaces)
            DatReader::Malformed("place index");
        uint32_t arity = in.Marker(NUM_ARITY) ? in.Num("arity") : _magProfile[place];
        std::size_t keyEnd;
        unsigned long count = 1;
        if (arity == 0) {
            // The count follows the place; the key ends before it, so that
            // it names the instance the arcs name.
            keyEnd = in.Offset();
            count = in.Num("count") + 1UL;
        } else {
            for (uint32_t i = 0; i < arity; ++i)
                in.Num("field value");
            keyEnd = in.Offset();
            if (in.Marker(NUM_COUNT))
                count = in.Num("count") + 2UL;
        }
        in.End("initial marking record");
        if (count > UINT32_MAX)
            DatReader::Malformed("count");
        in.Data()[keyEnd] = 0;
        engine::SetCount(GetPlc(in.Data()), count);
    }
}

void ReadTester(DatReader& in, TUPLE* tuple) {
    static const struct {
        unsigned condition, flag, fly;
    } kConditions[] = {{1, PLC_REJECT, FLY_REJECT},
                       {2, PLC_DEADLOCK, FLY_DEADLOCK},
                       {4, PLC_LIVELOCK, FLY_LIVELOCK},
                       {8, PLC_INFINITE, FLY_INFINITE}};
    for (;;) {
        uint32_t length = in.Word();
        if (length == TULM_NONE)
            return;
        _onTheFly |= FLY_TESTER;
        in.Record(length);
        DOMAIN value = SgnValue(in.Num("tester value"));
        uint32_t condition = in.Num("tester condition");
        in.End("tester record");
        PLC* plc = TesterPlace(tuple, value);
        for (const auto& c : kConditions) {
            if (condition & c.condition) {
                plc->_flag |= c.flag;
                _onTheFly |= c.fly;
            }
        }
        if (plc->_count != 0)
            _ptFlyPlc = plc;
    }
}

void ReadBuchi(DatReader& in, TUPLE* tuple) {
    uint32_t n = in.Word();
    if (n == 0)
        return;
    _onTheFly |= FLY_BUCHI;
    // The places of the states by number (up to a bound: n comes from the
    // file), looked up once each: a large automaton names its states again
    // and again as successors.
    std::vector<PLC*> states(std::min<std::size_t>(n, std::size_t{1} << 20) + 1, nullptr);
    auto stateOf = [&](DOMAIN value) {
        if (value == 0 || value >= states.size())
            return TesterPlace(tuple, value);
        PLC*& known = states[static_cast<std::size_t>(value)];
        if (known == nullptr)
            known = TesterPlace(tuple, value);
        return known;
    };
    std::vector<PLC*> next;
    for (uint32_t i = 1; i <= n; ++i) {
        PLC* state = stateOf(static_cast<DOMAIN>(i));
        state->_flag |= PLC_BUCHI;
        if (state->_count != 0)
            _ptFlyPlc = state;
        uint32_t length = in.Word();
        if (length == TULM_NONE)
            DatReader::Malformed("Buchi successors");
        in.Record(length);
        uint32_t m = in.Num("Buchi successor count");
        if (m > length)
            DatReader::Malformed("Buchi successor count");
        next.clear();
        for (uint32_t k = 0; k < m; ++k)
            next.push_back(stateOf(SgnValue(in.Num("Buchi state"))));
        in.End("Buchi successors");
        state->_lp._next = BuNextCons(next.data(), next.size());
    }
    Deallocate(_z_);
    _z_ = static_cast<uint32_t*>(Etacolla((n - 1UL) * sizeof(uint32_t)));
    for (uint32_t k = 0; k + 1 < n; ++k)
        _z_[k] = in.Word();
}

LIST* NewList(LIST** list, const TOOLS* tools) {
    if (*list == nullptr)
        *list = LstCreate(tools);
    return *list;
}

void DropIfEmpty(LIST** list) {
    if (*list != nullptr && LstEmpty(*list)) {
        LstDestroy(*list, TRUE);
        *list = nullptr;
    }
}

TRARC* ArcTo(LIST* list, PLC* plc) {
    TRARC* arc;
    if (list != nullptr) {
        for (LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
            arc = static_cast<TRARC*>(cell->_node);
            if (arc->_plc == plc)
                return arc;
        }
    }
    engine::Fail("\nTrnReform: no arc to the place\n");
}

// PutInArc and PutOutArc: placeSide is the place's list of the arc's
// direction seen from the place, trnSide the transition's.
void PutArc(TRN* trn, unsigned long weight, unsigned plIndex, TUPLE* tuple, bool input) {
    TupEncode(static_cast<int>(plIndex), tuple, &_engBuffer, &_engBfSize);
    PLC* plc = GetPlc(_engBuffer);
    LIST** placeSide = input ? &plc->_pureOut : &plc->_lp._pureIn;
    LIST** trnSide = input ? &trn->_pureIn : &trn->_pureOut;
    if (*placeSide != nullptr && !LstEmpty(*placeSide)) {
        auto* first = static_cast<PLARC*>((*placeSide)->_first->_node);
        if (first->_trn == trn) {
            // Arcs of one transition come together, newest first: the same
            // place again adds to the same arc.
            first->_weight += weight;
            ArcTo(*trnSide, plc)->_weight += weight;
            return;
        }
    }
    LstInsFirst(NewList(placeSide, &plArcTools), PlArcCons(trn, weight));
    LstInsLast(NewList(trnSide, &trArcTools), TrArcCons(plc, weight));
}

unsigned long slotCounter = 0;

int PlcToTbl(PLC* plc) {
    unsigned long slot = slotCounter++;
    if (_ptSy) {
        plc->_up._ind = slot;
        if (SymmPinned(plc))
            plc->_flag |= PLC_PINNED;
    }
    if (!_vos && !(_onTheFly & FLY_BUCHI) && !(_ptSy && _ptVerbose)) {
        Deallocate(plc->_key);
        plc->_key = nullptr;
    }
    RadixPut(_tblPlc, plc, slot);
    return 0;
}

unsigned trnClass = 0;
unsigned long trnNumber = 0;

int TrnToTbl(TRN* trn) {
    RadixPut(_tblTrn[trnClass], trn, slotCounter++);
    Deallocate(trn->_key);
    trn->_key = nullptr;
    trn->_number = trnNumber++;
    if (trn->_flag & TRN_VISIBLE)
        ++_nTrVisible;
    return 0;
}

// The place records of _tblPlc and _dupTblPlc by slot, in one array each:
// the encoder and decoder walk every slot of a table for every state.
std::vector<PLC*> tableSlots[2];

// The code of each slot index, written 8 bytes at a time, and room for the
// longest contents: what PlcEncode needs to write the marking in one pass
// without a branch per slot.
struct SlotCode {
    unsigned char bytes[7];
    unsigned char length;
};
std::vector<SlotCode> slotCodes;
std::vector<unsigned char> encodeRoom;

// By slot of _tblPlc: 1 for a place of the Buchi automaton or the tester.
std::vector<unsigned char> flySlots;
std::vector<uint64_t> flyBits;  // the same, as bits
std::size_t flyBegin = 0;  // the first slot of flySlots that is set
std::size_t flyEnd = 0;    // past the last one

// The marked slots of _tblPlc, kept from one encoding or decoding to the
// next so that neither walks every slot of a large net.  Besides the
// decoder, the marking changes only by firing (engine::Fire and Unfire set
// the bits of their places) and by engine::SetCount, which the run uses to
// set the places of the Buchi automaton and the tester directly, and which
// sets their bits too.  Until the first full walk, and after a count of a
// place outside the table has changed, the tracking is off and the next
// encoding walks every slot.
struct MarkTracking {
    bool valid = false;
    std::vector<uint64_t> bits;                   // slots marked
    std::vector<uint64_t> next;                   // zero: the decoder's scratch bits
};
MarkTracking track;

// Sets the tracked bit of a slot to whether it is marked; without a branch,
// as whether a count is 0 changes from call to call.
inline void SetMarked(uint64_t* bits, uint32_t slot, bool marked) {
    const uint64_t bit = 1ULL << (slot & 63);
    bits[slot >> 6] = (bits[slot >> 6] & ~bit) | (static_cast<uint64_t>(marked) << (slot & 63));
}

// What a firing does to the counts, by transition number: each place of its
// arcs with what the firing adds to its count (modulo 2^64: an unsigned sum
// is exact whatever the sign) and its slot.  A firing walks this one array
// instead of the four lists of arcs, and keeps the tracking's bits as it
// goes, so that the next encoding need not look at its places again.
struct FiringStep {
    PLC* plc;
    unsigned long delta;
    uint32_t slot;
};
struct FiringProgram {
    const TRN* owner = nullptr;
    bool inTable = false;  // every place has a slot
    std::vector<FiringStep> steps;
};
std::vector<FiringProgram> programs;

// SetTestedCounts empties the marked places of the automaton and the
// tester: up to this many it looks at them all, past it it finds them in
// the tracking's bits.  The sanitizer build takes the bits for all but the
// smallest automata, so that the tests take both ways.
#ifdef ENGINE_CHECK_TRACKING
constexpr std::size_t kLookAtFly = 2;
#else
constexpr std::size_t kLookAtFly = 32;
#endif

// The places that the Buchi test reads, by slot of _tblPlc (built at need
// for the table cached last), and the counts that SetTestedCounts replaced.
struct TestedSlots {
    bool built = false;
    std::vector<uint32_t> tested;  // the slots of the places read, but for those below, in order
    std::vector<uint32_t> fly;     // the slots of the places of the automaton and the tester
    std::vector<std::pair<PLC*, unsigned long>> saved;
    // The contents that SetTestedCounts read, until RestoreTestedCounts,
    // and the offset of their first entry at or past flyBegin (their length
    // when there is none): what EncodeWithPlace reads of them starts there.
    const unsigned char* scanned = nullptr;
    std::size_t scannedLength = 0;
    std::size_t flyOffset = 0;
};
TestedSlots testedSlots;

// The slots whose counts may have changed since the enabledness pass last
// asked (engine::TakeChangedSlots): the places of the transitions fired or
// unfired since, and the slots that a decoding cleared or set.  Lost (every
// slot may have changed) until the first request, after a decoding that
// walked every slot, and once the log holds more than a walk of every slot
// would cost.  The places of the Buchi automaton and the tester, which the
// run sets directly, are not logged: the pass looks at those that
// transitions read every time.
struct ChangeLog {
    bool lost = true;
    std::size_t limit = 0;
    struct Firing {
        const TRN* trn;
        bool undo;          // the undo of a firing
        std::size_t slots;  // slots logged before it
    };
    std::vector<Firing> trns;
    std::vector<uint32_t> slots;
};
ChangeLog changes;

void LoseChanges() {
    changes.lost = true;
    changes.trns.clear();
    changes.slots.clear();
}

// A count of a place outside the table has changed: the next encoding
// walks every slot.
void StopTracking() {
    track.valid = false;
    engine::countBits = nullptr;
}

void ResetTracking() {
    track = MarkTracking();
    engine::countBits = nullptr;
    testedSlots = TestedSlots();
    changes = ChangeLog();
    programs.clear();
    engine::ForgetNodeKinds();
}

// The slot of a place of _tblPlc (its _slot, kept by CacheSlots), or
// kNoSlot for a place outside the table.
constexpr uint32_t kNoSlot = ~0u;
uint32_t SlotOf(const PLC* plc) {
    const uint32_t slot = plc->_slot;
    return slot < tableSlots[0].size() && tableSlots[0][slot] == plc ? slot : kNoSlot;
}

// Whether the bits are those of the current counts (the tracking is on).
bool Tracking() {
#ifdef ENGINE_CHECK_TRACKING
    // The sanitizer build checks every bit: a count written without
    // SetCount shows here, not as a wrong node later.
    if (track.valid)
        for (std::size_t i = 0; i < tableSlots[0].size(); ++i)
            if (((track.bits[i >> 6] >> (i & 63)) & 1) != (tableSlots[0][i]->_count != 0 ? 1u : 0u))
                engine::Fail("\nTracking: the count of slot %zu changed unnoted\n", i);
#endif
    return track.valid;
}

// Starts the tracking from the current counts of every slot.
void StartTracking() {
    const std::vector<PLC*>& slots = tableSlots[0];
    track.valid = true;
    track.bits.assign((slots.size() + 63) / 64, 0);
    engine::countBits = track.bits.data();
    engine::countSlots = slots.data();
    engine::countSlotCount = slots.size();
    track.next.assign(track.bits.size(), 0);
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i]->_count != 0)
            track.bits[i >> 6] |= 1ULL << (i & 63);
}

void CacheSlots() {
    ResetTracking();
    for (int k = 0; k < 2; ++k) {
        RADIX* table = k == 0 ? _tblPlc : _dupTblPlc;
        tableSlots[k].clear();
        if (table != nullptr)
            for (unsigned long i = 0; i < table->ptrCount; ++i)
                tableSlots[k].push_back(static_cast<PLC*>(RadixGet(table, i)));
    }
    for (std::size_t i = 0; i < tableSlots[0].size(); ++i)
        tableSlots[0][i]->_slot = static_cast<unsigned>(i);
    flySlots.assign(tableSlots[0].size(), 0);
    flyBits.assign((tableSlots[0].size() + 63) / 64, 0);
    flyBegin = tableSlots[0].size();
    flyEnd = 0;
    for (std::size_t i = 0; i < tableSlots[0].size(); ++i) {
        flySlots[i] = (tableSlots[0][i]->_flag & PLC_FLY) ? 1 : 0;
        if (flySlots[i] != 0) {
            flyBits[i >> 6] |= 1ULL << (i & 63);
            flyBegin = std::min(flyBegin, i);
            flyEnd = i + 1;
        }
    }
    std::size_t slots = std::max(tableSlots[0].size(), tableSlots[1].size());
    slotCodes.assign(slots, SlotCode{});
    for (std::size_t i = 0; i < slots; ++i)
        slotCodes[i].length = static_cast<unsigned char>(NumPut(static_cast<uint32_t>(i), slotCodes[i].bytes) -
                                                         slotCodes[i].bytes);
    // A slot takes at most its code, the count marker and the code of a
    // count; 8 bytes more for the last 8-byte store.
    encodeRoom.assign(slots * 13 + 9, 0);
}

// The slots of a table, or null for a table of no cache.
PLC* const* Slots(const RADIX* table) {
    if (table == _tblPlc && tableSlots[0].size() == table->ptrCount)
        return tableSlots[0].data();
    if (table == _dupTblPlc && tableSlots[1].size() == table->ptrCount)
        return tableSlots[1].data();
    return nullptr;
}

// Reads the code of a number at p, before end, and moves p past it; false
// when the bytes there are no code.  The codes of one and two bytes (the
// numbers below 16384: the slots of most nets) are read in line.
inline bool ScanCode(const unsigned char*& p, const unsigned char* end, uint32_t* value) {
    if (p < end && *p <= 128 && *p != 0) {
        *value = *p++ - 1u;
        return true;
    }
    // Two groups of 7 bits after the lead byte 132, the second not 0.
    if (end - p > 2 && *p == 132 && p[1] - 1u < 128 && p[2] - 2u < 127) {
        *value = static_cast<uint32_t>(p[2] - 1u) << 7 | (p[1] - 1u);
        p += 3;
        return true;
    }
    return NumScan(&p, end, value) != 0;
}

void CheckCount(unsigned long slot, unsigned long count) {
    if (count > UINT32_MAX)
        PtCountOverflow(slot, count);
}

}  // namespace

void EngReserve(unsigned long n) {
    if (n < _engBfSize)
        return;
    unsigned long size = n + n / 2 + 1;
    if (size > UINT32_MAX)
        engine::Fail("\nEngine buffer of %lu bytes\n", size);
    Deallocate(_engBuffer);
    _engBuffer = static_cast<unsigned char*>(YarraColla(size, 1));
    _engBfSize = static_cast<unsigned>(size);
}

void PtInit(BINARYFILE dat) {
    _nTrVisible = 0;
    for (AVLSET*& set : _ptSlpSet)
        set = nullptr;
    _plcAvlset = BalTrCreate(&plcBalTools);
    _tblTrn = static_cast<RADIX**>(YarraColla(_ingNofClasses, sizeof(RADIX*)));
    _trnAvlset = static_cast<AVLSET**>(YarraColla(_ingNofClasses, sizeof(AVLSET*)));
    _higher = static_cast<unsigned*>(YarraColla(_ingNofClasses, sizeof(unsigned)));
    for (uint32_t c = 0; c < _ingNofClasses; ++c)
        _trnAvlset[c] = BalTrCreate(&trnBalTools);
    _ptFlyPlc = nullptr;
    DatReader in(dat);
    ReadMarking(in);
    if (_onTheFly != 0) {
        if (_monPlInd >= _magNofPlaces)
            DatReader::Malformed("tester place");
        TUPLE* tuple = TupCons(1);
        ReadTester(in, tuple);
        ReadBuchi(in, tuple);
        TupDiscard(tuple);
    }
}

void PtLTSInit(void) {
    _nTrVisible = 0;
    for (AVLSET*& set : _ptSlpSet)
        set = nullptr;
    _plcAvlset = BalTrCreate(&plcBalTools);
    _tblTrn = static_cast<RADIX**>(YarraColla(1, sizeof(RADIX*)));
    _trnAvlset = static_cast<AVLSET**>(YarraColla(1, sizeof(AVLSET*)));
    _trnAvlset[0] = BalTrCreate(&trnBalTools);
    _higher = static_cast<unsigned*>(YarraColla(1, sizeof(unsigned)));
}

void PutInArc(TRN* trn, unsigned long weight, unsigned plIndex, TUPLE* tuple) {
    PutArc(trn, weight, plIndex, tuple, true);
}

void PutOutArc(TRN* trn, unsigned long weight, unsigned plIndex, TUPLE* tuple) {
    PutArc(trn, weight, plIndex, tuple, false);
}

void TrnReform(TRN* trn) {
    if (trn->_pureIn == nullptr || trn->_pureOut == nullptr)
        return;
    std::vector<TRARC*> inputs;
    for (LISTNODE* cell = trn->_pureIn->_first; cell != nullptr; cell = cell->_next)
        inputs.push_back(static_cast<TRARC*>(cell->_node));
    for (TRARC* input : inputs) {
        if (trn->_pureIn == nullptr || trn->_pureOut == nullptr)
            break;
        PLC* p = input->_plc;
        if (p->_lp._pureIn == nullptr || LstEmpty(p->_lp._pureIn) ||
            static_cast<PLARC*>(p->_lp._pureIn->_first->_node)->_trn != trn)
            continue;
        unsigned long in = input->_weight;
        TRARC* output = ArcTo(trn->_pureOut, p);
        unsigned long out = output->_weight;
        LstDelete(trn->_pureIn, input, TRUE);
        DropIfEmpty(&trn->_pureIn);
        LstDelFirst(p->_pureOut, TRUE);
        DropIfEmpty(&p->_pureOut);
        LstDelete(trn->_pureOut, output, FALSE);
        auto* placeOutput = static_cast<PLARC*>(LstDelFirst(p->_lp._pureIn, FALSE));
        DropIfEmpty(&trn->_pureOut);
        DropIfEmpty(&p->_lp._pureIn);
        if (in == out) {
            LstInsLast(NewList(&trn->_neutral, &trArcTools), output);
            LstInsLast(NewList(&p->_neutral, &plArcTools), placeOutput);
            continue;
        }
        Deallocate(output);
        Deallocate(placeOutput);
        if (in < out) {
            LstInsLast(NewList(&trn->_mostOut, &trDrcTools), TrDrcCons(p, in, out));
            LstInsLast(NewList(&p->_mostIn, &plDrcTools), PlDrcCons(trn, out, in));
        } else {
            LstInsLast(NewList(&trn->_mostIn, &trDrcTools), TrDrcCons(p, in, out));
            LstInsLast(NewList(&p->_mostOut, &plDrcTools), PlDrcCons(trn, out, in));
        }
    }
}

int TrnPrec(TRN* trn) {
    if (FdEqual(_lowTrn->_key, trn->_key)) {
        _higher[_hiClass] |= 4;
        LstInsLast(NewList(&_lowTrn->_ut._higher, &trnTools), trn);
    }
    return 0;
}

void SetLowTrn(TRN* trn) { _lowTrn = trn; }

void SetHiClass(unsigned cls) {
    _hiClass = cls;
    _higher[cls] &= ~4u;
}

int Lower(unsigned cls) { return (_higher[cls] & 4) != 0; }

void SetHigher(unsigned cls) { _higher[cls] |= 1; }

void SetSelfHigher(unsigned cls) { _higher[cls] |= 2; }

void PlcFill(void) {
    _tblPlc = RadixCreate(_plcAvlset->elCount, &plcTools);
    slotCounter = 0;
    BalTrApply(_plcAvlset, PlcToTbl);
    if (_ptSy) {
        int delAlg = _ptDelAlg;
        _ptDelAlg = 0;
        _dupTblPlc = RadixCopy(_tblPlc, TRUE);
        _ptDelAlg = delAlg;
    }
    BalTrDestroy(_plcAvlset, FALSE);
    _plcAvlset = nullptr;
    CacheSlots();
}

void TrnFill(void) {
    trnNumber = 0;
    for (trnClass = 0; trnClass < _ingNofClasses; ++trnClass) {
        _tblTrn[trnClass] = RadixCreate(_trnAvlset[trnClass]->elCount, &trnTools);
        slotCounter = 0;
        BalTrApply(_trnAvlset[trnClass], TrnToTbl);
        BalTrDestroy(_trnAvlset[trnClass], FALSE);
    }
    Deallocate(_trnAvlset);
    _trnAvlset = nullptr;
}

namespace {

// Moves the contents written in the room to the buffer (grown as needed),
// NUL-terminated; returns their length.
unsigned MoveEncoded(const unsigned char* start, const unsigned char* end, unsigned char** buf, unsigned* size) {
    const unsigned long length = static_cast<unsigned long>(end - start);
    if (length >= *size) {
        unsigned long grown = length + length / 2 + 1;
        Deallocate(*buf);
        *buf = static_cast<unsigned char*>(YarraColla(grown, 1));
        *size = static_cast<unsigned>(grown);
    }
    std::memcpy(*buf, start, length);
    (*buf)[length] = 0;
    return static_cast<unsigned>(length);
}

// PlcEncode of a table whose slots are cached: the contents written in one
// pass into the room (a slot's code is stored whether it is marked or not,
// and counts only when it is), then moved to the buffer.
unsigned EncodeCached(PLC* const* cached, unsigned long slots, unsigned char** buf, unsigned* size) {
    unsigned char* const start = encodeRoom.data();
    unsigned char* p = start;
    PLC* fly = nullptr;
    for (unsigned long i = 0; i < slots; ++i) {
        PLC* plc = cached[i];
        const unsigned long count = plc->_count;
        std::memcpy(p, &slotCodes[i], 8);
        if (count > 1) {
            CheckCount(i, count);
            p += slotCodes[i].length;
            *p++ = NUM_COUNT;
            p = NumPut(static_cast<uint32_t>(count - 2), p);
        } else {
            p += count * slotCodes[i].length;
        }
        fly = count != 0 && (plc->_flag & PLC_FLY) ? plc : fly;
    }
    _ptFlyPlc = fly;
    return MoveEncoded(start, p, buf, size);
}

// EncodeCached over the marked slots only, as the tracking knows them.
unsigned EncodeMarked(PLC* const* cached, unsigned char** buf, unsigned* size) {
    unsigned char* const start = encodeRoom.data();
    unsigned char* p = start;
    // In locals: the byte stores through p would otherwise reload them.
    const SlotCode* const codes = slotCodes.data();
    const uint64_t* const bits = track.bits.data();
    const std::size_t words = track.bits.size();
    for (std::size_t w = 0; w < words; ++w) {
        for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
            const std::size_t i = w * 64 + static_cast<unsigned>(__builtin_ctzll(word));
            const unsigned long count = cached[i]->_count;
            std::memcpy(p, &codes[i], 8);
            p += codes[i].length;
            if (count > 1) {
                CheckCount(i, count);
                *p++ = NUM_COUNT;
                p = NumPut(static_cast<uint32_t>(count - 2), p);
            }
        }
    }
    // The last marked place of the automaton and the tester.
    PLC* fly = nullptr;
    for (std::size_t w = flyEnd == 0 ? 0 : (flyEnd + 63) / 64; w-- > flyBegin / 64;)
        if (const uint64_t marked = bits[w] & flyBits[w]) {
            fly = cached[w * 64 + 63 - static_cast<unsigned>(__builtin_clzll(marked))];
            break;
        }
    _ptFlyPlc = fly;
    return MoveEncoded(start, p, buf, size);
}

}  // namespace

namespace {

__attribute__((noinline)) const FiringProgram& BuildProgram(const TRN* trn) {
    const std::size_t n = trn->_number;
    if (n >= programs.size())
        programs.resize(n + 1);
    FiringProgram& program = programs[n];
    program.owner = trn;
    program.inTable = true;
    program.steps.clear();
    auto add = [&](PLC* plc, unsigned long delta) {
        const uint32_t slot = SlotOf(plc);
        if (slot == kNoSlot)
            program.inTable = false;
        program.steps.push_back({plc, delta, slot});
    };
    auto arcs = [&](LIST* list, auto&& each) {
        if (list != nullptr)
            for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
                each(cell->_node);
    };
    arcs(trn->_pureIn, [&](void* a) { add(static_cast<TRARC*>(a)->_plc, 0UL - static_cast<TRARC*>(a)->_weight); });
    arcs(trn->_pureOut, [&](void* a) { add(static_cast<TRARC*>(a)->_plc, static_cast<TRARC*>(a)->_weight); });
    for (LIST* list : {trn->_mostIn, trn->_mostOut})
        arcs(list, [&](void* a) {
            const auto* arc = static_cast<TRDRC*>(a);
            add(arc->_plc, arc->_out - arc->_in);
        });
    return program;
}

inline const FiringProgram& ProgramOf(const TRN* trn) {
    const std::size_t n = trn->_number;
    if (n < programs.size() && programs[n].owner == trn)
        return programs[n];
    return BuildProgram(trn);
}

// Logs a firing, or the undo of one, for engine::TakeChangedSlots.
void LogFiring(const TRN* trn, bool undo) {
    if (!changes.lost) {
        // A firing and its undo, one right after the other (nothing logged
        // in between), leave every count as it was.
        if (!changes.trns.empty() && changes.trns.back().trn == trn && changes.trns.back().undo != undo &&
            changes.trns.back().slots == changes.slots.size())
            changes.trns.pop_back();
        else if (changes.trns.size() >= changes.limit)
            LoseChanges();
        else
            changes.trns.push_back({trn, undo, changes.slots.size()});
    }
}

// Adds each step's delta to its place's count (takes it away for the undo
// of a firing); with the tracking on, the places' bits follow.  A place
// outside the table turns the tracking off: the next encoding walks every
// slot.
template <bool kUndo>
void Move(const TRN* trn) {
    const FiringProgram& program = ProgramOf(trn);
    if (!program.inTable)
        StopTracking();
    if (track.valid) {
        uint64_t* const bits = track.bits.data();
        for (const FiringStep& step : program.steps) {
            const unsigned long count = kUndo ? step.plc->_count - step.delta : step.plc->_count + step.delta;
            step.plc->_count = count;
            SetMarked(bits, step.slot, count != 0);
        }
    } else {
        for (const FiringStep& step : program.steps)
            step.plc->_count = kUndo ? step.plc->_count - step.delta : step.plc->_count + step.delta;
    }
    LogFiring(trn, kUndo);
}

}  // namespace

void engine::Fire(const TRN* trn) { Move<false>(trn); }

void engine::Unfire(const TRN* trn) { Move<true>(trn); }

uint64_t* engine::countBits = nullptr;
PLC* const* engine::countSlots = nullptr;
std::size_t engine::countSlotCount = 0;

void engine::CountOutsideTable() { StopTracking(); }

unsigned PlcEncode(RADIX* table, unsigned char** buf, unsigned* size) {
    _ptFlyPlc = nullptr;
    unsigned long slots = table->ptrCount;
    PLC* const* cached = Slots(table);
    if (cached != nullptr && slots <= slotCodes.size()) {
        if (table != _tblPlc)
            return EncodeCached(cached, slots, buf, size);
        if (Tracking())
            return EncodeMarked(cached, buf, size);
        StartTracking();
        return EncodeCached(cached, slots, buf, size);
    }
    auto at = [&](unsigned long i) { return cached != nullptr ? cached[i] : static_cast<PLC*>(RadixGet(table, i)); };
    unsigned long length = 0;
    for (unsigned long i = 0; i < slots; ++i) {
        unsigned long count = at(i)->_count;
        if (count == 0)
            continue;
        CheckCount(i, count);
        length += NumLen(static_cast<uint32_t>(i));
        if (count != 1)
            length += 1 + NumLen(static_cast<uint32_t>(count - 2));
    }
    if (length >= *size) {
        unsigned long grown = length + length / 2 + 1;
        Deallocate(*buf);
        *buf = static_cast<unsigned char*>(YarraColla(grown, 1));
        *size = static_cast<unsigned>(grown);
    }
    unsigned char* p = *buf;
    for (unsigned long i = 0; i < slots; ++i) {
        PLC* plc = at(i);
        if (plc->_count == 0)
            continue;
        p = NumPut(static_cast<uint32_t>(i), p);
        if (plc->_count != 1) {
            *p++ = NUM_COUNT;
            p = NumPut(static_cast<uint32_t>(plc->_count - 2), p);
        }
        if (plc->_flag & PLC_FLY)
            _ptFlyPlc = plc;
    }
    *p = 0;
    return static_cast<unsigned>(length);
}

namespace {
unsigned long decodings = 0;
}  // namespace

unsigned long engine::Decodings() { return decodings; }

void PlcDecode(unsigned char* contents) {
    ++decodings;
    unsigned long slots = _tblPlc->ptrCount;
    PLC* const* cached = Slots(_tblPlc);
    auto at = [&](unsigned long i) { return cached != nullptr ? cached[i] : static_cast<PLC*>(RadixGet(_tblPlc, i)); };
    // With the tracking, only the counts that differ are written (and
    // logged): the places of the contents, then the places marked before
    // and not now.
    const bool tracked = cached != nullptr && Tracking();
    if (tracked && changes.slots.size() > changes.limit)
        LoseChanges();
    const bool logged = tracked && !changes.lost;
    if (!tracked) {
        for (unsigned long i = 0; i < slots; ++i)
            at(i)->_count = 0;
        LoseChanges();
    }
    _ptFlyPlc = nullptr;
    // In locals: the stores of counts would otherwise reload them.
    PLC* fly = nullptr;
    uint64_t* const next = track.next.data();
    const unsigned char* p = contents;
    const unsigned char* end = contents + std::strlen(reinterpret_cast<char*>(contents));
    while (p < end) {
        uint32_t slot = 0;
        if (!ScanCode(p, end, &slot) || slot >= slots)
            engine::Fail("\nPlcDecode: node contents out of range\n");
        unsigned long count = 1;
        if (*p == NUM_COUNT) {
            uint32_t code = 0;
            ++p;
            if (!ScanCode(p, end, &code))
                engine::Fail("\nPlcDecode: node contents out of range\n");
            count = code + 2UL;
        }
        PLC* plc = at(slot);
        if (tracked) {
            next[slot >> 6] |= 1ULL << (slot & 63);
            if (plc->_count != count) {
                plc->_count = count;
                if (logged)
                    changes.slots.push_back(slot);
            }
        } else {
            plc->_count = count;
        }
        if (count == 1 && (plc->_flag & PLC_FLY))
            fly = plc;
    }
    _ptFlyPlc = fly;
    if (tracked) {
        for (std::size_t w = 0; w < track.bits.size(); ++w) {
            for (uint64_t gone = track.bits[w] & ~track.next[w]; gone != 0; gone &= gone - 1) {
                const uint32_t slot = static_cast<uint32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(gone)));
                cached[slot]->_count = 0;
                if (logged)
                    changes.slots.push_back(slot);
            }
            track.bits[w] = track.next[w];
            track.next[w] = 0;
        }
    }
    if (!tracked && cached != nullptr)
        StartTracking();
}

bool engine::TakeChangedSlots(std::vector<uint32_t>& out) {
    bool known = !changes.lost && !tableSlots[0].empty();
    if (known) {
        for (const ChangeLog::Firing& firing : changes.trns) {
            const FiringProgram& program = ProgramOf(firing.trn);
            if (!program.inTable) {
                known = false;  // a place outside the table
                break;
            }
            for (const FiringStep& step : program.steps)
                out.push_back(step.slot);
        }
        if (known)
            out.insert(out.end(), changes.slots.begin(), changes.slots.end());
    }
    // A log longer than this costs more than a walk of every slot.
    changes.limit = 2 * tableSlots[0].size() + 16;
    changes.trns.clear();
    changes.slots.clear();
    changes.lost = false;
    return known;
}

namespace {

// A node's kind in its notes: not known yet, infinite or not.
constexpr unsigned char kNotInfinite = 0x10;
constexpr unsigned char kInfinite = 0x20;
static_assert((kNotInfinite | kInfinite) == engine::kKindMask, "the kinds are the notes' kind bits");

void SetKind(GRAPH* graph, unsigned long node, bool infinite) {
    unsigned char& note = engine::NodeNote(graph, node);
    note = static_cast<unsigned char>((note & ~engine::kKindMask) | (infinite ? kInfinite : kNotInfinite));
}

}  // namespace

bool engine::InfiniteNode(GRAPH* graph, unsigned long node) {
    const unsigned char kind = NodeNote(graph, node) & kKindMask;
    if (kind != 0)
        return kind == kInfinite;
    const PLC* fly = FlyPlaceOf(GphNode(graph, node));
    const bool infinite = fly != nullptr && (fly->_flag & PLC_INFINITE);
    SetKind(graph, node, infinite);
    return infinite;
}

void engine::NoteDecodedNode(GRAPH* graph, unsigned long node) {
    SetKind(graph, node, _ptFlyPlc != nullptr && (_ptFlyPlc->_flag & PLC_INFINITE));
}

PLC* engine::FlyPlaceOf(const unsigned char* contents) {
    const unsigned long slots = _tblPlc->ptrCount;
    PLC* const* cached = Slots(_tblPlc);
    auto at = [&](unsigned long i) { return cached != nullptr ? cached[i] : static_cast<PLC*>(RadixGet(_tblPlc, i)); };
    PLC* fly = nullptr;
    const unsigned char* p = contents;
    const unsigned char* end = contents + std::strlen(reinterpret_cast<const char*>(contents));
    while (p < end) {
        uint32_t slot = 0;
        if (!ScanCode(p, end, &slot) || slot >= slots)
            engine::Fail("\nPlcDecode: node contents out of range\n");
        // The slots increase: none after the last place of the automaton
        // and the tester is one.
        if (cached != nullptr && slot >= flyEnd)
            break;
        bool one = true;
        if (p < end && *p == NUM_COUNT) {
            uint32_t code = 0;
            ++p;
            if (!ScanCode(p, end, &code))
                engine::Fail("\nPlcDecode: node contents out of range\n");
            one = false;
        }
        if (one && (cached != nullptr ? flySlots[slot] != 0 : (at(slot)->_flag & PLC_FLY) != 0))
            fly = at(slot);
    }
    return fly;
}

namespace {


// One entry of node contents at p (before end): its slot and count.
const unsigned char* ScanEntry(const unsigned char* p, const unsigned char* end, uint32_t* slot, unsigned long* count) {
    if (!ScanCode(p, end, slot))
        engine::Fail("\nPlcDecode: node contents out of range\n");
    *count = 1;
    if (p < end && *p == NUM_COUNT) {
        uint32_t code = 0;
        ++p;
        if (!ScanCode(p, end, &code))
            engine::Fail("\nPlcDecode: node contents out of range\n");
        *count = code + 2UL;
    }
    return p;
}

}  // namespace

bool engine::TestsContents() {
    PLC* const* cached = Slots(_tblPlc);
    if (cached == nullptr || tableSlots[0].size() > slotCodes.size())
        return false;
    if (!testedSlots.built) {
        std::vector<PLC*> read;
        TestedPlaces(read);
        std::unordered_map<const PLC*, bool> wanted;
        for (PLC* plc : read)
            wanted.emplace(plc, true);
        testedSlots.tested.clear();
        testedSlots.fly.clear();
        for (std::size_t i = 0; i < tableSlots[0].size(); ++i) {
            PLC* plc = tableSlots[0][i];
            if (plc->_flag & PLC_FLY)
                testedSlots.fly.push_back(static_cast<uint32_t>(i));
            else if (wanted.count(plc) != 0)
                testedSlots.tested.push_back(static_cast<uint32_t>(i));
        }
        testedSlots.built = true;
    }
    return true;
}

void engine::SetTestedCounts(const unsigned char* contents, std::size_t length) {
    PLC* const* cached = tableSlots[0].data();
    const std::size_t slots = tableSlots[0].size();
    const std::vector<uint32_t>& tested = testedSlots.tested;
    const std::size_t many = tested.size();
    auto set = [&](uint32_t slot, unsigned long count) {
        PLC* plc = cached[slot];
        if (plc->_count != count) {
            testedSlots.saved.push_back({plc, plc->_count});
            engine::SetCount(plc, count);
        }
    };
    // The places of the automaton and the tester marked now are emptied
    // first (of many, the tracking knows which); the contents then set those
    // they mark.
    if (testedSlots.fly.size() > kLookAtFly && Tracking()) {
        const uint64_t* const bits = track.bits.data();
        for (std::size_t w = flyBegin / 64; w < (flyEnd + 63) / 64; ++w)
            for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
                const uint32_t slot = static_cast<uint32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(word)));
                if (flySlots[slot] != 0)
                    set(slot, 0);
            }
    } else {
        for (uint32_t slot : testedSlots.fly)
            set(slot, 0);
    }
    // The tested slots in order beside the entries of the contents (in
    // order too): those the contents leave out are empty.  Most entries are
    // neither tested nor of the automaton or the tester: passed over.
    constexpr uint32_t kNone = ~0u;
    std::size_t next = 0;
    uint32_t want = many != 0 ? tested[0] : kNone;
    const uint32_t firstFly = static_cast<uint32_t>(std::min(flyBegin, slots));
    const uint32_t stop = std::min(want, firstFly);
    std::size_t flyOffset = length;
    const unsigned char* p = contents;
    const unsigned char* end = contents + length;
    uint32_t bound = stop;
    while (p < end) {
        // An entry of one byte (a slot below 128 marked once) below the
        // bound: passed over at once.
        const unsigned lead = *p;
        if (lead <= 128 && lead - 1u < bound && (p + 1 == end || p[1] != NUM_COUNT)) {
            ++p;
            continue;
        }
        uint32_t slot = 0;
        unsigned long count = 0;
        const unsigned char* entry = p;
        p = ScanEntry(p, end, &slot, &count);
        if (slot >= slots)
            engine::Fail("\nPlcDecode: node contents out of range\n");
        if (slot < bound)
            continue;
        if (slot >= firstFly && flyOffset == length)
            flyOffset = static_cast<std::size_t>(entry - contents);
        for (; want < slot; want = ++next < many ? tested[next] : kNone)
            set(want, 0);
        if (want == slot) {
            set(slot, count);
            want = ++next < many ? tested[next] : kNone;
        } else if (flySlots[slot] != 0) {
            set(slot, count);
        }
        bound = flyOffset == length ? std::min(want, firstFly) : 0;
    }
    for (; next < many; ++next)
        set(tested[next], 0);
    testedSlots.scanned = contents;
    testedSlots.scannedLength = length;
    testedSlots.flyOffset = flyOffset;
}

void engine::RestoreTestedCounts() {
    // Newest first: a place set twice gets its first count back.
    for (auto it = testedSlots.saved.rbegin(); it != testedSlots.saved.rend(); ++it)
        engine::SetCount(it->first, it->second);
    testedSlots.saved.clear();
    testedSlots.scanned = nullptr;
}

unsigned engine::EncodeWithPlace(const unsigned char* contents, std::size_t length, PLC* place, bool marked,
                                 unsigned char** buf, unsigned* size) {
    PLC* const* cached = tableSlots[0].data();
    const std::size_t slots = tableSlots[0].size();
    const uint32_t at = SlotOf(place);
    if (at == kNoSlot)
        engine::Fail("\nEncodeWithPlace: a place outside the table\n");
    // Where the place's entry goes (its old entry, if any, is left out),
    // and the last place of the automaton or the tester marked.
    const unsigned char* const end = contents + length;
    const unsigned char* cut = end;
    const unsigned char* resume = end;
    std::size_t lastFly = slots;
    const unsigned char* p = contents;
    if (contents == testedSlots.scanned && length == testedSlots.scannedLength && at >= flyBegin) {
        // The contents that SetTestedCounts has read: their entries before
        // the first one at or past flyBegin hold neither the place nor a
        // place of the automaton or the tester.
        p = contents + testedSlots.flyOffset;
    }
    // Entries of one byte (a slot below 128 marked once) before both the
    // place and the places of the automaton and the tester are copied as
    // they are: passed over at once.
    const uint32_t below = static_cast<uint32_t>(std::min<std::size_t>(at, flyBegin));
    while (p < end) {
        const unsigned lead = *p;
        if (lead <= 128 && lead - 1u < below && (p + 1 == end || p[1] != NUM_COUNT)) {
            ++p;
            continue;
        }
        const unsigned char* entry = p;
        uint32_t slot = 0;
        unsigned long count = 0;
        p = ScanEntry(p, end, &slot, &count);
        if (slot >= slots)
            engine::Fail("\nPlcDecode: node contents out of range\n");
        if (cut == end && slot >= at) {
            cut = entry;
            resume = slot == at ? p : entry;
        }
        if (slot >= flyEnd && cut != end)
            break;
        if (flySlots[slot] != 0 && slot != at)
            lastFly = slot;
    }
    if (marked && (place->_flag & PLC_FLY) && (lastFly == slots || lastFly < at))
        _ptFlyPlc = place;
    else
        _ptFlyPlc = lastFly == slots ? nullptr : cached[lastFly];
    const std::size_t before = static_cast<std::size_t>(cut - contents);
    const std::size_t after = static_cast<std::size_t>(end - resume);
    const unsigned code = marked ? slotCodes[at].length : 0;
    const unsigned long total = before + code + after;
    if (total >= *size) {
        unsigned long grown = total + total / 2 + 1;
        Deallocate(*buf);
        *buf = static_cast<unsigned char*>(YarraColla(grown, 1));
        *size = static_cast<unsigned>(grown);
    }
    // The contents of a marking without tokens may come without storage
    // (an empty vector's data): nothing is copied from them then.
    unsigned char* out = *buf;
    if (before != 0)
        std::memcpy(out, contents, before);
    out += before;
    std::memcpy(out, slotCodes[at].bytes, code);
    out += code;
    if (after != 0)
        std::memcpy(out, resume, after);
    out[after] = 0;
    return static_cast<unsigned>(total);
}

int PlcIniFlag(PLC* plc) {
    plc->_flag &= ~(PLC_DEAD | PLC_TDEAD);
    return 0;
}

int PlcAOClean(PLC* plc) {
    if (plc->_up._orPredAnd != nullptr)
        LstDestroy(plc->_up._orPredAnd, FALSE);
    plc->_up._orPredAnd = nullptr;
    return 0;
}

void PtRelease(void) {
    engine::ReleaseBuchiState();
    engine::ReleaseEnabledness();
    engine::ReleaseWalks();
    if (_plcAvlset != nullptr)
        BalTrDestroy(_plcAvlset, TRUE);
    _plcAvlset = nullptr;
    if (_trnAvlset != nullptr) {
        for (uint32_t c = 0; c < _ingNofClasses; ++c)
            if (_trnAvlset[c] != nullptr)
                BalTrDestroy(_trnAvlset[c], TRUE);
        Deallocate(_trnAvlset);
        _trnAvlset = nullptr;
    }
    if (_tblTrn != nullptr) {
        for (uint32_t c = 0; c < _ingNofClasses; ++c)
            if (_tblTrn[c] != nullptr)
                RadixDestroy(_tblTrn[c], TRUE);
        Deallocate(_tblTrn);
        _tblTrn = nullptr;
    }
    if (_tblPlc != nullptr)
        RadixDestroy(_tblPlc, TRUE);
    _tblPlc = nullptr;
    if (_dupTblPlc != nullptr) {
        // The copies were made without the deletion algorithm's lists (their
        // union holds the table index): discard them the same way.
        const int delAlg = _ptDelAlg;
        _ptDelAlg = 0;
        RadixDestroy(_dupTblPlc, TRUE);
        _ptDelAlg = delAlg;
    }
    _dupTblPlc = nullptr;
    CacheSlots();
    Deallocate(_higher);
    _higher = nullptr;
    for (AVLSET*& set : _ptSlpSet) {
        if (set != nullptr)
            BalTrDestroy(set, TRUE);
        set = nullptr;
    }
    _ptFlyPlc = nullptr;
    buPlc = nullptr;
    _nTrVisible = 0;
}

// ---- outputs: LTS text, binary net, instance net; random numbers ----

namespace {

char* ltsBase = nullptr;  // base name of the LTS being written
uint32_t ptTerm = 0;

[[noreturn]] void CannotOpen(const char* text, const char* name, int status) {
    std::fprintf(_err, text, name);
    ErrnoOutput(_err);
    Exit(status);
}

unsigned long TransitionCount() {
    unsigned long n = 0;
    for (uint32_t c = 0; c < _ingNofClasses; ++c)
        n += _trnAvlset != nullptr ? _trnAvlset[c]->elCount : _tblTrn[c]->ptrCount;
    return n;
}

// Walks of the per-class transition sets in class-then-key order.
FILE* zelStream = nullptr;
unsigned long zelPosition = 0;

int ZelSymbol(TRN* trn) {
    ++zelPosition;
    if (trn->_flag & TRN_VISIBLE)
        InsOutput(zelPosition, trn->_key, zelStream, 0);
    return 0;
}

void PutWordTo(BINARYFILE file, uint32_t word) {
    unsigned char bytes[4];
    engine::PutWord(bytes, word);
    WriteBytes(bytes, 4, file);
}

BINARYFILE keyFile = -1;

int KeyOut(void* element) {
    // Places and transitions both begin with their key.
    unsigned char* key = *static_cast<unsigned char**>(element);
    if (key == nullptr)
        engine::Fail("\nPtOutput: the keys have been released\n");
    unsigned long length = DataLen(key);
    PutWordTo(keyFile, static_cast<uint32_t>(length));
    WriteBytes(key, length, keyFile);
    return 0;
}

FILE* vosStream = nullptr;
unsigned long vosPosition = 0;

int VosTransition(TRN* trn) {
    trn->_number = vosPosition;
    InsOutput(++vosPosition, trn->_key, vosStream, 1);
    return 0;
}

void VosArcs(FILE* file, unsigned long place, LIST* list, bool drc, bool into) {
    if (list == nullptr)
        return;
    for (LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
        TRN* trn;
        unsigned long weight;
        if (drc) {
            auto* arc = static_cast<PLDRC*>(cell->_node);
            trn = arc->_trn;
            weight = into ? arc->_in : arc->_out;
        } else {
            auto* arc = static_cast<PLARC*>(cell->_node);
            trn = arc->_trn;
            weight = arc->_weight;
        }
        if (into)
            std::fprintf(file, "%lu<%luw%lu\n", trn->_number + 1, place, weight);
        else
            std::fprintf(file, "%lu>%luw%lu\n", place, trn->_number + 1, weight);
    }
}

}  // namespace

void LTSBegin(char* name, int separate) {
    Deallocate(ltsBase);
    ltsBase = StrCp(name);
    char* lts = FileName(name, "lts");
    _zelFile = std::fopen(lts, "w");
    if (_zelFile == nullptr)
        CannotOpen("\nCannot open empty file %s for writing\n", lts, 11);
    Deallocate(lts);
    _zelArcFile = _zelFile;
    if (separate) {
        char* arc = FileName(name, "arc");
        _zelArcFile = std::fopen(arc, "w+");
        if (_zelArcFile == nullptr)
            CannotOpen("\nCannot open empty file %s for reading and writing\n", arc, 11);
        Deallocate(arc);
    }
    // Room for the five header lines, written over by LTSEnd.
    std::fprintf(_zelFile, "%59s\n%59s\n", "", "");
    std::fprintf(_zelFile, "HISTORY |created by %s|\nEND_HEADER\nSYMBOLS\n0 i\n", myName != nullptr ? myName : "");
}

void PtZelOutput(void) {
    zelStream = _zelFile;
    zelPosition = 0;
    for (uint32_t c = 0; c < _ingNofClasses; ++c)
        BalTrApply(_trnAvlset[c], ZelSymbol);
    std::fputs("END_SYMBOLS\nARCS\n", _zelFile);
}

void LTSEnd(void) {
    unsigned long symbols;
    if (_zelArcFile == _zelFile) {
        symbols = 1 + TransitionCount();
    } else {
        DelZelNames(1);
        symbols = (_zelTree != nullptr ? _zelTree->elCount : 0) + 1;
        if (_zelTree != nullptr)
            BalTrDestroy(_zelTree, TRUE);
        _zelTree = nullptr;
        std::fputs("END_SYMBOLS\nARCS\n", _zelFile);
        std::rewind(_zelArcFile);
        char* line = static_cast<char*>(Etacolla(8192));
        unsigned size = 8192;
        for (;;) {
            int more = BruteReadln(&line, &size, _zelArcFile);
            // At the end BruteReadln leaves an empty buffer, or a last line
            // that it has given a newline.
            if (line[0] != '\0')
                std::fputs(line, _zelFile);
            if (!more)
                break;
        }
        Deallocate(line);
        std::fclose(_zelArcFile);
        char* arc = FileName(ltsBase, "arc");
        std::remove(arc);
        Deallocate(arc);
    }
    std::fputs("END_ARCS\nNODES\nEND_NODES\nEND_LTS\n", _zelFile);
    GRAPH* g = _graph[0];
    unsigned long root = g != nullptr && g->glob[GW_NODES] != 0 ? GphOrdinal(g, GphStart(g)) : 0;
    std::rewind(_zelFile);
    std::fprintf(_zelFile, "LTS |B|\nROOT |%lu|\nNODE_COUNT |%lu|\nARC_COUNT |%lu|\nSYMBOL_COUNT |%lu|", root,
                 g != nullptr ? static_cast<unsigned long>(g->glob[GW_NODES]) : 0UL,
                 g != nullptr ? static_cast<unsigned long>(g->glob[GW_ARROWS]) : 0UL, symbols);
    std::fclose(_zelFile);
    _zelFile = nullptr;
    _zelArcFile = nullptr;
}

void LTSOutput(GRAPH* graph) {
    char* name = FileName(graph->name, "lts");
    FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        std::fprintf(_err, "\nCannot open file %s for writing\n", name);
        std::fflush(_err);
        Exit(2);
    }
    Deallocate(name);
    const char* program = myName != nullptr ? myName : "";
    if (graph->glob[GW_NODES] == 0) {
        std::fprintf(file,
                     "LTS |B|\nROOT |0|\nNODE_COUNT |1|\nARC_COUNT |0|\nSYMBOL_COUNT |0|\nHISTORY |created by %s|\n"
                     "END_HEADER\nSYMBOLS\nEND_SYMBOLS\nARCS\nEND_ARCS\nNODES\nEND_NODES\nEND_LTS\n",
                     program);
        std::fclose(file);
        return;
    }
    std::vector<ACTION*> symbols;
    if (_iAction != nullptr)
        symbols.push_back(_iAction);
    if (_actList != nullptr)
        for (LISTNODE* cell = _actList->_first; cell != nullptr; cell = cell->_next) {
            auto* action = static_cast<ACTION*>(cell->_node);
            if (action != _iAction && !action->hidden)
                symbols.push_back(action);
        }
    std::fprintf(file,
                 "LTS |B|\nROOT |%lu|\nNODE_COUNT |%lu|\nARC_COUNT |%lu|\nSYMBOL_COUNT |%u|\nHISTORY |created by %s|\n"
                 "END_HEADER\nSYMBOLS\n",
                 static_cast<unsigned long>(GphOrdinal(graph, GphStart(graph))),
                 static_cast<unsigned long>(graph->glob[GW_NODES]), static_cast<unsigned long>(graph->glob[GW_ARROWS]),
                 static_cast<unsigned>(symbols.size()), program);
    for (ACTION* action : symbols)
        std::fprintf(file, "%u %s\n", action->number, action->name);
    std::fputs("END_SYMBOLS\nARCS\n", file);
    bool symmetries = (graph->glob[GW_FLAGS] & GF_SYMM) != 0;
    for (uint32_t ordinal = 0; ordinal < graph->glob[GW_NODES]; ++ordinal) {
        unsigned long node = GphId(graph, ordinal);
        uint32_t count = GphAwCount(graph, node);
        if (count == 0 || count == TULM_NONE)
            continue;
        unsigned long aw = 0, succ = 0;
        GphFlFirst(graph, node, &aw, &succ);
        for (uint32_t k = 0; k < count; ++k) {
            if (k > 0)
                GphFlNext(graph, &aw, &succ);
            const unsigned char* label = GphArrow(graph, aw);
            unsigned long value = NumGet(&label);
            bool odd = false;
            if (symmetries) {
                odd = (value & 1) != 0;
                value >>= 1;
            }
            auto* action = _arpFoldings != nullptr && value < _arpFoldings->ptrCount
                               ? static_cast<ACTION*>(RadixGet(_arpFoldings, value))
                               : nullptr;
            std::fprintf(file, "%lu %lu %u", static_cast<unsigned long>(ordinal),
                         static_cast<unsigned long>(GphOrdinal(graph, succ)), action != nullptr ? action->number : 0u);
            if (odd)
                std::fputs(" -- arc explained by the state equivalence relation", file);
            std::fputc('\n', file);
        }
    }
    std::fputs("END_ARCS\nNODES\nEND_NODES\nEND_LTS\n", file);
    std::fclose(file);
}

void PtOutput(BINARYFILE file) {
    if (_plcAvlset == nullptr || _trnAvlset == nullptr)
        engine::Fail("\nPtOutput: the net tables have been filled\n");
    keyFile = file;
    PutWordTo(file, static_cast<uint32_t>(_plcAvlset->elCount));
    BalTrApply(_plcAvlset, KeyOut);
    PutWordTo(file, static_cast<uint32_t>(TransitionCount()));
    for (uint32_t c = 0; c < _ingNofClasses; ++c)
        BalTrApply(_trnAvlset[c], KeyOut);
    keyFile = -1;
}

void PtVosOutput(char* base) {
    char* name = FileName(base, "ll_net");
    FILE* file = std::fopen(name, "w");
    if (file == nullptr)
        CannotOpen("\nCannot open empty file %s for writing\n", name, 12);
    Deallocate(name);
    std::fputs("VOS\nPetriBox\nFORMAT_N\nPL\n", file);
    unsigned long places = _tblPlc->ptrCount;
    bool keep = (_onTheFly & FLY_BUCHI) || (_ptSy && _ptVerbose);
    for (unsigned long i = 0; i < places; ++i) {
        PLC* plc = static_cast<PLC*>(RadixGet(_tblPlc, i));
        std::fprintf(file, "%lu\"", i + 1);
        PlKeyOut(plc->_key, file, 1);
        std::fprintf(file, "\"0@0M%lum%luk-1\n", plc->_count, plc->_count);
        if (!keep) {
            Deallocate(plc->_key);
            plc->_key = nullptr;
        }
    }
    std::fputs("TR\n", file);
    vosStream = file;
    vosPosition = 0;
    for (uint32_t c = 0; c < _ingNofClasses; ++c)
        BalTrApply(_trnAvlset[c], VosTransition);
    std::fputs("TP\n", file);
    for (unsigned long i = 0; i < places; ++i) {
        PLC* plc = static_cast<PLC*>(RadixGet(_tblPlc, i));
        if (plc->_flag & PLC_BUCHI)
            continue;
        VosArcs(file, i + 1, plc->_lp._pureIn, false, true);
        VosArcs(file, i + 1, plc->_neutral, false, true);
        VosArcs(file, i + 1, plc->_mostIn, true, true);
        VosArcs(file, i + 1, plc->_mostOut, true, true);
    }
    std::fputs("PT\n", file);
    for (unsigned long i = 0; i < places; ++i) {
        PLC* plc = static_cast<PLC*>(RadixGet(_tblPlc, i));
        if (plc->_flag & PLC_BUCHI)
            continue;
        VosArcs(file, i + 1, plc->_pureOut, false, false);
        VosArcs(file, i + 1, plc->_neutral, false, false);
        VosArcs(file, i + 1, plc->_mostIn, true, false);
        VosArcs(file, i + 1, plc->_mostOut, true, false);
    }
    if (std::fclose(file) != 0)
        engine::Stop(12, "\nCannot write the net file of %s\n", base);
}

void PtSRandom(unsigned seed) { ptTerm = seed; }

unsigned PtTerm(void) { return ptTerm; }

unsigned PtRandom(unsigned domSize) {
    ptTerm = ptTerm * 1103515245u + 12345u;
    return static_cast<unsigned>((static_cast<uint64_t>(ptTerm) * domSize) >> 32);
}
