/*
 * Reads and writes nets in the VOS HLNet text format and its companion reference format, and cuts
 * reference text out of the source file. read_VOS checks the header words and then reads the
 * optional BL blocks, PL places, TR transitions, optional PTR phantom transitions, TP and PT arcs,
 * and optional PTP/PPT phantom arcs; entries of a TX section are read and dropped. read_entry
 * splits each entry line into Field records, using a per-section letter table, and IdRule checks
 * the identifiers. Hash tables from identifier to element let arcs, block lists and phantom links
 * find their targets. write_HLNet renumbers the elements and writes the same sections, and
 * read_REF attaches DEF records and reference lists to elements already read.
 */
#include "mnet_hlnet.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "exithook.h"
#include "mnet_commands.h"
#include "mnet_labels.h"
#include "mnet_textform.h"
#include "outfile.h"

namespace mnet {

namespace {
// Owners of what a reader has open while it reads: a syntax error ends the
// reading without reaching its end.
struct FileCloser {
    // Used for the input files of the readers and for the output file of write_output_file.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;
// Lets unique_ptr free a net that reading has not finished.
struct NetFreer {
    void operator()(MNet* net) const { FreeNet(&net); }
};

// ---------------------------------------------------------------------------
// Entry fields of the VOS text family.
enum FieldKind { F_FLAG, F_NUMBER, F_PAIR, F_STRING, F_SPECIAL };

struct Field {
    // a holds a single number or the first of a pair, and b holds the second. text holds string
    // fields. has_number is set only for an S field that carries a drawing position.
    char letter = 0;  // '0' leading number, '@' number pair, '"' bare string, else the letter
    std::int32_t a = 0, b = 0;
    char join = 0;    // '@', '<' or '>' of a number pair
    bool has_number = false;
    std::string text;
};

using KindOf = int (*)(char);  // field kind of a letter, -1 when unknown

// Next character of an entry: blanks skipped; a '%' comment or a line break
// ends the entry ('\n'); EOF at the end of the file.
int entry_char(std::FILE* f) {
    for (;;) {
        int c = std::getc(f);
        // '\r' is skipped as well, so lines ending in CRLF read like plain ones.
        if (c == ' ' || c == '\t' || c == '\b' || c == 0 || c == '\r') continue;
        if (c == '%') {
            while ((c = std::getc(f)) != EOF && c != '\n') {
            }
            // The comment's newline is consumed, and '\n' is returned so that a trailing comment
            // ends the entry just like a bare line end.
            return c == EOF ? EOF : '\n';
        }
        return c;
    }
}

[[noreturn]] void unknown_token(int c) {
    char m[40];
    std::snprintf(m, sizeof m, "unknown token '%c'", c);
    syntax_error(m);
}

// Reads the fields of one entry up to its line end (consumed; the caller
// counts the line).  Returns false when the file ended before any field.
bool read_entry(std::FILE* f, KindOf kind_of, std::vector<Field>& fields) {
    // The line end is consumed but not counted, so callers raise scan.line after each entry. At
    // end of file the result is true when something was read before it and false otherwise.
    fields.clear();
    bool any = false;
    for (;;) {
        int c = entry_char(f);
        if (c == EOF) return any;
        any = true;
        if (c == '\n') return true;
        Field fd;
        // A leading number, which may be negative, becomes a '0' field, or an '@' pair when '@',
        // '<' or '>' follows. For example, "3 12@40" yields '0' with a = 3, then '@' with a = 12
        // and b = 40.
        if (std::isdigit(c) || c == '-') {
            std::ungetc(c, f);
            fd.a = ReadNumber(f);
            int d = SkipBlanks(f);
            if (d == '@' || d == '<' || d == '>') {
                fd.letter = '@';
                fd.join = static_cast<char>(d);
                fd.b = ReadNumber(f);
            } else {
                if (d != EOF) std::ungetc(d, f);
                fd.letter = '0';
            }
        } else if (c == '"' || c == '\'') {
            std::ungetc(c, f);
            fd.letter = '"';
            fd.text = ReadEnclString(f);
        } else {
            // A letter the table does not know gives -1, which falls to unknown_token and ends the
            // program.
            int k = kind_of(static_cast<char>(c));
            fd.letter = static_cast<char>(c);
            switch (k) {
            case F_FLAG: break;
            case F_NUMBER: fd.a = ReadNumber(f); break;
            case F_PAIR: ReadCoordinates(f, fd.a, fd.b); break;
            case F_STRING: fd.text = ReadEnclString(f); break;
            case F_SPECIAL: {
                // S: a flag, or a drawing position n@m (on the same line)
                // that is dropped.
                int d;
                // Only spaces and tabs are skipped here, so a number on the next line is never
                // taken as the drawing position. "S 10@20" gives has_number with a = 10 and b =
                // 20, while a bare "S" stays a flag.
                while ((d = std::getc(f)) == ' ' || d == '\t') {
                }
                if (d != EOF) std::ungetc(d, f);
                if (d != EOF && (std::isdigit(d) || d == '-')) {
                    fd.a = ReadNumber(f);
                    if (SkipBlanks(f) != '@') syntax_error("missing '@'");
                    fd.b = ReadNumber(f);
                    fd.has_number = true;
                }
                break;
            }
            default: unknown_token(c);
            }
        }
        fields.push_back(std::move(fd));
    }
}

// Field kinds for the letters of a BL entry: strings for the label and lists, pairs for positions.
int kind_block(char c) {
    switch (c) {
    case 'b': case 'u': case 'R': case 'T': return F_STRING;
    case 'n': case 'N': case 'a': case 'A': return F_PAIR;
    default: return -1;
    }
}

// Field kinds for a PL entry: e and x are flags, markings, labels, types and block lists are
// strings, v and similar letters take a number, and positions take pairs.
int kind_place(char c) {
    switch (c) {
    case 'e': case 'x': return F_FLAG;
    case 'z': case 'y': case 'b': case 'Z': case 'u': case 'R': return F_STRING;
    case 'v': case 'M': case 'm': case 'c': case 'k': case 's': case 't': return F_NUMBER;
    case 'A': case 'B': case 'N': case 'a': case 'n': return F_PAIR;
    default: return -1;
    }
}

// Field kinds for TR and PTR entries. S is the special flag-or-position field.
int kind_trans(char c) {
    switch (c) {
    case 'r': return F_FLAG;
    case 'S': return F_SPECIAL;
    case 'i': case 'b': case 'g': case 'u': case 'P': case 'R': return F_STRING;
    case 'v': case 'c': case 's': case 't': return F_NUMBER;
    case 'A': case 'H': case 'N': case 'a': case 'h': case 'j': case 'n': return F_PAIR;
    default: return -1;
    }
}

// Field kinds for arc entries. ',' counts as a pair letter here, so a ',' starting a field reads
// coordinates.
int kind_arc(char c) {
    switch (c) {
    case 'p': return F_STRING;
    case 'v': case 'w': case 'c': case 't': return F_NUMBER;
    case ',': case 'J': case 'N': case 'Q': case 'n': case 'q': return F_PAIR;
    default: return -1;
    }
}

// TX entries may hold only N position pairs.
int kind_text(char c) { return c == 'N' ? F_PAIR : -1; }

// Identifiers of one section: entries count from 1; while every identifier
// equals its entry's position, an entry without one takes its position.
struct IdRule {
    const char* what;
    const char* dup_what = nullptr;  // name in the "multiply used" message
    // position counts the section's entries from 1.
    std::uint32_t position = 0;
    // sequential stays true until an explicit identifier differs from its entry's position. After
    // that, every entry must give an identifier.
    bool sequential = true;
    // largest is the biggest identifier returned so far.
    std::int64_t largest = 0;

