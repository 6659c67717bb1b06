// Output files that never destroy an input and never stay half-written.
//
// Two services shared by every program that writes files:
//
// - same_file()/names_input()/shared_output(): does an output name one of
//   the inputs, or do two outputs of one run name one file?  Two names
//   reach the same file when both exist and have the same device and inode
//   (a hard link counts), or when they resolve to the same path: symbolic
//   links followed (a dangling one to the file it would create), the
//   existing directories made canonical and the rest normalised lexically.
//   So "./x", "dir/../x", an absolute spelling and a link all count, also
//   for a file that does not exist yet.
//
// - Staged outputs: open() and open_fd() create a temporary file in the
//   output's own directory and return a stream or descriptor on it; commit()
//   renames every staged file onto its name, discard() removes them.  A
//   process that ends without commit() (exit() after an error, a return from
//   main) removes its staged files at exit, so a failed run leaves the
//   earlier files untouched and creates none.  So does one ended by SIGINT,
//   SIGTERM or SIGHUP: when the first file is staged, each of these that is
//   still at its default action gets a handler that removes the staged
//   files and then ends the process by the same signal, with its usual
//   exit status.  A program with a handler of its own that ends the process
//   calls remove_staged_files() in it.
//
// An output that names an existing file that is not a regular file (a
// device such as /dev/null, a FIFO) is opened directly: renaming onto it
// would replace the device.  An output whose directory admits no new file
// while the file itself exists and is writable is opened directly too.
// A symbolic link as output stays a link: its target is replaced.  A file
// that is replaced keeps its permission bits; a new one gets 0666 less the
// umask, as a file created by fopen() would.
//
// Single-threaded use; the staged files are process-wide.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace outfile {

// True when both names reach the same file (see above).
bool same_file(const std::string& a, const std::string& b);

// The first of the inputs that the output names; nullptr when none.
const std::string* names_input(const std::string& output, const std::vector<std::string>& inputs);

// Two outputs of one run that name one file: a program that writes them one
// after the other would keep only the last.  The indices (i < j) of the
// first such pair; {0, 0} when every output is a file of its own.  Empty
// names are no outputs.
struct OutputPair {
    std::size_t first = 0, second = 0;
    explicit operator bool() const { return first != second; }
};
OutputPair shared_output(const std::vector<std::string>& outputs);

// Whether no two of the names can reach one file, shown cheaply with one
// lstat each: all lie in one directory under distinct last components
// (none of them "." or ".."), none is a symbolic link, and those that exist
// are distinct files.  False when that is not shown; shared_output and
// names_input decide then.
bool plainly_distinct(const std::vector<std::string>& names);

// A stream on a staged file for `path`.  Modes as for fopen(): "w", "wb",
// "w+", "a", "ab", "a+" (an append mode first copies the present file into
// the staged one).  Null with errno set when no file can be created; an
// existing directory fails with EISDIR, an existing file that may not be
// written with EACCES.
std::FILE* open(const std::string& path, const char* mode = "w");

// A descriptor on a staged file for `path` (opened for reading and writing,
// empty); -1 with errno set on failure.
int open_fd(const std::string& path);

// The name under which the output for `path` is being written now (the
// staged file, or `path` itself when it is not staged), for programs that
// read back what they wrote.
std::string staged_name(const std::string& path);

// Renames every staged file onto its name in the order they were opened.
// On a failure the remaining staged files are removed, `failed` (when given)
// receives the name that could not be replaced, errno tells why, and the
// result is false.  Streams and descriptors should be closed first.
bool commit(std::string* failed = nullptr);

// Renames the staged file for `path` onto its name now; the other staged
// files stay staged.  True as well when `path` is not staged; false with
// errno set when it cannot be renamed (the staged file is then removed).
// Its stream should be closed first.
bool commit_one(const std::string& path);

// Removes every staged file; the outputs keep what they held.
void discard();

// Removes the staged files of this process and nothing else: only
// async-signal-safe calls, for a signal handler that ends the process.
void remove_staged_files();

}  // namespace outfile
