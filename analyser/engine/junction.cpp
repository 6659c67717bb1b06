// The and/or graph of the deletion algorithm for the current state: what
// each transition needs to stay in a stubborn set.
//
// - A disabled transition needs one of its disabling places with every
//   supplier of that place: it waits for each of its disabling places, and
//   its or-count is the number of its disabling arcs still usable.  A
//   transition with a disabling place that nothing can refill needs
//   nothing: it waits for no place.
// - An enabled transition t needs every transition that its firing
//   conflicts with over its pure-input and mostly-input arcs: the ones that
//   take tokens from such a place, and the readers and net gainers that t's
//   firing would disable.
//
// A deletion propagates forward: from a transition that goes to the places
// it supplies, from a dead place to the transitions waiting for it, from a
// transition to the enabled transitions that need it.  These edges are
// read from lists compiled once per net and filtered by the state (see
// walk.h), so a state costs only what its trials reach: nothing is built
// for a node that no trial deletes or lowers.
#include <algorithm>

#include "walk.h"

using namespace engine::walk;

namespace engine::walk {

AndOrGraph aog;

}  // namespace engine::walk

namespace {

// Lays out per key the items that add(key, item) hands over in two passes
// (count, then place), keeping their order.
template <class T, class Each>
void Layout(std::size_t keys, std::vector<std::uint32_t>* start, std::vector<T>* items, Each each) {
    start->assign(keys + 1, 0);
    each([&](std::uint32_t key, const T&) { ++(*start)[key + 1]; });
    for (std::size_t k = 0; k < keys; ++k)
        (*start)[k + 1] += (*start)[k];
    items->resize((*start)[keys]);
    std::vector<std::uint32_t> at(start->begin(), start->end() - 1);
    each([&](std::uint32_t key, const T& item) { (*items)[at[key]++] = item; });
}

// Whether anything can add tokens to place p with count tokens: a pure
// supplier, or a net gainer that can fire within them.
bool HasSupplier(std::uint32_t p, unsigned long count) {
    return aog.pureSupplied[p] != 0 || aog.leastGainerTakes[p] <= count;
}

// Adds (sign 1) or takes back (sign -1) what arc a on place p is for its
// transition with count tokens on p: a disabling arc, one whose place
// nothing can refill.
void Count(std::uint32_t p, unsigned long count, const AndOrGraph::Taking& a, std::uint32_t sign) {
    if (count >= a.takes)
        return;
    aog.disabling[a.trn] += sign;
    if (!HasSupplier(p, count))
        aog.unrefillable[a.trn] += sign;
}

// The disabling arcs transition t waits for, after its counts changed.
void KeepWaitArcs(std::uint32_t t) {
    aog.nodes[t].waitArcs = aog.unrefillable[t] != 0 ? 0 : aog.disabling[t];
}

// Takes the count of place p: the disabling arcs on it change.  Arcs
// taking more tokens than both counts stay disabling; the others are
// counted again when whether the place can be refilled changed, else only
// those between the two counts.
void Recount(const CompiledNet& net, std::uint32_t p) {
    const unsigned long count = net.plcs[p]->_count, old = aog.counts[p];
    if (count == old)
        return;
    aog.counts[p] = count;
    std::uint32_t k = aog.takingStart[p];
    const std::uint32_t end = aog.takingStart[p + 1];
    if (HasSupplier(p, count) == HasSupplier(p, old))
        for (const unsigned long most = std::max(count, old); k != end && aog.taking[k].takes > most;)
            ++k;
    for (; k != end; ++k) {
        const AndOrGraph::Taking& a = aog.taking[k];
        if (a.takes <= count && a.takes <= old)
            break;
        Count(p, old, a, ~std::uint32_t{0});
        Count(p, count, a, 1);
        KeepWaitArcs(a.trn);
    }
}

void Compile(const CompiledNet& net) {
    const std::size_t trns = net.trns.size(), plcs = net.plcs.size();
    // The places a transition supplies: it is in their pure-input list, or
    // in their mostly-input list (a net gainer, supplying within the
    // place's tokens).
    Layout(trns, &aog.suppliedStart, &aog.supplied, [&](auto add) {
        for (std::uint32_t p = 0; p < plcs; ++p) {
            const std::uint32_t* start = net.listStart.data() + p * 5;
            for (std::uint32_t c = start[kPlPureIn]; c != start[kPlPureIn + 1]; ++c)
                add(net.cells[c].trn, AndOrGraph::Supplied{p, false, 0});
            for (std::uint32_t c = start[kPlMostIn]; c != start[kPlMostIn + 1]; ++c)
                add(net.cells[c].trn, AndOrGraph::Supplied{p, true, net.cells[c].w});
        }
    });
    // The place lists a transition is in that an enabled transition's
    // conflicts are read from.
    Layout(trns, &aog.memberStart, &aog.members, [&](auto add) {
        for (std::uint32_t p = 0; p < plcs; ++p) {
            const std::uint32_t* start = net.listStart.data() + p * 5;
            for (unsigned l : {kPlPureOut, kPlMostOut, kPlNeutral, kPlMostIn})
                for (std::uint32_t c = start[l]; c != start[l + 1]; ++c)
                    add(net.cells[c].trn, AndOrGraph::Member{p, l, net.cells[c].w});
        }
    });
    // The arcs that take tokens from a place, from the transitions' arcs,
    // the most tokens taken first (in arc order among equals).
    Layout(plcs, &aog.takingStart, &aog.taking, [&](auto add) {
        for (std::uint32_t t = 0; t < trns; ++t)
            for (std::uint32_t a = net.arcStart[t * 4]; a != net.arcStart[t * 4 + 4]; ++a)
                add(net.arcs[a].place, AndOrGraph::Taking{t, net.arcs[a].takes});
    });
    for (std::uint32_t p = 0; p < plcs; ++p)
        std::stable_sort(aog.taking.begin() + aog.takingStart[p], aog.taking.begin() + aog.takingStart[p + 1],
                         [](const AndOrGraph::Taking& a, const AndOrGraph::Taking& b) { return a.takes > b.takes; });
    // The takers of a transition: the pure-output and mostly-output lists
    // of the places of its arcs.
    Layout(trns, &aog.takerStart, &aog.takers, [&](auto add) {
        for (std::uint32_t t = 0; t < trns; ++t)
            for (std::uint32_t a = net.arcStart[t * 4]; a != net.arcStart[t * 4 + 4]; ++a) {
                const std::uint32_t* start = net.listStart.data() + net.arcs[a].place * 5;
                for (unsigned l : {kPlPureOut, kPlMostOut})
                    for (std::uint32_t c = start[l]; c != start[l + 1]; ++c)
                        add(t, net.cells[c].trn);
            }
    });
    aog.counts.assign(plcs, 0);
    aog.consumerHead.assign(plcs, kNoSlot);
    aog.consumerStamp.assign(plcs, 0);
    aog.neededStamp.assign(trns, 0);
    aog.nodes.assign(trns, AndOrGraph::Node{0, 0, 0, 0, 0, 0, 0, 0});
    aog.trialDead.assign(plcs, 0);
    aog.trial = 1;
    aog.pureSupplied.assign(plcs, 0);
    aog.leastGainerTakes.assign(plcs, kNone);
    for (std::uint32_t p = 0; p < plcs; ++p) {
        const std::uint32_t* start = net.listStart.data() + p * 5;
        aog.pureSupplied[p] = start[kPlPureIn] != start[kPlPureIn + 1] ? 1 : 0;
        for (std::uint32_t c = start[kPlMostIn]; c != start[kPlMostIn + 1]; ++c)
            aog.leastGainerTakes[p] = std::min(aog.leastGainerTakes[p], net.cells[c].w);
    }
    // The disabling arcs in the counts of no tokens anywhere.
    aog.disabling.assign(trns, 0);
    aog.unrefillable.assign(trns, 0);
    for (std::uint32_t p = 0; p < plcs; ++p)
        for (std::uint32_t k = aog.takingStart[p]; k != aog.takingStart[p + 1]; ++k)
            Count(p, 0, aog.taking[k], 1);
    for (std::uint32_t t = 0; t < trns; ++t)
        KeepWaitArcs(t);
    aog.deadStamp.assign(plcs, 0);
    aog.countsStale = true;
    aog.state = aog.attempt = 0;
    aog.generation = net.generation;
}

}  // namespace

