// Fuzz target of the analyser's graph file set: every input holds the files
// ring.gph, ring.aws, ring.adr, ring.hsh and ring.stk, one after the other
// with a line "=====" between two (a file whose part is empty or missing
// does not exist), of a graph of the analyser of ring.net, whose code is linked
// in (built with tulc at build time; its intact tables are written beside
// the graph).  By the input's length the graph is continued (-c, with the
// options its header words name, at most 2000 further nodes), its strongly
// connected components are computed (-C), or it is dumped (gphdump).  A run
// may end only as the analyser and gphdump document: normally, with a
// verdict (1), with files that cannot be read or are damaged (4), with
// options this net cannot have (6, the header names them), with a count or
// a graph file too large (8, 9); an abort, a signal or a sanitizer
// report is a fault.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "enginemain.h"
#include "fuzz_engine.h"
#include "fuzz_harness.h"
#include "fuzz_invocation.h"
#include "graph.h"

// gphdump's main, compiled into the target under this name.
int GphDumpMain(int argc, char** argv);

namespace {

const char* const kFiles[] = {"ring.gph", "ring.aws", "ring.adr", "ring.hsh", "ring.stk"};

std::uint32_t header_word(const std::string& gph, int word) {
    std::uint32_t w = 0;
    if (gph.size() >= static_cast<std::size_t>(word) * 4 + 4)
        for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(gph[static_cast<std::size_t>(word) * 4 + i]);
    return w;
}

// The options a continuation needs: those the graph's header says it was
// generated with.
std::vector<std::string> options_of(const std::string& gph) {
    const std::uint32_t flags = header_word(gph, GW_FLAGS);
    std::vector<std::string> o = {"-m0", "-c"};
    const std::uint32_t engine = header_word(gph, GW_ENGINE);
    if ((engine & engine::kInstancePath) != 0) o.push_back("-i");
    // An interrupted graph (the mark) names the settings without flags.
    if (engine & engine::kInterruptedMark) {
        if (engine & engine::kInterruptedElimination) o.push_back("-e");
        if (engine & engine::kInterruptedLazy) o.push_back("-L");
        if (engine & engine::kInterruptedTryAgain) o.push_back("-T");
        if (engine & engine::kInterruptedTrRandom) o.push_back("-R");
        if (engine & engine::kInterruptedPlRandom) o.push_back("-P");
    }
    if (flags & GF_DEFVIS) o.push_back("-v");
    if (flags & GF_SLEEP) o.push_back("-l");
    else if (flags & GF_FREE) o.push_back("-f");
    if (flags & GF_STUB) o.push_back("-s");
    // Symmetries and the deletion algorithm share a field of the place
    // records, and the engine's release of the net breaks on it: a graph
    // that names both is continued with symmetries only (and refused for
    // its other options).
    if ((flags & GF_DELALG) && !(flags & GF_SYMM)) o.push_back("-D");
    if (flags & GF_SYMM) o.push_back("-S");
    if (flags & GF_IMKSYMM) o.push_back("-M");
    if (flags & GF_CFFD) o.push_back("-F");
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string tables = vos_fuzz::read_file(RING_TABLES);
    static const bool path_set = ::setenv("TULMPATH", TULM_SOURCE_PATH, 1) == 0;
    (void)path_set;
    if (tables.empty()) vos_fuzz::fault("the tables %s cannot be read", RING_TABLES);
    vos_fuzz::write_file("ring.dat", tables);
    const std::string dir = vos_fuzz::work_dir();
    const std::vector<std::string> parts = vos_fuzz::split_parts(vos_fuzz::text(data, size), 5);
    for (std::size_t k = 0; k < 5; ++k) {
        if (k < parts.size() && !parts[k].empty()) vos_fuzz::write_file(kFiles[k], parts[k]);
        else std::remove((dir + "/" + kFiles[k]).c_str());
    }
    for (const char* left : {"ring.cad", "ring.caw", "ring.net", "ring.lts"}) std::remove((dir + "/" + left).c_str());
    int status;
    const char* what;
    vos_fuzz::InWorkDir here;
    switch (size % 3) {
    case 0: {
        what = "the analyser -c";
        std::vector<std::string> words = {"ring"};
        for (const std::string& o : options_of(parts[0])) words.push_back(o);
        words.push_back("ring");
        status = analyser_fuzz::generate(words);
        break;
    }
    case 1: {
        what = "the analyser -C";
        vos_fuzz::CommandLine line({"ring", "-C", "ring"});
        analyser_fuzz::with_invocation_name([&] {
            status = vos_fuzz::exit_status(
                [&] { throw vos_fuzz::ProgramExit{EngineMain(line.argc(), line.argv())}; });
        });
        break;
    }
    default: {
        what = "gphdump";
        vos_fuzz::CommandLine line({"gphdump", "ring"});
        analyser_fuzz::with_invocation_name([&] {
            status = vos_fuzz::exit_status(
                [&] { throw vos_fuzz::ProgramExit{GphDumpMain(line.argc(), line.argv())}; });
        });
        break;
    }
    }
    vos_fuzz::expect_status(what, status, {-1, 0, 1, 4, 6, 8, 9});
    return 0;
}
