// Incidence-matrix text (writer and reader), the start-marking appendix and
// the net part of GSPN net descriptions.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format_util.h"
#include "formats.h"
#include "net.h"
#include "scanner.h"

namespace netlib {
namespace {

using fmt_detail::format;

// Largest 32-bit signed value; the readers accept weights and markings within plus or minus this.
constexpr std::int32_t kMaxInt32 = 0x7fffffff;

// Printed width of v, counting a minus sign: -12 gives 3.
std::size_t digits(std::int32_t v) { return format("%d", v).size(); }

void pad(std::FILE* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) std::fputc(' ', out);
}

// ---- GSPN ------------------------------------------------------------------------

// Reads the file line by line; errors name the line they stand in.
class LineReader {
public:
    explicit LineReader(std::FILE* f) : f_(f) {}

    // Reads the next line (without its line break); false at the end of the file.
    bool next(std::string& line) {
        line.clear();
        int c = std::fgetc(f_);
        if (c == EOF) return false;
        // number_ becomes the line just started and next_number_ the one after, so errors can name
        // either.
        number_ = next_number_++;
        while (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            c = std::fgetc(f_);
        }
        // A line ending in CR LF loses its CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    std::string need() {
        std::string line;
        if (!next(line)) fail_at_end();
        return line;
    }
    void skip(std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) need();
    }
    // Reports the error at the line last read.
    [[noreturn]] void fail(const std::string& text) {
        scan.line = number_;
        syntax_error(text);
    }
    [[noreturn]] void fail_at_end() {
        // Reports the error at the line that would have come next.
        scan.line = next_number_;
        syntax_error("gspn_ini(): unexpected end of file");
    }

private:
    std::FILE* f_;
    int number_ = 0;
    int next_number_ = 1;
};

// Fields of one line.
class Fields {
public:
    // Keeps a reference to the line, so the string must outlive the Fields; each caller declares
    // the line first.
    explicit Fields(const std::string& line) : line_(line) {}

    // Letters and digits only; false when none stand at the position.
    bool name(std::string& out) {
        skip_blanks();
        out.clear();
        while (pos_ < line_.size() && std::isalnum(static_cast<unsigned char>(line_[pos_]))) out += line_[pos_++];
        return !out.empty();
    }
    bool integer(long& out) {
        skip_blanks();
        const char* start = line_.c_str() + pos_;
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(start, &end, 10);
        // Refuses a missing number, overflow of long and any value beyond plus or minus kMaxInt32.
        // On failure the position does not move.
        if (end == start || errno == ERANGE || v < -kMaxInt32 || v > kMaxInt32) return false;
        pos_ += static_cast<std::size_t>(end - start);
        out = v;
        return true;
    }
    bool count(std::uint32_t& out) {
        long v = 0;
        if (!integer(v) || v < 0) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    // Checks that a real number stands here and steps over it; its value is not kept.
    bool real() {
        skip_blanks();
        const char* start = line_.c_str() + pos_;
        char* end = nullptr;
        std::strtod(start, &end);
        if (end == start) return false;
        pos_ += static_cast<std::size_t>(end - start);
        return true;
    }
    // Matches the text exactly at the position after blanks, with no word-boundary check.
    bool word(const char* w) {
        skip_blanks();
        std::string s(w);
        if (line_.compare(pos_, s.size(), s) != 0) return false;
        pos_ += s.size();
        return true;
    }

private:
    void skip_blanks() {
        while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
    }
    const std::string& line_;
    std::size_t pos_ = 0;
};

class GspnReader {
public:
    GspnReader(std::FILE* f, NET* net) : in_(f), net_(net) {}

