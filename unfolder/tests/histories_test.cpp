// The walks that stand in for whole histories: the two-sided walk, the cut
// summaries and comparisons, and the lazily explored co test, each against
// sets of events built plainly on random prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "colists.h"
#include "cotest.h"
#include "cuts.h"
#include "erv.h"
#include "extensions.h"
#include "histwalk.h"
#include "prefix_check.h"
#include "unfold.h"

using namespace trelmik;
using testsupport::RandomNetParams;
using testsupport::TestNet;

namespace {

// Random prefixes, small enough for quadratic checks; conditions behind
// cut-offs are made, so every event has its outputs.  Both shapes of net
// take turns unless only state machines are asked for.  Each random net
// with a token goes through reshape before it is unfolded.
template <class Reshape, class Check>
void for_reshaped_random_prefixes(std::uint64_t first, std::uint64_t last, const RandomNetParams& base,
                                  bool both_shapes, Reshape&& reshape, Check&& check) {
    for (std::uint64_t seed = first; seed < last; ++seed) {
        RandomNetParams params = base;
        params.general = both_shapes && seed % 2 == 0;
        const TestNet net = testsupport::random_safe_net(seed, params);
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        const InputNet in = unftest::to_input(reshape(net));
        Settings s;
        s.co_rows = false;
        s.event_limit = 150;
        Prefix pf;
        testing::internal::CaptureStderr();
        try {
            pf = unfold_mcmillan(in, s);
        } catch (const ExitRequest&) {
            testing::internal::GetCapturedStderr();
            continue;  // more events than the checks are meant for
        }
        testing::internal::GetCapturedStderr();
        check(seed, in, pf);
    }
}

template <class Check>
void for_random_prefixes(std::uint64_t first, std::uint64_t last, const RandomNetParams& base, bool both_shapes,
                         Check&& check) {
    for_reshaped_random_prefixes(first, last, base, both_shapes, [](const TestNet& net) { return net; }, check);
}

std::set<std::uint32_t> minus(const std::set<std::uint32_t>& a, const std::set<std::uint32_t>& b) {
    std::set<std::uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// A chain of n one-place buffers, all empty at first: a conflict-free net
// whose prefix grows as n * n / 2 events, with histories of a hundred events
// and more for n = 14.
TestNet buffer_chain(int n) {
    TestNet net;
    for (int i = 0; i < n; ++i) {
        net.place_names.push_back("empty" + std::to_string(i));
        net.place_names.push_back("full" + std::to_string(i));
        net.m0.push_back(1);
        net.m0.push_back(0);
    }
    auto add = [&](const std::string& name, std::vector<int> pre, std::vector<int> post) {
        net.trans_names.push_back(name);
        net.pre.push_back(std::move(pre));
        net.post.push_back(std::move(post));
    };
    add("produce", {0}, {1});
    for (int i = 0; i + 1 < n; ++i) add("move" + std::to_string(i), {2 * i + 1, 2 * i + 2}, {2 * i, 2 * i + 3});
    add("consume", {2 * n - 1}, {2 * n - 2});
    return net;
}

// The events below exactly one of e (left) and f (right), as a walk over
// both histories visits them.
std::pair<std::set<std::uint32_t>, std::set<std::uint32_t>> walk_both(TwoSidedWalk& walk, const Prefix& pf,
                                                                     std::uint32_t e, std::uint32_t f) {
    std::set<std::uint32_t> left, right;
    walk.start(pf, TwoSidedWalk::kBoth);
    walk.seed(e, TwoSidedWalk::kLeft);
    walk.seed(f, TwoSidedWalk::kRight);
    walk.run(pf, [&](std::uint32_t x, std::uint8_t side) {
        ASSERT_TRUE((side == TwoSidedWalk::kLeft ? left : right).insert(x).second) << "twice: E" << x;
    });
    return {left, right};
}

bool same_prefix(const Prefix& a, const Prefix& b) {
    return a.ev_trans == b.ev_trans && a.ev_pre_conds == b.ev_pre_conds && a.ev_pre_begin == b.ev_pre_begin &&
           a.cond_place == b.cond_place && a.cond_pre == b.cond_pre && a.cutoffs == b.cutoffs;
}

// Nets large enough for histories that share some events and not others.
RandomNetParams mid_sized() {
    RandomNetParams params;
    params.components = 4;
    params.states_per_component = 3;
    params.places = 8;
    params.transitions = 10;
    return params;
}

}  // namespace

TEST(TwoSidedWalk, VisitsExactlyTheEventsBelowOneSide) {
    TwoSidedWalk walk;
    int mixed = 0;  // pairs that share events and differ on both sides
    for_random_prefixes(700, 740, mid_sized(), true, [&](std::uint64_t seed, const InputNet&, const Prefix& pf) {
        const std::uint32_t E = std::min<std::uint32_t>(pf.events(), 40);
        for (std::uint32_t e = 0; e <= E; ++e) {
            const std::set<std::uint32_t> le = unftest::local_configuration(pf, e);
            for (std::uint32_t f = 0; f <= E; ++f) {
                const std::set<std::uint32_t> lf = unftest::local_configuration(pf, f);
                auto [left, right] = walk_both(walk, pf, e, f);
                ASSERT_EQ(left, minus(le, lf)) << "seed " << seed << " E" << e << " E" << f;
                ASSERT_EQ(right, minus(lf, le)) << "seed " << seed << " E" << e << " E" << f;
                mixed += !left.empty() && !right.empty() && left.size() < le.size() && right.size() < lf.size();
                // One side only, below two seeds: what [f] and [g] add to [e].
                const std::uint32_t g = (e * 7 + f * 3) % (E + 1);
                std::set<std::uint32_t> lfg = unftest::local_configuration(pf, g);
                lfg.insert(lf.begin(), lf.end());
                right.clear();
                walk.start(pf, TwoSidedWalk::kRight);
                walk.seed(e, TwoSidedWalk::kLeft);
                walk.seed(f, TwoSidedWalk::kRight);
                walk.seed(g, TwoSidedWalk::kRight);
                walk.run(pf, [&](std::uint32_t x, std::uint8_t side) {
                    ASSERT_EQ(side, TwoSidedWalk::kRight);
                    right.insert(x);
                });
                ASSERT_EQ(right, minus(lfg, le)) << "seed " << seed << " E" << e << " E" << f << " E" << g;
            }
        }
    });
    EXPECT_GT(mixed, 100);
}

// Along a buffer chain the walks between two histories pass long bands of
// shared events; every pair of events, one walk after the other on one walk
// object, sees exactly the differences, and the summaries and comparisons of
// cuts follow the cuts.
TEST(TwoSidedWalk, LongWalksAlongABufferChain) {
    const InputNet in = unftest::to_input(buffer_chain(14));
    const Prefix pf = unfold_mcmillan(in, Settings{});
    std::vector<std::set<std::uint32_t>> configs(pf.events() + 1);
    std::vector<std::vector<std::uint32_t>> cut(pf.events() + 1);
    for (std::uint32_t e = 0; e <= pf.events(); ++e) {
        configs[e] = unftest::local_configuration(pf, e);
        cut[e] = cut_of(in, pf, e);
    }
    TwoSidedWalk walk;
    std::size_t longest = 0;
    for (std::uint32_t e = 0; e <= pf.events(); ++e)
        for (std::uint32_t f = 0; f <= pf.events(); ++f) {
            const auto [left, right] = walk_both(walk, pf, e, f);
            ASSERT_EQ(left, minus(configs[e], configs[f])) << "E" << e << " E" << f;
            ASSERT_EQ(right, minus(configs[f], configs[e])) << "E" << e << " E" << f;
            longest = std::max(longest, left.size() + right.size());
        }
    EXPECT_GT(longest, 100u);
    CutIndex cuts;
    cuts.reset(in);
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        const CutIndex::Summary sum = cuts.analyse(pf, e);
        ASSERT_EQ(sum.size, configs[e].size()) << "E" << e;
        ASSERT_EQ(sum.length, cut[e].size()) << "E" << e;
    }
    for (std::uint32_t e = 0; e <= pf.events(); ++e)
        for (std::uint32_t f = 0; f <= pf.events(); ++f)
            ASSERT_EQ(cuts.same_cut(in, pf, e, f), cut[e] == cut[f]) << "E" << e << " E" << f;
}

