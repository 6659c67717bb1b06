/*
 * The command-line driver of the unfolder. It parses the arguments into Options and refuses
 * outputs that would replace the input or each other. It then reads the net, either straight from
 * VOS lists or through a net record that options may change first, and runs the chosen loop
 * (McMillan, ERV or the SPTS component loop) while the maximal configurations are updated
 * alongside. After that it runs the writers, reports and the -T listing. Failures travel as
 * ExitRequest exceptions up to run_trelmik, which commits the staged output files only when the
 * whole run returned 0; a fatal signal removes them instead.
 */
#include "trelmik.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "net.h"
#include "outputs.h"
#include "erv.h"
#include "bitcuts.h"
#include "kconf.h"
#include "outfile.h"
#include "maxconf.h"
#include "unfold.h"
#include "vos.h"
#include "writers.h"

namespace trelmik {

namespace {

const char* const kVersion = "4.5.1";
const char* const kDate = "22.06.1999";

// ---------------------------------------------------------------- fatal signals

const char kBar[] = "================================================\n";

// Prints a framed message and ends the process at once. `what` is glued behind "A", so " bus
// error" gives "    A bus error has occurred." and "n illegal instruction error" gives "    An
// illegal instruction error has occurred.".
void fatal_banner(const char* what) {
    // Only async-signal-safe calls here.  The run ends here, so its staged
    // output files go first.
    outfile::remove_staged_files();
    // Writes straight to descriptor 2 rather than through stdio, because stdio may be in an
    // unknown state inside a signal handler; the result is discarded because nothing can be done
    // about a failed write here.
    auto put = [](const char* s) { ssize_t r = ::write(2, s, std::strlen(s)); (void)r; };
    put(kBar);
    put("    A");
    put(what);
    put(" has occurred.\n");
    put(kBar);
    // _exit skips atexit handlers, destructors and stdio flushing, none of which may run from a
    // signal handler; exit code 1 marks the crash.
    _exit(1);
}

// The leading space or "n" of each text completes the article "A" printed by fatal_banner.
extern "C" void on_sigbus(int) { fatal_banner(" bus error"); }
extern "C" void on_sigsegv(int) { fatal_banner(" segmentation violation"); }
extern "C" void on_sigill(int) { fatal_banner("n illegal instruction error"); }
extern "C" void on_sigfpe(int) { fatal_banner(" floating point exception error"); }

// With true, the four fatal signals go to the banner handlers; with false, they get their default
// action again (run does this for -ss).
void install_signal_handlers(bool install) {
    std::signal(SIGBUS, install ? on_sigbus : SIG_DFL);
    std::signal(SIGSEGV, install ? on_sigsegv : SIG_DFL);
    std::signal(SIGILL, install ? on_sigill : SIG_DFL);
    std::signal(SIGFPE, install ? on_sigfpe : SIG_DFL);
}

// ---------------------------------------------------------------- options

struct ValueOption {
    // Set even when the value after "=" is empty, so "-u=" counts as given; most users also
    // require a non-empty value before they write anything.
    bool given = false;
    std::string value;
};

// Filled only by parse_arguments; run and the helpers below read it afterwards without changing
// it, apart from run switching off the bit-cut flags for SPTS input.
struct Options {
    std::string program;
    std::string input;
    bool have_input = false;
    char input_kind = 'v';       // 'v' VOS, 'F' automata, 'S' STG, 'G' Matlab, 'L' LISP, 'K' SPTS

    ValueOption u, U, UG, m, M, g, e, Po, Pi, O, V;
    bool co_matrix = false;      // -M or -up
    bool ascii_matrix = false;   // the later of -M and -up decides
    bool uc = false;
    bool erv = false;            // -@
    ErvOptions erv_opts;         // -y, -Q, -+, -w, -N

