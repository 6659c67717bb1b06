// The net records' constructors, copies, discards and comparisons, and the
// tool tables through which lists, AVL sets and radix tables handle them.
// The union of a record is read as the one of the current reduction mode.
#include <cstring>

#include "alloc.h"
#include "fileaux.h"
#include "inst.h"
#include "plainnet.h"

namespace {

// Allocates one T through YarraColla with count 1 and size sizeof(T). The constructors below set
// only the fields they are given, so every other field is whatever that allocation leaves.
template <typename T>
T* New() {
    return static_cast<T*>(YarraColla(1, sizeof(T)));
}

// A null list stays null. The flag goes to LstCopy as TRUE or FALSE: arc lists pass true, while
// lists that only point at other places or transitions pass false. DestroyList is called with the
// same choices, so a copy and its discard agree on what they own.
LIST* CopyList(LIST* list, bool elements) { return list != nullptr ? LstCopy(list, elements ? TRUE : FALSE) : nullptr; }

// Tolerates a null list, since a record leaves any of its lists unset until an arc is added.
void DestroyList(LIST* list, bool elements) {
    if (list != nullptr)
        LstDestroy(list, elements ? TRUE : FALSE);
}

// A three-way comparison that does not subtract, because an unsigned difference would wrap:
// Order(2, 5) gives -1, not a huge positive number.
int Order(unsigned long a, unsigned long b) { return a < b ? -1 : a > b ? 1 : 0; }

// These adapters turn the typed copy, discard and compare functions into the void* signatures that
// the tool tables hold. One instance is made for each record type.
template <typename T, T* (*Copy)(T*)>
void* CopyTool(void* element) {
    return Copy(static_cast<T*>(element));
}
template <typename T, void (*Discard)(T*)>
void DiscardTool(void* element) {
    Discard(static_cast<T*>(element));
}
// The key arrives as const void*, but the compare functions take non-const pointers, so the const
// is cast away here.
template <typename T, typename K, int (*Compare)(T*, K*)>
int CompareTool(void* element, const void* key) {
    return Compare(static_cast<T*>(element), static_cast<K*>(const_cast<void*>(key)));
}

}  // namespace

PLC* PlcCons(void) { return New<PLC>(); }

// Copies the pointer array, not the states it names. For many = 3, 3 * sizeof(PLC*) bytes are
// copied. For many = 0, _states is null and states is never read, so it may be null.
BUNEXT* BuNextCons(PLC* const* states, unsigned long many) {
    BUNEXT* next = New<BUNEXT>();
    next->_many = many;
    next->_states = many != 0 ? static_cast<PLC**>(YarraColla(many, sizeof(PLC*))) : nullptr;
    if (many != 0)
        std::memcpy(next->_states, states, many * sizeof(PLC*));
    return next;
}

namespace {

// Accepts null, because a Buchi place may have no successor record. The array is freed before the
// record that holds it.
void BuNextDiscard(BUNEXT* next) {
    if (next == nullptr)
        return;
    Deallocate(next->_states);
    Deallocate(next);
}

}  // namespace

// The _lp union is read by the PLC_BUCHI flag: a Buchi place holds _next and has no arc lists. The
// _up union is chosen by the globals _ptDelAlg and then _ptSy. A copy must therefore be discarded
// under the same mode it was made in.
PLC* PlcCopy(PLC* plc) {
    PLC* copy = New<PLC>();
    copy->_count = plc->_count;
    copy->_flag = plc->_flag;
    copy->_key = plc->_key != nullptr ? DataCopy(plc->_key) : nullptr;
    if (plc->_flag & PLC_BUCHI) {
        copy->_lp._next = plc->_lp._next != nullptr ? BuNextCons(plc->_lp._next->_states, plc->_lp._next->_many) : nullptr;
    } else {
        copy->_lp._pureIn = CopyList(plc->_lp._pureIn, true);
        copy->_pureOut = CopyList(plc->_pureOut, true);
        copy->_neutral = CopyList(plc->_neutral, true);
        copy->_mostIn = CopyList(plc->_mostIn, true);
        copy->_mostOut = CopyList(plc->_mostOut, true);
    }
    // _ptDelAlg is checked first, so when both modes are set the list wins over the index. The
    // list's elements are shared, not copied.
    if (_ptDelAlg)
        copy->_up._orPredAnd = CopyList(plc->_up._orPredAnd, false);
    else if (_ptSy)
        copy->_up._ind = plc->_up._ind;
    return copy;
}

