// The visibility span (TrnVisStub, TrnSpan).
//
// The visibility span is plain reachability over the dependencies of the
// Tarjan walk; it marks its transitions with the span mark and notes an
// enabled invisible one as _ptKingTrn.

#include "walk.h"

using namespace engine::walk;

namespace {

// The span from t: a transition entered gets the span mark, and an
// enabled invisible one becomes _ptKingTrn; its cells are read as in the
// Tarjan walk (walker2), skipping the visited transitions and entering
// the unvisited ones, until the walk is back at t.  At the end the enabled
// and visible transitions entered get their marks back in their records.
template <bool kRandom>
void SpanWalk(const CompiledNet& net, std::uint32_t t) {
    const std::size_t n = net.trns.size();
    if (walkStack.size() < n)
        walkStack.resize(n);
    written.Room(n);
    std::uint32_t* const wr = written.data();
    const std::size_t firstWritten = written.size();
    std::size_t nw = firstWritten;

    const unsigned long* const w = net.walkW.data();
    std::uint64_t* const keys = ws.keys.data();
    const std::uint64_t first = ws.first;
    const std::uint64_t mark = Key(SpanMark());
    const unsigned long* const counts = ws.counts.data();
    const std::uint32_t* const trns = net.walkTrns.data();
    const FirstArc* const firstArcs = ws.firstArcs.data();
    const SupplyArc* const supplyArcs = net.supplyArcs.data();
    Frame* const base = walkStack.data();
    Frame* f = base;

    std::uint32_t u = t;
    for (;;) {
        // Enter u into the frame f.
        keys[u] = mark;
        f->c = u;
        const FirstArc& fa = firstArcs[u];
        const SupplyArc* a = &fa.arc;
        if (a->bits & (TRN_ENABLED | TRN_VISIBLE)) {
            if ((a->bits & (TRN_ENABLED | TRN_VISIBLE)) == TRN_ENABLED)
                _ptKingTrn = net.trns[u];
            wr[nw++] = u;
            if (a->bits & TRN_ENABLED) {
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
            // (entered next) or f's transition is done.
            const std::uint32_t* cell = a->cells[0];
            const std::uint32_t* split = a->cells[1];
            for (;;) {
                for (; cell < split; ++cell)
                    if (keys[*cell] < first)
                        goto found;
                a = f->reads;
                if (cell < a->cells[2]) {
                    const Admitted m = ScanAdmitted(a, f, cell, a->cells[2], trns, w, counts, keys, first, 0, 0);
                    cell = m.at;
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
                if (f == base)
                    goto end;
                --f;
                cell = f->at;
                split = f->reads->cells[1];
                continue;
            found:
                u = *cell;
                f->at = cell + 1;
                ++f;
                break;
            }
        }
    }
end:
    written.SetSize(nw);
    // The enabled and visible transitions entered get their marks back.
    for (std::size_t k = firstWritten; k < nw; ++k) {
        const std::uint32_t m = wr[k];
        Val(net.trns[m]) = RecordMark(keys[m]);
    }
}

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
    const auto start = static_cast<std::uint32_t>(trn->_number);
    if (_plRnd != 0)
        SpanWalk<true>(net, start);
    else
        SpanWalk<false>(net, start);
}
