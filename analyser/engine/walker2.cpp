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

// The Tarjan walk: a transition entered is pushed on ptList with its
// depth-first number as visit mark and lowlink; what a transition met or a
// finished child hands up (its key, or the child's result) lowers the
// lowlink, and its reach mark passes on.  A root closes its component.
// The stack and the depth-first counter live here during the walk.
struct Tarjan {
    static constexpr bool kAccounts = true;
    std::uint64_t* keys = ws.keys.data();
    std::uint32_t* stk;
    std::size_t sp;
    std::uint32_t* est;
    std::size_t esp;
    std::uint64_t next = Key(_ptNow + 1);

    Tarjan() {
        ptList.Room(ws.keys.size());
        stk = ptList.data();
        sp = ptList.size();
        // A stack emptied from outside empties its enabled ones.
        if (sp == 0)
            enabledOnStack.clear();
        enabledOnStack.Room(ws.keys.size());
        est = enabledOnStack.data();
        esp = enabledOnStack.size();
    }
    std::uint64_t Enter(std::uint32_t t, unsigned char bits) {
        stk[sp++] = t;
        const std::uint64_t key = next;
        keys[t] = key;
        next += 2;
        if (bits & TRN_ENABLED)
            est[esp++] = t;
        return key;
    }
    // Before the walk goes below f's transition: its lowlink so far stays
    // in the frame, its reach mark goes into its key (where the walk below
    // meets it).
    void Descend(Frame* f, std::uint64_t low, std::uint64_t reach) {
        f->low = low;
        if (reach & kReach)
            keys[f->c] |= kReach;
    }
    // The parent f meets the finished child u next: its result and its
    // reach mark.
    void Resume(const Frame* f, std::uint32_t u, std::uint64_t value, std::uint64_t* low, std::uint64_t* reach) {
        *low = value < f->low ? value : f->low;
        *reach = keys[u] & kReach;
    }
    bool Finish(std::uint32_t t, std::uint64_t low, std::uint64_t reach, std::uint64_t* value) {
        const std::uint64_t key = keys[t] | (reach & kReach);
        keys[t] = key;
        if (low != (key & ~kReach)) {
            *value = low;
            return false;
        }
        const Heights h = Close(t, stk, sp, est, esp);
        sp = h.sp;
        esp = h.esp;
        *value = keys[t] & ~kReach;
        return true;
    }
    static bool Stop() { return ClosureDone(); }
    void End() {
        _ptNow = ((next - ws.base) >> 1) - 1;
        ptList.SetSize(sp);
        enabledOnStack.SetSize(esp);
    }
};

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
    Tarjan tarjan;
    Walk(tarjan, net, trn);
}

