// What every fuzz target shares: the entry point in libFuzzer's form (so
// that a target links either with libFuzzer or with the mutation loop of
// fuzz_driver.cpp), the catching of the readers' program exits, input files
// and fault reports.
//
// A target returns 0 for every input it handles; a fault it finds ends the
// process (fault(), a sanitizer report, a signal), and libFuzzer or the
// driver keeps the input.  Readers run in process: where a library ends the
// program on bad input (vos::exit_program), the hook installed here throws
// ProgramExit back to the target, which checks the status against the
// documented ones.  A target resets whatever state the readers keep between
// calls before each input, so that inputs stay independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vos_fuzz {

// A program exit of a reader, thrown by the exit hook.
struct ProgramExit {
    int status;
};

// Sets the exit hook of the libraries (once).
void catch_program_exits();

// Runs `read`; -1 when it returns, else the status of the program exit it
// ends with.
template <class Read>
int exit_status(Read&& read) {
    catch_program_exits();
    try {
        read();
    } catch (const ProgramExit& e) {
        return e.status;
    }
    return -1;
}

// The descriptors open when it is made; close_new() closes every one
// opened since.  A program that a reader's exit ends leaves its files to the
// end of the process; in process they would pile up from input to input.
class OpenDescriptors {
public:
    OpenDescriptors();
    void close_new() const;

private:
    std::vector<int> before_;  // ascending
};

// Reports a fault on the error stream the fuzzer reports on (the readers'
// own output may be closed with -close_fd_mask) and aborts.
[[noreturn]] void fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fault unless the status (as exit_status gives it) is one of `allowed`.
void expect_status(const char* what, int status, std::initializer_list<int> allowed);

// A directory of this process for input and output files, made on first
// use and removed with everything in it when the process ends normally.
const std::string& work_dir();

// While it lives, the work directory is the current directory (for programs
// that read files named relative to it).  Fault reports of libFuzzer and of
// the driver go to absolute paths, so they are not lost with it.
class InWorkDir {
public:
    InWorkDir();
    ~InWorkDir();
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;

private:
    std::string saved_;
};

// Writes the bytes into the file `name` of the work directory and returns
// its path.
std::string write_file(const std::string& name, const std::string& bytes);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A command line built from words, for a program's main or option parser.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> words);
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// What a run of a program gave: its status (as exit_status gives it) and
// the contents of its output files, in one string that compares whole.
std::string outcome(int status, const std::vector<std::string>& files);

// For the targets that run a program, which keeps state in globals between
// runs: the first call runs `run` on a fixed input and keeps its outcome;
// every 64th call after that runs it again and requires the same outcome,
// so that what the inputs in between left behind cannot change a run.  On a
// difference both outcomes are saved (reference-first, reference-again).
void check_repeatable(const char* what, const std::function<std::string()>& run);

// Writes the bytes into the file `name` of the current directory (where
// libFuzzer and the driver keep the inputs of faults), to show what a fault
// report speaks of.
void save_artifact(const std::string& name, const std::string& bytes);

// The input as text.
inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Inputs that stand for several files hold them one after the other,
// separated by lines of this text ("\n=====\n" between two parts).  The
// parts the input holds (at least one, at most `parts`: the last takes the
// rest).
inline constexpr const char* kPartSeparator = "\n=====\n";
std::vector<std::string> split_parts(const std::string& input, std::size_t parts);

}  // namespace vos_fuzz
