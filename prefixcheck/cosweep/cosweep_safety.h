// Whether the net is 1-safe, asked of the complement net's prefix.
//
// The complement net admits only the runs of the net that keep every place
// at one token at most: a transition that would put a second token on a
// place p lacks the token of "|p".  So its prefix never shows a second
// token; it shows the marking just before one.  The net is not 1-safe
// exactly when, in some reachable marking of the complement net, all inputs
// of a transition t are marked together with a place p that t produces and
// does not consume: firing t puts a second token on p.  One co-set search
// per such pair answers it.  Transitions with an arc of weight above 1 ask
// nothing: trelmik removes them, from the complement net as from the net.
#pragma once

#include <vector>

#include "cosweep_search.h"
#include "names.h"
#include "vos.h"

namespace cosweep {

// The nodes and arcs of the net as its reader lists them; kept apart from
// the net record, which takes the reader's names.
struct NetArcs {
    netlib::NameTable places, transitions;
    std::vector<netlib::VosArc> arcs;
};
NetArcs arcs_of(const netlib::VosLists& lists);

// Throws CosweepError "ERROR: Netz ist nicht sicher! Die Folge # <run> <t>
// legt eine zweite Marke auf <p>." for the first pair whose places are
// marked together: the run reaches that marking, t then fires.
void refuse_second_token(CoSearch& search, const Prefix& prefix, const NetArcs& net);

}  // namespace cosweep
