// Maximal configurations kept by the run against brute-force enumeration on
// the prefixes of random nets, and the consistency check's reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <set>

#include "erv.h"
#include "kconf.h"
#include "maxconf.h"
#include "outfile.h"
#include "prefix_check.h"
#include "unfold.h"

using namespace trelmik;
using testsupport::RandomNetParams;
using testsupport::TestNet;

namespace {

using Set = std::vector<std::uint32_t>;

// Every maximal causally closed, conflict-free set of events (the events
// 1 … limit of the prefix, cut-offs included, all of them when limit is 0),
// by extending sets one event at a time.
std::set<Set> brute_force(const Prefix& pf, std::uint32_t limit = 0) {
    // The events are numbered from 1, so a limit of 3 keeps E1 to E3 and a limit of 0 keeps every
    // event of the prefix.
    const std::uint32_t E = limit ? limit : pf.events();
    // An event can join the set if it is not in it yet, each of its pre-conditions is initial
    // (producer 0) or made by an event already in the set, and no event in the set has consumed
    // that condition already. In the CheckReportsFaults prefix, once {1} is held, E2 is refused
    // because condition 1 is used.
    auto enabled = [&](const std::vector<bool>& in, const std::vector<bool>& used, std::uint32_t e) {
        if (in[e]) return false;
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            const std::uint32_t g = pf.cond_pre[c - 1];
            if ((g != 0 && !in[g]) || used[c]) return false;
        }
        return true;
    };
    // seen holds every set ever pushed, so a set reached in several orders, such as {1,3} via E1
    // then E3, is explored once.
    std::set<Set> result, seen;
    // The depth-first search starts from the empty configuration.
    std::vector<Set> todo{Set{}};
    while (!todo.empty()) {
        const Set cur = todo.back();
        todo.pop_back();
        // in and used are rebuilt from scratch for each popped set; used marks the conditions its
        // events consume.
        std::vector<bool> in(E + 1, false), used(pf.conditions() + 1, false);
        for (std::uint32_t e : cur) {
            in[e] = true;
            for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) used[pf.ev_pre_conds[i]] = true;
        }
        // A set is maximal exactly when no event from 1 to E can extend it.
        bool maximal = true;
        for (std::uint32_t e = 1; e <= E; ++e) {
            if (!enabled(in, used, e)) continue;
            maximal = false;
            Set next = cur;
            // Inserting at upper_bound keeps each set ascending, so the same events give the same
            // key in seen and result.
            next.insert(std::upper_bound(next.begin(), next.end(), e), e);
            if (seen.insert(next).second) todo.push_back(next);
        }
        // The empty set counts as maximal only when no event at all is enabled from the initial
        // conditions.
        if (maximal) result.insert(cur);
    }
    return result;
}

