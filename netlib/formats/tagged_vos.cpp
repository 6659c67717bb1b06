// Reader of the old tagged VOS format: after the header lines "VOS", the
// identifier and "FORMAT_A", the net is a sequence of blocks of three-letter
// commands ("PLA:", "TRA:", "ARC:", ...) whose fields are commands too; "end:"
// closes a block and "END:" the file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "format_util.h"
#include "formats.h"
#include "net.h"
#include "scanner.h"
#include "vos.h"

namespace netlib {
namespace {

using fmt_detail::format;

constexpr std::size_t kCommandLimit = 16;   // longer words are rejected by ReadCommand
constexpr std::size_t kStringLimit = 4096;

// Places and transitions share one table of identifiers.  The table starts
// with room for 2000 identifiers and grows in steps of 1000; each growth is
// reported with the identifier that caused it and the old size.  Entries live
// in a hash map, so sparse or very large identifiers cost no memory.
class IdTable {
public:
    // One entry per identifier; the letter is what read_arc compares to reject an arc joining two
    // places or two transitions.
    struct Entry {
        char letter;      // 'S' place, 'T' transition
        NET_NODE* node;
    };

    // Returns a pointer into the map. read_arc keeps two such pointers while adding nothing to the
    // table, and unordered_map elements do not move on rehash anyway.
    const Entry* find(std::uint32_t id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(std::uint32_t id) const { return entries_.count(id) != 0; }

    // size_ is only the reported bound; entries never depend on it. Growth rounds up to whole
    // steps: with size_ 2000 and id 4500, steps = (4500-2000)/1000+1 = 3, so size_ becomes 5000.
    // With id 2000, one step gives 3000. emplace keeps the first entry for a repeated id, so
    // callers check contains first.
    void add(std::uint32_t id, char letter, NET_NODE* node) {
        if (id >= size_) {
            // The cosweep edition does not report the growth.
            if (edition != Edition::Cosweep) std::printf("AN: %u, MN: %u\n", id, size_);
            std::uint32_t steps = (id - size_) / kStep + 1;
            size_ += steps * kStep;
        }
        entries_.emplace(id, Entry{letter, node});
    }

private:
    static constexpr std::uint32_t kStep = 1000;
    std::uint32_t size_ = 2000;
    std::unordered_map<std::uint32_t, Entry> entries_;
};

class FormatAReader {
public:
    FormatAReader(std::FILE* f, NET* net) : f_(f), net_(net) {}

    // Dispatches top-level commands until "END". Each block reader consumes its own fields up to
    // the block's "end", so the next ReadCommand here starts a new block. Unknown commands are
    // reported and reading carries on.
    void run() {
        for (;;) {
            std::string cmd = ReadCommand(f_, kCommandLimit);
            if (cmd == "END") return;
            if (cmd == "PLA") {
                // The kind passed here (0 PLA, 1 IPL, 2 OPL) is stored in the node and also
                // decides the initial tokens and the duplicate-identifier message.
                read_place(0);
            } else if (cmd == "IPL") {
                read_place(1);
            } else if (cmd == "OPL") {
                read_place(2);
            } else if (cmd == "TRA" || cmd == "RTR") {
                read_transition();
            } else if (cmd == "ARC") {
                read_arc();
            } else if (cmd == "TXT") {
                read_text();
            } else if (!common_field(cmd)) {
                unknown(cmd);
            }
        }
    }

private:
    // Fields that may stand anywhere: skipped lines and comments.
    bool common_field(const std::string& cmd) {
        // These fields carry nothing the reader keeps: the rest of the line is skipped. "com" is a
        // string read and dropped.
        if (cmd == "FML" || cmd == "haf" || cmd == "set" || cmd == "pap") {
            skip_lines(f_, 1);
            return true;
        }
        if (cmd == "com") {
            ReadString(f_, kStringLimit);
            return true;
        }
        return false;
    }

    // Does not stop reading: after the message the rest of the line is skipped, so a block with an
    // unknown field still ends at its "end".
    void unknown(const std::string& cmd) {
        std::fprintf(stderr, "ERROR: CM.read_VOS(): unknown VOS command found: '%s'.\n", cmd.c_str());
        skip_lines(f_, 1);
    }

    // Accepts 0..2^31-1. Zero passes here, but the block readers take 0 as "no idt given" and
    // reject it there.
    std::uint32_t read_identifier() {
        long id = read_integer(f_);
        if (id < 0 || id > 0x7fffffffL) syntax_error("incorrect identifier");
        return static_cast<std::uint32_t>(id);
    }

    std::int32_t read_int32() {
        long v = read_integer(f_);
        return fmt_detail::checked_int(v, -0x7fffffffL - 1, 0x7fffffffL, "number out of range");
    }

