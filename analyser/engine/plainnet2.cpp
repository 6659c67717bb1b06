// The deletion algorithm of stubborn sets (PtDeletionAlg): from the set of
// all transitions, candidates are deleted one at a time; a deletion
// propagates through the and/or graph (junction) to every transition that
// can no longer stay, and it stands only when a strong candidate (an
// enabled transition that nothing outside the set can disable) survives.
// What remains enabled and undeleted is fired.
//
// Transition flags: 0x02 deleted, 0x04 deleted by the current trial, 0x08
// tried or protected, 0x10 alive in the best result of the exhaustive pass.
// The graph keeps its places' marks (dead, dead by the current trial) and
// its or-counts in its own arrays (junction).
//
// A trial marks what it deletes and lowers with its own number in the
// graph's arrays (not in the transition records), so that its undo is
// dropping the number; it records the transitions and places it deletes,
// so that its commit turns exactly its marks (and the or-counts of the
// waiters of those places) into permanent ones.  A place's death lowers
// the or-count of every transition waiting for it, deleted or not, so that
// the count is always the number of the transition's disabling places
// still alive.  The propagation runs on a work list, not on the call
// stack, and stops once the trial can only be cancelled.
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "internal.h"
#include "walk.h"

using engine::walk::aog;

int pt_visible = 0;
TRN* ptDone = nullptr;
int _blocked = 0;
LIST** _visBlock = nullptr;
char* _visColour = nullptr;