    // The identifier of the next entry (fields: its '0' field if any).
    template <class Map>
    std::uint32_t next(const std::vector<Field>& fields, const Map& used) {
        // When several '0' fields appear, the last one counts. Entries "1", "", "5", "" give 1, 2
        // and 5, and the fourth then fails with "missing … identifier".
        ++position;
        const Field* id = nullptr;
        for (const Field& f : fields)
            if (f.letter == '0') id = &f;
        char m[80];
        if (!id) {
            if (!sequential) {
                std::snprintf(m, sizeof m, "missing %s identifier", what);
                syntax_error(m);
            }
            return check(position, used);
        }
        // Zero and negative identifiers are rejected before the unsigned conversion.
        if (id->a < 1) {
            std::snprintf(m, sizeof m, "%s identifier %d out of range", what, id->a);
            syntax_error(m);
        }
        if (static_cast<std::uint32_t>(id->a) != position) sequential = false;
        return check(static_cast<std::uint32_t>(id->a), used);
    }

    template <class Map>
    std::uint32_t check(std::uint32_t n, const Map& used) {
        // Every identifier in used came through here and raised largest, so an identifier above
        // largest is new and needs no lookup.
        if (n <= largest && used.count(n)) {
            char m[80];
            std::snprintf(m, sizeof m, "%s identifier %u multiply used", dup_what ? dup_what : what, n);
            syntax_error(m);
        }
        if (n > largest) largest = n;
        return n;
    }
};

// The 512-character limit keeps at most 511 characters of the word.
std::string read_word(std::FILE* f) {
    std::string w;
    ReadCmdToken(f, w, 512);
    return w;
}

// First character of the next line that is not a comment line; put back.
int peek_line(std::FILE* f) {
    // Comment lines are skipped and counted, and separators before the character are consumed.
    int c = SkipSeparators(f);
    if (c != EOF) std::ungetc(c, f);
    return c;
}

const Field* find_last(const std::vector<Field>& fields, char letter) {
    // A later field with the same letter overrides an earlier one.
    const Field* r = nullptr;
    for (const Field& f : fields)
        if (f.letter == letter) r = &f;
    return r;
}

// "(1,2,3)" of BL identifiers -> global block numbers.
std::vector<std::uint16_t> block_numbers(const std::string& text,
                                         const std::unordered_map<std::uint32_t, MBlock*>& blocks) {
    // After the '(' every non-digit character acts as a separator, so "(1,2,3)" and "(1 2 3" read
    // alike. Each BL identifier maps to the block's global number: with 1→7 and 2→9, "(2,1)" gives
    // [9,7]. A list with no digits is empty.
    if (text.empty() || text[0] != '(') syntax_error("BlockList should begin with '('");
    std::vector<std::uint16_t> out;
    std::size_t i = 1;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::uint64_t n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
            if (n > UINT32_MAX) syntax_error("block identifier out of range");
            ++i;
        }
        auto it = blocks.find(static_cast<std::uint32_t>(n));
        if (it == blocks.end()) {
            char m[80];
            std::snprintf(m, sizeof m, "block identifier %u does not exist", static_cast<unsigned>(n));
            syntax_error(m);
        }
        out.push_back(it->second->number);
    }
    return out;
}

// Tracks the net's bounding box. Minima go straight into the net's origin, and maxima include a
// margin of 30 for the element's size.
struct Extent {
    MNet* net;
    // Maxima are kept in 64 bits so that adding 30 to a coordinate near INT32_MAX cannot overflow.
    // add(100, -20) makes max_x at least 130 and origin_x at most 100.
    std::int64_t max_x = INT_MIN, max_y = INT_MIN;
    void add(std::int32_t x, std::int32_t y) {
        if (x < net->origin_x) net->origin_x = x;
        if (y < net->origin_y) net->origin_y = y;
        if (std::int64_t(x) + 30 > max_x) max_x = std::int64_t(x) + 30;
        if (std::int64_t(y) + 30 > max_y) max_y = std::int64_t(y) + 30;
    }
};

std::uint16_t ref_argument(const std::string& text) {
    // Skips the first five characters, the "$REF$" the callers have already matched, and accepts
    // 0..65535: "$REF$12" gives 12. strtol also skips blanks before the digits.
    const char* p = text.c_str() + 5;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v < 0 || v > 65535) syntax_error("reference has wrong format");
    return static_cast<std::uint16_t>(v);
}

void set_element(void* e, ElementKind k) {
    // The current element is kept in the shared globals command_element and command_element_kind;
    // read_VOS clears them when it finishes.
    command_element = e;
    command_element_kind = k;
}

