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
    unsigned long* vals = ws.vals.data();
    unsigned char* bits = ws.bits.data();
    TRN* const* trns = walkNet->trns.data();
    unsigned long mark = SpanMark();

    void Enter(std::uint32_t t) {
        vals[t] = mark;
        if ((bits[t] & (TRN_ENABLED | TRN_VISIBLE)) == TRN_ENABLED)
            _ptKingTrn = trns[t];
    }
    void Meet(std::uint32_t, unsigned long, unsigned char) {}
    void Returned(std::uint32_t, unsigned long, unsigned long*, unsigned char*) {}
    bool Finish(std::uint32_t, unsigned long* value) {
        *value = 0;
        return false;
    }
    static bool Stop() { return false; }
    void End() {}
};

}  // namespace

int TrnVisStub(TRN* trn) {
    if (trn == nullptr)
        return 1;
    if (Val(trn) == 0 && (trn->_flag & TRN_VISIBLE))
        TrnSpan(trn);
    return 0;
}

void TrnSpan(TRN* trn) {
    const CompiledNet& net = Net();  // first: compiling the net renews the walk's state
    walkNet = &net;
    Span span;
    Walk(span, net, trn);
}
