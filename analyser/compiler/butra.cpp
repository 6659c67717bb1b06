/*
 * Translates the net's #verify formula into a Büchi automaton for its negation and installs it as
 * a tester, or tells why none is needed. Translate parses the formula, copies its atoms into
 * net.verifyAtoms (their order fixes the label bits), builds the automaton with BuchiBuild while
 * numbering each tableau's sub-automaton on the transitions it concerns, then drops start states
 * that the initial marking contradicts. BuildTester then adds the tester place and arcs, and
 * net.buchi takes ownership of the states. BuchiExt writes a never claim, but only when every atom
 * tests a place for non-emptiness. BuTra turns each outcome other than an automaton into a message
 * and exits with 1.
 */
#include "butra.h"

#include <cerrno>

#include "diag.h"
#include "net.h"
#include "outfile.h"
#include "parser.h"

namespace tulc {

namespace {

// The place of an atom "place is not empty": p != empty, empty != p or
// empty < p (p > empty); -1 for any other atom.
std::int64_t NonEmptyPlace(const FORMULA* atom) {
    const INTNODE& e = *atom->atom;
    auto isPlace = [](const MkTree& m) { return m && m->op == MK_PLACE; };
    auto isEmpty = [](const MkTree& m) { return m && m->op == MK_CONST && m->constant.Empty(); };
    // Only the place operand is checked for being a place; the other side must be a constant
    // marking that is empty.
    if (e.op == I_MNE && isPlace(e.m1) && isEmpty(e.m2)) return e.m1->place;
    if ((e.op == I_MNE || e.op == I_MLT) && isEmpty(e.m1) && isPlace(e.m2)) return e.m2->place;
    return -1;
}

std::string StateName(const BUCHISTATE& s) {
    char id[32];
    // Example: state 10, accepting, start gives "accept_a_start"; the number is printed in hex.
    std::snprintf(id, sizeof id, "_%lx_", static_cast<unsigned long>(s.number));
    return std::string(s.Accepting() ? "accept" : "nonacc") + id + (s.Start() ? "start" : "conti");
}

void WriteNeverClaim(const std::string& file, const Automaton& states, const std::vector<Formula>& atoms) {
    if (!NeverClaimPossible(atoms)) {
        ReportError("Some atomic formula prevents the program\nfrom printing a Buchi automaton into a text file.");
        return;
    }
    errno = 0;
    std::FILE* out = outfile::open(file, "w");
    if (!out) {
        ReportError("$Cannot open empty file " + file + " for writing");
        return;
    }
    BuchiExt(out, states, atoms);
    // The bitwise | makes fclose run even when ferror already reports a failure, so the file is
    // always closed.
    if (std::ferror(out) | std::fclose(out)) ReportFatal("$Cannot write file " + file);
}

// Tester place t_e_s_t_e_r, the transitions i_n_i_t_i_a_l_i_z_e and
// d_u_m_m_y, and the tester-state variables and arcs of every transition.
void BuildTester(const Automaton& states) {
    auto& net = Net();
    // The tester's idle value is one past the highest state number, so it never names a state; the
    // place starts with a single token holding it.
    const std::uint32_t idle = static_cast<std::uint32_t>(states.size()) + 1;
    auto place = PlaceCons("t_e_s_t_e_r", {}, {}, Marking::Single({idle}));
    place->arity = 1;
    net.placeIndex[place->name] = static_cast<std::uint32_t>(net.places.size());
    net.testerPlace = place.get();
    PLACE* tester = place.get();
    net.places.push_back(std::move(place));
    for (const auto& s : states)
        if (s->Accepting()) net.testerValues[s->number] |= kInfinite;
    for (std::uint32_t kind : {TRANSITION::kInitialize, TRANSITION::kDummy}) {
        auto t = TransCons(kind == TRANSITION::kInitialize ? "i_n_i_t_i_a_l_i_z_e" : "d_u_m_m_y", net.settings.letMode);
        t->kind = kind;
        net.transitionByName[t->name] = t.get();
        net.transitions.push_back(std::move(t));
    }
    // Every transition, the two just added included, reads the tester token and writes a new one;
    // only i_n_i_t_i_a_l_i_z_e requires the idle value, the others take whatever value is there.
    for (auto& t : net.transitions) {
        MTUPLE in = MtupleCons(1);
        in.count = 1;
        if (t->kind == TRANSITION::kInitialize) {
            in.fields[0] = TextLiteral(std::to_string(idle));
        } else {
            t->variables.push_back(VarCons(std::nullopt));
            t->variables.back()->flags |= VARIABLE::kInput;
            in.fields[0] = TextVariable(t->variables.back().get());
        }
        std::vector<MTUPLE> ins;
        ins.push_back(std::move(in));
        TransAddIn(*t, tester, std::move(ins));
        t->variables.push_back(VarCons(std::nullopt));
        t->variables.back()->flags |= VARIABLE::kOutput;
        MTUPLE out = MtupleCons(1);
        out.count = 1;
        out.fields[0] = TextVariable(t->variables.back().get());
        std::vector<MTUPLE> outs;
        outs.push_back(std::move(out));
        TransAddOut(*t, tester, std::move(outs));
        // Called after both arcs are added, so allArcs lists the tester arcs too.
        t->FillAllArcs();
    }
}

}  // namespace

// An empty atom list counts as printable.
bool NeverClaimPossible(const std::vector<Formula>& atoms) {
    for (const auto& a : atoms)
        if (NonEmptyPlace(a.get()) < 0) return false;
    return true;
}

bool BuchiExt(std::FILE* out, const Automaton& states, const std::vector<Formula>& atoms) {
    if (!NeverClaimPossible(atoms)) return false;
    auto& places = Net().places;
    auto edges = [&](const BUCHISTATE& s) {
        std::string cond;
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            // Bit 2i+1 says atom i is constrained and bit 2i gives its required value;
            // unconstrained atoms are left out of the condition, and a state constraining none
            // gets the condition 1.
            if (!((s.label >> (2 * i + 1)) & 1u)) continue;
            const std::string& name = places[static_cast<std::size_t>(NonEmptyPlace(atoms[i].get()))]->name;
            if (!cond.empty()) cond += " && ";
            cond += ((s.label >> (2 * i)) & 1u) ? "  (" + name + ") " : "(!(" + name + "))";
        }
        if (cond.empty()) cond = "1";
        // Every successor edge is guarded by the condition built from the label of s.
        for (const BUCHISTATE* t : s.succ)
            std::fprintf(out, "  :: (%s) -> goto %s\n", cond.c_str(), StateName(*t).c_str());
    };
    // nonacc_init offers the choices of every start state, so the claim has one entry point
    // however many start states there are.
    std::fputs("never {\nnonacc_init:\n  if\n", out);
    for (const auto& s : states)
        if (s->Start()) {
            std::fprintf(out, "  /* like %s */\n", StateName(*s).c_str());
            edges(*s);
        }
    std::fputs("  fi;\n", out);
    // Start states are written first, then the others, each in list order.
    for (int pass = 1; pass <= 2; ++pass)
        for (const auto& s : states) {
            if (s->Start() != (pass == 1)) continue;
            std::fprintf(out, "%s:\n  if\n", StateName(*s).c_str());
            edges(*s);
            std::fputs("  fi;\n", out);
        }
    std::fputs("}\n", out);
    return true;
}

