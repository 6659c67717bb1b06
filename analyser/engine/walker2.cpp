// The Tarjan walk of the incremental stubborn-set algorithm (TrnStub,
// TrnVisit).
//
// The Tarjan walk finds the strongly connected components of the
// dependency graph as they close.  A component is a candidate when it holds
// an enabled transition and reaches no other closed component that holds
// one (its root has no reach mark 0x02 before it is counted): its enabled
// transitions then form a stubborn set with everything the component
// reaches.  The best candidate is the one with the fewest enabled
// transitions.  A closed component's transitions carry its identifier, the
// complement of its number, which lies above every depth-first number, so
// meeting them never lowers a lowlink.

#include "walk.h"

using namespace engine::walk;

unsigned long _ptNow = 0;
unsigned long _ptSgCount = 0;
unsigned long _ptSzBest = kNone;
unsigned long _ptCounter = 0;
TRN* _ptKingTrn = nullptr;
unsigned long ptSz = 0;
TRN* ptVisible = nullptr;
TRN* ptInvisible = nullptr;
TRN* ptStartHeldAll = nullptr;
SlotList ptList;

namespace {

// Whether a closed component with these counts becomes the best: fewer
// enabled transitions; under CFFD none of them visible; under on-the-fly
// checking without CFFD one of them invisible.
bool Better() {
    return ptSz < _ptSzBest && (!_ptCFFD || ptVisible == nullptr) &&
           (_onTheFly == 0 || _ptCFFD || ptInvisible != nullptr);
}

// The enabled transitions of ptList, in the same order: a component's
// enabled transitions are those of it at the top.
SlotList enabledOnStack;

// The component that a walk closed at its start, the last of the walk:
// the slots of ptList it held and its key.  Its transitions get that key
// when the next walk of the round starts (SettleWalk) or never, when the
// round ends first (most rounds end so): until then they keep their
// depth-first keys, which no one reads.
struct Unsettled {
    bool on = false;
    std::size_t from = 0, to = 0;
    std::uint64_t id = 0;
} unsettled;

// c is the root of a component on the stack stk of sp slots, whose
// enabled transitions are the top ones of est (esp slots): count it, judge
// it, pop it; returns the slots left of both stacks and the component's
// key.  When c is the walk's start (at slot bottom, with last set) the
// component is the walk's last: its keys are left unsettled.  (Out of
// line: a walk closes few components, and its loop keeps its registers;
// the heights go by value, so that the walk's own copies of them never
// leave its registers.)
struct Heights {
    std::size_t sp, esp;
    std::uint64_t id;
};
[[gnu::noinline]] Heights Close(std::uint32_t c, const std::uint32_t* stk, std::size_t sp, const std::uint32_t* est,
                                std::size_t esp, bool last, std::size_t bottom) {
    const CompiledNet& net = *walkNet;
    const unsigned char* const bits = ws.bits.data();
    std::uint64_t* const keys = ws.keys.data();
    // The stack holds its transitions in the order of their depth-first
    // numbers: the component is c and everything above it.
    const std::uint64_t root = keys[c] & ~kReach;
    const std::size_t top = esp;
    std::size_t e = top;
    while (e > 0 && keys[est[e - 1]] >= root)
        --e;
    ptV = ~_ptSgCount;
    if (!(keys[c] & kReach)) {
        // Counted from the top down: ptVisible and ptInvisible end as the
        // lowest of their kind.
        ptSz = 0;
        ptVisible = ptInvisible = nullptr;
        for (std::size_t k = top; k > e;) {
            std::uint32_t m = est[--k];
            ++ptSz;
            keys[c] |= kReach;
            (bits[m] & TRN_VISIBLE ? ptVisible : ptInvisible) = net.trns[m];
        }
        if ((keys[c] & kReach) && Better()) {
            _ptSzBest = ptSz;
            _ptBest = ptV;
            _ptKingTrn = ptInvisible;
        }
    }
    // The first enabled invisible transition popped, when none was chosen.
    if (_ptKingTrn == nullptr)
        for (std::size_t k = top; k > e;) {
            std::uint32_t m = est[--k];
            if (!(bits[m] & TRN_VISIBLE)) {
                _ptKingTrn = net.trns[m];
                break;
            }
        }
    const std::uint64_t id = Key(kClosed - _ptSgCount) | (keys[c] & kReach);
    ++_ptSgCount;
    if (last) {
        unsettled = {true, bottom, sp, id};
        return {bottom, e, id};
    }
    for (;;) {
        std::uint32_t m = stk[--sp];
        keys[m] = id;
        if (m == c)
            break;
    }
    return {sp, e, id};
}

// An enabled transition's arc f->arc into the frame's own record.
void ReadEnabledArc(const unsigned long* counts, Frame* f) {
    const EnabledArc* e = f->arc;
    f->own.cells[0] = e->cells[0];
    f->own.cells[1] = e->cells[1];
    f->own.cells[2] = e->cells[2];
    f->limit = counts[e->place] - e->takes + e->back;
}

}  // namespace

