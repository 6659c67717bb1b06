/*
 * Command-line driver: it parses the options into the file-wide settings, refuses an output file
 * that names an input, opens the result file, reads the unfolding, builds the problem for the
 * chosen mode, runs it and writes YES with the trail of transition names, or NO. The exit code is
 * the worst code recorded along the way: 1 for warnings, 2 for errors, or the problem's own
 * status. The order matters: the result file is committed only after the run has answered and
 * every stream has been checked, and it is discarded as soon as the worst code reaches 2.
 */
#include "vorga.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "outfile.h"
#include "problems.h"

namespace vorga {

namespace {

// File-wide state that every function here reads; vorga_main resets it at each call, so options
// from an earlier call do not carry over.
Settings settings;

// Keeps the maximum, so a code can only rise: a warning (1) followed by an error (2) leaves 2, and
// a later 1 does not lower it.
void WorstExitCode(std::uint32_t code) {
    if (code > settings.worst) settings.worst = code;
}

// Installed as the new-handler, so a failed allocation anywhere prints this message and exits with
// 2 instead of throwing.
void out_of_memory() {
    std::fputs("\n Error: memory overflow.\n", stderr);
    std::exit(2);
}

// With extended false this prints only the usage and the option list, then points to -h.
void help(bool extended) {
    std::printf("\nvorga 2.01: checking properties of Petri nets on their unfoldings by linear constraints");
    std::printf("\n\nUsage:");
    std::printf("\n  vorga [-h]");
    std::printf(
        "\n  vorga [-![n]] [-M[n]] [-i] [-s] [-t] [-w]\n      [\n      -d filename.ll_net |\n      -r filename  "
        "      |\n      -c filename        |\n      -e filename        |\n      -m filename\n      ] "
        "inputfilename.mci  [outputfilename]");
    std::printf("\n\nOptions: (some of the described option are not implemented yet)");
    std::printf("\n  -h     extended help");
    std::printf("\n  -![n]  Using branching condition n (0-9)");
    std::printf("\n  -M[n]  Memory saving mode n (0-9). Greater n, less memory is used.");
    std::printf("\n  -i     dead \"internal\" tokens are allowed in a final marking (deadlock checking)");
    std::printf("\n  -s     the system is supposed to be safe");
    std::printf("\n  -t     look for a shortest trail (may be much slower)");
    std::printf("\n  -w     wait for a line on standard input before exiting");
    std::printf("\n  -d     deadlock checking; filename.ll_net is the net, whose exit places give the terminal marking");
    std::printf("\n  -r     reachability analysis; filename holds the marking");
    std::printf("\n  -c     coverability analysis; filename holds the marking");
    std::printf("\n  -e     extended reachability analysis; filename holds a system of linear constraints");
    std::printf("\n  -m     mutual exclusion checking; filename holds a list of places");
    std::printf("\n\nAt most one of -d, -r, -c, -e, -m may be specified.\n");
    if (!extended) {
        std::printf("\nType vorga -h for extended help\n");
        return;
    }
    std::printf(
        "\nDeadlock checking is the default mode. Without -d, terminal markings are not distinguished from "
        "deadlocks; with -d, the marking in which exactly the exit places of the net are marked is not "
        "counted as a deadlock.");
    std::printf(
        "\n\nThe files of -r and -c list places with optional token counts separated by commas, for "
        "example\n  P1, 3 P5, 4 P7, EXIT_PLACE2\nWith -r every place not listed must be empty; with -c it may "
        "hold tokens.");
    std::printf(
        "\n\nThe file of -e holds linear constraints over the token counts of places, separated by white "
        "space, for example\n  P1=1\n  P3<3\n  P8>0\n  2*P4+P5<=2\n  -3*P11-2*P12+5*P15>=1");
    std::printf(
        "\n\nThe file of -m lists places separated by commas, for example\n  P1, P3, P5, EXIT_PLACE2\nvorga checks "
        "that no reachable marking puts tokens on two of them.");
    std::printf(
        "\n\nWith -t the trail found is a shortest one; the search may take much longer.");
    std::printf("\n\nIf outputfilename is omitted, then stdout is used.\n");
}

// Parses the options into settings; false when the program is to stop.
bool parse_options(int argc, char** argv) {
    // The message is picked by the mode value; entry 0 is empty.
    static const char* const no_data[] = {
        "", "\n Error: no data for deadlock checking!\n", "\n Error: no data for reachability analysis!\n",
        "\n Error: no data for coverability analysis!\n", "\n Error: no data for extended reachability analysis!\n",
        "\n Error: no data for mutual exclusion checking!\n"};
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        // The first argument that does not begin with '-' ends the options and is taken as the
        // .mci file.
        if (a[0] != '-') break;
        unsigned char c = static_cast<unsigned char>(a[1]);
        // Reads only the character right after the option letter: "-!7" gives 7, "-M12" gives 1,
        // and "-!" or "-!x" gives 0.
        auto digit = [&]() { return std::isdigit(static_cast<unsigned char>(a[2])) ? a[2] - '0' : 0; };
        int mode = 0;
        switch (c) {
            case 'h':
                help(true);
                return false;
            case '!': {
                int n = digit();
                settings.branching = static_cast<std::int8_t>(n);
                std::printf("\nBranching condition %d is used (-!%d option)\n", n, n);
                continue;
            }
            case 'M': {
                int n = digit();
                settings.memory = static_cast<std::int8_t>(n);
                std::printf("\nMemory saving mode (-M%d option)\n", n);
                continue;
            }
            case 'i':
                settings.internal = true;
                std::printf("\nDead \"internal\" tokens in a final marking are allowed according to -i option\n");
                continue;
            case 's':
                settings.safe = true;
                std::printf("\nThe system is supposed to be safe (-s option)\n");
                continue;
            case 't':
                settings.shortest = true;
                std::printf("\nLooking for a shortest trail according to -t option\n");
                continue;
            case 'w':
                settings.wait = true;
                std::printf("\nWait mode (-w option)\n");
                continue;
            // The five mode options leave the switch to share the checks below and take the next
            // argument as their data file.
            case 'd': mode = MODE_DEADLOCK; break;
            case 'r': mode = MODE_REACH; break;
            case 'c': mode = MODE_COVER; break;
            case 'e': mode = MODE_EXT_REACH; break;
            case 'm': mode = MODE_MUTEX; break;
            default:
                std::fprintf(stderr, "\n Error: unrecognized option: %s\n", a);
                WorstExitCode(2);
                return false;
        }
        // A second mode option is rejected; the two messages differ only in their final
        // punctuation, depending on whether that option is -m.
        if (settings.mode != MODE_NONE) {
            std::fprintf(stderr, mode == MODE_MUTEX
                                     ? "\n Error: only one option among -d, -r, -c, -e, -m may be specified!\n"
                                     : "\n Error: only one option among -d, -r, -c, -e, -m may be specified.\n");
            WorstExitCode(2);
            return false;
        }
        // At least the data file and the .mci file must follow the option. For "vorga -r m.txt",
        // argc is 3 and i is 1, so 3 - 1 - 1 = 1 and this is an error.
        if (argc - i - 1 < 2) {
            std::fputs(no_data[mode], stderr);
            WorstExitCode(2);
            return false;
        }
        settings.mode = mode;
        // Consumes the data argument; the loop's ++i then moves past it.
        settings.data = argv[++i];
    }
    // Every argument was an option or option data, so no .mci file was named.
    if (i >= argc) {
        std::fprintf(stderr, "\n Error: unfolding file name must be specified!\n");
        WorstExitCode(2);
        return false;
    }
    settings.mci = argv[i];
    // Arguments after the output file name are ignored.
    if (i + 1 < argc) settings.output = argv[i + 1];
    if (settings.mode == MODE_NONE) settings.mode = MODE_DEADLOCK;
    return true;
}

// Writes a piece of the result on the result stream, and on standard output too
// when the result stream is a file.
void emit(std::FILE* out, const std::string& s) {
    // Used for the result only; the verdict and the path length go to standard output alone.
    std::fputs(s.c_str(), out);
    if (out != stdout) std::fputs(s.c_str(), stdout);
}

void print_verdict(int mode, bool found) {
    const char* text = nullptr;
    switch (mode) {
        case MODE_REACH:
        case MODE_EXT_REACH:
            text = found ? "\nthe marking is reachable\n" : "\nthe marking is unreachable\n";
            break;
        case MODE_COVER: text = found ? "\nthe marking is coverable\n" : "\nthe marking is uncoverable\n"; break;
        case MODE_MUTEX:
            text = found ? "\nplaces are not mutually exclusive\n" : "\nplaces are mutually exclusive\n";
            break;
        default: text = found ? "\nthe system has a deadlock\n" : "\nthe system is deadlock-free\n"; break;
    }
    std::fputs(text, stdout);
}

}  // namespace

