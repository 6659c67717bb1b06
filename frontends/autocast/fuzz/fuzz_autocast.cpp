// Fuzz target of autocast: every input is a project file and, each after a
// line "=====", the automaton files "a.pfa" and "b.pfa" that a project may
// name (missing when the input holds no part for them).  autocast reads
// them, parses the B(PN)2 fragments of declarations and arc labels,
// translates the automata with the box templates and writes the net and the
// reference file into the work directory.  A run may end
// with the documented statuses only: 0 and 1 (usage, file errors, parse
// errors, fatal diagnostics); an unwritable reference file (3) or an
// inconsistent net (5) is a fault.  Options follow the input's length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fragments.h"
#include "fuzz_harness.h"
#include "mnet_fuzz.h"
#include "references.h"

namespace {

// Option words of a run, by the input's length.
const std::vector<std::vector<const char*>> kOptionSets = {
    {}, {"-bp"}, {"-S"}, {"-i", "-s2"}, {"-g1..3"}, {"-u2", "-g2..4"}, {"-Pproc Q(ref x : {0..3})", "-u1", "-g1..2"},
};

const char kReference[] =
    "VOS\nPROJECT_vosPFA\nVAR\nvar turn : {0..1} init 0;\nFA\na.pfa\nb.pfa\n"
    "=====\n"
    "VOS\nFiniteAutomaton\nFORMAT_N2\nPL\n1 100@100 1 \"idle\"\n2 200@100 3 \"critical\"\nAR\n"
    "1 1>2 150@80 150@80 \"<turn = 0>\"\n2 2>1 150@120 150@120 \"<turn' = 1>\"\nTX\n\"B(PN)2\"\n\"var k : {0..2};\"\n"
    "=====\n"
    "VOS\nFiniteAutomaton\nFORMAT_N2\nPL\n1 100@100 1 \"idle\"\n2 200@100 2 \"critical\"\nAR\n"
    "1 1>2 150@80 150@80 \"<turn = 1>\"\n2 2>1 150@120 150@120 \"<turn' = 0>\"\nTX\n\"B(PN)2\"\n\"\"\n";

std::string translate(const std::string& input, const std::vector<const char*>& options) {
    static const bool home_set = ::setenv("VOSHOME", VOS_TEMPLATE_HOME, 1) == 0;
    (void)home_set;
    mnet_fuzz::reset_mnet();
    autocast::reset_references();
    autocast::reset_fragments();
    const std::string dir = vos_fuzz::work_dir();
    const std::vector<std::string> parts = vos_fuzz::split_parts(input, 3);
    const char* const names[] = {"p.prj", "a.pfa", "b.pfa"};
    for (std::size_t k = 0; k < 3; ++k) {
        if (k < parts.size()) vos_fuzz::write_file(names[k], parts[k]);
        else std::remove((dir + "/" + names[k]).c_str());
    }
    std::remove((dir + "/out.hl_net").c_str());
    std::remove((dir + "/out.pfa_hl_ref").c_str());
    std::vector<std::string> words = {"autocast"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"p.prj", "-o", "out.hl_net", "-r", "out.pfa_hl_ref"});
    vos_fuzz::CommandLine line(words);
    int status;
    {
        vos_fuzz::InWorkDir here;
        status = vos_fuzz::exit_status(
            [&] { throw vos_fuzz::ProgramExit{autocast::autocast_main(line.argc(), line.argv())}; });
    }
    vos_fuzz::expect_status("autocast", status, {0, 1});
    return vos_fuzz::outcome(status, {vos_fuzz::read_file(dir + "/out.hl_net"), vos_fuzz::read_file(dir + "/out.pfa_hl_ref")});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("autocast", [] { return translate(kReference, {}); });
    translate(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    return 0;
}
