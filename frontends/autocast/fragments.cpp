/*
 * Parses B(PN)2 fragments, namely declaration lists, atomic actions and procedure headings, by
 * hand, through one lazily created scanner whose line count runs on across fragments. pfa_parse
 * records where a fragment comes from, appends its text to the source copy, feeds it to the
 * scanner and runs Parser::fragment, which writes the single shared FragmentResult that the next
 * parse overwrites. Declarations reach the bpn2 identifier tables as they are parsed, and
 * expressions are parsed by an operator-precedence loop on an explicit stack bounded by
 * PARSER_STACK_LIMIT. Every syntax error goes through parse_failure, which throws a Failure naming
 * the file and the line within the fragment.
 */
#include "fragments.h"

#include <memory>
#include <vector>

#include "bpn2_scanner.h"
#include "failure.h"
#include "mnet_base.h"
#include "references.h"
#include "source_copy.h"

namespace autocast {

using bpn2::IdentRec;
using bpn2::Node;
using bpn2::Tree;
using bpn2lex::Lexeme;

namespace {

struct FragmentState {
    std::unique_ptr<bpn2lex::Scanner> scanner;
    // Counts the variables declared over all fragments and supplies their object numbers; only
    // reset_fragments sets it back to zero.
    std::uint32_t declarations = 0;
    FragmentResult result;
    // The fragment parsed last: where it comes from, the scanner's line at
    // its start, and whether its parse is running.
    FragmentOrigin origin;
    bool has_origin = false;
    std::uint32_t first_line = 0;
    bool parsing = false;
};

// The state is a function-local static, created on first use and shared by every parse.
FragmentState& S() {
    static FragmentState s;
    return s;
}

// The scanner is made on first use with procedure groups off and then kept, so its line count
// accumulates across fragments until reset_fragments discards it.
bpn2lex::Scanner& scanner() {
    if (!S().scanner) {
        bpn2lex::ScannerOptions options;
        options.procedure_groups = false;
        S().scanner = std::make_unique<bpn2lex::Scanner>(options);
    }
    return *S().scanner;
}

// Binary operators: node kind, precedence level (higher binds tighter) and
// associativity.  Level 3 is the prefix not, level 7 the unary minus.
enum Assoc { LEFT, RIGHT, NONASSOC };
struct BinaryOp {
    std::uint16_t kind;
    int level;
    Assoc assoc;
};
constexpr int NOT_LEVEL = 3, NEG_LEVEL = 7;

// Fills op and returns true only for binary operator tokens. For "a + b * c", '*' at level 6 binds
// before '+' at level 5; AND is right-associative; comparisons are non-associative, so "a < b < c"
// is an error.
bool binary_op(int token, BinaryOp& op) {
    using namespace bpn2lex;
    switch (token) {
    case OR: op = {mnet::N_OR, 1, LEFT}; return true;
    case AND: op = {mnet::N_AND, 2, RIGHT}; return true;
    case '=': op = {mnet::N_EQ, 4, NONASSOC}; return true;
    case '#': op = {mnet::N_NE, 4, NONASSOC}; return true;
    case '<': op = {mnet::N_LT, 4, NONASSOC}; return true;
    case '>': op = {mnet::N_GT, 4, NONASSOC}; return true;
    case GE: op = {mnet::N_GE, 4, NONASSOC}; return true;
    case LE: op = {mnet::N_LE, 4, NONASSOC}; return true;
    case '+': op = {mnet::N_ADD, 5, LEFT}; return true;
    case '-': op = {mnet::N_SUB, 5, LEFT}; return true;
    case '*': op = {mnet::N_MUL, 6, LEFT}; return true;
    case '/': op = {mnet::N_DIV, 6, LEFT}; return true;
    case MOD: op = {mnet::N_MOD, 6, LEFT}; return true;
    default: return false;
    }
}

Tree node(std::int32_t kind, Tree a = nullptr, Tree b = nullptr) {
    // The subtrees are released into the new node, which the returned Tree then owns.
    return Tree(bpn2::new_node(kind, a.release(), b.release()));
}

Tree leaf(IdentRec* r, std::int32_t mode) {
    Tree n = node(mnet::N_VAR);
    n->ident = r;
    // A variable leaf keeps its access mode in value.
    n->value = mode;
    return n;
}

Tree constant(std::int32_t value) {
    Tree n = node(mnet::N_CONST);
    n->value = value;
    return n;
}

class Parser {
public:
    explicit Parser(bpn2lex::Scanner& s) : s_(s) {}
    void fragment(FragmentResult& result);

private:
    // The lookahead is read only when a decision needs it, as an LALR
    // parser reads it, so that the actions run in the same order relative
    // to the scanner (which declares nothing, but looks identifiers up).
    int t() {
        // A new token is read only when no lookahead is pending.
        if (!have_) {
            la_ = s_.next();
            have_ = true;
        }
        return la_.token;
    }
    Lexeme take() {
        t();
        // Marks the lookahead as used, so the next t() reads a fresh token.
        have_ = false;
        return std::move(la_);
    }
    void expect(int token) {
        if (t() != token) error();
        take();
    }
    [[noreturn]] static void error() { parse_failure("parse error"); }

