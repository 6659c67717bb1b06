/*
 * Post-processes the compiled net held in the run's single table set. It closes the
 * precedence-class graph built from #prec statements, drops transitions that misuse the tester
 * place, runs the #verify translation, and names variables and tuple patterns for the code
 * generator. PrecStatement feeds PrecRelate, which links graph nodes at once and records "<<" and
 * ">>" edges that PrecClosure closes later; KindOfClass reads the flags the closure leaves behind.
 * PostProcess runs these steps in a fixed order and returns a descriptor that points into the
 * tables.
 */
#include "postproc.h"

#include <algorithm>
#include <unordered_map>

#include "butra.h"
#include "diag.h"
#include "preproc.h"
#include "statements.h"

namespace tulc {

NetTables& Net() {
    // A function-local static, so every caller shares one table set for the run.
    static NetTables tables;
    return tables;
}

void NetTablesInit() {
    // The settings come from the command line before the tables are filled, so they survive the
    // reset.
    Settings keep = Net().settings;
    Net() = NetTables();
    Net().settings = keep;
}

PLACE* NetTables::FindPlace(const std::string& name) const {
    auto it = placeIndex.find(name);
    return it == placeIndex.end() ? nullptr : places[it->second].get();
}

std::optional<std::uint32_t> ClassNumber(const std::string& name) {
    auto& n = Net().classNumbers;
    auto it = n.find(name);
    if (it == n.end()) return std::nullopt;
    return it->second;
}

namespace {

std::uint32_t DeclareClass(const std::string& name) {
    auto& net = Net();
    // A repeated name keeps its first number. New numbers start at 1 because class 0 is the
    // default class.
    if (auto k = ClassNumber(name)) return *k;
    net.classNames.push_back(name);
    const std::uint32_t k = static_cast<std::uint32_t>(net.classNames.size());
    net.classNumbers[name] = k;
    return k;
}

CLASSNODE* Node(std::uint32_t k) {
    auto& nodes = Net().classNodes;
    // Nodes are created lazily. Entries for classes that no relation names stay null, which
    // KindOfClass treats as independent.
    if (nodes.size() <= k) nodes.resize(k + 1);
    if (!nodes[k]) nodes[k] = ClassCons(k);
    return nodes[k].get();
}

bool InsertSorted(std::vector<CLASSNODE*>& list, CLASSNODE* c) {
    auto at = std::lower_bound(list.begin(), list.end(), c,
                               [](const CLASSNODE* x, const CLASSNODE* y) { return x->number < y->number; });
    // Both sides of an edge use these inserts, so the higher and lower lists stay sorted by class
    // number and never hold duplicates.
    if (at != list.end() && *at == c) return false;
    list.insert(at, c);
    return true;
}

bool InsertSorted(std::vector<std::uint32_t>& list, std::uint32_t k) {
    auto at = std::lower_bound(list.begin(), list.end(), k);
    if (at != list.end() && *at == k) return false;
    list.insert(at, k);
    return true;
}

// Makes higher a direct higher class of lower; false when it was one.
bool Link(CLASSNODE* lower, CLASSNODE* higher) {
    bool added = InsertSorted(lower->higher, higher);
    // The reverse list is kept in step. Only the higher side's result is returned, since both
    // lists change together.
    InsertSorted(higher->lower, lower);
    return added;
}

void ClearMarks() {
    for (auto& n : Net().classNodes)
        if (n) n->flags &= ~CLASSNODE::kWalkMark;
}

// Marks every class reachable from start over the higher (or lower) lists,
// start included.
void MarkReachable(CLASSNODE* start, bool upward) {
    std::vector<CLASSNODE*> stack{start};
    while (!stack.empty()) {
        CLASSNODE* c = stack.back();
        stack.pop_back();
        // The mark both avoids revisiting nodes and stops the walk on cycles. Callers must clear
        // the marks first.
        if (c->flags & CLASSNODE::kWalkMark) continue;
        c->flags |= CLASSNODE::kWalkMark;
        for (CLASSNODE* d : upward ? c->higher : c->lower) stack.push_back(d);
    }
}

// One pass over an edge set; true when a relation was added.
bool ClosePass(const std::map<std::uint32_t, std::vector<std::uint32_t>>& edges, bool upward) {
    bool added = false;
    auto& nodes = Net().classNodes;
    for (const auto& [a, targets] : edges) {
        // Every key and target has a node, because PrecRelate calls Node for both ends before it
        // records an edge.
        CLASSNODE* an = nodes[a].get();
        ClearMarks();
        for (std::uint32_t b : targets) MarkReachable(nodes[b].get(), upward);
        // Already related directly: nothing to add.
        for (CLASSNODE* d : upward ? an->higher : an->lower) d->flags &= ~CLASSNODE::kWalkMark;
        for (auto& n : nodes) {
            if (!n || !(n->flags & CLASSNODE::kWalkMark)) continue;
            // If the walk reaches the class itself, as it does on a cycle, this links it to
            // itself. PrecClosure later reads that as an inhibitor.
            added = (upward ? Link(an, n.get()) : Link(n.get(), an)) || added;
        }
    }
    ClearMarks();
    return added;
}

std::string Ordinal(std::uint32_t n) {
    // pos is already 1-based when it gets here, so the first of two tuples is "1st" and the second
    // "2nd".
    const char* suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : "th";
    return std::to_string(n) + suffix;
}

void NameTuples(TRANSITION& t) {
    for (int out = 0; out < 2; ++out) {
        auto& arcs = out ? t.outArcs : t.inArcs;
        const char* dir = out ? "to" : "from";
        std::uint32_t index = 0;
        for (auto& arc : arcs) {
            arc->index = index++;
            std::uint32_t pos = 0;
            for (auto& m : arc->tuples) {
                m.position = pos++;
                if (arc->tuples.size() == 1)
                    m.label = std::string("/*mtuple ") + dir + " " + arc->place->name + "*/";
                else
                    m.label = "/*" + Ordinal(pos) + " mtuple " + dir + " " + arc->place->name + "*/";
            }
        }
    }
}

}  // namespace

void PrecStatement() {
    auto t = NextNonWhiteMacrosOnly();
    if (!t || t->kind != TK_NAME) {
        ExpectationReport("name in #prec", t);
        DropRestOfLine();
        return;
    }
    std::uint32_t a = DeclareClass(t->text);
    // Relations chain through consecutive names: "a < b << c" relates a below b, then b strongly
    // below c.
    for (;;) {
        auto op = NextNonWhiteMacrosOnly();
        if (!op) ReportFatal("Unexpected end of file");
        if (op->kind == TK_NEWLINE) {
            // The newline is pushed back so that the caller still sees where the line ends.
            unget_token(*op);
            return;
        }
        if (op->kind != TK_LESS && op->kind != TK_GREATER && op->kind != TK_SHIFT_LEFT && op->kind != TK_SHIFT_RIGHT) {
            ExpectationReport("\"<\", \">\", \"<<\", or \">>\" in #prec", op);
            DropRestOfLine();
            return;
        }
        auto n = NextNonWhiteMacrosOnly();
        if (!n || n->kind != TK_NAME) {
            ExpectationReport("name in #prec", n);
            DropRestOfLine();
            return;
        }
        std::uint32_t b = DeclareClass(n->text);
        switch (op->kind) {
        case TK_LESS: PrecRelate(a, b, 0); break;
        case TK_GREATER: PrecRelate(b, a, 0); break;
        case TK_SHIFT_LEFT: PrecRelate(a, b, 1); break;
        // For ">>", the left name is the higher class, and the weak edge is keyed by it.
        default: PrecRelate(b, a, 2); break;
        }
        a = b;
    }
}

void PrecRelate(std::uint32_t lower, std::uint32_t higher, int kind) {
    auto& net = Net();
    CLASSNODE* a = Node(lower);
    CLASSNODE* b = Node(higher);
    Link(a, b);
    // Strong edges are keyed by the lower class and weak edges by the higher one, matching the
    // walk direction ClosePass uses for each set.
    if (kind == 1) InsertSorted(net.strongEdges[lower], higher);
    if (kind == 2) InsertSorted(net.weakEdges[higher], lower);
}

void PrecClosure() {
    auto& net = Net();
    // Each pass can add links that widen what later walks reach, so passes repeat until none adds
    // anything. Strong edges are closed before weak ones.
    while (ClosePass(net.strongEdges, true)) {
    }
    while (ClosePass(net.weakEdges, false)) {
    }
    net.strongEdges.clear();
    net.weakEdges.clear();
    for (auto& n : net.classNodes)
        if (n && std::find(n->lower.begin(), n->lower.end(), n.get()) != n->lower.end()) n->flags |= CLASSNODE::kInhibitor;
    for (auto& n : net.classNodes) {
        if (!n || !(n->flags & CLASSNODE::kInhibitor)) continue;
        ClearMarks();
        // The walk also reaches n itself through its self-link. kNothing is set only when every
        // class below is also an inhibitor.
        for (CLASSNODE* l : n->lower) MarkReachable(l, false);
        bool nothing = true;
        for (auto& m : net.classNodes)
            if (m && (m->flags & CLASSNODE::kWalkMark) && !(m->flags & CLASSNODE::kInhibitor)) nothing = false;
        if (nothing) n->flags |= CLASSNODE::kNothing;
    }
    ClearMarks();
}

ClassKind KindOfClass(std::uint32_t k) {
    auto& nodes = Net().classNodes;
    const CLASSNODE* n = k < nodes.size() ? nodes[k].get() : nullptr;
    if (!n) return kClIndependent;
    // Nothing classes also carry the inhibitor flag, so this test must come first.
    if (n->flags & CLASSNODE::kNothing) return kClNothing;
    if (n->flags & CLASSNODE::kInhibitor) return kClInhibitor;
    if (!n->higher.empty()) return kClMedium;
    if (!n->lower.empty()) return kClMaximum;
    return kClIndependent;
}

VARIABLE* FindVariable(const std::string& name, const TRANSITION& t) {
    for (const auto& v : t.variables)
        if (v->name && *v->name == name) return v.get();
    return nullptr;
}

void TesterChecks() {
    auto& net = Net();
    const PLACE* tp = net.testerPlace;
    if (!tp) return;
    const std::string tester = "\"" + tp->name + "\"";
    auto refused = [&](TRANSITION& t) {
        const ReportAt at(t.place);
        auto two = [&](const std::string& first, const std::string& second) {
            ReportError("Transition " + t.name + ": " + first);
            ReportError(second);
            return true;
        };
        for (ARC* arc : t.allArcs) {
            if (arc->place != tp) continue;
            for (const auto& m : arc->tuples)
                if (m.arity != 1) {
                    ReportError("Transition " + t.name + ": every tuple in the tester " + tester + " must be unary");
                    return true;
                }
        }
        const ARC* in = nullptr;
        const ARC* out = nullptr;
        // When several arcs touch the tester, the last input arc and the last output arc are the
        // ones compared.
        for (auto& a : t.inArcs)
            if (a->place == tp) in = a.get();
        for (auto& a : t.outArcs)
            if (a->place == tp) out = a.get();
        if (!in && !out) return false;
        if (!in || !out || in->tuples.size() != out->tuples.size())
            return two("attempt to change", "the multiplicity of the tester " + tester);
        if (in->tuples.size() != 1) return two("strange input", "from the tester " + tester);
        const MTUPLE& i = in->tuples[0];
        const MTUPLE& o = out->tuples[0];
        // Input must be one tuple with either a constant count of 1 or a count expression. For
        // example, a constant input count of 1 with a constant output count of 2 is refused as a
        // change of multiplicity.
        if (!i.multiplicity && i.count != 1) return two("strange input", "from the tester " + tester);
        if (!i.multiplicity && !o.multiplicity)
            return i.count == o.count ? false : two("attempt to change", "the multiplicity of the tester " + tester);
        // A count expression on only one side might change the multiplicity, so it is refused.
        // Expressions on both sides are accepted.
        if (!i.multiplicity || !o.multiplicity)
            return two("potential attempt to change", "the multiplicity of the tester " + tester);
        return false;
    };
    auto& ts = net.transitions;
    std::vector<std::unique_ptr<TRANSITION>> kept;
    for (auto& t : ts) {
        if (refused(*t))
            net.transitionByName.erase(t->name);
        else
            kept.push_back(std::move(t));
    }
    ts = std::move(kept);
}

NETDESC PostProcess() {
    auto& net = Net();
    // The tester's conditions belong to the place of its name.
    if (net.testerName && !net.testerPlace) {
        ReportError("tester \"" + *net.testerName + "\": no #place declares the tester");
        net.testerValues.clear();
    }
    // Refused transitions are removed before the closure and the #verify translation, so the
    // translation never sees them.
    TesterChecks();
    PrecClosure();
    if (net.hasVerify) BuTra();
    for (auto& t : net.transitions) {
        std::uint32_t i = 0;
        for (auto& v : t->variables) {
            std::string c = v->name ? "/*" + *v->name + "*/" : std::string();
            v->cname = c + "_v[" + std::to_string(i++) + "]";
        }
        if (t->comp) {
            // The names of the variables, looked up once per token of the
            // comp text (the first variable of a name, as FindVariable).
            std::unordered_map<std::string, const VARIABLE*> byName;
            for (const auto& v : t->variables)
                if (v->name) byName.emplace(*v->name, v.get());
            for (auto& tok : *t->comp) {
                auto it = byName.find(tok);
                if (it != byName.end()) tok = it->second->cname;
            }
        }
        NameTuples(*t);
    }
    NETDESC d;
    // The descriptor points at the tables themselves. It therefore sees any later change, and
    // NetTablesInit empties what it refers to.
    d.places = &net.places;
    d.transitions = &net.transitions;
    d.classNodes = &net.classNodes;
    d.classCount = net.ClassCount();
    d.testerPlace = net.testerPlace;
    d.atoms = &net.verifyAtoms;
    return d;
}

}  // namespace tulc