// The list kept by scanning every configuration at each event, as the
// update was first written: the order of the list is part of the output.
std::vector<Set> plain_scan(const Prefix& pf, bool reduce) {
    using Config = std::vector<std::uint32_t>;  // descending
    // Tells whether a is contained in b; both are kept descending, hence std::greater<> for
    // std::includes.
    auto subset = [](const Config& a, const Config& b) {
        return std::includes(b.begin(), b.end(), a.begin(), a.end(), std::greater<>());
    };
    std::list<Config> configs;
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        // conflict collects the events up to e that consume one of e's pre-conditions, and their
        // successors through post-conditions, transitively; e itself lands in it too.
        std::set<std::uint32_t> conflict;
        std::vector<std::uint32_t> stack;
        Config pre;
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            pf.for_each_consumer(c, [&](std::uint32_t f) {
                if (f <= e && conflict.insert(f).second) stack.push_back(f);
            });
            // pre gathers the producers of e's pre-conditions, leaving out initial conditions
            // (producer 0).
            if (pf.cond_pre[c - 1] != 0) pre.push_back(pf.cond_pre[c - 1]);
        }
        while (!stack.empty()) {
            const std::uint32_t f = stack.back();
            stack.pop_back();
            const std::uint32_t first = pf.ev_post_first[f - 1];
            // A first post-condition of 0 means the event has none, as for E2 and E3 in the
            // CheckReportsFaults prefix, so b != 0 stops the loop at once.
            for (std::uint32_t b = first; b != 0 && b < first + pf.ev_post_count[f - 1]; ++b)
                pf.for_each_consumer(b, [&](std::uint32_t g) {
                    if (g <= e && conflict.insert(g).second) stack.push_back(g);
                });
        }
        // Descending and deduplicated, pre can be tested against a configuration with subset, and
        // pre.front() is e's newest pre-event.
        std::sort(pre.begin(), pre.end(), std::greater<>());
        pre.erase(std::unique(pre.begin(), pre.end()), pre.end());
        // The first event has nothing to extend, so the list starts as the single configuration
        // {e}.
        if (configs.empty()) {
            configs.push_back(Config{e});
            continue;
        }
        std::list<Config> front;
        for (auto it = configs.begin(); it != configs.end();) {
            Config& c = *it;
            // A configuration's front is its largest event; if it lies below pre.front(), that
            // configuration cannot hold all of e's pre-events. The scan stops there, relying on
            // the configurations after it being no newer.
            if (!pre.empty() && c.front() < pre.front()) break;
            // Only configurations holding every pre-event of e can be extended by e or yield a new
            // one.
            if (!subset(pre, c)) {
                ++it;
                continue;
            }
            // A clash means the configuration already holds an earlier consumer of one of e's
            // pre-conditions, so e cannot simply be added.
            bool clash = false;
            for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i)
                pf.for_each_consumer(pf.ev_pre_conds[i], [&](std::uint32_t f) {
                    if (f < e && std::find(c.begin(), c.end(), f) != c.end()) clash = true;
                });
            // Without a clash, e is placed at the front of the configuration, which stays
            // descending since e is the largest event so far. Configurations in front it now
            // contains are dropped, and it moves into front.
            if (!clash) {
                c.insert(c.begin(), e);
                for (auto f = front.begin(); f != front.end();) f = subset(*f, c) ? front.erase(f) : std::next(f);
                front.splice(front.end(), configs, it++);
                continue;
            }
            // On a clash, the new candidate is e plus every event of c outside e's conflict set;
            // in the CheckReportsFaults prefix, c={3,1} and e=2 give {2}.
            Config n{e};
            for (std::uint32_t f : c)
                if (!conflict.count(f)) n.push_back(f);
            bool dropped = false;
            // The candidate is dropped if a configuration already in front contains it.
            for (const Config& f : front) dropped = dropped || subset(n, f);
            if (!dropped) {
                for (auto f = front.begin(); f != front.end();) f = subset(*f, n) ? front.erase(f) : std::next(f);
                // With reduce false, any other configuration of the old list contained in the
                // candidate is erased too; the current one (it) is skipped so the iterator stays
                // valid.
                if (!reduce)
                    for (auto f = configs.begin(); f != configs.end();)
                        f = f != it && subset(*f, n) ? configs.erase(f) : std::next(f);
                // New candidates go to the head of front, so later ones come before earlier ones.
                front.push_front(std::move(n));
            }
            ++it;
        }
        // Configurations holding e move ahead of the rest, which makes the list newest first.
        configs.splice(configs.begin(), front);
    }
    std::vector<Set> out;
    // Each descending configuration is reversed into an ascending Set, the form brute_force and
    // the run's lists use.
    for (const Config& c : configs) out.emplace_back(c.rbegin(), c.rend());
    return out;
}

}  // namespace

