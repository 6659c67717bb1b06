/*
 * Checks the text of an automaton file section by section through one TextReader cursor,
 * collecting states, arcs and the declaration text, and fails through r_.fail at the first
 * deviation. The calls share the cursor and must come in order: read_header, then read_body (which
 * reads the header itself if that has not happened), then read_annotations, which continues from
 * where read_body stopped.
 */
#include "automaton_file.h"

#include <unordered_map>

namespace autocast {

bool AutomatonFileReader::read_header() {
    r_.skip_separators();
    r_.keyword("VOS");
    r_.skip_separators();
    r_.keyword("FiniteAutomaton");
    r_.skip_separators();
    // The format tag is "FORMAT_N" followed by an optional '2': "FORMAT_N2" gives the current
    // format and returns false, while anything else leaves that character unread and marks the old
    // format.
    if (!r_.begins_with("FORMAT_N")) r_.fail();
    r_.advance(8);
    if (r_.peek() == '2') r_.advance(1);
    else old_format_ = true;
    r_.end_of_line();
    header_read_ = true;
    return old_format_;
}

AutomatonText AutomatonFileReader::read_body() {
    if (!header_read_) read_header();
    AutomatonText a;
    a.old_format = old_format_;

    // Optional drawing defaults, ignored.
    r_.skip_separators();
    // Each of the two optional lines is accepted at most once, and only DPL before DAR; their
    // quoted values are read and discarded.
    for (const char* word : {"DPL", "DAR"}) {
        if (!r_.begins_with(word)) continue;
        r_.keyword(word);
        r_.skip_separators();
        r_.quoted();
        r_.end_of_line();
        r_.skip_separators();
    }

    r_.keyword("PL");
    r_.skip_separators();
    std::unordered_map<std::uint16_t, std::size_t> state_index;  // the first state of each number
    // State lines run until a line begins with "AR"; a kind other than '1', '2' or '3' fails.
    while (!r_.begins_with("AR")) {
        AutomatonState s;
        s.number = r_.number();
        std::tie(s.x, s.y) = r_.pair('@');
        r_.skip_blanks();
        s.kind = r_.peek();
        if (s.kind != '1' && s.kind != '2' && s.kind != '3') r_.fail();
        r_.advance(1);
        r_.skip_blanks();
        s.name = r_.quoted();
        r_.end_of_line();
        r_.skip_separators();
        state_index.emplace(s.number, a.states.size());
        a.states.push_back(std::move(s));
    }

    r_.keyword("AR");
    r_.skip_separators();
    // Unknown state numbers fail here, so every arc's from and to is a valid index into a.states.
    auto state_of = [&](std::uint16_t number) {
        auto it = state_index.find(number);
        if (it == state_index.end()) r_.fail();
        return it->second;
    };
    while (!r_.begins_with("TX")) {
        AutomatonArc arc;
        // Old-format arcs carry no number and keep the default of 1.
        if (!a.old_format) arc.number = r_.number();
        const auto [from, to] = r_.pair('>');
        arc.from = state_of(from);
        arc.to = state_of(to);
        std::tie(arc.x, arc.y) = r_.pair('@');
        r_.pair('@');  // second position, not used
        r_.skip_blanks();
        // The line is taken before the quoted label is read, so it is the label's first line even
        // when the label spans several lines.
        arc.line = r_.line();
        arc.label = r_.quoted();
        r_.end_of_line();
        r_.skip_separators();
        a.arcs.push_back(std::move(arc));
    }

    r_.keyword("TX");
    r_.skip_separators();
    const std::string type = r_.quoted();
    r_.end_of_line();
    // Only the first six characters are compared, so "B(PN)2" and "Struct..." pass, while anything
    // shorter than six characters fails.
    if (type.compare(0, 6, "Struct") != 0 && type.compare(0, 6, "B(PN)2") != 0) r_.fail();
    r_.skip_separators();
    a.declarations_line = r_.line();
    a.declarations = r_.quoted();
    r_.end_of_line();
    return a;
}

// Each annotation line is a quoted text, a position and a second quoted text; all are checked and
// discarded until the end of the text.
void AutomatonFileReader::read_annotations() {
    r_.skip_separators();
    while (!r_.at_end()) {
        r_.quoted();
        r_.skip_blanks();
        r_.pair('@');
        r_.skip_blanks();
        r_.quoted();
        r_.end_of_line();
        r_.skip_separators();
    }
}

}  // namespace autocast