    // False when the net has inhibitor arcs.
    bool run() {
        // Layout: two lines, then lines up to one that is "|" after trailing blanks, then one more
        // line.
        in_.skip(2);
        for (;;) {
            std::string line = in_.need();
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            if (line == "|") break;
        }
        in_.skip(1);
        // The header is 'f' with five counts: marking parameters, places, rate parameters,
        // transitions and groups. Marking-parameter and group lines are skipped, and the
        // rate-parameter count is read but not used.
        std::uint32_t marking_params = 0, places = 0, rate_params = 0, transitions = 0, groups = 0;
        {
            std::string line = in_.need();
            Fields fields(line);
            if (!fields.word("f") || !fields.count(marking_params) || !fields.count(places) ||
                !fields.count(rate_params) || !fields.count(transitions) || !fields.count(groups))
                in_.fail("gspn_ini(): header line 'f' expected");
        }
        in_.skip(marking_params);
        for (std::uint32_t i = 0; i < places; ++i) {
            std::string line = in_.need();
            Fields fields(line);
            std::string name;
            long tokens = 0;
            if (!fields.name(name) || !fields.integer(tokens) || tokens < 0) in_.fail("gspn_ini(): place expected");
            // Places are also kept in file order, because arcs refer to them by 1-based position.
            NET_NODE* p = insert_place(net_, name, static_cast<std::int32_t>(tokens));
            order_.push_back(p);
        }
        in_.skip(groups);
        for (std::uint32_t i = 0; i < transitions; ++i) {
            std::string line = in_.need();
            Fields fields(line);
            std::string name;
            long a = 0, b = 0, c = 0;
            std::uint32_t inputs = 0;
            // A transition line has a name, a real, three integers and the count of input arcs.
            if (!fields.name(name) || !fields.real() || !fields.integer(a) || !fields.integer(b) ||
                !fields.integer(c) || !fields.count(inputs))
                in_.fail("gspn_ini(): transition expected");
            NET_NODE* t = insert_transition(net_, name);
            read_arcs(t, inputs, true);
            // The output arc count stands on its own line after the input arcs; the next count
            // line gives the inhibitor arcs.
            read_arcs(t, arc_count(), false);
            // A net with any inhibitor arc is given up: run() returns false and the partly built
            // net is discarded.
            if (arc_count() > 0) {
                std::fprintf(stderr, "WARNING: NN.gspn_ini(): net contains inhibitor arcs.\n");
                return false;
            }
        }
        return true;
    }

private:
    std::uint32_t arc_count() {
        std::string line = in_.need();
        Fields fields(line);
        std::uint32_t n = 0;
        if (!fields.count(n)) in_.fail("gspn_ini(): number of arcs expected");
        return n;
    }

    void read_arcs(NET_NODE* t, std::uint32_t n, bool input) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::string line = in_.need();
            Fields fields(line);
            long weight = 0, position = 0, x = 0;
            std::uint32_t points = 0;
            if (!fields.integer(weight) || weight < 0 || !fields.integer(position) || !fields.count(points) ||
                !fields.integer(x))
                in_.fail("gspn_ini(): arc expected");
            // Position 1 is the first place of the file; 0 or one past the last place is refused.
            if (position < 1 || static_cast<std::size_t>(position) > order_.size())
                in_.fail("gspn_ini(): arc: incorrect place number");
            const std::string& place = order_[static_cast<std::size_t>(position) - 1]->name;
            if (input)
                insert_PT_con(net_, place, t->name, static_cast<std::int32_t>(weight));
            else
                insert_TP_con(net_, place, t->name, static_cast<std::int32_t>(weight));
            // Each arc line is followed by as many lines as it declares points.
            in_.skip(points);
        }
    }

    LineReader in_;
    NET* net_;
    std::vector<NET_NODE*> order_;   // places in the file's order
};

}  // namespace

// ---- incidence matrix ------------------------------------------------------------

