// What every net a reader returns must keep: the counts of its lists, both
// lists of every arc linked both ways, and (outside block mode) the name
// order of the node lists.  A broken rule is a fault of the reader.
#pragma once

#include <cstdint>

#include "fuzz_harness.h"
#include "net.h"

namespace netlib_fuzz {

inline void check_net(const netlib::NET* net, const char* reader) {
    using netlib::NET_ARC;
    using netlib::NET_NODE;
    if (!net) vos_fuzz::fault("%s returned no net", reader);
    const bool sorted = !(net->flags & netlib::NET_BLOCK_ALLOCATED);
    std::uint64_t place_side[2] = {0, 0}, transition_side[2] = {0, 0};
    for (int kind = 0; kind < 2; ++kind) {
        const bool places = kind == 0;
        std::uint32_t count = 0;
        const NET_NODE* prev = nullptr;
        for (const NET_NODE* n = places ? net->first_place : net->first_transition; n; prev = n, n = n->next) {
            ++count;
            if (n->prev != prev) vos_fuzz::fault("%s: node %s is linked back to another node", reader, n->name.c_str());
            if (sorted && prev && !netlib::name_less(prev->name, n->name))
                vos_fuzz::fault("%s: node %s stands after %s", reader, n->name.c_str(), prev->name.c_str());
            for (int side = 0; side < 2; ++side) {
                const NET_ARC* a = side == 0 ? n->preset : n->postset;
                const NET_ARC* back = nullptr;
                for (; a; back = a, a = places ? a->p_next : a->t_next) {
                    if ((places ? a->p_prev : a->t_prev) != back)
                        vos_fuzz::fault("%s: an arc of %s is linked back to another arc", reader, n->name.c_str());
                    if ((places ? a->place : a->transition) != n)
                        vos_fuzz::fault("%s: an arc in a list of %s does not end there", reader, n->name.c_str());
                    // The preset of a place holds the arcs from transitions.
                    const int direction = places ? side : 1 - side;
                    (places ? place_side : transition_side)[direction] += 1;
                }
            }
        }
        if (count != (places ? net->places : net->transitions))
            vos_fuzz::fault("%s: %u %s listed, %u counted", reader, count, places ? "places" : "transitions",
                            places ? net->places : net->transitions);
        if ((places ? net->last_place : net->last_transition) != prev)
            vos_fuzz::fault("%s: the last %s is not the end of its list", reader, places ? "place" : "transition");
    }
    if (place_side[0] != transition_side[0] || place_side[1] != transition_side[1])
        vos_fuzz::fault("%s: the arc lists of places and transitions differ", reader);
}

}  // namespace netlib_fuzz
