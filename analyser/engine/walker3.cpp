// The visibility span (TrnVisStub, TrnSpan).
//
// The visibility span is plain reachability over the dependencies of the
// Tarjan walk; it marks its transitions with the span mark and notes an
// enabled invisible one as _ptKingTrn.

#include "walk.h"

using namespace engine::walk;

namespace {

struct Span {
    static constexpr bool kAccounts = false;
    static void Enter(std::uint32_t t) {
        ws.vals[t] = SpanMark();
        marked.push_back(t);
        if ((ws.bits[t] & (TRN_ENABLED | TRN_VISIBLE)) == TRN_ENABLED)
            _ptKingTrn = walkNet->trns[t];
    }
    static void Returned(std::uint32_t, std::uint32_t, unsigned long) {}
    static unsigned long Finish(std::uint32_t) { return 0; }
    static bool Stop() { return false; }
};

}  // namespace

int TrnVisStub(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (Val(trn) == 0 && (trn->_flag & TRN_VISIBLE))
        TrnSpan(trn);
    return 0;
}

void TrnSpan(TRN* trn) { Walk<Span>(trn); }
