// Fuzz target of flatnet: every input is a high-level net and, each after a
// line "=====", front ends' reference files (each the file of the front end
// its identifier names, "References_PFA_HL", ..., else the B(PN)2 one; those
// the input holds no part for do not exist).  flatnet
// reads them, expands the net and writes the low-level net and reference
// files into the work directory; a low-level net it writes must be read by
// the net library without complaint.  A run may end with the documented
// statuses only: 0, 1 (expansion errors, duplicate numbers) and 10 (syntax
// errors); an unreadable reference file (2) or exhausted memory (3) is a
// fault.  An expansion that would make more than a million places and
// bindings is cut short and not judged (the expansion is exponential by
// nature).  Options follow the input's length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "expand.h"
#include "fuzz_harness.h"
#include "fuzz_net_check.h"
#include "mnet_base.h"
#include "net.h"
#include "outfile.h"
#include "vos.h"

namespace {

// Option words of a run, by the input's length.
const std::vector<std::vector<const char*>> kOptionSets = {{}, {"-b"}, {"-p"}, {"-", "-b", "-p"}};

const char* const kReferenceNames[] = {"net.bpn2_hl_ref", "net.pfa_hl_ref", "net.sdl_hl_ref", "net.if_hl_ref"};
const char* const kOutputs[] = {"net.ll_net", "net.hl_ll_ref", "net.bpn2_ll_ref", "net.pfa_ll_ref",
                                "net.sdl_ll_ref", "net.if_ll_ref"};

const char kReference[] =
    "VOS\nHLNet\nFORMAT_N2\nBL\n1\"main\"\nPL\n"
    "1 30@30ez\"{dot}\"y\"{dot}\"Z\"{dot}\"u\"1\"\n2 30@90b\"x\"Z\"{0..2}\"z\"{0}\"u\"1\"\n3 30@150xZ\"{dot}\"u\"1\"\n"
    "TR\n1 30@60i\"a(@c)\"g\"@c{0..1}: @c # 2\"u\"1\"\n2 30@120g\"x < 2\"u\"1\"\nPTR\n1 90@60P\"(1)\"\n"
    "TP\n1<2p\"{@c}\"\n2<3p\"{dot}\"\nPT\n1>1p\"{dot}\"\n2>2p\"{x}\"\nPTP\n1<2p\"{y}\"\nPPT\n"
    "=====\n"
    "VOS\nReferences_BPN2_HL\nFORMAT_N\nDEF\n1 R\"(1,1;1,10)\"b\"var x: {0..2}\"\n2 R\"(2,1;2,6)\"b\"x := x + 1\"\n"
    "BL\nB1 T\"1:0\"\nPL\nP2 T\"1:0\"\nTR\nT1 T\"2:0\"\nPTR\nPT1 T\"2:0\"\n";

// The low-level net flatnet wrote, read as the unfolder reads it.
void read_low_level_net() {
    netlib::edition = netlib::Edition::Standard;
    netlib::duplicate_policy = 2;
    netlib::vos_options = netlib::VosOptions();
    const int status = vos_fuzz::exit_status([] {
        netlib::NET* net = netlib::read_VOS(vos_fuzz::work_dir() + "/net.ll_net");
        netlib_fuzz::check_net(net, "read_VOS of flatnet's net");
        netlib::delete_net(net);
    });
    vos_fuzz::expect_status("read_VOS of flatnet's net", status, {-1});
}

std::string expand(const std::string& input, const std::vector<const char*>& options) {
    outfile::discard();
    mnet::scan = mnet::ScanState();
    const std::string dir = vos_fuzz::work_dir();
    const std::vector<std::string> parts = vos_fuzz::split_parts(input, 5);
    vos_fuzz::write_file("net.hl_net", parts[0]);
    for (const char* name : kReferenceNames) std::remove((dir + "/" + name).c_str());
    for (std::size_t k = 1; k < parts.size(); ++k) {
        std::size_t front_end = 0;
        if (parts[k].find("References_PFA") != std::string::npos) front_end = 1;
        else if (parts[k].find("References_SDL") != std::string::npos) front_end = 2;
        else if (parts[k].find("References_IF") != std::string::npos) front_end = 3;
        vos_fuzz::write_file(kReferenceNames[front_end], parts[k]);
    }
    for (const char* out : kOutputs) std::remove((dir + "/" + out).c_str());
    std::vector<std::string> words = {"flatnet"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("net.hl_net");
    vos_fuzz::CommandLine line(words);
    flatnet::expansion_budget = 1000000;
    int status;
    {
        vos_fuzz::InWorkDir here;
        status = vos_fuzz::exit_status(
            [&] { throw vos_fuzz::ProgramExit{flatnet::flatnet_main(line.argc(), line.argv())}; });
    }
    vos_fuzz::expect_status("flatnet", status, {0, 1, 10});
    if (status == 0) read_low_level_net();
    std::vector<std::string> files;
    for (const char* out : kOutputs) files.push_back(vos_fuzz::read_file(dir + "/" + out));
    return vos_fuzz::outcome(status, files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("flatnet", [] { return expand(kReference, {}); });
    try {
        expand(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    } catch (const flatnet::ExpansionBudgetSpent&) {
    }
    return 0;
}