// One transition entry (ordinary or phantom).
void fill_transition(MTransition* t, const std::vector<Field>& fields, Extent& ext,
                     const std::unordered_map<std::uint32_t, MBlock*>& blocks, std::string* p_text) {
    set_element(t, ElementKind::Transition);
    bool have_pos = false, refined = false;
    std::int32_t x = 0, y = 0;
    // The flag word is read before the other fields because its bits decide the position shift
    // below. The last v field counts.
    if (const Field* v = find_last(fields, 'v')) {
        if (v->a < 0) syntax_error("flag word out of range");
        t->flags = static_cast<std::uint32_t>(v->a);
    }
    for (const Field& f : fields) {
        switch (f.letter) {
        // The last position field counts, and a transition without one lies at 0@0.
        case '@': x = f.a; y = f.b; have_pos = true; break;
        case 'i': t->label = parse_actionset(f.text, t); break;
        case 'b':
            t->label_text = f.text;
            // A label containing $NAME$ queues a command while this transition is the current
            // element.
            if (f.text.find("$NAME$") != std::string::npos) add_command(18, 0, 0, 0);
            break;
        case 'g': t->guard = parse_guard(f.text, t); break;
        case 'u':
            // The list is parsed twice: once to record the numbers on the transition and once to
            // mark every block it names as holding elements.
            for (std::uint16_t n : block_numbers(f.text, blocks)) add_block_number(t->blocks, n);
            for (std::uint16_t n : block_numbers(f.text, blocks))
                for (auto& kv : blocks)
                    if (kv.second->number == n) kv.second->has_elements = 1;
            break;
        case 'S':
            // A bare S marks the transition for phantom synchronisation. An S carrying a position
            // is only a drawing position and changes nothing.
            if (!f.has_number) t->flags |= TR_PHANTOM_SYNC;
            break;
        case 'P':
            // The phantom link text is handed back to the caller, because the links can only be
            // resolved once the tables they name exist.
            if (p_text) *p_text = f.text;
            break;
        case 'R':
            if (f.text.compare(0, 5, "$REF$") == 0) add_command(17, 0, ref_argument(f.text), 0);
            break;
        case 'r':
            if (refined) syntax_error("refined flag doubly defined");
            refined = true;
            break;
        default: break;
        }
    }
    // In no-scoping mode, flag bit 1 shifts x by +60 and bit 2 shifts y by -60, so flags 3 at
    // 100@100 end up at 160@40.
    if (no_scoping()) {
        if (t->flags & 1) x += 60;
        if (t->flags & 2) y -= 60;
    }
    (void)have_pos;
    t->x = x;
    t->y = y;
    ext.add(x, y);
}

void read_arcs(std::FILE* f, MNet* net, bool tp, bool phantom,
               const std::unordered_map<std::uint32_t, MTransition*>& trans,
               const std::unordered_map<std::uint32_t, MPlace*>& places, bool until_p) {
    std::vector<Field> fields;
    MPlace* pc = nullptr;
    MTransition* tc = nullptr;
    MArc* ac = nullptr;
    for (;;) {
        // The TP section, where until_p is set, ends only at the 'P' of the PT keyword. Every
        // other arc section ends at the first line that does not start with a digit, or at end of
        // file.
        int c = peek_line(f);
        if (c == EOF) return;
        if (until_p ? c == 'P' : !std::isdigit(c)) return;
        read_entry(f, kind_arc, fields);
        // A pair gives both numbers. A bare number sets only the first and leaves join at 0, so
        // the join check below refuses it.
        std::int64_t first = -1, second = -1;
        char join = 0;
        for (const Field& fd : fields) {
            if (fd.letter == '@') {
                first = fd.a;
                second = fd.b;
                join = fd.join;
            } else if (fd.letter == '0') {
                first = fd.a;
            }
        }
        // TP entries are written "t<p" and PT entries "p>t", so the side that holds the transition
        // depends on the section: "3<5" in TP gives transition 3 and place 5. The number written
        // first is checked first, so it is the one reported.
        std::int64_t tn = tp ? first : second, pn = tp ? second : first;
        bool t_first = tp;
        auto bad_t = [&] { return tn < 1 || !trans.count(static_cast<std::uint32_t>(tn)); };
        auto bad_p = [&] { return pn < 1 || !places.count(static_cast<std::uint32_t>(pn)); };
        if (t_first ? bad_t() : bad_p())
            syntax_error(t_first ? "arc: incorrect transition identifier" : "arc: incorrect place identifier");
        if (t_first ? bad_p() : bad_t())
            syntax_error(t_first ? "arc: incorrect place identifier" : "arc: incorrect transition identifier");
        // The join must be '<' in TP and PTP and '>' in PT and PPT.
        if (join != (tp ? '<' : '>')) syntax_error(tp ? "'<' expected" : "'>' expected");
        const Field* p = find_last(fields, 'p');
        if (!p) syntax_error("arc: missing arc annotation");
        MTransition* first_t = phantom ? net->first_phantom : net->first_trans;
        auto pnum = static_cast<std::uint32_t>(pn), tnum = static_cast<std::uint32_t>(tn);
        // The identifier tables give the elements at once: searches start there.
        pc = places.at(pnum);
        tc = trans.at(tnum);
        ac = nullptr;
        MArc* arc = tp ? M_fast_insert_TP_edge(net->first_place, first_t, pnum, tnum, &pc, &tc, &ac, phantom)
                       : fast_insert_PT_edge(net->first_place, first_t, pnum, tnum, &pc, &tc, &ac, phantom);
        // Arc flags must fit 16 bits.
        if (const Field* v = find_last(fields, 'v')) {
            if (v->a < 0 || v->a > 65535) syntax_error("arc flag out of range");
            arc->flags = static_cast<std::uint16_t>(v->a);
        }
        set_element(arc, ElementKind::Arc);
        // The inscription is parsed with respect to the arc's transition, after the arc became the
        // current element.
        arc->inscription = parse_arclabel(p->text, arc->trans);
        ++scan.line;
    }
}

void expect_word(const std::string& w, const char* k1, const char* k2, const char* message) {
    // Accepts k1, or k2 when one is given.
    if (w != k1 && (!k2 || w != k2)) syntax_error(message);
}
}  // namespace