VerifyOutcome Translate() {
    auto& net = Net();
    ParserReset();
    // Atom folding is on only while the formula text is parsed.
    ForFoldAtoms() = true;
    Formula f;
    ParseText(&f, nullptr, nullptr, net.verifyText);
    ForFoldAtoms() = false;
    if (ParseErrorState() != 0) return VerifyOutcome::kParseError;
    if (!f) return VerifyOutcome::kFalse;
    if (IsTrue(f.get())) return VerifyOutcome::kTrue;
    // The negation: its automaton accepts the runs that violate f.
    Formula neg = IsNegation(f.get()) ? std::move(f->left) : ForCons(FORMULA::kImplies, std::move(f), nullptr);
    // neg is the formula to translate: the operand of f when f is a negation, else f wrapped in a
    // kImplies node with no right operand.
    std::vector<const FORMULA*> found;
    ForAtoms(neg.get(), found);
    if (found.empty()) InternalError("\nInternal error in BuTra\n");
    if (found.size() > kMaxAtoms) return VerifyOutcome::kBeyondDataModel;
    net.verifyAtoms.clear();
    std::vector<const FORMULA*> atoms;
    for (const FORMULA* a : found) {
        net.verifyAtoms.push_back(ForCopy(a));
        atoms.push_back(net.verifyAtoms.back().get());
    }
    // The transitions that touch a place of an atom of a tableau's formula
    // get that sub-automaton's number.
    std::vector<std::vector<TRANSITION*>> touching(net.places.size());
    for (auto& t : net.transitions)
        for (ARC* a : t->allArcs) {
            auto& list = touching[net.placeIndex[a->place->name]];
            // Arcs are visited transition by transition, so comparing with the last entry is
            // enough to keep each transition once per place.
            if (list.empty() || list.back() != t.get()) list.push_back(t.get());
        }
    std::uint32_t subAutomaton = 0;
    BuchiContext ctx;
    ctx.atoms = &atoms;
    ctx.noteSubAutomaton = [&](const FORMULA* g) {
        // Sub-automata are numbered 0, 1, ... in the order BuchiBuild reaches its tableaux; each
        // transition gets the numbers in that order.
        const std::uint32_t number = subAutomaton++;
        std::vector<const FORMULA*> mine;
        ForAtoms(g, mine);
        std::vector<TRANSITION*> noted;
        for (const FORMULA* a : mine)
            for (std::uint32_t p : PlacesOf(*a->atom))
                for (TRANSITION* t : touching[p])
                    if (std::find(noted.begin(), noted.end(), t) == noted.end()) noted.push_back(t);
        // Walking net.transitions rather than noted keeps the transitions in net order.
        for (auto& t : net.transitions)
            if (std::find(noted.begin(), noted.end(), t.get()) != noted.end()) t->subAutomata.push_back(number);
    };
    Automaton automaton = BuchiBuild(neg.get(), false, ctx);
    // The automaton's labels use only atom positions, so the formula tree is freed here; the atom
    // copies in net.verifyAtoms stay.
    neg.reset();
    if (ctx.beyondDataModel) return VerifyOutcome::kBeyondDataModel;
    if (ctx.tooLarge) return VerifyOutcome::kTooLarge;
    // An empty automaton means no run violates the formula.
    if (automaton.empty()) return VerifyOutcome::kTrue;
    // The claim is written before the filtering by the initial marking below, so it shows every
    // start state.
    if (net.settings.neverClaimFile) WriteNeverClaim(*net.settings.neverClaimFile, automaton, net.verifyAtoms);
    // Start states that contradict the initial marking are no start states.
    std::uint32_t initial = 0;
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (IntEvaluate(*atoms[i]->atom)) initial |= 1u << (2 * i);
    bool cleared = false;
    for (auto& s : automaton) {
        if (!s->Start()) continue;
        // The constrained bits moved down onto the value bits: for example a label 0b11 (atom 0
        // constrained, required true) against initial 0 gives (3 ^ 0) & 1 = 1, so that state loses
        // its start flag.
        const std::uint32_t constrained = (s->label >> 1) & 0x55555555u;
        if (((s->label ^ initial) & constrained) != 0) {
            s->flags &= ~BUCHISTATE::kStart;
            cleared = true;
        }
    }
    // Pruning removes what the cleared start states alone reached; if none was cleared the
    // automaton is kept unchanged.
    if (cleared) BuchiPrune(automaton);
    if (automaton.empty()) return VerifyOutcome::kTrueInitially;
    BuildTester(automaton);
    net.buchi = std::move(automaton);
    return VerifyOutcome::kAutomaton;
}