    bool version = false, usage = false;
    bool no_reduction = false;   // -z
    bool separate_configs = false;  // -k
    bool bit_cuts = false, second_cut = false;  // -b, -a
    bool no_configs = false, no_cutoff_conditions = false, last = false, repeat = false;
    bool current_marking = false, block_mode = false;
    // 0 for no progress display, 'p' or 'q' after -p or -q; the later of the two wins.
    char progress = 0;
    int stats = 0;               // 1 -s, 2 -ss
    bool times = false, debug = false, hash = false, analyse_only = false, print_matrix = false;
    // Stay kUnbounded unless -x or -n is given; a bare -x or -n gives 10000 or 3000 through
    // read_number.
    std::uint32_t event_limit = kUnbounded, co_limit = kUnbounded;
    int unused_mode = 0;         // -T: 1 list, 2 '+', 3 '++'
    bool unused_file_given = false;
    std::string unused_file;
    // Each -d or -d1 adds 1 and each -d2 adds 2; prepare_net_record hands the total to
    // split_transitions.
    int d_count = 0;
    bool complement = false, print_prefix = false;   // -j, -o
    // When not empty, run lists each entry and ends with code 11 before any file is touched.
    std::vector<std::string> unavailable;  // options whose function is not built in
};

// fmt must take exactly one %s. The exception makes run_trelmik return 11 and discard the staged
// outputs.
[[noreturn]] void param_error(const char* fmt, const std::string& what) {
    std::fprintf(stderr, fmt, what.c_str());
    throw ExitRequest{11};
}

// The numbers printed for -n and -x are the same defaults that parse_arguments passes to
// read_number for the bare options.
void print_usage(const std::string& prog) {
    std::FILE* o = stdout;
    std::fprintf(o, "'%s' -- construct finite prefix/unfolding for a 1-safe Petri net.\n", prog.c_str());
    std::fputs("Parameters: (in any order)\n", o);
    std::fputs("  <net_file>        or\n", o);
    std::fputs("  -f=<net_file>     input file (Petri net, VOS format)\n", o);
    std::fputs("  -F=<FSA_file>     input file (Communicating FSAs)\n", o);
    std::fputs("  -S=<STG_file>     input file (Signal Transition Graph)\n", o);
    std::fputs("  -G=<Matlab_file>  input file (Matlab *.m file)\n", o);
    std::fputs("  -K=<SPTS_file>    input file (SPTS net file)\n", o);
    std::fputs("  -u=<unf_file>     output in '.unf' file format\n", o);
    std::fputs("  -U=<net_file>     output in VOS format, '.unf_net'\n", o);
    std::fputs("                     (Note: contains useless graphical info only)\n", o);
    std::fputs("  -m=<mci_file>     output in '.mci' file format\n", o);
    std::fputs("  -M=<co-mat_file>  output of the co relation matrix (conditions)\n", o);
    std::fputs("                     in '.bin_coco' file format\n", o);
    std::fputs("  -g=<Matlab_file>  output in Matlab format\n", o);
    std::fputs("  -@                switch to ERV unfolding\n", o);
    std::fputs("                     (default: calculate McMillan unfolding)\n", o);
    std::fputs("  -c                do not calculate global configurations\n", o);
    std::fputs("  -C                do not insert any conditions behind cut-offs\n", o);
    std::fputs("  -l                use last corresponding events (instead of first ones)\n", o);
    std::fputs("  -I                use current marking instead of initial as start marking\n", o);
    std::fputs("  -T[+[+]][=<file>] print the list of unused transitions. If the filename <file>\n", o);
    std::fputs("                    is given, the list will be written in that file; the '+'\n", o);
    std::fputs("                    produces a minimized net which contains no longer those\n", o);
    std::fputs("                    useless transitions. The new net file gets the additional\n", o);
    std::fputs("                    extension '.min'. Option '++' removes isolated places, too.\n", o);
    std::fputs("  -p                display progress status (multiple lines)\n", o);
    std::fputs("  -q                display progress status (one line)\n", o);
    std::fputs("  -s                display some statistics at the end\n", o);
    std::fputs("  -t                display construction time at the end\n", o);
    std::fputs("  -#                check consistency of configurations\n", o);
    std::fputs("  -b                use bit arrays for hash table entries\n", o);
    std::fprintf(o, "  -n                change B-conflict algorithm after %u events\n", 3000u);
    std::fputs("  -n=<number>       change B-conflict algorithm after <number> events, number>0\n", o);
    std::fprintf(o, "  -x                restrict the number of maximal generated events to %u\n", 10000u);
    std::fputs("  -x=<number>       restrict the number of maximal generated events to <number>\n", o);
    std::fputs("  -v                display the program version number\n", o);
}

// The last input named wins and the earlier one is reported. `after` goes in front of "already",
// e.g. "after '-f' "; the 19 padding blanks line the second line up under the text behind
// "parameter warning: ", which is 19 characters long.
void set_input(Options& o, const std::string& value, const char* after, char kind) {
    if (o.have_input)
        std::fprintf(stderr, "parameter warning: input file %salready specified;\n%*s'%s' overwrites '%s'.\n",
                     after, 19, "", value.c_str(), o.input.c_str());
    o.input = value;
    o.have_input = true;
    o.input_kind = kind;
}

// Same rule as set_input for a repeated value option: the later value replaces the earlier one,
// with a warning.
void set_value(ValueOption& opt, const char* letters, const std::string& value) {
    if (opt.given)
        std::fprintf(stderr, "parameter warning: option '-%s' appears twice;\n%*s'%s' overwrites '%s'.\n",
                     letters, 19, "", value.c_str(), opt.value.c_str());
    opt.given = true;
    opt.value = value;
}

// Reads "=N" after -n or -x at position i (just behind the letter); returns
// the number and leaves i behind its digits.
std::uint32_t read_number(const std::string& arg, std::size_t& i, const char* letter,
                          std::uint32_t plain_default) {
    // A bare -n or -x (no "=") takes the default, and i stays on the next letter, so "-nc" also
    // sets -c.
    if (i >= arg.size() || arg[i] != '=') return plain_default;
    ++i;
    if (i >= arg.size() || !std::isdigit(static_cast<unsigned char>(arg[i])))
        param_error("parameter error: number expected after '-%s='.\n", letter);
    // v is capped at the 32-bit maximum after every digit, so a long digit string cannot overflow
    // the 64-bit sum while the scan goes on to the end of the digits; "-x=4294967296" is then
    // refused.
    std::uint64_t v = 0;
    bool overflow = false;
    while (i < arg.size() && std::isdigit(static_cast<unsigned char>(arg[i]))) {
        v = v * 10 + static_cast<unsigned>(arg[i] - '0');
        if (v > 0xffffffffull) {
            overflow = true;
            v = 0xffffffffull;
        }
        ++i;
    }
    if (overflow) param_error("parameter error: number out of range (32 bits) after '-%s='.\n", letter);
    // "-x=0" and "-x=000" are refused; leading zeros are otherwise accepted, so "-x=007" gives 7.
    if (v == 0) param_error("parameter error: number greater than 0 expected after '-%s'.\n", letter);
    // i now points behind the digits, so letters after the number keep being read as options:
    // "-x=5c" sets the limit to 5 and also sets -c.
    return static_cast<std::uint32_t>(v);
}

// Each word that does not start with '-', the empty word included, names the input file. Any other
// word is a group of option letters read left to right, e.g. "-cl" sets both -c and -l. A letter
// that takes "=<value>" uses up the rest of the word.
void parse_arguments(Options& o, int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.empty() || arg[0] != '-') {
            set_input(o, arg, "", 'v');
            continue;
        }
        // A lone "-" only draws a warning; the arguments after it are still read.
        if (arg.size() == 1) {
            std::fputs("parameter warning: missing option after '-'.\n", stderr);
            continue;
        }
        std::size_t i = 1;
        // A letter that takes a value: "=" must follow; the value is the rest.
        auto value_of = [&](std::size_t after_letters, const char* letters) -> std::string {
            if (after_letters >= arg.size() || arg[after_letters] != '=')
                param_error("parameter error: '=' expected after '-%s'.\n", letters);
            std::string v = arg.substr(after_letters + 1);
            i = arg.size();
            return v;
        };
        while (i < arg.size()) {
            const char ch = arg[i];
            switch (ch) {
            case '@': o.erv = true; ++i; break;
            case 'c': o.no_configs = true; ++i; break;
            case 'k': o.separate_configs = true; ++i; break;
            case 'C': o.no_cutoff_conditions = true; ++i; break;
            case 'l': o.last = true; ++i; break;
            case 'r': o.repeat = true; ++i; break;
            case 'I': o.current_marking = true; ++i; break;
            case 'B': o.block_mode = true; ++i; break;
            case 'p': o.progress = 'p'; ++i; break;
            case 'q': o.progress = 'q'; ++i; break;
            case 's':
                // "-ss" sets level 2. A single s never lowers an earlier 2 back to 1, so "-ss -s"
                // keeps the full report suppressed.
                if (i + 1 < arg.size() && arg[i + 1] == 's') {
                    o.stats = 2;
                    i += 2;
                } else {
                    if (o.stats == 0) o.stats = 1;
                    ++i;
                }
                break;
            case 't': o.times = true; ++i; break;
            case '#': o.debug = true; ++i; break;
            case 'a': o.bit_cuts = o.second_cut = true; ++i; break;
            case 'b':
                // -bb: taken as -b (the second b alone selects nothing that works).
                o.bit_cuts = true;
                // Skips one letter, or two for "bb", so the second b is not read again as a letter
                // of its own.
                i += i + 1 < arg.size() && arg[i + 1] == 'b' ? 2 : 1;
                break;
            case 'y': o.erv_opts.dense_keys = true; ++i; break;
            case 'Q': o.erv_opts.insertion = 'q'; ++i; break;
            case '+': o.erv_opts.insertion = 'b'; ++i; break;
            case 'w': o.erv_opts.size_keys = true; ++i; break;
            case 'N': o.erv_opts.keep_events = true; ++i; break;
            case 'z': o.no_reduction = true; ++i; break;
            case 'h': o.hash = true; ++i; break;
            case 'j': o.complement = true; ++i; break;
            case 'o': o.print_prefix = true; ++i; break;
            case 'i': o.print_matrix = true; ++i; break;
            case 'A': o.analyse_only = true; ++i; break;
            case 'v': o.version = true; ++i; break;
            case '$': o.usage = true; ++i; break;
            case 'd':
                // "-d1" and "-d" add 1 and "-d2" adds 2; any other character after d is read as
                // the next option letter.
                ++i;
                if (i < arg.size() && arg[i] == '1') { o.d_count += 1; ++i; }
                else if (i < arg.size() && arg[i] == '2') { o.d_count += 2; ++i; }
                else o.d_count += 1;
                break;
            case 'n':
                ++i;
                // i was moved past the letter, so read_number finds the "=" (if any) at i.
                o.co_limit = read_number(arg, i, "n", 3000);
                break;
            case 'x':
                ++i;
                o.event_limit = read_number(arg, i, "x", 10000);
                break;
            case 'u':
                if (i + 1 < arg.size() && arg[i + 1] == 'p') {
                    o.co_matrix = true;
                    o.ascii_matrix = true;
                    i = arg.size();
                } else if (i + 1 < arg.size() && arg[i + 1] == 'c') {
                    o.uc = true;
                    // Printed at once while parsing, before the version line and before any output
                    // of the run.
                    std::fputs("OUTPUT-CO-CORR-EVENTS\n", stdout);
                    i = arg.size();
                } else {
                    set_value(o.u, "u", value_of(i + 1, "u"));
                }
                break;
            case 'U':
                if (i + 1 < arg.size() && arg[i + 1] == 'G') set_value(o.UG, "UG", value_of(i + 2, "UG"));
                else set_value(o.U, "U", value_of(i + 1, "U"));
                break;
            case 'P':
                if (i + 1 < arg.size() && arg[i + 1] == 'o') {
                    set_value(o.Po, "Po", value_of(i + 2, "Po"));
                } else if (i + 1 < arg.size() && arg[i + 1] == 'i') {
                    set_value(o.Pi, "Pi", value_of(i + 2, "Pi"));
                } else {
                    // Any other letter: the rest of the group is passed over silently.
                    i = arg.size();
                }
                break;
            case 'm': set_value(o.m, "m", value_of(i + 1, "m")); break;
            // -M names the binary co-matrix file and cancels an earlier -up's text form.
            case 'M': {
                set_value(o.M, "M", value_of(i + 1, "M"));
                o.co_matrix = true;
                o.ascii_matrix = false;
                break;
            }
            case 'g': set_value(o.g, "g", value_of(i + 1, "g")); break;
            case 'e': set_value(o.e, "e", value_of(i + 1, "e")); break;
            case 'O': set_value(o.O, "O", value_of(i + 1, "O")); break;
            // Unlike other value options, an empty -V value is kept as given: output_files then
            // names the file after the input with ".LTLcnf".
            case 'V': {
                const std::string v = value_of(i + 1, "V");
                if (o.V.given)
                    std::fprintf(stderr,
                                 "parameter warning: input file %salready specified;\n%*s'%s' overwrites '%s'.\n",
                                 "after '-V' ", 19, "", v.c_str(), o.V.value.c_str());
                o.V.given = true;
                o.V.value = v;
                break;
            }
            case 'f': set_input(o, value_of(i + 1, "f"), "after '-f' ", 'v'); break;
            case 'F': set_input(o, value_of(i + 1, "F"), "after '-F' ", 'F'); break;
            case 'G': set_input(o, value_of(i + 1, "G"), "after '-G' ", 'G'); break;
            case 'L': set_input(o, value_of(i + 1, "L"), "after '-L' ", 'L'); break;
            // -S sets the input directly rather than through set_input, so the warning about a
            // second input uses this message.
            case 'S': {
                const std::string v = value_of(i + 1, "S");
                if (o.have_input)
                    std::fprintf(stderr, "parameter warning: option '-%s' appears twice;\n%*s'%s' overwrites '%s'.\n",
                                 "S", 19, "", v.c_str(), o.input.c_str());
                o.input = v;
                o.have_input = true;
                o.input_kind = 'S';
                break;
            }
            // The letters between K and "=" set the ERV ordering: 1 or 2 choose silex_order, a or
            // d choose ascending or descending numbering, s turns on sum_step. For example
            // "-K2ds=net" selects order 2, descending and sum_step with input "net".
            case 'K': {
                ++i;
                while (i < arg.size() && arg[i] != '=') {
                    const char k = arg[i];
                    if (k == '1' || k == '2') o.erv_opts.silex_order = k;
                    else if (k == 'a') o.erv_opts.descending = false;
                    else if (k == 'd') o.erv_opts.descending = true;
                    else if (k == 's') o.erv_opts.sum_step = true;
                    else std::fputs("parameter error: '=' expected after '-K'.\n", stderr);
                    ++i;
                }
                // Also reached when the word ends without "=", e.g. "-K2", which ends the run with
                // code 11.
                if (i >= arg.size()) param_error("parameter error: '=' expected after '-%s'.\n", "K");
                set_input(o, arg.substr(i + 1), "after '-K' ", 'K');
                i = arg.size();
                break;
            }
            case 'T':
                ++i;
                o.unused_mode = 1;
                if (i < arg.size() && arg[i] == '!') {
                    o.unused_mode = 3;
                    ++i;
                } else if (i < arg.size() && arg[i] == '+') {
                    o.unused_mode = 2;
                    ++i;
                    if (i < arg.size() && arg[i] == '+') {
                        o.unused_mode = 3;
                        ++i;
                    }
                }
                if (i < arg.size() && arg[i] == '=') {
                    o.unused_file_given = true;
                    o.unused_file = arg.substr(i + 1);
                    i = arg.size();
                }
                break;
            // The rest of the group is dropped along with the unknown letter: "-cZl" sets -c,
            // warns about "Zl" and does not set -l.
            default:
                std::fprintf(stderr, "parameter warning: unknown option '%s' (ignoring).\n", arg.substr(i).c_str());
                i = arg.size();
                break;
            }
        }
    }
    // Writers that belong to later work: asking for them must not look like success.
}

