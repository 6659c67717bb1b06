// The dependency walks of the stubborn-set algorithms over the transitions
// of the first class table: the arcs of the net compiled into arrays for
// them, the choice of the disabling arc, and the reset of the visit marks;
// the Tarjan walk is in walker2, the visibility span in walker3.
//
// A disabled transition depends on the transitions that can add tokens to
// one of its disabling places (the chosen one); an enabled transition on
// every transition that could disable it, or that its firing could
// disable.
#include <algorithm>
#include <unordered_map>

#include "internal.h"
#include "walk.h"

using namespace engine::walk;

unsigned long ptV = 0;

namespace engine::walk {

SlotList written;
bool marksAnywhere = true;
const CompiledNet* walkNet = nullptr;
std::vector<Frame> walkStack;
WalkState ws;

namespace {

CompiledNet net;
bool built = false;
unsigned long builtTrns = 0, builtPlcs = 0;

void AddCells(LIST* list, PlaceList l) {
    if (list == nullptr)
        return;
    for (const LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next) {
        NetCell c{static_cast<std::uint32_t>(TrnAt(cell, l)->_number), 0};
        if (l == kPlNeutral)
            c.w = static_cast<const PLARC*>(cell->_node)->_weight;
        else if (l == kPlMostIn)
            c.w = static_cast<const PLDRC*>(cell->_node)->_out;
        net.cells.push_back(c);
    }
}

void Build() {
    static unsigned long generation = 0;
    net = CompiledNet();
    net.generation = ++generation;
    RADIX* table = _tblTrn[0];
    const unsigned long trns = table->ptrCount, plcs = _tblPlc->ptrCount;
    std::unordered_map<const PLC*, std::uint32_t> slotOf;
    slotOf.reserve(plcs);
    for (unsigned long k = 0; k < plcs; ++k) {
        auto* p = static_cast<PLC*>(RadixGet(_tblPlc, k));
        slotOf.emplace(p, static_cast<std::uint32_t>(k));
        net.plcs.push_back(p);
        for (unsigned l = kPlPureIn; l <= kPlMostOut; ++l) {
            net.listStart.push_back(static_cast<std::uint32_t>(net.cells.size()));
            // A place of the Buchi automaton has no arcs: its _lp is the
            // list of the states that may follow it.
            if (!(p->_flag & PLC_BUCHI))
                AddCells(ListOf(p, static_cast<PlaceList>(l)), static_cast<PlaceList>(l));
        }
    }
    net.listStart.push_back(static_cast<std::uint32_t>(net.cells.size()));
    // The ranges the walks read, per place: suppliers (pure, then net
    // gainers with their tokens taken), takers (pure output, net loss),
    // readers and net gainers (with their tokens needed).
    auto walkCells = [](unsigned long p, PlaceList l, bool weighed) {
        for (std::uint32_t c = net.listStart[p * 5 + l]; c != net.listStart[p * 5 + l + 1]; ++c) {
            net.walkTrns.push_back(net.cells[c].trn);
            net.walkW.push_back(weighed ? net.cells[c].w : 0);
        }
    };
    for (unsigned long k = 0; k < plcs; ++k) {
        net.walkStart.push_back(static_cast<std::uint32_t>(net.walkTrns.size()));
        walkCells(k, kPlPureIn, false);
        net.walkStart.push_back(static_cast<std::uint32_t>(net.walkTrns.size()));
        walkCells(k, kPlMostIn, true);
        net.walkStart.push_back(static_cast<std::uint32_t>(net.walkTrns.size()));
        walkCells(k, kPlPureOut, false);
        walkCells(k, kPlMostOut, false);
        net.walkStart.push_back(static_cast<std::uint32_t>(net.walkTrns.size()));
        walkCells(k, kPlNeutral, true);
        walkCells(k, kPlMostIn, true);
    }
    net.walkStart.push_back(static_cast<std::uint32_t>(net.walkTrns.size()));
    for (unsigned long i = 0; i < trns; ++i) {
        auto* t = static_cast<TRN*>(RadixGet(table, i));
        if (t->_number != i)
            engine::Fail("\nInternal error in the stubborn-set walks: transition %lu in slot %lu\n", t->_number, i);
        net.trns.push_back(t);
        if (t->_flag & TRN_VISIBLE)
            net.visible.push_back(t);
        for (ArcClass k : {kPrIn, kNeutral, kMsIn, kMsOut}) {
            net.arcStart.push_back(static_cast<std::uint32_t>(net.arcs.size()));
            LIST* arcs = ArcsOf(t, k);
            if (arcs == nullptr)
                continue;
            for (const LISTNODE* cell = arcs->_first; cell != nullptr; cell = cell->_next) {
                PLC* p = PlaceOf(cell->_node, k);
                net.arcs.push_back({slotOf.at(p), Takes(cell->_node, k), PutsBack(cell->_node, k)});
            }
        }
    }
    net.arcStart.push_back(static_cast<std::uint32_t>(net.arcs.size()));
    // The arcs as a disabled transition reads them.
    net.supplyArcs.reserve(net.arcs.size());
    for (const NetArc& a : net.arcs) {
        const std::uint32_t* s = net.walkStart.data() + a.place * 4;
        const std::uint32_t* cells = net.walkTrns.data();
        net.supplyArcs.push_back({a.takes, a.place, 0, {cells + s[0], cells + s[1], cells + s[2]}});
    }
    // The arcs as an enabled transition reads them.
    for (unsigned long i = 0; i < trns; ++i) {
        net.enabledStart.push_back(static_cast<std::uint32_t>(net.enabledArcs.size()));
        for (ArcClass k : kEnabledOrder) {
            const bool conflicts = k == kPrIn || k == kMsIn;
            for (std::uint32_t a = net.arcStart[i * 4 + k]; a != net.arcStart[i * 4 + k + 1]; ++a) {
                const NetArc& arc = net.arcs[a];
                const std::uint32_t* at = net.walkStart.data() + arc.place * 4;
                const std::uint32_t* cells = net.walkTrns.data();
                const std::uint32_t end = conflicts ? at[4] : at[3];
                if (at[2] != end)
                    net.enabledArcs.push_back(
                        {{cells + at[2], cells + at[3], cells + end}, arc.place, arc.takes, arc.back});
            }
        }
    }
    net.enabledStart.push_back(static_cast<std::uint32_t>(net.enabledArcs.size()));
    // A cell names its transition by number: the numbers must be the slots.
    for (const NetCell& c : net.cells)
        if (c.trn >= trns)
            engine::Fail("\nInternal error in the stubborn-set walks: transition %lu beyond the table\n",
                         static_cast<unsigned long>(c.trn));
    // The marks of closed components lie above the others.
    if (trns >= kClosed / 2)
        engine::Fail("\nInternal error in the stubborn-set walks: %lu transitions\n", trns);
    ws = WalkState();
    ws.counts.assign(plcs + 1, 0);
    ws.keys.assign(trns, 0);
    ws.bits.assign(trns, 0);
    for (unsigned long i = 0; i < trns; ++i)
        ws.bits[i] = static_cast<unsigned char>(net.trns[i]->_flag & TRN_VISIBLE);
    // A transition without arcs gets a first arc that never disables, on
    // the spare count slot (plcs) that stays 0.
    ws.firstArcs.resize(trns);
    for (unsigned long i = 0; i < trns; ++i) {
        FirstArc& f = ws.firstArcs[i];
        const std::uint32_t a = net.arcStart[i * 4], last = net.arcStart[i * 4 + 4];
        if (a == last) {
            f.arc = {0, static_cast<std::uint32_t>(plcs), 0, {nullptr, nullptr, nullptr}};
            f.rest = f.last = a;
        } else {
            f.arc = net.supplyArcs[a];
            f.rest = a + 1;
            f.last = last;
        }
        f.arc.bits = ws.bits[i];
    }
    // Room for the lists of the walks (a walk makes its own room too).
    written.Room(trns);
    ptList.Room(trns);
    walkStack.resize(trns);
    marksAnywhere = true;
    built = true;
    builtTrns = trns;
    builtPlcs = plcs;
}

}  // namespace

const CompiledNet& Net() {
    if (!built || builtTrns != _tblTrn[0]->ptrCount || builtPlcs != _tblPlc->ptrCount)
        Build();
    return net;
}

void ReleaseNet() {
    DropUnsettled();
    net = CompiledNet();
    ws = WalkState();
    built = false;
    written.clear();
    written.shrink_to_fit();
    walkNet = nullptr;
    marksAnywhere = true;
    walkStack.clear();
    walkStack.shrink_to_fit();
}

// A new round of walks: the base of the keys rises above every key of the
// last round (a mark is below 2 * kClosed + 2), so no key needs clearing;
// the records that got marks lose them.
void ResetVisits() {
    const CompiledNet& n = Net();
    DropUnsettled();
    constexpr std::uint64_t kStep = (kClosed + 1) << 1;
    if (marksAnywhere || ws.base > ~std::uint64_t{0} - 2 * kStep) {
        RadixApply(_tblTrn[0], TrnAntiVisit);
        std::fill(ws.keys.begin(), ws.keys.end(), 0);
        ws.base = 0;
        marksAnywhere = false;
    } else {
        for (std::uint32_t k : written)
            TrnAntiVisit(n.trns[k]);
        ws.base += kStep;
    }
    ws.first = ws.base + 2;
    written.clear();
}

void LoadState() {
    const CompiledNet& n = Net();
    // The log is taken every time, so that it holds only what changed
    // since this read.
    const bool known = TakeWalkChangedPlaces(&ws.changed);
    if (known && !ws.countsStale) {
        for (std::uint32_t k : ws.changed)
            ws.counts[k] = n.plcs[k]->_count;
    } else {
        for (std::size_t k = 0; k < n.plcs.size(); ++k)
            ws.counts[k] = n.plcs[k]->_count;
        ws.countsStale = false;
    }
    for (std::uint32_t k : ws.enabled)
        ws.firstArcs[k].arc.bits = ws.bits[k] &= ~TRN_ENABLED;
    ws.enabled.clear();
    if (const std::vector<TRN*>* list = engine::EnabledList()) {
        for (TRN* t : *list)
            ws.enabled.push_back(static_cast<std::uint32_t>(t->_number));
    } else {
        for (std::size_t k = 0; k < n.trns.size(); ++k)
            if (n.trns[k]->_flag & TRN_ENABLED)
                ws.enabled.push_back(static_cast<std::uint32_t>(k));
    }
    for (std::uint32_t k : ws.enabled)
        ws.firstArcs[k].arc.bits = ws.bits[k] |= TRN_ENABLED;
}

}  // namespace engine::walk

void engine::WalkMarksAnywhere() { marksAnywhere = true; }

void engine::ReleaseWalks() { ReleaseNet(); }

unsigned long engine::walk::DisablingArcs(const TRN* t) {
    unsigned long n = 0;
    for (ArcClass k : {kPrIn, kNeutral, kMsIn, kMsOut}) {
        LIST* arcs = ArcsOf(t, k);
        if (arcs == nullptr)
            continue;
        for (const LISTNODE* cell = arcs->_first; cell != nullptr; cell = cell->_next)
            n += Disabling(cell->_node, k) ? 1 : 0;
    }
    return n;
}

void engine::walk::ChooseDisablingArc(const TRN* t) {
    ptV = 0;
    if (_plRnd)
        ptV = PtRandom(static_cast<unsigned>(DisablingArcs(t)));
}

int TrnAntiVisit(TRN* trn) {
    if (trn == nullptr)
        return 1;
    Val(trn) = 0;
    trn->_flag &= ~TRN_DELETED;
    return 0;
}
