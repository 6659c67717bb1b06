#include "outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace outfile {

namespace {

// The staged names as a signal handler sees them.  The handler may run at
// any point of the program and may only read memory and call unlink(), so
// the names live in slots of a list that only grows and is never freed: a
// slot is filled while it is not live and then made live, and it is made
// free again only once its file has been renamed or removed (a handler
// that runs in between unlinks a name that is gone, which does nothing).
// A free slot is used again for a name that fits, so a run that stages
// many files in turn keeps about as many slots as it has files staged at
// once.  `owner` is the process that made the file: a forked child that
// ends must not remove its parent's files.
struct Slot {
    Slot* next = nullptr;
    std::atomic<bool> live{false};
    pid_t owner = 0;
    std::size_t capacity = 0;
    std::unique_ptr<char[]> name;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Slot*>::is_always_lock_free,
              "the signal handler reads the slots without locks");

std::atomic<Slot*> slots{nullptr};

Slot* take_slot(const std::string& name) {
    Slot* slot = slots.load();
    while (slot && (slot->live.load() || slot->capacity <= name.size())) slot = slot->next;
    if (!slot) {
        slot = new Slot;  // reachable from `slots` for the rest of the run
        slot->capacity = name.size() + 1;
        slot->name.reset(new char[slot->capacity]);
        slot->next = slots.load();
        slots.store(slot);
    }
    std::memcpy(slot->name.get(), name.c_str(), name.size() + 1);
    slot->owner = getpid();
    slot->live.store(true);
    return slot;
}

void remove_staged_now() {
    const pid_t self = getpid();
    for (Slot* slot = slots.load(); slot; slot = slot->next)
        if (slot->live.load() && slot->owner == self) unlink(slot->name.get());
}

// One staged output: the temporary file, the file it replaces, the name
// the caller gave, the process that made it, and its slot.
struct Staged {
    std::string temp;
    std::string target;
    std::string given;
    pid_t owner;
    Slot* slot;
};

std::vector<Staged>& staged() {
    static std::vector<Staged> list;
    return list;
}

// Called once the file of `s` is renamed or removed.
void release(const Staged& s) { s.slot->live.store(false); }

void remove_own_staged() {
    const pid_t self = getpid();
    for (const Staged& s : staged()) {
        if (s.owner == self) unlink(s.temp.c_str());
        release(s);
    }
    staged().clear();
}

void at_exit() { remove_own_staged(); }

// Interrupt, termination and hang-up end the process as they would by
// default, after its staged files are gone.  The signal is blocked while
// the handler runs, so the raise() takes effect when it returns, under the
// default action: the exit status is the signal's own.
extern "C" void on_ending_signal(int sig) {
    const int saved = errno;
    remove_staged_now();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
    errno = saved;
}

// Only signals left at their default action are caught: one that the
// program ignores (or that was ignored when it started, as under nohup)
// stays ignored, and a program's own handler stays in place.
void catch_ending_signals() {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : signals) sigaddset(&action.sa_mask, sig);
    for (int sig : signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        sigaction(sig, &action, nullptr);
    }
}

// The list is made before the handler is registered, so that it is
// destroyed only after the handler has run.
void register_cleanup() {
    static bool registered = false;
    if (registered) return;
    staged();
    registered = std::atexit(at_exit) == 0;
    catch_ending_signals();
}

// Test hook, for the tests that end a program by a signal while it writes:
// when VOS_OUTFILE_TEST_FIFO names a FIFO, the first call that renames
// staged files writes a line to it and then waits for a signal instead, so
// that the test can send one while the staged files exist, written, and
// the old outputs are intact.
void test_hold() {
    static bool held = false;
    if (held || staged().empty()) return;
    held = true;
    const char* fifo = std::getenv("VOS_OUTFILE_TEST_FIFO");
    if (!fifo || !*fifo) return;
    const int fd = ::open(fifo, O_WRONLY);
    if (fd < 0) return;
    const char line[] = "staged\n";
    const ssize_t written = write(fd, line, sizeof line - 1);
    (void)written;
    close(fd);
    for (;;) pause();
}

// The file that writing to `path` reaches: the target of a symbolic link,
// else the name itself.
std::string written_file(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) return resolved;
    }
    return path;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool copy_contents(const std::string& from, int to) {
    int in;
    do
        in = ::open(from.c_str(), O_RDONLY);
    while (in < 0 && errno == EINTR);
    if (in < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int saved = errno;
    close(in);
    errno = saved;
    return ok;
}

enum class How { Staged, Direct, Failed };

// Creates the staged file for `path`; `fd` receives its descriptor.  Direct:
// the caller opens `path` itself; Failed: errno tells why.
How stage(const std::string& path, bool append, int& fd) {
    const std::string target = written_file(path);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return How::Failed;
    }
    if (exists && !S_ISREG(st.st_mode)) return How::Direct;
    // A file that could not be opened for writing is not replaced either.
    if (exists && access(target.c_str(), W_OK) != 0) return How::Failed;

    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return How::Failed;
    }
    // A hidden name beside the output, short enough for any file name limit.
    std::string name = dir + "." + base.substr(0, 200) + ".XXXXXX";
    // The signal handlers are in place before the file exists, and the
    // file is in their list as soon as it does (an append copy may take a
    // while).
    register_cleanup();
    do
        fd = mkstemp(name.data());
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A directory closed to new files still lets an existing, writable
        // file be rewritten in place.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS) && access(target.c_str(), W_OK) == 0)
            return How::Direct;
        return How::Failed;
    }
    Slot* const slot = take_slot(name);
    if (fchmod(fd, exists ? (st.st_mode & 07777) : new_file_mode()) != 0 ||
        (append && exists && !copy_contents(target, fd))) {
        const int saved = errno;
        close(fd);
        unlink(name.c_str());
        slot->live.store(false);
        errno = saved;
        return How::Failed;
    }
    staged().push_back({name, target, path, getpid(), slot});
    return How::Staged;
}

