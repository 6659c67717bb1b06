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
std::vector<std::uint32_t> ptList;

namespace {

// Whether a closed component with these counts becomes the best: fewer
// enabled transitions; under CFFD none of them visible; under on-the-fly
// checking without CFFD one of them invisible.
bool Better() {
    return ptSz < _ptSzBest && (!_ptCFFD || ptVisible == nullptr) &&
           (_onTheFly == 0 || _ptCFFD || ptInvisible != nullptr);
}

// c is the root of a component: count it, judge it, pop it.
void Close(std::uint32_t c) {
    const CompiledNet& net = *walkNet;
    ptV = ~_ptSgCount;
    if (!(ws.bits[c] & TRN_DELETED)) {
        ptSz = 0;
        ptVisible = ptInvisible = nullptr;
        for (auto it = ptList.rbegin();; ++it) {
            std::uint32_t m = *it;
            if (ws.bits[m] & TRN_ENABLED) {
                ++ptSz;
                ws.bits[c] |= TRN_DELETED;
                (ws.bits[m] & TRN_VISIBLE ? ptVisible : ptInvisible) = net.trns[m];
            }
            if (m == c)
                break;
        }
        if ((ws.bits[c] & TRN_DELETED) && Better()) {
            _ptSzBest = ptSz;
            _ptBest = ptV;
            _ptKingTrn = ptInvisible;
        }
    }
    const unsigned char reach = ws.bits[c] & TRN_DELETED;
    for (;;) {
        std::uint32_t m = ptList.back();
        ptList.pop_back();
        ws.vals[m] = ptV;
        ws.bits[m] |= reach;
        if (_ptKingTrn == nullptr && (ws.bits[m] & (TRN_ENABLED | TRN_VISIBLE)) == TRN_ENABLED)
            _ptKingTrn = net.trns[m];
        if (m == c)
            break;
    }
    ++_ptSgCount;
}

// The Tarjan walk: a transition entered is pushed on ptList with its
// depth-first number as visit mark and lowlink; what a transition met or a
// finished child hands up (its mark, or the child's result) lowers the
// lowlink, and its reach mark passes on.  A root closes its component.
struct Tarjan {
    static constexpr bool kAccounts = true;
    static void Enter(std::uint32_t t) {
        ptList.push_back(t);
        ws.vals[t] = ws.mins[t] = ++_ptNow;
        marked.push_back(t);
    }
    static void Returned(std::uint32_t c, std::uint32_t u, unsigned long value) {
        if (value < ws.mins[c])
            ws.mins[c] = value;
        ws.bits[c] |= ws.bits[u] & TRN_DELETED;
    }
    static unsigned long Finish(std::uint32_t t) {
        if (ws.mins[t] != ws.vals[t])
            return ws.mins[t];
        Close(t);
        return ptV;
    }
    static bool Stop() { return ClosureDone(); }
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

void TrnVisit(TRN* trn) { Walk<Tarjan>(trn); }