TEST(MaxConf, RunListEqualsBruteForce) {
    int checked = 0;
    // The parameters cycle with the seed so that net shape, synchronisation width and the cut-off
    // setting vary across the 120 nets.
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        RandomNetParams params;
        params.general = seed % 2 == 0;
        params.places = 5 + static_cast<int>(seed % 3);
        params.transitions = 5 + static_cast<int>(seed % 4);
        params.components = 2 + static_cast<int>(seed % 2);
        params.states_per_component = 2 + static_cast<int>(seed % 2);
        params.max_sync = 1 + static_cast<int>(seed % 2);
        const auto net = testsupport::random_safe_net(seed, params);
        // A net with an empty initial marking is skipped.
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        const InputNet in = unftest::to_input(net);
        Settings s;
        s.event_limit = 200;
        s.conditions_behind_cutoffs = seed % 3 != 0;  // cut-offs without outputs too
        for (int loop = 0; loop < 2; ++loop) {
            Prefix pf;
            // Prefixes whose unfolding did not end are skipped, for each of the two values of
            // loop.
            if (!unftest::unfold_in_order(loop, in, s, pf)) continue;
            // The brute force grows exponentially with the event count, so only prefixes of at
            // most 14 events are checked.
            if (pf.events() > 14) continue;
            // Both update forms (-z leaves out the reduction step).
            const Configurations got = maximal_configurations(pf);
            ASSERT_TRUE(got.computed);
            const Configurations unreduced = maximal_configurations(pf, false);
            // With no events, the run must list no configuration at all, not even the empty one.
            if (pf.events() == 0) {
                EXPECT_TRUE(got.sets.empty());
                continue;
            }
            const std::set<Set> want = brute_force(pf);
            const std::set<Set> have(got.sets.begin(), got.sets.end());
            // A set of the same size as the list shows that no configuration is listed twice.
            ASSERT_EQ(have.size(), got.sets.size()) << "seed " << seed << ": listed twice";
            ASSERT_EQ(have, want) << "seed " << seed << " loop " << loop << "\n" << testsupport::to_vos(net);
            const std::set<Set> have_z(unreduced.sets.begin(), unreduced.sets.end());
            ASSERT_EQ(have_z.size(), unreduced.sets.size()) << "seed " << seed << ": -z lists one twice";
            ASSERT_EQ(have_z, want) << "seed " << seed << " loop " << loop << " -z\n" << testsupport::to_vos(net);
            // Only the check's return value matters here, so its report goes to /dev/null.
            std::FILE* sink = std::fopen("/dev/null", "w");
            ASSERT_NE(sink, nullptr);
            EXPECT_TRUE(consistency_check(sink, pf, got)) << "seed " << seed;
            // -k: the reduced prefix lists the same configurations.
            testsupport::TempDir dir;
            const SeparateResult k = separate_configurations(pf, false, sink, dir.file("SR_CONFIGFILE"));
            std::fclose(sink);
            outfile::discard();   // the staged list file goes with its directory, not into a later test's commit
            const std::set<Set> listed(k.sets.begin(), k.sets.end());
            ASSERT_EQ(listed.size(), k.sets.size()) << "seed " << seed << ": -k lists one twice";
            ASSERT_EQ(listed, want) << "seed " << seed << " loop " << loop << "\n" << testsupport::to_vos(net);
            // The count reported by -k must equal the number of maximal configurations found by
            // brute force.
            EXPECT_EQ(k.configurations, want.size());
            ++checked;
        }
    }
    // More than 60 checked prefixes show that the filters above did not skip most nets.
    EXPECT_GT(checked, 60);
}

// The loops update the configurations with every event they create: the
// count in each progress line is the number of maximal configurations of the
// events created so far, and the final list is that of the finished prefix.
TEST(MaxConf, ProgressLineCountsTheConfigurationsOfTheRunSoFar) {
    int lines = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        RandomNetParams params;
        params.general = seed % 2 == 0;
        params.components = 2 + static_cast<int>(seed % 2);
        const auto net = testsupport::random_safe_net(seed, params);
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        const InputNet in = unftest::to_input(net);
        for (int loop = 0; loop < 2; ++loop) {
            char* text = nullptr;
            std::size_t size = 0;
            // open_memstream collects the progress lines in memory so they can be parsed after the
            // unfolding.
            std::FILE* out = open_memstream(&text, &size);
            MaxConfigurations running;
            Settings s;
            s.event_limit = 60;
            s.progress = 'p';
            s.out = out;
            // With configs set, the unfolding updates running with each event it creates.
            s.configs = &running;
            Prefix pf;
            const bool ended = unftest::unfold_in_order(loop, in, s, pf);
            std::fclose(out);
            const std::string printed(text, size);
            std::free(text);
            // The buffer is freed before this check, so skipping a prefix leaks nothing.
            if (!ended || pf.events() > 14) continue;
            // The running list must equal, in order, the list computed afresh on the finished
            // prefix.
            EXPECT_EQ(running.result().sets, maximal_configurations(pf).sets) << "seed " << seed;
            std::size_t at = 0;
            while ((at = printed.find("|E|=", at)) != std::string::npos) {
                unsigned events = 0, cutoffs = 0, configs = 0;
                ASSERT_EQ(std::sscanf(printed.c_str() + at, "|E|=%u, Cutoffs:%u, Config's:%u", &events, &cutoffs,
                                      &configs), 3);
                // The event count of the line is the brute force's limit, so only the events
                // created up to that line are counted.
                EXPECT_EQ(configs, brute_force(pf, events).size()) << "seed " << seed << " at |E|=" << events;
                ++lines;
                // Stepping one character past the match makes the next find move on to the next
                // progress line.
                ++at;
            }
        }
    }
    EXPECT_GT(lines, 100);
}