// ---------------------------------------------------------------------------
MNet* read_VOS(const std::string& net_path, const char* ref_path) {
    // Setting the file name and line here makes syntax errors point into this file.
    scan.file = net_path;
    scan.line = 1;
    InputFile file(std::fopen(net_path.c_str(), "r"));
    std::FILE* f = file.get();
    if (!f) {
        std::fprintf(stderr, "ERROR: CM.read_VOS(): could not open file '%s' for reading.\n", net_path.c_str());
        // A file that cannot be opened ends the program with code 4.
        vos::exit_program(4);
    }
    // Each header word is checked and the rest of its line skipped.
    expect_word(read_word(f), "VOS", nullptr, "keyword 'VOS' expected");
    SkipLine(f);
    expect_word(read_word(f), "HLNet", nullptr, "format identifier 'HLNet' expected");
    SkipLine(f);
    expect_word(read_word(f), "FORMAT_N", "FORMAT_N2", "keyword 'FORMAT_N' or 'FORMAT_N2' expected");
    // The net stays owned here and is freed if reading is left early; ownership passes to the
    // caller only at the end.
    std::unique_ptr<MNet, NetFreer> owned(M_new_net());
    MNet* net = owned.get();
    net->box = 1;
    SkipLine(f);
    std::string w = read_word(f);
    // Only DPL, DTR and DPT lines are accepted before the sections, and their contents are
    // skipped. Any other word starting with D is an error.
    while (!w.empty() && w[0] == 'D') {
        if (w != "DPL" && w != "DTR" && w != "DPT") syntax_error("read_new_VOS(): unknown keyword '" + w + "'");
        SkipLine(f);
        w = read_word(f);
    }
    std::vector<Field> fields;
    std::unordered_map<std::uint32_t, MBlock*> blocks;
    Extent ext{net};

    if (w == "BL") {
        SkipLine(f);
        IdRule rule{"block"};
        MBlock* cursor = nullptr;
        std::vector<std::pair<MBlock*, std::string>> sub_lists;
        for (;;) {
            int c = peek_line(f);
            if (c == EOF || !std::isdigit(c)) break;
            read_entry(f, kind_block, fields);
            std::uint32_t id = rule.next(fields, blocks);
            const Field* b = find_last(fields, 'b');
            MBlock* blk = M_fast_insert_block(net, id, &cursor, b ? b->text : std::string());
            blocks[id] = blk;
            // Sub-block lists are kept until every block has been read, because a list may name
            // blocks defined further down.
            if (const Field* u = find_last(fields, 'u')) sub_lists.emplace_back(blk, u->text);
            // The line is counted here because read_entry consumes the line end without counting
            // it.
            ++scan.line;
        }
        for (auto& [blk, text] : sub_lists) {
            BlockInfo* info = get_block(blk->number);
            for (std::uint16_t n : block_numbers(text, blocks)) {
                // A block can hold at most 65535 sub-blocks.
                if (info->children.size() >= 65535) fatal("Overflow: too many sub-blocks !");
                info->children.push_back(n);
            }
        }
        w = read_word(f);
    }

    expect_word(w, "PL", nullptr, "keyword 'PL' expected");
    SkipLine(f);
    std::unordered_map<std::uint32_t, MPlace*> places;
    {
        IdRule rule{"place"};
        MPlace* cursor = nullptr;
        for (;;) {
            int c = peek_line(f);
            // The place section ends at the T of the TR keyword or at end of file.
            if (c == EOF || c == 'T') break;
            read_entry(f, kind_place, fields);
            std::uint32_t id = rule.next(fields, places);
            MPlace* p = M_fast_insert_place(net, id, &cursor);
            places[id] = p;
            set_element(p, ElementKind::Place);
            bool entry = false, exit_flag = false;
            std::int32_t x = 0, y = 0;
            std::string type_text;
            // The flag word comes first because its bits decide the position shift.
            if (const Field* v = find_last(fields, 'v')) {
                if (v->a < 0) syntax_error("flag word out of range");
                p->flags = static_cast<std::uint32_t>(v->a);
            }
            for (const Field& fd : fields) {
                switch (fd.letter) {
                case '@': x = fd.a; y = fd.b; break;
                // The entry and exit flags exclude each other in either order.
                case 'e':
                    if (exit_flag) syntax_error("both exit and entry flag found");
                    entry = true;
                    break;
                case 'x':
                    if (entry) syntax_error("both entry and exit flag found");
                    exit_flag = true;
                    break;
                case 'z': p->initial_marking = fd.text; break;
                case 'y': p->current_marking = fd.text; break;
                case 'b':
                    p->label = fd.text;
                    // A label with $NAME$ queues a command for this place. An R field of "$REF$n"
                    // or "$REF_PAR$" queues a reference command.
                    if (fd.text.find("$NAME$") != std::string::npos) add_command(5, 0, 0, 0);
                    break;
                case 'Z': type_text = fd.text; break;
                case 'R':
                    if (fd.text.compare(0, 5, "$REF$") == 0) add_command(3, 0, ref_argument(fd.text), 0);
                    else if (fd.text == "$REF_PAR$") add_command(4, 0, 0, 0);
                    break;
                case 'u':
                    for (std::uint16_t n : block_numbers(fd.text, blocks)) {
                        add_block_number(p->blocks, n);
                        for (auto& kv : blocks)
                            if (kv.second->number == n) kv.second->has_elements = 1;
                    }
                    break;
                default: break;
                }
            }
            if (no_scoping()) {
                if (p->flags & 1) x += 60;
                if (p->flags & 2) y -= 60;
            }
            p->x = x;
            p->y = y;
            ext.add(x, y);
            p->type = entry ? PLACE_ENTRY : exit_flag ? PLACE_EXIT : PLACE_INTERNAL;
            // Without a Z field the empty text is parsed for the components.
            parse_sets(type_text, p->components, SEL_RANGE);
            p->read_mark = 1;
            ++scan.line;
        }
    }

    expect_word(read_word(f), "TR", nullptr, "keyword 'TR' expected");
    SkipLine(f);
    std::unordered_map<std::uint32_t, MTransition*> trans;
    std::vector<std::pair<MTransition*, std::string>> p_texts;
    {
        IdRule rule{"transition"};
        MTransition* cursor = nullptr;
        for (;;) {
            int c = peek_line(f);
            if (c == EOF || !std::isdigit(c)) break;
            read_entry(f, kind_trans, fields);
            std::uint32_t id = rule.next(fields, trans);
            // The last argument 0 inserts into the ordinary transition list, while the PTR section
            // passes 1.
            MTransition* t =
                M_fast_insert_transition(&net->trans_count, &net->first_trans, &net->last_trans, id, &cursor, 0);
            trans[id] = t;
            std::string p_text;
            fill_transition(t, fields, ext, blocks, &p_text);
            // The phantom links of ordinary transitions name phantom identifiers, so they are
            // resolved after the PTR section.
            if (!p_text.empty()) p_texts.emplace_back(t, p_text);
            ++scan.line;
        }
    }

    w = read_word(f);
    std::unordered_map<std::uint32_t, MTransition*> phantoms;
    // The PTR section is optional. Its link texts name ordinary transitions, which are all read by
    // now, so they are resolved at once.
    if (w == "PTR") {
        SkipLine(f);
        IdRule rule{"phantom transition"};
        MTransition* cursor = nullptr;
        for (;;) {
            int c = peek_line(f);
            if (c == EOF || !std::isdigit(c)) break;
            read_entry(f, kind_trans, fields);
            std::uint32_t id = rule.next(fields, phantoms);
            MTransition* t = M_fast_insert_transition(&net->phantom_count, &net->first_phantom,
                                                      &net->last_phantom, id, &cursor, 1);
            phantoms[id] = t;
            std::string p_text;
            fill_transition(t, fields, ext, blocks, &p_text);
            if (!p_text.empty()) parse_phantom_list(p_text, t->links, trans);
            ++scan.line;
        }
        w = read_word(f);
    }

    expect_word(w, "TP", nullptr, "keyword 'TP' expected");
    SkipLine(f);
    // Reading the TP arcs stops at the PT keyword. The phantom arc sections below use the phantom
    // table instead of the ordinary one.
    read_arcs(f, net, true, false, trans, places, true);
    expect_word(read_word(f), "PT", nullptr, "keyword 'PT' expected");
    SkipLine(f);
    read_arcs(f, net, false, false, trans, places, false);
    // Everything after the PT arcs is optional. A word other than PTP, PPT or TX here ends reading
    // without error, and the lines after it are not read.
    if (peek_line(f) != EOF) {
        w = read_word(f);
        if (w == "PTP") {
            SkipLine(f);
            read_arcs(f, net, true, true, phantoms, places, false);
            // At end of file w becomes empty, so neither the PPT nor the TX test matches.
            w = peek_line(f) != EOF ? read_word(f) : std::string();
            if (w == "PPT") {
                SkipLine(f);
                read_arcs(f, net, false, true, phantoms, places, false);
                w = peek_line(f) != EOF ? read_word(f) : std::string();
            }
        }
        if (w == "TX") {
            SkipLine(f);
            while (peek_line(f) != EOF) {
                read_entry(f, kind_text, fields);
                ++scan.line;
            }
        }
    }
    // The file is closed and the current element cleared before read_REF reuses the scanner state.
    file.reset();
    set_element(nullptr, ElementKind::None);
    // Size is set only when the net has elements. With origin 0@0 and largest position 100@50,
    // width is 130 and height is 80.
    if (net->place_count || net->trans_count || net->phantom_count) {
        std::int64_t w = ext.max_x - net->origin_x, h = ext.max_y - net->origin_y;
        if (w > INT32_MAX || h > INT32_MAX) fatal("Overflow: the net is wider or higher than 2147483647 units !");
        net->width = static_cast<std::int32_t>(w);
        net->height = static_cast<std::int32_t>(h);
    }
    for (auto& [t, text] : p_texts) parse_phantom_list(text, t->links, phantoms);
    // The reference file is read only in source-net mode and only when a path is given.
    if (source_net_mode() && ref_path) read_REF(ref_path, net);
    return owned.release();
}