// ---------------------------------------------------------------- run-time report

struct Snapshot {
    struct rusage usage;
    struct timeval time;
};

// Zeroed first so that a failed getrusage or gettimeofday call leaves zeros instead of stack
// contents.
void take_snapshot(Snapshot& s) {
    std::memset(&s, 0, sizeof s);
    getrusage(RUSAGE_SELF, &s.usage);
    gettimeofday(&s.time, nullptr);
}

// Prints the real time between two snapshots as M:SS.hh, or as H:MM:SS.hh from one hour on,
// followed by user and system time and resource deltas.
void print_report(const Snapshot& a, const Snapshot& b) {
    std::FILE* o = stdout;
    long rsec = b.time.tv_sec - a.time.tv_sec;
    long rusec = b.time.tv_usec - a.time.tv_usec;
    // A negative microsecond difference is absorbed here: rsec 3 and rusec -400000 give 300 - 40 =
    // 260 hundredths, i.e. 2.60 s.
    const long r = rsec * 100 + rusec / 10000;  // hundredths
    // For r = 372345: h = 1, mnt = 62 % 60 = 2, sec = 3723 % 60 = 3, hund = 45, printed as
    // "1:02:03.45".
    const long h = r / 360000, mnt = (r / 6000) % 60, sec = (r / 100) % 60, hund = r % 100;
    if (r >= 360000) std::fprintf(o, "%ld:%.2ld", h, mnt);
    else std::fprintf(o, "%ld", r / 6000);
    std::fprintf(o, ":%.2ld.%.2d real ", sec, static_cast<int>(hund));
    // Borrows one second when the microsecond difference is negative, so ms stays between 0 and
    // 999.
    auto span = [](const struct timeval& x, const struct timeval& y, long& s, long& ms) {
        s = y.tv_sec - x.tv_sec;
        long us = y.tv_usec - x.tv_usec;
        if (us < 0) {
            --s;
            us += 1000000;
        }
        ms = us / 1000;
    };
    long us_s, us_ms, sy_s, sy_ms;
    span(a.usage.ru_utime, b.usage.ru_utime, us_s, us_ms);
    span(a.usage.ru_stime, b.usage.ru_stime, sy_s, sy_ms);
    std::fprintf(o, "%ld.%03ld user, ", us_s, us_ms);
    std::fprintf(o, "%ld.%03ld sys\n", sy_s, sy_ms);
    // p is the CPU time (user + system) in hundredths of a second; pct is CPU over real time in
    // tenths of a percent, e.g. p = 130 and r = 260 give 500, printed "50.0%". A zero r prints
    // 0.0%.
    const long p = (us_s + sy_s) * 100 + (us_ms + sy_ms) / 10;
    const long pct = r ? p * 1000 / r : 0;
    std::fprintf(o, "%ld.%01ld%% time spent running\n", pct / 10, pct % 10);
    // The integral memory counters are divided by the CPU hundredths; with no measured CPU time
    // the value printed is 0.
    auto per = [p](long v) { return p ? v / p : 0L; };
    const struct rusage& x = a.usage;
    const struct rusage& y = b.usage;
    std::fprintf(o, "%ldk shared text + ", per(y.ru_ixrss - x.ru_ixrss));
    std::fprintf(o, "%ldk unshared data\n", per((y.ru_idrss - x.ru_idrss) + (y.ru_isrss - x.ru_isrss)));
    std::fprintf(o, "%ld/", y.ru_inblock - x.ru_inblock);
    std::fprintf(o, "%ld FS blocks in/out\n", y.ru_oublock - x.ru_oublock);
    std::fprintf(o, "%ld page faults\n", y.ru_majflt - x.ru_majflt);
    std::fprintf(o, "%ld swaps\n", y.ru_nswap - x.ru_nswap);
    std::fprintf(o, "%ld total data memory used\n",
                 per((y.ru_ixrss - x.ru_ixrss) + (y.ru_idrss - x.ru_idrss) + (y.ru_isrss - x.ru_isrss)));
    std::fprintf(o, "%ld page reclaims\n", y.ru_minflt - x.ru_minflt);
    std::fprintf(o, "%ld/", y.ru_msgrcv - x.ru_msgrcv);
    std::fprintf(o, "%ld socket messages received/sent\n", y.ru_msgsnd - x.ru_msgsnd);
    std::fprintf(o, "%ld waits\n", y.ru_nvcsw - x.ru_nvcsw);
    std::fprintf(o, "%ld context switches\n", y.ru_nivcsw - x.ru_nivcsw);
    std::fputc('\n', o);
}

