// The generation of the analyser's fuzz targets: the options of a command
// line, the tables read, the net built, at most 2000 nodes of the graph
// generated and the graph closed (complete, or for a continuation), then
// the engine's tables released for the next run.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "enginemain.h"
#include "fuzz_harness.h"

namespace analyser_fuzz {

// The descriptors the process has open, ascending.
inline std::vector<int> open_descriptors() {
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own) fds.push_back(fd);
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

// The status the run ended with, as vos_fuzz::exit_status gives it.
inline int generate(const std::vector<std::string>& words) {
    vos_fuzz::CommandLine line(words);
    engine::Options options;
    std::string error;
    if (!engine::ParseOptions(line.argc(), line.argv(), &options, &error))
        vos_fuzz::fault("the options are refused: %s", error.c_str());
    // A run that the engine ends leaves the files it had open to the end of
    // the process; here they are closed after the run.
    const std::vector<int> before = open_descriptors();
    const int status = vos_fuzz::exit_status([&] {
        engine::Start(options);
        if (engine::Generate(2000))
            engine::Finish();
        else
            engine::Interrupt();
    });
    engine::Release();
    for (int fd : open_descriptors())
        if (!std::binary_search(before.begin(), before.end(), fd)) close(fd);
    return status;
}

}  // namespace analyser_fuzz
