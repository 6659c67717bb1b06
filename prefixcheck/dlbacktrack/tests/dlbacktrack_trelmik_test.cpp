// The main road end to end: trelmik writes the prefix of a random 1-safe net
// as ".mci" and ".unf", dlbacktrack decides it; the verdict must be the
// explorer's and every witness, fired in event order, must end in a dead
// marking of the net.  Both files are decided in the test's process, and by
// the program itself on every fourth net.  Skipped while trelmik is not
// built.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <utility>

#include "dlbacktrack_driver.h"
#include "petri_test.h"
#include "prefixfile.h"

using testsupport::run;
using testsupport::shell_quote;

namespace {

const std::string kBin = VOS_BIN_DIR;

bool have_trelmik() {
    struct stat st;
    return ::stat((kBin + "/trelmik").c_str(), &st) == 0;
}

// The ERV loop (-@) is used on every second net once trelmik offers it.
const std::string& second_loop() {
    static const std::string option = [] {
        testsupport::TempDir dir;
        testsupport::TestNet net = testsupport::random_safe_net(1);
        testsupport::write_vos(net, dir.file("p.ll_net"));
        auto r = run("cd " + shell_quote(dir.path()) + " && " + shell_quote(kBin + "/trelmik") +
                     " -@ -m=p p.ll_net");
        return std::string(r.exit_code == 0 ? "-@" : "");
    }();
    return option;
}

// Options of trelmik tried in turn: the default run, no conditions behind
// cut-offs, no maximal configurations, and the second unfolding loop.
std::string options_for(std::uint64_t seed) {
    switch (seed % 4) {
    case 1: return "-C";
    case 2: return "-c";
    case 3: return second_loop();
    default: return "";
    }
}

struct Answer {
    bool parsed = false;
    bool deadlock = false;
    bool every = false;
    std::vector<std::string> labels;   // of the witness events, in printed order
};

// Reads "TRUE", "FALSE - EVERY" or "FALSE" followed by items "E<n>(label)"
// separated by ", " or ",\n  " and closed by ".\n\n".
Answer parse(const std::string& out) {
    Answer a;
    if (out.rfind("TRUE\n", 0) == 0) {
        a.parsed = true;
        return a;
    }
    if (out.rfind("FALSE - EVERY\n", 0) == 0) {
        a.parsed = a.deadlock = a.every = true;
        return a;
    }
    if (out.rfind("FALSE\n", 0) != 0) return a;
    std::size_t end = out.find(".\n\n");
    if (end == std::string::npos) return a;
    std::string items = out.substr(6, end - 6);
    std::size_t pos = 0;
    while (pos < items.size()) {
        std::size_t open = items.find('(', pos), close = items.find(')', open);
        if (open == std::string::npos || close == std::string::npos) return a;
        a.labels.push_back(items.substr(open + 1, close - open - 1));
        pos = close + 1;
        while (pos < items.size() && (items[pos] == ',' || items[pos] == ' ' || items[pos] == '\n'))
            ++pos;
    }
    a.parsed = a.deadlock = true;
    return a;
}

// `sizes`, when given, gains the events and cut-offs of the ".mci" prefix.
void road(const testsupport::TestNet& net, std::uint64_t seed, const std::string& loop_option,
          int& deadlocks, std::pair<std::uint64_t, std::uint64_t>* sizes = nullptr) {
    testsupport::StateSpace ss = testsupport::explore(net);
    ASSERT_TRUE(ss.complete);
    const bool expected = testsupport::has_deadlock(ss);
    deadlocks += expected;
    testsupport::TempDir dir;
    const std::string ll = dir.file("n.ll_net");
    ASSERT_TRUE(testsupport::write_vos(net, ll));
    auto t = run("cd " + shell_quote(dir.path()) + " && " + shell_quote(kBin + "/trelmik") + " " +
                 loop_option + " -m=n -u=n n.ll_net");
    ASSERT_EQ(t.exit_code, 0) << "seed " << seed << ": " << t.err;
    for (const std::string file : {"n.mci", "n.unf"}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + loop_option + " " + file);
        const std::string path = dir.file(file);
        const dlbacktrack::PrefixGraph prefix =
            file == "n.mci" ? prefixfile::read_mci(path) : prefixfile::read_unf(path);
        if (sizes && file == "n.mci") {
            sizes->first += prefix.events;
            for (std::uint32_t e = 1; e <= prefix.events; ++e) sizes->second += prefix.cutoff[e] != 0;
        }
        std::string out = dlbacktrack::result_text(prefix, dlbacktrack::check_prefix(prefix));
        if (seed % 4 == 0) {
            auto r = run(shell_quote(kBin + "/dlbacktrack") + " " + shell_quote(path));
            ASSERT_EQ(r.exit_code, 0) << r.err;
            ASSERT_EQ(r.out.substr(0, out.size()), out);
        }
        Answer a = parse(out);
        ASSERT_TRUE(a.parsed) << out;
        ASSERT_EQ(a.deadlock, expected) << out;
        if (!a.deadlock || a.every) continue;
        auto m = testsupport::replay_names(net, a.labels);
        ASSERT_TRUE(m) << "witness cannot fire: " << out;
        EXPECT_TRUE(testsupport::is_dead(net, *m)) << out;
    }
}

}  // namespace

