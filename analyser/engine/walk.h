// The walks over the transitions of the first class table: the dependency
// closures of the incremental stubborn-set algorithm (the Tarjan walk in
// walker2, the visibility span in walker3, both over the net's arcs
// compiled in walker), and the declarations of the deletion
// algorithm (its and/or graph in junction, the rest in plainnet2).
//
// No walk recurses on the call stack: a walk keeps a stack of frames, one
// per transition being walked, each with its position in the arcs of its
// transition and in the place list being read.  A walk costs what it
// reads: the arcs of the transitions it enters and the lists of their
// places, each once per transition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inst.h"
#include "plainnet.h"

// ---- the incremental algorithm's globals (walker2, walker3, plainnet3) ----
extern unsigned long _ptNow;      // depth-first counter
extern unsigned long _ptSgCount;  // closed components so far
extern unsigned long _ptSzBest;   // enabled transitions in the best component (kNoSize: none)
extern unsigned long _ptCounter;  // countdown of the lazy mode
extern TRN* _ptKingTrn;           // an enabled invisible transition met by the walk
extern unsigned long ptV;         // countdown of the disabling-arc choice, then the value handed up
extern unsigned long ptSz;        // enabled transitions of the component being closed
extern TRN *ptVisible, *ptInvisible;
// The start of the first walk of the closure run under way when that walk
// ended early, having found every enabled transition of the state in its
// start's component; else null.
extern TRN* ptStartHeldAll;

