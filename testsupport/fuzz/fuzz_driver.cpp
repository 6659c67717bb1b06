// A mutation loop for fuzz targets, for compilers without libFuzzer.  It
// takes libFuzzer's command-line form, as far as the project's fuzz runs use
// it:
//
//   fuzz_x [-max_total_time=S] [-runs=N] [-seed=N] [-timeout=S]
//          [-close_fd_mask=M] [-dict=FILE] [-artifact_prefix=P] [corpus_dir | file]...
//
// Every file given, and every file in a directory given, is a seed.  Each run
// takes a seed, changes it by a few random edits (bytes, 32-bit words with
// telling values, cuts, copies, splices with another seed, words of the
// dictionary) and hands it to the target.  The runs are reproducible from
// the seed of the random numbers, which is printed.  When the target ends
// the process abnormally, or one input runs longer than the timeout, the
// input of that run is written to "crash-input" in the current directory
// (P + "crash-input" with -artifact_prefix) first.  -close_fd_mask=1 closes
// the standard output of the target, 2 its standard error, 3 both: the
// driver's reports go to a copy of the error stream, and what the target
// wrote on its error stream for the input in progress (a sanitizer's report
// among it) is shown there when that input ends the process.
// At the end the leak checker looks at what the runs left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz_harness.h"

// The sanitizers' interface, where a sanitizer is linked.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));
extern "C" void __lsan_do_leak_check() __attribute__((weak));
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::uint8_t> current;   // the input of the run in progress
int report_fd = 2;                   // the driver's messages
std::string crash_file = "crash-input";  // where the input of a fault goes

void say(const char* text) {
    const ssize_t shown = ::write(report_fd, text, std::strlen(text));
    (void)shown;
}

// With the error stream closed: it goes to a file without a name that holds
// what the input in progress wrote.
bool errors_kept = false;

void forget_errors() {
    if (errors_kept && ::lseek(2, 0, SEEK_CUR) > 0) {
        ::lseek(2, 0, SEEK_SET);
        const int cut = ::ftruncate(2, 0);
        (void)cut;
    }
}

void show_errors() {
    if (!errors_kept) return;
    const off_t end = ::lseek(2, 0, SEEK_END);
    const off_t from = end > 16384 ? end - 16384 : 0;
    char buffer[16384];
    if (end <= 0 || ::pread(2, buffer, static_cast<std::size_t>(end - from), from) <= 0) return;
    say("fuzz driver: the error stream of the input:\n");
    const ssize_t shown = ::write(report_fd, buffer, static_cast<std::size_t>(end - from));
    (void)shown;
}

void save_input() {
    const int fd = ::open(crash_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, current.data(), current.size());
        (void)written;
        ::close(fd);
    }
    say("fuzz driver: the input of this run is in ");
    say(crash_file.c_str());
    say("\n");
}

extern "C" void save_current(int signal) {
    show_errors();
    save_input();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void timed_out(int) {
    show_errors();
    say("fuzz driver: an input ran longer than the timeout\n");
    save_input();
    ::_exit(70);
}

// A dictionary in libFuzzer's form: one quoted word per line, optionally
// named (name="word"), with \\, \" and \xNN escapes; '#' lines are comments.
std::vector<std::string> read_dictionary(const std::string& path) {
    std::vector<std::string> words;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        std::fprintf(stderr, "fuzz driver: cannot read the dictionary %s\n", path.c_str());
        std::exit(1);
    }
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        const char* p = std::strchr(line, '"');
        if (line[0] == '#' || !p) continue;
        std::string word;
        for (++p; *p && *p != '"'; ++p) {
            if (*p != '\\' || !p[1]) {
                word += *p;
            } else if (p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
                       std::isxdigit(static_cast<unsigned char>(p[3]))) {
                word += static_cast<char>(std::strtol(std::string(p + 2, 2).c_str(), nullptr, 16));
                p += 3;
            } else {
                word += *++p;
            }
        }
        if (!word.empty()) words.push_back(word);
    }
    std::fclose(f);
    return words;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    std::uint8_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

void add_seeds(const std::string& path, std::vector<std::vector<std::uint8_t>>& seeds) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "fuzz driver: no such file or directory: %s\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::vector<std::uint8_t> data;
        if (read_file(path, data)) seeds.push_back(std::move(data));
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.push_back(path + "/" + e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add_seeds(name, seeds);
}