// The helpers of both walks (out of line: few of the transitions a walk
// enters are enabled, or have their first arc not disabling, or net
// gainers to read).
[[gnu::noinline]] bool engine::walk::NextEnabledArc(const unsigned long* counts, Frame* f) {
    if (f->arc == f->arcEnd || ++f->arc == f->arcEnd)
        return false;
    ReadEnabledArc(counts, f);
    return true;
}
[[gnu::noinline]] void engine::walk::OpenEnabled(const CompiledNet& net, const unsigned long* counts, Frame* f) {
    f->own.takes = 0;
    f->own.place = kOwnArc;
    f->reads = &f->own;
    f->arc = net.enabledArcs.data() + net.enabledStart[f->c];
    f->arcEnd = net.enabledArcs.data() + net.enabledStart[f->c + 1];
    if (f->arc != f->arcEnd)
        ReadEnabledArc(counts, f);
    else
        f->own.cells[0] = f->own.cells[1] = f->own.cells[2] = nullptr;
}

// The record of a transition without a disabling arc: no cells.
const SupplyArc engine::walk::kNoArc{0, 0, 0, {nullptr, nullptr, nullptr}};

// A disabled transition's arc after its first one (which does not
// disable it) that disables it.
[[gnu::noinline]] const SupplyArc* engine::walk::LaterDisablingArc(const SupplyArc* a, const SupplyArc* last,
                                                                   const unsigned long* counts) {
    for (; a != last; ++a)
        if (counts[a->place] < a->takes)
            return a;
    return &kNoArc;
}

// A disabled transition's random disabling arc: the countdown that
// ChooseDisablingArc draws picks it among all of them.
[[gnu::noinline]] const SupplyArc* engine::walk::RandomDisablingArc(const CompiledNet& net,
                                                                    const unsigned long* counts, std::uint32_t c) {
    ChooseDisablingArc(net.trns[c]);
    unsigned long cd = ptV;
    const SupplyArc* a = net.supplyArcs.data() + net.arcStart[c * 4];
    const SupplyArc* const last = net.supplyArcs.data() + net.arcStart[c * 4 + 4];
    for (; a != last; ++a)
        if (counts[a->place] < a->takes && --cd == kNone)
            return a;
    return &kNoArc;
}

// The cells from at up to end admitted by the record a (of f): for a
// disabled transition the net gainers that take no more than the place
// holds, for an enabled one the readers and net gainers that need more
// than the firing leaves.  Meets the visited ones (into low and r), and
// stops at the first unvisited one (found, at it) or at the end.  (Out of
// line and by value: the walk's own lowlink, reach marks and cell stay in
// its registers.)
[[gnu::noinline]] Admitted engine::walk::ScanAdmitted(const SupplyArc* a, const Frame* f, const std::uint32_t* p,
                                                      const std::uint32_t* end, const std::uint32_t* trns,
                                                      const unsigned long* w, const unsigned long* counts,
                                                      const std::uint64_t* keys, std::uint64_t first,
                                                      std::uint64_t low, std::uint64_t r) {
    const bool enabled = a->place == kOwnArc;
    const unsigned long limit = enabled ? f->limit : counts[a->place];
    for (; p < end; ++p) {
        const unsigned long need = w[p - trns];
        if (enabled ? need <= limit : need > limit)
            continue;
        const std::uint64_t key = keys[*p];
        if (key < first)
            return {p, low, r, true};
        low = key < low ? key : low;
        r |= key;
    }
    return {p, low, r, false};
}