void engine::walk::CompileAndOr() {
    const CompiledNet& net = Net();
    if (aog.generation != net.generation)
        Compile(net);
}

void engine::walk::BeginAndOr(const std::vector<TRN*>& enabled) {
    const CompiledNet& net = Net();
    if (aog.generation != net.generation)
        Compile(net);
    aog.net = &net;
    if (++aog.state == 0) {
        std::fill(aog.consumerStamp.begin(), aog.consumerStamp.end(), 0);
        std::fill(aog.neededStamp.begin(), aog.neededStamp.end(), 0);
        for (AndOrGraph::Node& n : aog.nodes)
            n.enabledStamp = 0;
        aog.state = 1;
    }
    ResetAttempt();
    // The places whose counts may have changed since the last state, when
    // the enabledness passes know them, else all.
    const bool known = TakeChangedPlaces(&aog.changed) && !aog.countsStale;
    aog.countsStale = false;
    if (known) {
        for (std::uint32_t p : aog.changed)
            if (p < net.plcs.size())
                Recount(net, p);
    } else {
        for (std::uint32_t p = 0; p < net.plcs.size(); ++p)
            Recount(net, p);
    }
    aog.consumers.clear();
    for (TRN* trn : enabled) {
        const auto t = static_cast<std::uint32_t>(trn->_number);
        // An enabled transition waits for nothing.
        aog.nodes[t].enabledStamp = aog.state;
        for (ArcClass k : {kPrIn, kMsIn}) {
            for (std::uint32_t a = net.arcStart[t * 4 + k]; a != net.arcStart[t * 4 + k + 1]; ++a) {
                const NetArc& arc = net.arcs[a];
                const std::uint32_t p = arc.place;
                if (aog.consumerStamp[p] != aog.state) {
                    aog.consumerStamp[p] = aog.state;
                    aog.consumerHead[p] = kNoSlot;
                    // The transitions in the place's lists that an enabled
                    // transition's conflicts are read from: all but the
                    // first (pure input), in a row.
                    static_assert(kPlPureIn == 0 && kPlMostOut == 4, "the other lists follow pure input");
                    const std::uint32_t* start = net.listStart.data() + p * 5;
                    for (std::uint32_t c = start[kPlPureIn + 1]; c != start[5]; ++c)
                        aog.neededStamp[net.cells[c].trn] = aog.state;
                }
                aog.consumers.push_back({t, aog.consumerHead[p], aog.counts[p] - arc.takes + arc.back});
                aog.consumerHead[p] = static_cast<std::uint32_t>(aog.consumers.size() - 1);
            }
        }
    }
}

void engine::walk::ResetAttempt() {
    if (++aog.attempt == 0) {
        for (AndOrGraph::Node& n : aog.nodes)
            n.countStamp = n.goneStamp = 0;
        std::fill(aog.deadStamp.begin(), aog.deadStamp.end(), 0);
        aog.attempt = 1;
    }
}

void engine::walk::BeginTrial() {
    if (++aog.trial == 0) {
        for (AndOrGraph::Node& n : aog.nodes)
            n.trialCountStamp = n.trialGone = 0;
        std::fill(aog.trialDead.begin(), aog.trialDead.end(), 0);
        aog.trial = 1;
    }
}

int TrnPreAO(TRN* trn) {
    if (trn == nullptr)
        return 1;
    trn->_flag &= ~(TRN_DELETED | TRN_MARK4 | TRN_MARK8 | TRN_MARK16);
    return 0;
}
