/*
 * Runs the velcheck translations on a loaded prefix and turns their answers into facts the tests
 * can check against explicit-state exploration. check_deadlock and check_formula each build an
 * Unf2Velt over the given BraProcess, set its optimization level, create a program and solve it.
 * replay_config maps a witness configuration back to transition names and fires them on the test
 * net. random_formula builds formula text and a predicate on markings that mean the same thing.
 */
#include "check_helpers.h"

#include "formula.h"
#include "unf2velt.h"

namespace minitest {

using namespace velcheck;

// Callers treat an empty result as a witness that does not replay on the net.
std::optional<testsupport::Marking> replay_config(const testsupport::TestNet& net, const BraProcess& bp,
                                                  const BITARRAY& config) {
    std::vector<std::string> seq;
    // Bit e of config marks event e as chosen; events run from 1 to bp.events, so bit 0 is never
    // read.
    for (std::uint32_t e = 1; e <= bp.events; ++e)
        if (TestBit(config, e)) seq.emplace_back(bp.TransitionName(bp.event_trans[e]));
    return testsupport::replay_names(net, seq);
}

std::FILE* null_out() {
    // Opened on the first call and then reused, so the checker's diagnostics are discarded without
    // opening a file per check.
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

RandomFormula random_formula(std::mt19937_64& rng, const testsupport::TestNet& net,
                             const std::vector<int>& places, int depth) {
    // Depth 0 forces a place atom; otherwise rng() % 4 picks atom, negation, conjunction or
    // disjunction, so a formula may end before its depth is used up.
    const int k = depth == 0 ? 0 : static_cast<int>(rng() % 4);
    if (k == 0) {
        const int p = places[rng() % places.size()];
        return {net.place_names[p], [p](const testsupport::Marking& m) { return m[p] > 0; }};
    }
    if (k == 1) {
        RandomFormula f = random_formula(rng, net, places, depth - 1);
        // Only the predicate is captured, since f is a local that ends with this call.
        auto h = f.holds;
        return {"-" + f.text, [h](const testsupport::Marking& m) { return !h(m); }};
    }
    RandomFormula l = random_formula(rng, net, places, depth - 1);
    RandomFormula r = random_formula(rng, net, places, depth - 1);
    auto lh = l.holds, rh = r.holds;
    // For example, k == 2 over two atoms p and q gives "(p * q)", which holds when both places are
    // marked.
    if (k == 2)
        return {"(" + l.text + " * " + r.text + ")",
                [lh, rh](const testsupport::Marking& m) { return lh(m) && rh(m); }};
    return {"(" + l.text + " + " + r.text + ")",
            [lh, rh](const testsupport::Marking& m) { return lh(m) || rh(m); }};
}

DeadlockResult check_deadlock(BraProcess& bp, const testsupport::TestNet& net, int level, bool lookahead) {
    DeadlockResult d;
    // first_cutoff == 0 means no cut-off event: no program is built, and the tests then expect a
    // deadlock.
    if (bp.first_cutoff == 0) {
        d.every = true;
        return d;
    }
    Unf2Velt u(bp);
    u.SetOptimizationLevel(level);
    u.CreateDeadlockProgram(false);
    d.found = u.SolveProgram(lookahead);
    if (!d.found) return d;
    // If the sanity check rejects the model, witness_ok keeps its default.
    if (!u.DeadlockSanityCheck(null_out())) return d;
    const auto m = replay_config(net, bp, u.witness());
    // The witness counts only if its events fire in order on the net and the marking they reach is
    // dead.
    d.witness_ok = m.has_value() && testsupport::is_dead(net, *m);
    return d;
}

Verdict check_formula(BraProcess& bp, const std::string& text, int level, bool lookahead) {
    Verdict v;
    // ParseFormula reads from a FILE*, so the text is written to a temporary file and rewound
    // first.
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    FormulaTree tree;
    const ParseResult r = ParseFormula(f, bp, tree, null_out());
    std::fclose(f);
    if (!r.ok || !IsSimpleReachability(tree)) return v;
    TreeOptimize(tree);
    EvaluatePlacesInInitialState(tree, bp);
    TreeOptimize(tree);
    Unf2Velt u(bp);
    u.SetOptimizationLevel(level);
    bool negated = false;
    // negated flips the meaning of a model: with negated false, a model (or a decision without
    // solving) answers true; with negated true, the answers are swapped.
    const bool decided = u.CreateReachabilityProgram(tree, false, negated);
    v.ok = true;
    if (decided) {
        v.answer = !negated;
        v.witness = u.has_witness();
    } else if (u.SolveProgram(lookahead)) {
        v.answer = !negated;
        u.ModelToConfiguration();
        v.witness = true;
    } else {
        v.answer = negated;
    }
    // The configuration is taken in every branch; the tests replay it only when witness is set.
    v.config = u.witness();
    return v;
}

}  // namespace minitest
