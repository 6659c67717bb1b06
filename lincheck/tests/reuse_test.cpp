// The deadlock search on nets made of a core and independent parts beside it
// (each part a place of its own with a choice of two moves, one move, or a
// cycle that never ends): the verdict must be the explorer's, and taking the
// count of a finished subtree for an equal one must change no answer, no
// count of explored vectors and no trail, in the plain search, the branching
// search and with a terminal marking.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "petri_test.h"
#include "prefix_fixture.h"
#include "problems.h"

using namespace testsupport;
using namespace vorga;
using namespace vorga_test;

namespace {

// Adds the places and transitions of `part` to `net`, their names prefixed.
void add_net(TestNet& net, const TestNet& part, const std::string& prefix) {
    const int base = net.places();
    for (int p = 0; p < part.places(); ++p) {
        net.place_names.push_back(prefix + part.place_names[p]);
        net.m0.push_back(part.m0[p]);
    }
    for (int t = 0; t < part.transitions(); ++t) {
        net.trans_names.push_back(prefix + part.trans_names[t]);
        std::vector<int> pre, post;
        for (int p : part.pre[t]) pre.push_back(base + p);
        for (int p : part.post[t]) post.push_back(base + p);
        net.pre.push_back(pre);
        net.post.push_back(post);
    }
}

// A part of kind 0 (a choice: a -> b or a -> c), 1 (one move a -> b), 2
// (a cycle a -> b -> a, never dead) or 3 (two tokens, each with a choice of
// two moves, a -> b by t or u and c -> d by v or w, and r taking b and d
// back to a and c: never dead, but the propagation alone cannot tell until
// one of the choices is made).
TestNet part_net(int kind) {
    TestNet n;
    n.place_names = {"a", "b", "c"};
    n.m0 = {1, 0, 0};
    n.trans_names = {"t", "u"};
    n.pre = {{0}, {0}};
    n.post = {{1}, {2}};
    if (kind == 1) {
        n.trans_names.pop_back();
        n.pre.pop_back();
        n.post.pop_back();
    } else if (kind == 2) {
        n.pre = {{0}, {1}};
        n.post = {{1}, {0}};
    } else if (kind == 3) {
        n.place_names = {"a", "b", "c", "d"};
        n.m0 = {1, 0, 1, 0};
        n.trans_names = {"t", "u", "v", "w", "r"};
        n.pre = {{0}, {0}, {2}, {2}, {1, 3}};
        n.post = {{1}, {1}, {3}, {3}, {0, 2}};
    }
    return n;
}

struct Answer {
    bool found = false;
    std::uint64_t explored = 0, reused = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trail;
};

// Runs the deadlock problem on the prefix in this process.
Answer solve(const std::vector<unsigned char>& mci, std::int8_t branching, const char* box, bool reuse) {
    unfolding u;
    EXPECT_TRUE(u.parse(mci));
    Settings s;
    s.mode = MODE_DEADLOCK;
    s.branching = branching;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<mc_problem> p = make_problem(u, s);
    p->reuse_subtrees = reuse;
    p->read_input(box);
    Answer a;
    a.found = p->run();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    a.explored = p->explored;
    a.reused = p->reused;
    if (a.trail.empty() && p->trail) a.trail = *p->trail;
    return a;
}

}  // namespace

