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
    // The arcs that take tokens from a place, from the transitions' arcs.
    Layout(plcs, &aog.takingStart, &aog.taking, [&](auto add) {
        for (std::uint32_t t = 0; t < trns; ++t)
            for (std::uint32_t a = net.arcStart[t * 4]; a != net.arcStart[t * 4 + 4]; ++a)
                add(net.arcs[a].place, AndOrGraph::Taking{t, net.arcs[a].takes});
    });
    // The counts the nodes are known for: none yet.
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
    aog.nodes.assign(trns, AndOrGraph::Node{0, 0, 0, 0, false, false});
    aog.enabledSlots.clear();
    aog.pureSupplied.assign(plcs, 0);
    for (std::uint32_t p = 0; p < plcs; ++p)
        aog.pureSupplied[p] = net.listStart[p * 5 + kPlPureIn] != net.listStart[p * 5 + kPlPureIn + 1] ? 1 : 0;
    aog.deadStamp.assign(plcs, 0);
    aog.dead.assign(plcs, 0);
    aog.state = aog.attempt = 0;
    aog.generation = net.generation;
}

// Whether anything can add tokens to place p: a pure supplier, or a net
// gainer that can fire within p's tokens.
bool HasSupplier(const CompiledNet& net, std::uint32_t p, unsigned long count) {
    if (aog.pureSupplied[p])
        return true;
    const std::uint32_t* start = net.listStart.data() + p * 5;
    for (std::uint32_t c = start[kPlMostIn]; c != start[kPlMostIn + 1]; ++c)
        if (net.cells[c].w <= count)
            return true;
    return false;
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
        aog.state = 1;
    }
    ResetAttempt();
    // Whether a transition waits, and its first or-count, follow from the
    // token counts of its input places: they stay known while those stay.
    for (std::size_t p = 0; p < net.plcs.size(); ++p) {
        const unsigned long count = net.plcs[p]->_count;
        if (count == aog.counts[p])
            continue;
        aog.counts[p] = count;
        for (std::uint32_t k = aog.takingStart[p]; k != aog.takingStart[p + 1]; ++k)
            aog.nodes[aog.taking[k].trn].known = false;
    }
    for (std::uint32_t t : aog.enabledSlots)
        aog.nodes[t].known = false;
    aog.enabledSlots.clear();
    aog.consumers.clear();
    for (TRN* trn : enabled) {
        const auto t = static_cast<std::uint32_t>(trn->_number);
        // An enabled transition waits for nothing.
        aog.enabledSlots.push_back(t);
        aog.nodes[t].known = true;
        aog.nodes[t].waits = false;
        aog.nodes[t].initCount = 0;
        for (ArcClass k : {kPrIn, kMsIn}) {
            for (std::uint32_t a = net.arcStart[t * 4 + k]; a != net.arcStart[t * 4 + k + 1]; ++a) {
                const NetArc& arc = net.arcs[a];
                const std::uint32_t p = arc.place;
                if (aog.consumerStamp[p] != aog.state) {
                    aog.consumerStamp[p] = aog.state;
                    aog.consumerHead[p] = kNoSlot;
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

void engine::walk::InitOrCount(std::uint32_t t) {
    const CompiledNet& net = *aog.net;
    AndOrGraph::Node& node = aog.nodes[t];
    node.known = true;
    node.waits = false;
    node.initCount = 0;
    // The disabling arcs up to the first whose place nothing can refill: a
    // transition that waits for such a place needs nothing.
    std::uint32_t n = 0;
    for (std::uint32_t a = net.arcStart[t * 4]; a != net.arcStart[t * 4 + 4]; ++a) {
        const NetArc& arc = net.arcs[a];
        const unsigned long count = aog.counts[arc.place];
        if (count >= arc.takes)
            continue;
        ++n;
        if (!HasSupplier(net, arc.place, count))
            return;
    }
    node.waits = n != 0;
    node.initCount = n;
}

int TrnPreAO(TRN* trn) {
    if (trn == nullptr)
        return 1;
    trn->_flag &= ~(TRN_DELETED | TRN_MARK4 | TRN_MARK8 | TRN_MARK16);
    return 0;
}
