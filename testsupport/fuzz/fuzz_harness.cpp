/*
 * Helpers shared by the fuzz targets: program exits are turned into ProgramExit exceptions, faults
 * are reported on a saved copy of the error stream and then abort, and a per-process scratch
 * directory is made on first use and removed at exit. InWorkDir, write_file and read_file work
 * inside that directory, while OpenDescriptors closes descriptors a run left open.
 * LLVMFuzzerInitialize has to run before the standard streams are closed, so that fault still
 * reaches the copied descriptor. check_repeatable keeps state across inputs to catch outcomes that
 * change over time.
 */
#include "fuzz_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exithook.h"

namespace vos_fuzz {

namespace {

// A copy of the error stream taken before libFuzzer (or the driver) closes
// it for -close_fd_mask: fault reports go there.
int report_fd = 2;

// Installed as vos::exit_hook by catch_program_exits, so an exit inside the tested code unwinds to
// the caller with its status instead of ending the fuzzing process.
[[noreturn]] void throw_exit(int status) { throw ProgramExit{status}; }

// Depth first, removing the contents before the directory itself. lstat keeps a symlink to a
// directory from being followed, so only the link is unlinked. Failures are ignored.
void remove_tree(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st;
            if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

std::string& dir_name() {
    static std::string name;
    return name;
}

// Only the process that made the directory removes it (a reader's child
// ends with exit() too).
pid_t dir_owner = 0;

// An empty name means work_dir was never called, so there is nothing to remove.
void remove_work_dir() {
    if (!dir_name().empty() && ::getpid() == dir_owner) remove_tree(dir_name());
}

}  // namespace

void catch_program_exits() { vos::exit_hook = throw_exit; }

// vsnprintf cuts the message to 4095 bytes. Flushing stdio first puts buffered output ahead of the
// report. Under the driver, abort raises SIGABRT, whose handler saves the input.
void fault(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = "fuzz target fault: ";
    line += text;
    line += '\n';
    std::fflush(nullptr);
    const ssize_t written = ::write(report_fd, line.data(), line.size());
    (void)written;
    std::abort();
}

// A negative status is how the caller says the call returned. For example, status 2 with allowed
// {0, 1} reports "ended the program with status 2".
void expect_status(const char* what, int status, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (a == status) return;
    if (status < 0) fault("%s returned where it should have ended the program", what);
    fault("%s ended the program with status %d", what, status);
}

namespace {

// Skips the descriptor of the directory stream itself. Without /proc the list is empty, and
// close_new then closes nothing. The list is sorted so close_new can use binary_search.
std::vector<int> open_descriptors() {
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

}  // namespace

OpenDescriptors::OpenDescriptors() : before_(open_descriptors()) {}

// Closes each descriptor open now that was not open when this object was built.
void OpenDescriptors::close_new() const {
    for (int fd : open_descriptors())
        if (!std::binary_search(before_.begin(), before_.end(), fd)) ::close(fd);
}

const std::string& work_dir() {
    std::string& name = dir_name();
    if (name.empty()) {
        // TMPDIR, else memory (each input is a file or more), else /tmp.
        const char* tmp = std::getenv("TMPDIR");
        if (!tmp || !*tmp) tmp = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(tmp) + "/vos-fuzz.XXXXXX";
        if (!::mkdtemp(&pattern[0])) fault("cannot make a directory like %s: %s", pattern.c_str(), std::strerror(errno));
        name = pattern;
        // The name is no longer empty after this, so the atexit registration happens once per
        // process.
        dir_owner = ::getpid();
        std::atexit(remove_work_dir);
    }
    return name;
}

// Leaves the process inside the work directory until the destructor returns it to the saved
// directory.
InWorkDir::InWorkDir() {
    char here[4096];
    if (!::getcwd(here, sizeof here)) fault("cannot tell the current directory: %s", std::strerror(errno));
    saved_ = here;
    if (::chdir(work_dir().c_str()) != 0) fault("cannot enter %s: %s", work_dir().c_str(), std::strerror(errno));
}

InWorkDir::~InWorkDir() {
    if (::chdir(saved_.c_str()) != 0) fault("cannot return to %s: %s", saved_.c_str(), std::strerror(errno));
}

std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = work_dir() + "/" + name;
    // A new file each time: a file system may write a truncated and
    // rewritten file out to the disk when it is closed, at the cost of a wait
    // per input.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fault("cannot write %s: %s", path.c_str(), std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // EINTR retries the same write. A zero-byte write counts as a failure, so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fault("cannot write %s: %s", path.c_str(), std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

// A missing file gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// pointers_ points into the strings of words_ and ends with nullptr, in the form of argv.
CommandLine::CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) pointers_.push_back(&w[0]);
    pointers_.push_back(nullptr);
}

// Each file is prefixed with its length so the boundaries stay unambiguous. Status 0 with files
// "ab" and "" gives "status 0\n2\nab0\n".
std::string outcome(int status, const std::vector<std::string>& files) {
    std::string all = "status " + std::to_string(status) + '\n';
    for (const std::string& f : files) all += std::to_string(f.size()) + '\n' + f;
    return all;
}

// The statics are shared by every caller, so there is one reference per process. The first call
// records it, and after that only every 64th call reruns and compares.
void check_repeatable(const char* what, const std::function<std::string()>& run) {
    static bool first = true;
    static std::string reference;
    static unsigned calls = 0;
    if (first) {
        reference = run();
        first = false;
        return;
    }
    if (++calls % 64 != 0) return;
    const std::string again = run();
    if (again == reference) return;
    save_artifact("reference-first", reference);
    save_artifact("reference-again", again);
    fault("%s gives another outcome after other inputs (reference-first, reference-again)", what);
}

void save_artifact(const std::string& name, const std::string& bytes) {
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// With parts 3, "a S b S c S d" (S the separator) gives "a", "b", "c S d". Fewer separators give
// fewer parts, and parts 0 or 1 returns the whole input.
std::vector<std::string> split_parts(const std::string& input, std::size_t parts) {
    std::vector<std::string> out;
    const std::string separator = kPartSeparator;
    std::size_t from = 0;
    while (out.size() + 1 < parts) {
        const std::size_t at = input.find(separator, from);
        if (at == std::string::npos) break;
        out.push_back(input.substr(from, at - from));
        from = at + separator.size();
    }
    out.push_back(input.substr(from));
    return out;
}

}  // namespace vos_fuzz

// Called by libFuzzer and by the driver before they close the standard
// streams.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Copies onto a descriptor of 3 or more, marked close-on-exec. If that fails, reports stay on
    // 2.
    const int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) vos_fuzz::report_fd = fd;
    return 0;
}
