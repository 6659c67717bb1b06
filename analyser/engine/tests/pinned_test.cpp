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

// Declared weak so that the address is null when no LeakSanitizer runtime is linked; the forked
// child tests it before calling.
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

using testsupport::read_file;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_file;

// One pinned case: a net run with the given options in a fresh directory, then hashed together
// with its gphdump listing and graph files into digest.
struct Pinned {
    const char* net;
    // " ; -C" splits into two steps, " " and " -C": a plain run, then a second run on the files
    // the first one left.
    const char* mode;  // runs in one directory, separated by ";"
    // Later steps are checked only through the digest.
    int code;          // exit status of the first run
    // Parsed by Count from the "Number of nodes: N" and "Number of arrows: N" lines of the first
    // run's stdout.
    long nodes, arrows;  // its counts, -1 where it reports none
    std::uint64_t digest;
};

// clang-format off
const Pinned kPinned[] = {
    {"counter", "", 0, 4, 6, 0x5071FBA0F5F899F0ULL},
    {"counter", "-i", 0, 4, 6, 0xE2436090431E2C14ULL},
    {"counter", "-m 0", 0, 4, 6, 0x5071FBA0F5F899F0ULL},
    {"counter", " ; -C", 0, 4, 6, 0xD655A3FD6C719178ULL},
    {"letset", "", 0, 8, 12, 0xEEA2AF24F336B387ULL},
    {"letset", "-i", 0, 8, 12, 0x64CA8A455D60C262ULL},
    {"letset", "-m 0", 0, 8, 12, 0xEEA2AF24F336B387ULL},
    {"letset", " ; -C", 0, 8, 12, 0x5729C0E46E875E80ULL},
    {"files", "", 0, 36, 72, 0x9C9B8DA39175BA8FULL},
    {"files", "-i", 6, -1, -1, 0x4252DC49B9C80401ULL},
    {"files", "-m 0", 0, 36, 72, 0x9C9B8DA39175BA8FULL},
    {"files", " ; -C", 0, 36, 72, 0x98674849A106EC5EULL},
    {"semaphore", "", 0, 5, 7, 0x537BB98C798CCCDFULL},
    {"semaphore", "-i", 0, 5, 7, 0x537BB98C798CCCDFULL},
    {"semaphore", "-m 0", 0, 5, 7, 0x537BB98C798CCCDFULL},
    {"semaphore", " ; -C", 0, 5, 7, 0x4695528FC7BA10F2ULL},
    {"philosophers8", "", 0, 1154, 5968, 0xC90B669B87FAF33DULL},
    {"philosophers8", "-i", 0, 1154, 5968, 0xCF218D7271679AC1ULL},
    {"philosophers8", "-s", 0, 114, 176, 0x80C81258A091AEC5ULL},
    {"philosophers8", "-l", 0, 1154, 4458, 0x03DDE57C8BCA8129ULL},
    {"philosophers8", "-e", 0, 1146, 5960, 0x791EE41B5D324DD6ULL},
    {"philosophers8", "-f", 0, 1154, 5968, 0x72898CB76DD18B82ULL},
    {"philosophers8", "-m 0", 0, 1154, 5968, 0xC90B669B87FAF33DULL},
    {"philosophers8", "-i -m 65536", 0, 1154, 5968, 0xC279376BB45E6A72ULL},
    {"philosophers8", "-h 61", 0, 1154, 5968, 0x369814B563D73037ULL},
    {"philosophers8", " ; -C", 0, 1154, 5968, 0x4C79C9B09AAD6608ULL},
    {"ring7", "", 0, 1344, 5824, 0xDDBF14D7FD1CE71DULL},
    {"ring7", "-i", 0, 1344, 5824, 0xC5BB456F9B36577FULL},
    {"ring7", "-s", 0, 21, 28, 0xF4E06EF6B61342A9ULL},
    {"ring7", "-m 0", 0, 1344, 5824, 0xDDBF14D7FD1CE71DULL},
    {"ring7", "-i -m 65536", 0, 1344, 5824, 0xBF4C9D02A2483B02ULL},
    {"ring7", " ; -C", 0, 1344, 5824, 0x86E72DCBE9923DA7ULL},
    {"buffer3", "", 0, 969, 4896, 0x891C0AF7682AC690ULL},
    {"buffer3", "-i", 0, 969, 4896, 0x2FA6E83A4D336BA0ULL},
    {"buffer3", "-s", 0, 17, 32, 0x3363954533EFE833ULL},
    {"buffer3", "-m 0", 0, 969, 4896, 0x891C0AF7682AC690ULL},
    {"buffer3", "-i -m 65536", 0, 969, 4896, 0xB0ABA6043FE5350CULL},
    {"buffer3", " ; -C", 0, 969, 4896, 0x25314B1DC4AF751CULL},
    {"filter4", "", 0, 9272, 25792, 0x04FE531C07B412BCULL},
    {"filter4", "-i", 0, 9272, 25792, 0x444AC8AAA0D2C98EULL},
    {"filter4", "-s", 0, 9248, 24880, 0xE302FF7013473DD1ULL},
    {"filter4", "-L", 0, 9248, 24880, 0xE302FF7013473DD1ULL},
    {"filter4", "-D", 0, 9248, 24880, 0xAAD401051D81C6D6ULL},
    {"filter4", "-m 0", 0, 9272, 25792, 0x04FE531C07B412BCULL},
    {"filter4", "-i -m 65536", 0, 9272, 25792, 0x60ECD4E6F5B0C277ULL},
    {"filter4", " ; -C", 0, 9272, 25792, 0x635099CF23765607ULL},
    {"filter4", "-T", 0, 9248, 24880, 0xAAD401051D81C6D6ULL},
    {"filter4", "-F", 0, 9248, 24880, 0xEE6E55BA84A44AC2ULL},
    {"filter4", "-s -R -r 7", 0, 9248, 24880, 0xC07F12B3F1430DFDULL},
    {"filter4", "-h 61", 0, 9272, 25792, 0x29626024476296C4ULL},
    {"leader6", "", 0, 9399, 35552, 0x5B746C0626554B2FULL},
    {"leader6", "-i", 0, 9399, 35552, 0x9A30FC4C143A52A3ULL},
    {"leader6", "-s", 0, 65, 64, 0x2AD155FFFDD6FC49ULL},
    {"leader6", "-L", 0, 65, 64, 0x2AD155FFFDD6FC49ULL},
    {"leader6", "-D", 0, 65, 64, 0xAB80D41EEFE68761ULL},
    {"leader6", "-m 0", 0, 9399, 35552, 0x5B746C0626554B2FULL},
    {"leader6", "-i -m 65536", 0, 9399, 35552, 0x63945A016E24D819ULL},
    {"leader6", " ; -C", 0, 9399, 35552, 0x97A4839DE7F1D53CULL},
    {"pipeline4", "", 0, 3888, 15552, 0xB4D8FB6752AD97BAULL},
    {"pipeline4", "-i", 0, 3888, 15552, 0x2E31211B3BD53001ULL},
    {"pipeline4", "-s", 0, 71, 71, 0x8298AB956F11380BULL},
    {"pipeline4", "-L", 0, 71, 71, 0x8298AB956F11380BULL},
    {"pipeline4", "-D", 0, 10, 10, 0x79B026B844EA6697ULL},
    {"pipeline4", "-m 0", 0, 3888, 15552, 0xB4D8FB6752AD97BAULL},
    {"filter3v", "", 0, 419, 949, 0x388955FBF9C1BF91ULL},
    {"filter3v", "-i", 0, 419, 949, 0x388955FBF9C1BF91ULL},
    {"filter3v", "-s", 0, 419, 949, 0xBAE33E5DED6386B0ULL},
    {"filter3v", "-L", 0, 419, 949, 0xBAE33E5DED6386B0ULL},
    {"filter3v", "-D", 0, 419, 949, 0x1E4F02FB6BDD88F6ULL},
    {"filter3v", "-m 0", 0, 419, 949, 0x388955FBF9C1BF91ULL},
    {"filter3v", "-s -f", 0, 419, 949, 0xF1BBE4EEC48B93F1ULL},
    {"filter3f", "", 1, -1, -1, 0x99C3153E341E77E1ULL},
    {"filter3f", "-i", 1, -1, -1, 0x99C3153E341E77E1ULL},
    {"filter3f", "-s", 1, -1, -1, 0xCA15A22CA25E6CE5ULL},
    {"filter3f", "-D", 1, -1, -1, 0xD26868E283092BA4ULL},
    {"leader6t", "", 0, 9399, 35552, 0x307012F9B7137A85ULL},
    {"leader6t", "-i", 0, 9399, 35552, 0x3BF06DBF4F3FE3BCULL},
    {"leader6t", "-s", 0, 9399, 35552, 0x62BD364A356F14FCULL},
    {"leader6t", "-L", 0, 9399, 35552, 0x62BD364A356F14FCULL},
    {"leader6t", "-D", 0, 65, 64, 0x85DA2E481307B5AAULL},
    {"leader6t", "-T", 0, 65, 64, 0x85DA2E481307B5AAULL},
    {"leader6t", "-m 0", 0, 9399, 35552, 0x307012F9B7137A85ULL},
};
// clang-format on

