// The successor driver: enabledness, the firing of the enabled transitions
// of the current state in plain, precedence, stubborn-set and sleep-set
// mode, the graph update of the expanded node, and the stop conditions of
// the on-the-fly checks.
//
// The per-transition functions are applied over a class table with
// RadixApply, which stops at the first nonzero result; a null slot ends a
// walk.  The flag bits 1 to 16 of the transitions are valid from one
// enabledness pass to the next.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <vector>

#include "alloc.h"
#include "fileaux.h"
#include "inst.h"
#include "internal.h"
#include "plainnet.h"
#include "productkit.h"
#include "walk.h"

// Settings.
int _ptStub = 0;
int _ptDelAlg = 0;
int _ptSleep = 0;
int _ptCFFD = 0;
int _ptSy = 0;
int _ptLazy = 0;
int _ptDefVis = 0;
int _ptTryAgain = 0;
int _trRnd = 0;
int _plRnd = 0;
unsigned _ptVerbose = 0;

// Tables.
AVLSET* _plcAvlset = nullptr;
AVLSET** _trnAvlset = nullptr;
RADIX* _tblPlc = nullptr;
RADIX* _dupTblPlc = nullptr;
RADIX** _tblTrn = nullptr;
unsigned* _higher = nullptr;
unsigned long _nTrVisible = 0;

// Working globals.
uint32_t _awCount = 0;
uint32_t _awFirst = TULM_NONE;
uint32_t _ndFirst = TULM_NONE;
uint32_t _ndAddr = TULM_NONE;
uint32_t _awAddr = TULM_NONE;
unsigned long _ptECnt = 0;
unsigned long _ptInvisCnt = 0;
TRN* ptFirst = nullptr;
TRN* ptInvFirst = nullptr;
unsigned _ptClass = 0;
unsigned long _ptBest = 0;
int _ptRecurs = 0;
AVLSET* _ptSlpSet[4] = {nullptr, nullptr, nullptr, nullptr};
PLC* _ptFlyPlc = nullptr;
PLC* buPlc = nullptr;
TRN* ptTrn = nullptr;
TRN* pt2Trn = nullptr;
unsigned long ptM = 0;
// The stubborn-set algorithms fire what they choose only while this is set:
// the sleep-set expansion and the chains of the elimination clear it to
// compute a set without firing it.
int ptDoIt = 1;
LIST* _binOrList = nullptr;
LIST* visibles = nullptr;
BOOL (*_buchiOK)(void) = nullptr;

namespace {

std::vector<uint32_t> formulaReads;
bool formulaReadsKnown = false;

}  // namespace

void PtFormulaReads(const uint32_t* places, uint32_t count, int known) {
    formulaReads.assign(places, places + (known ? count : 0));
    formulaReadsKnown = known != 0;
}

int PtFormulaRead(unsigned place) {
    return !formulaReadsKnown || std::binary_search(formulaReads.begin(), formulaReads.end(), place) ? 1 : 0;
}

namespace {

bool ArcsAllow(const TRN* trn) {
    for (LIST* list : {trn->_pureIn, trn->_neutral}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
            const auto* arc = static_cast<const TRARC*>(cell->_node);
            if (arc->_plc->_count < arc->_weight)
                return false;
        }
    }
    for (LIST* list : {trn->_mostIn, trn->_mostOut}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
            const auto* arc = static_cast<const TRDRC*>(cell->_node);
            if (arc->_plc->_count < arc->_in)
                return false;
        }
    }
    return true;
}

// The enabledness of the class-0 transitions, kept from one pass to the
// next.  A pass finds the places whose counts differ from those it saw
// last, tests again only the transitions that read one of them (the arcs
// that ArcsAllow reads), and walks the transitions whose arcs allow them
// in table order.  The work bits of the transitions are cleared where they
// may have been set: when the pass is the only one to set them (no
// deletion algorithm, whose marks lie on any transition, and no
// elimination, which restores the bits of a whole table), on the
// transitions it enabled last; otherwise on every transition.  The walks of
// the incremental stubborn sets keep their reach marks beside the records.
struct Need {
    const unsigned long* count;                   // a place's count
    unsigned long takes;                          // what the transition takes from it
};