TEST(DlbacktrackTrelmik, StateMachineNetsEndToEnd) {
    if (!have_trelmik()) GTEST_SKIP() << "trelmik is not built";
    testsupport::RandomNetParams params;
    int deadlocks = 0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        params.components = 2 + static_cast<int>(seed % 3);
        params.states_per_component = 2 + static_cast<int>(seed % 2);
        params.max_sync = 1 + static_cast<int>(seed % 3);
        road(testsupport::random_safe_net(seed, params), seed, options_for(seed), deadlocks);
    }
    EXPECT_GT(deadlocks, 3);
    EXPECT_LT(deadlocks, 21);
}

TEST(DlbacktrackTrelmik, GeneralNetsEndToEnd) {
    if (!have_trelmik()) GTEST_SKIP() << "trelmik is not built";
    testsupport::RandomNetParams params;
    params.general = true;
    int deadlocks = 0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        params.places = 4 + static_cast<int>(seed % 3);
        params.transitions = params.places + 2 + static_cast<int>(seed % 4);
        params.max_preset = 2 + static_cast<int>(seed % 2);
        road(testsupport::random_safe_net(seed, params), seed, options_for(seed), deadlocks);
    }
    EXPECT_GT(deadlocks, 0);
}

// The demo road on a net whose lock starts with two tokens.  Two processes
// take it: the first holds it until the second signals, the second takes it
// before it signals.  With both tokens no reachable marking is dead; read
// with one token the net deadlocks after a.  trelmik must stop there, so
// that dlbacktrack gets no prefix to answer on.
namespace {

// State machines of three states joined by synchronising moves, with moves
// that leave one or two machines where they were: every occurrence of such a
// move reaches a marking reached before, so most events of the prefix are
// cut-offs.  A machine moves on alone from only some of its states, so a
// net may deadlock.
testsupport::TestNet looping_machines(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const int machines = 3 + static_cast<int>(seed % 3), states = 3;
    testsupport::TestNet net;
    auto place = [&](int m, int s) { return m * states + s; };
    for (int m = 0; m < machines; ++m)
        for (int s = 0; s < states; ++s) {
            net.place_names.push_back("c" + std::to_string(m) + "s" + std::to_string(s));
            net.m0.push_back(s == 0);
        }
    auto move = [&](std::vector<int> pre, std::vector<int> post) {
        net.trans_names.push_back("t" + std::to_string(net.trans_names.size()));
        net.pre_weight.emplace_back(pre.size(), 1);
        net.post_weight.emplace_back(post.size(), 1);
        net.pre.push_back(std::move(pre));
        net.post.push_back(std::move(post));
    };
    for (int m = 0; m < machines; ++m)
        for (int s = 0; s < states; ++s)
            if (rng() % 2 != 0) move({place(m, s)}, {place(m, (s + 1) % states)});
    for (int i = 0; i < machines; ++i) {
        const int a = static_cast<int>(rng() % machines), b = (a + 1 + static_cast<int>(rng() % (machines - 1))) % machines;
        move({place(a, static_cast<int>(rng() % states)), place(b, static_cast<int>(rng() % states))},
             {place(a, static_cast<int>(rng() % states)), place(b, static_cast<int>(rng() % states))});
    }
    for (int i = 0; i < 2 * machines; ++i) {
        const int a = static_cast<int>(rng() % machines), b = (a + 1) % machines;
        std::vector<int> pre{place(a, static_cast<int>(rng() % states))};
        if (i % 4 != 0) pre.push_back(place(b, static_cast<int>(rng() % states)));
        move(pre, pre);
    }
    return net;
}

}  // namespace

