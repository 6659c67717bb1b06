// Fuzz target of autocast: every input is a project file and, each after a
// line "=====", the automaton files "a.pfa" and "b.pfa" that a project may
// name (missing when the input holds no part for them).  autocast reads them, parses the B(PN)2 fragments of declarations
// and arc labels, translates the automata with the box templates and writes
// the net and the reference file into the work directory.  A run may end
// with the documented statuses only: 0 and 1 (usage, file errors, parse
// errors, fatal diagnostics); an unwritable reference file (3) or an
// inconsistent net (5) is a fault.  Options follow the input's length.
// Every 64 inputs a fixed project is translated again and must give what it
// gave first.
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

struct Outcome {
    int status;
    std::string net, refs;
    bool operator!=(const Outcome& o) const { return status != o.status || net != o.net || refs != o.refs; }
};

std::string read_back(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

Outcome translate(const std::string& input, const std::vector<const char*>& options) {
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
    std::vector<const char*> argv = {"autocast"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"p.prj", "-o", "out.hl_net", "-r", "out.pfa_hl_ref"});
    int status;
    {
        vos_fuzz::InWorkDir here;
        status = vos_fuzz::exit_status([&] {
            const int returned = autocast::autocast_main(static_cast<int>(argv.size()), argv.data());
            throw vos_fuzz::ProgramExit{returned};
        });
    }
    vos_fuzz::expect_status("autocast", status, {0, 1});
    return Outcome{status, read_back(dir + "/out.hl_net"), read_back(dir + "/out.pfa_hl_ref")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Outcome reference = translate(kReference, {});
    static unsigned inputs = 0;
    if (++inputs % 64 == 0) {
        const Outcome again = translate(kReference, {});
        if (again != reference) {
            vos_fuzz::save_artifact("reference-first.hl_net", reference.net);
            vos_fuzz::save_artifact("reference-again.hl_net", again.net);
            vos_fuzz::save_artifact("reference-first.pfa_hl_ref", reference.refs);
            vos_fuzz::save_artifact("reference-again.pfa_hl_ref", again.refs);
            vos_fuzz::fault("the reference project translates differently after other inputs (status %d, then %d)",
                            reference.status, again.status);
        }
    }
    translate(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    return 0;
}