// Summaries give |[e]| and the number of tokens of the cut; two cuts compare
// equal, and hash alike, exactly when they are the same set of places, both
// by the markings kept and by walks (no markings kept).
TEST(CutIndex, SummariesAndComparisonsFollowTheCuts) {
    int equal_pairs = 0;
    std::uint32_t limit = 0;
    auto check = [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
        const std::uint32_t saved = CutIndex::marked_places_limit;
        CutIndex::marked_places_limit = limit;
        CutIndex cuts;
        cuts.reset(in);
        CutIndex::marked_places_limit = saved;
        ASSERT_EQ(cuts.marking(0) != nullptr, limit != 0);
        std::vector<CutIndex::Summary> sums(pf.events() + 1, CutIndex::Summary{0, cuts.initial_length(), cuts.initial_hash()});
        std::vector<std::vector<std::uint32_t>> cut(pf.events() + 1);
        cut[0] = cut_of(in, pf, 0);
        for (std::uint32_t e = 1; e <= pf.events(); ++e) {
            sums[e] = cuts.analyse(pf, e);
            cut[e] = cut_of(in, pf, e);
            ASSERT_EQ(sums[e].size, unftest::local_configuration(pf, e).size()) << "seed " << seed << " E" << e;
            ASSERT_EQ(sums[e].length, cut[e].size()) << "seed " << seed << " E" << e;
        }
        for (std::uint32_t e = 0; e <= pf.events(); ++e)
            for (std::uint32_t f = 0; f <= pf.events(); ++f) {
                const bool same = cut[e] == cut[f];
                ASSERT_EQ(cuts.same_cut(in, pf, e, f), same) << "seed " << seed << " E" << e << " E" << f;
                ASSERT_EQ(sums[e].hash == sums[f].hash, same) << "seed " << seed << " E" << e << " E" << f;
                equal_pairs += same && e != f;
            }
    };
    for (const std::uint32_t l : {CutIndex::marked_places_limit, 0u}) {
        limit = l;
        for_random_prefixes(800, 860, mid_sized(), true, check);
    }
    EXPECT_GT(equal_pairs, 200);
}