    // Markings are never negative, as in the section format.
    std::int32_t read_marking() {
        std::int32_t v = read_int32();
        if (v < 0) syntax_error("negative marking");
        return v;
    }

    // A capacity is either an integer, which is read and discarded, or the word Omega. The word is
    // collected from up to 16 alphanumeric characters, so "Omega7" is read whole and rejected.
    void read_capacity() {
        int c = next_nonblank(f_);
        if (std::isdigit(c) || c == '-') {
            std::ungetc(c, f_);
            read_integer(f_);
            return;
        }
        std::string word;
        while (c != EOF && std::isalnum(c) && word.size() < 16) {
            word += static_cast<char>(c);
            c = std::fgetc(f_);
        }
        if (c != EOF) std::ungetc(c, f_);
        if (word != "Omega") {
            std::fprintf(stderr, "ERROR: CM.read_VOS(): capacity" "'Omega' expected.\n");
            syntax_error("incorrect capacity");
        }
    }

    // Only the first call for a node attaches extras; a node that already has some keeps them, and
    // nothing is attached unless keep_extras is set.
    void attach_extras(NET_NODE* node, long x, long y, const std::string& label, std::int32_t current) {
        if (!vos_options.keep_extras || node->extras) return;
        auto* e = new NodeExtras();
        e->x = static_cast<std::int32_t>(x);
        e->y = static_cast<std::int32_t>(y);
        e->label = label;
        e->current = current;
        node->extras.reset(e);
    }

    // Fields may come in any order and a repeated field keeps its last value. dnp/dsz pairs are
    // read into a and b only to consume them.
    void read_place(std::int32_t kind) {
        std::uint32_t id = 0;
        std::string name, label;
        long x = 0, y = 0, a = 0, b = 0;
        std::int32_t initial = 0, current = 0;
        for (;;) {
            std::string cmd = ReadCommand(f_, kCommandLimit);
            if (cmd == "end") break;
            if (cmd == "idt") id = read_identifier();
            else if (cmd == "nam") name = ReadString(f_, kStringLimit);
            else if (cmd == "mea") label = ReadString(f_, kStringLimit);
            else if (cmd == "dnp" || cmd == "dsz") read_number_pair(f_, a, b);
            else if (cmd == "dpt") read_number_pair(f_, x, y);
            else if (cmd == "dwd") read_integer(f_);
            else if (cmd == "cap") read_capacity();
            else if (cmd == "ima") initial = read_marking();
            else if (cmd == "cma") current = read_marking();
            else if (!common_field(cmd)) unknown(cmd);
        }
        if (id == 0) syntax_error("missing place identifier");
        if (ids_.contains(id)) {
            syntax_error(kind == 0   ? "multiply defined place identificator"
                         : kind == 1 ? "multiply defined place identifer"
                                     : "multiply defined place identifier");
        }
        // A place without "nam" is named after its identifier, e.g. id 17 gives "S17".
        if (name.empty()) name = format("S%u", id);
        // With use_current_marking the "cma" value is used for every kind. Otherwise an IPL place
        // gets 1 token whatever its "ima" says, and the others get "ima".
        std::int32_t tokens = vos_options.use_current_marking ? current : (kind == 1 ? 1 : initial);
        // Comparing the place count tells whether this call made a new place. Only then are kind,
        // aux and components set, so a name met again does not overwrite an earlier place's
        // settings.
        std::uint32_t before = net_->places;
        NET_NODE* node = fast_insert_place(net_, name, tokens, place_cursor_);
        if (!node) syntax_error("missing place identifier");
        if (net_->places != before) {
            node->kind = kind;
            node->aux = 1;
            net_->components = 1;
        }
        attach_extras(node, x, y, label, current);
        // Registered only after insertion succeeded. Because places and transitions share the
        // table, the contains check also stops a transition from reusing a place identifier.
        ids_.add(id, 'S', node);
    }

    void read_transition() {
        std::uint32_t id = 0;
        std::string name, label;
        long x = 0, y = 0, a = 0, b = 0;
        for (;;) {
            std::string cmd = ReadCommand(f_, kCommandLimit);
            if (cmd == "end") break;
            if (cmd == "idt") id = read_identifier();
            else if (cmd == "nam") name = ReadString(f_, kStringLimit);
            else if (cmd == "mea") label = ReadString(f_, kStringLimit);
            else if (cmd == "dnp" || cmd == "dsz") read_number_pair(f_, a, b);
            else if (cmd == "dpt") read_number_pair(f_, x, y);
            else if (cmd == "dwd") read_integer(f_);
            else if (!common_field(cmd)) unknown(cmd);
        }
        if (id == 0) syntax_error("missing transition identifier");
        if (ids_.contains(id)) syntax_error("multiply defined transition identifier");
        // As for places, e.g. id 5 gives "T5".
        if (name.empty()) name = format("T%u", id);
        NET_NODE* node = fast_insert_transition(net_, name, trans_cursor_);
        if (!node) syntax_error("missing transition identifier");
        attach_extras(node, x, y, label, 0);
        ids_.add(id, 'T', node);
    }