void output_matrix(NET* net, std::FILE* out) {
    if (!net) {
        std::fprintf(stderr, "WARNING: NN.%s(): not a net.\n", "output_matrix");
        return;
    }
    // Columns follow the transition list; the map lets each place's arcs find their column.
    std::vector<NET_NODE*> columns;
    std::unordered_map<const NET_NODE*, std::size_t> column_of;
    for (NET_NODE* t = net->first_transition; t; t = t->next) {
        column_of.emplace(t, columns.size());
        columns.push_back(t);
    }
    // Column widths: the name or the widest entry, and one blank.
    std::vector<std::size_t> width(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::int32_t in = 0, out_w = 0;
        for (NET_ARC* a = columns[c]->preset; a; a = a->t_next) out_w = std::max(out_w, a->weight);
        for (NET_ARC* a = columns[c]->postset; a; a = a->t_next) in = std::max(in, a->weight);
        // An entry like "(-12,3) " takes 5 fixed characters plus the digits: 5 + 2 + 1 = 8. The
        // column is one wider than the name or that width, whichever is larger.
        std::size_t entry = 5 + digits(in) + digits(out_w);
        width[c] = std::max(columns[c]->name.size(), entry) + 1;
    }
    std::size_t longest = 0;
    for (NET_NODE* p = net->first_place; p; p = p->next) longest = std::max(longest, p->name.size());

    // Output: counts line, the keyword, a header of transition names, then one line per place.
    // Each line is started by the " \n" that ends the previous one.
    std::fprintf(out, "%d %d \n", static_cast<int>(net->places), static_cast<int>(net->transitions));
    std::fprintf(out, "Inzidenzmatrix: \n");
    // Indent longest + 4, matching a row's name padded to longest + 2 followed by " |".
    pad(out, longest + 4);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::fputs(columns[c]->name.c_str(), out);
        pad(out, width[c] - columns[c]->name.size());
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> row(columns.size());
    for (NET_NODE* p = net->first_place; p; p = p->next) {
        std::fill(row.begin(), row.end(), std::make_pair(0, 0));
        for (NET_ARC* a = p->preset; a; a = a->p_next) {
            auto it = column_of.find(a->transition);
            // The first number of an entry comes from the place's preset and the second from its
            // postset. An arc to a transition outside the list is skipped, and a later arc for the
            // same pair overwrites an earlier one.
            if (it != column_of.end()) row[it->second].first = a->weight;
        }
        for (NET_ARC* a = p->postset; a; a = a->p_next) {
            auto it = column_of.find(a->transition);
            if (it != column_of.end()) row[it->second].second = a->weight;
        }
        std::fprintf(out, " \n");
        std::fputs(p->name.c_str(), out);
        pad(out, longest + 2 - p->name.size());
        std::fprintf(out, " |");
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A missing arc prints as 0; the first number gets a minus sign, which read_matrix
            // drops by taking absolute values.
            std::string entry = row[c].first ? format("(-%d,", row[c].first) : std::string("( 0,");
            entry += row[c].second ? format("%d) ", row[c].second) : std::string("0) ");
            std::fputs(entry.c_str(), out);
            // Padding fills to the column width; an entry already at that width gets none.
            if (entry.size() < width[c]) pad(out, width[c] - entry.size());
        }
    }
    std::fprintf(out, " \n");
}

void print_net_matrix(NET* net) { output_matrix(net, stdout); }

void write_matrix(NET* net, const std::string& path) {
    if (!net) {
        std::fprintf(stderr, "WARNING: NN.%s(): not a net.\n", "write_matrix");
        return;
    }
    fmt_detail::InFile file(path, "w");
    if (!file)
        fmt_detail::open_failure("WARNING: NN.write_matrix(): could not open file '%s' for writing.\n", path, 5);
    output_matrix(net, file.get());
    // The stream's error flag is taken before close releases the stream; either failure ends the
    // run with status 5.
    bool ok = !std::ferror(file.get());
    if (!file.close() || !ok) fmt_detail::open_failure("WARNING: NN.write_matrix(): could not write file '%s'.\n", path, 5);
}

void write_netmarking(NET* net, const std::string& path) {
    if (!net) {
        std::fprintf(stderr, "WARNING: NN.%s(): not a net.\n", "write_netmarking");
        return;
    }
    // Opens for appending, so the marking follows a matrix written before to the same path and
    // read_matrix can read both back.
    fmt_detail::InFile file(path, "a");
    if (!file)
        fmt_detail::open_failure("WARNING: NN.write_netmarking(): could not open file '%s' for reading.\n", path, 4);
    std::FILE* out = file.get();
    std::fprintf(out, "\nStartmarkierung: \n");
    for (NET_NODE* p = net->first_place; p; p = p->next)
        std::fprintf(out, p == net->first_place ? "( %d" : " ,%d", p->marking);
    std::fprintf(out, " ) \n");
    bool ok = !std::ferror(out);
    if (!file.close() || !ok)
        fmt_detail::open_failure("WARNING: NN.write_netmarking(): could not write file '%s'.\n", path, 5);
}

