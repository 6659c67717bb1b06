// Helpers of the searches over stored graphs: a graph's arrows read a
// record at a time (once instead of a word per question), and the Buchi
// test of the product's successor states from the contents of the nodes of
// the second graph.
#pragma once

#include <cstdint>
#include <vector>

#include "internal.h"

namespace engine {

// The fixed part of an arrow record.
struct ArrowRecord {
    std::uint32_t head = 0;    // ordinal << 2 | hot << 1 | visible
    std::uint32_t target = 0;
    std::uint32_t length = 0;  // of the label
    unsigned long next = 0;    // where the source's next arrow would be
                               // (free expansion: the one chained to it)
    std::uint32_t Ordinal() const { return head >> 2; }
    bool Invisible() const { return (head & 1) == 0; }
};

// Reads the record of the arrow at aw (the address checked as GphFlNext
// checks it); with `label` the label too, NUL-terminated after its length
// bytes (statequery).
void ReadArrowRecord(GRAPH* graph, unsigned long aw, ArrowRecord* rec, std::vector<unsigned char>* label);
// The same with the label appended to `labels`, NUL-terminated (statequery).
void ReadArrowRecordAppending(GRAPH* graph, unsigned long aw, ArrowRecord* rec, std::vector<unsigned char>& labels);
// GphOrdinal of a node, reading only that word of its record unless the
// record is at hand (statequery).
std::uint32_t NodeOrdinal(GRAPH* graph, unsigned long node);

// The state that the Buchi test reads when only the place of the
// automaton has changed since the last call (netkit).
STATE* BuchiStateOfAutomaton();
// The Buchi test (_buchiOK) of the current marking, _evalState made for it
// by BuchiState (first) or BuchiStateOfAutomaton, and null again after it.
// The markings of the places it reads the same as at an earlier test, with
// the same state of the automaton, give that test's answer without another
// (netkit).
// A caller that has marked one instance of the automaton's place once,
// and no other, names it in marked: the test then looks at no other.
BOOL BuchiAccepts(bool first, const PLC* marked = nullptr);
// Appends the place instances that the Buchi test reads, those of the
// automaton among them (netkit).
void TestedPlaces(std::vector<PLC*>& out);

// The Buchi test of the successor states of a node given by its contents,
// without decoding them (netkit3).  TestsContents: whether the marking's
// table allows it.  SetTestedCounts gives the places that the test reads, and
// those of the automaton and the tester, the counts of the contents;
// RestoreTestedCounts puts back what they had (in between only the test may
// read the marking, and only the places of the automaton may change).
// EncodeWithPlace writes the contents of the marking of the contents with a
// place of the automaton or the tester marked once (`marked`) or not at all
// instead of its count there, as PlcEncode would, and sets _ptFlyPlc as it
// does; for the contents given to SetTestedCounts, before
// RestoreTestedCounts, it does not read them again.
bool TestsContents();
void SetTestedCounts(const unsigned char* contents, std::size_t length);
void RestoreTestedCounts();
unsigned EncodeWithPlace(const unsigned char* contents, std::size_t length, PLC* place, bool marked,
                         unsigned char** buf, unsigned* size);
// How many markings PlcDecode has decoded (netkit3).
unsigned long Decodings();

}  // namespace engine