namespace {

// The Tarjan walk from t: a transition entered is pushed on ptList (and
// an enabled one on enabledOnStack) with its depth-first number as key and
// lowlink; a disabled transition reads the suppliers of its first
// disabling place (or of a random one), an enabled one the places of its
// arcs (OpenEnabledArc).  Meeting a visited transition lowers the lowlink
// to its key and takes its reach mark; an unvisited one is entered and
// walked first, and when it finishes its result (its lowlink, or the
// identifier of the component it closed) and its reach mark go to its
// parent.  A transition whose lowlink stays its own key closes its
// component (Close).  The walk ends at its start, or after a component
// closes when the closure is done (kDone: at the first transition that
// finishes, when the closure was done before the walk), or early when the
// start's component is known to hold every enabled transition.  At the end the
// enabled and visible transitions entered get their marks back in their
// records.
//
// The lowlink (low) and the reach marks met (r, whose lowest bit is the
// reach mark) of the transition being walked stay in registers, as do the
// cells being read; a frame keeps them while the walk is below it, and
// the transition's key gets its reach mark before the walk goes below it
// (where it may be met) and when it finishes.  A disabled transition's
// frame holds its transition and its record; its cell, lowlink and reach
// mark go there only when the walk goes below it.
template <bool kRandom, bool kDone>
void TarjanWalk(const CompiledNet& net, std::uint32_t t) {
    const std::size_t n = net.trns.size();
    if (walkStack.size() < n)
        walkStack.resize(n);
    written.Room(n);
    SettleWalk();
    ptList.Room(n);
    std::uint32_t* const stk = ptList.data();
    std::uint32_t* top = stk + ptList.size();
    const std::size_t bottom = ptList.size();
    // A stack emptied from outside empties its enabled ones.
    if (bottom == 0)
        enabledOnStack.clear();
    enabledOnStack.Room(n);
    std::uint32_t* const est = enabledOnStack.data();
    std::size_t esp = enabledOnStack.size();
    std::uint32_t* const wr = written.data();
    const std::size_t firstWritten = written.size();
    std::size_t nw = firstWritten;

    const unsigned long* const w = net.walkW.data();
    std::uint64_t* const keys = ws.keys.data();
    const std::uint64_t first = ws.first;
    const unsigned long* const counts = ws.counts.data();
    const std::uint32_t* const trns = net.walkTrns.data();
    const FirstArc* const firstArcs = ws.firstArcs.data();
    const SupplyArc* const supplyArcs = net.supplyArcs.data();
    Frame* const base = walkStack.data();
    Frame* f = base;

    std::uint64_t next = Key(_ptNow + 1);
    // The walk may end early, once the whole stack is known to be the
    // start's component and holds every enabled transition of the state:
    // the rest of the walk could only close components without enabled
    // transitions, which are no candidates, and mark disabled transitions,
    // whose marks are read only when the best component leaves an enabled
    // transition out.  The stack is the start's component as soon as the
    // transition being walked leads back to the start (its lowlink is the
    // start's key): every frame below it leads to it, and every finished
    // transition still on the stack belongs to a frame's component.  Not
    // when the rest of the walk would draw random numbers, nor on a stack
    // that an earlier walk of the state left.
    const std::uint64_t startKey = next;
    const std::size_t stopAt =
        !kRandom && !kDone && bottom == 0 && ws.enabled.size() == _ptECnt ? ws.enabled.size() : ~std::size_t{0};
    std::uint32_t u = t;
    for (;;) {
        // Enter u into the frame f.
        *top++ = u;
        keys[u] = next;
        std::uint64_t low = next;
        std::uint64_t r = 0;
        next += 2;
        f->c = u;
        const FirstArc& fa = firstArcs[u];
        const SupplyArc* a = &fa.arc;
        if (a->bits & (TRN_ENABLED | TRN_VISIBLE)) {
            wr[nw++] = u;
            if (a->bits & TRN_ENABLED) {
                est[esp++] = u;
                OpenEnabled(net, counts, f);
                a = &f->own;
                goto opened;
            }
        }
        a = DisablingArc<kRandom>(net, counts, fa, supplyArcs, u);
        f->reads = a;
    opened:
        {
            // Read the cells of f until an unvisited transition turns up
            // (entered next) or f's transition finishes.
            const std::uint32_t* cell = a->cells[0];
            const std::uint32_t* split = a->cells[1];
            for (;;) {
                if (cell < split) {
                    do {
                        const std::uint64_t key = keys[*cell];
                        if (key < first)
                            goto found;
                        low = key < low ? key : low;
                        r |= key;
                    } while (++cell < split);
                }
                a = f->reads;
                if (cell < a->cells[2]) {
                    const Admitted m =
                        ScanAdmitted(a, f, cell, a->cells[2], trns, w, counts, keys, first, low, r);
                    cell = m.at;
                    low = m.low;
                    r = m.r;
                    if (m.found)
                        goto found;
                }
                if (a->place == kOwnArc) {
                    if (NextEnabledArc(counts, f)) {
                        cell = a->cells[0];
                        split = a->cells[1];
                        continue;
                    }
                }
                {
                    // f's transition finishes.
                    const std::uint32_t done = f->c;
                    std::uint64_t key = keys[done] | (r & kReach);
                    keys[done] = key;
                    std::uint64_t value = low;
                    if (low == (key & ~kReach)) {
                        // A root: its key becomes the component's
                        // identifier, with the reach mark when the
                        // component holds an enabled transition.
                        std::size_t sp = static_cast<std::size_t>(top - stk);
                        const Heights h = Close(done, stk, sp, est, esp, f == base, bottom);
                        top = stk + h.sp;
                        esp = h.esp;
                        key = h.id;
                        value = key & ~kReach;
                        if (ClosureDone())
                            goto end;
                    }
                    if (kDone || f == base)
                        goto end;
                    // Back to the parent, which meets the finished child.
                    --f;
                    low = value < f->low ? value : f->low;
                    if (esp == stopAt && low == startKey)
                        goto early;
                    r = key & kReach;
                    cell = f->at;
                    split = f->reads->cells[1];
                    continue;
                }
            found:
                if (esp == stopAt && low == startKey)
                    goto early;
                u = *cell;
                f->at = cell + 1;
                f->low = low;
                if (r & kReach)
                    keys[f->c] |= kReach;
                ++f;
                break;
            }
        }
    }
early: {
    ptStartHeldAll = net.trns[t];
    // The stack closes as the walk's last component.
    const Heights h = Close(t, stk, static_cast<std::size_t>(top - stk), est, esp, true, bottom);
    top = stk + h.sp;
    esp = h.esp;
}
end:
    _ptNow = ((next - ws.base) >> 1) - 1;
    ptList.SetSize(static_cast<std::size_t>(top - stk));
    enabledOnStack.SetSize(esp);
    written.SetSize(nw);
    // The enabled and visible transitions entered get their marks back:
    // those of an unsettled last component (still below the marks of
    // closed components) its mark.
    TRN* const* const records = net.trns.data();
    if (unsettled.on) {
        const std::uint64_t closedFloor = Key(kClosed / 2 + 1);
        const unsigned long lastMark = RecordMark(unsettled.id);
        for (std::size_t k = firstWritten; k < nw; ++k) {
            const std::uint32_t m = wr[k];
            const std::uint64_t key = keys[m];
            Val(records[m]) = key < closedFloor ? lastMark : RecordMark(key);
        }
    } else {
        for (std::size_t k = firstWritten; k < nw; ++k) {
            const std::uint32_t m = wr[k];
            Val(records[m]) = RecordMark(keys[m]);
        }
    }
}

}  // namespace

