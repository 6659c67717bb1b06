// The and/or graph of the deletion algorithm for the current state: what
// each transition needs to stay in a stubborn set.
//
// - A disabled transition needs one of its disabling places with every
//   supplier of that place: the place lists it among its waiting
//   transitions, each supplier lists the place among the places it
//   supplies, and the transition's or-count is the number of its disabling
//   places still usable.
// - An enabled transition t needs every transition that its firing
//   conflicts with over its pure-input and mostly-input arcs: the ones that
//   take tokens from such a place, and the readers and net gainers that t's
//   firing would disable.  Such a transition u lists t among the
//   transitions that need it, so that deleting u deletes t.
//
// Only the nodes that a deletion can reach something from matter: the
// graph is built from the transitions whose deletion the algorithm reads
// (the enabled ones, the visible ones, and the transitions that can take
// tokens from a place of an enabled one) back along what they need, so a
// node is built only when a built node needs it.  A deletion outside these
// nodes never propagates into them, so every trial deletes the same
// transitions among them as over the whole net.
//
// The graph lives in arrays by transition and place slot of the compiled
// net, reused from state to state: a graph costs what it links, and
// clearing it what it built.
#include "walk.h"

using namespace engine::walk;

namespace engine::walk {

AndOrGraph aog;

}  // namespace engine::walk

namespace {

// Whether anything can add tokens to place p: a pure supplier, or a net
// gainer that can fire within p's tokens.
bool HasSupplier(const CompiledNet& net, std::uint32_t p, unsigned long count) {
    const std::uint32_t* start = net.listStart.data() + p * 5;
    if (start[kPlPureIn] != start[kPlPureIn + 1])
        return true;
    for (std::uint32_t c = start[kPlMostIn]; c != start[kPlMostIn + 1]; ++c)
        if (net.cells[c].w <= count)
            return true;
    return false;
}

void Reach(std::uint32_t u) {
    if (!aog.built[u])
        aog.stack.push_back(u);
}

// t needs u.
void Needs(std::uint32_t t, std::uint32_t u) {
    if (u == t)
        return;
    aog.needers.Add(u, t);
    Reach(u);
}

// The links of an enabled t over its pure-input and mostly-input arcs.
void Consuming(const CompiledNet& net, std::uint32_t t) {
    for (ArcClass k : {kPrIn, kMsIn}) {
        const NetArc* a = net.arcs.data() + net.arcStart[t * 4 + k];
        const NetArc* end = net.arcs.data() + net.arcStart[t * 4 + k + 1];
        for (; a != end; ++a) {
            const unsigned long rest = aog.counts[a->place] - a->takes + a->back;
            const std::uint32_t* start = net.listStart.data() + a->place * 5;
            for (const Sub& sub : kConflictList) {
                for (std::uint32_t c = start[sub.list]; c != start[sub.list + 1]; ++c) {
                    const NetCell& cell = net.cells[c];
                    bool admitted = sub.admit == kAll || cell.w > rest;
                    if (admitted)
                        Needs(t, cell.trn);
                }
            }
        }
    }
}

// The suppliers of a disabling place p are linked to it once per graph;
// each disabled transition waiting for p is noted.
void WaitFor(const CompiledNet& net, std::uint32_t t, std::uint32_t p) {
    aog.waiting.Add(p, t);
    if (aog.linked[p])
        return;
    aog.linked[p] = 1;
    aog.linkedPlcs.push_back(p);
    const unsigned long count = aog.counts[p];
    const std::uint32_t* start = net.listStart.data() + p * 5;
    for (const Sub& sub : kSupplierList) {
        for (std::uint32_t c = start[sub.list]; c != start[sub.list + 1]; ++c) {
            const NetCell& cell = net.cells[c];
            if (sub.admit == kAll || cell.w <= count) {
                aog.supplies.Add(cell.trn, p);
                Reach(cell.trn);
            }
        }
    }
}

// Builds t's node; the transitions it needs are put on the stack.
void Node(const CompiledNet& net, std::uint32_t t) {
    aog.built[t] = 1;
    aog.builtTrns.push_back(t);
    if (aog.enabled[t]) {
        Consuming(net, t);
        return;
    }
    // The disabling arcs up to the first whose place nothing can refill: a
    // transition that waits for such a place needs nothing.
    const NetArc* first = net.arcs.data() + net.arcStart[t * 4];
    const NetArc* end = net.arcs.data() + net.arcStart[t * 4 + 4];
    unsigned long& n = aog.nOrSucc[t];
    n = 0;
    for (const NetArc* a = first; a != end; ++a) {
        const unsigned long count = aog.counts[a->place];
        if (count >= a->takes)
            continue;
        ++n;
        if (!HasSupplier(net, a->place, count))
            return;
    }
    for (const NetArc* a = first; a != end; ++a)
        if (aog.counts[a->place] < a->takes)
            WaitFor(net, t, a->place);
}

}  // namespace

