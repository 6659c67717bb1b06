// The sums and counts that the linear systems and the deadlock constraint keep
// up to date while the store fixes and frees variables, checked against the
// same figures computed afresh, along random walks of inclusions, exclusions,
// propagations and undos on prefixes of random nets; and the store's saved
// solution and free-variable search.
#include <gtest/gtest.h>

#include <random>

#include "constraints.h"
#include "deadlock_constr.h"
#include "petri_test.h"
#include "prefix_fixture.h"
#include "unfolding.h"

using namespace vorga;
using namespace vorga_test;

namespace {

// Prefixes of random 1-safe nets with at least a few events.
std::vector<Prefix> random_prefixes(int count, std::uint64_t seed0) {
    std::vector<Prefix> out;
    for (std::uint64_t i = 0; static_cast<int>(out.size()) < count; ++i) {
        testsupport::RandomNetParams p;
        p.components = 2 + static_cast<int>(i % 3);
        p.states_per_component = 3;
        p.transitions = 6 + static_cast<int>(i % 6);
        Prefix pre = unfold_prefix(testsupport::random_safe_net(seed0 + i, p));
        if (pre.event_trans.size() >= 6 && pre.event_trans.size() <= 400) out.push_back(pre);
    }
    return out;
}

// One step of a walk: a new level with one more decision, propagated by
// `propagate`; a contradiction (of the decision or of the propagation) undoes
// the level at once, and now and then the walk goes back a few levels.
template <class Propagate, class Undo>
void walk_step(std::mt19937_64& rng, Propagate propagate, Undo undo) {
    const std::uint32_t n = store.n_vars;
    if (store.level > 2 && rng() % 4 == 0) {
        const std::uint32_t back = 1 + static_cast<std::uint32_t>(rng() % (store.level - 1));
        for (std::uint32_t k = 0; k < back && store.level > 1; ++k) {
            store.undo(store.level);
            undo(store.level);
            --store.level;
        }
        return;
    }
    std::uint32_t e = static_cast<std::uint32_t>(rng() % n);
    for (std::uint32_t k = 0; k < n && !store.is_free(e); ++k) e = (e + 1) % n;
    if (!store.is_free(e)) return;
    ++store.level;
    const bool ok = (rng() % 2 ? store.include_event(e) : store.exclude_event(e)) && propagate();
    if (!ok) {
        store.undo(store.level);
        undo(store.level);
        --store.level;
    }
}

bool holds_value(const lin_constr& c, std::int64_t v) { return c.is_inequality() ? v <= c.bound : v == c.bound; }

}  // namespace

TEST(Tracking, LinearSumsAndFailingRowsFollowTheStore) {
    std::mt19937_64 rng(11);
    for (const Prefix& p : random_prefixes(12, 500)) {
        unfolding u;
        ASSERT_TRUE(u.parse(mci_bytes(p)));
        store.init_store(u);
        store.fix_cutoffs();
        const std::uint32_t n = u.n_events();
        lin_constr_system sys;
        std::vector<std::shared_ptr<lin_constr>> rows;
        for (int r = 0; r < 6; ++r) {
            std::shared_ptr<lin_constr> c;
            if (r % 3 == 2)
                c = std::make_shared<equat>();
            else
                c = std::make_shared<inequat>();
            for (int k = 0; k < 4; ++k) {
                const std::int64_t a = static_cast<std::int64_t>(rng() % 5) - 2;
                if (a) c->func.add(static_cast<std::uint32_t>(rng() % n), a);
            }
            c->bound = static_cast<std::int64_t>(rng() % 3) - (r % 3 == 2 ? 0 : 1);
            c->normalise();
            rows.push_back(c);
            sys.add(c);
        }
        ASSERT_NE(sys.propagate(), -1);  // prepares the tracking
        for (int step = 0; step < 300; ++step) {
            walk_step(
                rng, [&] { return sys.propagate() != PROP_CONTRADICTION; },
                [&](std::uint32_t lvl) { sys.undo(lvl); });
            bool all_hold = true;
            for (std::size_t i = sys.first_open; i < sys.members.size(); ++i) {
                auto* c = static_cast<lin_constr*>(sys.members[i].get());
                const lin_func::Bounds fresh = c->func.bounds();
                const lin_func::Bounds kept = c->bounds_now();
                ASSERT_EQ(kept.N, fresh.N) << step;
                ASSERT_EQ(kept.P, fresh.P) << step;
                ASSERT_EQ(kept.F, fresh.F) << step;
                all_hold = all_hold && holds_value(*c, fresh.F);
            }
            ASSERT_EQ(sys.holds_active(), all_hold) << step;
        }
        store.stop_listening(nullptr);
        store.free_store();
    }
}