// Bytes a name of len characters takes with its terminator, rounded up to 8 and with 8 more added:
// len 3 gives 16, len 7 gives 16, len 8 gives 24.
std::uint64_t rounded_name(std::size_t len) { return (len + 1 + 7) / 8 * 8 + 8; }

void print_memory_line(std::uint64_t bytes) {
    std::printf("  --> allocated memory: %10u Bytes\n", static_cast<unsigned>(bytes));
}

// What the run's structures hold.  The two net lines count nodes, arcs and
// names as a net record holds them (48 bytes a node, 40 an arc); the other
// lines count this program's own storage: the stored cut records and the
// places they keep (the McMillan loop keeps hashes only), the cut-off pairs,
// and the maximal configurations with their events.
void print_memory_statistics(const InputNet& net, const Prefix& pf, const RunInfo& info, bool bit_cuts,
                             std::uint64_t configurations, std::uint64_t config_cells) {
    std::printf("GL_maxTpostset = %u, ", info.max_postset);
    std::printf("GL_maxTpreset = %u\n", info.max_preset);
    std::printf("List elements: %u\n", static_cast<unsigned>(pf.cut_cells + config_cells));
    // 48 bytes a node and 40 an arc, as the comment above the function states, plus each name
    // rounded by rounded_name.
    std::uint64_t mem = 48ull * (net.places() + net.transitions()) + 40ull * (net.pt_arcs + net.tp_arcs);
    for (const auto& s : net.place_names) mem += rounded_name(s.size());
    for (const auto& s : net.trans_names) mem += rounded_name(s.size());
    std::printf("* Original system:\n");
    std::printf("  |S|=%6u, |T|=%6u, |ST|=%6u, |TS|=%6u\n", net.places(), net.transitions(),
                static_cast<unsigned>(net.pt_arcs), static_cast<unsigned>(net.tp_arcs));
    print_memory_line(mem);
    std::uint32_t eb = 0;
    // eb counts conditions that have a producing event, i.e. the event-to-condition arcs; be
    // counts the condition-to-event arcs through the flat preset array.
    for (std::uint32_t pre : pf.cond_pre) eb += pre != 0;
    const std::uint64_t be = pf.ev_pre_conds.size();
    mem = 48ull * (pf.conditions() + pf.events()) + 40ull * (be + eb);
    // Prefix nodes are named "B" or "E" followed by their number, as prefix_to_net names them,
    // hence one letter plus the digits of the number.
    for (std::uint32_t c = 1; c <= pf.conditions(); ++c) mem += rounded_name(1 + std::to_string(c).size());
    for (std::uint32_t e = 1; e <= pf.events(); ++e) mem += rounded_name(1 + std::to_string(e).size());
    std::printf("* Unfolded net:\n");
    std::printf("  |B|=%6u, |E|=%6u, |BE|=%6u, |EB|=%6u\n", pf.conditions(), pf.events(),
                static_cast<unsigned>(be), eb);
    print_memory_line(mem);
    std::printf("* Hash table:\n");
    std::printf("  Number of buckets: %u.\n", pf.buckets);
    // One 4-byte entry per bucket.
    print_memory_line(rounded_name(4ull * pf.buckets));
    const std::uint64_t cells = pf.cut_cells;
    const std::uint64_t record = sizeof(CutRecord);
    if (bit_cuts) {
        // What each cut takes as a bit array over the places with its record head.
        const std::uint64_t length = ((net.places() + 1) / 8 + 1 + 7) / 8 * 8;
        std::printf("  Hash table entries: %u bit arrays ( %u (head) + %u (array) bytes each )\n",
                    static_cast<unsigned>(pf.cuts.size()), 40u, static_cast<unsigned>(length));
        print_memory_line(pf.cuts.size() * (length + 40ull));
    } else {
        std::printf("  Hash table entries: %u linear lists ( %u set list elements )\n",
                    static_cast<unsigned>(pf.cuts.size()), static_cast<unsigned>(cells));
        print_memory_line(pf.cuts.size() * record + cells * sizeof(std::uint32_t));
    }
    std::printf("* Number of cutoff events: %u.\n", static_cast<unsigned>(pf.cutoffs.size()));
    print_memory_line(pf.cutoffs.size() * sizeof(pf.cutoffs[0]));
    std::printf("* Number of maximal configurations: %u", static_cast<unsigned>(configurations));
    std::printf(" ( %u+%u list elements ).\n", static_cast<unsigned>(configurations), static_cast<unsigned>(config_cells));
    print_memory_line(configurations * sizeof(std::vector<std::uint32_t>) + config_cells * sizeof(std::uint32_t));
    std::printf("* Other bit arrays: <...yet missing...>\n");
}

