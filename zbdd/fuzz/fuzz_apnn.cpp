// Fuzz target of the APNN reader: every input is read as a net of each of
// the three checkers (cyrtal's Büchi nets, movrane's and pelwick's nets).
// The reader may refuse an input only with its message (an exception of
// the checkers' library); what it takes must hold together: every arc in
// the lists of its place and its transition, indices within the tables.
#include <string>

#include "apnn.h"
#include "fuzz_harness.h"
#include "nettables.h"
#include "output.h"

namespace {

void check_tables(const zbdd::NetTables& net) {
    const auto& places = net.places;
    const auto& transitions = net.transitions;
    const auto& arcs = net.arcs;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        const zbdd::Arc& a = arcs[i];
        if (a.place < 0 || static_cast<std::size_t>(a.place) >= places.size() || a.trans < 0 ||
            static_cast<std::size_t>(a.trans) >= transitions.size())
            vos_fuzz::fault("arc %zu names place %d and transition %d of %zu and %zu", i, a.place, a.trans,
                            places.size(), transitions.size());
    }
    auto within = [&](const std::vector<int>& list, const char* what) {
        for (int k : list)
            if (k < 0 || static_cast<std::size_t>(k) >= arcs.size()) vos_fuzz::fault("%s lists arc %d of %zu", what, k, arcs.size());
    };
    for (const zbdd::Place& p : places) within(p.in, "a place"), within(p.out, "a place");
    for (const zbdd::Transition& t : transitions) within(t.pre, "a transition"), within(t.post, "a transition");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = vos_fuzz::text(data, size);
    for (zbdd::Dialect dialect : {zbdd::Dialect::Cyrtal, zbdd::Dialect::Movrane, zbdd::Dialect::Pelwick}) {
        zbdd::NetTables net;
        net.dialect = dialect;
        try {
            zbdd::buildNetTables(net, text, "input.apnn");
        } catch (const zbdd::Fatal&) {
            continue;
        }
        check_tables(net);
    }
    return 0;
}
