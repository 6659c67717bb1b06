// #verify under symmetries: on nets of identical processes, a formula about
// some of them gets the verdict of the full graph with -S and -M too.  The
// group then keeps every place that the formula reads where it is; the
// processes that the formula does not mention may still be exchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enginetest.h"
#include "tulmnet.h"

using namespace tulmnet;

namespace {

std::string Transition(const std::string& name, const std::vector<std::string>& in,
                       const std::vector<std::string>& out) {
    std::string text = "#trans " + name + "\nin  {";
    for (const std::string& p : in) text += " " + p + " : <. .> ;";
    text += " }\nout {";
    for (const std::string& p : out) text += " " + p + " : <. .> ;";
    return text + " }\n#endtr\n";
}

// n processes idle -> want -> crit -> idle around one lock.
std::string Mutex(int n) {
    std::string net = "#place lock mk(<. .>)\n";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        net += "#place idle" + k + " mk(<. .>)\n#place want" + k + "\n#place crit" + k + "\n";
        net += Transition("ask" + k, {"idle" + k}, {"want" + k});
        net += Transition("enter" + k, {"want" + k, "lock"}, {"crit" + k});
        net += Transition("leave" + k, {"crit" + k}, {"idle" + k, "lock"});
    }
    return net;
}

// n philosophers round a table, each taking the left fork and then the
// right one (so that they may all hold their left forks and starve).
std::string Philosophers(int n) {
    std::string net;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        net += "#place think" + k + " mk(<. .>)\n#place left" + k + "\n#place eat" + k + "\n#place fork" + k +
               " mk(<. .>)\n";
    }
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i), right = std::to_string(i % n + 1);
        net += Transition("takeleft" + k, {"think" + k, "fork" + k}, {"left" + k});
        net += Transition("takeright" + k, {"left" + k, "fork" + right}, {"eat" + k});
        net += Transition("release" + k, {"eat" + k}, {"think" + k, "fork" + k, "fork" + right});
    }
    return net;
}

// Peterson's algorithm for two processes: idle -> set (flag up) -> wait
// (turn to the other) -> crit (the other's flag down, or my turn) -> idle.
std::string Peterson() {
    std::string net;
    for (const char* p : {"idle1", "set1", "wait1", "crit1", "idle2", "set2", "wait2", "crit2", "flag1", "flag2",
                          "nflag1", "nflag2", "turn1", "turn2"}) {
        const std::string name = p;
        const bool marked = name.rfind("idle", 0) == 0 || name.rfind("nflag", 0) == 0 || name == "turn1";
        net += "#place " + name + (marked ? " mk(<. .>)" : "") + "\n";
    }
    for (int i = 1; i <= 2; ++i) {
        const std::string k = std::to_string(i), j = std::to_string(3 - i);
        net += Transition("req" + k, {"idle" + k, "nflag" + k}, {"set" + k, "flag" + k});
        net += Transition("givea" + k, {"set" + k, "turn" + k}, {"wait" + k, "turn" + j});
        net += Transition("giveb" + k, {"set" + k, "turn" + j}, {"wait" + k, "turn" + j});
        net += Transition("entera" + k, {"wait" + k, "nflag" + j}, {"crit" + k, "nflag" + j});
        net += Transition("enterb" + k, {"wait" + k, "turn" + k}, {"crit" + k, "turn" + k});
        net += Transition("leave" + k, {"crit" + k, "flag" + k}, {"idle" + k, "nflag" + k});
    }
    return net;
}

bool Violated(const testsupport::RunResult& r) {
    return r.out.find("Illegal infinite path found") != std::string::npos;
}

struct Case {
    std::string name, net, formula;
    bool holds;
    // Whether a symmetry that keeps the formula's places remains.
    bool groupLeft;
};

// Each case builds an analyser of its own: they run as separate test cases,
// in parallel.
class VerifySymmetries : public ::testing::TestWithParam<int> {};

TEST_P(VerifySymmetries, VerdictOfTheFullGraphUnderEveryGroup) {
    const Case cases[] = {
        // Process 1 may stay idle for ever while the other goes round; the
        // group that maps crit1 onto crit2 once hid that loop.
        {"peterson", Peterson(), "eventually card(crit1) > 0", false, false},
        {"peterson", Peterson(), "henceforth (card(crit1) + card(crit2) <= 1)", true, false},
        {"mutex", Mutex(3), "eventually card(crit1) > 0", false, true},
        {"mutex", Mutex(3), "henceforth (card(crit1) + card(crit2) <= 1)", true, false},
        {"philosophers", Philosophers(3), "eventually card(eat1) > 0", false, false},
        {"philosophers", Philosophers(3), "henceforth (card(eat1) + card(eat2) <= 1)", true, false},
    };
    {
        const Case& c = cases[GetParam()];
        SCOPED_TRACE(c.name + ": " + c.formula);
        testsupport::TempDir dir;
        Built full = BuildAndRun(dir.path(), "x", c.net + "#verify " + c.formula + ";\n");
        ASSERT_EQ(full.build.exit_code, 0) << full.build.out << full.build.err;
        EXPECT_EQ(full.run.exit_code, c.holds ? 0 : 1) << full.run.out << full.run.err;
        EXPECT_EQ(Violated(full.run), !c.holds) << full.run.out;
        for (const char* options : {"-S", "-M", "-S -i"}) {
            SCOPED_TRACE(options);
            std::remove((dir.path() + "/x.err").c_str());
            auto r = InDir(dir.path(), std::string("./x ") + options + " x");
            EXPECT_EQ(r.exit_code, full.run.exit_code) << r.out << r.err;
            EXPECT_EQ(Violated(r), Violated(full.run)) << r.out;
            // The group that is left: process 1 (and 2) stay, the others
            // may still be exchanged.
            const bool some = r.out.find("non-identity place mappings in symmetries") != std::string::npos;
            EXPECT_EQ(some, c.groupLeft) << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifySymmetries, ::testing::Range(0, 6));

// Without #verify the same nets keep their whole group.
TEST(VerifySymmetriesWithout, NetsWithoutFormulaKeepTheirGroup) {
    testsupport::TempDir dir;
    Built b = BuildAndRun(dir.path(), "x", Mutex(3), "", "-S");
    ASSERT_EQ(b.build.exit_code, 0) << b.build.err;
    EXPECT_EQ(b.run.exit_code, 0) << b.run.err;
    EXPECT_NE(b.run.out.find("\n5 non-identity place mappings in symmetries\n"), std::string::npos) << b.run.out;
}

}  // namespace