// ---------------------------------------------------------------- -T

void list_unused(const Options& o, const InputNet& net, const Prefix& pf) {
    std::FILE* f = stdout;
    if (o.unused_file_given) {
        f = outfile::open(o.unused_file);
        if (!f) {
            std::fprintf(stderr, "error: could not open file '%s' for writing.\n", o.unused_file.c_str());
            throw ExitRequest{4};
        }
    } else {
        std::fputs("Useless transitions for the construction of the unfolding:\n{", f);
    }
    // Starts at 1 for the "{" already printed (and for the file, where no brace is printed).
    std::size_t count = 1;
    bool first = true;
    for (std::uint32_t t = 0; t < net.transitions(); ++t) {
        if (pf.trans_used[t]) continue;
        const netlib::Name name = net.trans_names[t];
        if (!first) {
            std::fputc(',', f);
            ++count;
        }
        first = false;
        // With count 70 and a 6-character name, 70 + 6 + 1 = 77 reaches the limit, so the name
        // starts a new line after two blanks and count becomes 8.
        if (count + name.size() + 1 >= 76) {
            std::fprintf(f, "\n  %s", name.c_str());
            count = name.size() + 2;
        } else {
            std::fprintf(f, " %s", name.c_str());
            count += name.size() + 1;
        }
    }
    if (o.unused_file_given) {
        std::fputc('\n', f);
        // Both a write error and a failed close end the run with code 5, which makes run_trelmik
        // discard the staged outputs.
        bool bad = std::ferror(f) != 0;
        bad |= std::fclose(f) != 0;
        if (bad) {
            std::fprintf(stderr, "error: cannot write file '%s'.\n", o.unused_file.c_str());
            throw ExitRequest{5};
        }
    } else {
        std::fputs(" }\n", f);
    }
}

// ---------------------------------------------------------------- output files

// The files the options ask for, under the names their writers give them.
std::vector<std::string> output_files(const Options& o) {
    std::vector<std::string> out;
    auto add = [&](const ValueOption& v, const char* ext) {
        if (v.given && !v.value.empty()) out.push_back(complete_name(v.value, ext));
    };
    add(o.u, ".unf");
    add(o.Pi, ".unf");
    add(o.U, ".unf_net");
    add(o.UG, ".unf_net");
    add(o.m, ".mci");
    add(o.e, ".ent");
    add(o.g, ".m");
    add(o.Po, ".unf.pst.tex");
    if (o.O.given && !o.O.value.empty()) out.push_back(o.O.value);
    // An empty -V value names the file after the input with ".LTLcnf".
    if (o.V.given) out.push_back(o.V.value.empty() ? o.input + ".LTLcnf" : o.V.value);
    if (o.co_matrix)
        out.push_back(o.ascii_matrix ? "MATRIX.asc_coco"
                                     : complete_name(o.M.value.empty() ? "DUMMY" : o.M.value, ".bin_coco"));
    // -k adds the configuration file unless -c is given, and a second .unf named after the -u
    // value with "Q" added.
    if (o.separate_configs) {
        if (!o.no_configs) out.push_back("SR_CONFIGFILE");
        if (o.u.given && !o.u.value.empty()) out.push_back(complete_name(o.u.value + "Q", ".unf"));
    }
    if (o.unused_file_given) out.push_back(o.unused_file);
    // -T+ and -T++ write the minimized net next to the input with ".min" added.
    if (o.unused_mode >= 2) out.push_back(o.input + ".min");
    return out;
}

// No output may replace the net it is made from (by any spelling or link),
// nor may two outputs be one file (the later would replace the earlier):
// refused before anything is read or written.
void refuse_output_over_input(const Options& o) {
    const std::vector<std::string> outputs = output_files(o);
    for (const std::string& out : outputs) {
        // A non-null result means the output names the input file, by any spelling or link; the
        // first such output ends the run with code 5.
        if (outfile::names_input(out, {o.input}) == nullptr) continue;
        std::fprintf(stderr, "error: output file '%s' would replace the input '%s'.\n", out.c_str(),
                     o.input.c_str());
        throw ExitRequest{5};
    }
    // The pair holds the indices in `outputs` of two names that denote one file.
    if (const outfile::OutputPair pair = outfile::shared_output(outputs)) {
        std::fprintf(stderr, "error: output files '%s' and '%s' are the same file.\n",
                     outputs[pair.first].c_str(), outputs[pair.second].c_str());
        throw ExitRequest{5};
    }
}

// Reads the input net with the reader of its kind.
netlib::NET* read_input(const Options& o) {
    switch (o.input_kind) {
    case 'F': return netlib::read_FSA(o.input);
    case 'S': return netlib::read_STG(o.input);
    case 'G': return netlib::read_Matlab(o.input);
    case 'L': return netlib::read_LISP(o.input);
    default: return netlib::read_VOS(o.input);
    }
}

// Reads the input again with its extra data kept and its initial marking, not the -I marking, so
// that the .min file is the original net minus the transitions the prefix never used.
void write_minimized(const Options& o, const InputNet& net, const Prefix& pf) {
    netlib::vos_options.keep_extras = true;
    netlib::vos_options.use_current_marking = false;
    netlib::vos_options.allow_block_mode = o.block_mode;
    netlib::NET* again = read_input(o);
    for (std::uint32_t t = 0; t < net.transitions(); ++t)
        if (!pf.trans_used[t]) netlib::delete_transition(again, net.trans_names[t].str());
    // Mode 3 also removes places left without any arcs, including those isolated by the deletions
    // above.
    if (o.unused_mode == 3) {
        // delete_place_node returns the node after the deleted one, so the loop moves on only when
        // nothing is deleted.
        for (netlib::NET_NODE* p = again->first_place; p != nullptr;) {
            if (p->preset == nullptr && p->postset == nullptr) p = netlib::delete_place_node(again, p);
            else p = p->next;
        }
    }
    // Renumbers the nodes after the deletions, before the net is written.
    netlib::renumber(again);
    netlib::write_VOS(again, o.input + ".min");
    netlib::delete_net(again);
}

