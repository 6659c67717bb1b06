// Fuzz target of tulc: every input is a net description x.net, compiled as
// the program does it (preprocessor, statements, temporal formula and its
// Büchi automaton, post-processing, the generated sources, the build script
// and the table file, written into the work directory).  A run may end with
// the documented statuses only: 0, or 1 after reported errors or a fatal
// error; an internal error (abort) or a signal is a fault.  Options follow
// the input's length.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_harness.h"
#include "fuzz_invocation.h"
#include "parser.h"

namespace {

// Option words of a run, by the input's length.
const std::vector<std::vector<std::string>> kOptionSets = {
    {}, {"-N"}, {"-a", "-L"}, {"-R"}, {"-C", "-u7"}, {"-A", "-DSTARVE", "-UN"}, {"-N", "-R", "-L"},
};

const char kReference[] =
    "#define N 2\n"
    "#enum RED, GREEN\n"
    "#place idle mk(<.1.> + <.2.>) lo(<.1.>) hi(<.N.>)\n"
    "#place crit lo(<.1.>) hi(<.N.>)\n"
    "#place sem mk(<. .>)\n"
    "#place c mk(<.RED.>) lo(<.0.>) hi(<.1.>)\n"
    "#trans enter\nin  { idle : <.i.> ; sem : <. .> ; }\nout { crit : <.i.> ; }\n#endtr\n"
    "#trans leave\nin  { crit : <.i.> ; c : <.x.> ; }\nout { idle : <.i.> ; sem : <. .> ; c : <.1 - x.> ; }\n#endtr\n"
    "#prec enter < leave\n"
    "#verify henceforth (card(crit) <= 1 && eventually (crit : (field[0] == 1) != empty));\n";

const char* const kOutputs[] = {"x.def", "x.dat", "x.nev", "x.src/_.h", "x.src/_enum.h", "x.src/_.sh",
                                "x.src/1.c", "x.src/2.c", "x.src/3.c"};

std::string compile(const std::string& net, const std::vector<std::string>& options) {
    static const bool path_set = ::setenv("TULMPATH", TULM_SOURCE_PATH, 1) == 0;
    (void)path_set;
    const std::string dir = vos_fuzz::work_dir();
    ::mkdir((dir + "/x.src").c_str(), 0777);
    vos_fuzz::write_file("x.net", net);
    for (const char* out : kOutputs) std::remove((dir + "/" + out).c_str());
    std::remove((dir + "/x.pre").c_str());
    std::vector<std::string> words = {"tulc"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("x");
    vos_fuzz::CommandLine line(words);
    tulc::ParserReset();
    const vos_fuzz::OpenDescriptors before;
    int status;
    {
        vos_fuzz::InWorkDir here;
        analyser_fuzz::with_invocation_name([&] {
            status = vos_fuzz::exit_status([&] { tulc::TulcMain(line.argc(), line.argv()); });
        });
    }
    before.close_new();
    vos_fuzz::expect_status("tulc", status, {0, 1});
    std::vector<std::string> files;
    for (const char* out : kOutputs) files.push_back(vos_fuzz::read_file(dir + "/" + out));
    return vos_fuzz::outcome(status, files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos_fuzz::check_repeatable("tulc", [] { return compile(kReference, {"-N"}); });
    compile(vos_fuzz::text(data, size), kOptionSets[size % kOptionSets.size()]);
    return 0;
}