namespace {

constexpr unsigned long kMaxExhaustive = 5;
constexpr unsigned long kNone = ~0UL;

// The candidate tables: the candidates of the run, the strong candidates,
// the visible candidates, and every visible transition.
std::vector<TRN*> candidates, strongCands, visCands, visibleTbl;
bool visiblesCollected = false;

// The enabled transitions of the first class table in table order, taken
// at the start of each state: only they can be candidates.
std::vector<TRN*> enabledTrns;

void LoadEnabled() {
    const engine::walk::CompiledNet& net = engine::walk::Net();
    enabledTrns.clear();
    if (const std::vector<TRN*>* list = engine::EnabledList()) {
        for (TRN* t : *list)
            if (t->_number < net.trns.size() && net.trns[t->_number] == t && (t->_flag & TRN_ENABLED))
                enabledTrns.push_back(t);
    } else {
        for (TRN* t : net.trns)
            if (t->_flag & TRN_ENABLED)
                enabledTrns.push_back(t);
    }}

// The transitions of the first class table and the places, in table
// order (from the arrays the walks compiled).
template <class F>
void EachTrn(F f) {
    for (TRN* t : engine::walk::Net().trns)
        f(t);
}


// The transitions whose deletion flags this state's runs may have set (the
// ones tried, and the ones deleted for good; a trial's undo clears its
// own), so that clearing them costs what was set; all of them after a pass that
// flagged every transition, at the start, and after a nested expansion
// (which saves and restores the flags of every transition).
std::vector<TRN*> flagged;
bool flaggedAll = true;

void Flagged(TRN* t) {
    if (!flaggedAll)
        flagged.push_back(t);
}

// A change of the deletion flags other than a trial and its undo: the
// strong candidates' state before a trial must be worked out again (and
// is trivial while nothing is deleted for good).
unsigned long flagsVersion = 0;
bool noneGone = false;

// TrnPreAO on every transition that may carry a deletion flag.
void ClearFlags() {
    ++flagsVersion;
    noneGone = true;
    engine::walk::ResetAttempt();
    if (flaggedAll) {
        EachTrn(TrnPreAO);
        flaggedAll = false;
    } else {
        for (TRN* t : flagged)
            TrnPreAO(t);
    }
    flagged.clear();
}

bool LivelockTester() { return _onTheFly != 0 && _ptFlyPlc != nullptr && (_ptFlyPlc->_flag & PLC_LIVELOCK); }

// ---- trial, undo, commit ----

// The transitions and the places (by slot) the trial deleted, and the
// transitions still to propagate.  (The or-counts it lowered are those of
// the waiters of the places it killed: a commit finds them there.)
//
// A trial puts a transition or a place into each list at most once (it is
// gone or dead from then on), so each list has room for all of
// them from the start of the trial and is filled without a check of its
// room.
// (The room is allocated to its exact size: a bound that did not hold would
// write past it, where the sanitizers of the tests see it.)
template <class T>
class TrialList {
public:
    // Empty, with room for n items.
    void Start(std::size_t n) {
        if (size_ < n) {
            room_ = std::make_unique<T[]>(n);
            size_ = n;
        }
        top_ = room_.get();
    }
    void Clear() { top_ = room_.get(); }
    void Push(T x) { *top_++ = x; }
    // The end of the list, for one who fills it through a pointer of its
    // own and gives back the new end.
    T* Top() const { return top_; }
    void SetTop(T* top) { top_ = top; }
    const T* begin() const { return room_.get(); }
    const T* end() const { return top_; }
    void Release() {
        room_.reset();
        size_ = 0;
        top_ = nullptr;
    }

private:
    std::unique_ptr<T[]> room_;
    std::size_t size_ = 0;
    T* top_ = nullptr;
};
TrialList<std::uint32_t> trialTrns, work, trialPlcs;

// The strong candidates by number (strongMark), and how many of them a
// trial leaves undeleted: once none is left, no strong candidate can
// survive the trial, which is then cancelled whatever else it would
// delete, so its propagation stops there.
std::vector<unsigned char> strongMark;
std::size_t strongLeft = 0;

// A strong candidate survives only while neither it nor any transition
// that can take tokens from a place of its arcs is deleted.  With at most
// 64 strong candidates, killers holds per transition the strong
// candidates (by bit of their index) that its deletion rules out, and
// killed those a trial has ruled out: once all are, the trial is
// cancelled whatever else it would delete, so it stops there.
std::vector<std::uint64_t> killers;
std::vector<std::uint32_t> killersSet;
std::uint64_t allStrong = 0, killed = 0;

// Within one deletion run (the strong candidates, the visible check and
// the graph fixed, deletions only added), a trial is cancelled exactly
// when what it deletes rules out every strong candidate or takes a visible
// transition; both only grow with what is deleted.  So a candidate whose
// trial was cancelled (doomed: its mark is the run's number) dooms every
// later trial that deletes it.
//
// With at most 64 strong candidates, a doomed transition rules out every
// one of them for the rest of the run instead (its killers are all of
// them; what they were is kept to be put back when the run ends), so that
// a trial reads one word per transition it deletes.
std::vector<std::uint32_t> doomed;
std::uint32_t doomRun = 0;
bool dooming = false, doomedHit = false;
std::vector<std::pair<std::uint32_t, std::uint64_t>> doomedKillers;

bool TrialHopeless() { return strongLeft == 0 || (allStrong != 0 && killed == allStrong) || doomedHit; }

void Doom(std::uint32_t n) {
    if (allStrong == 0) {
        doomed[n] = doomRun;
        return;
    }
    doomedKillers.emplace_back(n, killers[n]);
    killers[n] = allStrong;
}

void EndDooming() {
    dooming = false;
    for (auto k = doomedKillers.rbegin(); k != doomedKillers.rend(); ++k)
        killers[k->first] = k->second;
    doomedKillers.clear();
}

// The trial deletes transition `start` and propagates from it: the places
// a deleted transition supplies die, a disabled transition that has no
// disabling place left goes, and the transitions that need a deleted one
// go with it.  It stops once the trial is hopeless (it is cancelled then,
// and the undo takes back exactly what was done).  By number, so that the
// propagation reads no transition record; the lists' ends and what the
// trial counts are kept in locals while it runs.  kMasked: at most 64
// strong candidates, so that the killers tell alone (every strong
// candidate deleted is ruled out by itself, and a doomed transition rules
// out all of them).
template <bool kMasked>
void Propagate(std::uint32_t start) {
    engine::walk::TrialView graph;
    const unsigned char* const strong = strongMark.data();
    const std::uint64_t* const killing = killers.data();
    const std::uint32_t* const doom = dooming ? doomed.data() : nullptr;
    const std::uint32_t run = doomRun;
    const std::uint64_t all = allStrong;
    std::uint32_t* gone = trialTrns.Top();
    std::uint32_t* dead = trialPlcs.Top();
    std::uint32_t* const workBottom = work.Top();
    std::uint32_t* workTop = workBottom;
    std::size_t left = strongLeft;
    std::uint64_t ruledOut = killed;
    bool doomHit = doomedHit;
    bool hopeless = false;
    // Deletes transition n; whether the trial is hopeless now.
    auto go = [&](std::uint32_t n) {
        graph.SetTrialGone(n);
        *gone++ = n;
        *workTop++ = n;
        if constexpr (kMasked) {
            ruledOut |= killing[n];
            hopeless = ruledOut == all;
        } else {
            if (strong[n])
                --left;
            if (doom != nullptr && doom[n] == run)
                doomHit = true;
            hopeless = left == 0 || doomHit;
        }
        return hopeless;
    };
    go(start);
    while (workTop != workBottom && !hopeless) {
        const std::uint32_t t = *--workTop;
        const bool stopped = engine::walk::EachSupplied(t, [&](std::uint32_t p) {
            if (graph.Dead(p))
                return false;
            graph.SetTrialDead(p);
            *dead++ = p;
            return engine::walk::EachWaiter(p, [&](std::uint32_t w) {
                if (graph.LowerOrCount(w) != 0 || graph.Gone(w))
                    return false;
                return go(w);
            });
        });
        if (!stopped)
            engine::walk::EachNeeder(t, [&](std::uint32_t n) { return !graph.Gone(n) && go(n); });
    }
    trialTrns.SetTop(gone);
    trialPlcs.SetTop(dead);
    work.SetTop(workTop);
    strongLeft = left;
    killed = ruledOut;
    doomedHit = doomHit;
}

constexpr unsigned kGone = TRN_DELETED | TRN_MARK4;

// ---- collectors and tests ----

// Whether t is deleted, for good or by the trial under way.
bool DeletedNow(const TRN* t) {
    if (t->_flag & kGone)
        return true;
    const std::vector<TRN*>& trns = engine::walk::Net().trns;
    return t->_number < trns.size() && trns[t->_number] == t &&
           engine::walk::TrialGone(static_cast<std::uint32_t>(t->_number));
}

// Whether an undeleted strong candidate t has no deleted transition taking
// tokens from a place of its arcs (TrnFndStrong, with the trial's
// deletions).
bool TakerDeletedNow(const PLC* plc) {
    for (LIST* list : {plc->_pureOut, plc->_mostOut}) {
        if (list == nullptr)
            continue;
        const bool drc = list == plc->_mostOut;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            if (DeletedNow(drc ? static_cast<const PLDRC*>(cell->_node)->_trn
                               : static_cast<const PLARC*>(cell->_node)->_trn))
                return true;
    }
    return false;
}

bool StrongNow(const TRN* t) {
    if (DeletedNow(t))
        return false;
    for (LIST* list : {t->_pureIn, t->_neutral}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            if (TakerDeletedNow(static_cast<const TRARC*>(cell->_node)->_plc))
                return false;
    }
    for (LIST* list : {t->_mostIn, t->_mostOut}) {
        if (list == nullptr)
            continue;
        for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            if (TakerDeletedNow(static_cast<const TRDRC*>(cell->_node)->_plc))
                return false;
    }
    return true;
}

bool Candidate(const TRN* t) {
    if ((t->_flag & (TRN_ENABLED | TRN_DELETED)) != TRN_ENABLED)
        return false;
    bool visible = (t->_flag & TRN_VISIBLE) != 0;
    if (visible && pt_visible == 0 && (_ptCFFD || _onTheFly != 0 || _blocked))
        return false;
    if (!visible && pt_visible == 1 && (_ptCFFD || _blocked))
        return false;
    return true;
}

void Collect(std::vector<TRN*>* table) {
    table->clear();
    for (TRN* t : enabledTrns)
        if (Candidate(t))
            table->push_back(t);
}

void SCollect() {
    ++flagsVersion;
    for (TRN* t : strongCands)
        strongMark[t->_number] = 0;
    const engine::walk::CompiledNet& net = engine::walk::Net();
    engine::walk::CompileAndOr();
    strongMark.resize(net.trns.size(), 0);
    killers.resize(net.trns.size(), 0);
    for (std::uint32_t t : killersSet)
        killers[t] = 0;
    killersSet.clear();
    strongCands.clear();
    for (TRN* t : enabledTrns) {
        if ((t->_flag & (TRN_ENABLED | TRN_DELETED | TRN_MARK4)) != TRN_ENABLED)
            continue;
        if ((t->_flag & TRN_VISIBLE) && (_ptCFFD || LivelockTester()))
            continue;
        strongCands.push_back(t);
        strongMark[t->_number] = 1;
    }
    allStrong = 0;
    if (strongCands.size() > 64)
        return;
    auto kill = [](std::uint32_t u, std::uint64_t bit) {
        if (killers[u] == 0)
            killersSet.push_back(u);
        killers[u] |= bit;
    };
    for (std::size_t k = 0; k < strongCands.size(); ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        allStrong |= bit;
        const auto s = static_cast<std::uint32_t>(strongCands[k]->_number);
        kill(s, bit);
        for (std::uint32_t u : engine::walk::Takers(s))
            kill(u, bit);
    }
}

void WCollect() {
    int saved = pt_visible;
    pt_visible = 1;
    Collect(&visCands);
    pt_visible = saved;
}

void VCollect() {
    visibleTbl = engine::walk::Net().visible;
    visiblesCollected = true;
}

// The trial of the (ptM + 1)-th eligible entry of the table; null when
// there is none.  A countdown beyond the eligible entries starts over at
// the first.
TRN* Pick(const std::vector<TRN*>& table) {
    ptDone = nullptr;
    for (int pass = 0; pass < 2 && ptDone == nullptr; ++pass) {
        if (pass == 1)
            ptM = 0;
        for (TRN* t : table)
            if (TrnTryDel(t))
                break;
    }
    return ptDone;
}

bool VisibleRemoved() {
    for (TRN* t : visibleTbl)
        if (TrnVRemoved(t))
            return true;
    return false;
}

// After a trial: whether it deleted a visible transition (or one is
// deleted for good), and whether a strong candidate survives it.  A trial
// that stopped because nothing strong could survive it needs no look.
bool TrialVisibleRemoved() {
    for (TRN* t : visibleTbl)
        if (DeletedNow(t))
            return true;
    return false;
}

bool TrialStrongSurvives() {
    if (TrialHopeless())
        return false;
    for (TRN* t : strongCands)
        if (StrongNow(t))
            return true;
    return false;
}

unsigned long Remaining(bool invisibleOnly) {
    ptM = 0;
    for (TRN* t : enabledTrns)
        invisibleOnly ? TrnCntICand(t) : TrnCntCand(t);
    return ptM;
}

// ---- the graph ----

void BuildGraph() {
    ++flagsVersion;
    engine::walk::BeginAndOr(enabledTrns);
}

// Back to the graph as built: no deletions, every count fresh.
void ResetGraph() {
    ++flagsVersion;
    noneGone = true;
    EachTrn([](TRN* t) { t->_flag &= ~(TRN_DELETED | TRN_MARK4 | TRN_MARK8); });
    engine::walk::ResetAttempt();
}

// ---- the exhaustive pass ----

void Backup(TRN* t) {
    if ((t->_flag & (TRN_ENABLED | TRN_DELETED)) == TRN_ENABLED)
        t->_flag |= TRN_MARK16;
    else
        t->_flag &= ~TRN_MARK16;
}

bool Alive(const TRN* t) { return (t->_flag & TRN_MARK16) != 0; }

// The next increasing k-tuple over [0, total) in lexicographic order.
bool NextTuple(std::vector<unsigned long>* ind, unsigned long k, unsigned long total) {
    for (unsigned long j = k; j-- > 0;) {
        if ((*ind)[j] < total - k + j) {
            ++(*ind)[j];
            for (unsigned long i = j + 1; i < k; ++i)
                (*ind)[i] = (*ind)[i - 1] + 1;
            return true;
        }
    }
    return false;
}

// Tries to keep fewer candidates by protecting k of them at a time and
// deleting greedily around them; the best result is restored at the end.
void Exhaustive(unsigned long nInitial, unsigned long n, bool vremCheck, bool fromScratch) {
    const unsigned long total = candidates.size();
    unsigned long limit = nInitial > kMaxExhaustive ? 1 : n - 1;
    flaggedAll = true;
    EachTrn(Backup);
    std::vector<unsigned long> candInd(kMaxExhaustive, 0);
    unsigned long k = 1;
    unsigned long first = 0;
    while (first < total && Alive(candidates[first]))
        ++first;
    if (first == total)
        return;
    candInd[0] = first;
    for (;;) {
        ResetGraph();
        if (!fromScratch) {
            ptM = 0;
            while (Pick(visCands) != nullptr) {
                TrnSatWet(ptDone);
                ptM = 0;
            }
        }
        for (unsigned long j = 0; j < k; ++j)
            candidates[candInd[j]]->_flag |= TRN_MARK8;
        ++flagsVersion;
        ptM = 0;
        while (Pick(candidates) != nullptr) {
            bool keep = true;
            for (unsigned long j = 0; j < k && keep; ++j)
                keep = !engine::walk::TrialGone(static_cast<std::uint32_t>(candidates[candInd[j]]->_number));
            if (keep && vremCheck && TrialVisibleRemoved())
                keep = false;
            if (keep && !TrialStrongSurvives())
                keep = false;
            if (keep)
                TrnSatWet(ptDone);
            else
                TrnCancel(ptDone);
            ptM = 0;
        }
        unsigned long v = Remaining(vremCheck);
        if (v <= k)
            return;
        if (v <= limit) {
            limit = v - 1;
            for (TRN* t : candidates)
                Backup(t);
        }
        for (;;) {
            if (!NextTuple(&candInd, k, total)) {
                ++k;
                if (k > limit || k > total || k >= kMaxExhaustive) {
                    // Back to the best result.
                    ++flagsVersion;
                    noneGone = false;
                    EachTrn([](TRN* t) {
                        t->_flag &= ~TRN_MARK4;
                        if (Alive(t))
                            t->_flag &= ~TRN_DELETED;
                        else
                            t->_flag |= TRN_DELETED;
                        engine::walk::SetGone(static_cast<std::uint32_t>(t->_number), !Alive(t));
                    });
                    return;
                }
                for (unsigned long j = 0; j < k; ++j)
                    candInd[j] = j;
            }
            bool alive = true;
            for (unsigned long j = 0; j < k && alive; ++j)
                alive = Alive(candidates[candInd[j]]);
            if (alive)
                break;
        }
    }
}

int TrnDelCheck(TRN* t) {
    if ((t->_flag & (TRN_ENABLED | TRN_DELETED)) == TRN_ENABLED)
        TrnFire(t);
    return 0;
}

}  // namespace

