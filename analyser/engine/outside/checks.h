// The engine main's checks of what it reads before it uses it: the tables
// of the table file against what the net's code was compiled for, and the
// node contents of a graph it continues.  Everything here runs once per
// run, over the tables or the graph files (never per state of the
// generation).
#pragma once

#include <string>

#include "graph.h"
#include "mark.h"

namespace engine {

// Holds the tables just read (InsReadTables, InsReadMarking) against the
// compiled shape of the net's code (_TulmShape): the place count and
// profile, the transition count, the variable, fd and let-set counts, the
// classes, the tester place and the Büchi part; the let-set elements of
// every transition with let variables; the initial marking within the
// limits of its places, and the tester place holding one token (the state
// before the automaton starts, with a Büchi part).  Code without a shape
// gets none of these.  A failure ends the run with
// "\n<table file>: malformed table file: <what>\n" and exit status 4.
// Afterwards, a transition with let variables has a let set (an empty one
// when the file gives none).
void CheckTables(const std::string& datName, STATE* initial);

// Why the contents of a node cannot be a state of this net, or null: the
// state string of the generated successor function (every place of the
// tables, entries ascending, numbers in their one code, within the
// places' limits, the tester place with its one token), or the place
// slots with counts of the instance level (slots ascending and within the
// net's place instances).
const char* StateStringDamage(const unsigned char* p, const unsigned char* end);
const char* PlaceSlotsDamage(const unsigned char* p, const unsigned char* end);

// Why the contents of some node of a graph opened to continue it cannot
// be decoded as the contents of its kind (instance level or not), or null.
const char* ContentsDamage(GRAPH* graph, bool instanceLevel);

}  // namespace engine