// ---------------------------------------------------------------------------
// Writer.
namespace {
void write_string_field(std::FILE* f, char letter, const std::string& text) {
    std::fputc(letter, f);
    write_quoted(f, text);
}

void write_transition(std::FILE* f, MNet* net, MTransition* t) {
    // Short output leaves out the identifier; the reader then numbers entries by position.
    if (!short_output()) std::fprintf(f, "%u ", t->number);
    // Coordinates are multiplied by scale in 64 bits, so the product cannot overflow.
    std::fprintf(f, "%lld@%lld", static_cast<long long>(t->x) * scale, static_cast<long long>(t->y) * scale);
    if (!t->label.empty()) write_string_field(f, 'i', actset_text(t->label, t->comvars));
    // The label text is written only in source-net mode or for a front end other than BPN2.
    if (t->label_text && (source_net_mode() || frontend_kind != FE_BPN2)) write_string_field(f, 'b', *t->label_text);
    if (!(source_net_mode() && frontend_kind == FE_BPN2)) {
        write_ref_label(f, t->refs, false, t->number);
        if (t->flags & TR_REPEAT) std::fputs("b\"REPEAT\"", f);
    }
    if (t->flags) std::fprintf(f, "v%u", t->flags);
    // The guard field is written for every transition, even an empty one.
    write_string_field(f, 'g', guard_text(t));
    if (blocks_in_output()) write_block_list(f, net, t->blocks);
    // Only a transition with the synchronisation flag gets the bare S, which the reader turns back
    // into that flag.
    if (phantoms_in_output() && (t->flags & TR_PHANTOM_SYNC)) std::fputc('S', f);
    write_phantom_links(f, net, t);
    std::fputc('\n', f);
}

// Post arcs are written "t<p" and pre arcs "p>t", matching the joins read_arcs expects. Of the arc
// flags, only bit 4 is written.
void write_arcs(std::FILE* f, MTransition* first, bool post) {
    for (MTransition* t = first; t; t = t->next)
        for (MArc* a = post ? t->post : t->pre; a; a = a->tnext) {
            if (post) std::fprintf(f, "%u<%u", t->number, a->place->number);
            else std::fprintf(f, "%u>%u", a->place->number, t->number);
            write_string_field(f, 'p', inscription_text(a->inscription, t->comvars));
            if (a->flags & 4) std::fputs("v4", f);
            std::fputc('\n', f);
        }
}
}  // namespace

void write_HLNet(MNet* net, std::FILE* f) {
    std::uint32_t n = 0;
    // Places, transitions and phantoms are renumbered from 1 in list order, so identifiers left
    // out in short output are rebuilt by position.
    for (MPlace* p = net->first_place; p; p = p->next) p->number = ++n;
    n = 0;
    for (MTransition* t = net->first_trans; t; t = t->next) t->number = ++n;
    n = 0;
    for (MTransition* t = net->first_phantom; t; t = t->next) t->number = ++n;
    // FORMAT_N2 is used whenever blocks or phantoms are written.
    std::fprintf(f, "VOS\nHLNet\n%s\n", (blocks_in_output() || phantoms_in_output()) ? "FORMAT_N2" : "FORMAT_N");
    if (blocks_in_output()) write_BL_section(net, f, false);
    std::fputs("PL\n", f);
    for (MPlace* p = net->first_place; p; p = p->next) {
        if (!short_output()) std::fprintf(f, "%u ", p->number);
        std::fprintf(f, "%lld@%lld", static_cast<long long>(p->x) * scale, static_cast<long long>(p->y) * scale);
        // Entry places get dot markings unless in source-net mode. Other places get a blank
        // separator in the long form.
        switch (p->type & 3) {
        case PLACE_ENTRY:
            std::fputc('e', f);
            if (!source_net_mode()) std::fputs("z\"{dot}\"y\"{dot}\"", f);
            break;
        case PLACE_EXIT: std::fputc('x', f); break;
        default:
            if (!short_output()) std::fputc(' ', f);
        }
        if (p->initial_marking) write_string_field(f, 'z', *p->initial_marking);
        if (p->current_marking) write_string_field(f, 'y', *p->current_marking);
        if (p->label) write_string_field(f, 'b', *p->label);
        write_ref_label(f, p->refs, true, p->number);
        write_string_field(f, 'Z', place_type_text(p));
        if (blocks_in_output()) write_block_list(f, net, p->blocks);
        std::fputc('\n', f);
    }
    std::fputs("TR\n", f);
    for (MTransition* t = net->first_trans; t; t = t->next) write_transition(f, net, t);
    if (phantoms_in_output()) {
        std::fputs("PTR\n", f);
        for (MTransition* t = net->first_phantom; t; t = t->next) write_transition(f, net, t);
    }
    std::fputs("TP\n", f);
    write_arcs(f, net->first_trans, true);
    std::fputs("PT\n", f);
    write_arcs(f, net->first_trans, false);
    if (phantoms_in_output()) {
        std::fputs("PTP\n", f);
        write_arcs(f, net->first_phantom, true);
        std::fputs("PPT\n", f);
        write_arcs(f, net->first_phantom, false);
    }
}

