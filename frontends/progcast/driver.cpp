/*
 * Runs progcast: checks the options and the output files, sets the M-net library's global
 * settings, then runs one of two modes. Program mode reads the whole source, parses it into a
 * tree, creates the tables and translates the tree's block into a net. Synchronise mode reads a
 * net (with its reference file when one is given), checks it, and synchronises and restricts it
 * over a list of actions. Both modes end in finish, which post-processes and writes the outputs,
 * prints the time taken and, with -f, frees everything in a fixed order. configure runs before
 * either mode, and each mode creates the tables before it translates or reads.
 */
#include "driver.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bpn2_trans.h"
#include "exithook.h"
#include "mnet_hlnet.h"
#include "options.h"
#include "outfile.h"
#include "parser.h"

namespace progcast {

using namespace mnet;

namespace {

// The settings of the M-net library, from the options.
void configure(const Options& o) {
    install_memory_handler();
    memory_tracking = o.free_memory;
    MNetOptions[0] = o.byte0;
    MNetOptions[1] = o.byte1;
    // The third option byte is always cleared, whatever the options say.
    MNetOptions[2] = 0;
    frontend_kind = FE_BPN2;
    procedure_semantics = o.procedure_semantics;
    scale = o.scale;
    max_transitions = o.max_transitions;
    variable_rendering_mode = o.naming;
    max_arc_variables = o.max_arc_variables;
    default_procedure_instances = o.instances;
    net_file_name = o.net_out.value_or("");
    ref_file_name = o.ref_out.value_or("");
    source_file_name = o.source;
    if (o.template_dir) set_template_directory(*o.template_dir);
    // A channel variant applies to all three channel box numbers, and a procedure variant to all
    // five procedure box numbers.
    if (o.channel_variant)
        for (int n : {BOX_CHAN, BOX_CHAN_INIT, BOX_CHAN_TERM}) set_box_variant(n, o.channel_variant);
    if (o.procedure_variant)
        for (int n : {BOX_PROC, BOX_PROC_SET, BOX_PROC_INIT, BOX_PROC_TERM, BOX_PROC_CALL})
            set_box_variant(n, o.procedure_variant);
}

void create_tables() {
    init_action_buffers();
    init_var_buffers();
    init_symtabs();
    init_blocks();
}

double seconds_since(std::clock_t start) { return static_cast<double>(std::clock() - start) / 1000000.0; }

// Post-processing and writing, the time taken, and the explicit frees of -f.
int finish(const Options& o, MNet* net, std::clock_t start, bpn2::Tree& tree) {
    // finish_net comes first and commit_outputs second; the printed time is taken after both, so
    // it includes the writing.
    finish_net(net);
    commit_outputs();
    std::printf("Creation complete (%f sec).\n\n", seconds_since(start));
    std::fflush(stdout);
    if (o.free_memory) {
        // The symbol tables go first, then blocks, boxes, the tree, the net, the work buffers and
        // the identifiers; FreeAll(0) comes last, after every specific free.
        for (Symtab s : {Symtab::Actions, Symtab::Variables, Symtab::References, Symtab::Tuples}) free_symtab(s);
        free_blocks();
        free_boxes();
        tree.reset();
        FreeNet(&net);
        free_work_buffers();
        bpn2::free_idents();
        FreeAll(0);
    }
    return 0;
}

// The whole source; false when it cannot be opened or read (a directory
// opens, but reading it fails).
bool read_source(const std::string& name, std::string& text) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    // fread returns 0 both at end of file and on an error, so ferror below tells the two apart.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

int program_mode(const Options& o) {
    std::string text;
    // Status 2 covers a source that cannot be opened and one that cannot be read.
    if (!read_source(o.source, text)) {
        std::fprintf(stderr, "\nError: Could not open file %s !\n\n", o.source.c_str());
        return 2;
    }
    // The references quote the text read here: a source that is a pipe or
    // FIFO cannot be read a second time.
    set_source_text(text);
    std::printf("\nParsing program %s ...\n", o.source.c_str());
    std::fflush(stdout);
    ParseOptions po;
    po.allow_fragments = o.allow_fragments;
    po.no_old_warnings = o.no_old_warnings;
    bpn2::Tree tree;
    // parsing_flag is set only for the duration of parse_program.
    parsing_flag = 1;
    int status = parse_program(text, stdout, po, tree);
    parsing_flag = 0;
    scanner_token.clear();
    // A nonzero parse status is returned as it stands: 1 for counted errors, 2 when the parser
    // gave up.
    if (status != 0) return status;

    // The tables and the translation are set up only after a parse without errors.
    create_tables();
    bpn2::init_translation();
    bpn2::translation.free_memory = o.free_memory;
    std::printf("\nCreating resulting net ...\n");
    std::fflush(stdout);
    const std::clock_t start = std::clock();
    // The tree is null when the program holds declarations only.
    MNet* net = tree ? bpn2::trans_block(tree.get()) : nullptr;
    if (!net) net = M_new_net();  // a program without commands: the empty net
    return finish(o, net, start, tree);
}

int sync_mode(const Options& o) {
    create_tables();
    // Without a -j list, the list is filled while read_VOS runs, so it holds the actions of the
    // net; the collector is reset once the net is read.
    ActionSet list = new_actset();
    if (!o.sync_list) action_collector = &list;
    std::printf("\nReading source net %s ...\n", o.source.c_str());
    std::fflush(stdout);
    MNet* net = read_VOS(o.source, o.source_ref ? o.source_ref->c_str() : nullptr);
    action_collector = nullptr;
    std::printf("Checking consistency of source net: ");
    if (int code = CheckNet(net)) {
        std::printf("inconsistent (%i)!\n\n", code);
        std::fflush(stdout);
        vos::exit_program(5);
    }
    std::printf("OK !\n\n");
    // An explicit -j list replaces whatever was collected.
    if (o.sync_list) list = parse_actionset(*o.sync_list, nullptr);
    if (o.exclude) {
        // Every multiplicity becomes 1 before the excluded terms, and then their conjugates, are
        // subtracted.
        for (ActionTerm& t : list) t.mult = 1;
        ActionSet excluded = parse_actionset(*o.exclude, nullptr);
        actset_minus(list, excluded);
        ActionSet conjugates;
        for (ActionTerm t : excluded) {
            // An action and its conjugate differ only in bit 0 of the code, so 6 and 7 form a
            // pair.
            t.code = static_cast<std::uint16_t>(t.code ^ 1u);
            actset_add_term(conjugates, t);
        }
        actset_minus(list, conjugates);
    }
    std::printf("Creating resulting net ...\n");
    std::fflush(stdout);
    const std::clock_t start = std::clock();
    // Synchronisation is skipped under no_scoping(), and restriction happens only with bit 0x40 of
    // the second option byte.
    if (!no_scoping()) M_synchronise(net, list, max_arc_variables);
    if (MNetOptions[1] & 0x40) M_restrict(net, list);
    // Swapping with an empty set releases the list's storage before finish.
    ActionSet().swap(list);
    // Synchronise mode has no tree; an empty one satisfies finish, whose reset then does nothing.
    bpn2::Tree no_tree;
    return finish(o, net, start, no_tree);
}

// The output that names the source or the source net's reference file
// (another spelling or a link included); null when none does.
const std::string* output_replacing_input(const Options& o) {
    // Both the net output and the reference output are checked against the source and, when given,
    // the source reference file.
    std::vector<std::string> inputs = {o.source};
    if (o.source_ref) inputs.push_back(*o.source_ref);
    for (const auto* out : {&o.net_out, &o.ref_out})
        if (*out && outfile::names_input(**out, inputs)) return &**out;
    return nullptr;
}

}  // namespace

int run(int argc, const char* const* argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        // The usage names argv[0], or "progcast" when there are no arguments; bad options give
        // status 1.
        print_usage(argc > 0 ? argv[0] : "progcast", stderr);
        return 1;
    }
    if (const std::string* out = output_replacing_input(o)) {
        std::fprintf(stderr, "\nError: output file %s would replace the input !\n\n", out->c_str());
        return 3;
    }
    // The reference file is written after the net: one file for both would
    // keep only the references.
    const std::vector<std::string> outputs = {o.net_out.value_or(""), o.ref_out.value_or("")};
    if (outfile::shared_output(outputs)) {
        std::fprintf(stderr, "\nError: output files %s and %s are the same file !\n\n", outputs[0].c_str(),
                     outputs[1].c_str());
        return 3;
    }
    configure(o);
    return o.sync_mode() ? sync_mode(o) : program_mode(o);
}

}  // namespace progcast