    // Weight defaults to 1 and may be set anywhere in 0..2^31-1, zero included. Source and
    // destination are resolved through the identifier table, so both nodes must be defined in
    // blocks before the arc.
    void read_arc() {
        std::uint32_t source = 0, dest = 0;
        std::int32_t weight = 1;
        long a = 0, b = 0;
        for (;;) {
            std::string cmd = ReadCommand(f_, kCommandLimit);
            if (cmd == "end") break;
            if (cmd == "sou") source = read_identifier();
            else if (cmd == "des") dest = read_identifier();
            else if (cmd == "wgt") weight = fmt_detail::checked_int(read_integer(f_), 0, 0x7fffffffL, "arc: incorrect weight");
            else if (cmd == "lpt" || cmd == "dpt") read_number_pair(f_, a, b);
            else if (cmd == "dsz") read_integer(f_);
            else if (cmd == "nam" || cmd == "mea") ReadString(f_, kStringLimit);
            else if (cmd == "vsf") next_nonblank(f_);
            else if (!common_field(cmd)) unknown(cmd);
        }
        const IdTable::Entry* from = ids_.find(source);
        if (!from) syntax_error("arc: missing source identifier");
        const IdTable::Entry* to = ids_.find(dest);
        if (!to) syntax_error("arc: missing destination identifier");
        if (from->letter == to->letter) syntax_error("faulty VOS net file: S->S resp. T->T arc found");
        NET_ARC* arc = nullptr;
        // Both insert calls take the place name first and the transition name second. Only the
        // direction differs: place to transition when the source is a place, else transition to
        // place.
        if (from->letter == 'S')
            arc = fast_insert_PT_con(net_, from->node->name, to->node->name, weight, arc_cursors_);
        else
            arc = fast_insert_TP_con(net_, to->node->name, from->node->name, weight, arc_cursors_);
        // Arc extras carry no data from the file; an empty one is attached when extras are kept
        // and the arc has none yet.
        if (arc && vos_options.keep_extras && !arc->extras) arc->extras.reset(new ArcExtras());
    }

    // Text blocks are parsed only to be skipped; nothing from them reaches the net.
    void read_text() {
        long a = 0, b = 0;
        for (;;) {
            std::string cmd = ReadCommand(f_, kCommandLimit);
            if (cmd == "end") break;
            if (cmd == "str") ReadString(f_, kStringLimit);
            else if (cmd == "dpt") read_number_pair(f_, a, b);
            else if (!common_field(cmd)) unknown(cmd);
        }
    }

    std::FILE* f_;
    NET* net_;
    IdTable ids_;
    NET_NODE* place_cursor_ = nullptr;
    NET_NODE* trans_cursor_ = nullptr;
    ArcCursors arc_cursors_;
};

}  // namespace

// Expects the stream positioned just after the three header words. The caller takes ownership of
// the returned net.
NET* read_FORMAT_A_impl(std::FILE* f, const std::string& identifier) {
    std::unique_ptr<NET> net(new_net());
    net->identifier = identifier;
    if (vos_options.keep_extras) net->has_extras = true;
    FormatAReader reader(f, net.get());
    reader.run();
    return net.release();
}

// scan.file and scan.line are set before any reading so that syntax errors name this file and
// count lines from 1. The header is three words of at most 30 characters each, and the middle one
// must be one of the five listed identifiers.
NET* read_FORMAT_A_file(const std::string& path) {
    fmt_detail::InFile in(path, "r");
    if (!in) fmt_detail::open_failure("ERROR: CM.read_VOS(): could not open file '%s' for reading.\n", path, 4);
    scan.file = path;
    scan.line = 1;
    std::FILE* f = in.get();
    if (read_word(f, 30) != "VOS") syntax_error("keyword 'VOS' expected");
    std::string identifier = read_word(f, 30);
    if (identifier != "PetriBox" && identifier != "Net" && identifier != "PlainNet" && identifier != "CENet" &&
        identifier != "HLNet")
        syntax_error("file identifier ( 'PlainNet', 'PetriBox', ... ) expected");
    if (read_word(f, 30) != "FORMAT_A") syntax_error("keyword 'FORMAT_A' expected");
    return read_FORMAT_A_impl(f, identifier);
}

}  // namespace netlib