const char* const kSuffixes[] = {"gph", "aws", "adr", "hsh", "stk", "err", "lts", "phg", "wsa", "dra"};

// FNV-1a over parts, each preceded by its length.
struct Digest {
    // The 64-bit FNV offset basis; 0x100000001B3 below is the 64-bit FNV prime.
    std::uint64_t h = 0xCBF29CE484222325ull;
    void Bytes(const std::string& data) {
        for (unsigned char c : data)
            h = (h ^ c) * 0x100000001B3ull;
    }
    void Part(const std::string& data) {
        // The length prefix keeps part boundaries in the hash: parts "ab","c" feed "2:ab1:c" and
        // "a","bc" feed "1:a2:bc", so they give different digests.
        Bytes(std::to_string(data.size()) + ":");
        Bytes(data);
    }
};

// The built analyser of a net, TULM_NETS_DIR/tulm_<net>/<net>; its .dat file sits beside it under
// the same stem.
std::string Analyser(const std::string& net) {
    return std::string(TULM_NETS_DIR) + "/tulm_" + net + "/" + net;
}

// The command goes through a shell after a cd, so the caller must quote paths itself; leak
// detection is appended to any ASAN_OPTIONS already set rather than replacing them.
testsupport::RunResult RunIn(const std::string& dir, const std::string& command) {
    return testsupport::run("cd " + shell_quote(dir) + " && TULMPATH=" + shell_quote(TULM_SOURCE_PATH) +
                            " ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + command);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Only files that exist get an entry, so two maps compare equal only when the same suffixes are
// present with the same contents; CheckNet hashes "-" for an absent one.
std::map<std::string, std::string> GraphFiles(const std::string& dir, const std::string& net) {
    std::map<std::string, std::string> files;
    for (const char* suffix : kSuffixes)
        if (Exists(dir + "/" + net + "." + suffix))
            files[suffix] = read_file(dir + "/" + net + "." + suffix);
    return files;
}

// Takes the first match only; -1 when the line is missing, which is what the rows with -1 counts
// expect.
long Count(const std::string& out, const char* what) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(std::string("Number of ") + what + ": (\\d+)")))
        return -1;
    return std::stol(m[1]);
}

