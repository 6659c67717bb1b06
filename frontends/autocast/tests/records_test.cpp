// autocast's reference records and the M-net library's reference table:
// each record is freed once, by the one that owns it.
#include <gtest/gtest.h>

#include <cstdint>

#include "mnet_symtab.h"
#include "references.h"

namespace {

TEST(AutocastReferences, RecordsTheTableFreesPassToIt) {
    mnet::init_symtabs();
    for (std::uint8_t kind : {autocast::KIND_AUTOMATON, autocast::KIND_STATE, autocast::KIND_ACTION}) {
        mnet::RefRecord* r = autocast::new_record(kind, "x");
        autocast::set_object_number(r, 7);
        EXPECT_NE(autocast::new_ref_code(r), 0);
    }
    // The table frees the records of states and actions, autocast the
    // automaton's: a record freed twice, or never, is a sanitizer report.
    mnet::free_symtab(mnet::Symtab::References);
    autocast::reset_references();
}

}  // namespace