// The marking kept for each event is its cut, however the summary was made
// (counts of a few or many recent events, or walks alone), on nets of one
// word of places and (the buffer chain) of two.
TEST(CutIndex, MarkingsAreTheCuts) {
    const std::uint32_t kept[] = {0, 1, 2, 3, 1000};
    auto expect_cuts = [&](const std::string& what, const InputNet& in, const Prefix& pf) {
        for (std::uint32_t k : kept) {
            CutIndex cuts;
            cuts.reset(in);
            cuts.keep_counts(k);
            for (std::uint32_t e = 0; e <= pf.events(); ++e) {
                if (e != 0) cuts.analyse(pf, e);
                const std::uint64_t* m = cuts.marking(e);
                ASSERT_NE(m, nullptr) << what << " kept " << k << " E" << e;
                std::vector<std::uint32_t> marked;
                for (std::uint32_t p = 0; p < in.places(); ++p)
                    if (m[p / 64] >> (p % 64) & 1) marked.push_back(p + 1);
                ASSERT_EQ(marked, cut_of(in, pf, e)) << what << " kept " << k << " E" << e;
            }
        }
    };
    for_random_prefixes(800, 830, mid_sized(), true, [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
        expect_cuts("seed " + std::to_string(seed), in, pf);
    });
    const InputNet chain = unftest::to_input(buffer_chain(40));
    ASSERT_GT(chain.places(), 64u);
    expect_cuts("buffer chain", chain, unfold_mcmillan(chain, Settings{}));
}

// Summaries from the counts per transition of recent events equal those
// from walks alone, whichever events still keep their counts: a few slots
// make the summaries of one run mix the join of the producers' counts, the
// search below the other producers that stops at the base's history, and
// the walk where the base's counts are gone.
TEST(CutIndex, SummariesFromCountsEqualThoseFromWalks) {
    const std::uint32_t kept[] = {1, 2, 3, 5, 8, 1000};
    auto expect_same = [&](const std::string& what, const InputNet& in, const Prefix& pf) {
        CutIndex walks;
        walks.reset(in);
        walks.keep_counts(0);
        std::vector<CutIndex::Summary> plain(pf.events() + 1);
        for (std::uint32_t e = 1; e <= pf.events(); ++e) plain[e] = walks.analyse(pf, e);
        for (std::uint32_t k : kept) {
            CutIndex cuts;
            cuts.reset(in);
            cuts.keep_counts(k);
            for (std::uint32_t e = 1; e <= pf.events(); ++e) {
                const CutIndex::Summary sum = cuts.analyse(pf, e);
                ASSERT_EQ(sum.size, plain[e].size) << what << " kept " << k << " E" << e;
                ASSERT_EQ(sum.hash, plain[e].hash) << what << " kept " << k << " E" << e;
                ASSERT_EQ(sum.length, plain[e].length) << what << " kept " << k << " E" << e;
            }
        }
    };
    for_random_prefixes(800, 860, mid_sized(), true, [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
        expect_same("seed " + std::to_string(seed), in, pf);
    });
    const InputNet chain = unftest::to_input(buffer_chain(14));
    expect_same("buffer chain", chain, unfold_mcmillan(chain, Settings{}));
}