// ---------------------------------------------------------------- the steps

typedef Prefix (*LoopFn)(const InputNet&, const Settings&, RunInfo*);
// Both kinds of co-matrix writer share this signature so that UnfoldStrategy can hold either one.
typedef void (*CoMatrixFn)(const Options&, const Prefix&);

// The binary writer is the only one that uses the -M file name.
void co_matrix_binary(const Options& o, const Prefix& pf) {
    write_bin_coco(o.M.value, pf, stdin, stdout);
}
void co_matrix_ascii(const Options&, const Prefix& pf) { write_asc_coco(pf, stdin, stdout); }

// The choices the options make, filled once before the run.
struct UnfoldStrategy {
    // Defaults to McMillan's loop and the binary co-matrix writer; run replaces them after
    // parsing, according to -@, -K and -up.
    LoopFn loop = unfold_mcmillan;
    CoMatrixFn co_matrix_writer = co_matrix_binary;
};

// Options that work on the net record itself, or on its nodes before the
// net to unfold is taken from it.
bool needs_net_record(const Options& o) {
    // Any input other than plain VOS, or any option listed here, sends the run through
    // prepare_net_record; e.g. -j adds complement places to the record.
    return o.input_kind != 'v' || o.complement || (o.O.given && !o.O.value.empty()) ||
           (o.Pi.given && !o.Pi.value.empty()) || o.analyse_only || o.V.given || o.d_count != 0 || o.print_matrix;
}

void warn_not_t_restricted(std::string_view transition) {
    std::fprintf(stderr, "The net is not T-restricted in '%.*s'.\n", static_cast<int>(transition.size()),
                 transition.data());
}

// A marked place is needed, and no place with two tokens.
void check_start_marking(const InputNet& in) {
    // A marking with no token anywhere ends the run with code 13.
    if (std::none_of(in.marking.begin(), in.marking.end(), [](std::int32_t m) { return m != 0; })) {
        std::fputs("error: net without start marking.\n", stderr);
        throw ExitRequest{13};
    }
    // Only 1-safe nets are unfolded: a start marking with two tokens on a
    // place ends the run here, whatever the input form and the loop (the
    // files of -O and -Pi are then not kept either).
    refuse_unsafe_marking(in);
}

// Reads a VOS file into the net to unfold without a net record, when the
// options and the file allow it (input_from_lists); true when `in` is made
// and checked.  Otherwise the lists read wait in `lists` for the net record.
bool read_plain_input(const Options& o, InputNet& in, std::unique_ptr<netlib::VosLists>& lists) {
    // The lists are read only when no option needs the net record. When input_from_lists refuses
    // them, they stay in `lists` so that prepare_net_record builds the record from them without
    // reading the file a second time.
    if (needs_net_record(o)) return false;
    lists = netlib::read_VOS_lists(o.input);
    if (!lists || !input_from_lists(*lists, in)) return false;
    lists.reset();
    // Transitions with an empty preset or postset only draw a warning on this path; they stay in
    // the net.
    for (std::uint32_t t = 0; t < in.transitions(); ++t)
        if (in.pre[t].empty() || in.post[t].empty()) warn_not_t_restricted(in.trans_names[t]);
    check_start_marking(in);
    return true;
}

// The steps on the net record, from reading it (or making it of the lists
// read already) to the net to unfold in `in`; an exit code to end the run
// with, or -1 to go on.
int prepare_net_record(const Options& o, InputNet& in, std::unique_ptr<netlib::VosLists> lists) {
    // Builds the net record from the lists read already, or reads the file with the reader of its
    // kind. It applies the record options in order (components check, complement places, -O and
    // -Pi files, -A, -V, removal of weighted transitions, splitting) and returns 13 when the
    // components check fails and 0 after -A.
    const bool spts = o.input_kind == 'K';
    netlib::NET* net = lists ? netlib::net_from_lists(*lists) : read_input(o);
    lists.reset();
    // Deletes the record on every return and on a thrown ExitRequest. It holds a reference to
    // `net`, so it deletes whatever `net` points to when it runs.
    struct NetGuard {
        netlib::NET*& n;
        ~NetGuard() { if (n) netlib::delete_net(n); }
    } guard{net};
    if (spts) {
        // The components count the tokens of their places: a place with two
        // of them is refused first, as a net that is not 1-safe.
        refuse_unsafe_marking(net);
        if (!check_components(input_from_net(net), stderr)) return 13;
    }

    // The complement places are added before -O writes, so the -O file shows them.
    if (o.complement) add_complement_places(net);
    if (o.O.given && !o.O.value.empty()) netlib::write_VOS_PlainNet(net, o.O.value, o.complement || o.input_kind == 'K');
    if (o.Pi.given && !o.Pi.value.empty()) {
        // No prefix exists yet: the file describes the net with an empty prefix.
        const InputNet before_run = input_from_net(net);
        // Written before the run, so this file exists even though no unfolding follows.
        write_unf(o.Pi.value, o.input, before_run, Prefix{}, Configurations{}, false, {});
    }
    // -A ends a successful run here, after the files above were written.
    if (o.analyse_only) return 0;
    if (o.V.given) check_accepting(net);

    // Transitions: T-restriction and arc weights.
    for (netlib::NET_NODE* t = net->first_transition; t != nullptr;) {
        if (t->preset == nullptr || t->postset == nullptr) warn_not_t_restricted(t->name);
        bool heavy = false;
        // The scan stops at the first arc heavier than 1; either set of arcs may make the
        // transition heavy.
        for (netlib::NET_ARC* a = t->preset; a && !heavy; a = a->t_next) heavy = a->weight > 1;
        for (netlib::NET_ARC* a = t->postset; a && !heavy; a = a->t_next) heavy = a->weight > 1;
        if (heavy) {
            std::fprintf(stderr, "Transition '%s' is connected to an arc with weight > 1 and is removed.\n",
                         t->name.c_str());
            // delete_transition_node returns the next transition, so the loop advances only
            // through one of the two branches.
            t = netlib::delete_transition_node(net, t);
        } else {
            t = t->next;
        }
    }

    // Splitting comes after the removal of weighted transitions, so only the transitions left are
    // split.
    split_transitions(net, o.d_count);

    in = input_from_net(net);
    // The marking is checked on the final net, after every change to the record.
    check_start_marking(in);
    if (o.print_matrix) netlib::print_net_matrix(net);
    return -1;
}