// Each matching row runs in its own temporary directory; cases counts the rows seen so that a net
// name without any row fails instead of passing vacuously.
void CheckNet(const std::string& net) {
    int cases = 0;
    for (const Pinned& p : kPinned) {
        // p.net is a C string compared against std::string, so this compares contents, not
        // pointers.
        if (p.net != net)
            continue;
        ++cases;
        SCOPED_TRACE(net + " '" + p.mode + "'");
        TempDir dir;
        // The analyser is run with the bare net name from inside this directory, so it needs the
        // .dat here and writes its graph files here.
        write_file(dir.file(net + ".dat"), read_file(Analyser(net) + ".dat"));
        Digest digest;
        std::vector<testsupport::RunResult> runs;
        // Starts with one empty step, so mode "" still gives exactly one run with no options; each
        // ';' opens a further step, e.g. "-s -R -r 7" stays a single step.
        std::vector<std::string> steps(1);
        for (const char* c = p.mode; *c != 0; ++c)
            if (*c == ';')
                steps.emplace_back();
            else
                steps.back() += *c;
        for (const std::string& step : steps) {
            // The step is left unquoted so that its words reach the analyser as separate options.
            runs.push_back(RunIn(dir.path(), shell_quote(Analyser(net)) + " " + step + " " + net));
            const testsupport::RunResult& r = runs.back();
            // Sanitizer text would also alter the digest, but checking it here shows the report
            // itself rather than a bare digest mismatch.
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
            // Exit status, stdout and stderr of every step, in step order, so reordering steps
            // changes the digest.
            digest.Part(std::to_string(r.exit_code));
            digest.Part(r.out);
            digest.Part(r.err);
        }
        // Only gphdump's exit status and stdout are hashed; its stderr is not.
        testsupport::RunResult dump = RunIn(dir.path(), shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " " + net);
        digest.Part(std::to_string(dump.exit_code));
        digest.Part(dump.out);
        const std::map<std::string, std::string> files = GraphFiles(dir.path(), net);
        // Hashed in kSuffixes order rather than the map's alphabetical order, so reordering
        // kSuffixes changes every pinned digest; each suffix name is hashed before its contents.
        for (const char* suffix : kSuffixes) {
            digest.Part(suffix);
            digest.Part(files.count(suffix) ? files.at(suffix) : "-");
        }
        // Exit status and counts are compared for the first run only; for " ; -C" the second run
        // counts only through the digest.
        EXPECT_EQ(runs[0].exit_code, p.code) << runs[0].err;
        EXPECT_EQ(Count(runs[0].out, "nodes"), p.nodes);
        EXPECT_EQ(Count(runs[0].out, "arrows"), p.arrows);
        // On a mismatch the first run's output and at most 2000 characters of the listing are
        // printed, to show what changed.
        EXPECT_EQ(digest.h, p.digest) << "output:\n" << runs[0].out << runs[0].err << "\ngphdump:\n"
                                      << dump.out.substr(0, 2000);
    }
    EXPECT_GT(cases, 0);
}

