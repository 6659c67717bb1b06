// Fuzz target of movrane: every input is an APNN net and, after a line
// "=====", a file of CTL formulas (movrane computes only the reachability
// set without one).  movrane reads both, builds the encoding with its small
// model, computes the reachability set and checks every formula, as the
// program does it.  A run may end with 0 or with 1 and a message (errors of
// the files, nets that are not safe, a full node table); a signal or a
// sanitizer report is a fault.  Nets of more than 16 places are read and
// not checked: their reachability sets may be large by nature.
#include <cstdio>
#include <string>
#include <vector>

#include "apnn.h"
#include "drivers.h"
#include "fuzz_harness.h"
#include "nettables.h"
#include "output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = vos_fuzz::split_parts(vos_fuzz::text(data, size), 2);
    const std::string net = vos_fuzz::write_file("net.apnn", parts[0]);
    std::vector<std::string> words = {"movrane", "-s", net};
    if (parts.size() > 1) words.push_back(vos_fuzz::write_file("formulas.ctl", parts[1]));
    {
        zbdd::NetTables tables;
        tables.dialect = zbdd::Dialect::Movrane;
        try {
            zbdd::buildNetTables(tables, parts[0], net);
        } catch (const zbdd::Fatal&) {
        }
        if (tables.nrP() > 16) return 0;
    }
    vos_fuzz::CommandLine line(words);
    const int status = vos_fuzz::exit_status(
        [&] { throw vos_fuzz::ProgramExit{zbdd::movraneMain(line.argc(), line.argv())}; });
    vos_fuzz::expect_status("movrane", status, {0, 1});
    return 0;
}