// The search backtracks through many cut-offs; its verdicts must still be
// the explorer's, on the ERV prefix and on McMillan's.
TEST(DlbacktrackTrelmik, NetsWithMostlyCutoffsEndToEnd) {
    if (!have_trelmik()) GTEST_SKIP() << "trelmik is not built";
    int deadlocks = 0;
    std::pair<std::uint64_t, std::uint64_t> sizes{0, 0};
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        road(looping_machines(seed), seed, seed % 2 ? "-c" : second_loop() + " -c", deadlocks, &sizes);
        if (testing::Test::HasFatalFailure()) return;
    }
    std::printf("%llu events, %llu cut-offs, %d nets with a deadlock\n",
                static_cast<unsigned long long>(sizes.first), static_cast<unsigned long long>(sizes.second),
                deadlocks);
    EXPECT_GT(2 * sizes.second, sizes.first);
    EXPECT_GT(deadlocks, 0);
    EXPECT_LT(deadlocks, 14);
}

TEST(DlbacktrackTrelmik, StartMarkingOfTwoGivesNoVerdict) {
    if (!have_trelmik()) GTEST_SKIP() << "trelmik is not built";
    auto lock_net = [](int tokens) {
        return "VOS\nPlainNet\nFORMAT_N\nPL\n1\"i1\"M1\n2\"w1\"\n3\"i2\"M1\n4\"c2\"\n5\"j2\"\n6\"lockA\"M" +
               std::to_string(tokens) +
               "\n7\"s\"\n8\"r\"\nTR\n1\"a\"\n2\"b\"\n3\"c\"\n4\"d\"\n5\"e\"\n"
               "TP\n1<2\n2<1\n2<6\n2<8\n3<4\n4<5\n4<6\n4<7\n5<3\n"
               "PT\n1>1\n6>1\n2>2\n7>2\n3>3\n6>3\n4>4\n5>5\n8>5\nTX\n";
    };
    const struct {
        int tokens;
        int exit_code;
        const char* out;   // what the road prints first
    } cases[] = {
        {1, 0, "FALSE\nE1(a).\n"},
        {2, 101, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("lockA M" + std::to_string(c.tokens));
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::write_file(dir.file("lock.ll_net"), lock_net(c.tokens)));
        auto r = run("cd " + shell_quote(dir.path()) + " && " + shell_quote(kBin + "/trelmik") +
                     " -m=lock lock.ll_net && " + shell_quote(kBin + "/dlbacktrack") + " lock.mci");
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out);
        if (c.exit_code != 0) {
            EXPECT_EQ(r.err, "The given net is not 1-safe in place 'lockA'\n");
            EXPECT_EQ(r.out, "");
            struct stat st;
            EXPECT_NE(::stat(dir.file("lock.mci").c_str(), &st), 0) << "a prefix was written";
        }
    }
}