// The ring of counts widens when producers keep leaving it: along a buffer
// chain, whose producers lie about a chain's length or more apart, a ring of
// a few events widens until it holds most of them (the events whose
// producers' counts are all kept give the sizes of extensions), and the
// summaries stay those of the walks.
TEST(CutIndex, RingWidensAlongABufferChain) {
    const InputNet in = unftest::to_input(buffer_chain(40));
    const Prefix pf = unfold_mcmillan(in, Settings{});
    ASSERT_GT(pf.events(), 700u);
    CutIndex walks, cuts;
    walks.reset(in);
    walks.keep_counts(0);
    cuts.reset(in);
    cuts.keep_counts(4, true);
    std::uint32_t kept = 0, late = 0;
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        const CutIndex::Summary plain = walks.analyse(pf, e), sum = cuts.analyse(pf, e);
        ASSERT_EQ(sum.size, plain.size) << "E" << e;
        ASSERT_EQ(sum.hash, plain.hash) << "E" << e;
        ASSERT_EQ(sum.length, plain.length) << "E" << e;
        if (e * 2 < pf.events()) continue;
        // e once more, as an extension of the events before it.
        std::uint32_t size = 0;
        ++late;
        if (cuts.history_size(pf, pf.ev_pre_conds.data() + pf.ev_pre_begin[e - 1],
                              pf.ev_pre_begin[e] - pf.ev_pre_begin[e - 1], size)) {
            ASSERT_EQ(size + 1, sum.size) << "E" << e;
            ++kept;
        }
    }
    // The widest distance between an event and its producers.
    std::uint32_t distance = 0;
    for (std::uint32_t e = 1; e <= pf.events(); ++e)
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i)
            if (const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1]) distance = std::max(distance, e - g);
    EXPECT_GT(distance, 40u);
    EXPECT_GE(cuts.counts_kept(), 32u);
    EXPECT_GT(kept * 10, late * 9);
}

// A switch thrown once at the start and a loop of k steps that may, at
// every step, read the switch (consume and put back its token): the reads
// sit on branches of their own, each consuming the switch's first
// condition, whose producer soon lies far behind the newest events.
TestNet switch_and_loop(int k) {
    TestNet net;
    net.place_names = {"off", "on"};
    net.m0 = {1, 0};
    for (int i = 0; i < k; ++i) {
        net.place_names.push_back("at" + std::to_string(i));
        net.m0.push_back(i == 0 ? 1 : 0);
    }
    auto add = [&](const std::string& name, std::vector<int> pre, std::vector<int> post) {
        net.trans_names.push_back(name);
        net.pre.push_back(std::move(pre));
        net.post.push_back(std::move(post));
    };
    add("throw", {0}, {1});
    for (int i = 0; i < k; ++i) {
        add("step" + std::to_string(i), {2 + i}, {2 + (i + 1) % k});
        add("read" + std::to_string(i), {2 + i, 1}, {2 + (i + 1) % k, 1});
    }
    return net;
}

// Where only the summaries of new events read the counts (McMillan's
// loop), producers far back whose histories add next to nothing to the
// search (the switch's first event) do not widen the ring: a row of counts
// kept for every event would cost more than the searches it saves.  Where
// possible extensions read them as well (the ERV loop), the same misses
// widen it.
TEST(CutIndex, RingStaysNarrowForProducersWithShortHistories) {
    const InputNet in = unftest::to_input(switch_and_loop(12));
    const Prefix pf = unfold_mcmillan(in, Settings{});
    const std::uint32_t slots = 16;
    CutIndex walks, summaries_only, extensions_too;
    walks.reset(in);
    walks.keep_counts(0);
    summaries_only.reset(in);
    summaries_only.keep_counts(slots, true);
    summaries_only.extensions_read_counts(false);
    extensions_too.reset(in);
    extensions_too.keep_counts(slots, true);
    std::uint32_t far = 0;
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        const CutIndex::Summary plain = walks.analyse(pf, e);
        for (CutIndex* cuts : {&summaries_only, &extensions_too}) {
            const CutIndex::Summary sum = cuts->analyse(pf, e);
            ASSERT_EQ(sum.size, plain.size) << "E" << e;
            ASSERT_EQ(sum.hash, plain.hash) << "E" << e;
            ASSERT_EQ(sum.length, plain.length) << "E" << e;
        }
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
            const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
            if (g != 0 && e - g >= slots) ++far;
        }
    }
    EXPECT_GT(far, 40u);
    EXPECT_EQ(summaries_only.counts_kept(), slots);
    EXPECT_GT(extensions_too.counts_kept(), slots);
}

