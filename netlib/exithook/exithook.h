// How a library ends the program on an error it cannot go on from: with
// exit() and the documented status, unless a hook is set.
//
// The fuzz targets hand one input after another to a reader in one process;
// they set a hook that throws back to them, so that an input the reader
// refuses ends that input only.  Nothing else sets it.  Code that calls
// vos::exit_program must therefore let exceptions pass (no noexcept on the
// way), and should hold what it allocates in owners, so that an input
// refused halfway leaves nothing behind.
#pragma once

#include <cstdlib>

namespace vos {

using ExitHook = void (*)(int status);
inline ExitHook exit_hook = nullptr;

// Ends the program with the status, or hands the status to the hook, which
// does not return.
[[noreturn]] inline void exit_program(int status) {
    if (exit_hook) exit_hook(status);
    std::exit(status);
}

}  // namespace vos
