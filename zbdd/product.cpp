/*
 * Reads a Büchi automaton in its text form against a net and prints the product of both as a Büchi
 * net text. readAutomaton parses the automaton and looks up each proposition's place by name in
 * the net. buildProduct then adds to that same net a complement place for every proposition used
 * negatively and, when asked, two scheduler places with their arcs. ProductWriter finally prints
 * the changed net followed by the automaton's places and transitions. Net and automaton are
 * changed in place, so buildProduct must follow readAutomaton on the same pair.
 */
#include "product.h"

#include <climits>

#include "output.h"
#include "scanner.h"

namespace zbdd {

namespace {

// Recursive descent over the scanner's tokens, with one token of lookahead in tok_; every syntax
// error ends through fatal with the line of that token. The scanner's callback holds this, so a
// parser is used where it is built, as readAutomaton does.
class BaParser {
public:
    BaParser(const std::string& text, const std::string& fileName, const NetTables& net)
        : fileName_(fileName),
          net_(net),
          scanner_(text, {"\\beginba", "\\endba", "\\node", "\\header", "\\aps", "\\apslist", "\\init", "\\acc",
                          "\\post"},
                   true, [this](int line, const std::string& msg) {
                       throw Fatal(format("BA: %s: Lexical error in line %d: ", fileName_.c_str(), line) + msg + "\n");
                   }) {}

    // Grammar: \beginba{ident} \header{nodes props}, then \aps and \node entries in any mix, then
    // \endba and nothing after it. The header counts only bound the indices checked later and
    // nothing is sized by them, so counts of 2147483647 cost no more than tight ones.
    BuchiAutomaton parse() {
        // Loads the first token; every later step reads tok_ and then advances past it.
        advance();
        keyword("\\beginba");
        expect(Token::LBrace);
        ba_.identifier = expect(Token::Ident).text;
        expect(Token::RBrace);
        keyword("\\header");
        expect(Token::LBrace);
        ba_.nodes = nonNegative(expect(Token::Number));
        ba_.props = nonNegative(expect(Token::Number));
        expect(Token::RBrace);
        for (;;) {
            if (isKeyword("\\aps"))
                parseProposition();
            else if (isKeyword("\\node"))
                parseNode();
            else
                break;
        }
        // Without \endba this fails at the end token, whose text is empty, so the message reads
        // near `'.
        keyword("\\endba");
        // Any text after \endba is refused as well.
        if (tok_.kind != Token::End) error("parse error");
        // Every literal needs its proposition's place.
        for (const auto& node : ba_.nodeList)
            for (const auto& literal : node.literals)
                if (ba_.propositions.count(literal.first) == 0)
                    fatal("BA: %s: proposition %d is used but has no \\aps entry\n", fileName_.c_str(),
                          literal.first);
        // ba_ is moved out, so parse is called once per parser.
        return std::move(ba_);
    }

private:
    // Quotes the current token and its line, so the message points at the token that broke the
    // rule.
    [[noreturn]] void error(const std::string& msg) {
        fatal("BA: %s: Parser error in line %d, Error: %s (near `%s').\n", fileName_.c_str(), tok_.line,
              msg.c_str(), tok_.text.c_str());
    }
    void advance() { tok_ = scanner_.next(); }
    bool isKeyword(const char* k) const { return tok_.kind == Token::Keyword && tok_.text == k; }
    void keyword(const char* k) {
        if (!isKeyword(k)) error("parse error");
        advance();
    }
    // Returns the matched token before advancing, so callers can still read its text or value.
    Token expect(Token::Kind kind) {
        if (tok_.kind != kind) error("parse error");
        Token t = tok_;
        advance();
        return t;
    }
    // Header counts below zero are refused; 0 is allowed and then admits no proposition index or
    // no node at all.
    int nonNegative(const Token& t) {
        if (t.value < 0) error("negative count in header");
        return t.value;
    }

    // \aps{name}{index}: the index must lie in 1..props. A repeated index reuses the earlier entry
    // and overwrites its name and place. The name must be a place of the net, or the run ends.
    void parseProposition() {
        advance();
        expect(Token::LBrace);
        std::string name = expect(Token::Ident).text;
        expect(Token::RBrace);
        expect(Token::LBrace);
        // Checked only when a number stands here; any other token fails in expect on the next line
        // with a plain parse error.
        if (tok_.kind == Token::Number && (tok_.value < 1 || tok_.value > ba_.props))
            error("proposition index out of range");
        int index = expect(Token::Number).value;
        expect(Token::RBrace);
        BuchiAutomaton::Proposition& p = ba_.propositions[index];
        p.name = name;
        p.place = net_.findPlaceByName(name);
        if (p.place < 0) fatal("net.cc: Place with name %s does not exist\n", name.c_str());
    }

