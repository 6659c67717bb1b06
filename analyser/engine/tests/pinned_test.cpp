// Every count, report, exit status, gphdump listing and graph file of the
// analysers of the engine's test nets and of small models of the bench
// (bench/spinmodels.py, bench/spinnatural.py; with #verify formulas that
// hold and fail, and with a tester) in the main modes and reductions,
// pinned: a change of the engine
// or of the run-time layer that is meant to leave the results alone (a
// faster path to the same files) must give the same digests.  The table
// comes from pinned.py, run on the build whose results it pins; rows change
// only where a result is meant to change.
//
// A generation interrupted and continued with -c gives the graph files of
// the uninterrupted one: the binary is linked with the code of
// philosophers8.net, so that the generation is stopped after a given
// number of nodes in a forked child, as an interrupt would stop it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "enginemain.h"
#include "petri_test.h"

extern "C" void __lsan_disable() __attribute__((weak));

namespace {

using testsupport::read_file;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_file;

struct Pinned {
    const char* net;
    const char* mode;  // runs in one directory, separated by ";"
    int code;          // exit status of the first run
    long nodes, arrows;  // its counts, -1 where it reports none
    std::uint64_t digest;
};

// clang-format off
const Pinned kPinned[] = {
    {"counter", "", 0, 4, 6, 0xA691783D10971E44ULL},
    {"counter", "-i", 0, 4, 6, 0x5BB7C6EF3A496B98ULL},
    {"counter", "-m 0", 0, 4, 6, 0xA691783D10971E44ULL},
    {"counter", " ; -C", 0, 4, 6, 0x982C951AC9161FCCULL},
    {"letset", "", 0, 8, 12, 0x581F8C7B7C8BC913ULL},
    {"letset", "-i", 0, 8, 12, 0xDA32A7BFEC2B5BD2ULL},
    {"letset", "-m 0", 0, 8, 12, 0x581F8C7B7C8BC913ULL},
    {"letset", " ; -C", 0, 8, 12, 0x8A34E36848EDD3B4ULL},
    {"files", "", 0, 36, 72, 0x427A8EB96EE8FEFBULL},
    {"files", "-i", 6, -1, -1, 0x835A832B38B2A981ULL},
    {"files", "-m 0", 0, 36, 72, 0x427A8EB96EE8FEFBULL},
    {"files", " ; -C", 0, 36, 72, 0xB5BCE78C760FCE3EULL},
    {"semaphore", "", 0, 5, 7, 0xD541EEE764E2D72BULL},
    {"semaphore", "-i", 0, 5, 7, 0xD541EEE764E2D72BULL},
    {"semaphore", "-m 0", 0, 5, 7, 0xD541EEE764E2D72BULL},
    {"semaphore", " ; -C", 0, 5, 7, 0x13B6E9B903485982ULL},
    {"philosophers8", "", 0, 1154, 5968, 0xB60EC9F4BBEFEF6DULL},
    {"philosophers8", "-i", 0, 1154, 5968, 0x3A77C5E36EFB8B41ULL},
    {"philosophers8", "-s", 0, 114, 176, 0x6194F94E8DFDBB15ULL},
    {"philosophers8", "-l", 0, 1154, 4458, 0x37D2001E5ABCDF89ULL},
    {"philosophers8", "-e", 0, 1146, 5960, 0x643039323BB2EBF6ULL},
    {"philosophers8", "-f", 0, 1154, 5968, 0xCF53F9DE937BF8F2ULL},
    {"philosophers8", "-m 0", 0, 1154, 5968, 0xB60EC9F4BBEFEF6DULL},
    {"philosophers8", "-i -m 65536", 0, 1154, 5968, 0x0D67CF0B788A5302ULL},
    {"philosophers8", "-h 61", 0, 1154, 5968, 0x91C117CB70C182E3ULL},
    {"philosophers8", " ; -C", 0, 1154, 5968, 0xC833AAA1E006B7BCULL},
    {"ring7", "", 0, 1344, 5824, 0xF5C00D0C4B33E14DULL},
    {"ring7", "-i", 0, 1344, 5824, 0x6AE64131E4BF0A4BULL},
    {"ring7", "-s", 0, 21, 28, 0xE25A12C339494109ULL},
    {"ring7", "-m 0", 0, 1344, 5824, 0xF5C00D0C4B33E14DULL},
    {"ring7", "-i -m 65536", 0, 1344, 5824, 0x7E1B517AEB4AC872ULL},
    {"ring7", " ; -C", 0, 1344, 5824, 0x3D051C2087E9C1B3ULL},
    {"buffer3", "", 0, 969, 4896, 0x978E13DEF2B5B0E4ULL},
    {"buffer3", "-i", 0, 969, 4896, 0xD73B30658D9731D4ULL},
    {"buffer3", "-s", 0, 17, 32, 0xABFDEEE25844B14FULL},
    {"buffer3", "-m 0", 0, 969, 4896, 0x978E13DEF2B5B0E4ULL},
    {"buffer3", "-i -m 65536", 0, 969, 4896, 0x7AB7DD830880DE30ULL},
    {"buffer3", " ; -C", 0, 969, 4896, 0x5CAC5E7C26F1D2A0ULL},    {"filter4", "", 0, 9272, 25792, 0x2630792462F22E40ULL},
    {"filter4", "-i", 0, 9272, 25792, 0x2DD0A9B0E5621CCEULL},
    {"filter4", "-s", 0, 9248, 24880, 0x93608C40F04782F1ULL},
    {"filter4", "-L", 0, 9248, 24880, 0x93608C40F04782F1ULL},
    {"filter4", "-D", 0, 9248, 24880, 0x71668A54875C24F6ULL},
    {"filter4", "-m 0", 0, 9272, 25792, 0x2630792462F22E40ULL},
    {"filter4", "-i -m 65536", 0, 9272, 25792, 0x95A94CC462AFDD23ULL},
    {"filter4", " ; -C", 0, 9272, 25792, 0x90813D93FF4ECB93ULL},
    {"filter4", "-T", 0, 9248, 24880, 0x71668A54875C24F6ULL},
    {"filter4", "-F", 0, 9248, 24880, 0xE1EEF305AD8EAC32ULL},
    {"filter4", "-s -R -r 7", 0, 9248, 24880, 0xB51C449B66E6B22DULL},
    {"filter4", "-h 61", 0, 9272, 25792, 0x49F08C63EF772928ULL},
    {"leader6", "", 0, 9399, 35552, 0xE6D436EA78EC999BULL},
    {"leader6", "-i", 0, 9399, 35552, 0xF3E21A09B9435F9FULL},
    {"leader6", "-s", 0, 65, 64, 0xD8F9FF531D07F1A9ULL},
    {"leader6", "-L", 0, 65, 64, 0xD8F9FF531D07F1A9ULL},
    {"leader6", "-D", 0, 65, 64, 0xFD775C82FF2BBBE1ULL},
    {"leader6", "-m 0", 0, 9399, 35552, 0xE6D436EA78EC999BULL},
    {"leader6", "-i -m 65536", 0, 9399, 35552, 0x9F5FC1E85A87F1D9ULL},
    {"leader6", " ; -C", 0, 9399, 35552, 0x6BE44109052B50C0ULL},
    {"pipeline4", "", 0, 3888, 15552, 0x850CC1592C5720CAULL},
    {"pipeline4", "-i", 0, 3888, 15552, 0x7E58FF339214D581ULL},
    {"pipeline4", "-s", 0, 71, 71, 0x698F355C95E762C7ULL},
    {"pipeline4", "-L", 0, 71, 71, 0x698F355C95E762C7ULL},
    {"pipeline4", "-D", 0, 10, 10, 0xF623C33C4A6B9043ULL},
    {"pipeline4", "-m 0", 0, 3888, 15552, 0x850CC1592C5720CAULL},
    {"filter3v", "", 0, 419, 949, 0xEC23C6F11AED51B1ULL},
    {"filter3v", "-i", 0, 419, 949, 0xEC23C6F11AED51B1ULL},
    {"filter3v", "-s", 0, 419, 949, 0x81C9897380B170B4ULL},
    {"filter3v", "-L", 0, 419, 949, 0x81C9897380B170B4ULL},
    {"filter3v", "-D", 0, 419, 949, 0xB029D73FB6D14FF2ULL},
    {"filter3v", "-m 0", 0, 419, 949, 0xEC23C6F11AED51B1ULL},
    {"filter3f", "", 1, -1, -1, 0x4DE9CA775F638C61ULL},
    {"filter3f", "-i", 1, -1, -1, 0x4DE9CA775F638C61ULL},
    {"filter3f", "-s", 1, -1, -1, 0x231F39ECFDDE03E3ULL},
    {"filter3f", "-D", 1, -1, -1, 0xBFB8B1F7DB9BD5A8ULL},
    {"leader6t", "", 0, 9399, 35552, 0x99A3F26F58C4D2D5ULL},
    {"leader6t", "-i", 0, 9399, 35552, 0x86D5687A0C01BF40ULL},
    {"leader6t", "-s", 0, 9399, 35552, 0xD6CE3D186E2FA280ULL},
    {"leader6t", "-L", 0, 9399, 35552, 0xD6CE3D186E2FA280ULL},
    {"leader6t", "-D", 0, 65, 64, 0x9296030ECE53A45AULL},
    {"leader6t", "-T", 0, 65, 64, 0x9296030ECE53A45AULL},
    {"leader6t", "-m 0", 0, 9399, 35552, 0x99A3F26F58C4D2D5ULL},
};
// clang-format on

const char* const kSuffixes[] = {"gph", "aws", "adr", "hsh", "stk", "err", "lts", "phg"};

// FNV-1a over parts, each preceded by its length.
struct Digest {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void Bytes(const std::string& data) {
        for (unsigned char c : data)
            h = (h ^ c) * 0x100000001B3ull;
    }
    void Part(const std::string& data) {
        Bytes(std::to_string(data.size()) + ":");
        Bytes(data);
    }
};

std::string Analyser(const std::string& net) {
    return std::string(TULM_NETS_DIR) + "/tulm_" + net + "/" + net;
}

testsupport::RunResult RunIn(const std::string& dir, const std::string& command) {
    return testsupport::run("cd " + shell_quote(dir) + " && TULMPATH=" + shell_quote(TULM_SOURCE_PATH) +
                            " ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + command);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::map<std::string, std::string> GraphFiles(const std::string& dir, const std::string& net) {
    std::map<std::string, std::string> files;
    for (const char* suffix : kSuffixes)
        if (Exists(dir + "/" + net + "." + suffix))
            files[suffix] = read_file(dir + "/" + net + "." + suffix);
    return files;
}

long Count(const std::string& out, const char* what) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(std::string("Number of ") + what + ": (\\d+)")))
        return -1;
    return std::stol(m[1]);
}

