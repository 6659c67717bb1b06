// Fuzz target of the analyser's table file: every input is the table file
// semaphore.dat of the analyser of examples/semaphore.net, whose code is
// linked in (built with tulc at build time).  The engine reads it, builds
// the net, generates at most 2000 nodes of the graph (in the work directory)
// and closes the graph, as the analyser does with the options that the
// input's length selects.  A run may end only as the analyser documents:
// normally, with a verdict of the on-the-fly checks (1), with files that
// cannot be read or are damaged (4), with a check this net cannot have (6),
// with a count or a graph file too large (8, 9); an abort, a signal or a
// sanitizer report is a fault.
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_harness.h"

namespace {

// Option words of a run, by the input's length.
// The graph files stay on disk (-m 0) but for one set, which keeps small
// copies in memory.
const std::vector<std::vector<const char*>> kOptionSets = {
    {"-m0"}, {"-m0", "-i"}, {"-m0", "-s"}, {"-m0", "-S", "-i"}, {"-m0", "-D"}, {"-m0", "-n", "-z", "-b"},
    {"-m0", "-l"}, {"-m0", "-F"}, {"-m0", "-L", "-P", "-R"}, {"-m100000", "-e"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::write_file("semaphore.dat", vos_fuzz::text(data, size));
    const std::vector<const char*>& set = kOptionSets[size % kOptionSets.size()];
    std::vector<std::string> words = {"semaphore"};
    words.insert(words.end(), set.begin(), set.end());
    words.push_back("semaphore");
    int status;
    {
        vos_fuzz::InWorkDir here;
        status = analyser_fuzz::generate(words);
    }
    vos_fuzz::expect_status("the analyser", status, {-1, 1, 4, 6, 8, 9});
    return 0;
}
