// Fuzz target of statecast: every input is an IF specification and, after
// a line "=====", its properties file (none without that line).  statecast reads both, translates the
// system with the box templates, checks the net and writes the net, the
// reference file and the information file into the work directory.  A run
// may end with the documented statuses only: 0, 1 (a fatal diagnostic,
// among them a malformed properties file) and 3 (the parser indicated
// errors); an inconsistent net (5) or an input that cannot be read (2) is a
// fault.  Options follow the input's length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_harness.h"
#include "mnet_fuzz.h"
#include "node.h"
#include "ref.h"

namespace {

// Option words of a run, by the input's length.
const std::vector<std::vector<std::string>> kOptionSets = {
    {}, {"-E"}, {"-S"}, {"-DC0", "-DQ2"}, {"-DP2", "-DS2"}, {"-O0", "-E"},
};

const char kReference[] =
    "system PingPong;\n"
    "  signal ping(); signal pong();\n"
    "  signalroute up(1) from Client to Server with ping;\n"
    "  signalroute down(1) from Server to Client with pong;\n"
    "  process Client(1);\n"
    "    type count = range 0 .. 2;\n"
    "    var sent count;\n"
    "    state idle #start;\n"
    "      provided sent < 2; task sent := sent + 1; output ping() via {up}0 to {Server}0; nextstate waiting;\n"
    "      provided sent = 2; stop;\n"
    "    endstate;\n"
    "    state waiting; input pong(); nextstate idle; endstate;\n"
    "  endprocess;\n"
    "  process Server(1);\n"
    "    state ready #start; input ping(); output pong() via {down}0 to {Client}0; nextstate ready; endstate;\n"
    "  endprocess;\n"
    "endsystem;\n"
    "=====\n"
    "VOS\nIF_Properties\nFORMAT_N\nup.capacity = 2\nServer.instances = 1\n";

std::string translate(const std::string& input, const std::vector<std::string>& options) {
    static const bool home_set = ::setenv("VOSHOME", VOS_TEMPLATE_HOME, 1) == 0;
    (void)home_set;
    mnet_fuzz::reset_mnet();
    statecast::reset_side_files();
    statecast::reset_expressions();
    const std::vector<std::string> parts = vos_fuzz::split_parts(input, 2);
    const std::string dir = vos_fuzz::work_dir();
    const std::string spec = vos_fuzz::write_file("spec.if", parts[0]);
    const std::string props = dir + "/spec.if_prop";
    const std::string net = dir + "/out.hl_net", refs = dir + "/out.if_hl_ref", info = dir + "/out.if_info";
    for (const std::string* f : {&props, &net, &refs, &info}) std::remove(f->c_str());
    std::vector<std::string> args = options;
    args.insert(args.end(), {spec, "-o", net, "-r", refs, "-i", info});
    if (parts.size() > 1) {
        vos_fuzz::write_file("spec.if_prop", parts[1]);
        args.insert(args.end(), {"-p", props});
    }
    const int status = vos_fuzz::exit_status([&] {
        int returned = statecast::read_command_line(args);
        if (returned == 0) returned = statecast::run();
        throw vos_fuzz::ProgramExit{returned};
    });
    vos_fuzz::expect_status("statecast", status, {0, 1, 3});
    return vos_fuzz::outcome(status, {vos_fuzz::read_file(net), vos_fuzz::read_file(refs), vos_fuzz::read_file(info)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("statecast", [] { return translate(kReference, {}); });
    translate(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    return 0;
}