void BuTra() {
    // The formula is parsed after the input is read: its reports name the
    // place of the statement.
    const ReportAt at(Net().verifyPlace);
    switch (Translate()) {
    case VerifyOutcome::kAutomaton: return;
    case VerifyOutcome::kParseError: break;
    case VerifyOutcome::kFalse: OutText("\nThe formula to be verified is equivalent to 0 and is thus false\n"); break;
    case VerifyOutcome::kTrue: OutText("\nThe formula to be verified is equivalent to 1 and is thus true\n"); break;
    case VerifyOutcome::kTrueInitially: {
        // The outputs finished before the initial marking decided the
        // formula (the definitions, the enumeration header and the never
        // claim) stay; the header and the tables, which were not finished,
        // are dropped with the run and those of an earlier run stay.
        std::vector<std::string> done = Net().settings.completeOutputs;
        // The never claim was already written, so it is committed along with the finished outputs.
        if (const auto& claim = Net().settings.neverClaimFile) done.push_back(*claim);
        for (const std::string& file : done) {
            errno = 0;
            if (!outfile::commit_one(file)) ReportFatal("$Cannot write file " + file);
        }
        OutText("\nThe formula to be verified is true\nas can be seen from the initial marking\n");
        break;
    }
    case VerifyOutcome::kBeyondDataModel:
        ReportError("The formula to be verified is too large: at most 16 atomic propositions\nand 31 entries in the "
                    "closure of a subformula are possible");
        break;
    case VerifyOutcome::kTooLarge:
        // Words are 8 bytes: with the default limit of 2^27 words this reports 2^30 >> 20 = 1024
        // MB.
        ReportError("The formula to be verified is too large: building its Buchi automaton\nwould take more than " +
                    std::to_string(BuchiWordLimit() * 8 >> 20) + " MB");
        break;
    }
    // Every outcome other than an automaton ends the program with status 1, errors and decided
    // formulas alike.
    ExitProgram(1);
}

}  // namespace tulc