void engine::walk::BuildAndOr(const std::vector<TRN*>& roots) {
    const CompiledNet& net = Net();
    const std::size_t trns = net.trns.size(), plcs = net.plcs.size();
    if (aog.built.size() != trns || aog.linked.size() != plcs) {
        aog = AndOrGraph();
        aog.supplies.Resize(trns);
        aog.needers.Resize(trns);
        aog.nOrSucc.assign(trns, 0);
        aog.dupNOrSucc.assign(trns, 0);
        aog.built.assign(trns, 0);
        aog.enabled.assign(trns, 0);
        aog.waiting.Resize(plcs);
        aog.linked.assign(plcs, 0);
        aog.dead.assign(plcs, 0);
        aog.counts.assign(plcs, 0);
    }
    ClearAndOr();
    for (std::size_t p = 0; p < plcs; ++p)
        aog.counts[p] = net.plcs[p]->_count;
    // Every enabled transition is a root: their marks spare the walk the
    // records.
    for (TRN* t : roots)
        if (t->_flag & TRN_ENABLED)
            aog.enabled[t->_number] = 1;
    for (TRN* t : roots)
        TrnAndOr(t);
    for (TRN* t : roots)
        aog.enabled[t->_number] = 0;
    aog.supplies.Finish(aog.builtTrns);
    aog.needers.Finish(aog.builtTrns);
    aog.waiting.Finish(aog.linkedPlcs);
}

void engine::walk::ClearAndOr() {
    for (std::uint32_t t : aog.builtTrns)
        aog.built[t] = 0;
    aog.supplies.Clear(aog.builtTrns);
    aog.needers.Clear(aog.builtTrns);
    aog.builtTrns.clear();
    for (std::uint32_t p : aog.linkedPlcs) {
        aog.linked[p] = 0;
        aog.dead[p] = 0;
    }
    aog.waiting.Clear(aog.linkedPlcs);
    aog.linkedPlcs.clear();
}

int TrnAndOr(TRN* trn) {
    if (trn == nullptr)
        return 1;
    const CompiledNet& net = Net();
    const auto slot = static_cast<std::uint32_t>(trn->_number);
    if (aog.built[slot])
        return 0;
    aog.stack.clear();
    aog.stack.push_back(slot);
    while (!aog.stack.empty()) {
        const std::uint32_t t = aog.stack.back();
        aog.stack.pop_back();
        if (!aog.built[t])
            Node(net, t);
    }
    return 0;
}

int TrnPreAO(TRN* trn) {
    if (trn == nullptr)
        return 1;
    trn->_flag &= ~(TRN_DELETED | TRN_MARK4 | TRN_MARK8 | TRN_MARK16);
    return 0;
}

int TrnDupOr(TRN* trn) {
    if (trn == nullptr)
        return 1;
    aog.dupNOrSucc[trn->_number] = aog.nOrSucc[trn->_number];
    return 0;
}
