/*
 * Turns the checker's text inputs into place-level data over an unfolding's places. It handles
 * comma lists of places with optional counts, linear expressions and constraints over places, and
 * the place section of a net file that marks terminal places. The parser classes share a
 * one-character lookahead cur_, advanced by next(), and each parse leaves cur_ on the first
 * character it did not use. Calling skip_ws after each token keeps white space out of every later
 * test. Names are resolved with unf_.lookup_place, where 0 means no such place and fails the
 * parse.
 */
#include "parsers.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace vorga {

namespace {

// Names are limited to kNameBuffer - 1 characters, that is 999; one more makes read_name fail.
constexpr std::size_t kNameBuffer = 1000;

// Both tests matter: EOF is not a character here, and the cast keeps negative char values out of
// the <cctype> functions, where they are undefined.
bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }
bool is_digit(int c) { return c != EOF && std::isdigit(static_cast<unsigned char>(c)); }
bool is_alpha(int c) { return c != EOF && std::isalpha(static_cast<unsigned char>(c)); }

}  // namespace

// Sorts terms by place index, sums the coefficients of equal indices and drops sums of zero,
// compacting in place. Example: (5,2), (3,1), (5,-2) becomes (3,1) alone.
void finish_place_list(PlaceList& list) {
    std::stable_sort(list.begin(), list.end(), [](const Term& a, const Term& b) { return a.index < b.index; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size();) {
        Term t = list[i++];
        while (i < list.size() && list[i].index == t.index) t.coef += list[i++].coef;
        // out never passes i, so writing at out never overwrites a term not yet read.
        if (t.coef != 0) list[out++] = t;
    }
    list.resize(out);
}

void parser::skip_ws() {
    while (is_space(cur_)) next();
}

// Accepts a name quoted with " or ' (any characters up to the same quote, which is consumed) or an
// identifier of letters, digits and underscores that does not start with a digit. Fails on any
// other first character, on a quote that never closes, or past 999 characters; characters read
// before a failure are gone from the stream.
bool parser::read_name(std::string& name) {
    name.clear();
    if (cur_ == '"' || cur_ == '\'') {
        int quote = cur_;
        next();
        while (cur_ != quote) {
            if (cur_ == EOF || name.size() + 1 >= kNameBuffer) return false;
            name.push_back(static_cast<char>(cur_));
            next();
        }
        next();
    } else if (is_alpha(cur_) || cur_ == '_') {
        while (is_alpha(cur_) || is_digit(cur_) || cur_ == '_') {
            if (name.size() + 1 >= kNameBuffer) return false;
            name.push_back(static_cast<char>(cur_));
            next();
        }
    } else {
        return false;
    }
    // Trailing white space is consumed so callers can test cur_ for ',', '*', a sign or a relation
    // directly.
    skip_ws();
    return true;
}

// Reads unsigned decimal digits into v and fails if no digit is at cur_ or the value passes
// INT32_MAX; for example 2147483648 fails at its last digit. No sign is accepted and no white
// space is skipped after it.
bool parser::read_uint(std::int64_t& v) {
    if (!is_digit(cur_)) return false;
    v = 0;
    while (is_digit(cur_)) {
        v = v * 10 + (cur_ - '0');
        if (v > INT32_MAX) return false;
        next();
    }
    return true;
}

// Parses "count name, count name, ..." where count is optional (1 by default) and separated from
// the name only by white space, e.g. "2 p1, p3". Empty or blank input gives an empty list.
// Anything other than ',' or the end after a name fails, and a place named twice has its counts
// added.
std::optional<PlaceList> coef_list_unf_parser::parse() {
    PlaceList list;
    skip_ws();
    if (cur_ == EOF) return list;
    for (;;) {
        std::int64_t coef = 1;
        if (is_digit(cur_)) {
            if (!read_uint(coef)) return std::nullopt;
            skip_ws();
        }
        std::string name;
        if (!read_name(name)) return std::nullopt;
        std::uint32_t p = unf_.lookup_place(name);
        if (p == 0) return std::nullopt;
        list.push_back({p, coef});
        if (cur_ == ',') {
            next();
            skip_ws();
            continue;
        }
        if (cur_ == EOF) break;
        return std::nullopt;
    }
    finish_place_list(list);
    return list;
}

// The same list without counts: each name gets coefficient 1, so a place named twice ends with
// coefficient 2, which callers can test.
std::optional<PlaceList> list_unf_parser::parse() {
    PlaceList list;
    skip_ws();
    if (cur_ == EOF) return list;
    for (;;) {
        std::string name;
        if (!read_name(name)) return std::nullopt;
        std::uint32_t p = unf_.lookup_place(name);
        if (p == 0) return std::nullopt;
        list.push_back({p, 1});
        if (cur_ == ',') {
            next();
            skip_ws();
            continue;
        }
        if (cur_ == EOF) break;
        return std::nullopt;
    }
    finish_place_list(list);
    return list;
}

// A term is a place name, optionally preceded by an unsigned coefficient and '*', as in "3 * p2";
// fails on an unknown place.
bool lin_func_unf_parser::read_term(std::uint32_t& place, std::int64_t& coef) {
    coef = 1;
    if (is_digit(cur_)) {
        if (!read_uint(coef)) return false;
        skip_ws();
        if (cur_ != '*') return false;
        next();
        skip_ws();
    }
    std::string name;
    if (!read_name(name)) return false;
    place = unf_.lookup_place(name);
    return place != 0;
}

// Reads a sum of terms with an optional leading sign and '+' or '-' between terms; for example "p1
// - 2*p3 + p1" gives p1:2, p3:-2. Signed coefficients are summed per place in the map first, so
// the function gets each place once, in index order. The expression ends at the first character
// after a term that is not a sign, and no white space before the first token is skipped here.
std::unique_ptr<lin_func> lin_func_unf_parser::parse() {
    std::map<std::uint32_t, std::int64_t> sums;  // place -> summed coefficient
    std::int64_t sign = 1;
    if (cur_ == '+' || cur_ == '-') {
        sign = cur_ == '-' ? -1 : 1;
        next();
        skip_ws();
    }
    for (;;) {
        std::uint32_t place;
        std::int64_t coef;
        if (!read_term(place, coef)) return nullptr;
        sums[place] += sign * coef;
        if (cur_ != '+' && cur_ != '-') break;
        sign = cur_ == '-' ? -1 : 1;
        next();
        skip_ws();
    }
    auto f = std::make_unique<lin_func>();
    for (const auto& [place, coef] : sums) f->add(place, coef);
    f->normalise();
    return f;
}

// Parses "function relation bound" and returns each relation as an equality or a less-or-equal
// inequality: f < n becomes f <= n-1, f > n becomes -f <= -n-1, f >= n becomes -f <= -n.
std::shared_ptr<lin_constr> lin_constr_unf_parser::parse() {
    std::unique_ptr<lin_func> f = lin_func_unf_parser::parse();
    if (!f) return nullptr;
    enum { LT, LE, EQ, GT, GE } rel;
    if (cur_ == '<') {
        next();
        rel = cur_ == '=' ? LE : LT;
        if (rel == LE) next();
    } else if (cur_ == '=') {
        next();
        rel = EQ;
    } else if (cur_ == '>') {
        next();
        rel = cur_ == '=' ? GE : GT;
        if (rel == GE) next();
    } else {
        return nullptr;
    }
    skip_ws();
    // The bound is a plain decimal number.
    std::int64_t n;
    if (!read_uint(n)) return nullptr;
    // White space after the bound is consumed, so the system parser can test for the end directly.
    skip_ws();
    std::shared_ptr<lin_constr> c;
    if (rel == EQ)
        c = std::make_shared<equat>();
    else
        c = std::make_shared<inequat>();
    c->func = std::move(*f);
    switch (rel) {
        case LE: c->bound = n; break;
        case EQ: c->bound = n; break;
        // The function is integer-valued, so a strict bound becomes non-strict: p < 3 becomes p <=
        // 2.
        case LT: c->bound = n - 1; break;
        case GE:
        case GT:
            // f >= n  is  -f <= -n
            for (Term& t : c->func.pos.items) t.coef = -t.coef;
            for (Term& t : c->func.neg.items) t.coef = -t.coef;
            std::swap(c->func.pos, c->func.neg);
            // Example: p > 2 becomes -p <= -3, and p >= 2 becomes -p <= -2.
            c->bound = rel == GE ? -n : -n - 1;
            break;
    }
    return c;
}

// Reads constraints separated only by white space until the end of the input; one constraint that
// fails to parse fails the whole system. Empty input gives an empty system.
std::unique_ptr<lin_constr_system> lin_constr_system_unf_parser::parse() {
    auto sys = std::make_unique<lin_constr_system>();
    sys->members.reserve(100);
    skip_ws();
    while (cur_ != EOF) {
        std::shared_ptr<lin_constr> c = lin_constr_unf_parser::parse();
        if (!c) return nullptr;
        sys->add(std::move(c));
    }
    return sys;
}

namespace {

// The stream's lines, one at a time; '%' comments (outside quotes) are cut
// off, and a line that held only a comment is passed over so that it does not
// count as an entry.
class line_reader {
public:
    // first is the lookahead character the caller already took from the stream, so it begins the
    // first line.
    line_reader(std::FILE* in, int first) : in_(in), c_(first) {}
    // Returns the next line without its '\n'. Quote tracking starts afresh on each call, so a '%'
    // inside a quote on the same line does not start a comment. Empty lines and lines with text
    // before a comment are still returned.
    bool next(std::string& line) {
        static const char* const blank = " \t\r\f\v";
        line.clear();
        bool comment = false, quoted = false;
        int quote = 0;
        while (c_ != EOF) {
            const int c = c_;
            c_ = std::getc(in_);
            if (c == '\n') {
                // A line with nothing but blanks before its '%' is dropped, and gathering restarts
                // on the next line.
                if (comment && line.find_first_not_of(blank) == std::string::npos) {
                    line.clear();
                    comment = quoted = false;
                    continue;
                }
                return true;
            }
            if (comment) continue;
            if (quoted) {
                if (c == quote) quoted = false;
            } else if (c == '"' || c == '\'') {
                quoted = true;
                quote = c;
            } else if (c == '%') {
                comment = true;
                continue;
            }
            line.push_back(static_cast<char>(c));
        }
        // A last line without a line break.
        if (comment) return line.find_first_not_of(blank) != std::string::npos;
        // At the end of the stream an empty last line is not returned, so false means nothing more
        // to read.
        return !line.empty();
    }
    // Reads the rest of the stream, which holds nothing more of interest (a
    // read error still shows in the stream's error flag).
    void drain() {
        if (c_ == EOF) return;
        char buf[1 << 16];
        // Reads 64 KiB blocks until a short read, which comes at the end or on an error.
        while (std::fread(buf, 1, sizeof buf, in_) == sizeof buf) {
        }
        c_ = EOF;
    }

private:
    std::FILE* in_;
    int c_;
};

std::size_t skip_spaces(const std::string& s, std::size_t i) {
    while (i < s.size() && is_space(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Whether the line begins (after white space) with the keyword followed by
// white space or the end of the line.
bool starts_with_keyword(const std::string& line, const char* kw) {
    std::size_t i = skip_spaces(line, 0);
    std::string k(kw);
    if (line.compare(i, k.size(), k) != 0) return false;
    std::size_t j = i + k.size();
    // Example with "PL": "  PL" and "PL 3" match, "PLACE" does not.
    return j == line.size() || is_space(static_cast<unsigned char>(line[j]));
}

}  // namespace

// Reads a net file that starts with the words VOS and PetriBox, finds the line starting with PL,
// and takes each following line up to one starting with TR as a place entry. An entry may hold a
// number (its identifier, unless it is an x@y pair), a quoted name and letter fields. The first
// 'e' or 'x' gives the place kind -1 or 1, and entries with neither are left out. Errors raise
// code to 1 for the header and 2 afterwards, keeping any higher earlier value.
std::optional<TerminalList> terminal_places_parser::parse() {
    // A word longer than the keywords is neither; the rest of it is not
    // kept, so that input without white space cannot grow without bound.
    auto word = [&]() {
        std::string w;
        skip_ws();
        // The limit lets a word reach 9 characters, one past the longer keyword, so a longer word
        // still fails the comparison.
        while (cur_ != EOF && !is_space(cur_) && w.size() <= 8) {
            w.push_back(static_cast<char>(cur_));
            next();
        }
        return w;
    };
    if (word() != "VOS") {
        std::fprintf(stderr, "\n Error: incorrect syntax: the keyword `VOS' is expected\n");
        code = std::max<std::uint32_t>(code, 1);
        return std::nullopt;
    }
    if (word() != "PetriBox") {
        std::fprintf(stderr, "\n Error: incorrect syntax: the keyword `PetriBox' is expected\n");
        code = std::max<std::uint32_t>(code, 1);
        return std::nullopt;
    }
    // From here the stream is read by lines; cur_ goes to the reader and is set to EOF so the
    // character-level reading is not used again.
    line_reader lines(in_, cur_);
    cur_ = EOF;
    // The whole stream is read, whatever the outcome, as it always was.
    struct drain_at_end {
        line_reader& r;
        // Runs on every return below, so the stream is read to its end whatever the result.
        ~drain_at_end() { r.drain(); }
    } drain{lines};
    std::string line;
    // The rest of the identifier's line is not an entry.
    bool more = lines.next(line);
    // The line after the keywords' line is the first one tested for PL.
    if (more) more = lines.next(line);
    while (more && !starts_with_keyword(line, "PL")) more = lines.next(line);
    if (!more) {
        std::fprintf(stderr, "\n Error: incorrect syntax\n");
        code = std::max<std::uint32_t>(code, 2);
        return std::nullopt;
    }
    TerminalList list;
    std::uint32_t count = 0;
    for (;;) {
        if (!lines.next(line)) {
            std::fprintf(stderr, "\n Error: incorrect syntax\n");
            code = std::max<std::uint32_t>(code, 2);
            return std::nullopt;
        }
        if (starts_with_keyword(line, "TR")) break;
        // count numbers every returned line after PL, blank ones included, and supplies the
        // fallback name when no identifier is read.
        ++count;
        std::size_t k = skip_spaces(line, 0);
        std::int64_t ident = -1;
        // Reads digits at k; once v reaches INT32_MAX it stops growing, but the remaining digits
        // are still consumed.
        auto read_number = [&](std::int64_t& v) {
            v = 0;
            while (k < line.size() && is_digit(static_cast<unsigned char>(line[k]))) {
                if (v < INT32_MAX) v = v * 10 + (line[k] - '0');
                ++k;
            }
        };
        if (k < line.size() && is_digit(static_cast<unsigned char>(line[k]))) {
            std::int64_t v;
            read_number(v);
            // A number followed by '@' is the first half of a coordinate pair, so the entry keeps
            // ident -1.
            if (k < line.size() && line[k] == '@') {
                ++k;
                read_number(v);  // coordinates, not an identifier
            } else {
                ident = v;
            }
        }
        std::optional<std::string> name;
        int kind = 0;
        bool name_slot = true;  // the first free-standing quoted string is the name
        // Reads a quoted string at k; false when it does not end on this line.
        auto quoted = [&](std::string* out) {
            char q = line[k];
            std::size_t end = line.find(q, k + 1);
            if (end == std::string::npos) return false;
            if (out) *out = line.substr(k + 1, end - k - 1);
            k = end + 1;
            return true;
        };
        auto runaway = [&]() {
            std::fprintf(stderr, "\n Error: bad place name (run-away string): %s\n", line.substr(k).c_str());
            code = std::max<std::uint32_t>(code, 2);
        };
        while ((k = skip_spaces(line, k)) < line.size()) {
            char c = line[k];
            if (c == '"' || c == '\'') {
                if (name_slot) {
                    std::string n;
                    if (!quoted(&n)) return std::nullopt;
                    name = n;
                    name_slot = false;
                } else if (!quoted(nullptr)) {
                    runaway();
                    return std::nullopt;
                }
            } else if (is_digit(static_cast<unsigned char>(c)) || c == '-') {
                // A number, or a '-', is skipped along with the digits after it and an optional
                // '@' second half, which may itself start with '-'.
                ++k;
                std::int64_t v;
                read_number(v);
                if (k < line.size() && line[k] == '@') {
                    ++k;
                    if (k < line.size() && line[k] == '-') ++k;
                    read_number(v);
                }
            } else if (is_alpha(static_cast<unsigned char>(c))) {
                // Letters other than 'e' and 'x' are skipped along with a quoted argument right
                // after them; a numeric argument is skipped by the loop's next pass.
                ++k;
                // Only the first 'e' or 'x' on the line sets the kind; later ones are ignored.
                if (c == 'e' || c == 'x') {
                    if (kind == 0) kind = c == 'e' ? -1 : 1;
                    continue;
                }
                // The letter's argument: a number, a pair or a quoted string.
                if (k < line.size() && (line[k] == '"' || line[k] == '\'')) {
                    if (!quoted(nullptr)) {
                        runaway();
                        return std::nullopt;
                    }
                }
            } else {
                ++k;
            }
        }
        if (kind == 0) continue;
        // Example: the third entry with no identifier and no name becomes "PL3"; with identifier 7
        // it is "PL7" wherever it stands.
        std::string pname = name ? *name : "PL" + std::to_string(ident >= 0 ? ident : count);
        std::uint32_t p = unf_.lookup_place(pname);
        // A name that is not a place fails the whole parse.
        if (p == 0) return std::nullopt;
        list.emplace_back(p, kind);
    }
    // Sorting then std::unique removes identical entries; a place listed once with 'e' and once
    // with 'x' stays twice.
    std::stable_sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

}  // namespace vorga
