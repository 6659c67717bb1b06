// Fuzz target of progcast's program mode: every input is a B(PN)2 program,
// compiled as the program does it (parse, checks, translation with the box
// templates, post-processing, the net and the reference file written into
// the work directory).  A run may end with the documented statuses of
// program mode only: 0, 1 (counted errors, a fatal diagnostic) and 2 (the
// parser gave up); a net that the consistency check refuses (5), an output
// that cannot be written (3) or a template that cannot be read (10) is a
// fault.  Options follow the input's length, so that an input is compiled
// the same way each time.  Every 64 inputs a fixed program is compiled again
// and must give what it gave first: what one run leaves behind must not
// change the next.
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_harness.h"
#include "mnet_fuzz.h"

namespace {

// Options of a run, by the input's length (option words of the command line).
const char* const kOptionSets[] = {"-rec", "-aebx", "-gnrc", "-rtec!", "-ahulq", "-ecbxu"};

const char kReference[] =
    "begin\n"
    "  var buf : chan 1 of {1..3};\n"
    "  var n : {1..4} init 1;\n"
    "  proc P(val x : {1..3}) begin <buf! = x> end;\n"
    "  begin A : do <'n < 4 and n' = 'n + 1>; P(1); repeat [] <n = 4>; exit od end\n"
    "  ||\n"
    "  begin do <buf? > 0>; repeat [] <true>; exit od end\n"
    "end\n";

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

Outcome compile(const std::string& program, const char* options) {
    static const bool home_set = ::setenv("VOSHOME", VOS_TEMPLATE_HOME, 1) == 0;
    (void)home_set;
    mnet_fuzz::reset_mnet();
    const std::string dir = vos_fuzz::work_dir();
    const std::string source = vos_fuzz::write_file("prog.b", program);
    const std::string net = dir + "/prog.hl_net", refs = dir + "/prog.bpn2_hl_ref";
    std::remove(net.c_str());
    std::remove(refs.c_str());
    const std::string p = "-p=" + net, z = "-z=" + refs;
    const char* const argv[] = {"progcast", source.c_str(), p.c_str(), z.c_str(), options};
    int status = vos_fuzz::exit_status([&] {
        const int returned = progcast::run(5, argv);
        throw vos_fuzz::ProgramExit{returned};
    });
    vos_fuzz::expect_status("progcast", status, {0, 1, 2});
    return Outcome{status, read_back(net), read_back(refs)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Outcome reference = compile(kReference, "-rec");
    static unsigned inputs = 0;
    if (++inputs % 64 == 0) {
        const Outcome again = compile(kReference, "-rec");
        if (again != reference) {
            vos_fuzz::save_artifact("reference-first.hl_net", reference.net);
            vos_fuzz::save_artifact("reference-again.hl_net", again.net);
            vos_fuzz::save_artifact("reference-first.bpn2_hl_ref", reference.refs);
            vos_fuzz::save_artifact("reference-again.bpn2_hl_ref", again.refs);
            vos_fuzz::fault("the reference program compiles differently after other inputs (status %d, then %d)",
                            reference.status, again.status);
        }
    }
    compile(vos_fuzz::text(data, size), kOptionSets[size % (sizeof kOptionSets / sizeof kOptionSets[0])]);
    return 0;
}