struct Enabledness {
    bool built = false;
    std::vector<PLC*> places;                     // by slot
    std::vector<unsigned long> seen;              // their counts at the last pass
    std::vector<std::vector<uint32_t>> readers;   // by slot: the transitions reading it
    std::vector<uint32_t> fly;                    // the slots of the automaton and the tester read
    std::vector<uint32_t> changed;                // slots that may have changed, reused
    std::vector<TRN*> trns;                       // by number
    std::vector<uint32_t> needStart;              // by number: first need; one more at the end
    std::vector<Need> needs;                      // what ArcsAllow reads, in its order
    std::vector<uint8_t> allowed;                 // ArcsAllow at the last pass
    std::vector<uint64_t> allowedBits;            // the same, to walk in order
    std::vector<uint32_t> stamps;
    uint32_t stamp = 0;
    std::vector<TRN*> enabled;                    // what the last pass enabled, in order
    bool listed = false;                          // whether `enabled` is that list
    bool allFlagged = true;                       // a pass over the whole table ran since
};
Enabledness en;

// The transitions reading each place (its lists of transitions that take
// or test, as ArcsAllow reads them) from the compiled arcs of the net.
void BuildEnabledness() {
    const engine::walk::CompiledNet& net = engine::walk::Net();
    en.trns = net.trns;
    en.places = net.plcs;
    en.readers.assign(en.places.size(), {});
    for (std::size_t k = 0; k < en.places.size(); ++k) {
        std::vector<uint32_t>& r = en.readers[k];
        for (uint32_t c = net.listStart[k * 5 + engine::walk::kPlPureOut];
             c < net.listStart[k * 5 + engine::walk::kPlMostOut + 1]; ++c)
            r.push_back(net.cells[c].trn);
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
    }
    en.needStart.assign(en.trns.size() + 1, 0);
    en.needs.clear();
    for (std::size_t t = 0; t < en.trns.size(); ++t) {
        en.needStart[t] = static_cast<uint32_t>(en.needs.size());
        for (uint32_t a = net.arcStart[t * 4]; a < net.arcStart[t * 4 + 4]; ++a)
            en.needs.push_back({&en.places[net.arcs[a].place]->_count, net.arcs[a].takes});
    }
    en.needStart[en.trns.size()] = static_cast<uint32_t>(en.needs.size());
    // The places of the automaton and the tester that transitions read (the
    // run sets their counts directly): looked at on every pass.  Those of
    // the automaton are read by none.
    en.fly.clear();
    for (std::size_t k = 0; k < en.places.size(); ++k)
        if ((en.places[k]->_flag & PLC_FLY) && !en.readers[k].empty())
            en.fly.push_back(static_cast<uint32_t>(k));
    en.seen.assign(en.places.size(), 0);
    en.allowed.assign(en.trns.size(), 0);
    en.allowedBits.assign((en.trns.size() + 63) / 64, 0);
    en.stamps.assign(en.trns.size(), 0);
    en.stamp = 0;
    for (std::size_t k = 0; k < en.places.size(); ++k)
        en.seen[k] = en.places[k]->_count;
    for (std::size_t t = 0; t < en.trns.size(); ++t)
        if (en.trns[t] != nullptr && ArcsAllow(en.trns[t])) {
            en.allowed[t] = 1;
            en.allowedBits[t >> 6] |= 1ULL << (t & 63);
        }
    en.built = true;
}

// ArcsAllow of a transition by number, from the needs.
bool NeedsMet(uint32_t t) {
    const Need* need = en.needs.data() + en.needStart[t];
    const Need* last = en.needs.data() + en.needStart[t + 1];
    for (; need != last; ++need)
        if (*need->count < need->takes)
            return false;
    return true;
}