void write_output_file(const std::string& path, MNet* net, void (*writer)(MNet*, std::FILE*)) {
    // The stream's error flag and the fclose result are both checked, so a failed write or flush
    // ends the program with code 3. release hands the file to fclose so that the owner does not
    // close it again.
    InputFile file(outfile::open(path, "w"));
    if (!file) {
        std::fprintf(stderr, "Error: Could not open file %s !\n", path.c_str());
        vos::exit_program(3);
    }
    std::printf("Writing in file %s ...\n", path.c_str());
    writer(net, file.get());
    bool failed = std::ferror(file.get()) != 0;
    failed = (std::fclose(file.release()) != 0) || failed;
    if (failed) {
        std::fprintf(stderr, "Error: Could not write file %s !\n", path.c_str());
        vos::exit_program(3);
    }
}

void write_outputs(MNet* net) {
    // Each file is written only when its name is set.
    if (!net_file_name.empty()) write_output_file(net_file_name, net, write_HLNet);
    if (!ref_file_name.empty()) write_output_file(ref_file_name, net, write_BPN2_refs);
}

void commit_outputs() {
    std::string failed;
    // commit reports the name of the file that failed.
    if (!outfile::commit(&failed)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: Could not write file %s !\n", failed.c_str());
        vos::exit_program(3);
    }
}

// ---------------------------------------------------------------------------
// Source text of references.
namespace {
struct SourceText {
    // loaded stays true even when the file could not be read, so the source is tried at most once
    // until reset_source_text.
    bool loaded = false;
    std::vector<std::string> lines;
};
SourceText& source() {
    static SourceText s;
    return s;
}

void load_source() {
    SourceText& s = source();
    if (s.loaded) return;
    s.loaded = true;
    // Binary mode keeps a '\r' at a line end as part of the line, so columns count every byte. A
    // missing file leaves the line list empty.
    std::ifstream in(source_file_name, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) s.lines.push_back(line);
}

// Only single decoration values get a suffix: 64 gives "@term", while a combined value such as 65
// gives "".
const char* decoration_suffix(std::uint16_t d) {
    switch (d) {
    case 2: return "'";
    case 32: return "@init";
    case 64: return "@term";
    case 128: return "@access";
    case 256: return "@read";
    case 512: return "@write";
    case 1024: return "@full";
    case 2048: return "@empty";
    case 4096: return "@shift";
    case 8192: return "@call";
    case 16384: return "@return";
    default: return "";
    }
}
}  // namespace

void reset_source_text() { source() = SourceText(); }

