// Fuzz target of the VOS net reader: every input is written to a file and
// read with read_VOS (both formats, FORMAT_N and FORMAT_A), in the standard
// edition and in cosweep's.  The reader may refuse an input only by ending
// the program with a syntax error (status 10); a net it returns must hold
// together (counts, both lists of every arc, sorted names).  The reader's
// options -- block mode and the current marking -- follow the input's length,
// so that every input is read the same way each time.
#include <string>

#include "fuzz_harness.h"
#include "fuzz_net_check.h"
#include "net.h"
#include "vos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vos_fuzz::write_file("input.ll_net", vos_fuzz::text(data, size));
    for (netlib::Edition edition : {netlib::Edition::Standard, netlib::Edition::Cosweep}) {
        netlib::edition = edition;
        netlib::duplicate_policy = 2;
        netlib::vos_options = netlib::VosOptions();
        netlib::vos_options.keep_extras = edition == netlib::Edition::Cosweep;
        netlib::vos_options.allow_block_mode = size % 2 == 1;
        netlib::vos_options.use_current_marking = size % 4 >= 2;
        const int status = vos_fuzz::exit_status([&] {
            netlib::NET* net = netlib::read_VOS(path);
            netlib_fuzz::check_net(net, "read_VOS");
            netlib::delete_net(net);
        });
        vos_fuzz::expect_status("read_VOS", status, {-1, 10});
    }
    netlib::edition = netlib::Edition::Standard;
    return 0;
}