    void declarations();
    void declaration();
    bpn2::RangePtr set();
    std::int32_t const_expr();
    std::int32_t pos_expr();
    IdentRec* heading();
    IdentRec* par_list();
    Tree action();
    Tree expression();
    Tree operand(std::size_t depth);

    bpn2lex::Scanner& s_;
    Lexeme la_;
    bool have_ = false;
};

// The first token decides the kind of fragment: CONST or VAR starts declarations, '<' an action,
// PROC a heading. Each must be followed by the end of input, and any other first token is a parse
// error.
void Parser::fragment(FragmentResult& result) {
    using namespace bpn2lex;
    switch (t()) {
    case CONST:
    case VAR:
        declarations();
        if (t() != T_EOF) error();
        result.kind = RESULT_DECLARATIONS;
        break;
    case '<':
        result.action = action();
        if (t() != T_EOF) error();
        result.kind = RESULT_EXPRESSION;
        break;
    case PROC:
        result.process = heading();
        if (t() != T_EOF) error();
        result.kind = RESULT_PROCEDURE;
        break;
    default: error();
    }
}

// ---------------------------------------------------------------------------
// Declarations.

void Parser::declarations() {
    // Reads one or more declarations, stopping at the first token that is neither CONST nor VAR.
    do declaration();
    while (t() == bpn2lex::CONST || t() == bpn2lex::VAR);
}

void Parser::declaration() {
    using namespace bpn2lex;
    if (take().token == CONST) {
        if (t() != IDENT) error();
        const Lexeme name = take();
        expect('=');
        const std::int32_t value = const_expr();
        IdentRec* r = name.ident.ident;
        // A name that is already declared is reported and counted as an error rather than thrown,
        // and parsing goes on without declaring it again.
        if (r->kind != bpn2::UNDECLARED) {
            mnet::report(mnet::ERROR, "identifier %s already used", r->name.c_str());
        } else {
            bpn2::declare_ident(name.ident);
            bpn2::give_typ(bpn2::CONSTANT, nullptr, value);
        }
    } else {
        for (;;) {
            if (t() != IDENT) error();
            IdentRec* r = bpn2::declare_ident(take().ident);
            // Numbers run on over all fragments: "var a, b : {0..1};" in the first fragment
            // numbers a 1 and b 2.
            set_object_number(r, static_cast<std::uint16_t>(++S().declarations));
            if (t() != ',') break;
            take();
        }
        expect(':');
        // A variable list is typed either as a channel or stack with a capacity and an element
        // set, or as a plain set with an optional initial value; without INIT the value is
        // NO_VALUE.
        if (t() == CHAN || t() == STACK) {
            const std::uint8_t cls = take().token == CHAN ? bpn2::CHANNEL : bpn2::STACK;
            const std::int32_t capacity = const_expr();
            expect(OF);
            bpn2::RangePtr ranges = set();
            bpn2::give_typ(cls, ranges, capacity);
        } else {
            bpn2::RangePtr ranges = set();
            std::int32_t init = bpn2::NO_VALUE;
            if (t() == INIT) {
                take();
                init = const_expr();
            }
            bpn2::give_typ(bpn2::VARIABLE, ranges, init);
        }
    }
    expect(';');
}

bpn2::RangePtr Parser::set() {
    // Items are constants or ranges written a..b, each merged into the list: "{0..3, 5}" gives the
    // ranges 0 to 3 and 5 to 5. The last take consumes the '}'.
    expect('{');
    bpn2::RangePtr list;
    for (;;) {
        const std::int32_t a = const_expr();
        std::int32_t b = a;
        if (t() == '.') {
            take();
            expect('.');
            b = const_expr();
        }
        list = bpn2::merge_range(bpn2::new_range(a, b), list);
        if (t() == '}') break;
        if (t() != ',') error();
        take();
    }
    take();
    return list;
}

std::int32_t Parser::const_expr() {
    // A leading minus is allowed only before a number literal, not before a constant identifier;
    // "-5" yields -5, and anything below VAL_MIN is fatal.
    if (t() != '-') return pos_expr();
    take();
    if (t() != bpn2lex::NUMBER) error();
    const std::int32_t v = -take().value;
    if (v < mnet::VAL_MIN) mnet::fatal("Constant out of range !");
    return v;
}

std::int32_t Parser::pos_expr() {
    using namespace bpn2lex;
    switch (t()) {
    case NUMBER:
    case CONST_IDENT: return take().value;
    // The truth values map to the library's VAL_TT and VAL_FF.
    case TRUE_: take(); return mnet::VAL_TT;
    case FALSE_: take(); return mnet::VAL_FF;
    default: error();
    }
}

// ---------------------------------------------------------------------------
// Procedure heading.

IdentRec* Parser::heading() {
    using namespace bpn2lex;
    // fragment has already checked that this token is PROC. The name is declared as a block name,
    // and any parameter list is attached to it.
    take();  // proc
    if (t() != IDENT) error();
    IdentRec* p = bpn2::declare_ident(take().ident);
    bpn2::give_typ(bpn2::BLOCK_NAME, nullptr, 0);
    if (t() == '(') {
        take();
        IdentRec* params = par_list();
        expect(')');
        bpn2::set_next_param(p, params);
    }
    return p;
}

IdentRec* Parser::par_list() {
    using namespace bpn2lex;
    IdentRec* list = nullptr;
    for (;;) {
        std::uint8_t mode;
        switch (t()) {
        case VAL: mode = bpn2::BY_VALUE; break;
        case CONST: mode = bpn2::BY_CONST; break;
        case RES: mode = bpn2::BY_RESULT; break;
        case REF: mode = bpn2::BY_REFERENCE; break;
        default: error();
        }
        take();
        if (t() != IDENT) error();
        IdentRec* p = bpn2::declare_param(take().ident);
        expect(':');
        // Only reference parameters may be channels or stacks; every other parameter, and a
        // reference parameter with a plain set, is a variable with no initial value.
        if (mode == bpn2::BY_REFERENCE && (t() == CHAN || t() == STACK)) {
            const std::uint8_t cls = take().token == CHAN ? bpn2::CHANNEL : bpn2::STACK;
            const std::int32_t capacity = const_expr();
            expect(OF);
            bpn2::RangePtr ranges = set();
            bpn2::give_typ(cls, ranges, capacity);
        } else {
            bpn2::give_typ(bpn2::VARIABLE, set(), bpn2::NO_VALUE);
        }
        list = bpn2::append_param(list, mode, p);
        // append_param gives the list built so far, which is returned at the first token that is
        // not a comma.
        if (t() != ',') return list;
        take();
    }
}

// ---------------------------------------------------------------------------
// Atomic action.

Tree Parser::action() {
    const Lexeme open = take();  // '<'
    Tree e = expression();
    // expression returns only when the lookahead is CA, so this token is taken without a further
    // check; the position spans from '<' to it.
    const Lexeme close = take();  // the closing '>'
    expect(';');
    Tree a = node(bpn2::K_ACTION, std::move(e));
    a->pos = bpn2::new_pos(open.pos, close.pos, 10);
    return a;
}

// The symbols of the parser stack above its bottom state and the '<':
// operands (expressions), '(' and the prefix and binary operators.
struct Symbol {
    enum Type : std::uint8_t { OPERAND, OPEN, PREFIX, BINARY } type;
    std::uint16_t kind = 0;  // node kind of an operator
    int level = 0;           // its precedence level
    Tree tree;               // an operand
};

Tree Parser::expression() {
    using namespace bpn2lex;
    std::vector<Symbol> stack;
    // Entries of the parser stack after pushing `extra` more symbols: the
    // bottom state, '<' and the symbols.
    auto grow = [&](std::size_t extra) {
        // The count includes the bottom state and '<', so the symbols may fill only the
        // PARSER_STACK_LIMIT entries that remain after those two.
        if (2 + stack.size() + extra >= PARSER_STACK_LIMIT) parse_failure("parser stack overflow");
    };
    auto shift = [&](Symbol::Type type, std::uint16_t kind, int level) {
        grow(1);
        take();
        stack.push_back(Symbol{type, kind, level, nullptr});
    };
    // Reduces the operand on top with the operator below it.
    auto reduce = [&] {
        Tree right = std::move(stack.back().tree);
        stack.pop_back();
        const Symbol op = std::move(stack.back());
        stack.pop_back();
        if (op.type == Symbol::PREFIX) {
            stack.push_back(Symbol{Symbol::OPERAND, 0, 0, node(op.kind, std::move(right))});
        } else {
            Tree left = std::move(stack.back().tree);
            stack.back().tree = node(op.kind, std::move(left), std::move(right));
        }
    };
    // The outer loop expects an operand and the inner one has an operand on top, so operators and
    // operands alternate on the stack.
    for (;;) {
        // An operand is expected: prefixes and '(' pile up.
        const int k = t();
        if (k == '(') {
            shift(Symbol::OPEN, 0, 0);
            continue;
        }
        if (k == '!' || k == NOT) {
            shift(Symbol::PREFIX, mnet::N_NOT, NOT_LEVEL);
            continue;
        }
        if (k == '-') {
            shift(Symbol::PREFIX, mnet::N_NEG, NEG_LEVEL);
            continue;
        }
        // The operand is told how many stack entries lie below it, so its own limit check counts
        // the same entries.
        Tree e = operand(2 + stack.size());
        stack.push_back(Symbol{Symbol::OPERAND, 0, 0, std::move(e)});
        // An operand is on top: reduce while the operator below binds
        // tighter than the lookahead, then shift the next operator, close a
        // parenthesis or end at the closing '>'.
        for (;;) {
            const Symbol* below = stack.size() >= 2 ? &stack[stack.size() - 2] : nullptr;
            BinaryOp op{};
            const bool binary = binary_op(t(), op);
            if (below && (below->type == Symbol::PREFIX || below->type == Symbol::BINARY)) {
                // Reduce when the lookahead is no binary operator, when the operator below binds
                // tighter, or on a tie with left association: in "a - b - c", (a - b) is built
                // first; "-a * b" gives (-a) * b, and "not a = b" gives not (a = b).
                if (!binary || below->level > op.level || (below->level == op.level && op.assoc == LEFT)) {
                    reduce();
                    continue;
                }
                // A tie between non-associative operators, as in "a = b = c", is a parse error.
                if (below->level == op.level && op.assoc == NONASSOC) error();
            } else if (below) {  // '('
                // A ')' right after an operand over '(' wraps it in a parenthesis node, which
                // becomes an operand that may be reduced further.
                if (t() == ')') {
                    grow(1);
                    take();
                    Tree inner = std::move(stack.back().tree);
                    stack.pop_back();
                    stack.back() = Symbol{Symbol::OPERAND, 0, 0, node(mnet::N_PAREN, std::move(inner))};
                    continue;
                }
            } else if (t() == CA) {
                return std::move(stack.back().tree);
            }
            if (!binary) error();
            shift(Symbol::BINARY, op.kind, op.level);
            break;
        }
    }
}

// An operand: an identifier use, a primed or quoted variable, a channel
// access or a constant.  `depth` is the number of parser stack entries
// below it.
Tree Parser::operand(std::size_t depth) {
    using namespace bpn2lex;
    auto grow_to = [&](std::size_t extra) {
        if (depth + extra >= PARSER_STACK_LIMIT) parse_failure("parser stack overflow");
    };
    grow_to(1);
    switch (t()) {
    // A quoted variable ('x) is a pre-state access, marked in use as 0x11, the same mark as a
    // primed x'.
    case '\'': {
        take();
        if (t() != IDENT) error();
        grow_to(2);
        IdentRec* r = take().ident.ident;
        bpn2::check_ident(r, bpn2::VARIABLE);
        r->use |= 0x11;
        return leaf(r, bpn2::ACC_PRE);
    }
    case IDENT: {
        IdentRec* r = take().ident.ident;
        std::int32_t mode;
        // The token after the identifier picks the access: x' post-state, x? receive, x! send, x
        // empty, x full; any other token leaves it unread and makes a plain use.
        switch (t()) {
        case '\'': mode = bpn2::ACC_POST; break;
        case '?': mode = bpn2::ACC_RECEIVE; break;
        case '!': mode = bpn2::ACC_SEND; break;
        case EMPTY: mode = bpn2::ACC_EMPTY; break;
        case FULL: mode = bpn2::ACC_FULL; break;
        default:
            bpn2::check_ident(r, bpn2::VARIABLE);
            r->use |= 0x22;
            return leaf(r, bpn2::ACC_PLAIN);
        }
        grow_to(2);
        take();
        if (mode == bpn2::ACC_POST) {
            bpn2::check_ident(r, bpn2::VARIABLE);
            r->use |= 0x11;
            return leaf(r, mode);
        }
        bpn2::check_ident2(r, bpn2::CHANNEL, bpn2::STACK);
        // empty or full on a declared identifier whose number is 0 is reported as an error, not
        // thrown, and the leaf is still built.
        if ((mode == bpn2::ACC_EMPTY || mode == bpn2::ACC_FULL) && r->kind != bpn2::UNDECLARED && r->number == 0)
            mnet::report(mnet::ERROR, "illegal use of chan-0-identifier %s", r->name.c_str());
        static const std::uint8_t use[] = {0x11, 0x22, 0x44, 0x88};
        // The use mark is picked by the mode's offset from ACC_RECEIVE.
        r->use |= use[mode - bpn2::ACC_RECEIVE];
        return leaf(r, mode);
    }
    case NUMBER:
    case TRUE_:
    case FALSE_:
    // Only unsigned constants reach here; a minus in front is parsed by expression as a prefix.
    case CONST_IDENT: return constant(pos_expr());
    default: error();
    }
}

}  // namespace

// The same object is overwritten by each pfa_parse, so callers read it before the next parse.
const FragmentResult& fragment_result() { return S().result; }

void pfa_parse(const std::string& fragment, const FragmentOrigin& origin) {
    FragmentResult& result = S().result;
    // The result is cleared first, so a failed parse never leaves the kind of an earlier fragment.
    result = FragmentResult();
    S().origin = origin;
    S().has_origin = !origin.what.empty();
    // The line is taken before the new input is set; parse_failure subtracts it from the running
    // line count.
    S().first_line = scanner().line();
    source_copy().append(fragment.data(), fragment.size());
    scanner().set_input(fragment);
    S().parsing = true;
    Parser(scanner()).fragment(result);
    S().parsing = false;
}

void parse_var_declarations(const std::string& text, const FragmentOrigin& origin) {
    bpn2::open_scope();
    // A scope is opened even for empty text; non-empty text must be a declaration list.
    if (text.empty()) return;
    pfa_parse(text, origin);
    if (fragment_result().kind != RESULT_DECLARATIONS) parse_failure("got expression instead of vardecls");
}

void parse_failure(const std::string& message) {
    std::string text = "error while parsing: " + message + "\n";
    const FragmentState& s = S();
    if (s.has_origin) {
        const FragmentOrigin& o = s.origin;
        if (o.file.empty()) {
            text += "  in " + o.what + "\n";
        } else {
            // Lines run on through all fragments: the scanner's line less the
            // one the fragment began on is the line within the fragment.
            const std::uint32_t within = s.parsing ? scanner().line() - s.first_line : 0;
            text += "  in " + o.file + ", line " + std::to_string(o.line + static_cast<int>(within)) + ": " + o.what +
                    "\n";
        }
    }
    // Without an origin only the message is given; an origin without a file name gives only its
    // description.
    throw Failure(EXIT_FAILURE_STATUS, text);
}

void cut_ref_param_names(IdentRec* params) {
    for (IdentRec* p = params; p; p = p->next_param) {
        if (p->mode != bpn2::BY_REFERENCE) continue;
        // Each reference parameter's name is cut at its last '@': "x@2" becomes "x", and names
        // without '@' stay as they are.
        const std::size_t at = p->name.rfind('@');
        if (at != std::string::npos) p->name.erase(at);
    }
}

std::uint32_t declaration_counter() { return S().declarations; }

void reset_fragments() {
    // Dropping the scanner restarts line counting with the next one; the variable counter and
    // result are cleared, and no origin is reported until the next parse.
    S().scanner.reset();
    S().declarations = 0;
    S().result = FragmentResult();
    S().has_origin = S().parsing = false;
}

}  // namespace autocast