// Possible extensions taken as the events they became: the size of the
// union of the producers' histories and the order of Parikh vectors that
// the counts give are those of the local configurations, whenever the
// counts are kept (with a ring of two events they often are not).
TEST(CutIndex, ExtensionsFromCountsFollowTheirHistories) {
    int decided = 0;
    auto expect_like_histories = [&](const std::string& what, const InputNet& in, const Prefix& pf) {
        std::vector<std::vector<std::uint32_t>> parikh(pf.events() + 1, std::vector<std::uint32_t>(in.transitions(), 0));
        for (std::uint32_t e = 1; e <= pf.events(); ++e)
            for (std::uint32_t f : unftest::local_configuration(pf, e)) ++parikh[e][pf.ev_trans[f - 1]];
        for (std::uint32_t kept : {2u, 100000u}) {
            CutIndex cuts;
            cuts.reset(in);
            cuts.keep_counts(kept);
            auto inputs = [&](std::uint32_t e) { return pf.ev_pre_conds.data() + pf.ev_pre_begin[e - 1]; };
            auto inputs_of = [&](std::uint32_t e) { return std::size_t(pf.ev_pre_begin[e] - pf.ev_pre_begin[e - 1]); };
            for (std::uint32_t e = 1; e <= pf.events(); ++e) {
                std::uint32_t size = 0;
                if (cuts.history_size(pf, inputs(e), inputs_of(e), size)) {
                    ASSERT_EQ(size + 1, pf.ev_size[e - 1]) << what << " E" << e;
                    ++decided;
                }
                // Extensions of events made before e, compared while e is the newest.
                for (std::uint32_t f = 1; f < e; ++f) {
                    int r = 0;
                    if (!cuts.compare_parikh(pf, pf.ev_trans[e - 1], inputs(e), inputs_of(e), pf.ev_trans[f - 1],
                                             inputs(f), inputs_of(f), 65535, r))
                        continue;
                    ++decided;
                    const auto& a = parikh[e];
                    const auto& b = parikh[f];
                    const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
                    const int expected = at == std::ptrdiff_t(a.size()) ? 0 : a[at] > b[at] ? -1 : 1;
                    ASSERT_EQ(r, expected) << what << " E" << e << " E" << f;
                }
                cuts.analyse(pf, e);
            }
        }
    };
    for_random_prefixes(800, 840, mid_sized(), true, [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
        expect_like_histories("seed " + std::to_string(seed), in, pf);
    });
    const InputNet chain = unftest::to_input(buffer_chain(14));
    expect_like_histories("buffer chain", chain, unfold_mcmillan(chain, Settings{}));
    EXPECT_GT(decided, 4000);
}

// Counts take 16 bits until one passes 65535: along a history of 70000
// events of one transition (a loop on a place, with a second place joined
// now and then) the counts go on in 32 bits and the summaries stay exact.
TEST(CutIndex, CountsPastSixteenBits) {
    TestNet net;
    net.place_names = {"p", "q"};
    net.m0 = {1, 1};
    net.trans_names = {"loop", "join"};
    net.pre = {{0}, {0, 1}};
    net.post = {{0}, {0, 1}};
    const InputNet in = unftest::to_input(net);
    // The history itself, built directly (the unfolder would cut it off at
    // once): event k consumes the newest condition of p, every 500th also
    // the newest of q.
    Prefix pf;
    pf.cond_place = {0, 1};
    pf.cond_pre = {0, 0};
    pf.ev_pre_begin = {0};
    std::uint32_t p = 1, q = 2;
    const std::uint32_t E = 70000;
    for (std::uint32_t e = 1; e <= E; ++e) {
        const bool join = e % 500 == 0;
        pf.ev_trans.push_back(join ? 1 : 0);
        pf.ev_pre_conds.push_back(p);
        if (join) pf.ev_pre_conds.push_back(q);
        pf.ev_pre_begin.push_back(static_cast<std::uint32_t>(pf.ev_pre_conds.size()));
        pf.cond_place.push_back(0);
        pf.cond_pre.push_back(e);
        p = pf.conditions();
        if (join) {
            pf.cond_place.push_back(1);
            pf.cond_pre.push_back(e);
            q = pf.conditions();
        }
    }
    CutIndex cuts;
    cuts.reset(in);
    for (std::uint32_t e = 1; e <= E; ++e) {
        const CutIndex::Summary sum = cuts.analyse(pf, e);
        ASSERT_EQ(sum.size, e) << "E" << e;
        ASSERT_EQ(sum.length, 2u) << "E" << e;
        ASSERT_EQ(sum.hash, cuts.initial_hash()) << "E" << e;
    }
    // A loop and a join after the last event: their histories are all events.
    std::uint32_t size = 0;
    ASSERT_TRUE(cuts.history_size(pf, &p, 1, size));
    EXPECT_EQ(size, E);
    const std::uint32_t both[] = {p, q};
    ASSERT_TRUE(cuts.history_size(pf, both, 2, size));
    EXPECT_EQ(size, E);
}