class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<std::string> dictionary) : rng_(seed), dictionary_(std::move(dictionary)) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    void mutate(std::vector<std::uint8_t>& d, const std::vector<std::vector<std::uint8_t>>& seeds) {
        static const std::uint32_t words[] = {0, 1, 2, 3, 7, 8, 255, 256, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
        const std::size_t edits = 1 + below(4);
        for (std::size_t k = 0; k < edits; ++k) {
            if (!dictionary_.empty() && below(4) == 0) {   // a word of the format
                const std::string& w = dictionary_[below(dictionary_.size())];
                const std::size_t at = below(d.size() + 1);
                if (below(2) && at + w.size() <= d.size())
                    std::copy(w.begin(), w.end(), d.begin() + static_cast<long>(at));
                else
                    d.insert(d.begin() + static_cast<long>(at), w.begin(), w.end());
                continue;
            }
            switch (below(8)) {
                case 0:   // one bit
                    if (!d.empty()) d[below(d.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                    break;
                case 1:   // one byte
                    if (!d.empty()) d[below(d.size())] = static_cast<std::uint8_t>(rng_());
                    break;
                case 2: {   // a 32-bit word at a word boundary
                    if (d.size() < 4) break;
                    const std::size_t at = below(d.size() / 4) * 4;
                    std::uint32_t w = below(2) ? words[below(sizeof words / sizeof words[0])]
                                               : static_cast<std::uint32_t>(below(64));
                    for (int i = 0; i < 4; ++i) d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(w >> (8 * i));
                    break;
                }
                case 3: {   // insert bytes
                    const std::size_t at = below(d.size() + 1), n = 1 + below(8);
                    std::vector<std::uint8_t> bytes(n);
                    for (auto& b : bytes) b = static_cast<std::uint8_t>(below(2) ? rng_() : below(4));
                    d.insert(d.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
                    break;
                }
                case 4: {   // erase bytes
                    if (d.empty()) break;
                    const std::size_t at = below(d.size()), n = 1 + below(std::min<std::size_t>(16, d.size() - at));
                    d.erase(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
                    break;
                }
                case 5: {   // copy a piece elsewhere
                    if (d.empty()) break;
                    const std::size_t from = below(d.size()), n = 1 + below(std::min<std::size_t>(32, d.size() - from));
                    const std::vector<std::uint8_t> piece(d.begin() + static_cast<long>(from),
                                                          d.begin() + static_cast<long>(from + n));
                    const std::size_t to = below(d.size() + 1);
                    d.insert(d.begin() + static_cast<long>(to), piece.begin(), piece.end());
                    break;
                }
                case 6:   // cut the end
                    d.resize(below(d.size() + 1));
                    break;
                default: {   // splice: the front of this one, the back of another
                    const auto& other = seeds[below(seeds.size())];
                    const std::size_t keep = below(d.size() + 1), from = below(other.size() + 1);
                    d.resize(keep);
                    d.insert(d.end(), other.begin() + static_cast<long>(from), other.end());
                    break;
                }
            }
        }
    }

private:
    std::mt19937_64 rng_;
    std::vector<std::string> dictionary_;
};

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    double max_seconds = 0;
    unsigned long long runs = 0;
    unsigned timeout = 0;
    int close_mask = 0;
    std::vector<std::string> dictionary;
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-max_total_time=", 0) == 0) max_seconds = std::atof(a.c_str() + 16);
        else if (a.rfind("-runs=", 0) == 0) runs = std::strtoull(a.c_str() + 6, nullptr, 10);
        else if (a.rfind("-seed=", 0) == 0) seed = std::strtoull(a.c_str() + 6, nullptr, 10);
        else if (a.rfind("-timeout=", 0) == 0) timeout = static_cast<unsigned>(std::strtoul(a.c_str() + 9, nullptr, 10));
        else if (a.rfind("-close_fd_mask=", 0) == 0) close_mask = std::atoi(a.c_str() + 15);
        else if (a.rfind("-dict=", 0) == 0) dictionary = read_dictionary(a.substr(6));
        else if (a.rfind("-artifact_prefix=", 0) == 0) crash_file = a.substr(17) + "crash-input";
        else if (a[0] == '-') std::fprintf(stderr, "fuzz driver: option %s ignored\n", a.c_str());
        else add_seeds(a, seeds);
    }
    if (max_seconds <= 0 && runs == 0) max_seconds = 10;
    // A target may change the current directory while it runs.
    if (crash_file[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here)) crash_file = std::string(here) + "/" + crash_file;
    }
    if (close_mask & 3) {
        std::fflush(nullptr);
        report_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (report_fd < 0) report_fd = 2;
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report_fd)));
        const int null = ::open("/dev/null", O_WRONLY);
        if (close_mask & 1) ::dup2(null, 1);
        ::close(null);
        if (close_mask & 2) {
            const char* dir = std::getenv("TMPDIR");
            std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-stderr.XXXXXX";
            const int kept = ::mkstemp(&pattern[0]);
            if (kept >= 0) {
                ::unlink(pattern.c_str());
                ::dup2(kept, 2);
                ::close(kept);
                errors_kept = true;
            }
        }
    }
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(s, save_current);
    if (timeout) std::signal(SIGALRM, timed_out);
    auto run_one = [&] {
        forget_errors();
        if (timeout) ::alarm(timeout);
        LLVMFuzzerTestOneInput(current.data(), current.size());
        if (timeout) ::alarm(0);
    };
    // The seeds themselves first, then changed copies.
    for (const auto& s : seeds) {
        current = s;
        run_one();
    }
    if (seeds.empty()) seeds.emplace_back();
    char line[256];
    std::snprintf(line, sizeof line, "fuzz driver: %zu seeds, %zu dictionary words, random seed %llu\n", seeds.size(),
                  dictionary.size(), static_cast<unsigned long long>(seed));
    say(line);
    Mutator m(seed, dictionary);
    const auto start = std::chrono::steady_clock::now();
    unsigned long long done = 0;
    for (;; ++done) {
        if (runs && done >= runs) break;
        if (max_seconds > 0 && (done & 63) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= max_seconds)
            break;
        current = seeds[m.below(seeds.size())];
        m.mutate(current, seeds);
        run_one();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::snprintf(line, sizeof line, "fuzz driver: %llu runs in %.1f s, peak resident %ld MB, no fault\n", done, took,
                  usage.ru_maxrss / 1024);
    // What the runs left unreachable is a fault too.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    say(line);
    return 0;
}