void set_source_text(const std::string& text) {
    SourceText& s = source();
    s = SourceText();
    s.loaded = true;
    // Lines as getline splits them: a last line without a newline counts,
    // nothing follows a final newline.
    for (std::size_t start = 0; start < text.size();) {
        // "a\nb\n" gives ["a","b"], and "a\n\nb" gives ["a","","b"].
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        s.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string source_ref_text(std::uint16_t number, std::uint16_t decoration) {
    if (number == 0) return {};
    RefRecord* r = ref_get(number);
    if (!r) return {};
    load_source();
    const auto& lines = source().lines;
    std::uint32_t l1 = r->line1, c1 = r->col1, l2 = r->line2, c2 = r->col2;
    // Empty and reversed ranges are rejected.
    if (l1 > l2 || (l1 == l2 && c1 >= c2)) {
        report(INFO, "Nonsensical reference: %u,%u;%u,%u", l1, c1, l2, c2);
        return {};
    }
    if (l2 > lines.size()) {
        report(INFO, "Reference out of source code: %u,%u;%u,%u", l1, c1, l2, c2);
        return {};
    }
    // Positions outside their lines would read outside the source.
    if (l1 < 1 || c1 < 1 || c1 > lines[l1 - 1].size() + 1 || c2 < 1 || c2 - 1 > lines[l2 - 1].size()) {
        report(INFO, "Nonsensical reference: %u,%u;%u,%u", l1, c1, l2, c2);
        return {};
    }
    std::string out;
    // Decoration bit 1 puts a quote before the text.
    if (decoration & 1) out += "'";
    if (l1 == l2) {
        out += lines[l1 - 1].substr(c1 - 1, c2 - c1);
    } else {
        // A multi-line reference takes the rest of the first line, the whole lines in between and
        // the start of the last line, joined by newlines.
        out += lines[l1 - 1].substr(c1 - 1);
        out += "\n";
        for (std::uint32_t l = l1 + 1; l < l2; ++l) out += lines[l - 1] + "\n";
        out += lines[l2 - 1].substr(0, c2 - 1);
    }
    out += decoration_suffix(decoration);
    return out;
}

void write_source_ref(std::uint16_t number, std::uint16_t decoration, std::FILE* f) {
    std::fputs(source_ref_text(number, decoration).c_str(), f);
}

void write_ref_coords(std::uint16_t number, int quote_flags, std::FILE* f) {
    RefRecord* r = number ? ref_get(number) : nullptr;
    // Bit 1 of quote_flags writes an opening quote and bit 2 a closing one. Number 0 or an unknown
    // record writes zeros.
    if (quote_flags & 1) std::fputc('\'', f);
    if (r) std::fprintf(f, "(%u,%u;%u,%u)", r->line1, r->col1, r->line2, r->col2);
    else std::fputs("(0,0;0,0)", f);
    if (quote_flags & 2) std::fputc('\'', f);
}

void write_ref_label(std::FILE* f, const std::vector<RefEntry>& refs, bool for_places, std::uint32_t) {
    if (refs.empty() || short_output()) return;
    std::string text;
    bool any = false;
    for (const RefEntry& e : refs) {
        // Entries with decoration bit 4 are always written. For transitions, entries with
        // decoration 0, or all entries in no-scoping mode, are written too. The selected texts are
        // joined with '*'.
        bool selected = (e.decoration & 4) || (!for_places && (e.decoration == 0 || no_scoping()));
        if (!selected) continue;
        if (any) text += "*";
        any = true;
        text += source_ref_text(e.number, e.decoration);
    }
    if (any) write_string_field(f, 'b', text);
}

// ---------------------------------------------------------------------------
// Reference files.
void write_BPN2_refs(MNet* net, std::FILE* f) {
    std::fputs("VOS\nReferences_BPN2_HL\nFORMAT_N\nDEF\n", f);
    // Records are written from number 1 until ref_get returns none, or until n wraps to 0 after
    // 65535.
    for (std::uint16_t n = 1; n != 0; ++n) {
        RefRecord* r = ref_get(n);
        if (!r) break;
        std::fprintf(f, "%u R\"(%u,%u;%u,%u)\"", n, r->line1, r->col1, r->line2, r->col2);
        char letter = 0;
        switch (r->kind) {
        case 2: letter = 'V'; break;
        case 3: letter = 'C'; break;
        // Kinds 4 and 5 share U and kinds 10 and 11 share A. Only V, C, S and E records carry a
        // value text.
        case 4: case 5: letter = 'U'; break;
        case 6: letter = 'S'; break;
        case 9: letter = 'E'; break;
        case 10: case 11: letter = 'A'; break;
        case 12: letter = 'L'; break;
        default: break;
        }
        if (letter) std::fputc(letter, f);
        bool texted = letter == 'V' || letter == 'C' || letter == 'S' || letter == 'E';
        if (source_net_mode()) {
            if (r->text && texted) write_quoted(f, *r->text);
            if (r->label) write_string_field(f, 'b', *r->label);
        } else {
            if (texted) {
                std::string t;
                // Outside source-net mode the text is computed. For V it is the range. For C and S
                // it is "{capacity}" before the range, so capacity 3 gives "{3}" and then the
                // range. For E it is the value of the block whose reference is n.
                if (letter == 'V') t = valueset_text(r->range);
                else if (letter == 'C' || letter == 'S')
                    t = "{" + std::to_string(r->capacity) + "}" + valueset_text(r->range);
                else {
                    for (std::uint16_t b = 1; b <= block_table_size(); ++b)
                        if (get_block(b)->reference == n) {
                            t = std::to_string(get_block(b)->value);
                            break;
                        }
                }
                write_quoted(f, t);
            }
            write_string_field(f, 'b', source_ref_text(n, 0));
        }
        std::fputc('\n', f);
    }
    if (blocks_in_output() && net->first_block) write_BL_section(net, f, true);
    // Gives "number:decoration" pairs joined by '*', such as "4:0*7:4", the form parse_ref_list
    // reads back.
    auto refs_text = [](const std::vector<RefEntry>& refs) {
        std::string s;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            if (i) s += "*";
            s += std::to_string(refs[i].number) + ":" + std::to_string(refs[i].decoration);
        }
        return s;
    };
    std::fputs("PL\n", f);
    for (MPlace* p = net->first_place; p; p = p->next)
        if (!p->refs.empty()) std::fprintf(f, "P%u T\"%s\"\n", p->number, refs_text(p->refs).c_str());
    std::fputs("TR\n", f);
    for (MTransition* t = net->first_trans; t; t = t->next)
        if (!t->refs.empty()) std::fprintf(f, "T%u T\"%s\"\n", t->number, refs_text(t->refs).c_str());
    if (phantoms_in_output()) {
        std::fputs("PTR\n", f);
        for (MTransition* t = net->first_phantom; t; t = t->next)
            if (!t->refs.empty()) std::fprintf(f, "PT%u T\"%s\"\n", t->number, refs_text(t->refs).c_str());
    }
}

namespace {
// Letters of a DEF entry: R positions and b labels take strings, and the kind letters are flags.
int kind_def(char c) {
    switch (c) {
    case 'R': case 'b': return F_STRING;
    case 'V': case 'C': case 'U': case 'S': case 'E': case 'A': case 'L': return F_FLAG;
    default: return -1;
    }
}

// Reads one entry of a BL, PL, TR or PTR section of a reference file:
// prefix letters ("B", "P", "T", "PT"), an optional number, and a `T`
// string.  Returns the number (0 when absent) and the list text.
bool read_element_entry(std::FILE* f, const char* prefix, std::int64_t& number, std::string& list,
                        bool& has_list) {
    // The number is 0 and has_list false unless the entry supplies them.
    number = 0;
    has_list = false;
    list.clear();
    auto peek = [f] {
        int d = std::getc(f);
        if (d != EOF) std::ungetc(d, f);
        return d;
    };
    for (;;) {
        int c = entry_char(f);
        if (c == EOF || c == '\n') return true;
        // T counts as the list only when a quote follows at once. Otherwise, with prefix "T",
        // "T12" is read as transition 12.
        if (c == 'T' && (peek() == '"' || peek() == '\'')) {
            list = ReadEnclString(f);
            has_list = true;
        } else if (c == prefix[0] || std::isdigit(c)) {
            // After the first letter the rest of the prefix must follow directly, so "PT" needs
            // the T next.
            if (!std::isdigit(c))
                for (const char* p = prefix + 1; *p; ++p)
                    if (std::getc(f) != *p) unknown_token(c);
            if (std::isdigit(c)) std::ungetc(c, f);
            if (std::isdigit(peek())) {
                number = ReadNumber(f);
                // The result is always true.
                if (number < 1) syntax_error("reference identifier out of range");
            }
        } else {
            unknown_token(c);
        }
    }
}

// A 16-bit decimal number at i (blanks before it allowed).
bool read_u16(const std::string& text, std::size_t& i, std::uint16_t& out) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Returns false when there is no digit or the value exceeds 65535. "12:3" with i at 0 gives 12
    // and leaves i at 2.
    std::size_t start = i;
    std::uint32_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (v > 65535) return false;
        ++i;
    }
    out = static_cast<std::uint16_t>(v);
    return i > start;
}

// Reference numbers of the DEF identifiers of the file being read.
using RefNumbers = std::unordered_map<std::uint32_t, std::uint16_t>;

// A DEF identifier maps to the table number its record received. Identifiers not defined in this
// file are used directly, cut to 16 bits. If DEF 5 became number 42, "5:0" refers to 42.
std::uint16_t ref_number(const RefNumbers& numbers, std::uint32_t id) {
    auto it = numbers.find(id);
    return it == numbers.end() ? static_cast<std::uint16_t>(id) : it->second;
}

// Reads "n:d" pairs separated by '*'. Empty text adds nothing, and a '*' at the very end is
// accepted.
void parse_ref_list(const std::string& text, std::vector<RefEntry>& refs, const RefNumbers& numbers) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint16_t n = 0, d = 0;
        if (!read_u16(text, i, n) || i >= text.size() || text[i++] != ':' || !read_u16(text, i, d))
            syntax_error("reference specification has wrong format");
        add_reference(refs, ref_number(numbers, n), d);
        if (i < text.size()) {
            if (text[i] != '*') syntax_error("reference specification has wrong format");
            ++i;
        }
    }
}
}  // namespace