void engine::walk::SettleWalk() {
    if (!unsettled.on)
        return;
    unsettled.on = false;
    // (A stack released since holds nothing of it.)
    if (ptList.room() < unsettled.to)
        return;
    std::uint64_t* const keys = ws.keys.data();
    const std::uint32_t* const stk = ptList.data();
    for (std::size_t k = unsettled.from; k < unsettled.to; ++k)
        keys[stk[k]] = unsettled.id;
}

void engine::walk::DropUnsettled() { unsettled.on = false; }

int TrnStub(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (!(trn->_flag & TRN_ENABLED) || Val(trn) != 0)
        return 0;
    if ((trn->_flag & TRN_VISIBLE) && (_ptCFFD || _onTheFly != 0))
        return 0;
    if (_ptLazy && !_ptCFFD && --_ptCounter != kNone)
        return 0;
    TrnVisit(trn);
    if (_ptLazy)
        return _ptBest != 0 ? 1 : 0;
    return _ptSzBest == 1 ? 1 : 0;
}

void TrnVisit(TRN* trn) {
    const CompiledNet& net = Net();  // first: compiling the net renews the walk's state
    walkNet = &net;
    const auto start = static_cast<std::uint32_t>(trn->_number);
    const bool done = ClosureDone();
    if (_plRnd != 0)
        done ? TarjanWalk<true, true>(net, start) : TarjanWalk<true, false>(net, start);
    else
        done ? TarjanWalk<false, true>(net, start) : TarjanWalk<false, false>(net, start);
}

