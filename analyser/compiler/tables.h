// The binary table file <net>.dat that the analyser reads at run time.
//
// Words are 4 bytes little-endian; a record is a word L and L bytes;
// numbers inside records are in the number code (signed values mapped
// first).  In order: the head (offset of the name part, tester place index
// or 0xFFFFFFFF, number of classes), the place profile, the variable
// counts, the fd counts, the let sets, the initial marking, the tester part
// (tester values and the Büchi automaton), and the names of transitions,
// variables, #enum constants, classes and places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tulc {

// What the head of the file says and the generated code is compiled for
// (the code exposes it as _TulmShape, so that the analyser can hold a table
// file against its code): the tester place (0xFFFFFFFF none), the number of
// classes, the arity of each place, per transition the values of its
// instance key, its fd count and the values of its let-set elements (0: it
// has no let variables), the records of the Büchi part (states + 1, 0
// without one), and the place limits: per place and arity that has a limit,
// the place, the arity, the low tuple and the high tuple (0 and 0xFFFFFFFF
// where a bound is missing).
struct TableHead {
    std::uint32_t tester = 0xFFFFFFFFu;
    std::uint32_t classes = 1;
    std::vector<std::uint32_t> profile, vars, fds, lets;
    std::uint32_t buchi = 0;
    std::vector<std::uint32_t> limits;
};
TableHead TableHeadOf();

// The bytes of the file (word 0 already holds the offset of the name part).
std::string TableBytes();
// Writes the file; ends the program with status 1 when it cannot be
// written completely.  Returns false when it cannot be created (the
// failure has been reported).
bool WriteTables(const std::string& fileName);

}  // namespace tulc