TEST(MaxConf, CheckReportsFaults) {
    // E1 and E2 consume the one initial condition; E3 follows E1.
    Prefix pf;
    // Condition 1 is initial and consumed by E1 and E2; E1 produces condition 2, which E3
    // consumes; condition 3 is initial and unused.
    pf.cond_place = {0, 1, 2};
    pf.cond_pre = {0, 1, 0};
    pf.ev_trans = {0, 1, 2};
    pf.ev_pre_begin = {0, 1, 2, 3};
    pf.ev_pre_conds = {1, 1, 2};
    pf.ev_post_first = {2, 0, 0};
    pf.ev_post_count = {1, 0, 0};
    pf.cond_first_arc = {1, 3, 0};
    pf.cond_last_arc = {2, 3, 0};
    pf.arc_event = {1, 2, 3};
    pf.arc_next = {2, 0, 0};
    // E2 is the only cut-off, so it is the event that must appear in some listed configuration.
    pf.cutoffs = {{2, 0}};
    pf.is_cutoff = {0, 1, 0};
    const Configurations good = maximal_configurations(pf);
    EXPECT_EQ(good.sets, (std::vector<Set>{{1, 3}, {2}}));  // newest first
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    Configurations bad;
    bad.computed = true;
    // {3} lacks E1, the producer of E3's pre-condition, and is not maximal; {1,3} appears twice;
    // no listed set holds E2.
    bad.sets = {{3}, {1, 3}, {1, 3}};
    EXPECT_FALSE(consistency_check(out, pf, bad));
    std::fclose(out);
    // The report names each fault on its own line between the opening and closing lines, and the
    // check returns false.
    EXPECT_EQ(std::string(text, size),
              "Consistency Check\n"
              "### Inconsistency: Event E1.\n{3}\n"
              "### Inconsistency: Configuration not maximal: {3}\n"
              "### Inconsistency: Configuration not maximal: {3}\n"
              "### Inconsistency: Configuration multiply listed: {1,3}\n"
              "There is a cut-off event not contained in any maximal configuration: E2\n"
              "End of Consistency Check\n");
    std::free(text);
}

namespace {

// Runs -k with its report in a memory buffer, commits the list file under its final name and
// returns the report text.
std::string run_k(const Prefix& pf, const testsupport::TempDir& dir, SeparateResult* res) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    *res = separate_configurations(pf, false, out, dir.file("SR_CONFIGFILE"));
    outfile::commit();   // the file takes its name as at the end of a run
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

}  // namespace

TEST(SeparateConfigurations, SingleEventGoesToTheCommonList) {
    // One transition, one marked input place, one output place.
    testsupport::TestNet net;
    net.place_names = {"a", "b"};
    net.m0 = {1, 0};
    net.trans_names = {"t"};
    net.pre = {{0}};
    net.post = {{1}};
    const Prefix pf = unfold_mcmillan(unftest::to_input(net), Settings{});
    testsupport::TempDir dir;
    SeparateResult res;
    const std::string out = run_k(pf, dir, &res);
    EXPECT_EQ(out,
              "=== " "    1 ===> E1\n"
              "Events which are contained in each configuration : {1}\n"
              "There is 1 maximal configuration.\n");
    // E1 is in every configuration and is reported as common, and the reduced prefix keeps no
    // event.
    EXPECT_EQ(res.events, 0u);
    // The list file holds one line per configuration, with each event written as E followed by its
    // number and a closing period.
    EXPECT_EQ(testsupport::read_file(dir.file("SR_CONFIGFILE")), "E1.\n");
}