// Tests again the transitions that read place k if its count has changed:
// more tokens can only allow what was not allowed, fewer only forbid what
// was.
void Recheck(std::size_t k) {
    const unsigned long count = en.places[k]->_count;
    if (count == en.seen[k])
        return;
    const uint8_t unchanged = count > en.seen[k] ? 1 : 0;
    en.seen[k] = count;
    // In locals: the byte stores below would otherwise reload them.
    uint32_t* const stamps = en.stamps.data();
    uint8_t* const allowed = en.allowed.data();
    const uint32_t stamp = en.stamp;
    for (uint32_t t : en.readers[k]) {
        if (stamps[t] == stamp || allowed[t] == unchanged)
            continue;
        stamps[t] = stamp;
        const uint8_t now = NeedsMet(t) ? 1 : 0;
        if (now != allowed[t]) {
            allowed[t] = now;
            en.allowedBits[t >> 6] ^= 1ULL << (t & 63);
        }
    }
}

// The places whose counts may have changed since a reader last took them
// (the and/or graph of the deletion algorithm, engine::walk::
// TakeChangedPlaces, and the walks of the incremental algorithm,
// engine::walk::TakeWalkChangedPlaces), or `all`: any place, as after a
// pass that did not know them.
struct ChangeLog {
    std::vector<uint32_t> places;
    bool all = true;

    void Note(const std::vector<uint32_t>& slots) {
        if (all)
            return;
        if (places.size() + slots.size() > en.places.size()) {
            All();
            return;
        }
        places.insert(places.end(), slots.begin(), slots.end());
    }
    void All() {
        all = true;
        places.clear();
    }
    bool Take(std::vector<uint32_t>* out) {
        out->clear();
        if (all) {
            all = false;
            places.clear();
            return false;
        }
        out->swap(places);
        return true;
    }
};
ChangeLog andOrLog, walkLog;

void NoteChanged(const std::vector<uint32_t>& slots) {
    andOrLog.Note(slots);
    walkLog.Note(slots);
}

void ChangedAll() {
    andOrLog.All();
    walkLog.All();
}

// Tests again the transitions that read a place whose count has changed:
// of the places that the firings and decodings since the last pass may
// have changed, when the encoder's log knows them, else of every place.
void RefreshEnabledness() {
    if (++en.stamp == 0) {
        std::fill(en.stamps.begin(), en.stamps.end(), 0);
        en.stamp = 1;
    }
    en.changed.clear();
    if (engine::TakeChangedSlots(en.changed)) {
        for (uint32_t k : en.changed)
            Recheck(k);
        for (uint32_t k : en.fly)
            Recheck(k);
        NoteChanged(en.changed);
        NoteChanged(en.fly);
    } else {
        for (std::size_t k = 0; k < en.places.size(); ++k)
            Recheck(k);
        ChangedAll();
    }
#ifdef ENGINE_CHECK_TRACKING
    // The sanitizer build checks that no changed place that a transition
    // reads was left out.
    for (std::size_t k = 0; k < en.places.size(); ++k)
        if (!en.readers[k].empty() && en.seen[k] != en.places[k]->_count)
            engine::Fail("\nRefreshEnabledness: the count of slot %zu changed unnoted\n", k);
#endif
}

// Whether the incremental pass serves: one class whose table is that of
// the tables' first pass, and not the start node of a Buchi product (there
// the first enabled initialisation transition ends the pass).
bool Incremental() {
    if (_ingNofClasses != 1 || _tblTrn == nullptr || _tblTrn[0] == nullptr || _tblPlc == nullptr)
        return false;
    if ((_onTheFly & FLY_BUCHI) && !_ptStub && _path[3]->end == GphStart(_graph[0]))
        return false;
    if (!en.built)
        BuildEnabledness();
    return en.trns.size() == _tblTrn[0]->ptrCount && en.places.size() == _tblPlc->ptrCount;
}