// One anchor, every condition asked in a random order: the answers share
// the anchor's exploration and the walks found harmless.  Few places and
// many transitions give conditions with many consumers, which are asked
// about by exploring the anchor's history rather than consumer by consumer.
namespace {

// Asks one anchor about every condition, in a random order, for every
// anchor of the prefix.
// A stamp limit makes the test's marks start over every few walks.
void expect_anchored_answers(const Prefix& pf, std::uint64_t seed, std::mt19937& rng,
                             std::uint32_t stamp_limit = 0) {
    std::vector<std::set<std::uint32_t>> configs(pf.events() + 1);
    for (std::uint32_t e = 1; e <= pf.events(); ++e) configs[e] = unftest::local_configuration(pf, e);
    std::vector<std::uint32_t> order(pf.conditions());
    for (std::uint32_t c = 1; c <= pf.conditions(); ++c) order[c - 1] = c;
    CoTest test = stamp_limit != 0 ? CoTest(stamp_limit) : CoTest();
    for (std::uint32_t a = 1; a <= pf.conditions(); ++a) {
        test.anchor(pf, a);
        std::shuffle(order.begin(), order.end(), rng);
        for (std::uint32_t d : order)
            ASSERT_EQ(test.with(pf, d), d != a && unftest::brute_concurrent(pf, a, d, &configs))
                << "seed " << seed << " B" << a << " B" << d << " limit " << stamp_limit;
    }
}

}  // namespace

TEST(CoTest, OneAnchorAnswersEveryConditionLikeTheirPasts) {
    RandomNetParams params;
    params.transitions = 16;
    params.components = 2;
    params.states_per_component = 2;
    params.max_sync = 2;
    std::size_t most_consumers = 0;
    std::mt19937 rng(5);
    for_random_prefixes(900, 940, params, false, [&](std::uint64_t seed, const InputNet&, const Prefix& pf) {
        if (pf.conditions() > 120) return;
        for (std::uint32_t c = 1; c <= pf.conditions(); ++c) {
            std::size_t n = 0;
            pf.for_each_consumer(c, [&](std::uint32_t) { ++n; });
            most_consumers = std::max(most_consumers, n);
        }
        expect_anchored_answers(pf, seed, rng);
        expect_anchored_answers(pf, seed, rng, 5);
    });
    EXPECT_GT(most_consumers, 8u);
}

// A chain of one-place buffers: histories of a hundred events, deep enough
// that an anchor's history is finally marked in one plain walk.
TEST(CoTest, DeepHistoriesAnswerLikeTheirPasts) {
    const Prefix pf = unfold_mcmillan(unftest::to_input(buffer_chain(14)), Settings{});
    std::size_t deepest = 0;
    for (std::uint32_t e = 1; e <= pf.events(); ++e) deepest = std::max<std::size_t>(deepest, pf.ev_size[e - 1]);
    ASSERT_GT(deepest, 80u);
    std::mt19937 rng(7);
    expect_anchored_answers(pf, 0, rng);
    // Stamps that start over within an anchor's questions.
    expect_anchored_answers(pf, 0, rng, 9);
}

// The questions the extension search asks of a buffer chain cost the same
// per event however long the chain: for each new condition, the conditions
// of the places its transitions also consume, newest first, down to the
// first one below it.  The producers of the conditions ahead of the anchor
// were made long ago but lie outside its history, and the consumer of the
// token before it lies just below it; neither answer may cost a walk of the
// history made since (which grows with the chain's length).
TEST(CoTest, BufferChainQuestionsCostTheSamePerEventAtAnyLength) {
    auto work_per_event = [](int cells) {
        const InputNet in = unftest::to_input(buffer_chain(cells));
        const Prefix pf = unfold_mcmillan(in, Settings{});
        std::vector<std::vector<std::uint32_t>> place_conds(in.places());
        CoTest test;
        std::uint64_t questions = 0;
        for (std::uint32_t c = 1; c <= pf.conditions(); ++c) {
            const std::uint32_t p = pf.cond_place[c - 1];
            test.anchor(pf, c);
            auto ask = [&](std::uint32_t q) {
                const std::vector<std::uint32_t>& conds = place_conds[q];
                for (auto it = conds.rbegin(); it != conds.rend(); ++it) {
                    bool below = false;
                    ++questions;
                    test.with(pf, *it, &below);
                    if (below) break;
                }
            };
            ask(p);
            for (std::uint32_t t : in.place_post[p])
                for (std::uint32_t q : in.pre[t])
                    if (q != p) ask(q);
            place_conds[p].push_back(c);
        }
        // Each question counts one unit of work; the rest is walks.
        return double(test.work() - questions) / pf.events();
    };
    const double short_chain = work_per_event(30), long_chain = work_per_event(120);
    EXPECT_LT(long_chain, 1.15 * short_chain) << short_chain << " against " << long_chain;
}