TEST(IndependentParts, ReusedSubtreesChangeNoAnswerCountOrTrail) {
    std::mt19937 rng(59);
    TempDir dir;
    std::uint64_t reused = 0;
    int deadlocks = 0, free = 0;
    for (int i = 0; i < 24; ++i) {
        RandomNetParams rp;
        rp.components = 2;
        rp.states_per_component = 3;
        rp.transitions = 4 + i % 4;
        // The parts first, so that the unfolder numbers their events before
        // most of the core's; a core that never dies in one net of three,
        // so that both verdicts come.
        TestNet net;
        const int parts = 2 + i % 5;
        for (int k = 0; k < parts; ++k)
            add_net(net, part_net(static_cast<int>(rng() % 2)), "q" + std::to_string(k) + "_");
        add_net(net, random_safe_net(900 + static_cast<std::uint64_t>(i), rp), "");
        if (i % 3 == 0) add_net(net, part_net(3), "z_");
        const StateSpace ss = explore(net);
        ASSERT_TRUE(ss.complete);
        const Prefix pre = unfold_prefix(net);
        ASSERT_TRUE(pre.complete);
        const std::vector<unsigned char> mci = mci_bytes(pre);
        SCOPED_TRACE(to_vos(net));

        // The terminal marking: exit places those of a dead marking, or none.
        const std::vector<int> dead = dead_states(ss);
        std::vector<int> kind(net.places(), 0);
        for (int p = 0; p < net.places(); ++p) kind[p] = net.m0[p] ? -1 : 0;
        if (!dead.empty() && i % 2 == 0)
            for (int p = 0; p < net.places(); ++p)
                if (ss.states[dead[0]][p] && !kind[p]) kind[p] = 1;
        std::string box = "VOS\nPetriBox\nFORMAT_N\nPL\n";
        for (int p = 0; p < net.places(); ++p)
            box += std::to_string(p + 1) + "\"" + net.place_names[p] + "\"" +
                   (kind[p] < 0 ? "e" : kind[p] > 0 ? "x" : "") + "\n";
        const std::string plain = to_vos(net);
        box += plain.substr(plain.find("TR\n"));
        const std::string boxfile = dir.file("b" + std::to_string(i) + ".ll_net");
        ASSERT_TRUE(write_file(boxfile, box));
        auto terminal = [&](const Marking& m) {
            for (int p = 0; p < net.places(); ++p)
                if ((kind[p] > 0) != (m[p] > 0)) return false;
            return true;
        };

        for (int run = 0; run < 3; ++run) {
            const std::int8_t branching = run == 1 ? 1 : -1;
            const char* data = run == 2 ? boxfile.c_str() : nullptr;
            SCOPED_TRACE("run " + std::to_string(run));
            const Answer with = solve(mci, branching, data, true), without = solve(mci, branching, data, false);
            auto target = [&](const Marking& m) { return is_dead(net, m) && !(run == 2 && terminal(m)); };
            EXPECT_EQ(with.found, reachable(ss, target));
            EXPECT_EQ(with.found, without.found);
            EXPECT_EQ(with.explored, without.explored);
            EXPECT_EQ(with.trail, without.trail);
            EXPECT_EQ(without.reused, 0u);
            reused += with.reused;
            (with.found ? deadlocks : free) += 1;
            if (with.found) {
                std::vector<std::string> names;
                for (const auto& step : with.trail) names.push_back(pre.transitions[step.second - 1]);
                const std::optional<Marking> m = replay_names(net, names);
                ASSERT_TRUE(m.has_value());
                EXPECT_TRUE(target(*m));
            }
        }
    }
    // Both verdicts came, and subtrees were taken over.
    EXPECT_GT(deadlocks, 0);
    EXPECT_GT(free, 0);
    EXPECT_GT(reused, 0u);
}

// A core that never dies beside n parts with a choice each: the search meets
// the core's events (numbered after the parts' by the unfolder) once per
// combination of the parts' choices unless it takes finished subtrees over.  The count is
// the same either way; with the reuse, the subtrees taken over grow with n,
// not with 2^n.
TEST(IndependentParts, CoreBesideManyChoicesIsExploredOnce) {
    std::vector<std::uint64_t> hits;
    for (int n : {4, 8, 12}) {
        TestNet net;
        for (int k = 0; k < n; ++k) add_net(net, part_net(0), "q" + std::to_string(k) + "_");
        add_net(net, part_net(3), "z_");
        const std::vector<unsigned char> mci = mci_bytes(unfold_prefix(net));
        const Answer with = solve(mci, -1, nullptr, true), without = solve(mci, -1, nullptr, false);
        EXPECT_FALSE(with.found);
        EXPECT_EQ(with.explored, without.explored) << n;
        EXPECT_GT(without.explored, std::uint64_t(1) << n) << n;
        hits.push_back(with.reused);
    }
    EXPECT_GT(hits[0], 0u);
    EXPECT_LE(hits[2], 4 * hits[0]);  // linear in n, far below 2^8 times
}