void IncrementalPass() {
    RefreshEnabledness();
    // The deletion algorithm's flags are cleared where it set them, when it
    // knows where.
    if (en.allFlagged || _elimination || (_ptDelAlg && !PtClearDeletionFlags())) {
        for (TRN* t : en.trns)
            t->_flag &= ~TRN_WORK;
        en.allFlagged = false;
    } else {
        for (TRN* t : en.enabled)
            t->_flag &= ~TRN_WORK;
    }
    en.enabled.clear();
    const bool buchi = (_onTheFly & FLY_BUCHI) != 0;
    for (std::size_t w = 0; w < en.allowedBits.size(); ++w) {
        for (uint64_t bits = en.allowedBits[w]; bits != 0; bits &= bits - 1) {
            TRN* trn = en.trns[w * 64 + static_cast<unsigned>(__builtin_ctzll(bits))];
            // Outside the start node no initialisation transition is
            // enabled, and the stuttering one only when nothing before it is.
            if (buchi && ((trn->_flag & TRN_INITIAL) || ((trn->_flag & TRN_DUMMY) && _ptECnt != 0)))
                continue;
            trn->_flag |= TRN_ENABLED;
            en.enabled.push_back(trn);
            if (_ptECnt++ == 0)
                ptFirst = trn;
            if (!(trn->_flag & TRN_VISIBLE)) {
                if (_ptInvisCnt++ == 0)
                    ptInvFirst = trn;
            }
        }
    }
    en.listed = true;
}

// The lists of transitions being fired, one per level of nested expansions
// (a chain of forced steps expands its nodes while the node that started it
// is being expanded), so that a nested pass leaves the outer list alone;
// a deque, so that a deeper level does not move the lists of the outer ones.
std::deque<std::vector<TRN*>> firing;
std::size_t firingDepth = 0;

bool AnyEnabled(LIST* list) {
    if (list == nullptr)
        return false;
    for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
        if (static_cast<const TRN*>(cell->_node)->_flag & TRN_ENABLED)
            return true;
    return false;
}

bool Chosen(const TRN* trn) {
    return trn->_ut._n._val == _ptBest || trn->_ut._n._val == _tblTrn[0]->ptrCount + 1;
}

bool Deleted(const TRN* trn) { return (trn->_flag & (TRN_MARK4 | TRN_DELETED)) != 0; }

// A place's transitions that take tokens from it: any of them deleted?
bool TakerDeleted(const PLC* plc) {
    for (LIST* list : {plc->_pureOut, plc->_mostOut}) {
        if (list == nullptr)
            continue;
        bool drc = list == plc->_mostOut;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
            const TRN* t = drc ? static_cast<const PLDRC*>(cell->_node)->_trn
                               : static_cast<const PLARC*>(cell->_node)->_trn;
            if (Deleted(t))
                return true;
        }
    }
    return false;
}

const TRN* stopTrn = nullptr;

int ClearAfterStop(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (trn->_number > stopTrn->_number)
        trn->_flag &= ~TRN_WORK;
    return 0;
}

// One enabledness pass over a class table.  A pass that stops early (at an
// initialisation transition of the Buchi section) clears the flags of the
// transitions it did not reach, so that none fires on a stale flag.
void EnblPass(RADIX* table) {
    en.allFlagged = true;
    ChangedAll();
    en.listed = false;
    void** stop = RadixApply(table, TrnEnblCheck);
    if (stop != nullptr && *stop != nullptr) {
        stopTrn = static_cast<const TRN*>(*stop);
        RadixApply(table, ClearAfterStop);
    }
}

void ClearCounts() {
    _ptRecurs = 0;
    _ptECnt = 0;
    _ptInvisCnt = 0;
    ptFirst = nullptr;
    ptInvFirst = nullptr;
}

unsigned long SetSize(const AVLSET* set) { return set != nullptr ? set->elCount : 0; }

void DestroySet(AVLSET** set) {
    if (*set != nullptr)
        BalTrDestroy(*set, TRUE);
    *set = nullptr;
}

void EmptyPath(PATH* path, unsigned long end) {
    if (path->steps != nullptr && !LstEmpty(path->steps)) {
        LstDestroy(path->steps, TRUE);
        path->steps = LstCreate(&stpTools);
    }
    path->end = end;
}

void BeforeReport() {
    if (_ptStub)
        GphSetSeed(_graph[0], PtTerm());
}

