/*
 * Keeps the reference records that autocast creates and writes the PFA reference file of a
 * finished net. One static Registry owns each record from new_record until new_ref_code hands a
 * record of kind 9 to 11 to the mnet reference table. The Registry also maps record addresses to
 * an object number and a name, which the writer looks up. reset_references drops both between
 * translations.
 */
#include "references.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "failure.h"
#include "mnet_hlnet.h"
#include "mnet_textform.h"
#include "outfile.h"

namespace autocast {

namespace {

// Data kept beside a record and found by its address. Object 0 and an empty name mean that none
// was set.
struct RecordInfo {
    std::uint16_t object = 0;
    std::string name;
};

struct Registry {
    // An info entry may outlive ownership, because new_ref_code releases records without erasing
    // their info.
    std::vector<std::unique_ptr<mnet::RefRecord>> records;
    std::unordered_map<const mnet::RefRecord*, RecordInfo> info;
};

Registry& registry() {
    static Registry r;
    return r;
}

const RecordInfo* info_of(const mnet::RefRecord* record) {
    auto it = registry().info.find(record);
    return it == registry().info.end() ? nullptr : &it->second;
}

void write_element_refs(std::FILE* f, const char* prefix, std::uint32_t number,
                        const std::vector<mnet::RefEntry>& refs) {
    if (refs.empty()) return;
    // Elements without references write nothing. Place 2 with refs (5,0) and (7,1) gives: P2
    // T"5:0*7:1".
    std::fprintf(f, "%s%u T\"", prefix, number);
    for (std::size_t i = 0; i < refs.size(); ++i)
        std::fprintf(f, "%s%u:%u", i ? "*" : "", refs[i].number, refs[i].decoration);
    std::fputs("\"\n", f);
}

}  // namespace

mnet::RefRecord* new_record(std::uint8_t kind, const std::string& name) {
    auto record = std::make_unique<mnet::RefRecord>();
    record->kind = kind;
    mnet::RefRecord* r = record.get();
    registry().records.push_back(std::move(record));
    // With an empty name no info entry exists, so object_number reads 0 until set_object_number is
    // called.
    if (!name.empty()) set_record_name(r, name);
    return r;
}

std::uint16_t new_ref_code(mnet::RefRecord* record) {
    // In synchronise mode the table enters the record even when an equal
    // one is there.
    const std::uint8_t byte1 = mnet::MNetOptions[1];
    mnet::MNetOptions[1] |= mnet::OPT1_SOURCE_NET;
    const std::uint16_t r = mnet::ref_code(record);
    // Restoring the byte at once limits the flag to this one ref_code call.
    mnet::MNetOptions[1] = byte1;
    // The reference table frees the records of the kinds 9 to 11 itself
    // (mnet::free_symtab): those pass to it, so that they are freed once.
    if (record->kind >= 9 && record->kind <= 11) {
        auto& records = registry().records;
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if (it->get() != record) continue;
            // release gives up ownership before erase, so the unique_ptr does not delete the
            // record. std::next(it).base() is the forward iterator to the same element. The search
            // starts at the end, where the newest record lies.
            it->release();
            records.erase(std::next(it).base());
            break;
        }
    }
    return r;
}

void set_object_number(const mnet::RefRecord* record, std::uint16_t number) {
    // operator[] creates a missing entry and leaves its name empty.
    registry().info[record].object = number;
}

std::uint16_t object_number(const mnet::RefRecord* record) {
    const RecordInfo* i = info_of(record);
    return i ? i->object : 0;
}

void set_record_name(const mnet::RefRecord* record, const std::string& name) { registry().info[record].name = name; }

void reset_references() {
    registry().info.clear();
    // This deletes only the records still owned; records handed to the reference table are left
    // alone.
    registry().records.clear();
}

void write_pfa_references(mnet::MNet* net, const std::string& path) {
    std::FILE* f = outfile::open(path, "w");
    if (!f) throw Failure(EXIT_UNWRITABLE, format("could not open file %s for writing", path.c_str()));
    std::printf("Writing references to file %s...\n", path.c_str());
    std::fputs("VOS\nReferences_PFA_HL\nFORMAT_N2\nDEF\n", f);
    // Codes run up from 1 until ref_get finds none. A variable with code 3 and object 2 writes: 3
    // "2"V"<set>"b"<source>".
    for (std::uint32_t n = 1; n <= 65535; ++n) {
        const mnet::RefRecord* r = mnet::ref_get(static_cast<std::uint16_t>(n));
        if (!r) break;
        std::fprintf(f, "%u \"%u\"", n, object_number(r));
        const RecordInfo* info = info_of(r);
        const std::string name = info ? info->name : std::string();
        auto source_text = [&] {
            std::fputc('b', f);
            mnet::write_quoted(f, mnet::source_ref_text(static_cast<std::uint16_t>(n), 0));
        };
        // Other kinds write only the code and the object number.
        switch (r->kind) {
        case KIND_VARIABLE:
            std::fputc('V', f);
            mnet::write_quoted(f, mnet::valueset_text(r->range));
            source_text();
            break;
        case KIND_CHANNEL:
        case KIND_STACK:
            std::fputc(r->kind == KIND_CHANNEL ? 'C' : 'S', f);
            mnet::write_quoted(f, format("{%d}", r->capacity) + mnet::valueset_text(r->range));
            source_text();
            break;
        case KIND_AUTOMATON:
            std::fputs("E\"0\"b", f);
            mnet::write_quoted(f, name);
            break;
        case KIND_STATE:
            std::fputs("Kb", f);
            mnet::write_quoted(f, name);
            break;
        case KIND_ACTION:
            std::fputc('A', f);
            source_text();
            break;
        default: break;
        }
        std::fputc('\n', f);
    }
    if (mnet::blocks_in_output()) {
        std::fputs("BL\n", f);
        for (const mnet::MBlock* b = net->first_block; b; b = b->next) {
            const mnet::BlockInfo* info = mnet::get_block(b->number);
            // A block without block info writes reference 0.
            std::fprintf(f, "B%u T\"%u:0\"\n", b->number, info ? info->reference : 0u);
        }
    }
    // Numbered as the net file numbers them.
    std::uint32_t k = 0;
    // Numbers from 1 in list order are stored into the net and replace any earlier numbering.
    for (mnet::MPlace* p = net->first_place; p; p = p->next) p->number = ++k;
    k = 0;
    for (mnet::MTransition* t = net->first_trans; t; t = t->next) t->number = ++k;
    k = 0;
    for (mnet::MTransition* t = net->first_phantom; t; t = t->next) t->number = ++k;
    std::fputs("PL\n", f);
    for (const mnet::MPlace* p = net->first_place; p; p = p->next) write_element_refs(f, "P", p->number, p->refs);
    std::fputs("TR\n", f);
    for (const mnet::MTransition* t = net->first_trans; t; t = t->next)
        write_element_refs(f, "T", t->number, t->refs);
    if (mnet::phantoms_in_output()) {
        std::fputs("PTR\n", f);
        for (const mnet::MTransition* t = net->first_phantom; t; t = t->next)
            write_element_refs(f, "PT", t->number, t->refs);
    }
    // ferror catches failed earlier writes, which fclose alone would not report.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed)
        throw Failure(EXIT_UNWRITABLE, format("could not write file %s\n", path.c_str()));
}

}  // namespace autocast