void TrnDry(TRN* trn) {
    engine::walk::BeginTrial();
    const std::size_t trns = engine::walk::aog.nodes.size() + 1;
    trialTrns.Start(trns);
    trialPlcs.Start(engine::walk::aog.trialDead.size());
    work.Start(trns);
    doomedHit = false;
    // The strong candidates that the deletions before the trial left, and
    // those they ruled out; a trial and its undo leave both as they were.
    static unsigned long baseVersion = 0;
    static std::size_t baseLeft = 0;
    static std::uint64_t baseKilled = 0;
    if (noneGone) {
        baseLeft = strongCands.size();
        baseKilled = 0;
        baseVersion = flagsVersion;
    } else if (baseVersion != flagsVersion || flagsVersion == 0) {
        baseLeft = 0;
        baseKilled = 0;
        for (std::size_t k = 0; k < strongCands.size(); ++k) {
            TRN* t = strongCands[k];
            baseLeft += (t->_flag & kGone) ? 0 : 1;
            if (allStrong != 0 && !TrnFndStrong(t))
                baseKilled |= std::uint64_t{1} << k;
        }
        baseVersion = flagsVersion;
    }
    strongLeft = baseLeft;
    killed = baseKilled;
    if (TrialHopeless()) {
        // Nothing strong is left to survive: the trial is cancelled.
        engine::walk::SetTrialGone(static_cast<std::uint32_t>(trn->_number));
        trialTrns.Push(static_cast<std::uint32_t>(trn->_number));
        return;
    }
    if (allStrong != 0)
        Propagate<true>(static_cast<std::uint32_t>(trn->_number));
    else
        Propagate<false>(static_cast<std::uint32_t>(trn->_number));
}

