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

// c is the root of a component on the stack stk of sp slots, whose
// enabled transitions are the top ones of est (esp slots): count it, judge
// it, pop it; returns the slots left of both stacks.  (Out of line: a walk
// closes few components, and its loop keeps its registers; the heights go
// by value, so that the walk's own copies of them never leave its
// registers.)
struct Heights {
    std::size_t sp, esp;
};
[[gnu::noinline]] Heights Close(std::uint32_t c, const std::uint32_t* stk, std::size_t sp, const std::uint32_t* est,
                                std::size_t esp) {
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
    for (;;) {
        std::uint32_t m = stk[--sp];
        keys[m] = id;
        if (m == c)
            break;
    }
    ++_ptSgCount;
    return {sp, e};
}

// An enabled transition's frame: the first arc with cells to read over
// its classes, or nothing.  (Out of line: few of the transitions a walk
// enters are enabled.)
[[gnu::noinline]] void OpenEnabled(const WalkView& v, Frame* f) {
    const std::uint32_t at = f->c * 4;
    f->cls = 0;
    f->arc = v.arcs + v.arcStart[at + kEnabledOrder[0]];
    f->arcEnd = v.arcs + v.arcStart[at + kEnabledOrder[0] + 1];
    if (!OpenEnabledArc(v.counts, v.start, v.arcs, v.arcStart, f)) {
        f->cls = 4;
        f->cell = f->split = f->end = 0;
    }
}