    // \node{name}{body}: the body holds \init, \acc{n}, \post{...} and \apslist{...} in any order
    // and number, and ends at the first other token, which must be the closing brace. A node's
    // index is its position among the \node entries, and \post indices refer to that order.
    void parseNode() {
        // Checked before the node is read: with a header of 2 nodes, the third \node is refused at
        // its own keyword.
        if (static_cast<int>(ba_.nodeList.size()) >= ba_.nodes) error("more nodes than the header declares");
        advance();
        BuchiAutomaton::Node node;
        expect(Token::LBrace);
        node.name = expect(Token::Ident).text;
        expect(Token::RBrace);
        expect(Token::LBrace);
        for (;;) {
            if (isKeyword("\\init")) {
                advance();
                node.initial = true;
            } else if (isKeyword("\\acc")) {
                advance();
                expect(Token::LBrace);
                // The number inside \acc is read and dropped; any \acc makes the node accepting.
                expect(Token::Number);
                expect(Token::RBrace);
                node.accepting = true;
            } else if (isKeyword("\\post")) {
                advance();
                expect(Token::LBrace);
                while (tok_.kind == Token::Number) {
                    // Successors are checked against the header's count, not against the nodes
                    // read so far, so an index may name a node that never comes; writeAutomaton
                    // skips such successors.
                    if (tok_.value < 0 || tok_.value >= ba_.nodes) error("node index out of range");
                    node.successors.insert(tok_.value);
                    advance();
                }
                expect(Token::RBrace);
            } else if (isKeyword("\\apslist")) {
                advance();
                expect(Token::LBrace);
                while (tok_.kind == Token::Number) {
                    const int lit = tok_.value;
                    // 0 has no sign and is refused.
                    if (lit == 0) error("Error in apslist!");
                    // INT_MIN has no negation: refused before the index is taken.
                    if (lit == INT_MIN) error("proposition index out of range");
                    // E.g. -2 gives index 2, which is refused when the header declares 1
                    // proposition.
                    const int index = lit < 0 ? -lit : lit;
                    if (index > ba_.props) error("proposition index out of range");
                    // One sign per proposition: a later literal with the same index replaces the
                    // earlier one.
                    node.literals[index] = lit < 0 ? -1 : 1;
                    advance();
                }
                expect(Token::RBrace);
            } else {
                break;
            }
        }
        expect(Token::RBrace);
        ba_.nodeList.push_back(std::move(node));
    }

    std::string fileName_;
    // Only read, for place lookups; the net must outlive the parser.
    const NetTables& net_;
    Scanner scanner_;
    // The lookahead token that every parse step inspects.
    Token tok_;
    BuchiAutomaton ba_;
};

// The place that tests a literal: the proposition's place or its complement.
int literalPlace(const BuchiAutomaton& ba, int prop, int lit) {
    // at() throws for an index without an entry; parse has checked that every literal has one. The
    // complement is set only by buildProduct, which makes one for each negative literal before the
    // writer calls here.
    const BuchiAutomaton::Proposition& p = ba.propositions.at(prop);
    return lit > 0 ? p.place : p.complement;
}

// Prints the net first, then the automaton part. Net arcs are numbered A_n and automaton arcs
// @A_n@, each with a counter of its own.
class ProductWriter {
public:
    ProductWriter(const NetTables& net, const BuchiAutomaton& ba, bool scheduler)
        : net_(net), ba_(ba), scheduler_(scheduler) {}