void DropNodeTree(bool always) {
    if ((always || (_onTheFly & FLY_LIVELOCK)) && _nodeTree != nullptr) {
        BalTrDestroy(_nodeTree, TRUE);
        _nodeTree = nullptr;
    }
}

}  // namespace

void engine::ReportStop(const char* message) {
    engine::FlushPendingZel();
    if (_zel)
        LTSEnd();
    std::fputs(message, _out);
}

int TrnEnblCheck(TRN* trn) {
    if (trn == nullptr)
        return 1;
    trn->_flag &= ~TRN_WORK;
    bool buchi = (_onTheFly & FLY_BUCHI) != 0;
    if (buchi) {
        if ((trn->_flag & TRN_DUMMY) && _ptECnt != 0)
            return 0;
        // The second graph (stubborn sets) is the net alone: its nodes
        // never take the initialisation transitions.
        bool start = !_ptStub && _path[3]->end == GphStart(_graph[0]);
        if (start != ((trn->_flag & TRN_INITIAL) != 0))
            return 0;
    }
    if (!ArcsAllow(trn))
        return 0;
    trn->_flag |= TRN_ENABLED;
    if (_ptECnt++ == 0)
        ptFirst = trn;
    if (!(trn->_flag & TRN_VISIBLE)) {
        if (_ptInvisCnt++ == 0)
            ptInvFirst = trn;
    }
    return buchi && (trn->_flag & TRN_INITIAL) ? 1 : 0;
}

void FndEnbl(void) {
    ClearCounts();
    if (Incremental())
        IncrementalPass();
    else
        EnblPass(_tblTrn[0]);
}

int AfterEnbl(TRN* trn1, TRN* trn2) {
    engine::Fire(trn1);
    bool enabled = ArcsAllow(trn2);
    engine::Unfire(trn1);
    return enabled ? 1 : 0;
}

int TrnReCheck(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (trn->_flag & TRN_ENABLED)
        TrnFire(trn);
    return 0;
}

int TrnPrecCheck(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if ((trn->_flag & TRN_ENABLED) && !AnyEnabled(trn->_ut._higher))
        TrnFire(trn);
    return 0;
}

int TrnBest(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if ((trn->_flag & TRN_ENABLED) && Chosen(trn))
        TrnFire(trn);
    return 0;
}

int TrnChkRe(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (!(trn->_flag & TRN_ENABLED))
        return 0;
    unsigned long number = trn->_number;
    if (_ptSlpSet[0] != nullptr && BalTrElement(_ptSlpSet[0], &number) != nullptr)
        return 0;
    if (_ptDelAlg && (trn->_flag & TRN_DELETED))
        return 0;
    if (_ptStub && !_ptDelAlg && !Chosen(trn))
        return 0;
    _ptSlpSet[3] = BalTrCreate(&lngBalTools);
    ptTrn = trn;
    BalTrApply(_ptSlpSet[2], PtNewSleep);
    TrnFire(trn);
    DestroySet(&_ptSlpSet[3]);
    BalTrInsert(_ptSlpSet[2], LngCons(number), &number, TRUE);
    return 0;
}

int TrnRedInc(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (!(trn->_flag & TRN_ENABLED) || trn->_ut._n._val != _ptBest)
        return 0;
    TrnLookStack(trn);
    return _ptRecurs == 0 ? 1 : 0;
}

int TrnRedDel(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if ((trn->_flag & (TRN_ENABLED | TRN_DELETED)) != TRN_ENABLED)
        return 0;
    TrnLookStack(trn);
    return _ptRecurs == 0 ? 1 : 0;
}

int TrnChkEnbl(TRN* trn) {
    if (trn == nullptr)
        return 0;
    return ArcsAllow(trn) ? 1 : 0;
}

int TrnCntCand(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if ((trn->_flag & (TRN_ENABLED | TRN_DELETED | TRN_MARK4)) == TRN_ENABLED)
        ++ptM;
    return 0;
}

