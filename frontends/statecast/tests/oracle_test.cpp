// Random IF systems: statecast's net, expanded by flatnet and explored,
// against a direct interpreter of the systems (if_oracle.h).
#include <gtest/gtest.h>

#include <memory>

#include "if_oracle.h"
#include "pipeline.h"

namespace statecast_test {
namespace {

// The net of the system against the interpreter's states and deadlock
// verdict; the run, or null when the net's state space was too large to
// compare.
std::unique_ptr<Run> agrees(std::uint64_t seed, const OSystem& sys, const OracleResult& expected) {
    std::string text = if_text(sys);
    auto r = pipeline(text, "-DP2", 400000);
    EXPECT_EQ(r->statecast.exit_code, 0) << "seed " << seed << "\n" << text << r->statecast.err;
    EXPECT_EQ(r->flatnet.exit_code, 0) << "seed " << seed << "\n" << text << r->flatnet.err;
    if (!r->expanded || !r->space.complete) return nullptr;
    EXPECT_TRUE(r->space.safe) << "seed " << seed;
    std::set<std::string> got = net_states(sys, *r);
    EXPECT_EQ(got, expected.states) << "seed " << seed << "\n" << text;
    EXPECT_EQ(testsupport::has_deadlock(r->space), expected.deadlock) << "seed " << seed << "\n" << text;
    // A dead marking is the end (exactly the exit places) where the system
    // has ended, and any other where it got stuck.
    EXPECT_EQ(r->ends(), expected.ends) << "seed " << seed << "\n" << text;
    EXPECT_EQ(r->gets_stuck(), expected.stuck) << "seed " << seed << "\n" << text;
    return r;
}

class StatecastOracle : public testing::TestWithParam<int> {};

// Outputs straight into the queues.  Three systems per entry, so that each
// entry stays short under the sanitizers; the seeds 0..14 over all entries.
TEST_P(StatecastOracle, NetAgreesWithTheInterpreter) {
    int compared = 0;
    for (int k = 0; k < 3; ++k) {
        std::uint64_t seed = static_cast<std::uint64_t>(GetParam() * 3 + k);
        OSystem sys = random_system(seed);
        OracleResult expected = interpret(sys);
        if (expected.states.size() > 3000) continue;  // keep the explorer small
        if (agrees(seed, sys, expected)) ++compared;
    }
    EXPECT_GE(compared, 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StatecastOracle, testing::Range(0, 5));

// Outputs over peer, unicast and multicast routes, also of signals that
// their route was not declared with.  The interpreter picks from the
// entry's seeds one system that reaches an output its route does not carry
// and two that send a signal over a route; only those go through the road.
class StatecastOracleRoutes : public testing::TestWithParam<int> {};

TEST_P(StatecastOracleRoutes, NetAgreesWithTheInterpreter) {
    int undeclared = 0, routed = 0;
    const std::uint64_t first = static_cast<std::uint64_t>(GetParam()) * 1000;
    for (std::uint64_t seed = first; seed < first + 500 && (undeclared < 1 || routed < 2); ++seed) {
        OSystem sys = random_system(seed, true);
        OracleResult expected = interpret(sys);
        if (expected.states.size() > 3000) continue;
        bool wanted = (expected.undeclared && undeclared < 1) || (expected.routed && routed < 2);
        if (!wanted || !agrees(seed, sys, expected)) continue;
        undeclared += expected.undeclared;
        routed += expected.routed;
    }
    EXPECT_GE(undeclared, 1);
    EXPECT_GE(routed, 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StatecastOracleRoutes, testing::Range(0, 5));

// Systems that can end, with and without routes: besides the states, the
// net's end (exactly its exit places marked) must be reachable and every
// other dead marking must be one where the interpreter is stuck; and vorga
// -d, given the expanded net, must find a deadlock exactly where the
// interpreter gets stuck.  Each entry takes two such systems from its seeds.
class StatecastOracleEnds : public testing::TestWithParam<int> {};

TEST_P(StatecastOracleEnds, TheEndIsExactlyTheExitPlaces) {
    int compared = 0;
    const std::uint64_t first = 5000 + static_cast<std::uint64_t>(GetParam()) * 1000;
    for (std::uint64_t seed = first; seed < first + 500 && compared < 2; ++seed) {
        OSystem sys = random_system(seed, seed % 2 == 1);
        OracleResult expected = interpret(sys);
        if (!expected.ends || expected.states.size() > 3000) continue;
        auto r = agrees(seed, sys, expected);
        if (!r) continue;
        const std::string cd = "cd " + testsupport::shell_quote(r->dir.path()) + " && " + VOS_BIN_DIR;
        auto t = testsupport::run(cd + "/trelmik -m=spec spec.ll_net");
        ASSERT_EQ(t.exit_code, 0) << t.err;
        auto v = testsupport::run(cd + "/vorga -d spec.ll_net spec.mci");
        ASSERT_EQ(v.exit_code, 0) << v.err;
        EXPECT_EQ(v.out.find("the system has a deadlock") != std::string::npos, expected.stuck)
            << "seed " << seed << "\n" << if_text(sys) << v.out;
        ++compared;
    }
    EXPECT_EQ(compared, 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StatecastOracleEnds, testing::Range(0, 3));

}  // namespace
}  // namespace statecast_test