// Frees exactly what PlcCopy built under the same flags. Under _ptSy the union holds only an index
// and needs nothing freed. plc must not be null.
void PlcDiscard(PLC* plc) {
    Deallocate(plc->_key);
    if (plc->_flag & PLC_BUCHI) {
        BuNextDiscard(plc->_lp._next);
    } else {
        DestroyList(plc->_lp._pureIn, true);
        DestroyList(plc->_pureOut, true);
        DestroyList(plc->_neutral, true);
        DestroyList(plc->_mostIn, true);
        DestroyList(plc->_mostOut, true);
    }
    if (_ptDelAlg)
        DestroyList(plc->_up._orPredAnd, false);
    Deallocate(plc);
}

// Place keys are compared with BTupComp, while transition keys below use InsComp.
int PlcKeyCmp(PLC* plc, unsigned char* key) { return BTupComp(plc->_key, key); }

TRN* TrnCons(void) { return New<TRN>(); }

// _block is a run of numbers ending in TULM_NONE, and the copy includes that terminator. For {4,
// 7, TULM_NONE}, n ends at 2 and 3 words are copied.
TRN* TrnCopy(TRN* trn) {
    TRN* copy = New<TRN>();
    copy->_key = trn->_key != nullptr ? DataCopy(trn->_key) : nullptr;
    copy->_number = trn->_number;
    copy->_flag = trn->_flag;
    if (trn->_block != nullptr) {
        std::size_t n = 0;
        while (trn->_block[n] != TULM_NONE)
            ++n;
        copy->_block = static_cast<unsigned*>(Etacolla((n + 1) * sizeof(unsigned)));
        std::memcpy(copy->_block, trn->_block, (n + 1) * sizeof(unsigned));
    }
    copy->_pureIn = CopyList(trn->_pureIn, true);
    copy->_pureOut = CopyList(trn->_pureOut, true);
    copy->_neutral = CopyList(trn->_neutral, true);
    copy->_mostIn = CopyList(trn->_mostIn, true);
    copy->_mostOut = CopyList(trn->_mostOut, true);
    // Three modes share _ut: deletion-algorithm lists (shared elements), a plain number under
    // _ptStub, or the _higher list of transitions (shared, not copied).
    if (_ptDelAlg) {
        copy->_ut._t._plcPredAO = CopyList(trn->_ut._t._plcPredAO, false);
        copy->_ut._t._orStrongPredAO = CopyList(trn->_ut._t._orStrongPredAO, false);
        copy->_ut._t._orWeakPredAO = CopyList(trn->_ut._t._orWeakPredAO, false);
        copy->_ut._t._nOrSucc = trn->_ut._t._nOrSucc;
        copy->_ut._t._dupNOrSucc = trn->_ut._t._dupNOrSucc;
        copy->_ut._t._binOr = trn->_ut._t._binOr;
    } else if (_ptStub) {
        copy->_ut._n = trn->_ut._n;
    } else {
        copy->_ut._higher = CopyList(trn->_ut._higher, false);
    }
    return copy;
}

// Follows TrnCopy's choice of _ut member. Under _ptStub, _ut holds no storage to free.
void TrnDiscard(TRN* trn) {
    Deallocate(trn->_key);
    Deallocate(trn->_block);
    DestroyList(trn->_pureIn, true);
    DestroyList(trn->_pureOut, true);
    DestroyList(trn->_neutral, true);
    DestroyList(trn->_mostIn, true);
    DestroyList(trn->_mostOut, true);
    if (_ptDelAlg) {
        DestroyList(trn->_ut._t._plcPredAO, false);
        DestroyList(trn->_ut._t._orStrongPredAO, false);
        DestroyList(trn->_ut._t._orWeakPredAO, false);
    } else if (!_ptStub) {
        DestroyList(trn->_ut._higher, false);
    }
    Deallocate(trn);
}

int TrnKeyCmp(TRN* trn, unsigned char* key) { return InsComp(trn->_key, key); }

// An arc only records its other end and weight; it does not own the node it points to.
PLARC* PlArcCons(TRN* trn, unsigned long weight) {
    auto* arc = New<PLARC>();
    arc->_trn = trn;
    arc->_weight = weight;
    return arc;
}

PLDRC* PlDrcCons(TRN* trn, unsigned long in, unsigned long out) {
    auto* arc = New<PLDRC>();
    arc->_trn = trn;
    arc->_in = in;
    arc->_out = out;
    return arc;
}