    std::string write() {
        // The net's name tells the reader whether withX holds.
        out_ += ba_.withX() ? "\\beginnet{Buechinet_wX}\n\n" : "\\beginnet{Buechinet_oX}\n\n";
        // Places and transitions come out in reverse table order, so places added last, such as
        // the complements, are printed first.
        for (auto p = net_.places.rbegin(); p != net_.places.rend(); ++p)
            out_ += format("\\place{%s}{\\name{%s} \\capacity{1} \\init{%d}}\n", p->id.c_str(), p->name.c_str(),
                           p->init);
        out_ += "\n";
        for (auto t = net_.transitions.rbegin(); t != net_.transitions.rend(); ++t)
            out_ += format("\\transition{%s}{\\name{%s}}\n", t->id.c_str(), t->name.c_str());
        out_ += "\n";
        int arcCounter = 0;
        // Arcs are written per place: first its incoming arcs, then its outgoing ones, each list
        // reversed, every arc with weight 1 and an id from arcCounter. The scheduler arcs that
        // buildProduct adds to the net come out here too, e.g. from t1 to @SC_FBA@.
        for (auto p = net_.places.rbegin(); p != net_.places.rend(); ++p) {
            for (auto a = p->in.rbegin(); a != p->in.rend(); ++a)
                out_ += format("\\arc{A_%d}{\\from{%s} \\to{%s} \\weight{1} \\type{ordinary}}\n", arcCounter++,
                               net_.transitions[net_.arcs[*a].trans].id.c_str(), p->id.c_str());
            for (auto a = p->out.rbegin(); a != p->out.rend(); ++a)
                out_ += format("\\arc{A_%d}{\\from{%s} \\to{%s} \\weight{1} \\type{ordinary}}\n", arcCounter++,
                               p->id.c_str(), net_.transitions[net_.arcs[*a].trans].id.c_str());
        }
        out_ += "\n";
        writeAutomaton();
        return std::move(out_);
    }

private:
    // end is appended after the arc line; it is a newline where the layout needs a blank line.
    void arc(const std::string& from, const std::string& to, const char* end) {
        out_ += format("\\arc{@A_%d@}{\\from{%s} \\to{%s} \\weight{1} \\type{ordinary}}\n", arcs_++, from.c_str(),
                       to.c_str());
        out_ += end;
    }
    std::string tName(int t) const { return format("@T_%d@", t); }
    std::string pName(int i) const { return format("@P_%d@", i); }

    // With the scheduler, each automaton transition takes the token from @SC_FBA@ and puts it on
    // @SC_PN@. Net transitions that touch a visible place move it back, so net steps and automaton
    // steps alternate.
    void schedulerArcs(int t) {
        if (!scheduler_) return;
        arc("@SC_FBA@", tName(t), "");
        arc(tName(t), "@SC_PN@", "\n");
    }
    // Read arcs to the places of the node's literals, each place once.
    void literalArcs(int t, const BuchiAutomaton::Node& node, bool blankBefore) {
        // Two propositions may name the same place; without this list, that place's read arcs
        // would be written twice.
        std::vector<int> written;
        for (const auto& [prop, lit] : node.literals) {
            const int place = literalPlace(ba_, prop, lit);
            bool seen = false;
            for (int w : written) seen |= w == place;
            if (seen) continue;
            written.push_back(place);
            const std::string& id = net_.places[place].id;
            if (blankBefore) out_ += "\n";
            // The pair of arcs is a test: the transition needs the place marked and leaves it
            // marked.
            arc(tName(t), id, "");
            arc(id, tName(t), "");
        }
    }
    // \ba{1} marks the transition as one of the automaton's.
    void transitionLine(int t) { out_ += format("\\transition{@T_%d@}{\\name{@T_%d@} \\ba{1}}\n\n", t, t); }

    void writeAutomaton() {
        out_ += "// Begin BA\n\n";
        out_ += "// Init Place\n\n";
        // @Q_0@ holds the single start token. Each initial node gets a transition that takes it,
        // so at most one of these transitions can fire.
        out_ += "\\place{@Q_0@}{\\name{@Q_0@} \\capacity{1} \\init{1}}\n\n";
        out_ += "// New Places\n\n";
        const auto& nodes = ba_.nodeList;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            out_ += format("\\place{@P_%zu@}{\\name{%s} \\capacity{1} \\init{0}%s}\n", i, nodes[i].name.c_str(),
                           nodes[i].accepting ? " \\acc{1}" : "");
        out_ += "\n";
        out_ += "// Init Transitions\n\n";
        // t numbers the init transitions and the step transitions in one sequence.
        int t = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].initial) continue;
            transitionLine(t);
            arc("@Q_0@", tName(t), "");
            arc(tName(t), pName(static_cast<int>(i)), "\n");
            schedulerArcs(t);
            // An init transition tests the literals of the node it enters.
            literalArcs(t, nodes[i], false);
            ++t;
        }
        out_ += "\n";
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // One transition per edge i to j, guarded by the literals of the target node j. With
            // the FG !p1 automaton of the tests, edge 0 to 1 becomes @T_2@ with read arcs on
            // @N_0@, the complement of p1, and the loop 1 to 1 becomes @T_3@ with the same test.
            for (const int successor : nodes[i].successors) {
                // Indices below the header's count but without a node of
                // their own have no place to enter.
                if (static_cast<std::size_t>(successor) >= nodes.size()) break;
                const std::size_t j = static_cast<std::size_t>(successor);
                out_ += "// New Transition\n\n";
                transitionLine(t);
                arc(pName(static_cast<int>(i)), tName(t), "");
                arc(tName(t), pName(static_cast<int>(j)), "\n");
                schedulerArcs(t);
                literalArcs(t, nodes[j], true);
                out_ += "\n";
                ++t;
            }
        }
        out_ += "\\endnet\n";
    }

    const NetTables& net_;
    const BuchiAutomaton& ba_;
    bool scheduler_;
    std::string out_;
    int arcs_ = 0;
};

}  // namespace

