#include "cosweep_safety.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

#include "cosweep_error.h"

namespace cosweep {

NetArcs arcs_of(const netlib::VosLists& lists) { return {lists.place_names, lists.transition_names, lists.arcs}; }

void refuse_second_token(CoSearch& search, const Prefix& prefix, const NetArcs& net) {
    // The prefix's numbers of the net's places (0: no condition can carry
    // it) and transitions, so that a name given twice is one node; a
    // transition the prefix does not name gets a number of its own.
    std::vector<std::uint32_t> place(net.places.size()), transition(net.transitions.size());
    for (std::size_t i = 0; i < net.places.size(); ++i) place[i] = prefix.places.find(net.places[i]);
    std::uint32_t unnamed = prefix.transitions.count();
    for (std::size_t i = 0; i < net.transitions.size(); ++i) {
        transition[i] = prefix.transitions.find(net.transitions[i]);
        if (transition[i] == 0) transition[i] = ++unnamed;
    }
    // The arcs by transition, inputs before outputs, by place.
    struct Arc {
        std::uint32_t transition, output, place, position;   // position: of the transition in the net's list
        bool weighted;
        bool operator<(const Arc& o) const {
            return std::tie(transition, output, place) < std::tie(o.transition, o.output, o.place);
        }
    };
    std::vector<Arc> arcs;
    arcs.reserve(net.arcs.size());
    for (const netlib::VosArc& a : net.arcs)
        arcs.push_back({transition[a.transition], a.place_to_transition ? 0u : 1u, place[a.place], a.transition,
                        a.weight > 1});
    std::sort(arcs.begin(), arcs.end());

    std::vector<std::uint32_t> marked;
    for (std::size_t first = 0, end = 0; first < arcs.size(); first = end) {
        end = first;
        bool weighted = false;
        while (end < arcs.size() && arcs[end].transition == arcs[first].transition) weighted |= arcs[end++].weighted;
        if (weighted) continue;
        // Its inputs, each once; a place unknown to the prefix is never marked.
        marked.clear();
        std::size_t k = first;
        bool possible = true;
        for (; k < end && arcs[k].output == 0; ++k) {
            possible = possible && arcs[k].place != 0;
            if (marked.empty() || marked.back() != arcs[k].place) marked.push_back(arcs[k].place);
        }
        if (!possible) continue;
        const std::size_t inputs = marked.size();
        for (; k < end; ++k) {
            const std::uint32_t p = arcs[k].place;
            if (p == 0 || (k > first && arcs[k - 1].output == 1 && arcs[k - 1].place == p) ||
                std::binary_search(marked.begin(), marked.begin() + static_cast<std::ptrdiff_t>(inputs), p))
                continue;
            marked.resize(inputs);
            marked.push_back(p);
            const auto run = search.covering_sequence(marked.data(), marked.size());
            if (!run) continue;
            std::string text = "ERROR: Netz ist nicht sicher! Die Folge #";
            for (const std::string& t : *run) text += " " + t;
            throw CosweepError(text + " " + net.transitions[arcs[k].position].str() + " legt eine zweite Marke auf " +
                               prefix.places.str(p) + ".\n");
        }
    }
}

}  // namespace cosweep