void forget_last() {
    unlink(staged().back().temp.c_str());
    release(staged().back());
    staged().pop_back();
}

}  // namespace

namespace {

// The path that a name reaches: symbolic links of its last component
// followed (also a dangling one, to the file it names), then the longest
// existing leading part made canonical and the rest normalised.
std::filesystem::path resolved(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path p(name);
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) return fs::path(name).lexically_normal();
    return r.lexically_normal();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    return names_input(a, {b}) != nullptr;
}

OutputPair shared_output(const std::vector<std::string>& outputs) {
    // What same_file compares, worked out once per name: a program names up
    // to some twenty outputs, and resolving both names for every pair costs
    // far more than the rest of a small run.
    struct Name {
        std::filesystem::path lexical;
        bool exists = false;
        struct stat st {};
        std::optional<std::filesystem::path> resolved;  // made when first needed
    };
    std::vector<Name> names(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (outputs[k].empty()) continue;
        names[k].lexical = std::filesystem::path(outputs[k]).lexically_normal();
        names[k].exists = stat(outputs[k].c_str(), &names[k].st) == 0;
    }
    auto resolve = [&](std::size_t k) -> const std::filesystem::path& {
        if (!names[k].resolved) names[k].resolved = resolved(outputs[k]);
        return *names[k].resolved;
    };
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].empty()) continue;
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            if (outputs[j].empty()) continue;
            const Name &a = names[i], &b = names[j];
            if (a.lexical == b.lexical) return {i, j};
            if (a.exists && b.exists) {
                if (a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino) return {i, j};
                continue;
            }
            if (resolve(i) == resolve(j)) return {i, j};
        }
    }
    return {};
}

bool plainly_distinct(const std::vector<std::string>& names) {
    std::string dir;
    std::vector<std::string> lasts;
    std::vector<std::pair<unsigned long long, unsigned long long>> files;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const std::size_t slash = name.rfind('/');
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string last = name.substr(start);
        if (last.empty() || last == "." || last == "..")
            return false;
        if (k == 0)
            dir = name.substr(0, start);
        else if (name.compare(0, start, dir) != 0 || start != dir.size())
            return false;
        struct stat st;
        if (lstat(name.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                return false;
            files.emplace_back(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
        } else if (errno != ENOENT) {
            return false;
        }
        lasts.push_back(std::move(last));
    }
    std::sort(lasts.begin(), lasts.end());
    std::sort(files.begin(), files.end());
    return std::adjacent_find(lasts.begin(), lasts.end()) == lasts.end() &&
           std::adjacent_find(files.begin(), files.end()) == files.end();
}

const std::string* names_input(const std::string& output, const std::vector<std::string>& inputs) {
    // same_file for each input, with what it needs of the output worked out
    // once: its lexical form, its status, and its resolved path when first
    // needed (resolving a path costs a few system calls per component).
    if (output.empty()) return nullptr;
    const std::filesystem::path lexical = std::filesystem::path(output).lexically_normal();
    struct stat so;
    const bool exists = stat(output.c_str(), &so) == 0;
    std::optional<std::filesystem::path> outputResolved;
    for (const std::string& in : inputs) {
        if (in.empty()) continue;
        if (std::filesystem::path(in).lexically_normal() == lexical) return &in;
        struct stat si;
        if (exists && stat(in.c_str(), &si) == 0) {
            if (so.st_dev == si.st_dev && so.st_ino == si.st_ino) return &in;
            continue;
        }
        if (!outputResolved) outputResolved = resolved(output);
        if (resolved(in) == *outputResolved) return &in;
    }
    return nullptr;
}

std::FILE* open(const std::string& path, const char* mode) {
    const bool append = mode[0] == 'a';
    int fd = -1;
    switch (stage(path, append, fd)) {
    case How::Failed: return nullptr;
    case How::Direct: return std::fopen(path.c_str(), mode);
    case How::Staged: break;
    }
    std::FILE* f = fdopen(fd, mode);
    if (!f) {
        const int saved = errno;
        close(fd);
        forget_last();
        errno = saved;
    }
    return f;
}

int open_fd(const std::string& path) {
    int fd = -1;
    switch (stage(path, false, fd)) {
    case How::Failed: return -1;
    case How::Direct:
        do
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    case How::Staged: break;
    }
    return fd;
}

std::string staged_name(const std::string& path) {
    for (auto it = staged().rbegin(); it != staged().rend(); ++it)
        if (it->given == path) return it->temp;
    return path;
}

bool commit(std::string* failed) {
    test_hold();
    std::vector<Staged> list;
    list.swap(staged());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (rename(list[i].temp.c_str(), list[i].target.c_str()) == 0) {
            release(list[i]);
            continue;
        }
        const int saved = errno;
        if (failed) *failed = list[i].given;
        for (std::size_t j = i; j < list.size(); ++j) {
            unlink(list[j].temp.c_str());
            release(list[j]);
        }
        errno = saved;
        return false;
    }
    return true;
}

bool commit_one(const std::string& path) {
    test_hold();
    auto& list = staged();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->given != path) continue;
        const Staged one = *it;
        list.erase(it);
        const bool renamed = rename(one.temp.c_str(), one.target.c_str()) == 0;
        const int saved = errno;
        if (!renamed) unlink(one.temp.c_str());
        release(one);
        errno = saved;
        return renamed;
    }
    return true;
}

void discard() { remove_own_staged(); }

void remove_staged_files() { remove_staged_now(); }

}  // namespace outfile