void read_REF(const std::string& path, MNet* net) {
    scan.file = path;
    scan.line = 1;
    InputFile file(std::fopen(path.c_str(), "r"));
    std::FILE* f = file.get();
    if (!f) {
        std::fprintf(stderr, "ERROR: CM.read_REF(): could not open file '%s' for reading.\n", path.c_str());
        vos::exit_program(4);
    }
    expect_word(read_word(f), "VOS", nullptr, "keyword 'VOS' expected");
    SkipLine(f);
    std::string w = read_word(f);
    // Any format word starting with "References" is accepted.
    if (w.compare(0, 10, "References") != 0) syntax_error("format identifier 'References...' expected");
    SkipLine(f);
    expect_word(read_word(f), "FORMAT_N", "FORMAT_N2", "keyword 'FORMAT_N' or 'FORMAT_N2' expected");
    SkipLine(f);
    expect_word(read_word(f), "DEF", nullptr, "keyword 'DEF' expected");
    SkipLine(f);
    std::vector<Field> fields;
    // The records get the next free numbers of the reference table; the
    // entries below name them by their DEF identifiers.
    RefNumbers numbers;
    {
        IdRule rule{"reference", "definition"};
        std::unordered_map<std::uint32_t, bool> used;
        for (;;) {
            int c = peek_line(f);
            if (c == EOF || !std::isdigit(c)) break;
            read_entry(f, kind_def, fields);
            std::uint32_t id = rule.next(fields, used);
            used[id] = true;
            // ref_code takes the record and returns its table number. When the R text is bad, the
            // record is deleted before the error.
            auto* r = new RefRecord();
            char last_kind = 0;
            for (const Field& fd : fields) {
                switch (fd.letter) {
                case 'R': {
                    long a, b, c2, d;
                    char tail;
                    // The R text must be "(l1,c1;l2,c2)" with at most nine digits per number, none
                    // negative, followed by ')'; for example "(3,5;3,9)".
                    if (std::sscanf(fd.text.c_str(), "(%9ld,%9ld;%9ld,%9ld%c", &a, &b, &c2, &d, &tail) != 5 ||
                        tail != ')' || a < 0 || b < 0 || c2 < 0 || d < 0) {
                        delete r;
                        syntax_error("reference has wrong format");
                    }
                    r->line1 = static_cast<std::uint32_t>(a);
                    r->col1 = static_cast<std::uint32_t>(b);
                    r->line2 = static_cast<std::uint32_t>(c2);
                    r->col2 = static_cast<std::uint32_t>(d);
                    break;
                }
                // A kind letter sets the kind, and the last one counts.
                case 'V': r->kind = 2; last_kind = 'V'; break;
                case 'C': r->kind = 3; last_kind = 'C'; break;
                case 'U': r->kind = 4; last_kind = 'U'; break;
                case 'S': r->kind = 6; last_kind = 'S'; break;
                case 'E': r->kind = 9; last_kind = 'E'; break;
                case 'A': r->kind = 10; last_kind = 'A'; break;
                case 'L': r->kind = 12; last_kind = 'L'; break;
                // A bare string becomes the record's text and a b field its label.
                case '"': r->text = fd.text; break;
                case 'b': r->label = fd.text; break;
                default: break;
                }
            }
            (void)last_kind;
            numbers[id] = ref_code(r);
            ++scan.line;
        }
    }
    std::unordered_map<std::uint32_t, MBlock*> blocks;
    // Elements are found by their current numbers, as set by read_VOS or by the renumbering in
    // write_HLNet.
    for (MBlock* b = net->first_block; b; b = b->next) blocks[b->identifier] = b;
    std::unordered_map<std::uint32_t, MPlace*> places;
    for (MPlace* p = net->first_place; p; p = p->next) places[p->number] = p;
    std::unordered_map<std::uint32_t, MTransition*> trans, phantoms;
    for (MTransition* t = net->first_trans; t; t = t->next) trans[t->number] = t;
    for (MTransition* t = net->first_phantom; t; t = t->next) phantoms[t->number] = t;

    // Each entry names an existing element, or takes its position when it gives no number. An
    // unknown identifier is a syntax error. An entry without a T list is checked but changes
    // nothing. stop(c) ends the section at the next keyword.
    auto section = [&](const char* prefix, const char* what, auto& table, auto apply, auto stop) {
        IdRule rule{what};
        std::unordered_map<std::uint32_t, bool> seen;
        for (;;) {
            int c = peek_line(f);
            if (c == EOF || stop(c)) break;
            std::int64_t number;
            std::string list;
            bool has_list;
            read_element_entry(f, prefix, number, list, has_list);
            std::vector<Field> idf;
            if (number) {
                Field fd;
                fd.letter = '0';
                fd.a = static_cast<std::int32_t>(number);
                idf.push_back(fd);
            }
            std::uint32_t id = rule.next(idf, seen);
            seen[id] = true;
            auto it = table.find(id);
            if (it == table.end()) {
                char m[80];
                std::snprintf(m, sizeof m, "%s identifier %u does not exist", what, id);
                syntax_error(m);
            }
            if (has_list) apply(it->second, list);
            ++scan.line;
        }
    };
    w = read_word(f);
    if (w == "BL") {
        SkipLine(f);
        section("B", "block", blocks,
                [&numbers](MBlock* b, const std::string& list) {
                    // A block's list is a single number, mapped through the DEF numbers; text
                    // without digits gives 0.
                    long n = std::strtol(list.c_str(), nullptr, 10);
                    if (n < 0 || n > 65535) syntax_error("reference specification has wrong format");
                    get_block(b->number)->reference = ref_number(numbers, static_cast<std::uint32_t>(n));
                },
                [](int c) { return c == 'P'; });
        w = read_word(f);
    }
    expect_word(w, "PL", nullptr, "keyword 'PL' expected");
    SkipLine(f);
    // The place section ends at the TR keyword.
    section("P", "place", places, [&numbers](MPlace* p, const std::string& list) { parse_ref_list(list, p->refs, numbers); },
            [](int c) { return c == 'T'; });
    expect_word(read_word(f), "TR", nullptr, "keyword 'TR' expected");
    SkipLine(f);
    // The transition section ends at the P of PTR.
    section("T", "transition", trans,
            [&numbers](MTransition* t, const std::string& list) { parse_ref_list(list, t->refs, numbers); },
            [](int c) { return c == 'P'; });
    if (peek_line(f) != EOF) {
        w = read_word(f);
        if (w == "PTR") {
            SkipLine(f);
            // The phantom section runs to the end of the file.
            section("PT", "phantom transition", phantoms,
                    [&numbers](MTransition* t, const std::string& list) { parse_ref_list(list, t->refs, numbers); },
                    [](int) { return false; });
        }
    }
}

}  // namespace mnet