// Co-sets kept per condition, replayed over a finished prefix in creation
// order (initial conditions, then each event's outputs): the set of every
// condition that is not initial lists exactly the conditions concurrent with
// it that are not initial, and every pair, initial conditions included, is
// answered as their pasts say; with the initial conditions consumed below
// each event kept as words of bits and as a list.
void expect_sets_follow_pasts(const std::string& what, const InputNet& in, const Prefix& pf, std::size_t& pairs,
                              std::size_t& initial_pairs) {
    std::vector<std::set<std::uint32_t>> configs(pf.events() + 1);
    for (std::uint32_t e = 1; e <= pf.events(); ++e) configs[e] = unftest::local_configuration(pf, e);
    const std::uint32_t words = CoLists::word_initials;
    for (const std::uint32_t limit : {words, 0u}) {
        CoLists::word_initials = limit;
        CoLists sets;
        sets.reset(in.places());
        std::uint32_t last_event = 0;
        for (std::uint32_t b = 1; b <= pf.conditions(); ++b) {
            const std::uint32_t e = pf.cond_pre[b - 1];
            if (e != 0 && e != last_event) sets.begin_outputs(pf, e);
            last_event = e;
            sets.enter(pf, b);
        }
        CoLists::word_initials = words;
        ASSERT_TRUE(sets.on()) << what;
        for (std::uint32_t a = 1; a <= pf.conditions(); ++a) {
            std::vector<std::uint32_t> got;
            sets.for_each(a, [&](std::uint32_t d) { got.push_back(d); });
            ASSERT_EQ(sets.size(a), got.size()) << what << " B" << a;
            std::vector<std::uint32_t> want;
            for (std::uint32_t d = 1; d <= pf.conditions(); ++d) {
                if (d == a) continue;
                const bool co = unftest::brute_concurrent(pf, a, d, &configs);
                ASSERT_EQ(sets.concurrent(pf, a, d), co) << what << " B" << a << " B" << d << " words up to " << limit;
                if (co && pf.cond_pre[a - 1] != 0 && pf.cond_pre[d - 1] != 0) want.push_back(d);
                if (limit != words) continue;
                pairs += co;
                initial_pairs += co && (pf.cond_pre[a - 1] == 0) != (pf.cond_pre[d - 1] == 0);
            }
            ASSERT_EQ(got, want) << what << " B" << a << " words up to " << limit;
        }
    }
}

TEST(CoLists, SetsHoldTheConditionsConcurrentByTheirPasts) {
    std::size_t pairs = 0, initial_pairs = 0;
    for_random_prefixes(700, 716, mid_sized(), true, [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
        if (pf.conditions() > 110) return;
        expect_sets_follow_pasts("seed " + std::to_string(seed), in, pf, pairs, initial_pairs);
    });
    EXPECT_GT(pairs, 800u);
    EXPECT_GT(initial_pairs, 200u);
}

// The same with more initial conditions than one word of bits holds: 70
// marked places that no transition touches go before those of a random
// net, so that what its events consume lies in a second word.
TEST(CoLists, ConsumedInitialConditionsBeyondOneWord) {
    constexpr int kIdle = 70;
    std::size_t pairs = 0, initial_pairs = 0;
    auto widen = [](const TestNet& net) {
        TestNet wide;
        for (int i = 0; i < kIdle; ++i) {
            wide.place_names.push_back("idle" + std::to_string(i));
            wide.m0.push_back(1);
        }
        wide.place_names.insert(wide.place_names.end(), net.place_names.begin(), net.place_names.end());
        wide.m0.insert(wide.m0.end(), net.m0.begin(), net.m0.end());
        wide.trans_names = net.trans_names;
        wide.pre_weight = net.pre_weight;
        wide.post_weight = net.post_weight;
        for (std::size_t t = 0; t < net.pre.size(); ++t) {
            std::vector<int> pre = net.pre[t], post = net.post[t];
            for (int& p : pre) p += kIdle;
            for (int& p : post) p += kIdle;
            wide.pre.push_back(pre);
            wide.post.push_back(post);
        }
        return wide;
    };
    for_reshaped_random_prefixes(720, 736, mid_sized(), true, widen,
                                 [&](std::uint64_t seed, const InputNet& in, const Prefix& pf) {
                                     if (pf.conditions() > kIdle + 110) return;
                                     ASSERT_GT(pf.initial_conditions, 64u);
                                     expect_sets_follow_pasts("seed " + std::to_string(seed), in, pf, pairs,
                                                              initial_pairs);
                                 });
    EXPECT_GT(initial_pairs, 2000u);
}

