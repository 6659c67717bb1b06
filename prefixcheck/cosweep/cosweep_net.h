// The complement net: the input net extended by one place "|p" per place p,
// marked exactly when p is unmarked, and its writer.
#pragma once

#include <string>
#include <vector>

#include "net.h"

namespace cosweep {

// Names derived from the net file N: the complement net C (ring.ll_net ->
// ring.comp.ll_net) and the stem S of the prefix files (ring.comp).
struct DerivedNames {
    std::string complement;   // C
    std::string stem;         // S
    std::string mci() const { return stem + ".mci"; }
    std::string bin_coco() const { return stem + ".bin_coco"; }
};
// Throws CosweepError when the file name has no '.' in its last component.
DerivedNames derive_names(const std::string& net_file);

// Throws CosweepError when the net holds a place "|p" beside a place "p".
void check_no_complement_places(netlib::NET* net);

// The complement net admits only the runs of the net that keep every place
// at one token at most: a transition that would put a second token on a
// place p lacks the token of "|p".  So the prefix alone cannot show that the
// net is not 1-safe; it shows it through these questions.  The net is not
// 1-safe exactly when, in some reachable marking of the complement net, all
// inputs of a transition t are marked together with a place p that t
// produces and does not consume: firing t puts a second token on p.  One
// question per such pair: the places that must be marked together.
// Transitions with an arc of weight above 1 ask nothing: trelmik removes
// them (from the complement net as from the net itself).
struct SecondToken {
    std::string transition, place;
    std::vector<std::string> marked;   // t's inputs, then p
};
std::vector<SecondToken> second_token_questions(const netlib::NET* net);

// Extends the net by the complement places and writes it to `path`
// (WriteComplementNet).  A place marked with more than one token is refused
// (CosweepError "ERROR: Netz ist nicht sicher!").
void ComplementNet(netlib::NET* net, const std::string& path, bool components);

// Writes the net in the VOS format with its kept fields; with `components`
// each place and its complement place form one component.  The file takes
// its name only once it is complete (through outfile, whose staged files
// are committed here); ends the program with a syntax error (exit 10) when
// the file cannot be written, leaving the earlier file as it was.
void WriteComplementNet(netlib::NET* net, const std::string& path, bool components);

}  // namespace cosweep
