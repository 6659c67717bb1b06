// An interrupted and continued generation writes the same files as an
// uninterrupted one, and a seed gives the same files every time.
#include <gtest/gtest.h>

#include "enginetest.h"

using namespace enginetest;

namespace {

std::map<std::string, std::string> GraphFiles(const std::string& dir) {
    std::map<std::string, std::string> files = Files(dir);
    files.erase("x.out");
    return files;
}

TEST(EngineContinuation, InterruptedThenContinuedEqualsUninterrupted) {
    const std::vector<std::vector<std::string>> variants = {
        {"-i"}, {"-i", "-m", "0"}, {"-l"}, {"-e"}, {"-i", "-f", "-r", "77"}, {"-r", "5"}};
    for (std::size_t v = 0; v < variants.size(); ++v) {
        testsupport::RandomNetParams shape;
        shape.components = 4;
        testsupport::TestNet tn = testsupport::random_safe_net(3000 + v, shape);
        std::vector<bool> visible;
        for (int t = 0; t < tn.transitions(); ++t)
            visible.push_back(t % 2 == 0);
        ptnet::Net net = ptnet::FromTestNet(tn, visible);
        std::size_t states = testsupport::explore(tn).states.size();
        SCOPED_TRACE(variants[v][0] + " on " + std::to_string(states) + " states");
        testsupport::TempDir once, again, broken;
        Generate(net, once.file("x"), variants[v]);
        Generate(net, again.file("x"), variants[v]);
        GenerateInterrupted(net, broken.file("x"), variants[v], states / 3 + 1);
        std::map<std::string, std::string> files = GraphFiles(once.path());
        EXPECT_TRUE(files.count("x.gph") && files.count("x.aws") && files.count("x.adr"));
        EXPECT_FALSE(files.count("x.hsh"));
        EXPECT_EQ(files, GraphFiles(again.path())) << "the same run twice";
        EXPECT_EQ(files, GraphFiles(broken.path())) << "interrupted and continued";
    }
}

// The random orders of the stubborn sets draw from a term that an
// interruption keeps in the header; the finished graph's header names the
// seed of the run all the same.  A token toggles between p and q while r
// stays; the walk from the step out of p meets u, disabled for want of a
// second token in p, and draws its disabling arc.
TEST(EngineContinuation, RandomOrdersGoOnFromTheKeptTerm) {
    testsupport::TestNet tn;
    tn.place_names = {"p", "q", "r"};
    tn.trans_names = {"t", "back", "u", "stay"};
    tn.pre = {{0}, {1}, {0}, {2}};
    tn.post = {{1}, {0}, {2}, {2}};
    tn.pre_weight = {{1}, {1}, {2}, {1}};
    tn.post_weight = {{1}, {1}, {1}, {1}};
    tn.m0 = {1, 0, 1};
    const ptnet::Net net = ptnet::FromTestNet(tn);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-s", "-P", "-r", "9"}, std::vector<std::string>{"-s", "-L", "-R", "-P", "-r", "3"}}) {
        SCOPED_TRACE(options[1]);
        testsupport::TempDir once, broken;
        Generate(net, once.file("x"), options);
        GenerateInterrupted(net, broken.file("x"), options, 1);
        EXPECT_EQ(GraphFiles(once.path()), GraphFiles(broken.path()));
    }
}

// The graph files are the same whether they stay in memory copies, give
// them up part of the way (past -m), or are used directly from the start
// (-m 0): the copies and the cache of the files used directly only change
// how the bytes get there.
TEST(EngineContinuation, TheRoomOfTheCopiesLeavesTheFilesAsTheyAre) {
    const std::vector<std::vector<std::string>> variants = {{}, {"-i"}, {"-l"}, {"-e"}};
    const testsupport::TestNet tn = Toggles(9);
    std::vector<bool> visible;
    for (int t = 0; t < tn.transitions(); ++t)
        visible.push_back(t % 3 != 0);
    ptnet::Net net = ptnet::FromTestNet(tn, visible);
    SCOPED_TRACE(std::to_string(testsupport::explore(tn).states.size()) + " states");
    for (const auto& variant : variants) {
        std::map<std::string, std::string> first;
        for (const char* room : {"1000000", "0", "3000", "20000"}) {
            SCOPED_TRACE((variant.empty() ? std::string("(default)") : variant[0]) + " -m " + room);
            std::vector<std::string> options = variant;
            options.insert(options.end(), {"-m", room});
            testsupport::TempDir dir;
            Generate(net, dir.file("x"), options);
            std::map<std::string, std::string> files = GraphFiles(dir.path());
            if (first.empty()) {
                first = files;
                EXPECT_GT(files["x.aws"].size(), 20000u) << "a graph larger than the smaller rooms";
            } else {
                EXPECT_EQ(files, first);
            }
        }
    }
}

// Files far past their copies (a tiny -m: every file is used directly, its
// blocks cached) are the files of a run whose copies hold them whole, and
// gphdump lists them alike; so are they after the generation was
// interrupted with the blocks cached and continued, reading the files back.
TEST(EngineContinuation, FilesUsedDirectlyAreTheFilesOfTheCopies) {
    const std::vector<std::vector<std::string>> variants = {{}, {"-i"}, {"-l"}, {"-i", "-f"}};
    const testsupport::TestNet tn = Toggles(11);
    const std::size_t states = testsupport::explore(tn).states.size();
    std::vector<bool> visible;
    for (int t = 0; t < tn.transitions(); ++t)
        visible.push_back(t % 3 != 0);
    ptnet::Net net = ptnet::FromTestNet(tn, visible);
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.empty() ? std::string("(default)") : variant[0] + (variant.size() > 1 ? " " + variant[1] : ""));
        auto with = [&variant](const char* room) {
            std::vector<std::string> options = variant;
            options.insert(options.end(), {"-m", room});
            return options;
        };
        testsupport::TempDir whole, direct, broken;
        Generate(net, whole.file("x"), with("100000000"));
        Generate(net, direct.file("x"), with("1000"));
        GenerateInterrupted(net, broken.file("x"), with("1000"), states / 3 + 1);
        const std::map<std::string, std::string> files = GraphFiles(whole.path());
        ASSERT_GT(files.at("x.aws").size(), 65536u) << "files of more than one block";
        const testsupport::RunResult dump = Dump(whole.path(), "x");
        ASSERT_EQ(dump.exit_code, 0) << dump.err;
        for (const testsupport::TempDir* dir : {&direct, &broken}) {
            const std::string what = dir == &direct ? "used directly" : "interrupted and continued";
            EXPECT_EQ(GraphFiles(dir->path()), files) << what;
            const testsupport::RunResult other = Dump(dir->path(), "x");
            EXPECT_EQ(other.exit_code, 0) << what << other.err;
            EXPECT_EQ(other.out, dump.out) << what;
        }
    }
}

}  // namespace