// A disabled transition's frame with a random disabling arc: the countdown
// that ChooseDisablingArc draws picks it among all of them.
[[gnu::noinline]] void OpenDisabledAtRandom(const CompiledNet& net, const unsigned long* counts, Frame* f) {
    ChooseDisablingArc(net.trns[f->c]);
    unsigned long cd = ptV;
    const SupplyArc* a = net.supplyArcs.data() + net.arcStart[f->c * 4];
    const SupplyArc* const last = net.supplyArcs.data() + net.arcStart[f->c * 4 + 4];
    for (; a != last; ++a) {
        const unsigned long count = counts[a->place];
        if (count < a->takes && --cd == kNone) {
            f->cell = a->supply[0];
            f->split = a->supply[1];
            f->end = a->supply[2];
            f->limit = count;
            return;
        }
    }
    f->cell = f->split = f->end = 0;
}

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
// closes when the closure is done.  At the end the enabled and visible
// transitions entered get their marks back in their records.
//
// The lowlink (low) and the reach marks met (r, whose lowest bit is the
// reach mark) of the transition being walked stay in registers, as do the
// cells being read; a frame keeps them while the walk is below it, and
// the transition's key gets its reach mark before the walk goes below it
// (where it may be met) and when it finishes.
template <bool kRandom>
void TarjanWalk(const CompiledNet& net, std::uint32_t t) {
    const std::size_t n = net.trns.size();
    if (walkStack.size() < n)
        walkStack.resize(n);
    written.Room(n);
    ptList.Room(n);
    std::uint32_t* const stk = ptList.data();
    std::size_t sp = ptList.size();
    // A stack emptied from outside empties its enabled ones.
    if (sp == 0)
        enabledOnStack.clear();
    enabledOnStack.Room(n);
    std::uint32_t* const est = enabledOnStack.data();
    std::size_t esp = enabledOnStack.size();
    std::uint32_t* const wr = written.data();
    const std::size_t firstWritten = written.size();
    std::size_t nw = firstWritten;

    const WalkView v{ws.counts.data(), net.walkTrns.data(), net.walkW.data(),
                     net.walkStart.data(), net.arcs.data(), net.arcStart.data()};
    std::uint64_t* const keys = ws.keys.data();
    const std::uint64_t first = ws.first;
    const unsigned char* const bits = ws.bits.data();
    const unsigned long* const counts = ws.counts.data();
    const std::uint32_t* const trns = net.walkTrns.data();
    const unsigned long* const w = net.walkW.data();
    const FirstArc* const firstArcs = net.firstArcs.data();
    const SupplyArc* const supplyArcs = net.supplyArcs.data();
    Frame* const base = walkStack.data();
    Frame* f = base;

    std::uint64_t next = Key(_ptNow + 1);
    bool stop = ClosureDone();
    std::uint32_t u = t;
    for (;;) {
        // Enter u into the frame f.
        stk[sp++] = u;
        keys[u] = next;
        std::uint64_t low = next;
        std::uint64_t r = 0;
        next += 2;
        f->c = u;
        const unsigned char b = bits[u];
        if (b & (TRN_ENABLED | TRN_VISIBLE)) {
            wr[nw++] = u;
            if (b & TRN_ENABLED) {
                est[esp++] = u;
                OpenEnabled(v, f);
                goto opened;
            }
        }
        f->cls = 4;
        if (kRandom) {
            OpenDisabledAtRandom(net, counts, f);
        } else {
            const FirstArc& fa = firstArcs[u];
            unsigned long count = counts[fa.arc.place];
            const SupplyArc* a = &fa.arc;
            if (count >= a->takes) {
                // The first disabling one of the other arcs, if any.
                a = supplyArcs + fa.rest;
                const SupplyArc* const last = supplyArcs + fa.last;
                for (; a != last; ++a) {
                    count = counts[a->place];
                    if (count < a->takes)
                        break;
                }
                if (a == last) {
                    f->cell = f->split = f->end = 0;
                    goto opened;
                }
            }
            f->cell = a->supply[0];
            f->split = a->supply[1];
            f->end = a->supply[2];
            f->limit = count;
        }
    opened:
        // Read the cells of f until an unvisited transition turns up
        // (entered next) or f's transition finishes.
        for (;;) {
            std::uint32_t cell = f->cell;
            std::uint32_t child = kNoSlot;
            for (const std::uint32_t split = f->split; cell < split; ++cell) {
                const std::uint64_t key = keys[trns[cell]];
                if (key < first) {
                    child = trns[cell++];
                    goto found;
                }
                low = key < low ? key : low;
                r |= key;
            }
            if (cell < f->end) {
                const unsigned long limit = f->limit;
                const std::uint32_t end = f->end;
                if (f->cls != 4) {
                    // Readers and net gainers that need more than the
                    // firing leaves.
                    for (; cell != end; ++cell) {
                        if (w[cell] <= limit)
                            continue;
                        const std::uint64_t key = keys[trns[cell]];
                        if (key < first) {
                            child = trns[cell++];
                            goto found;
                        }
                        low = key < low ? key : low;
                        r |= key;
                    }
                } else {
                    // Net gainers that take no more than the place holds.
                    for (; cell != end; ++cell) {
                        if (w[cell] > limit)
                            continue;
                        const std::uint64_t key = keys[trns[cell]];
                        if (key < first) {
                            child = trns[cell++];
                            goto found;
                        }
                        low = key < low ? key : low;
                        r |= key;
                    }
                }
            }
            if (f->cls != 4) {
                ++f->arc;
                if (OpenEnabledArc(v.counts, v.start, v.arcs, v.arcStart, f))
                    continue;
                f->cls = 4;
            }
            {
                // f's transition finishes.
                const std::uint32_t done = f->c;
                std::uint64_t key = keys[done] | (r & kReach);
                keys[done] = key;
                std::uint64_t value = low;
                if (low == (key & ~kReach)) {
                    // A root: its key becomes the component's identifier,
                    // with the reach mark when the component holds an
                    // enabled transition.
                    const Heights h = Close(done, stk, sp, est, esp);
                    sp = h.sp;
                    esp = h.esp;
                    key = keys[done];
                    value = key & ~kReach;
                    stop = ClosureDone();
                }
                if (stop || f == base)
                    goto end;
                // Back to the parent, which meets the finished child.
                --f;
                low = value < f->low ? value : f->low;
                r = key & kReach;
                continue;
            }
        found:
            f->cell = cell;
            f->low = low;
            if (r & kReach)
                keys[f->c] |= kReach;
            ++f;
            u = child;
            break;
        }
    }
end:
    _ptNow = ((next - ws.base) >> 1) - 1;
    ptList.SetSize(sp);
    enabledOnStack.SetSize(esp);
    written.SetSize(nw);
    // The enabled and visible transitions entered get their marks back.
    for (std::size_t k = firstWritten; k < nw; ++k) {
        const std::uint32_t m = wr[k];
        Val(net.trns[m]) = RecordMark(keys[m]);
    }
}

}  // namespace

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
    if (_plRnd != 0)
        TarjanWalk<true>(net, start);
    else
        TarjanWalk<false>(net, start);
}