// Performs one run from the arguments to the outputs and returns its exit code; errors deeper down
// arrive as ExitRequest in run_trelmik.
int run(int argc, char** argv) {
    Options o;
    // Falls back to a fixed name when argv[0] is missing, so the messages always have a program
    // name.
    o.program = argc > 0 && argv[0] ? argv[0] : "trelmik";
    UnfoldStrategy strategy;
    install_signal_handlers(true);

    // No arguments at all print the usage and succeed.
    if (argc <= 1) {
        print_usage(o.program);
        return 0;
    }
    parse_arguments(o, argc, argv);
    // -ss restores the default signal actions instead of the banner handlers.
    if (o.stats == 2) install_signal_handlers(false);
    if (o.ascii_matrix) strategy.co_matrix_writer = co_matrix_ascii;
    const bool spts = o.input_kind == 'K';
    // The component loop keeps its cuts as place arrays: no bit-array form.
    if (spts) o.bit_cuts = o.second_cut = false;
    if (o.erv || spts) {
        strategy.loop = spts ? unfold_spts : unfold_erv;
        // Copied into the global before any loop runs; -uc marks cut-offs in the ERV and SPTS
        // loops.
        erv_options = o.erv_opts;
        erv_options.mark_cutoffs = o.uc;
    }

    if (o.version) std::printf("%s - Version %s (%s).\n", o.program.c_str(), kVersion, kDate);
    if (o.usage) print_usage(o.program);
    // -v or -$ without an input file is a successful run; with neither, a missing input ends the
    // run with code 10.
    if (!o.have_input) {
        if (o.version || o.usage) return 0;
        std::fputs("error: missing parameter (input file).\n", stderr);
        return 10;
    }
    if (!o.unavailable.empty()) {
        for (const auto& opt : o.unavailable)
            std::fprintf(stderr, "error: option '-%s' is not available in this version of trelmik.\n", opt.c_str());
        return 11;
    }

    // Checked before anything is read or written, so a refused run leaves every file untouched.
    refuse_output_over_input(o);

    // The VOS readers take these settings from the global options, so they are set before either
    // reading path starts.
    netlib::vos_options.use_current_marking = o.current_marking;
    netlib::vos_options.allow_block_mode = o.block_mode;
    InputNet in;
    std::unique_ptr<netlib::VosLists> lists;
    if (!read_plain_input(o, in, lists)) {
        const int code = prepare_net_record(o, in, std::move(lists));
        // 0 (from -A) or 13 end the run here; -1 goes on to the unfolding.
        if (code >= 0) return code;
    }

    Settings settings;
    settings.event_limit = o.event_limit;
    settings.co_row_limit = o.co_limit;
    settings.co_rows = o.co_matrix;  // only the co-matrix writers read co sets
    settings.conditions_behind_cutoffs = !o.no_cutoff_conditions;
    settings.last_corresponding = o.last;
    settings.repeat_cutoff = o.repeat;
    settings.debug = o.debug;
    settings.bit_cuts = o.bit_cuts;
    settings.second_cut = o.second_cut;
    settings.progress = o.progress;

    Snapshot before, after;
    RunInfo info;
    // std::clock measures CPU time for the summary line; the snapshots measure real time and
    // resource usage for -s.
    const std::clock_t c0 = std::clock();
    take_snapshot(before);
    // Output buffered so far is written before the timed construction.
    std::fflush(stdout);
    // The maximal configurations belong to the construction (and its time):
    // the loop updates them with every event it creates.
    MaxConfigurations running(!o.no_reduction);
    if (!o.no_configs) settings.configs = &running;
    AcceptingCycleWatch watch(in);
    if (o.V.given) settings.watch = &watch;
    Prefix pf = strategy.loop(in, settings, &info);
    Configurations configs;
    // Without -c the result is taken from the configurations the loop kept up to date; with -c
    // `configs` stays as default-constructed.
    if (!o.no_configs) configs = running.result();
    const std::clock_t c1 = std::clock();
    take_snapshot(after);
    const double seconds = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
    // The co matrix is written after the timing ends, so its cost is not part of the construction
    // time.
    if (o.co_matrix) strategy.co_matrix_writer(o, pf);

    const std::vector<std::uint8_t> no_marks;
    // Only the ERV and SPTS loops fill the cut-off marks; McMillan's run passes an empty list.
    const std::vector<std::uint8_t>& marks = o.erv || spts ? erv_counters.concurrent_cutoffs : no_marks;
    if (o.V.given) write_LTLcnf(o.V.value, o.input, in, pf, watch.witness());
    if (o.debug) consistency_check(stdout, pf, configs);
    if (o.u.given && !o.u.value.empty()) {
        write_unf(o.u.value, o.input, in, pf, configs, o.uc, marks);
        // The text form names initial conditions entry conditions; the
        // writers after it show them so.
        for (std::uint32_t c = 0; c < pf.conditions(); ++c)
            if (pf.cond_pre[c] == 0) pf.cond_kind[c] = 1;
    }
    if (o.U.given && !o.U.value.empty()) write_unf_net(o.U.value, in, pf, false);
    if (o.UG.given && !o.UG.value.empty()) write_unf_net(o.UG.value, in, pf, true);
    if (o.m.given && !o.m.value.empty()) write_mci(o.m.value, in, pf, configs);
    if (o.e.given && !o.e.value.empty()) write_entry_file(o.e.value, in, pf, configs);
    // The last argument names the loop that made the prefix, as the summary line below does.
    if (o.g.given && !o.g.value.empty()) write_matlab(o.g.value, o.input, in, pf, configs, spts ? "ERV SPTS" : o.erv ? "ERV" : "McMillan");
    if (o.Po.given && !o.Po.value.empty()) write_pstricks(o.Po.value, o.input, in, pf);
    if (o.print_prefix) print_prefix_matrix(stdout, in, pf, configs);

    if (o.hash) {
        // The ERV counters of cut events are passed only when -N was given to an ERV or SPTS run.
        const auto* reached = (o.erv || spts) && o.erv_opts.keep_events ? &erv_counters.cut_events : nullptr;
        if (o.bit_cuts) print_hash_table_bits(stdout, in, pf, reached);
        else print_hash_table(stdout, in, pf, reached, spts);
    }
    // -t, -s and -ss each print the one-line summary; the ERV and SPTS counters follow it.
    if (o.times || o.stats) {
        std::printf("|S|=%4u, |T|=%4u, |B|=%5u, |E|=%5u, ", in.places(), in.transitions(), pf.conditions(),
                    pf.events());
        std::printf("Cutoffs: %u, ", static_cast<unsigned>(pf.cutoffs.size()));
        if (configs.computed) std::printf("Configs: %u, ", static_cast<unsigned>(configs.sets.size()));
        std::printf("time: %9.2f s\n", seconds);
        if (spts) {
            const ErvCounters& n = erv_counters;
            std::printf("Number of components: %u\n", in.components);
            std::printf("Silex order %c, %sscending transition numbering%s\n", o.erv_opts.silex_order,
                        o.erv_opts.descending ? "de" : "a",
                        o.erv_opts.sum_step ? ", compare sum of component vectors" : "");
            if (o.erv_opts.sum_step)
                std::printf("Comparisons: %llu sum / %llu depth [%llu zero] / %llu normal\n",
                            static_cast<unsigned long long>(n.sum_comparisons),
                            static_cast<unsigned long long>(n.depth_comparisons),
                            static_cast<unsigned long long>(n.zero_depth),
                            static_cast<unsigned long long>(n.normal_comparisons));
            else
                std::printf("Comparisons: %llu depth [%llu zero] / %llu normal\n",
                            static_cast<unsigned long long>(n.depth_comparisons),
                            static_cast<unsigned long long>(n.zero_depth),
                            static_cast<unsigned long long>(n.normal_comparisons));
        }
        if (o.erv || spts) {
            const std::uint64_t eq = erv_counters.equality, cmp = erv_counters.comparisons;
            if (eq != 0 && !spts)
                std::printf("%llu equality case%s detected.\n", static_cast<unsigned long long>(eq), eq == 1 ? "" : "s");
            std::printf("%llu comparison%s for queue inserting (%s), maximum %llu entries.\n",
                        static_cast<unsigned long long>(cmp), cmp == 1 ? "" : "s",
                        erv_insertion_name(o.erv_opts.insertion),
                        static_cast<unsigned long long>(erv_counters.max_queue));
        }
        std::printf("Calculated %s unfolding.\n", spts ? "ERV SPTS" : o.erv ? "ERV" : "McMillan");
        if (o.no_cutoff_conditions) std::printf("No conditions behind cut-off events have been included.\n");
    }
    // Only -s prints the resource report and the memory statistics; -ss does not.
    if (o.stats == 1) {
        std::printf("Statistics:\n");
        print_report(before, after);
        std::uint64_t cells = 0;
        for (const auto& c : configs.sets) cells += c.size();
        print_memory_statistics(in, pf, info, o.bit_cuts, configs.sets.size(), cells);
    }
    if (o.separate_configs) {
        // -k computes the configurations again from the prefix, timed on its own clock, and
        // reports them like the main run; with -u it writes the reduced prefix through
        // write_unf_last.
        const std::clock_t k0 = std::clock();
        const SeparateResult k = separate_configurations(pf, o.no_configs, stdout);
        const double k_seconds = static_cast<double>(std::clock() - k0) / CLOCKS_PER_SEC;
        if (o.times || o.stats) {
            std::printf("|S|=%4u, |T|=%4u, |B|=%5u, |E|=%5u, ", in.places(), in.transitions(), k.conditions, k.events);
            std::printf("Cutoffs: %u, Configs: %u\n", static_cast<unsigned>(pf.cutoffs.size()), k.configurations);
            std::printf("Time to calculate configurations separately: %9.2f s\n", k_seconds);
            if (o.erv || spts) {
                const std::uint64_t eq = erv_counters.equality, cmp = erv_counters.comparisons;
                if (eq != 0 && !spts)
                    std::printf("%llu equality case%s detected.\n", static_cast<unsigned long long>(eq), eq == 1 ? "" : "s");
                std::printf("%llu comparison%s for queue inserting (%s), maximum %llu entries.\n",
                            static_cast<unsigned long long>(cmp), cmp == 1 ? "" : "s",
                            erv_insertion_name(o.erv_opts.insertion),
                            static_cast<unsigned long long>(erv_counters.max_queue));
            }
        }
        if (o.u.given && !o.u.value.empty()) {
            Configurations separate;
            separate.computed = true;
            separate.sets = k.sets;
            write_unf_last(o.u.value, o.input, in, k.reduced, separate);
        }
        if (o.stats == 1) {
            std::uint64_t cells = 0;
            for (const auto& c : k.sets) cells += c.size();
            print_memory_statistics(in, k.reduced, info, o.bit_cuts, k.configurations, cells);
        }
    }
    // Runs last, after every other writer: the list goes to stdout or the -T file, and modes 2 and
    // 3 also write the ".min" net.
    if (o.unused_mode) {
        list_unused(o, in, pf);
        if (o.unused_mode >= 2) write_minimized(o, in, pf);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

// Builds a net with one place "B<n>" per condition and one transition "E<n>" per event. Each node
// is linked to the node of the input record with the same position in its list, or to null without
// a record. Condition and event numbers are 1-based while the vectors are 0-based, hence the -1
// throughout.
netlib::NET* prefix_to_net(const InputNet& net, const Prefix& pf, netlib::NET* input) {
    std::vector<netlib::NET_NODE*> places, transitions;
    for (netlib::NET_NODE* p = input ? input->first_place : nullptr; p != nullptr; p = p->next) places.push_back(p);
    for (netlib::NET_NODE* t = input ? input->first_transition : nullptr; t != nullptr; t = t->next)
        transitions.push_back(t);
    netlib::NET* out = netlib::new_net();
    std::vector<netlib::NET_NODE*> conds(pf.conditions()), events(pf.events());
    for (std::uint32_t c = 1; c <= pf.conditions(); ++c) {
        netlib::NET_NODE* n = netlib::append_place(out, "B" + std::to_string(c), 0);
        const std::uint32_t p = pf.cond_place[c - 1];
        // A place index beyond the record's places, or any index when `input` is null, gives a
        // null link.
        n->link = p < places.size() ? places[p] : nullptr;
        n->kind = pf.cond_kind[c - 1];
        n->aux = net.place_comp[p];
        conds[c - 1] = n;
    }
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        netlib::NET_NODE* n = netlib::append_transition(out, "E" + std::to_string(e));
        const std::uint32_t t = pf.ev_trans[e - 1];
        n->link = t < transitions.size() ? transitions[t] : nullptr;
        // The transition's kind field carries the depth of its event.
        n->kind = static_cast<std::int32_t>(pf.ev_depth[e - 1]);
        events[e - 1] = n;
    }
    for (std::uint32_t e = 1; e <= pf.events(); ++e) {
        // The preset of event e spans ev_pre_begin[e-1] to ev_pre_begin[e] in the flat array, so
        // that array has one entry more than there are events.
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i)
            netlib::append_PT_arc(out, conds[pf.ev_pre_conds[i] - 1], events[e - 1], 1);
        // The postset of an event is numbered consecutively: ev_post_count conditions starting at
        // ev_post_first.
        const std::uint32_t first = pf.ev_post_first[e - 1];
        for (std::uint32_t x = first; x < first + pf.ev_post_count[e - 1]; ++x)
            netlib::append_TP_arc(out, events[e - 1], conds[x - 1], 1);
    }
    return out;
}

// Turns an ExitRequest into its code; the staged outputs are discarded on any nonzero code and
// committed only after a run returned 0.
int run_trelmik(int argc, char** argv) {
    int code = 0;
    try {
        code = run(argc, argv);
    } catch (const ExitRequest& e) {
        std::fflush(stdout);
        code = e.code;
    }
    // The outputs take their names only when the whole run succeeded; a
    // failed run leaves the files of earlier runs as they were.
    if (code != 0) {
        outfile::discard();
        return code;
    }
    std::string failed;
    // A failed commit turns a successful run into code 5 and names the file that could not be
    // written.
    if (!outfile::commit(&failed)) {
        std::fprintf(stderr, "error: cannot write file '%s'.\n", failed.c_str());
        return 5;
    }
    return 0;
}

}  // namespace trelmik