NET* read_matrix(const std::string& path) {
    fmt_detail::InFile file(path, "r");
    if (!file) fmt_detail::open_failure("WARNING: NN.read_matrix(): could not open file '%s' for reading.\n", path, 4);
    scan.file = path;
    scan.line = 1;
    std::FILE* f = file.get();
    // Counts must lie between 0 and kMaxInt32; they fix how many names and rows are read.
    std::int32_t places = fmt_detail::checked_int(read_integer(f), 0, kMaxInt32, "incorrect number of places");
    std::int32_t transitions =
        fmt_detail::checked_int(read_integer(f), 0, kMaxInt32, "incorrect number of transitions");
    // The message language follows the edition.
    if (read_word(f, 199) != "Inzidenzmatrix:") syntax_error(edition == Edition::Cosweep ? "Schluesselwort 'Inzidenzmatrix:' erwartet" : "keyword 'Inzidenzmatrix:' expected");

    std::unique_ptr<NET> net(new_net());
    // Columns follow the names of the header row, rows the place names in
    // the order of the file.
    std::vector<NET_NODE*> columns, rows;
    NET_NODE* tcur = nullptr;
    NET_NODE* pcur = nullptr;
    ArcCursors arcs;
    for (std::int32_t i = 0; i < transitions; ++i) {
        std::string name = read_word(f, 199);
        if (name.empty()) syntax_error("transition name expected");
        columns.push_back(fast_insert_transition(net.get(), name, tcur));
    }
    for (std::int32_t r = 0; r < places; ++r) {
        std::string name = read_word(f, 199);
        if (name.empty()) syntax_error("place name expected");
        NET_NODE* p = fast_insert_place(net.get(), name, 0, pcur);
        rows.push_back(p);
        // Each row is a place name, '|', then one "(a,b)" entry per header column.
        expect_char(f, '|');
        for (NET_NODE* t : columns) {
            expect_char(f, '(');
            std::int32_t to_place = fmt_detail::checked_int(read_integer(f), -kMaxInt32, kMaxInt32, "incorrect arc weight");
            expect_char(f, ',');
            std::int32_t to_trans = fmt_detail::checked_int(read_integer(f), -kMaxInt32, kMaxInt32, "incorrect arc weight");
            expect_char(f, ')');
            // Signs are dropped: "(-2,1)" gives a transition-to-place arc of weight 2 and a
            // place-to-transition arc of weight 1, and 0 gives no arc.
            if (to_place != 0) fast_insert_TP_con(net.get(), p->name, t->name, std::abs(to_place), arcs);
            if (to_trans != 0) fast_insert_PT_con(net.get(), p->name, t->name, std::abs(to_trans), arcs);
        }
    }
    if (read_word(f, 199) != "Startmarkierung:") syntax_error(edition == Edition::Cosweep ? "Schluesselwort 'Startmarkierung:' erwartet" : "keyword 'Startmarkierung:' expected");
    // Parentheses around the marking vector are optional, but an opening one needs its closing
    // one.
    bool parenthesised = test_char(f, '(');
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) expect_char(f, ',');
        // Values are comma-separated in row order and must lie within plus or minus kMaxInt32.
        rows[r]->marking = fmt_detail::checked_int(read_integer(f), -kMaxInt32, kMaxInt32, "incorrect marking");
    }
    if (parenthesised && !test_char(f, ')')) syntax_error(edition == Edition::Cosweep ? "Markierungsvektor: ')' erwartet" : "marking vector: ')' expected");
    return net.release();
}

// ---- GSPN ------------------------------------------------------------------------------

NET* gspn_ini(const std::string& path) {
    fmt_detail::InFile file(path, "r");
    if (!file) fmt_detail::open_failure("WARNING: NN.gspn_ini(): could not open file '%s' for reading.\n", path, 4);
    scan.file = path;
    scan.line = 1;
    std::unique_ptr<NET> net(new_net());
    GspnReader reader(file.get(), net.get());
    // On inhibitor arcs the caller gets nullptr, and the owner frees the partial net.
    if (!reader.run()) return nullptr;
    return net.release();
}

}  // namespace netlib
