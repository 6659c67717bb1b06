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
    std::uint64_t* keys = ws.keys.data();
    TRN* const* trns = walkNet->trns.data();
    std::uint64_t mark = Key(SpanMark());

    std::uint64_t Enter(std::uint32_t t, unsigned char bits) {
        keys[t] = mark;
        if ((bits & (TRN_ENABLED | TRN_VISIBLE)) == TRN_ENABLED)
            _ptKingTrn = trns[t];
        return 0;
    }
    void Descend(Frame*, std::uint64_t, std::uint64_t) {}
    void Resume(const Frame*, std::uint32_t, std::uint64_t, std::uint64_t*, std::uint64_t*) {}
    bool Finish(std::uint32_t, std::uint64_t, std::uint64_t, std::uint64_t* value) {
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
    SettleWalk();
    Span span;
    Walk(span, net, trn);
}
