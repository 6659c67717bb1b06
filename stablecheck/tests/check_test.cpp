// The deadlock and reachability translations against the explicit-state
// explorer on random 1-safe nets, unfolded by the test-only unfolder.
#include "bra_process.h"
#include "formula.h"
#include "check_helpers.h"
#include "petri_test.h"
#include "prefix_support.h"
#include "unf2velt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace velcheck;

namespace {

// The prefix is serialised and read back through the byte reader; a read error fails the test with
// its message, and false lets the caller stop.
bool load(const testsupport::Prefix& pf, BraProcess& bp) {
    std::string error;
    const bool ok = bp.ReadPrefixBytes(testsupport::mci_bytes(pf), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The prefix of a small net, with or without the conditions behind cut-offs.
testsupport::Prefix unfold(const testsupport::TestNet& net, bool behind_cutoffs) {
    // Nets whose prefix comes back incomplete under the 600-event cap are skipped by the callers.
    testsupport::UnfoldOptions opt;
    opt.behind_cutoffs = behind_cutoffs;
    opt.max_events = 600;
    return testsupport::unfold_prefix(net, opt);
}

// Four shapes, chosen by seed modulo 4: defaults; 4 components of 2 states with at most 3
// synchronisations; a general net with default sizes; a general net of 7 places, 5 transitions and
// presets of at most 2. sm and g are changed only after their first push_back, so those entries
// keep the defaults.
std::vector<testsupport::RandomNetParams> shapes() {
    std::vector<testsupport::RandomNetParams> v;
    testsupport::RandomNetParams sm;
    v.push_back(sm);
    sm.components = 4;
    sm.states_per_component = 2;
    sm.max_sync = 3;
    v.push_back(sm);
    testsupport::RandomNetParams g;
    g.general = true;
    v.push_back(g);
    g.places = 7;
    g.transitions = 5;
    g.max_preset = 2;
    v.push_back(g);
    return v;
}

// The explorer's deadlock answer for each net, explored up to 5000 states, is the expected answer
// at all four levels, with and without lookahead.
TEST(VelcheckDeadlockProgram, AgreesWithExplorerAtEveryLevel) {
    int checked = 0, deadlocks = 0;
    const auto params = shapes();
    for (std::uint64_t seed = 1; seed <= 160; ++seed) {
        const auto& prm = params[seed % params.size()];
        const testsupport::TestNet net = testsupport::random_safe_net(seed, prm);
        const testsupport::StateSpace ss = testsupport::explore(net, 5000);
        if (!ss.complete) continue;
        // Even seeds unfold with the conditions behind cut-offs and odd seeds without, so both
        // prefix forms are checked.
        const testsupport::Prefix pf = unfold(net, seed % 2 == 0);
        if (!pf.complete) continue;
        const bool expected = testsupport::has_deadlock(ss);
        ++checked;
        deadlocks += expected;
        for (int level = 0; level <= 3; ++level) {
            for (bool lookahead : {true, false}) {
                BraProcess bp;
                // The prefix is reloaded for every level and lookahead setting, so each
                // translation starts from a freshly read BraProcess.
                ASSERT_TRUE(load(pf, bp));
                const minitest::DeadlockResult r = minitest::check_deadlock(bp, net, level, lookahead);
                if (r.every) {
                    // The prefix is the whole behaviour: every run ends dead.
                    EXPECT_TRUE(expected) << "seed " << seed;
                    continue;
                }
                ASSERT_EQ(r.found, expected) << "seed " << seed << " level " << level << " lookahead "
                                             << lookahead;
                if (r.found) {
                    EXPECT_TRUE(r.witness_ok) << "seed " << seed << " level " << level;
                }
            }
        }
    }
    // These bounds require mostly usable nets and a mix of nets with and without deadlocks, so a
    // checker that always gave one answer would fail.
    EXPECT_GT(checked, 80);
    EXPECT_GT(deadlocks, 10);
    EXPECT_LT(deadlocks, checked);
}

TEST(VelcheckReachabilityProgram, RandomFormulasAgreeWithExplorer) {
    int checked = 0, reachable = 0;
    const auto params = shapes();
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const auto& prm = params[seed % params.size()];
        // The offset of 1000 gives nets other than those of the deadlock test.
        const testsupport::TestNet net = testsupport::random_safe_net(seed + 1000, prm);
        const testsupport::StateSpace ss = testsupport::explore(net, 5000);
        if (!ss.complete) continue;
        const testsupport::Prefix pf = unfold(net, true);
        if (!pf.complete) continue;
        BraProcess bp;
        ASSERT_TRUE(load(pf, bp));
        std::mt19937_64 rng(seed);
        std::vector<int> places;
        for (int p = 0; p < net.places(); ++p) places.push_back(p);
        for (int i = 0; i < 6; ++i) {
            // Depth is 1 to 3, but an atom is still possible at any depth because k can be 0.
            const minitest::RandomFormula phi = minitest::random_formula(rng, net, places, 1 + static_cast<int>(rng() % 3));
            const bool negate = rng() % 3 == 0;
            // "^" asks whether phi is reachable and a leading "-" negates the query; only odd
            // seeds append " .", so both forms of the text are parsed.
            const std::string text = (negate ? "-^" : "^") + phi.text + (seed % 2 ? " ." : "");
            const bool reach = testsupport::reachable(ss, phi.holds);
            // With negate, the expected answer is true exactly when no reachable marking satisfies
            // phi.
            const bool expected = negate ? !reach : reach;
            reachable += reach;
            ++checked;
            for (int level = 0; level <= 3; ++level) {
                for (bool lookahead : {true, false}) {
                    // Odd levels are checked only with lookahead; even levels with both settings.
                    if (level % 2 == 1 && !lookahead) continue;
                    const minitest::Verdict v = minitest::check_formula(bp, text, level, lookahead);
                    ASSERT_TRUE(v.ok) << text;
                    ASSERT_EQ(v.answer, expected)
                        << "seed " << seed << " " << text << " level " << level << " lookahead " << lookahead;
                    // Witnesses are replayed only for reachable phi, where the configuration must
                    // lead to a marking that satisfies phi.
                    if (v.witness && reach) {
                        const auto m = minitest::replay_config(net, bp, v.config);
                        ASSERT_TRUE(m.has_value()) << text;
                        EXPECT_TRUE(phi.holds(*m)) << "seed " << seed << " " << text;
                    }
                }
            }
        }
    }
    // At least 200 formulas, with more than 40 reachable and more than 40 unreachable.
    EXPECT_GT(checked, 200);
    EXPECT_GT(reachable, 40);
    EXPECT_LT(reachable, checked - 40);
}

// Distributed mutual exclusion over a ring of n cells (the bench family):
// deadlock-free, with many cut-offs and a search that backtracks without
// lookahead.
testsupport::TestNet mutex_ring(int n) {
    testsupport::TestNet net;
    const char* kinds[] = {"idle", "want", "crit", "tok", "ntok", "pend", "npend"};
    enum { idle, want, crit, tok, ntok, pend, npend };
    // Places are laid out kind by kind: for n = 3, crit1 is 2 * 3 + 1 = 7. (i + n) % n wraps the
    // ring, so cell 0's i - 1 is cell n - 1 and cell n - 1's i + 1 is cell 0.
    auto P = [n](int kind, int i) { return kind * n + (i + n) % n; };
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < n; ++i) {
            net.place_names.push_back(kinds[k] + std::to_string(i));
            // Every cell starts idle with no pending request; cell 0 holds tok and every other
            // cell ntok, so exactly one of tok and ntok is marked per cell.
            net.m0.push_back(k == idle || k == npend || (k == tok && i == 0) || (k == ntok && i != 0));
        }
    // Transition indices follow the order of T calls, six per cell.
    auto T = [&net](const std::string& name, std::vector<int> pre, std::vector<int> post) {
        net.trans_names.push_back(name);
        net.pre.push_back(std::move(pre));
        net.post.push_back(std::move(post));
    };
    for (int i = 0; i < n; ++i) {
        const std::string s = std::to_string(i);
        T("request" + s, {P(idle, i), P(npend, i)}, {P(want, i), P(pend, i)});
        T("join" + s, {P(idle, i), P(pend, i)}, {P(want, i), P(pend, i)});
        // ask reads pend and ntok of cell i, consuming and restoring them, and turns npend of cell
        // i - 1 into pend, passing the request back along the ring.
        T("ask" + s, {P(pend, i), P(ntok, i), P(npend, i - 1)}, {P(pend, i), P(ntok, i), P(pend, i - 1)});
        // enter needs the token, which it keeps, and clears the cell's pending mark.
        T("enter" + s, {P(want, i), P(tok, i), P(pend, i)}, {P(crit, i), P(tok, i), P(npend, i)});
        T("leave" + s, {P(crit, i)}, {P(idle, i)});
        // give passes the token to cell i + 1 only while cell i is idle, swapping tok and ntok
        // between the two cells.
        T("give" + s, {P(tok, i), P(pend, i), P(idle, i), P(ntok, i + 1)},
          {P(ntok, i), P(npend, i), P(idle, i), P(tok, i + 1)});
    }
    return net;
}

// The translation and the search are fixed: per level, the printed deadlock
// program (as a hash) and the solver's counters with and without lookahead
// are pinned to the figures of the translation and search as specified.
TEST(VelcheckDeadlockProgram, ProgramsAndSearchOnMutexRingArePinned) {
    struct Case {
        int n;
        // Seven numbers per level, 28 in all: the program hash, then truth_assignments, picked and
        // forced with lookahead, then choice_points, wrong_choices and truth_assignments without,
        // in the order got is filled below.
        std::vector<long long> expected;  // per level: program hash, then the counters
    };
    const Case cases[] = {
        {2, {407427476, 202, 14, 7, 7, 7, 110, 369599854, 82, 9, 4, 4, 4, 49,
             310344732, 82, 9, 4, 4, 4, 48, 310344732, 82, 9, 4, 4, 4, 48}},
        {3, {418793915, 2656, 81, 36, 35, 35, 1199, 926989933, 867, 50, 22, 28, 28, 496,
             216591421, 863, 50, 22, 28, 28, 493, 216591421, 863, 50, 22, 28, 28, 493}},
    };
    for (const Case& c : cases) {
        testsupport::UnfoldOptions opt;
        opt.max_events = 3000;
        const testsupport::Prefix pf = testsupport::unfold_prefix(mutex_ring(c.n), opt);
        ASSERT_TRUE(pf.complete);
        std::vector<long long> got;
        for (int level = 0; level <= 3; ++level) {
            BraProcess bp;
            ASSERT_TRUE(load(pf, bp));
            {
                Unf2Velt u(bp);
                u.SetOptimizationLevel(level);
                // The printed program comes from CreateDeadlockProgram(true), while the solver
                // runs below use false on separate Unf2Velt objects.
                u.CreateDeadlockProgram(true);
                std::FILE* f = std::tmpfile();
                u.PrintProgram(f);
                std::rewind(f);
                // FNV-1a over the printed bytes, reduced modulo 1000000007 before it is stored as
                // a long long.
                unsigned long long h = 1469598103934665603ull;  // FNV-1a
                for (int ch; (ch = std::fgetc(f)) != EOF;)
                    h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
                std::fclose(f);
                got.push_back(static_cast<long long>(h % 1000000007ull));
            }
            for (bool lookahead : {true, false}) {
                Unf2Velt u(bp);
                u.SetOptimizationLevel(level);
                u.CreateDeadlockProgram(false);
                // The ring is deadlock-free, so no model may be found at any level.
                EXPECT_FALSE(u.SolveProgram(lookahead)) << "n " << c.n << " level " << level;
                const veltra::Statistics& s = u.solver().stats();
                if (lookahead) {
                    got.insert(got.end(), {s.truth_assignments, s.picked, s.forced});
                } else {
                    got.insert(got.end(), {s.choice_points, s.wrong_choices, s.truth_assignments});
                }
            }
        }
        EXPECT_EQ(got, c.expected) << "n " << c.n;
    }
}

// The search on the deadlock programs of random nets, at every level, with
// and without lookahead, is pinned as a whole: each model the solver
// enumerates (up to three, so that it backtracks after a model too), the
// order in which it finds them and every counter, folded into one hash.
// Any change to the order of choices, to the lookahead tests or to what
// they decide shows here, whatever the verdicts.
TEST(VelcheckDeadlockProgram, SearchOnRandomNetsIsPinned) {
    unsigned long long h = 1469598103934665603ull;  // FNV-1a over 64-bit words
    // Each value is fed as its 8 bytes, low byte first, so booleans and counters enter the hash at
    // the same width.
    auto mix = [&h](long long v) {
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((static_cast<unsigned long long>(v) >> (8 * i)) & 0xff)) * 1099511628211ull;
    };
    int searched = 0;
    long long forced = 0, lookahead_choices = 0, wrong = 0;
    auto search = [&](const testsupport::Prefix& pf) {
        BraProcess bp;
        ASSERT_TRUE(load(pf, bp));
        // Prefixes without cut-offs are skipped, as check_deadlock builds no program for them.
        if (bp.first_cutoff == 0) return;
        for (int level = 0; level <= 3; ++level) {
            for (bool lookahead : {true, false}) {
                Unf2Velt u(bp);
                u.SetOptimizationLevel(level);
                u.CreateDeadlockProgram(false);
                veltra::Veltra& v = u.solver();
                // Up to three models per run, so the search also backtracks after a model; a
                // failed search is hashed before the loop ends.
                for (int model = 0; model < 3; ++model) {
                    const bool found = v.find_model(lookahead);
                    mix(found);
                    if (!found) break;
                    // A model enters the hash as the truth value of every atom, in program order.
                    for (const veltra::Atom* a : v.program.atoms) mix(a->is_true);
                }
                const veltra::Statistics& s = v.stats();
                for (long long c : {s.choice_points, s.wrong_choices, s.picked, s.forced, s.truth_assignments,
                                    s.models, s.searchspace, s.searchspace_removed})
                    mix(c);
                ++searched;
                forced += s.forced;
                wrong += s.wrong_choices;
                if (lookahead) lookahead_choices += s.choice_points;
            }
        }
    };
    const auto params = shapes();
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const testsupport::TestNet net = testsupport::random_safe_net(seed, params[seed % params.size()]);
        const testsupport::Prefix pf = unfold(net, seed % 2 == 0);
        if (pf.complete) search(pf);
    }
    // The two mutex rings are searched after the random nets, so their place in the hash order is
    // fixed too.
    for (int n = 2; n <= 3; ++n) {
        testsupport::UnfoldOptions opt;
        opt.max_events = 3000;
        const testsupport::Prefix pf = testsupport::unfold_prefix(mutex_ring(n), opt);
        ASSERT_TRUE(pf.complete);
        search(pf);
    }
    // The runs exercise failed lookahead tests, choices after lookahead and
    // backtracking.
    EXPECT_EQ(searched, 336);
    EXPECT_EQ(forced, 186);
    EXPECT_EQ(lookahead_choices, 38);
    EXPECT_EQ(wrong, 101);
    EXPECT_EQ(static_cast<long long>(h % 1000000007ull), 632255985);
}

}  // namespace
