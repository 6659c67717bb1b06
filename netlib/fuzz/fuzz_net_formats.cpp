// Fuzz target of the side formats of the net library: every input is read
// as a signal transition graph, a set of communicating automata, a LISP
// net, a Matlab script, an incidence matrix and a GSPN description.  A
// reader may refuse an input only by ending the program with a syntax error
// (status 10); a net it returns must hold together.
#include <string>

#include "formats/formats.h"
#include "fuzz_harness.h"
#include "fuzz_net_check.h"
#include "net.h"

namespace {

struct Reader {
    const char* name;
    netlib::NET* (*read)(const std::string& path);
};

const Reader kReaders[] = {
    {"read_STG", netlib::read_STG},
    {"read_FSA", netlib::read_FSA},
    {"read_LISP", netlib::read_LISP},
    {"read_Matlab", netlib::read_Matlab},
    {"read_matrix", netlib::read_matrix},
    {"gspn_ini", netlib::gspn_ini},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vos_fuzz::write_file("input", vos_fuzz::text(data, size));
    netlib::edition = netlib::Edition::Standard;
    for (const Reader& r : kReaders) {
        netlib::duplicate_policy = 2;
        const int status = vos_fuzz::exit_status([&] {
            netlib::NET* net = r.read(path);
            // gspn_ini gives no net for a net with inhibitor arcs.
            if (net || r.read != netlib::gspn_ini) netlib_fuzz::check_net(net, r.name);
            netlib::delete_net(net);
        });
        vos_fuzz::expect_status(r.name, status, {-1, 10});
        if (netlib::duplicate_policy != 2) vos_fuzz::fault("%s left the duplicate policy at %d", r.name, netlib::duplicate_policy);
    }
    return 0;
}