TRARC* TrArcCons(PLC* plc, unsigned long weight) {
    auto* arc = New<TRARC>();
    arc->_plc = plc;
    arc->_weight = weight;
    return arc;
}

TRDRC* TrDrcCons(PLC* plc, unsigned long in, unsigned long out) {
    auto* arc = New<TRDRC>();
    arc->_plc = plc;
    arc->_in = in;
    arc->_out = out;
    return arc;
}

BINOR* BinOrCons(TRN* trn) {
    auto* link = New<BINOR>();
    link->_flag = 3;
    link->_trn = trn;
    return link;
}

// A copied arc points at the same place or transition as the original.
PLARC* PlArcCopy(PLARC* arc) { return PlArcCons(arc->_trn, arc->_weight); }
PLDRC* PlDrcCopy(PLDRC* arc) { return PlDrcCons(arc->_trn, arc->_in, arc->_out); }
TRARC* TrArcCopy(TRARC* arc) { return TrArcCons(arc->_plc, arc->_weight); }
TRDRC* TrDrcCopy(TRDRC* arc) { return TrDrcCons(arc->_plc, arc->_in, arc->_out); }

// Plain assignment, so the copy keeps the original's current _flag, which need not be the 3 set by
// BinOrCons.
BINOR* BinOrCopy(BINOR* link) {
    auto* copy = New<BINOR>();
    *copy = *link;
    return copy;
}

// Only weights are compared, so two arcs of equal weight give 0 whatever their ends.
int PlArcCompare(PLARC* arc, PLARC* key) { return Order(arc->_weight, key->_weight); }
int TrArcCompare(TRARC* arc, TRARC* key) { return Order(arc->_weight, key->_weight); }

namespace {
// Orders first by _in, then by _out. For (2, 5) against (2, 3), the _in values tie and 5 > 3 gives
// 1.
template <typename Drc>
int DrcOrder(const Drc* arc, const Drc* key) {
    int c = Order(arc->_in, key->_in);
    return c != 0 ? c : Order(arc->_out, key->_out);
}
}  // namespace

int PlDrcCompare(PLDRC* arc, PLDRC* key) { return DrcOrder(arc, key); }
int TrDrcCompare(TRDRC* arc, TRDRC* key) { return DrcOrder(arc, key); }

// Arcs and links own nothing, so plain Deallocate discards them. Places and transitions need their
// discard functions to free their lists and keys too.
const TOOLS plcTools = {CopyTool<PLC, PlcCopy>, DiscardTool<PLC, PlcDiscard>};
const TOOLS trnTools = {CopyTool<TRN, TrnCopy>, DiscardTool<TRN, TrnDiscard>};
const TOOLS plArcTools = {CopyTool<PLARC, PlArcCopy>, Deallocate};
const TOOLS plDrcTools = {CopyTool<PLDRC, PlDrcCopy>, Deallocate};
const TOOLS trArcTools = {CopyTool<TRARC, TrArcCopy>, Deallocate};
const TOOLS trDrcTools = {CopyTool<TRDRC, TrDrcCopy>, Deallocate};
const TOOLS binOrTools = {CopyTool<BINOR, BinOrCopy>, Deallocate};

// Place and transition sets compare a record with a raw key (unsigned char*), while arc sets
// compare one arc record with another. The fourth tool is left null in every table.
const BALTOOLS plcBalTools = {CopyTool<PLC, PlcCopy>, DiscardTool<PLC, PlcDiscard>,
                              CompareTool<PLC, unsigned char, PlcKeyCmp>, nullptr};
const BALTOOLS trnBalTools = {CopyTool<TRN, TrnCopy>, DiscardTool<TRN, TrnDiscard>,
                              CompareTool<TRN, unsigned char, TrnKeyCmp>, nullptr};
const BALTOOLS plArcBalTools = {CopyTool<PLARC, PlArcCopy>, Deallocate, CompareTool<PLARC, PLARC, PlArcCompare>,
                                nullptr};
const BALTOOLS plDrcBalTools = {CopyTool<PLDRC, PlDrcCopy>, Deallocate, CompareTool<PLDRC, PLDRC, PlDrcCompare>,
                                nullptr};
const BALTOOLS trArcBalTools = {CopyTool<TRARC, TrArcCopy>, Deallocate, CompareTool<TRARC, TRARC, TrArcCompare>,
                                nullptr};
const BALTOOLS trDrcBalTools = {CopyTool<TRDRC, TrDrcCopy>, Deallocate, CompareTool<TRDRC, TRDRC, TrDrcCompare>,
                                nullptr};
