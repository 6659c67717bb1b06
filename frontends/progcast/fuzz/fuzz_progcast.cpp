// Fuzz target of progcast's program mode: every input is a B(PN)2 program,
// compiled as the program does it (parse, checks, translation with the box
// templates, post-processing, the net and the reference file written into
// the work directory).  A run may end with the documented statuses of
// program mode only: 0, 1 (counted errors, a fatal diagnostic) and 2 (the
// parser gave up); a net that the consistency check refuses (5), an output
// that cannot be written (3) or a template that cannot be read (10) is a
// fault.  Options follow the input's length, so that an input is compiled
// the same way each time.
#include <cstdio>
#include <cstdlib>
#include <string>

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

std::string compile(const std::string& program, const char* options) {
    static const bool home_set = ::setenv("VOSHOME", VOS_TEMPLATE_HOME, 1) == 0;
    (void)home_set;
    mnet_fuzz::reset_mnet();
    const std::string dir = vos_fuzz::work_dir();
    const std::string source = vos_fuzz::write_file("prog.b", program);
    const std::string net = dir + "/prog.hl_net", refs = dir + "/prog.bpn2_hl_ref";
    std::remove(net.c_str());
    std::remove(refs.c_str());
    vos_fuzz::CommandLine line({"progcast", source, "-p=" + net, "-z=" + refs, options});
    const int status = vos_fuzz::exit_status(
        [&] { throw vos_fuzz::ProgramExit{progcast::run(line.argc(), line.argv())}; });
    vos_fuzz::expect_status("progcast", status, {0, 1, 2});
    return vos_fuzz::outcome(status, {vos_fuzz::read_file(net), vos_fuzz::read_file(refs)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("progcast", [] { return compile(kReference, "-rec"); });
    compile(vos_fuzz::text(data, size), kOptionSets[size % (sizeof kOptionSets / sizeof kOptionSets[0])]);
    return 0;
}