void CheckNet(const std::string& net) {
    int cases = 0;
    for (const Pinned& p : kPinned) {
        if (p.net != net)
            continue;
        ++cases;
        SCOPED_TRACE(net + " '" + p.mode + "'");
        TempDir dir;
        write_file(dir.file(net + ".dat"), read_file(Analyser(net) + ".dat"));
        Digest digest;
        std::vector<testsupport::RunResult> runs;
        std::vector<std::string> steps(1);
        for (const char* c = p.mode; *c != 0; ++c)
            if (*c == ';')
                steps.emplace_back();
            else
                steps.back() += *c;
        for (const std::string& step : steps) {
            runs.push_back(RunIn(dir.path(), shell_quote(Analyser(net)) + " " + step + " " + net));
            const testsupport::RunResult& r = runs.back();
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
            digest.Part(std::to_string(r.exit_code));
            digest.Part(r.out);
            digest.Part(r.err);
        }
        testsupport::RunResult dump = RunIn(dir.path(), shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " " + net);
        digest.Part(std::to_string(dump.exit_code));
        digest.Part(dump.out);
        const std::map<std::string, std::string> files = GraphFiles(dir.path(), net);
        for (const char* suffix : kSuffixes) {
            digest.Part(suffix);
            digest.Part(files.count(suffix) ? files.at(suffix) : "-");
        }
        EXPECT_EQ(runs[0].exit_code, p.code) << runs[0].err;
        EXPECT_EQ(Count(runs[0].out, "nodes"), p.nodes);
        EXPECT_EQ(Count(runs[0].out, "arrows"), p.arrows);
        EXPECT_EQ(digest.h, p.digest) << "output:\n" << runs[0].out << runs[0].err << "\ngphdump:\n"
                                      << dump.out.substr(0, 2000);
    }
    EXPECT_GT(cases, 0);
}

