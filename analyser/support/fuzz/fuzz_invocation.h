// For the fuzz targets that run an analyser program (tulc, the engine main,
// gphdump) again and again in one process: each run sets the invocation
// name anew with Invoc, and the program never frees it, as it ends with the
// process.
#pragma once

#include <cstdlib>

#include "invoc.h"

namespace analyser_fuzz {

// Runs the program; the invocation name the run before made is freed first.
template <class Run>
void with_invocation_name(Run&& run) {
    static const char* made = nullptr;
    if (made && myName == made) {
        std::free(const_cast<char*>(made));
        myName = "analyser";
    }
    made = nullptr;
    struct Remember {
        ~Remember() { made = myName; }
    } remember;
    run();
}

}  // namespace analyser_fuzz