TEST(SeparateConfigurations, TwoRootsInConflict) {
    testsupport::TestNet net;
    net.place_names = {"a", "b", "c"};
    net.m0 = {1, 0, 0};
    net.trans_names = {"t", "u"};
    net.pre = {{0}, {0}};
    net.post = {{1}, {2}};
    const Prefix pf = unfold_mcmillan(unftest::to_input(net), Settings{});
    testsupport::TempDir dir;
    SeparateResult res;
    const std::string out = run_k(pf, dir, &res);
    // t and u both consume the one marked place, so E1 and E2 are in conflict and each forms its
    // own configuration.
    EXPECT_NE(out.find("E1topo: (1) {1}\nE2topo: (1) {2}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Konflikttabelle:\n     1. | O#\n     2. | #O\nmaxevent=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=== " "    1 ===> E1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=== " "    2 ===> E2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("There are 2 maximal configurations.\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::read_file(dir.file("SR_CONFIGFILE")), "E1.\nE2.\n");
}

// -k on prefixes too large for the brute force above, against the run's list
// (which the brute force checks on the small ones): the enumeration must not
// lose a configuration that leaves out an event for a conflict further on.
TEST(SeparateConfigurations, AgreeWithTheRunOnLargerPrefixes) {
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        RandomNetParams params;
        params.general = seed % 2 == 0;
        params.places = 5 + static_cast<int>(seed % 5);
        params.transitions = 5 + static_cast<int>(seed % 6);
        params.components = 2 + static_cast<int>(seed % 3);
        params.states_per_component = 2 + static_cast<int>(seed % 3);
        params.max_sync = 1 + static_cast<int>(seed % 3);
        const auto net = testsupport::random_safe_net(seed, params);
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        const InputNet in = unftest::to_input(net);
        Settings s;
        s.event_limit = 300;
        s.conditions_behind_cutoffs = seed % 3 != 0;
        for (int loop = 0; loop < 2; ++loop) {
            Prefix pf;
            if (!unftest::unfold_in_order(loop, in, s, pf)) continue;
            // Prefixes of up to 40 events are allowed here, since the run's list serves as the
            // reference instead of the brute force.
            if (pf.events() > 40 || pf.events() == 0) continue;
            const Configurations run = maximal_configurations(pf);
            std::FILE* sink = std::fopen("/dev/null", "w");
            ASSERT_NE(sink, nullptr);
            testsupport::TempDir dir;
            const SeparateResult k = separate_configurations(pf, false, sink, dir.file("SR_CONFIGFILE"));
            std::fclose(sink);
            outfile::discard();   // the staged list file goes with its directory, not into a later test's commit
            const std::set<Set> want(run.sets.begin(), run.sets.end()), listed(k.sets.begin(), k.sets.end());
            ASSERT_EQ(listed.size(), k.sets.size()) << "seed " << seed << ": -k lists one twice";
            ASSERT_EQ(listed, want) << "seed " << seed << " loop " << loop << "\n" << testsupport::to_vos(net);
            // The reduced prefix holds what the summary counts.
            EXPECT_EQ(k.reduced.conditions(), k.conditions);
            EXPECT_EQ(k.reduced.events(), k.events);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// The configurations holding the new event's pre-events are found through
// the events they hold rather than by scanning the list: the list, in its
// order, is the one the plain scan keeps, with and without -z, on prefixes
// of hundreds of events and configurations.
TEST(MaxConf, ListOrderAsThePlainScanKeepsIt) {
    std::size_t most = 0;
    // Each prefix is checked for both values of reduce, and the list must match the plain scan
    // element by element, order included.
    auto check = [&](const TestNet& net, const std::string& what) {
        const InputNet in = unftest::to_input(net);
        Settings s;
        s.event_limit = 600;
        for (int loop = 0; loop < 2; ++loop) {
            Prefix pf;
            if (!unftest::unfold_in_order(loop, in, s, pf)) continue;
            for (bool reduce : {true, false}) {
                const std::vector<Set> want = plain_scan(pf, reduce);
                ASSERT_EQ(maximal_configurations(pf, reduce).sets, want) << what << " loop " << loop;
                most = std::max(most, want.size());
            }
        }
    };
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        RandomNetParams params;
        params.general = seed % 2 == 0;
        params.places = 6;
        params.transitions = 14;
        const auto net = testsupport::random_safe_net(seed, params);
        if (std::none_of(net.m0.begin(), net.m0.end(), [](int m) { return m != 0; })) continue;
        check(net, "seed " + std::to_string(seed));
    }
    // A FIFO of cells carrying bits: the producer's choices branch the
    // prefix into a configuration per sequence of bits.
    TestNet fifo;
    // Each cell i has the places empty, zero and one at indices 3i, 3i+1 and 3i+2, and every cell
    // starts empty.
    const int cells = 7;
    for (int i = 0; i < cells; ++i) {
        for (const char* v : {"empty", "zero", "one"}) fifo.place_names.push_back(v + std::to_string(i));
        fifo.m0.insert(fifo.m0.end(), {1, 0, 0});
    }
    auto add = [&](std::vector<int> pre, std::vector<int> post) {
        fifo.trans_names.push_back("t" + std::to_string(fifo.trans_names.size()));
        fifo.pre.push_back(std::move(pre));
        fifo.post.push_back(std::move(post));
    };
    // The producer writes a 0 or a 1 into cell 0; these are the two choices that branch the
    // prefix.
    add({0}, {1});
    add({0}, {2});
    for (int i = 0; i + 1 < cells; ++i)
        for (int v = 1; v <= 2; ++v) add({3 * i + v, 3 * (i + 1)}, {3 * i, 3 * (i + 1) + v});
    // The last cell is emptied by consuming its bit, whichever value it holds.
    for (int v = 1; v <= 2; ++v) add({3 * (cells - 1) + v}, {3 * (cells - 1)});
    check(fifo, "fifo");
    // At least one list must grow beyond 100 configurations so that the order is tested at scale.
    EXPECT_GT(most, 100u);
}
