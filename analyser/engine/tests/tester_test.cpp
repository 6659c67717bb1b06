// The tester of a net description (#tester) in every mode of the analyser:
// the generated successor function (the default mode) and the instance
// level with and without reductions report the same reject, deadlock,
// livelock and infinite states, checked on nets whose verdicts are known
// and on random nets against the explicit product of net and tester.
//
// One analyser serves several cases: the tester's conditions and the
// initial marking are tables that tulc writes anew, while the code of the
// net stays the same (each case checks that it does).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "enginetest.h"
#include "tulmnet.h"

using namespace enginetest;
using namespace tulmnet;

namespace {

const char kReject[] = "Reject state reached";
const char kDeadlock[] = "Deadlock reached";
const char kLivelock[] = "Livelock reached";
const char kInfinite[] = "Illegal infinite path found";

// An analyser built once in its own directory; Retable writes the tables
// of another description of the same net.
class BuiltNet {
public:
    explicit BuiltNet(const std::string& net) {
        testsupport::write_file(dir_.file("x.net"), net);
        auto build = InDir(dir_.path(), Program("tulmbuild") + " x");
        ok_ = build.exit_code == 0;
        error_ = build.err;
        code_ = Code();
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& dir() const { return dir_.path(); }

    // The tables of the description; false when tulc fails or writes other
    // code than the analyser was built from.
    bool Retable(const std::string& net) {
        testsupport::write_file(dir_.file("x.net"), net);
        auto tulc = InDir(dir_.path(), Program("tulc") + " x");
        error_ = tulc.err;
        return tulc.exit_code == 0 && Code() == code_;
    }

    // A run with the options, after the error file of an earlier one is
    // gone; `report` is whether it wrote one.
    struct Run {
        int exit = -1;
        std::string out, err;
        bool report = false;
    };
    Run Go(const std::string& options) {
        std::remove(dir_.file("x.err").c_str());
        // Small memory copies and hash for the small graphs.
        auto r = InDir(dir_.path(), "./x -m 65536 -h 61 " + options + " x");
        return {r.exit_code, r.out, r.err, !testsupport::read_file(dir_.file("x.err")).empty()};
    }

private:
    std::string Code() const {
        std::string code;
        for (const auto& [name, text] : Files(dir_.file("x.src")))
            if (name.size() > 2 && name.substr(name.size() - 2) == ".c") code += text;
        return code;
    }

    testsupport::TempDir dir_;
    bool ok_ = false;
    std::string error_, code_;
};

// The verdict of a run: the report's first line (empty for a complete
// graph) and whether it names a node or a loop.
struct Verdict {
    std::string report;
    bool loop = false;
};

Verdict Read(const BuiltNet::Run& run) {
    Verdict v;
    if (run.exit != 1 || run.out.rfind("\n", 0) != 0)
        return v;
    const std::size_t end = run.out.find('\n', 1);
    v.report = run.out.substr(1, end - 1);
    v.loop = run.out.compare(end + 1, 5, "Loop ") == 0;
    return v;
}

const char* const kModes[] = {"", "-i", "-s", "-D", "-F"};

// Checks a run of every mode: the verdict `report` (a node, or a loop for
// livelocks and infinite paths) with the error file and exit status 1, or
// a complete graph with status 0; the default mode prints what -i prints.
void EveryMode(BuiltNet& analyser, const std::string& report) {
    std::string outputs[2];
    for (const char* mode : kModes) {
        SCOPED_TRACE(std::string("mode ") + mode);
        const BuiltNet::Run run = analyser.Go(mode);
        const Verdict v = Read(run);
        EXPECT_EQ(v.report, report) << run.out << run.err;
        if (report.empty()) {
            EXPECT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(run.out.rfind("Number of nodes: ", 0), 0u) << run.out;
            EXPECT_FALSE(run.report);
        } else {
            EXPECT_EQ(run.exit, 1) << run.err;
            EXPECT_EQ(v.loop, report == kLivelock || report == kInfinite) << run.out;
            EXPECT_TRUE(run.report);
        }
        if (*mode == '\0' || std::string(mode) == "-i")
            outputs[*mode == '\0' ? 0 : 1] = run.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The tester mon: the visible a takes it from 0 to 1, b from 1 to 2, and
// e keeps it at 1 (a visible loop while p1 is marked); after a, the
// invisible c and d take a token round p2 -> p3 -> p2, or f takes it from
// p3 to p4, where it stays.
std::string TableNet(const std::string& tester, bool started = true) {
    return "#tester mon " + tester + "\n#place mon mk(<.0.>) lo(<.0.>) hi(<.3.>)\n" +
           (started ? "#place p0 mk(<. .>)\n" : "#place p0\n") +
           "#place p1\n#place p2\n#place p3\n#place p4\n"
           "#trans a\nin { p0 : <. .> ; mon : <.0.> ; }\nout { p1 : <. .> ; p2 : <. .> ; mon : <.1.> ; }\n#endtr\n"
           "#trans b\nin { p1 : <. .> ; mon : <.1.> ; }\nout { mon : <.2.> ; }\n#endtr\n"
           "#trans e\nin { p1 : <. .> ; mon : <.1.> ; }\nout { p1 : <. .> ; mon : <.1.> ; }\n#endtr\n"
           "#trans c\nin { p2 : <. .> ; }\nout { p3 : <. .> ; }\n#endtr\n"
           "#trans d\nin { p3 : <. .> ; }\nout { p2 : <. .> ; }\n#endtr\n"
           "#trans f\nin { p3 : <. .> ; }\nout { p4 : <. .> ; }\n#endtr\n";
}

}  // namespace

// Each condition of the tester where it holds and where it does not, and
// the start node in a reject or deadlock state: one verdict in every mode.
TEST(TesterVerdicts, EveryConditionInEveryMode) {
    BuiltNet analyser(TableNet(""));
    ASSERT_TRUE(analyser.ok()) << analyser.error();
    const struct {
        const char* tester;
        bool started;
        const char* report;
    } cases[] = {
        {"reject(<.2.>)", true, kReject},
        {"reject(<.3.>)", true, ""},
        {"deadlock(<.2.>)", true, kDeadlock},
        {"deadlock(<.1.>)", true, ""},
        {"livelock(<.1.>)", true, kLivelock},
        {"livelock(<.0.>)", true, ""},
        {"infinite(<.1.>)", true, kInfinite},
        {"infinite(<.2.>)", true, ""},
        {"reject(<.0.>)", true, kReject},
        {"deadlock(<.0.>)", false, kDeadlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tester) + (c.started ? "" : " without a start"));
        ASSERT_TRUE(analyser.Retable(TableNet(c.tester, c.started))) << analyser.error();
        EveryMode(analyser, c.report);
    }
}

// Precedence classes keep the default mode (the instance level refuses
// them with a tester): from the start the higher class B moves the tester
// from 0 to 2 and switches the lower class A off, then A moves it to 3
// through the firings that wait for the classes to be compared.
TEST(TesterVerdicts, PrecedenceClassesInTheDefaultMode) {
    auto net = [](const std::string& tester) {
        return "#prec A < B\n#tester mon " + tester +
               "\n#place mon mk(<.0.>) lo(<.0.>) hi(<.3.>)\n#place p1 mk(<.0.>)\n#place q1\n#place p2 mk(<.0.>)\n#place q2\n"
               "#trans ta\nin { p1 : <.0.> ; mon : <.x.> ; }\nout { q1 : <.0.> ; mon : <.x+1.> ; }\n"
               "comp { Precedence(A); Accept(); }\n#endtr\n"
               "#trans tb\nin { p2 : <.0.> ; mon : <.x.> ; }\nout { q2 : <.0.> ; mon : <.x+2.> ; }\n"
               "comp { Precedence(B); Accept(); }\n#endtr\n";
    };
    BuiltNet analyser(net(""));
    ASSERT_TRUE(analyser.ok()) << analyser.error();
    const struct {
        const char* tester;
        int exit;
        const char* out;
    } cases[] = {
        {"reject(<.2.>)", 1, "\nReject state reached\nNode 1\n"},
        {"reject(<.3.>)", 1, "\nReject state reached\nNode 2\n"},
        {"deadlock(<.3.>)", 1, "\nDeadlock reached\nNode 2\n"},
        {"reject(<.1.>) deadlock(<.2.>)", 0, "Number of nodes: 3\nNumber of arrows: 2\nNumber of terminal nodes: 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tester);
        ASSERT_TRUE(analyser.Retable(net(c.tester))) << analyser.error();
        const BuiltNet::Run run = analyser.Go("");
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        EXPECT_EQ(run.report, c.exit == 1);
        const BuiltNet::Run refused = analyser.Go("-i");
        EXPECT_EQ(refused.exit, 6);
        EXPECT_NE(refused.err.find("work on nets of one\nprecedence class"), std::string::npos) << refused.err;
    }
}

namespace {

std::uint64_t Next(std::uint64_t* state) {
    *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
    return *state >> 33;
}

// A random net beside a random tester of the values 0 to 2: a third of the
// transitions invisible, each visible one moving the tester from each value
// to none, one or two values.
struct TesterNet {
    testsupport::TestNet net;
    std::vector<bool> visible;
    Tester tester;

    explicit TesterNet(std::uint64_t seed) : net(RandomNet(seed, 5, 5, 100)) {
        std::uint64_t state = seed;
        tester.moves.resize(static_cast<std::size_t>(net.transitions()));
        for (int t = 0; t < net.transitions(); ++t) {
            visible.push_back(Next(&state) % 3 != 0);
            if (!visible.back())
                continue;
            for (int v = 0; v < 3; ++v) {
                const int first = static_cast<int>(Next(&state) % 3);
                switch (Next(&state) % 4) {
                case 0: tester.moves[t].push_back({}); break;
                case 1: tester.moves[t].push_back({first, (first + 1) % 3}); break;
                default: tester.moves[t].push_back({first}); break;
                }
            }
        }
    }

    // The description: every visible transition once per move of the
    // tester, the tester's line as given.
    std::string Text(const std::string& conditions) const {
        std::string text = "#tester mon " + conditions + "\n#place mon mk(<.0.>) lo(<.0.>) hi(<.2.>)\n" + Places(net);
        for (int t = 0; t < net.transitions(); ++t) {
            if (!visible[t]) {
                text += "#trans " + net.trans_names[t] + "\n" + Arcs(net, t) + "#endtr\n";
                continue;
            }
            for (int v = 0; v < 3; ++v)
                for (int w : tester.moves[t][v])
                    text += "#trans " + net.trans_names[t] + "_" + std::to_string(v) + "_" + std::to_string(w) + "\n" +
                            Arcs(net, t, "mon : <." + std::to_string(v) + ".> ;", "mon : <." + std::to_string(w) + ".> ;") +
                            "#endtr\n";
        }
        return text;
    }
};

// The tester's lines of the cases of each net, as the conditions of its
// values (1 reject, 2 deadlock).
const std::map<int, unsigned> kConditions[] = {
    {{1, 1}},
    {{2, 1}, {1, 2}},
    {{0, 2}, {1, 2}, {2, 2}},
    {{1, 3}, {2, 2}},
};

std::string TesterLine(const std::map<int, unsigned>& bits) {
    std::string reject, deadlock;
    for (const auto& [value, b] : bits) {
        const std::string tuple = "<." + std::to_string(value) + ".>";
        if (b & 1)
            reject += (reject.empty() ? "" : " + ") + tuple;
        if (b & 2)
            deadlock += (deadlock.empty() ? "" : " + ") + tuple;
    }
    return (reject.empty() ? "" : "reject(" + reject + ") ") + (deadlock.empty() ? "" : "deadlock(" + deadlock + ")");
}

// Random nets: the default mode reports a reject state exactly when the
// product reaches one, a deadlock exactly when it reaches a dead state
// in a deadlock state of the tester (either when it reaches both), and the
// node that the default mode names is such a state.
void RandomTesterNets(std::initializer_list<std::uint64_t> seeds) {
    std::set<std::string> seen;
    for (std::uint64_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TesterNet tn(seed);
        BuiltNet analyser(tn.Text(""));
        ASSERT_TRUE(analyser.ok()) << analyser.error() << tn.Text("");
        const Product product = ExploreWithTester(tn.net, tn.visible, tn.tester);
        auto conditions = [&](int s) {
            auto it = tn.tester.bits.find(product.states[s].second);
            return it == tn.tester.bits.end() ? 0u : it->second;
        };
        for (const auto& bits : kConditions) {
            tn.tester.bits = bits;
            SCOPED_TRACE(TesterLine(bits));
            ASSERT_TRUE(analyser.Retable(tn.Text(TesterLine(bits)))) << analyser.error();
            bool reject = false, deadlock = false;
            for (std::size_t s = 0; s < product.states.size(); ++s) {
                reject = reject || (conditions(static_cast<int>(s)) & 1);
                deadlock = deadlock || ((conditions(static_cast<int>(s)) & 2) && product.succ[s].empty());
            }
            const BuiltNet::Run run = analyser.Go("");
            const Verdict v = Read(run);
            seen.insert(v.report);
            if (v.report.empty()) {
                EXPECT_EQ(run.exit, 0) << run.out << run.err;
                EXPECT_FALSE(reject || deadlock);
                continue;
            }
            EXPECT_TRUE(v.report == kReject ? reject : v.report == kDeadlock && deadlock) << run.out;
            // The node named, read back from the graph files.
            const std::size_t at = run.out.find("\nNode ");
            ASSERT_NE(at, std::string::npos) << run.out;
            const std::size_t ordinal = std::stoul(run.out.substr(at + 6));
            const RawGraph g = ReadRaw(analyser.dir() + "/x");
            ASSERT_TRUE(g.ok) << g.error;
            ASSERT_LT(ordinal, g.nodes.size());
            const auto tokens = StateTokens(g.nodes[ordinal].contents, tn.net.places() + 1);
            ASSERT_EQ(tokens[0].size(), 1u);
            testsupport::Marking m;
            for (int p = 0; p < tn.net.places(); ++p)
                m.push_back(tokens[p + 1].empty() ? 0 : static_cast<int>(tokens[p + 1].at(0)));
            const std::pair<testsupport::Marking, int> state{m, static_cast<int>(tokens[0].begin()->first)};
            const auto found = std::find(product.states.begin(), product.states.end(), state);
            ASSERT_NE(found, product.states.end());
            const int s = static_cast<int>(found - product.states.begin());
            EXPECT_TRUE(v.report == kReject ? (conditions(s) & 1) : (conditions(s) & 2) && product.succ[s].empty());
        }
    }
    // Every verdict comes up among the cases.
    EXPECT_EQ(seen, (std::set<std::string>{"", kReject, kDeadlock}));
}

}  // namespace

TEST(TesterVerdicts, RandomNetsFirstSeeds) { RandomTesterNets({1, 2}); }
TEST(TesterVerdicts, RandomNetsSecondSeeds) { RandomTesterNets({3, 4}); }