TEST(PinnedResults, EngineTestNets) {
    for (const char* net : {"counter", "letset", "files", "semaphore"})
        CheckNet(net);
}

TEST(PinnedResults, Philosophers) { CheckNet("philosophers8"); }
TEST(PinnedResults, Ring) { CheckNet("ring7"); }
TEST(PinnedResults, Buffer) { CheckNet("buffer3"); }
TEST(PinnedResults, FilterLock) { CheckNet("filter4"); }
TEST(PinnedResults, LeaderElection) { CheckNet("leader6"); }
TEST(PinnedResults, Pipeline) { CheckNet("pipeline4"); }
TEST(PinnedResults, VerifyHolds) { CheckNet("filter3v"); }
TEST(PinnedResults, VerifyFails) { CheckNet("filter3f"); }
TEST(PinnedResults, Tester) { CheckNet("leader6t"); }

// The engine main of philosophers8.net in a forked child working in dir:
// the generation with the options stopped after `nodes` nodes and closed
// for a continuation.  The child's exit status.
int Interrupted(const std::string& dir, const std::string& options, unsigned long nodes) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (__lsan_disable)
            __lsan_disable();
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        setenv("TULMPATH", TULM_SOURCE_PATH, 1);
        IoInit();
        std::istringstream in("philosophers8 " + options + " philosophers8");
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        engine::Options o;
        std::string error;
        if (!engine::ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error))
            _exit(98);
        engine::Start(o);
        engine::Generate(nodes);
        engine::Interrupt();
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PinnedResults, InterruptedAndContinuedGivesTheSameGraph) {
    const std::string net = "philosophers8";
    const struct {
        const char* options;
        unsigned long nodes;
    } cases[] = {{"", 1}, {"-i -m 65536", 1000}, {"-m 0", 300}};
    for (const auto& c : cases) {
        const std::string options = c.options;
        const unsigned long nodes = c.nodes;
        {
            SCOPED_TRACE("'" + options + "' interrupted after " + std::to_string(nodes) + " nodes");
            TempDir whole, part;
            for (const TempDir* d : {&whole, &part})
                write_file(d->file(net + ".dat"), read_file(Analyser(net) + ".dat"));
            testsupport::RunResult full = RunIn(whole.path(), shell_quote(Analyser(net)) + " " + options + " " + net);
            ASSERT_EQ(full.exit_code, 0) << full.err;
            ASSERT_EQ(Interrupted(part.path(), options, nodes), 0);
            ASSERT_TRUE(Exists(part.file(net + ".hsh"))) << "an unfinished graph";
            testsupport::RunResult cont =
                RunIn(part.path(), shell_quote(Analyser(net)) + " -c " + options + " " + net);
            EXPECT_EQ(cont.exit_code, 0) << cont.err;
            EXPECT_EQ(cont.out, full.out);
            EXPECT_EQ(GraphFiles(part.path(), net), GraphFiles(whole.path(), net));
            testsupport::RunResult dumps[2];
            int k = 0;
            for (const TempDir* d : {&whole, &part})
                dumps[k++] = RunIn(d->path(), shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " " + net);
            EXPECT_EQ(dumps[0].out, dumps[1].out);
        }
    }
}

}  // namespace