void TrnCancel(TRN*) {
    trialTrns.Clear();
    trialPlcs.Clear();
    engine::walk::BeginTrial();
}

void TrnSatWet(TRN*) {
    ++flagsVersion;
    noneGone = false;
    const std::vector<TRN*>& trns = engine::walk::Net().trns;
    for (std::uint32_t n : trialTrns) {
        TRN* t = trns[n];
        t->_flag = (t->_flag & ~TRN_MARK4) | TRN_DELETED;
        engine::walk::SetGone(n, true);
        Flagged(t);
    }
    // The trial ran to its end (a hopeless one is cancelled), so it lowered
    // the or-count of every waiter of each place it killed, and only those.
    for (std::uint32_t p : trialPlcs) {
        engine::walk::SetDead(p);
        engine::walk::EachWaiter(p, [](std::uint32_t w) {
            engine::walk::KeepOrCount(w);
            return false;
        });
    }
    trialTrns.Clear();
    trialPlcs.Clear();
    engine::walk::BeginTrial();
}

int TrnTryDel(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (trn->_flag & (TRN_DELETED | TRN_MARK4 | TRN_MARK8))
        return 0;
    if (--ptM != kNone)
        return 0;
    trn->_flag |= TRN_MARK8;
    Flagged(trn);
    ptDone = trn;
    TrnDry(trn);
    return 1;
}

