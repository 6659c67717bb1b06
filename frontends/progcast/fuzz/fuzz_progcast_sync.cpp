// Fuzz target of progcast's synchronise mode, the reader of high-level nets
// and B(PN)2 reference files: every input is a net file and, after a line
// "=====", its reference file (none without that line).  progcast reads both, checks the net,
// synchronises it over its actions and writes the result into the work
// directory.  A run may end with the documented statuses of that mode only:
// 0, 1 (a fatal diagnostic, such as a macro in the source net), 5 (the
// source net is inconsistent) and 10 (a syntax error in either file).
// Options follow the input's length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_harness.h"
#include "mnet_fuzz.h"

namespace {

// Option words of a run, by the input's length; "-j" alone synchronises over
// every action of the net.
const std::vector<std::vector<const char*>> kOptionSets = {
    {"-j"}, {"-jd"}, {"-j=a,b", "-X=b"}, {"-j", "-bxrec"}, {"-j", "-!"}, {"-j", "-v1", "-hf"},
};

const char kReference[] =
    "VOS\nHLNet\nFORMAT_N\nPL\n"
    "1 270@270 Z\"{dot}\"\n2 210@270 Z\"{dot}\"\n3 270@150 Z\"{dot}\"\n4 210@150 Z\"{dot}\"\n"
    "5 240@30ez\"{dot}\"y\"{dot}\"Z\"{dot}\"\n6 240@390xZ\"{dot}\"\n7 90@90 b\"x\"Z\"{0..1}\"\n"
    "TR\n1 270@210i\"a(x)\"b\"<x = 1>\"v64g\"'x@1=1 & 'x@1=x@2'\"\n"
    "2 210@210i\"^a(y)\"b\"<x' = 1 - 'x>\"v64g\"x@2'=1- 'x@1\"\n3 240@90g\"tt\"\n4 240@330g\"tt\"\n"
    "TP\n1<1p\"@c@0\"\n1<7p\"x@2'\"\n2<2p\"@c@0\"\n2<7p\"x@2'\"\n3<3p\"dot\"\n3<4p\"dot\"\n3<7p\"v@0\"\n4<6p\"dot\"\n"
    "PT\n3>1p\"@c@0\"\n7>1p\"'x@1\"\n4>2p\"@c@0\"\n7>2p\"'x@1\"\n5>3p\"dot\"\n1>4p\"dot\"\n2>4p\"dot\"\n7>4p\"v@0\"\n"
    "=====\n"
    "VOS\nReferences_BPN2_HL\nFORMAT_N\nDEF\n"
    "1 R\"(1,1;1,51)\"E\"1\"b\"begin var x : {0..1}; <x' = 1 - 'x> || <x = 1> end\"\n"
    "2 R\"(1,11;1,12)\"V\"{0..1}\"b\"x\"\n3 R\"(1,23;1,36)\"Ab\"<x' = 1 - 'x>\"\n4 R\"(1,40;1,47)\"Ab\"<x = 1>\"\n"
    "PL\nP1 T\"4:2\"\nP2 T\"3:2\"\nP3 T\"4:1\"\nP4 T\"3:1\"\nP5 T\"1:1\"\nP6 T\"1:2\"\nP7 T\"2:0\"\n"
    "TR\nT1 T\"2:128*4:0\"\nT2 T\"2:128*3:0\"\nT3 T\"2:32*2:32\"\nT4 T\"2:64*2:64\"\n";

std::string synchronise(const std::string& input, const std::vector<const char*>& options) {
    mnet_fuzz::reset_mnet();
    const std::vector<std::string> parts = vos_fuzz::split_parts(input, 2);
    const std::string dir = vos_fuzz::work_dir();
    const std::string source = vos_fuzz::write_file("source.hl_net", parts[0]);
    const std::string net = dir + "/out.hl_net", refs = dir + "/out.bpn2_hl_ref";
    std::remove(net.c_str());
    std::remove(refs.c_str());
    std::vector<std::string> words = {"progcast", source, "-p=" + net, "-z=" + refs};
    if (parts.size() > 1) words.push_back("-Z=" + vos_fuzz::write_file("source.bpn2_hl_ref", parts[1]));
    words.insert(words.end(), options.begin(), options.end());
    vos_fuzz::CommandLine line(words);
    const int status = vos_fuzz::exit_status(
        [&] { throw vos_fuzz::ProgramExit{progcast::run(line.argc(), line.argv())}; });
    vos_fuzz::expect_status("progcast -j", status, {0, 1, 5, 10});
    return vos_fuzz::outcome(status, {vos_fuzz::read_file(net), vos_fuzz::read_file(refs)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("progcast -j", [] { return synchronise(kReference, {"-j"}); });
    synchronise(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    return 0;
}
