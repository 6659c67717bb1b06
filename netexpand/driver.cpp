/*
 * Turns the command line into an Options set of file names and flags, then runs one unfolding of a
 * high-level net into a low-level net and its reference files. parse_arguments fills the file
 * roles and derives every unnamed one from the high-level or low-level net name. run then checks
 * which front-end reference files exist and refuses outputs that would replace an input or each
 * other. It reads the inputs, unfolds, can drop weighted transitions, renumbers, writes every
 * output and commits them together. flatnet_main joins the two and turns any Failure into a
 * message on stderr and its exit status.
 */
#include "driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expand.h"
#include "failure.h"
#include "hlnet.h"
#include "mnet_base.h"
#include "names.h"
#include "outfile.h"
#include "writers.h"

namespace flatnet {

namespace {

// Every file name lives in a buffer of this many bytes.
constexpr std::size_t NAME_BUFFER = 80;

// Extensions indexed by FileRole. derive appends one to a stem for each role in a range, so this
// order must match the role numbering, including the four front-end roles that run reaches as
// BPN2_HL + k and BPN2_LL + k.
const char* const EXTENSIONS[FILE_ROLES] = {
    "",           ".ll_net",      ".bpn2_hl_ref", ".pfa_hl_ref", ".sdl_hl_ref", ".if_hl_ref",
    ".hl_ll_ref", ".bpn2_ll_ref", ".pfa_ll_ref",  ".sdl_ll_ref", ".if_ll_ref",
};
// One check on a stem plus this length covers every derived name: with the 80-byte buffer, a stem
// of up to 67 characters is accepted.
constexpr std::size_t LONGEST_EXTENSION = 12;  // ".bpn2_hl_ref"

// Never returns: the usage text travels as a Failure with EXIT_FATAL, so flatnet_main prints it to
// stderr and exits with that status like any other error.
[[noreturn]] void usage(const char* program) {
    throw Failure(
        EXIT_FATAL,
        format("\n%s -- Unfold high level net into the corresponding low level net.\n\n"
               "Usage: %s [options] <HLnetfile> [LLnetfile] [FileOptions]\n\n"
               "     Options:\n"
               "      -    to remove arcs with weight > 1\n"
               "      -b   to write block information\n"
               "      -p   to write phantom transitions\n\n"
               "     FileOptions:\n"
               "      -bh <filename>  specify an alternate BPN2->HL reference file\n"
               "      -bl <filename>  specify an alternate BPN2->LL reference file\n"
               "      -ph <filename>  specify an alternate PFA->HL reference file\n"
               "      -pl <filename>  specify an alternate PFA->LL reference file\n"
               "      -sh <filename>  specify an alternate SDL->HL reference file\n"
               "      -sl <filename>  specify an alternate SDL->LL reference file\n"
               "      -ih <filename>  specify an alternate IF->HL reference file\n"
               "      -il <filename>  specify an alternate IF->LL reference file\n"
               "      -hl <filename>  specify an alternate HL->LL reference file\n\n"
               "If only HLnetfile is specified all other filenames will be assumed to\n"
               "be its basename plus appropriate extensions. If LLnetfile is given the\n"
               "names of the output files will be changed accordingly.\n\n"
               "Version 1.2.4 of 26.09.2001\n",
               program, program));
}

// The limit leaves room for the terminating byte, so at most 79 characters pass. length may exceed
// the name's own length, as derive passes the stem plus the longest extension.
void check_length(const std::string& name, std::size_t length) {
    if (length >= NAME_BUFFER)
        fatal(format("file name '%s' is too long (file names are kept to %zu characters)", name.c_str(),
                     NAME_BUFFER - 1));
}

// The word up to the '.' that starts its extension: the last '.' of its
// last path component.
std::string stem_of(const std::string& word) {
    std::size_t dot = word.rfind('.');
    std::size_t slash = word.rfind('/');
    // Examples: 'dir/net.hl' gives 'dir/net', 'net' stays whole, and 'v1.0/net' stays whole
    // because its only dot lies in a directory name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return word;
    return word.substr(0, dot);
}

// Names the files of roles [first, last] after the word.
void derive(Options& o, const std::string& word, int first, int last) {
    const std::string stem = stem_of(word);
    check_length(word, stem.size() + LONGEST_EXTENSION);
    for (int r = first; r <= last; ++r) o.files[r] = stem + EXTENSIONS[r];
}

// Maps a file option to the role it names, or -1 for any other word, so parse_arguments can tell
// option words from file names.
int file_option(const char* word) {
    static const struct {
        const char* option;
        FileRole role;
    } table[] = {{"-hl", HL_LL},   {"-bh", BPN2_HL}, {"-bl", BPN2_LL}, {"-ph", PFA_HL}, {"-pl", PFA_LL},
                 {"-sh", SDL_HL},  {"-sl", SDL_LL},  {"-ih", IF_HL},   {"-il", IF_LL}};
    for (const auto& e : table)
        if (std::strcmp(word, e.option) == 0) return e.role;
    return -1;
}

// The outputs of the run are the low-level net, the HL -> LL references and
// the low-level references of the front-end files found; none may name the
// high-level net or a front-end file that is read, nor another output.
void refuse_clashing_outputs(const Options& o, const bool (&found)[FRONT_ENDS]) {
    // Only front-end references that run found count as inputs, and only their low-level
    // references count as outputs; the others are neither read nor written, so a clash with them
    // cannot matter.
    std::vector<std::string> inputs = {o.files[HL_NET]};
    std::vector<int> outputs = {LL_NET, HL_LL};
    for (int k = 0; k < FRONT_ENDS; ++k)
        if (found[k]) {
            inputs.push_back(o.files[BPN2_HL + k]);
            outputs.push_back(BPN2_LL + k);
        }
    std::vector<std::string> names;
    for (int role : outputs) {
        // Each output is checked against the inputs first, so a name shared with an input is
        // reported as such rather than as two outputs sharing a file.
        if (const std::string* in = outfile::names_input(o.files[role], inputs))
            throw Failure(EXIT_SYNTAX, format("ERROR: output file '%s' would replace the input '%s'.\n",
                                              o.files[role].c_str(), in->c_str()));
        names.push_back(o.files[role]);
    }
    // The outputs are written one after the other: two of one file would
    // keep only the last.
    if (const outfile::OutputPair pair = outfile::shared_output(names))
        throw Failure(EXIT_SYNTAX, format("ERROR: output files '%s' and '%s' are the same file.\n",
                                          names[pair.first].c_str(), names[pair.second].c_str()));
}

}  // namespace

// Words are handled left to right, so a later -b or -nb overrides an earlier one as well as the
// environment defaults passed in as blocks and phantoms.
Options parse_arguments(int argc, const char* const* argv, bool blocks, bool phantoms) {
    const char* program = argc > 0 ? argv[0] : "flatnet";
    Options o;
    if (blocks) o.flags |= OPT_BLOCKS;
    if (phantoms) o.flags |= OPT_PHANTOMS;
    // The first plain word is the high-level net and the second the low-level net. After that, or
    // after the name following a file option, slot is -1 and any further plain word is a usage
    // error. So positional names must come first: 'net.hl -bh x' works, '-bh x net.hl' does not.
    int slot = HL_NET;           // where the next file word goes; -1: nowhere
    bool slot_by_option = false;  // the slot was selected by a file option
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        if (std::strcmp(w, "-") == 0) o.flags |= OPT_REMOVE_WEIGHTED;
        else if (std::strcmp(w, "-b") == 0) o.flags |= OPT_BLOCKS;
        else if (std::strcmp(w, "-nb") == 0) o.flags &= ~OPT_BLOCKS;
        else if (std::strcmp(w, "-p") == 0) o.flags |= OPT_PHANTOMS;
        else if (std::strcmp(w, "-np") == 0) o.flags &= ~OPT_PHANTOMS;
        else if (int role = file_option(w); role >= 0) {
            slot = role;
            slot_by_option = true;
        } else {
            if (slot < 0) usage(program);
            const std::string word = w;
            check_length(word, word.size());
            o.files[slot] = word;
            // Naming the high-level net derives every other role from its stem, e.g. 'a/net.hl'
            // gives 'a/net.ll_net' and 'a/net.bpn2_hl_ref'; file options given later override
            // these.
            if (slot == HL_NET) {
                derive(o, word, LL_NET, IF_LL);
                slot = LL_NET;
            } else if (slot == LL_NET) {
                derive(o, word, HL_LL, IF_LL);
                slot = -1;
            } else {
                slot = -1;
            }
            slot_by_option = false;
        }
    }
    // A file option without its name is a usage error as well.
    if (o.files[HL_NET].empty() || slot_by_option) usage(program);
    return o;
}