// The four engine test nets share one test; each of the tests below covers one bench model.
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
    // Stdio buffers are flushed before forking so that pending output is not written a second time
    // by the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with the engine's state still allocated, so leak checking is switched
        // off when the runtime is present.
        if (__lsan_disable)
            __lsan_disable();
        // Exit codes 99 and 98 mark a failed chdir and rejected options; the caller expects 0, so
        // either fails the test.
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        // The same TULMPATH that RunIn gives the shell-run analysers.
        setenv("TULMPATH", TULM_SOURCE_PATH, 1);
        IoInit();
        // Built like the command line RunIn uses: a program name, the options split on whitespace,
        // and the net name last; empty options give just two words.
        std::istringstream in("philosophers8 " + options + " philosophers8");
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        // The pointers point into words, which outlives every use of argv inside this branch.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        engine::Options o;
        std::string error;
        if (!engine::ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error))
            _exit(98);
        // Start, Generate with the node limit, then Interrupt: the same net and options as the
        // full run, stopped after `nodes` nodes and closed for a continuation.
        engine::Start(o);
        engine::Generate(nodes);
        engine::Interrupt();
        // std::exit, unlike the _exit calls above, runs atexit handlers and flushes stdio after
        // the interrupt.
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Reported like a shell does: the exit status, or 128 plus the signal number, which is never
    // 0, so a crashed child fails the caller's check.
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
            // whole receives one uninterrupted run; part receives the interrupted run followed by
            // the continuation; both start from the same .dat.
            TempDir whole, part;
            for (const TempDir* d : {&whole, &part})
                write_file(d->file(net + ".dat"), read_file(Analyser(net) + ".dat"));
            testsupport::RunResult full = RunIn(whole.path(), shell_quote(Analyser(net)) + " " + options + " " + net);
            ASSERT_EQ(full.exit_code, 0) << full.err;
            ASSERT_EQ(Interrupted(part.path(), options, nodes), 0);
            // A .hsh left by the interrupted child is taken as proof that it stopped with a graph
            // for -c to continue.
            ASSERT_TRUE(Exists(part.file(net + ".hsh"))) << "an unfinished graph";
            testsupport::RunResult cont =
                RunIn(part.path(), shell_quote(Analyser(net)) + " -c " + options + " " + net);
            EXPECT_EQ(cont.exit_code, 0) << cont.err;
            // Only stdout must match the uninterrupted run; stderr is checked only for the exit
            // status above.
            EXPECT_EQ(cont.out, full.out);
            // Map equality also requires both directories to hold the same set of graph files.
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