// A list of slots with its room made ahead (Room): a walk makes room for
// every transition it can enter, so that adding a slot checks nothing.
class SlotList {
public:
    // Makes room for n more slots.
    void Room(std::size_t n) {
        if (buf_.size() < size_ + n)
            buf_.resize(size_ + n);
    }
    void clear() { size_ = 0; }
    void shrink_to_fit() {
        buf_ = std::vector<std::uint32_t>();
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    // The slots that data() holds.
    std::size_t room() const { return buf_.size(); }
    bool empty() const { return size_ == 0; }
    std::uint32_t* data() { return buf_.data(); }
    const std::uint32_t* begin() const { return buf_.data(); }
    const std::uint32_t* end() const { return buf_.data() + size_; }
    std::uint32_t operator[](std::size_t k) const { return buf_[k]; }
    // Within the room.
    void push_back(std::uint32_t s) { buf_[size_++] = s; }
    // The size after slots were written into data() directly (within the
    // room).
    void SetSize(std::size_t n) { size_ = n; }

private:
    std::vector<std::uint32_t> buf_;
    std::size_t size_ = 0;
};

// The Tarjan walk's stack of slots: the top is the last element.  Reused
// from state to state, so that a closure allocates nothing once it has
// grown.
extern SlotList ptList;

// The deletion algorithm's candidate filter and the candidate of the
// current trial (plainnet2).
extern int pt_visible;
extern TRN* ptDone;

// Visible blocks of the deletion algorithm: a null-terminated array of
// lists of TRN *, one colour letter per block, and whether they are used.
extern "C" {
extern int _blocked;
extern LIST** _visBlock;
extern char* _visColour;
}

// The walks of the incremental algorithm: the start of a closure walk, the
// Tarjan walk, the start of a visibility span, the span, the reset of a
// transition's marks.
int TrnStub(TRN* trn);
void TrnVisit(TRN* trn);
int TrnVisStub(TRN* trn);
void TrnSpan(TRN* trn);
int TrnAntiVisit(TRN* trn);
// Clears the deletion flags of a transition.
int TrnPreAO(TRN* trn);
// The deletion algorithm (plainnet2): the trial, undo and commit of a
// deletion, one deletion run, the run with visible blocks, the cycle check.
void TrnDry(TRN* trn);
void TrnCancel(TRN* trn);
void TrnSatWet(TRN* trn);
int TrnTryDel(TRN* trn);
void DelThem(unsigned long nInitial, unsigned long limCand, int vremCheck, int fromScratch, int tp_visible,
             int sCollected);
void Upsilon();
void PtRedDel(int sCollected);
// Frees the candidate tables and the trial's records.
void PtDeletionRelease();
// Clears the deletion flags of every transition that the deletion runs
// since the last clearing flagged, and returns true; false (clearing
// nothing) when they do not know which, or while a run is under way.
bool PtClearDeletionFlags();

namespace engine::walk {

// "None" of the countdowns and sizes.
constexpr unsigned long kNone = ~0UL;

// The four arc classes a walk follows, in the order of the resume points of
// a disabled transition.  Pure-output arcs are never followed.
enum ArcClass : unsigned { kPrIn = 0, kNeutral = 1, kMsIn = 2, kMsOut = 3 };

inline LIST* ArcsOf(const TRN* t, ArcClass k) {
    switch (k) {
    case kPrIn: return t->_pureIn;
    case kNeutral: return t->_neutral;
    case kMsIn: return t->_mostIn;
    default: return t->_mostOut;
    }
}
inline bool Has(const LIST* list) { return list != nullptr && list->_first != nullptr; }
inline bool SingleWeight(ArcClass k) { return k == kPrIn || k == kNeutral; }
inline PLC* PlaceOf(const void* arc, ArcClass k) {
    return SingleWeight(k) ? static_cast<const TRARC*>(arc)->_plc : static_cast<const TRDRC*>(arc)->_plc;
}
// Tokens the transition takes from the place, and puts back.
inline unsigned long Takes(const void* arc, ArcClass k) {
    return SingleWeight(k) ? static_cast<const TRARC*>(arc)->_weight : static_cast<const TRDRC*>(arc)->_in;
}
inline unsigned long PutsBack(const void* arc, ArcClass k) {
    switch (k) {
    case kPrIn: return 0;
    case kNeutral: return static_cast<const TRARC*>(arc)->_weight;
    default: return static_cast<const TRDRC*>(arc)->_out;
    }
}
// An arc whose place holds fewer tokens than the arc takes.
inline bool Disabling(const void* arc, ArcClass k) { return PlaceOf(arc, k)->_count < Takes(arc, k); }

// The lists of a place (PLC), one per kind of arc.
enum PlaceList : unsigned { kPlPureIn, kPlPureOut, kPlNeutral, kPlMostIn, kPlMostOut };

inline LIST* ListOf(const PLC* p, PlaceList l) {
    switch (l) {
    case kPlPureIn: return p->_lp._pureIn;
    case kPlPureOut: return p->_pureOut;
    case kPlNeutral: return p->_neutral;
    case kPlMostIn: return p->_mostIn;
    default: return p->_mostOut;
    }
}
inline TRN* TrnAt(const LISTNODE* cell, PlaceList l) {
    return l == kPlMostIn || l == kPlMostOut ? static_cast<const PLDRC*>(cell->_node)->_trn
                                             : static_cast<const PLARC*>(cell->_node)->_trn;
}

// No slot.
constexpr std::uint32_t kNoSlot = ~0u;

// The visit marks of the incremental algorithm.
inline unsigned long& Val(TRN* t) { return t->_ut._n._val; }
// The value that marks the transitions of a visibility span: above every
// depth-first number, below every component identifier.
inline unsigned long SpanMark() { return _tblTrn[0]->ptrCount + 1; }

// The early stop of the closure: nothing smaller than one enabled
// transition exists, or the lazy mode has its first acceptable component.
inline bool ClosureDone() { return _ptSzBest == 1 || (_ptLazy && _ptBest != 0); }

// ---- the walks over the net's arcs, compiled once ----

// The arcs of the net in arrays, built from the tables on first use: per
// place its five lists of transitions (the cells of a list in list order),
// per transition (by slot of the first class table, which is its number)
// its arcs of the four classes a walk follows (in list order).
//
// Beside them, the place lists in the order the walks read them, each
// reading one range of cells: per place its suppliers (the pure ones, then
// the net gainers, admitted when their tokens taken are within the
// count), its takers (pure output, then net loss: always admitted) and its
// readers and net gainers (neutral, then mostly input: admitted when their
// tokens needed exceed what a firing leaves).  A disabled transition reads
// the suppliers of its chosen place; an enabled one the takers of the
// places of its test and net-gain arcs, and the takers, readers and net
// gainers of those of its net-loss arcs.
struct NetCell {
    std::uint32_t trn;
    unsigned long w;  // neutral: the weight; mostly input: the tokens taken (_out)
};
struct NetArc {
    std::uint32_t place;  // slot in the place table
    unsigned long takes, back;
};
// A disabling-arc candidate of a transition as the Tarjan walk reads it:
// the tokens the arc takes, its place, and the walk cells of that place's
// suppliers (pure from cells[0], net gainers from cells[1], up to
// cells[2]).  A transition's first arc of the four classes has its own
// record (FirstArc, in the walk's state) beside the range of its other
// arcs, with the transition's flag bits enabled and visible, so that
// entering a disabled transition whose first arc disables it reads one
// record.
struct SupplyArc {
    unsigned long takes;
    std::uint32_t place;
    unsigned char bits;  // of a FirstArc: the transition's enabled and visible bits
    const std::uint32_t* cells[3];
};
struct FirstArc {
    SupplyArc arc;             // takes 0 (never disabling) when there is none
    std::uint32_t rest, last;  // the other arcs: supplyArcs[rest, last)
};
// An arc of an enabled transition as the walks read it, in the order of
// the classes (neutral, mostly output, pure input, mostly input) and of
// the arcs, only those whose place has cells to read: the cells of the
// place's takers (cells[0] to cells[1]) and, for an arc that takes tokens
// for good (pure and mostly input), of its readers and net gainers up to
// cells[2], admitted when they need more than the firing leaves (the
// count less takes plus back).
struct EnabledArc {
    const std::uint32_t* cells[3];
    std::uint32_t place;
    unsigned long takes, back;
};
struct CompiledNet {
    std::vector<std::uint32_t> listStart;  // place * 5 + list: first cell; one more at the end
    std::vector<NetCell> cells;
    // place * 4 + k: the first walk cell of the suppliers (k = 0), of their
    // net gainers (1), of the takers (2), of the readers and net gainers
    // (3); one more at the end.
    std::vector<std::uint32_t> walkStart;
    std::vector<std::uint32_t> walkTrns;   // by walk cell: the transition
    std::vector<unsigned long> walkW;      // by walk cell: the tokens that admit it (0 for a pure supplier)
    std::vector<std::uint32_t> arcStart;   // slot * 4 + class: first arc; one more at the end
    std::vector<NetArc> arcs;
    std::vector<SupplyArc> supplyArcs;     // by arc, as arcs
    std::vector<std::uint32_t> enabledStart;  // slot: first enabled arc; one more at the end
    std::vector<EnabledArc> enabledArcs;
    std::vector<TRN*> trns;                // by slot
    std::vector<PLC*> plcs;                // by slot
    std::vector<TRN*> visible;             // the visible transitions in table order
    unsigned long generation = 0;          // counts the builds
};
// The compiled arcs of the current tables (built when they are not).
const CompiledNet& Net();
// Forgets them (with the net's tables).
void ReleaseNet();

// The and/or graph of the deletion algorithm for the current state
// (junction).  A disabled transition whose every disabling place can be
// refilled waits for each of them, and goes once all of them are dead; a
// place dies once a transition that can add tokens to it goes.  An enabled
// transition goes with any transition that its firing conflicts with over
// its pure-input and mostly-input arcs.
//
// The graph is not laid out: its edges are read forward, from the
// transition that goes, out of lists compiled once per net (the places a
// transition can supply, the arcs that take tokens from a place, the place
// lists a transition is in) and filtered by the state's token counts and
// enabled transitions.  A transition's or-count and a place's death live
// per attempt (ResetAttempt starts a new one) and carry the number of the
// attempt they belong to, so nothing is cleared between attempts; what a
// trial changes carries the number of the trial (BeginTrial starts one),
// so that dropping a trial costs nothing and keeping it costs what it
// changed.  What the token counts fix per transition (its disabling arcs,
// and those whose place nothing can refill) is kept up to date from the
// places whose counts changed since the last state: a state costs what its
// trials reach and what changed since the last one.
// A range of slots.
struct Adjacency {
    const std::uint32_t *first, *last;
    const std::uint32_t* begin() const { return first; }
    const std::uint32_t* end() const { return last; }
};
struct AndOrGraph {
    struct Supplied {
        std::uint32_t place;
        bool gainer;        // a net gainer: supplies only within the place's tokens
        unsigned long out;  // a net gainer's tokens taken
    };
    // The arcs taking tokens from a place, the most tokens taken first:
    // the disabling ones lead.
    struct Taking {
        std::uint32_t trn;
        unsigned long takes;
    };
    struct Member {
        std::uint32_t place;
        unsigned list;      // which of the place's lists (PlaceList)
        unsigned long w;    // neutral: the weight; mostly input: the tokens taken
    };
    struct Consumer {
        std::uint32_t trn, next;  // next: the place's next consumer, or kNoSlot
        unsigned long rest;       // the place's tokens after the consumer fired
    };
    // Compiled per net (the net's generation): by transition, the places it
    // supplies and the place lists it is in; by place, the arcs taking
    // tokens from it.
    unsigned long generation = 0;
    std::vector<std::uint32_t> suppliedStart, memberStart, takingStart;
    std::vector<Supplied> supplied;
    std::vector<Member> members;
    std::vector<Taking> taking;
    // By transition, the transitions that can take tokens from the places
    // of its arcs (its takers: deleting one rules it out as a strong
    // candidate).
    std::vector<std::uint32_t> takerStart, takers;
    // The state: token counts, the enabled transitions, and by place the
    // first of the enabled transitions taking tokens from it over a
    // pure-input or mostly-input arc (valid when its stamp is the state's
    // number).
    const CompiledNet* net = nullptr;
    std::vector<unsigned long> counts;
    std::vector<std::uint32_t> consumerHead, consumerStamp;
    std::vector<Consumer> consumers;
    // By transition: the state's number when it is in a list of a place
    // that an enabled transition takes tokens from (only then may an
    // enabled transition need it).
    std::vector<std::uint32_t> neededStamp;
    // By transition: its disabling arcs in the counts, and those of them
    // whose place nothing can refill (it waits for nothing when there is
    // one).
    std::vector<std::uint32_t> disabling, unrefillable;
    // By transition, in one record so that a step of a trial reads one:
    // its or-count and whether it is deleted, for the attempt (the
    // deletion flags of its record, beside what the walks read) and for the
    // trial under way; the state's number when it is enabled in this state
    // (it waits for nothing then); the disabling arcs it waits for in the
    // counts (none when a place of it cannot be refilled).  By place:
    // whether something can always refill it (a pure supplier; compiled),
    // the fewest tokens a net gainer of it takes (the count from which one
    // can refill it), dead (for the attempt; for the trial).
    struct alignas(32) Node {
        std::uint32_t countStamp, goneStamp;
        std::uint32_t nOrSucc;  // at most the transition's arcs
        std::uint32_t trialCountStamp, trialCount, trialGone;
        std::uint32_t enabledStamp, waitArcs;
    };
    std::vector<Node> nodes;
    std::vector<std::uint32_t> trialDead;
    std::vector<unsigned char> pureSupplied;
    std::vector<unsigned long> leastGainerTakes;
    std::vector<std::uint32_t> deadStamp;
    std::uint32_t state = 0, attempt = 0, trial = 1;
    // Whether the counts must be read for every place (after a compile).
    bool countsStale = true;
    std::vector<std::uint32_t> changed;
};
extern AndOrGraph aog;
// Compiles the lists of the current net if they are not.
void CompileAndOr();
// The takers of transition t (in the order of its arcs and their places'
// lists, each as often as it is met).
inline Adjacency Takers(std::uint32_t t) {
    return {aog.takers.data() + aog.takerStart[t], aog.takers.data() + aog.takerStart[t + 1]};
}
// The slots of the places whose counts may have changed since the last
// call (each at least once, maybe more often), kept by the enabledness
// passes; false when they are not known (then any place may have changed).
bool TakeChangedPlaces(std::vector<std::uint32_t>* out);
// The same for the walks of the incremental algorithm (a log of their own).
bool TakeWalkChangedPlaces(std::vector<std::uint32_t>* out);
// Starts the graph of the current state (its first attempt); enabled holds
// its enabled transitions.
void BeginAndOr(const std::vector<TRN*>& enabled);
// Starts a new attempt: every or-count back to the state's, no place dead.
void ResetAttempt();

// Starts a trial: nothing is deleted, dead or lowered by it yet.
void BeginTrial();

inline void SetDead(std::uint32_t p) { aog.deadStamp[p] = aog.attempt; }
// What a trial's propagation reads and writes of the graph, taken once
// for the trial: through its own copies of the arrays and the numbers, the
// propagation's writes (through pointers to 32-bit words, as the numbers
// are) cannot make the compiler read them again at every step.
class TrialView {
public:
    TrialView()
        : nodes_(aog.nodes.data()),
          trialDead_(aog.trialDead.data()),
          deadStamp_(aog.deadStamp.data()),
          trial_(aog.trial),
          attempt_(aog.attempt) {}
    // Whether place p is dead in this attempt, for good or by the trial.
    bool Dead(std::uint32_t p) const { return trialDead_[p] == trial_ || deadStamp_[p] == attempt_; }
    void SetTrialDead(std::uint32_t p) { trialDead_[p] = trial_; }
    // Whether t is deleted in this attempt, for good or by the trial.
    bool Gone(std::uint32_t t) const {
        const AndOrGraph::Node& n = nodes_[t];
        return n.goneStamp == attempt_ || n.trialGone == trial_;
    }
    void SetTrialGone(std::uint32_t t) { nodes_[t].trialGone = trial_; }
    // Lowers the or-count of waiting transition t in the trial (from the
    // attempt's count the first time) and returns it.
    std::uint32_t LowerOrCount(std::uint32_t t) {
        AndOrGraph::Node& n = nodes_[t];
        if (n.trialCountStamp != trial_) {
            n.trialCountStamp = trial_;
            n.trialCount = n.countStamp == attempt_ ? n.nOrSucc : n.waitArcs;
        }
        return --n.trialCount;
    }

private:
    AndOrGraph::Node* const nodes_;
    std::uint32_t* const trialDead_;
    const std::uint32_t* const deadStamp_;
    const std::uint32_t trial_, attempt_;
};
// Makes the trial's or-count of t the attempt's (t's count was lowered by
// the trial; making it so again changes nothing).
inline void KeepOrCount(std::uint32_t t) {
    AndOrGraph::Node& n = aog.nodes[t];
    n.countStamp = aog.attempt;
    n.nOrSucc = n.trialCount;
}
// Whether the trial deleted t.
inline bool TrialGone(std::uint32_t t) { return aog.nodes[t].trialGone == aog.trial; }
inline void SetGone(std::uint32_t t, bool gone) { aog.nodes[t].goneStamp = gone ? aog.attempt : 0; }
inline void SetTrialGone(std::uint32_t t) { aog.nodes[t].trialGone = aog.trial; }

// The walks of the edges: f is called for each end until it returns
// true, and the walk returns whether it did.
//
// (The walks read the graph's lists through pointers taken first: f
// changes none of them, and the lists stay where they are meanwhile.)
//
// f(p) for every place that t can supply in this state.
template <class F>
bool EachSupplied(std::uint32_t t, F f) {
    const AndOrGraph::Supplied* const supplied = aog.supplied.data();
    const unsigned long* const counts = aog.counts.data();
    const std::uint32_t end = aog.suppliedStart[t + 1];
    for (std::uint32_t k = aog.suppliedStart[t]; k != end; ++k) {
        const AndOrGraph::Supplied& s = supplied[k];
        if ((!s.gainer || s.out <= counts[s.place]) && f(s.place))
            return true;
    }
    return false;
}
// f(w) for every transition waiting for place p, once per disabling arc.
template <class F>
bool EachWaiter(std::uint32_t p, F f) {
    const unsigned long count = aog.counts[p];
    const AndOrGraph::Taking* const taking = aog.taking.data();
    const AndOrGraph::Node* const nodes = aog.nodes.data();
    const std::uint32_t state = aog.state;
    const std::uint32_t end = aog.takingStart[p + 1];
    for (std::uint32_t k = aog.takingStart[p]; k != end; ++k) {
        const AndOrGraph::Taking& a = taking[k];
        if (count >= a.takes)
            break;
        // A disabling arc: its transition waits unless a place of it
        // cannot be refilled or it is enabled.
        const AndOrGraph::Node& n = nodes[a.trn];
        if (n.waitArcs != 0 && n.enabledStamp != state && f(a.trn))
            return true;
    }
    return false;
}
// f(t) for every enabled transition t that needs u (u is not t).
template <class F>
bool EachNeeder(std::uint32_t u, F f) {
    if (aog.neededStamp[u] != aog.state)
        return false;
    const AndOrGraph::Member* const members = aog.members.data();
    const AndOrGraph::Consumer* const consumers = aog.consumers.data();
    const std::uint32_t* const consumerStamp = aog.consumerStamp.data();
    const std::uint32_t* const consumerHead = aog.consumerHead.data();
    const std::uint32_t state = aog.state;
    const std::uint32_t end = aog.memberStart[u + 1];
    for (std::uint32_t k = aog.memberStart[u]; k != end; ++k) {
        const AndOrGraph::Member& m = members[k];
        if (consumerStamp[m.place] != state)
            continue;
        for (std::uint32_t c = consumerHead[m.place]; c != kNoSlot; c = consumers[c].next) {
            const AndOrGraph::Consumer& e = consumers[c];
            if (e.trn != u && (m.list == kPlPureOut || m.list == kPlMostOut || m.w > e.rest) && f(e.trn))
                return true;
        }
    }
    return false;
}

// What the walks read and write, by slot, beside the transition records:
// the state's token counts, the flag bits enabled and visible (the bits of
// the records), and per transition one key holding its visit mark and its
// reach mark.
//
// A key is valid for one round of walks (from one reset of the marks to
// the next): it is the round's base plus the visit mark times 2 plus the
// reach mark, so that a key below `first` (the base plus 2) is unvisited,
// keys compare as their visit marks do, and the next round starts by
// raising the base without touching the keys.  A visit mark is 1 up to the
// transitions for a depth-first number, one more for the span mark, and
// kClosed less the component's number for a closed component: above the
// others as its complement is in the records.
//
// A walk writes the visit marks of the enabled and visible transitions it
// entered back into their records when it ends, so that between walks
// those records and these agree (nothing reads the marks of the others
// from the records); the reach marks stay here (nothing else reads them).
struct WalkState {
    std::vector<unsigned long> counts;   // by place, and a spare slot at the end that stays 0
    std::vector<std::uint64_t> keys;
    std::vector<unsigned char> bits;
    std::vector<FirstArc> firstArcs;     // by slot, with the bits
    std::vector<std::uint32_t> enabled;  // the slots marked enabled in bits
    std::vector<std::uint32_t> changed;  // scratch: the places to read again
    bool countsStale = true;             // counts must be read for every place
    std::uint64_t base = 0, first = 2;
};
extern WalkState ws;
// The visit mark of the closed component numbered 0; the transitions are
// fewer than half of it (so that the marks of closed components lie above
// the others).
constexpr std::uint64_t kClosed = 0xFFFFFFFFu;
constexpr std::uint64_t kReach = 1;
// The key of visit mark v in this round.
inline std::uint64_t Key(std::uint64_t v) { return ws.base + (v << 1); }
// The visit mark of a key of this round as the records hold it.
inline unsigned long RecordMark(std::uint64_t key) {
    const std::uint64_t v = (key - ws.base) >> 1;
    return v > kClosed / 2 ? ~static_cast<unsigned long>(kClosed - v) : static_cast<unsigned long>(v);
}
// The component that closed the last Tarjan walk at its start keeps the
// depth-first keys of its transitions until another walk of the round
// starts (SettleWalk gives them its key then) or the round ends
// (DropUnsettled forgets it).
void SettleWalk();
void DropUnsettled();
// Takes the token counts and the enabled transitions of the current state
// (before the walks of a state): the counts of the places that may have
// changed since the last time, when the enabledness passes know them.
void LoadState();

// The transitions whose records got their visit marks back from a walk
// since the last reset: the enabled and the visible ones entered, the only
// ones whose marks are read from the records (the others keep 0 there).
// `marksAnywhere` when any record may carry a mark (at the start, and
// after the marks of a whole table were overwritten).
extern SlotList written;
extern bool marksAnywhere;
// The compiled arcs of the walk under way.
extern const CompiledNet* walkNet;
// Clears the visit and reach marks of every transition.
void ResetVisits();

// One frame of a walk: the transition, the record whose cells it reads
// (`reads`: for a disabled transition the record of its chosen arc, the
// cells of its place's suppliers; for an enabled one the frame's own
// record `own` of the arc being read, its place kOwnArc, with the token
// count that admits a reader or net gainer when it needs more, `limit`),
// the cell it reads next while the walk is below it (`at`), and then also
// the lowest key it has met (its lowlink).
struct Frame {
    std::uint32_t c;
    unsigned long limit;
    const EnabledArc* arc;     // enabled: the arc being read
    const EnabledArc* arcEnd;  // enabled: the end of its arcs
    std::uint64_t low;
    const SupplyArc* reads;
    SupplyArc own;
    const std::uint32_t* at;
};
// The place of a frame's own record.
constexpr std::uint32_t kOwnArc = ~0u;
// The frames, one per transition entered (so never more than the
// transitions), reused from walk to walk.
extern std::vector<Frame> walkStack;

// The order in which an enabled transition's classes are walked: neutral,
// mostly output, pure input, mostly input; the first two reach the takers
// of the place, the others the conflicts.
inline constexpr ArcClass kEnabledOrder[4] = {kNeutral, kMsOut, kPrIn, kMsIn};

// The number of disabling arcs of a transition over the four classes.
unsigned long DisablingArcs(const TRN* t);
// The countdown that picks the disabling arc: 0, or a random one of them.
void ChooseDisablingArc(const TRN* t);

// The frame of the enabled transition f->c in the token counts: its own
// record, with the cells of its first arc (none when it has none).
void OpenEnabled(const CompiledNet& net, const unsigned long* counts, Frame* f);
// The next arc of an enabled transition's frame into its own record; false
// when there is none.
bool NextEnabledArc(const unsigned long* counts, Frame* f);
// The record of a transition without a disabling arc: no cells.
extern const SupplyArc kNoArc;
// The first disabling arc of a disabled transition in [a, last) (its arcs
// after the first), or kNoArc.
const SupplyArc* LaterDisablingArc(const SupplyArc* a, const SupplyArc* last, const unsigned long* counts);
// A random disabling arc of the disabled transition c: the one that the
// countdown of ChooseDisablingArc picks, or kNoArc.
const SupplyArc* RandomDisablingArc(const CompiledNet& net, const unsigned long* counts, std::uint32_t c);
// The disabling arc whose cells a walk reads for the disabled transition u
// (first arc fa): the random one under -R, else the first arc when it
// disables u (most do), else the first later one that does.
template <bool kRandom>
inline const SupplyArc* DisablingArc(const CompiledNet& net, const unsigned long* counts, const FirstArc& fa,
                                     const SupplyArc* supplyArcs, std::uint32_t u) {
    if (kRandom)
        return RandomDisablingArc(net, counts, u);
    const SupplyArc* a = &fa.arc;
    return counts[a->place] >= a->takes ? LaterDisablingArc(supplyArcs + fa.rest, supplyArcs + fa.last, counts) : a;
}
// Reads the cells from p up to end that the record a of frame f admits:
// for a disabled transition the net gainers that take no more than the
// place holds, for an enabled one the readers and net gainers that need
// more than the firing leaves (trns: the first walk cell, w: the cells'
// tokens).  Meets the visited ones (their lowest key into low, their keys
// or'ed into r) and stops at the first unvisited one (found, at it) or at
// the end.  (By value: a walk's own registers stay its own.)
struct Admitted {
    const std::uint32_t* at;
    std::uint64_t low, r;
    bool found;
};
Admitted ScanAdmitted(const SupplyArc* a, const Frame* f, const std::uint32_t* p, const std::uint32_t* end,
                      const std::uint32_t* trns, const unsigned long* w, const unsigned long* counts,
                      const std::uint64_t* keys, std::uint64_t first, std::uint64_t low, std::uint64_t r);

}  // namespace engine::walk