int vorga_main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    settings = Settings{};
    // Called with no arguments at all: short help and exit code 0.
    if (argc < 2) {
        help(false);
        return 0;
    }
    if (!parse_options(argc, argv)) {
        // Flushes the messages printed for the options before the early return.
        std::fflush(stdout);
        return static_cast<int>(settings.worst);
    }
    std::FILE* out = stdout;
    if (settings.output) {
        // The result file must not replace an input, by any name or link.
        std::vector<std::string> inputs{settings.mci};
        // The data file is guarded too when a mode option supplied one.
        if (settings.data) inputs.push_back(*settings.data);
        if (const std::string* in = outfile::names_input(*settings.output, inputs)) {
            std::fprintf(stderr, "\n Error: output file %s would replace the input %s!\n",
                         settings.output->c_str(), in->c_str());
            WorstExitCode(2);
            std::fflush(stdout);
            return static_cast<int>(settings.worst);
        }
        // The result file takes its name only when the run has answered.
        const std::string& o = *settings.output;
        std::FILE* f = outfile::open(o);
        // Failing to open the file is only a warning: the result still goes to standard output and
        // the exit code becomes at least 1.
        if (!f) {
            std::fprintf(stderr, "\n Warning: unable to open %s for output; stdout is used instead\n", o.c_str());
            WorstExitCode(1);
        } else {
            out = f;
        }
    }
    {
        // The braces end the lives of the unfolding and the problem before the streams are closed
        // and checked below.
        unfolding unf;
        unfolding::ReadStatus rs = unf.ReadUnfolding(settings.mci);
        if (rs != unfolding::ReadStatus::ok) {
            WorstExitCode(2);
            // A failed read closes and discards the result file, so an earlier file of that name
            // is left as it was.
            if (out != stdout) std::fclose(out);
            outfile::discard();
            std::fflush(stdout);
            return static_cast<int>(settings.worst);
        }
        std::printf("\nfile: %s", settings.mci.c_str());
        std::printf("\n|B|=%7u; |E|=%7u; |Ecut|=%7u\n", unf.n_conditions(), unf.n_events(), unf.cutoff_count());
        // Mutual exclusion checking uses branching condition 2 while branching is negative; -!
        // never sets a negative value.
        if (settings.mode == MODE_MUTEX && settings.branching < 0) settings.branching = 2;
        std::unique_ptr<mc_problem> problem = make_problem(unf, settings);
        // read_input gets a null pointer when no mode option gave a data file.
        problem->read_input(settings.data ? settings.data->c_str() : nullptr);
        if (problem->status <= 1) {
            bool found = problem->run();
            if (found) {
                emit(out, "YES\n_SEQUENCE:\n");
                std::string seq;
                // Each trail entry carries a transition number in .second; the names are joined by
                // commas, for example "t1,t3".
                for (std::size_t k = 0; k < problem->trail->size(); ++k) {
                    if (k) seq += ",";
                    seq += unf.trans_name((*problem->trail)[k].second);
                }
                emit(out, seq);
                emit(out, "\n");
                std::printf("\npath length: %zu\n", problem->trail->size());
            } else {
                // Unlike YES, this is written with no trailing newline.
                emit(out, "NO");
            }
            print_verdict(settings.mode, found);
        }
        // The status is read before reset destroys the problem.
        std::uint32_t st = problem->status;
        problem.reset();
        WorstExitCode(st);
    }
    // A result that did not reach its stream is not reported as written:
    // the result file only echoes standard output (a warning), while a
    // result on standard output alone is lost (an error).
    if (out != stdout) {
        // The error flag is read before fclose, because a closed stream can no longer be queried.
        const bool failed = std::ferror(out) != 0;
        if (std::fclose(out) != 0 || failed) {
            outfile::discard();
            std::fprintf(stderr, "\n Warning: unable to write %s\n", settings.output->c_str());
            WorstExitCode(1);
        }
    }
    // A failure on standard output is an error only when it was the result stream; otherwise
    // standard output only echoed the result file.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (out == stdout) {
            std::fprintf(stderr, "\n Error: unable to write the result on stdout\n");
            WorstExitCode(2);
        }
    }
    // A run that gave no answer leaves the earlier result file as it was.
    if (settings.worst >= 2) {
        // An error leaves the previous result file untouched.
        outfile::discard();
    } else if (!outfile::commit()) {
        std::fprintf(stderr, "\n Warning: unable to write %s\n", settings.output->c_str());
        WorstExitCode(1);
    }
    if (settings.wait) {
        // Waits until a word has been entered after the pushed-back letter;
        // the word is read but not kept, so that endless input without white
        // space does not fill the memory.
        std::ungetc('a', stdin);
        // Reads the pushed-back letter first, so the loop stops only at the first white space or
        // end of input after it.
        int c = std::getchar();
        while (c != EOF && !std::isspace(c)) c = std::getchar();
    }
    return static_cast<int>(settings.worst);
}

}  // namespace vorga