// The loops find the same prefix whether co-sets decide, history walks
// decide, or the sets are dropped part way through the run: budgets of a
// few entries per condition without slack run out at different points, and
// weighing the sets against the walks from the first search on drops them
// in the middle of a search.
TEST(CoLists, LoopsAgreeWithSetsWithWalksAndAcrossTheSwitch) {
    const std::uint64_t saved_budget = CoLists::budget_per_condition, saved_slack = CoLists::budget_slack;
    const std::uint32_t saved_from = ExtensionFinder::weigh_from, saved_every = ExtensionFinder::weigh_every;
    RandomNetParams params = mid_sized();
    params.transitions = 14;
    int compared = 0;
    for (std::uint64_t seed = 300; seed < 309; ++seed) {
        params.general = seed % 2 == 0;
        const TestNet net = testsupport::random_safe_net(seed, params);
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        const InputNet in = unftest::to_input(net);
        for (int loop = 0; loop < 2; ++loop) {
            Prefix first;
            bool have = false;
            for (std::uint64_t budget : {std::uint64_t(1) << 40, std::uint64_t(0), std::uint64_t(2), std::uint64_t(6),
                                         std::uint64_t(1) << 41}) {
                const bool weigh = budget == std::uint64_t(1) << 41;
                CoLists::budget_per_condition = budget;
                CoLists::budget_slack = 0;
                ExtensionFinder::weigh_from = weigh ? 1 : saved_from;
                ExtensionFinder::weigh_every = weigh ? 1 : saved_every;
                Settings s;
                s.co_rows = false;
                s.event_limit = 300;
                Prefix pf;
                testing::internal::CaptureStderr();
                if (!unftest::unfold_in_order(loop, in, s, pf)) {
                    testing::internal::GetCapturedStderr();
                    break;  // more events than the check is meant for
                }
                testing::internal::GetCapturedStderr();
                if (!have) {
                    first = std::move(pf);
                    have = true;
                    continue;
                }
                ASSERT_TRUE(same_prefix(first, pf)) << "seed " << seed << " loop " << loop << " budget " << budget;
                ++compared;
            }
        }
    }
    CoLists::budget_per_condition = saved_budget;
    CoLists::budget_slack = saved_slack;
    ExtensionFinder::weigh_from = saved_from;
    ExtensionFinder::weigh_every = saved_every;
    EXPECT_GT(compared, 50);
}

// The co-sets of a condition are sorted by place for the input places the
// search asks about, or in full where those are many: n cycles a_i -> b_i ->
// a_i, and k transitions in conflict that each take every a_i (and give
// them back), so that each a_i lies before presets of more than a thousand
// places in all, in a net of at most 256 places.  Sets kept throughout and walks alone give
// the same prefix.
TEST(CoLists, LargePresetsAgreeWithWalks) {
    const int n = 115, k = 10;
    TestNet net;
    std::vector<int> all;
    for (int i = 0; i < n; ++i) {
        net.place_names.push_back("a" + std::to_string(i));
        net.place_names.push_back("b" + std::to_string(i));
        net.m0.push_back(1);
        net.m0.push_back(0);
        net.trans_names.push_back("s" + std::to_string(i));
        net.pre.push_back({2 * i});
        net.post.push_back({2 * i + 1});
        net.trans_names.push_back("e" + std::to_string(i));
        net.pre.push_back({2 * i + 1});
        net.post.push_back({2 * i});
        all.push_back(2 * i);
    }
    net.place_names.push_back("w0");
    net.place_names.push_back("w1");
    net.m0.push_back(1);
    net.m0.push_back(0);
    for (int j = 0; j < k; ++j) {
        std::vector<int> pre = all, post = all;
        pre.push_back(2 * n);
        post.push_back(2 * n + 1);
        net.trans_names.push_back("w" + std::to_string(j));
        net.pre.push_back(pre);
        net.post.push_back(post);
    }
    const InputNet in = unftest::to_input(net);
    ASSERT_LE(in.places(), 256u);
    const std::uint64_t saved_budget = CoLists::budget_per_condition, saved_slack = CoLists::budget_slack;
    std::vector<Prefix> prefixes;
    for (std::uint64_t budget : {std::uint64_t(1) << 40, std::uint64_t(0)}) {
        CoLists::budget_per_condition = budget;
        CoLists::budget_slack = budget;
        Settings s;
        s.co_rows = false;
        prefixes.push_back(unfold_mcmillan(in, s));
    }
    CoLists::budget_per_condition = saved_budget;
    CoLists::budget_slack = saved_slack;
    EXPECT_GT(prefixes[0].events(), std::uint32_t(3 * n));
    EXPECT_TRUE(same_prefix(prefixes[0], prefixes[1]));
}
