// Fuzz target of pelwick: every input is an APNN net and, after a line
// "=====", a Büchi automaton in LTL2BA's form.  pelwick reads both and
// builds the product, which cyrtal's reader must take as it is; a small
// product (at most 16 places) then goes through cyrtal's three cycle checks
// as the program runs them.  Readers may refuse an input only with their
// message (an exception of the checkers' library); cyrtal may end with 0 or
// with 1 and a message (a net that is not safe, a full node table).
#include <cstdio>
#include <string>
#include <vector>

#include "apnn.h"
#include "drivers.h"
#include "fuzz_harness.h"
#include "nettables.h"
#include "output.h"
#include "product.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = vos_fuzz::split_parts(vos_fuzz::text(data, size), 2);
    std::string product;
    try {
        zbdd::NetTables net;
        net.dialect = zbdd::Dialect::Pelwick;
        zbdd::buildNetTables(net, parts[0], "net.apnn");
        zbdd::BuchiAutomaton ba = zbdd::readAutomaton(parts.size() > 1 ? parts[1] : std::string(), "automaton.ba", net);
        product = zbdd::buildProduct(net, ba, size % 2 == 1);
    } catch (const zbdd::Fatal&) {
        return 0;
    }
    zbdd::NetTables bn;
    bn.dialect = zbdd::Dialect::Cyrtal;
    try {
        zbdd::buildNetTables(bn, product, "product.bn");
    } catch (const zbdd::Fatal& e) {
        vos_fuzz::save_artifact("product.bn", product);
        vos_fuzz::fault("cyrtal refuses pelwick's product (in product.bn): %s", e.text().c_str());
    }
    if (bn.nrP() > 16) return 0;
    std::string path = vos_fuzz::write_file("product.bn", product);
    std::vector<std::string> words = {"cyrtal", "-sfbd", path};
    vos_fuzz::CommandLine line(words);
    const int status = vos_fuzz::exit_status(
        [&] { throw vos_fuzz::ProgramExit{zbdd::cyrtalMain(line.argc(), line.argv())}; });
    vos_fuzz::expect_status("cyrtal", status, {0, 1});
    return 0;
}