// Errors end the run through fatal or the scanner's callback, each with the file name in the
// message.
BuchiAutomaton readAutomaton(const std::string& text, const std::string& fileName, const NetTables& net) {
    BaParser parser(text, fileName, net);
    return parser.parse();
}

// Changes both arguments: complements are added to the net and recorded in the propositions, then
// the scheduler places and arcs are added if asked, and finally the whole is printed.
std::string buildProduct(NetTables& net, BuchiAutomaton& ba, bool scheduler) {
    // Complementary places, in the order the literals ask for them.
    int counter = 0;
    for (const auto& node : ba.nodeList) {
        for (const auto& [index, lit] : node.literals) {
            BuchiAutomaton::Proposition& prop = ba.propositions.at(index);
            // Only negative literals need a complement, and each proposition gets one however many
            // nodes use it; counter numbers them @N_0@, @N_1@, and so on.
            if (lit != -1 || prop.complement >= 0) continue;
            if (prop.place < 0) fatal("APNN: Place with name %s does not exist\n", prop.name.c_str());
            const Place original = net.places[prop.place];  // a copy: the place vector grows
            // The complement starts marked exactly when the original does not: p1 with \init{1}
            // gives @N_0@ with \init{0}.
            const int comp = net.addPlaceUnchecked(format("@N_%d@", counter++), "Neg_" + original.name,
                                                   original.init ? 0 : 1);
            prop.complement = comp;
            // The complement takes the original's ordinary arcs mirrored. In the two-place test
            // net, p1 feeds t1 and is fed by t2, so @N_0@ gets an arc from t1 and an arc to t2.
            for (auto a = original.out.rbegin(); a != original.out.rend(); ++a)
                if (net.arcs[*a].flag == kOrdinaryArc) net.linkArc(comp, net.arcs[*a].trans, false);
            for (auto a = original.in.rbegin(); a != original.in.rend(); ++a)
                if (net.arcs[*a].flag == kOrdinaryArc) net.linkArc(comp, net.arcs[*a].trans, true);
        }
    }
    if (scheduler) {
        // Places named by a proposition or by its complement are visible; only transitions
        // touching them wait for the automaton, unless withX holds.
        std::vector<char> visible(net.nrP(), 0);
        for (const auto& entry : ba.propositions) {
            const BuchiAutomaton::Proposition& prop = entry.second;
            if (prop.place >= 0) visible[prop.place] = 1;
            if (prop.complement >= 0) visible[prop.complement] = 1;
        }
        // Automaton transitions are never stored in the net, so this counts the net's own
        // transitions.
        const int netTransitions = net.nrT();
        ElementAttributes fba, pn;
        fba.hasId = fba.hasName = true;
        fba.id = fba.name = "@SC_FBA@";
        fba.init = 1;
        pn.hasId = pn.hasName = true;
        pn.id = pn.name = "@SC_PN@";
        pn.init = 0;
        // @SC_FBA@ starts marked, so the automaton moves first, and an init transition fires
        // before any scheduled net transition.
        net.addPlace(fba, 666);
        net.addPlace(pn, 666);
        // The two new places stay invisible.
        visible.resize(net.nrP(), 0);
        for (int t = 0; t < netTransitions; ++t) {
            // With withX every net transition is scheduled, even one that touches no proposition,
            // like t3 in the scheduler test.
            bool touches = ba.withX();
            for (int a : net.transitions[t].pre)
                touches |= net.arcs[a].flag == kOrdinaryArc && visible[net.arcs[a].place];
            for (int a : net.transitions[t].post)
                touches |= net.arcs[a].flag == kOrdinaryArc && visible[net.arcs[a].place];
            if (!touches) continue;
            ElementAttributes toFba, fromPn;
            toFba.hasId = toFba.hasFrom = toFba.hasTo = true;
            // Every transition gets the same two ids; the writer names arcs by its own counter, so
            // these ids never reach the output.
            toFba.id = "PN2SC_FBA";
            toFba.from = net.transitions[t].id;
            toFba.to = "@SC_FBA@";
            fromPn.hasId = fromPn.hasFrom = fromPn.hasTo = true;
            fromPn.id = "SC_PN2BA";
            fromPn.from = "@SC_PN@";
            fromPn.to = net.transitions[t].id;
            net.addArc(toFba, 666);
            net.addArc(fromPn, 666);
        }
    }
    ProductWriter writer(net, ba, scheduler);
    return writer.write();
}

}  // namespace zbdd