int TrnCntICand(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if ((trn->_flag & (TRN_ENABLED | TRN_DELETED | TRN_MARK4 | TRN_VISIBLE)) == TRN_ENABLED)
        ++ptM;
    return 0;
}

int TrnVRemoved(TRN* trn) {
    if (trn == nullptr)
        return 1;
    return (trn->_flag & TRN_VISIBLE) && Deleted(trn) ? 1 : 0;
}

int TrnWorseVis(TRN* trn) {
    if (trn == nullptr)
        return 0;
    return (trn->_flag & TRN_VISIBLE) && trn->_ut._n._val != _ptBest ? 1 : 0;
}

int TrnFndStrong(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (Deleted(trn))
        return 0;
    for (LIST* list : {trn->_pureIn, trn->_neutral}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            if (TakerDeleted(static_cast<const TRARC*>(cell->_node)->_plc))
                return 0;
    }
    for (LIST* list : {trn->_mostIn, trn->_mostOut}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            if (TakerDeleted(static_cast<const TRDRC*>(cell->_node)->_plc))
                return 0;
    }
    return 1;
}

int PtNewSleep(unsigned long* number) {
    pt2Trn = static_cast<TRN*>(RadixGet(_tblTrn[0], *number));
    if (AfterEnbl(ptTrn, pt2Trn) && AfterEnbl(pt2Trn, ptTrn))
        BalTrInsert(_ptSlpSet[3], LngCons(*number), number, TRUE);
    return 0;
}

int PtOldSleep(unsigned long* number) {
    unsigned long n = *number;
    if (BalTrElement(_ptSlpSet[0], &n) != nullptr) {
        BalTrInsert(_ptSlpSet[2], LngCons(n), &n, TRUE);
        return 0;
    }
    // Asleep when the node was expanded before, awake now: fire it.
    ptTrn = static_cast<TRN*>(RadixGet(_tblTrn[0], n));
    _ptSlpSet[3] = BalTrCreate(&lngBalTools);
    BalTrApply(_ptSlpSet[0], PtNewSleep);
    TrnFire(ptTrn);
    DestroySet(&_ptSlpSet[3]);
    BalTrInsert(_ptSlpSet[0], LngCons(n), &n, TRUE);
    return 0;
}

void engine::ExpandEnabled(bool reduce) {
    if (reduce) {
        if (_ptDelAlg)
            PtDeletionAlg();
        else
            PtIncrementalAlg();
    } else {
        GRAPH* batch = engine::BeginFirings();
        engine::FireEnabled();
        engine::EndFirings(batch);
        PtGphUpdate();
    }
}

void engine::FireEnabled() { engine::ApplyEnabled(TrnReCheck); }

bool engine::FiringsBatch() {
    // TrnFire reads a new node's address or whether it is new only for
    // these (else it only stores the arrow, which takes a stand-in): the
    // tester's reject and deadlock states, the searches for a cycle back
    // (inner, livelock), ZEL lines, the sleep-set stack, the images under
    // symmetries and the chains of elimination.
    return !(_onTheFly & (FLY_REJECT | FLY_DEADLOCK | FLY_INNER | FLY_LLCHECK)) && !_zel && !_ptSleep && !_ptSy &&
           !_elimination;
}

GRAPH* engine::BeginFirings() {
    // Only the net's own graph under the Buchi product with stubborn sets
    // gains: its node index and the product's share the caches, and a
    // search in one misses while the successors of a node are made.  In a
    // graph of its own the batch's bookkeeping costs what its prefetches
    // save.
    if (!((_onTheFly & FLY_BUCHI) && _ptStub) || !engine::FiringsBatch() || engine::PutBatchOpen())
        return nullptr;
    GRAPH* graph = _graph[1];
    engine::BeginPutBatch(graph);
    return graph;
}

void engine::EndFirings(GRAPH* graph) {
    if (graph == nullptr)
        return;
    engine::EndPutBatch(graph);
    if (_awCount != 0) {
        // TrnFire set _ndFirst with _awFirst: the target of that arrow.
        engine::ArrowRecord rec;
        engine::ReadArrowRecord(graph, _awFirst, &rec, nullptr);
        _ndFirst = static_cast<uint32_t>(rec.target);
    }
}

