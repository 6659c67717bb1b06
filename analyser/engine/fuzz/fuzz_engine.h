// The generation of the analyser's fuzz targets: the options of a command
// line, the tables read, the net built, at most 2000 nodes of the graph
// generated and the graph closed (complete, or for a continuation), then
// the engine's tables released for the next run.
#pragma once

#include <string>
#include <vector>

#include "enginemain.h"
#include "fuzz_harness.h"

namespace analyser_fuzz {

// The status the run ended with, as vos_fuzz::exit_status gives it.
inline int generate(const std::vector<std::string>& words) {
    vos_fuzz::CommandLine line(words);
    engine::Options options;
    std::string error;
    if (!engine::ParseOptions(line.argc(), line.argv(), &options, &error))
        vos_fuzz::fault("the options are refused: %s", error.c_str());
    // A run that the engine ends leaves the files it had open to the end of
    // the process; here they are closed after the run.
    const vos_fuzz::OpenDescriptors before;
    const int status = vos_fuzz::exit_status([&] {
        engine::Start(options);
        if (engine::Generate(2000))
            engine::Finish();
        else
            engine::Interrupt();
    });
    engine::Release();
    before.close_new();
    return status;
}

}  // namespace analyser_fuzz
