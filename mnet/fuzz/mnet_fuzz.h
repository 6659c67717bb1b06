// For the fuzz targets of the programs built on the M-net library (the front
// ends, flatnet): puts the library's global state back to what a program
// starts with, so that one run in a fuzzing process does not see what the
// runs before it left (an input refused halfway leaves its tables, staged
// output files and current elements behind).  The box templates are loaded
// again: which set a run takes depends on its procedure semantics.
#pragma once

#include <cstdlib>
#include <string>

#include "bpn2_idents.h"
#include "bpn2_trans.h"
#include "mnet_algebra.h"
#include "mnet_base.h"
#include "mnet_commands.h"
#include "mnet_hlnet.h"
#include "mnet_labels.h"
#include "mnet_net.h"
#include "mnet_sections.h"
#include "mnet_symtab.h"
#include "mnet_templates.h"
#include "mnet_terms.h"
#include "outfile.h"

namespace mnet_fuzz {

inline void reset_mnet() {
    using namespace mnet;
    // The error hook of the token routines as the library sets it.
    static const ErrorHook initial_hook = error_hook;
    static const ValueSet* const initial_place_type = default_place_type;
    outfile::discard();
    // The tables first, while the settings are those of the run that filled
    // them (which reference records the table owns depends on them).
    template_runtime = TemplateRuntime();
    init_symtabs();
    init_blocks();
    bpn2::init_idents();
    bpn2::init_translation();
    reset_source_text();
    free_boxes();
    set_template_directory("");
    FreeLiveNets();
    MNetOptions[0] = MNetOptions[1] = MNetOptions[2] = 0;
    frontend_kind = FE_BPN2;
    procedure_semantics = false;
    scale = 1;
    max_transitions = 2147483648UL;
    variable_rendering_mode = NAMING_SLOTS;
    max_arc_variables = 2;
    default_procedure_instances = 2;
    arc_weight_bound = 1;
    net_file_name.clear();
    ref_file_name.clear();
    source_file_name.clear();
    parsing_flag = 0;
    scanner_line = 1;
    scanner_token.clear();
    error_counter = 0;
    memory_tracking = false;
    scan = ScanState();
    error_hook = initial_hook;
    template_params = TemplateParams();
    current_commands = current_late_commands = nullptr;
    command_element = nullptr;
    command_element_kind = ElementKind::None;
    action_collector = nullptr;
    M_last_inserted = nullptr;
    transition_counter = 0;
    last_format_identifier.clear();
    current_nodes = nullptr;
    foreach_expansion = ForeachExpansion();
    foreach_source = nullptr;
    free_work_buffers();
    default_place_type = initial_place_type;
    dead_transition_counter = 0;
}

}  // namespace mnet_fuzz