void engine::ApplyEnabled(int (*f)(TRN*)) {
    if (!en.listed) {
        RadixApply(_tblTrn[0], f);
        return;
    }
    if (firing.size() <= firingDepth)
        firing.resize(firingDepth + 1);
    std::vector<TRN*>& list = firing[firingDepth];
    list = en.enabled;
    ++firingDepth;
    for (TRN* trn : list)
        if (f(trn) != 0)
            break;
    --firingDepth;
}

const std::vector<TRN*>* engine::EnabledList() { return en.listed ? &en.enabled : nullptr; }

bool engine::walk::TakeChangedPlaces(std::vector<uint32_t>* out) { return andOrLog.Take(out); }

bool engine::walk::TakeWalkChangedPlaces(std::vector<uint32_t>* out) { return walkLog.Take(out); }

void engine::ReleaseEnabledness() {
    ChangedAll();
    en = Enabledness();
    firing.clear();
    firingDepth = 0;
}

void PtFollowers(void) {
    _path[3] = _path[0];
    _awCount = 0;
    _awFirst = TULM_NONE;
    if (!_ptSleep && !_ptStub && _ingNofClasses == 1 && _higher[0] == 0) {
        FndEnbl();
        engine::FireEnabled();
        PtGphUpdate();
        return;
    }
    if (!_ptSleep && !_ptStub) {
        // Unconstrained classes fire as soon as their enabledness is
        // known; constrained ones once every class's is.
        ClearCounts();
        for (uint32_t c = 0; c < _ingNofClasses; ++c) {
            EnblPass(_tblTrn[c]);
            if (_higher[c] == 0)
                RadixApply(_tblTrn[c], TrnReCheck);
        }
        for (uint32_t c = 0; c < _ingNofClasses; ++c) {
            if (_higher[c] == 0 || (_higher[c] & 2))
                continue;
            if (_higher[c] & 1)
                RadixApply(_tblTrn[c], TrnPrecCheck);
            else
                RadixApply(_tblTrn[c], TrnReCheck);
        }
        PtGphUpdate();
        return;
    }
    if (!_ptSleep) {
        FndEnbl();
        engine::ExpandEnabled(_ptECnt > 1);
        return;
    }
    if (_ptSlpSet[1] != nullptr) {
        unsigned long node = _path[3]->end;
        _awCount = GphAwCount(_graph[0], node);
        if (_awCount != 0) {
            unsigned long aw = 0;
            GphFlFirst(_graph[0], node, &aw, nullptr);
            _awFirst = static_cast<uint32_t>(aw);
        }
        _ptSlpSet[2] = BalTrCreate(&lngBalTools);
        if (_ptSlpSet[0] == nullptr)
            _ptSlpSet[0] = BalTrCreate(&lngBalTools);
        BalTrApply(_ptSlpSet[1], PtOldSleep);
        DestroySet(&_ptSlpSet[0]);
        _ptSlpSet[0] = _ptSlpSet[2];
        _ptSlpSet[2] = nullptr;
    } else {
        _ptSlpSet[2] = _ptSlpSet[0] != nullptr ? BalTrCopy(_ptSlpSet[0], TRUE) : BalTrCreate(&lngBalTools);
        PtExpand();
        DestroySet(&_ptSlpSet[2]);
    }
    PtGphUpdate();
    DestroySet(&_ptSlpSet[0]);
    DestroySet(&_ptSlpSet[1]);
}