void DelThem(unsigned long nInitial, unsigned long limCand, int vremCheck, int fromScratch, int tp_visible,
             int sCollected) {
    // Without a trial (no candidate, or no more than the limit) the graph
    // is never read: the exhaustive pass needs a deletion first.
    ++flagsVersion;
    if (fromScratch && nInitial != 0 && nInitial != limCand)
        BuildGraph();
    pt_visible = tp_visible;
    Collect(&candidates);
    if (!sCollected)
        SCollect();
    if (vremCheck && !visiblesCollected)
        VCollect();
    unsigned long n = nInitial, r = nInitial;
    if (++doomRun == 0) {
        std::fill(doomed.begin(), doomed.end(), 0);
        doomRun = 1;
    }
    // A trial that deletes a visible transition is cancelled, as one that
    // deletes a doomed candidate is: doomed from the start, the visible
    // transitions stop a trial at the first of them.
    if (vremCheck)
        for (TRN* t : visibleTbl)
            if (t->_number < doomed.size())
                Doom(static_cast<std::uint32_t>(t->_number));
    dooming = true;
    while (r != 0 && n != limCand) {
        ptM = _trRnd ? PtRandom(static_cast<unsigned>(r)) : 0;
        if (Pick(candidates) == nullptr)
            break;
        // A doomed trial stopped before it deleted what dooms it.
        if (doomedHit || (vremCheck && TrialVisibleRemoved())) {
            --r;
            Doom(static_cast<std::uint32_t>(ptDone->_number));
            TrnCancel(ptDone);
        } else if (TrialStrongSurvives()) {
            TrnSatWet(ptDone);
            unsigned long m = Remaining(vremCheck);
            unsigned long gone = n > m ? n - m : 0;
            r = r > gone ? r - gone : 0;
            n = m;
        } else {
            --r;
            Doom(static_cast<std::uint32_t>(ptDone->_number));
            TrnCancel(ptDone);
        }
    }
    EndDooming();
    if (_ptTryAgain && n >= 2 && n < nInitial)
        Exhaustive(nInitial, n, vremCheck != 0, fromScratch != 0);
}