TEST(Tracking, DeadlockConstraintKeepsExcessAndReachesTheFixpoint) {
    std::mt19937_64 rng(5);
    std::vector<Prefix> prefixes = random_prefixes(12, 900);
    prefixes.push_back(two_wide_conditions(16));  // walks over wide conditions skip their closed consumers
    for (const Prefix& p : prefixes) {
        unfolding u;
        ASSERT_TRUE(u.parse(mci_bytes(p)));
        store.init_store(u);
        store.fix_cutoffs();
        store.count_live_consumers();  // as the deadlock search does
        const std::uint32_t n = u.n_events();
        deadlock_constr dc(u, nullptr);
        deadlock_constr fresh(u, nullptr);  // never propagated: computes everything from the store
        auto excess_of = [&](std::uint32_t e) {
            std::int64_t sum = -(static_cast<std::int64_t>(u.events[e].preset.size()) - 1);
            for (std::uint32_t c : u.events[e].preset) {
                const Condition& cond = u.conditions[c - 1];
                std::int64_t m = cond.producer ? store.value[cond.producer - 1] : 1;
                for (std::uint32_t f : cond.consumers) m -= store.value[f - 1];
                sum += m;
            }
            return sum;
        };
        bool consistent = dc.propagate() != PROP_CONTRADICTION;
        for (int step = 0; step < 300 && consistent; ++step) {
            bool last_ok = true;
            walk_step(
                rng,
                [&] {
                    last_ok = dc.propagate() != PROP_CONTRADICTION;
                    return last_ok;
                },
                [&](std::uint32_t lvl) { dc.undo(lvl); });
            bool deadlock = true;
            for (std::uint32_t e = 0; e < n; ++e) {
                const std::int64_t x = excess_of(e);
                if (dc.done[e] == 0) {
                    ASSERT_EQ(dc.excess[e], x) << "event " << e << " step " << step;
                }
                if (!store.is_one(e) && x > 0) deadlock = false;
            }
            ASSERT_EQ(dc.holds_active(), deadlock) << step;
            if (!last_ok) continue;
            // After a propagation that found no contradiction, no event's own
            // rule finds one or fixes anything, and the open events are
            // exactly those that are not satisfied (the branching mask
            // scores them).
            for (std::uint32_t e = 0; e < n; ++e) {
                const bool satisfied = store.is_one(e) || fresh.propagate_event(e) != PROP_CONSISTENT;
                ASSERT_EQ(dc.done[e] == 0, !satisfied) << "event " << e << " step " << step;
                if (store.is_one(e)) continue;
                const int r = fresh.propagate_event(e);
                ASSERT_TRUE(r == PROP_CONSISTENT || r == (PROP_CONSISTENT | PROP_SATISFIED))
                    << "event " << e << " step " << step << " result " << r;
            }
        }
        store.stop_listening(nullptr);
        store.free_store();
    }
}

TEST(Tracking, SavedSolutionOutlivesItsLevelsAndFreeVariablesAreFound) {
    // 10000 independent events, each consuming its own initial condition.
    const std::uint32_t n = 10000;
    Prefix p;
    p.places = {"p"};
    p.transitions = {"t"};
    for (std::uint32_t e = 1; e <= n; ++e) {
        p.event_trans.push_back(1);
        p.conds.push_back({1, 0, {e}});
    }
    unfolding u;
    ASSERT_TRUE(u.parse(mci_bytes(p)));
    store.init_store(u);
    EXPECT_EQ(store.next_free(0), 0u);
    store.level = 2;
    for (std::uint32_t e = 0; e < 5000; ++e) ASSERT_TRUE(store.exclude_event(e));
    EXPECT_EQ(store.next_free(0), 5000u);
    store.level = 3;
    ASSERT_TRUE(store.include_event(5000));
    ASSERT_TRUE(store.include_event(9999));
    EXPECT_EQ(store.next_free(0), 5001u);
    EXPECT_EQ(store.next_free(9999), n);
    store.save_solution();
    EXPECT_EQ(store.solution_size(), 2u);
    // Undone and replaced by other values: the saved solution stays.
    store.undo(3);
    store.undo(2);
    store.level = 2;
    ASSERT_TRUE(store.include_event(7));
    EXPECT_EQ(store.next_free(0), 0u);
    EXPECT_EQ(store.next_free(7), 8u);
    store.undo(2);
    EXPECT_EQ(store.solution_size(), 2u);
    std::vector<std::uint8_t>& sol = store.saved();
    ASSERT_EQ(sol.size(), n);
    for (std::uint32_t e = 0; e < n; ++e) EXPECT_EQ(sol[e], e == 5000 || e == 9999 ? 1 : 0) << e;
    store.free_store();
}