void PtExpand(void) {
    ptDoIt = 0;
    FndEnbl();
    if (_ptECnt != 0) {
        if ((_onTheFly != 0 || _ptCFFD) && _ptInvisCnt == 0) {
            // Every enabled transition fires; each successor is pushed with
            // an empty sleep set.
            AVLSET* empty = BalTrCreate(&lngBalTools);
            _ptSlpSet[3] = empty;
            RadixApply(_tblTrn[0], TrnReCheck);
            DestroySet(&_ptSlpSet[3]);
            // Nothing slept here, whatever sleep set the node came with:
            // the node keeps an empty one, so that a later visit with a
            // smaller sleep set fires none of them a second time.
            if (SetSize(_ptSlpSet[0]) != 0) {
                DestroySet(&_ptSlpSet[0]);
                _ptSlpSet[0] = BalTrCreate(&lngBalTools);
            }
        } else {
            if (_ptDelAlg)
                PtDeletionAlg();
            else if (_ptStub)
                PtIncrementalAlg();
            RadixApply(_tblTrn[0], TrnChkRe);
        }
    }
    ptDoIt = 1;
}

void PtGphUpdate(void) {
    unsigned long node = _path[3]->end;
    if (_ptSleep) {
        if (_ptSlpSet[1] != nullptr) {
            if (SetSize(_ptSlpSet[0]) != SetSize(_ptSlpSet[1]))
                GphUpdate(_graph[0], node, _awCount, _awFirst, _ptSlpSet[0]);
        } else if (_awCount == 0 && SetSize(_ptSlpSet[0]) == 0) {
            GphAddTermNode(_graph[0], node);
        } else {
            GphUpdate(_graph[0], node, _awCount, _awFirst, _ptSlpSet[0]);
        }
    } else if ((_onTheFly & FLY_BUCHI) && _ptStub) {
        unsigned long own = _path[0]->end;
        if (_awCount != 0)
            GphUpdate(_graph[1], own, _awCount, _awFirst, _ptSlpSet[0]);
        else
            GphAddTermNode(_graph[1], own);
        GphIncGenCount(_graph[1]);
        return;
    } else if (_awCount == 0) {
        GphAddTermNode(_graph[0], node);
    } else {
        GphUpdate(_graph[0], node, _awCount, _awFirst, _ptSlpSet[0]);
    }
    GphIncGenCount(_graph[0]);
    if (_dots)
        DotOutput();
}

void PtC1(unsigned long awAddr, unsigned long ndAddr) {
    BeforeReport();
    if (awAddr != TULM_NONE)
        PtGphUpdate();
    DropNodeTree(false);
    engine::ReportStop("\nReject state reached\n");
    EmptyPath(_path[3], ndAddr);
    ExOnTheFly(_graph[0], _path[3], 0);
}

void PtC2(unsigned long awAddr, unsigned long ndAddr) {
    if (RadixApply(_tblTrn[0], TrnChkEnbl) != nullptr)
        return;
    BeforeReport();
    if (awAddr != TULM_NONE)
        PtGphUpdate();
    GphAddTermNode(_graph[0], ndAddr);
    GphIncGenCount(_graph[0]);
    if (_dots)
        DotOutput();
    engine::ReportDeadlock(ndAddr);
}

void engine::ReportDeadlock(unsigned long ndAddr) {
    DropNodeTree(false);
    engine::ReportStop("\nDeadlock reached\n");
    EmptyPath(_path[3], ndAddr);
    ExOnTheFly(_graph[0], _path[3], 0);
}

void PtC3(unsigned long awAddr, unsigned long ndAddr) {
    BeforeReport();
    DropNodeTree(true);
    PthInsLast(_path[0], awAddr, ndAddr);
    engine::ReportStop("\nLivelock reached\n");
    ExOnTheFly(_graph[0], _path[0], 1);
}

void PtC4(unsigned long awAddr, unsigned long ndAddr) {
    BeforeReport();
    if (_path[1] != nullptr)
        PthDracsid(_path[1]);
    _path[1] = nullptr;
    DropNodeTree(false);
    PthInsLast(_path[2], awAddr, ndAddr);
    engine::ReportStop("\nIllegal infinite path found\n");
    ExOnTheFly(_graph[0], _path[2], 1);
}

void PtCountOverflow(unsigned long place, unsigned long count) {
    engine::StoreOpenBatch();
    std::fflush(_out);
    engine::Stop(8, "\nPlace %lu would hold %lu tokens: the node contents hold at most 4294967295\n", place, count);
}