void PtRedDel(int sCollected) {
    _ptRecurs = 1;
    RadixApply(_tblTrn[0], TrnRedDel);
    if (_ptRecurs == 1)
        return;
    ClearFlags();
    if (_ptInvisCnt >= 2)
        DelThem(_ptInvisCnt, 1, 1, 1, 0, sCollected);
}

namespace {

// The depth of nested runs (a run's firing may expand further nodes), and
// per depth the transitions a run fires (a deque: a deeper run does not
// move the lists of the outer ones).
unsigned deletionDepth = 0;
std::deque<std::vector<TRN*>> fireLists;

}  // namespace

void PtDeletionAlg(void) {
    ++deletionDepth;
    LoadEnabled();
    strongMark.resize(engine::walk::Net().trns.size(), 0);
    killers.resize(strongMark.size(), 0);
    doomed.resize(strongMark.size(), 0);
    ClearFlags();
    if (_onTheFly != 0 && !_ptCFFD && !_blocked) {
        if (LivelockTester()) {
            if (_ptInvisCnt != 0)
                DelThem(_ptECnt, 1, 0, 1, 1, 0);
        } else if (_ptInvisCnt != 0) {
            DelThem(_ptInvisCnt, _ptInvisCnt == _ptECnt ? 1 : 0, 1, 1, 0, 0);
        }
    } else if ((!_ptCFFD && !_blocked) || _ptInvisCnt == _ptECnt) {
        DelThem(_ptECnt, 1, 0, 1, 0, 0);
        if (Remaining(false) == _ptECnt) {
            ptBranching = 1;
        } else if (_ptCFFD && !LivelockTester()) {
            if (!visiblesCollected)
                VCollect();
            if (VisibleRemoved())
                PtRedDel(0);
        }
    } else {
        // CFFD or blocks, with visible and invisible transitions enabled:
        // the visible candidates go first while a strong candidate stays.
        BuildGraph();
        SCollect();
        WCollect();
        ptM = 0;
        while (Pick(visCands) != nullptr) {
            if (!TrialStrongSurvives())
                break;
            TrnSatWet(ptDone);
            ptM = 0;
        }
        if (ptDone == nullptr) {
            unsigned long m = Remaining(false);
            DelThem(m, 1, 0, 0, 0, 1);
            if (!LivelockTester())
                PtRedDel(1);
        } else {
            TrnCancel(ptDone);
            ClearFlags();
            if (_blocked)
                Upsilon();
            else if (_ptInvisCnt > 1)
                DelThem(_ptInvisCnt, 1, 1, 1, 0, 1);
        }
    }
    if (ptDoIt) {
        // Firing may expand further nodes (chains of forced steps), which
        // take the enabled transitions of their own states.
        if (fireLists.size() < deletionDepth)
            fireLists.resize(deletionDepth);
        std::vector<TRN*>& fire = fireLists[deletionDepth - 1];
        fire = enabledTrns;
        GRAPH* batch = engine::BeginFirings();
        for (TRN* t : fire)
            TrnDelCheck(t);
        engine::EndFirings(batch);
        PtGphUpdate();
    }
    // The run that this one is nested in gets back the flags of every
    // transition as they were before.
    if (--deletionDepth != 0)
        flaggedAll = true;
}