void run(const Options& o) {
    // found records which front-end HL reference files could be opened for reading. It decides
    // both what is read and which outputs the clash check considers, and that check runs before
    // any input is read.
    bool found[FRONT_ENDS];
    bool any = false;
    for (int k = 0; k < FRONT_ENDS; ++k) {
        std::FILE* f = std::fopen(o.files[BPN2_HL + k].c_str(), "r");
        found[k] = f != nullptr;
        if (f) std::fclose(f);
        any = any || found[k];
    }
    refuse_clashing_outputs(o, found);
    // A run with no front-end reference still unfolds and writes the net; it only warns.
    if (!any)
        std::fprintf(stderr, "Warning: none of %s, %s, %s, %s found\n", o.files[BPN2_HL].c_str(),
                     o.files[PFA_HL].c_str(), o.files[SDL_HL].c_str(), o.files[IF_HL].c_str());
    // The name table is filled while inscriptions and guards are parsed and lives for the whole
    // unfolding.
    NameTable names;
    HLNet net = read_hl_net(o.files[HL_NET]);
    for (int k = 0; k < FRONT_ENDS; ++k)
        if (found[k]) read_x_HLref(net, o.files[BPN2_HL + k], k);
    LLNet ll = unfold_net(net, names);
    if (o.flags & OPT_REMOVE_WEIGHTED) remove_weighted_transitions(ll);
    // Renumbering follows removal so that deleted transitions get number 0 and the rest are
    // numbered without gaps.
    renumber_ll_net(ll);
    write_ll_net(ll, net, o.files[LL_NET], o.flags);
    write_hl_ll_references(ll, o.files[HL_LL], o.flags);
    for (int k = 0; k < FRONT_ENDS; ++k)
        if (net.front_ends[k].read) write_x_LLref(ll, net, o.files[BPN2_LL + k], o.flags, k);
    // The writers are followed by one commit, and a write failure only shows here; the message
    // names the file that failed and gives the error text of errno.
    std::string failed;
    if (!outfile::commit(&failed))
        throw Failure(EXIT_SYNTAX, format("ERROR: could not write file '%s': %s.\n", failed.c_str(), std::strerror(errno)));
}

int flatnet_main(int argc, const char* const* argv) {
    // The memory handler is installed before anything is parsed or read.
    mnet::install_memory_handler();
    try {
        run(parse_arguments(argc, argv, std::getenv("FLATNET_BLOCKS") != nullptr,
                            std::getenv("FLATNET_PHANTOM") != nullptr));
        return EXIT_OK;
    } catch (const Failure& f) {
        // stdout is flushed first so that anything already printed there comes out before the
        // error text.
        std::fflush(stdout);
        std::fputs(f.what(), stderr);
        // The exit status is the one the Failure carries, e.g. EXIT_SYNTAX for clashing outputs
        // and EXIT_FATAL for the usage text.
        return f.status();
    }
}

}  // namespace flatnet