bool PtClearDeletionFlags() {
    if (flaggedAll || deletionDepth != 0)
        return false;
    for (TRN* t : flagged)
        TrnPreAO(t);
    flagged.clear();
    return true;
}

// The run with visible blocks.  Nothing in this system declares visible
// blocks (_blocked stays 0), so they are not built: the run keeps every
// visible transition instead, as without blocks.
void Upsilon() {
    if (_ptInvisCnt > 1)
        DelThem(_ptInvisCnt, 1, 1, 1, 0, 0);
}

void PtDeletionRelease() {
    for (std::vector<TRN*>* table : {&candidates, &strongCands, &visCands, &visibleTbl}) {
        table->clear();
        table->shrink_to_fit();
    }
    visiblesCollected = false;
    flagged.clear();
    flagged.shrink_to_fit();
    fireLists.clear();
    flaggedAll = true;
    enabledTrns.clear();
    enabledTrns.shrink_to_fit();
    aog = engine::walk::AndOrGraph();
    trialTrns.Release();
    trialPlcs.Release();
    work.Release();
    strongMark.clear();
    strongMark.shrink_to_fit();
    killers.clear();
    killers.shrink_to_fit();
    killersSet.clear();
    allStrong = 0;
    doomed.clear();
    doomed.shrink_to_fit();
    doomedKillers.clear();
    doomedKillers.shrink_to_fit();
    doomRun = 0;
}
