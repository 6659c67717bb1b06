// Program container, Api, propagation and search of the Veltra solver.
#include "veltra.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

namespace veltra {

void internal_error(const char* what, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: internal error: assertion '%s' failed\n", file, line, what);
    std::abort();
}

// -------------------------------------------------------------- Queue, Stack

void Queue::init(std::size_t n) {
    items_.reset(new Atom*[n + 1]);
    places_ = n + 1;
    top_ = bottom_ = 0;
}

void Queue::push(Atom* a) {
    items_[top_] = a;
    top_ = top_ + 1 == places_ ? 0 : top_ + 1;
    VELTRA_ASSERT(top_ != bottom_);
}

Atom* Queue::pop() {
    VELTRA_ASSERT(top_ != bottom_);
    Atom* a = items_[bottom_];
    bottom_ = bottom_ + 1 == places_ ? 0 : bottom_ + 1;
    return a;
}

void Stack::init(std::size_t n) {
    items_.reset(new Atom*[n]);
    capacity_ = n;
    top_ = 0;
}

void Stack::push(Atom* a) {
    VELTRA_ASSERT(top_ < capacity_);
    items_[top_++] = a;
}

Atom* Stack::pop() {
    VELTRA_ASSERT(top_ > 0);
    return items_[--top_];
}

// -------------------------------------------------------------------- Arena

void* Arena::allocate(std::size_t bytes, std::size_t align) {
    const std::size_t pad = reinterpret_cast<std::uintptr_t>(next_) % align;
    const std::size_t skip = pad ? align - pad : 0;
    if (!next_ || left_ < skip + bytes) {
        // Blocks grow from 4 KiB to 1 MiB, so that small programs stay small;
        // a larger request gets a block of its own.
        const std::size_t grown = std::size_t(4096) << std::min<std::size_t>(blocks_.size(), 8);
        const std::size_t size = std::max(bytes + align, grown);
        blocks_.emplace_back(new unsigned char[size]);
        next_ = blocks_.back().get();
        left_ = size;
        return allocate(bytes, align);
    }
    unsigned char* p = next_ + skip;
    next_ = p + bytes;
    left_ -= skip + bytes;
    return p;
}

// ------------------------------------------------------------------ Program

Program::~Program() {
    for (Rule* r : rules) r->~Rule();
    for (Atom* a : atoms) a->~Atom();
}

Atom* Program::make_atom() {
    void* m = atom_arena_.allocate(sizeof(Atom), alignof(Atom));
    Atom* a = new (m) Atom(static_cast<std::uint32_t>(atoms.size()));
    atoms.push_back(a);
    return a;
}

void Program::set_name(Atom* a, const char* name) {
    if (names_.size() <= a->index) names_.resize(std::size_t(a->index) + 1);
    std::unique_ptr<char[]>& slot = names_[a->index];
    if (name) {
        const std::size_t n = std::strlen(name);
        slot = std::make_unique<char[]>(n + 1);
        std::memcpy(slot.get(), name, n + 1);
    } else {
        slot.reset();
    }
    a->name = slot.get();
}

Rule* Program::make_rule(RuleKind kind, const std::vector<Atom*>& heads, const std::vector<Atom*>& pos,
                         const std::vector<Atom*>& neg, std::int64_t bound) {
    // The rule and its atom array side by side.
    const std::size_t n = (kind == RuleKind::choice ? heads.size() : 0) + pos.size() + neg.size();
    std::size_t object = 0, align = alignof(Atom*);
    switch (kind) {
    case RuleKind::basic:
        object = sizeof(BasicRule);
        align = std::max(align, alignof(BasicRule));
        break;
    case RuleKind::constraint:
        object = sizeof(ConstraintRule);
        align = std::max(align, alignof(ConstraintRule));
        break;
    case RuleKind::choice:
        object = sizeof(ChoiceRule);
        align = std::max(align, alignof(ChoiceRule));
        break;
    }
    object = (object + alignof(Atom*) - 1) / alignof(Atom*) * alignof(Atom*);
    unsigned char* m = static_cast<unsigned char*>(rule_arena_.allocate(object + n * sizeof(Atom*), align));
    Atom** storage = reinterpret_cast<Atom**>(m + object);
    Rule* r = nullptr;
    switch (kind) {
    case RuleKind::basic: r = new (m) BasicRule(storage, heads[0], pos, neg); break;
    case RuleKind::constraint: r = new (m) ConstraintRule(storage, heads[0], pos, neg, bound); break;
    case RuleKind::choice: r = new (m) ChoiceRule(storage, heads, pos, neg); break;
    }
    rules.push_back(r);
    return r;
}

void Program::register_rules() {
    std::size_t total = 0;
    for (Atom* a : atoms) total += std::size_t(a->head_count) + a->neg_count + a->pos_count;
    occurrences_.reset(new Rule*[total]);  // every place is filled below
    std::vector<std::uint32_t> fill(3 * atoms.size());
    std::size_t at = 0;
    for (Atom* a : atoms) {
        a->occ = occurrences_.get() + at;
        at += std::size_t(a->head_count) + a->neg_count + a->pos_count;
        fill[3 * a->index] = 0;
        fill[3 * a->index + 1] = a->neg_count;
        fill[3 * a->index + 2] = a->pos_count;
        a->pos_counted = a->pos_count;
    }
    for (Rule* r : rules) {
        r->register_occurrences(fill.data());
        if (!r->is_inactive())
            for (std::size_t i = 0; i < r->head_size(); ++i) r->head(i)->active_heads++;
    }
}

// Once a conflict is found the value queue is dropped unread, so nothing
// more needs to enter it.
void Program::queue_true(Atom* a) {
    if (queue_conflict || a->is_true || a->queued_true) return;
    if (a->is_false || a->queued_false) {
        queue_conflict = true;
        return;
    }
    a->queued_true = true;
    value_queue.push(a);
}

void Program::queue_false(Atom* a) {
    if (queue_conflict || a->is_false || a->queued_false) return;
    if (a->is_true || a->queued_true) {
        queue_conflict = true;
        return;
    }
    a->queued_false = true;
    value_queue.push(a);
}

void Program::queue_upper(Atom* a) {
    if (a->queued_upper || !a->in_loop) return;
    a->queued_upper = true;
    upper_queue.push(a);
}

void Program::support(Rule* r, Atom* h) {
    if (h->in_upper || h->is_false) return;
    h->in_upper = true;
    h->source = r;
    upper_work.push_back(h);
}

void Program::check_single_support(Atom* h) {
    if (!h->is_true || h->active_heads != 1) return;
    for (auto it = h->heads_begin(); it != h->heads_end(); ++it)
        if (!(*it)->is_inactive()) {
            (*it)->force_body_true(*this);
            return;
        }
}

void Program::print(std::FILE* out) const {
    for (const Rule* r : rules)
        if (!r->is_inactive()) r->print(out);
    bool any = false;
    for (const Atom* a : atoms) {
        if (!a->must_true && !a->must_false) continue;
        std::fprintf(out, "%s", any ? ", " : "compute { ");
        any = true;
        if (a->must_true) std::fprintf(out, "%s", a->display_name());
        if (a->must_false) std::fprintf(out, "%snot %s", a->must_true ? ", " : "", a->display_name());
    }
    if (any) std::fprintf(out, " }\n");
}

// ---------------------------------------------------------------------- Api

Api::Api(Veltra& solver) : solver_(solver), program_(solver.program) {
    head_.reserve(32);
    pos_.reserve(32);
    neg_.reserve(32);
}

Atom* Api::new_atom() { return program_.make_atom(); }

void Api::set_name(Atom* a, const char* name) {
    VELTRA_ASSERT(a);
    program_.set_name(a, name);
}

void Api::set_compute(Atom* a, bool value) {
    VELTRA_ASSERT(a);
    if (value)
        a->must_true = true;
    else
        a->must_false = true;
}

void Api::reset_compute(Atom* a, bool value) {
    VELTRA_ASSERT(a);
    if (value)
        a->must_true = false;
    else
        a->must_false = false;
}

void Api::begin_rule(RuleKind kind) {
    kind_ = kind;
    head_.clear();
    pos_.clear();
    neg_.clear();
    atleast_ = 0;
}

void Api::add_head(Atom* a) {
    VELTRA_ASSERT(a);
    head_.push_back(a);
}

void Api::add_body(Atom* a, bool positive) {
    VELTRA_ASSERT(a);
    (positive ? pos_ : neg_).push_back(a);
}

void Api::set_atleast(std::int64_t k) { atleast_ = k; }

void Api::end_rule() {
    if (kind_ == RuleKind::choice)
        VELTRA_ASSERT(!head_.empty());
    else
        VELTRA_ASSERT(head_.size() == 1);
    program_.make_rule(kind_, head_, pos_, neg_, atleast_);
    head_.clear();
    pos_.clear();
    neg_.clear();
    atleast_ = 0;
}

void Api::done() {
    program_.register_rules();
    solver_.init();
}

// ------------------------------------------------------------------- Veltra

void Veltra::init() {
    const std::size_t n = program.atoms.size();
    program.value_queue.init(n);
    program.upper_queue.init(n);
    program.upper_work.clear();
    program.upper_work.reserve(n);
    stack_.init(n);
    tested_.init(n);
    undecided_.clear();
    undecided_.reserve(n);
    list_pos_.assign(n, 0);
    retired_occ_.assign(n, 0);
    to_prune_.clear();
    score_false_.assign(n, -1);
    score_true_.assign(n, -1);
    for (Atom* a : program.atoms) {
        list_pos_[a->index] = static_cast<std::uint32_t>(undecided_.size());
        undecided_.push_back(a);
    }
    atomtop_ = static_cast<std::uint32_t>(n);
    compacted_height_ = 0;
    fixed_height_ = 0;
    regrown_.clear();
    decided_pos_.clear();
    log_.clear();
    log_.reserve(n);
    collected_.clear();
    collected_.reserve(n);
    initialised_ = true;
}

// Only atoms on positive loops are ever queued for the upper closure; the
// support of any other atom is settled by its count of active rules.
void Veltra::log_atom(Atom* a) {
    if (a->logged || !a->in_loop) return;
    a->logged = true;
    log_.push_back(a);
}

// The occurrence ranges of an atom, read once: the rules called while
// walking them never move occurrences.
struct Veltra::Ranges {
    explicit Ranges(const Atom* a)
        : heads(a->heads_begin()), neg(a->neg_begin()), pos(a->pos_begin()),
          pos_upper_end(a->pos_upper_end()), pos_end(a->pos_end()) {}
    Rule* const* heads;   // heads end where neg begins
    Rule* const* neg;     // ends where pos begins
    Rule* const* pos;
    Rule* const* pos_upper_end;
    Rule* const* pos_end;
};

// A body literal of each rule in [begin, end) became false through a:
// rules without a blocker hear of it, and a blocks those it makes inactive.
static inline void literals_false(Program& p, Atom* a, Rule* const* begin, Rule* const* end, bool free) {
    for (auto it = begin; it != end; ++it) {
        Rule* r = *it;
        if (r->blocker) continue;
        r->literal_false(p, free);
        if (r->blocks) r->blocker = a;
    }
}

// Undoes literals_false, walking back.
static inline void undo_literals_false(const Atom* a, Rule* const* begin, Rule* const* end, bool free) {
    for (auto it = end; it != begin;) {
        Rule* r = *--it;
        if (r->blocks) {
            if (r->blocker != a) continue;
            r->blocker = nullptr;
        }
        r->undo_literal_false(free);
    }
}

static inline void literals_true(Program& p, Rule* const* begin, Rule* const* end, bool neg) {
    for (auto it = begin; it != end; ++it)
        if (!(*it)->blocker) (*it)->literal_true(p, neg);
}

static inline void undo_literals_true(Rule* const* begin, Rule* const* end, bool neg) {
    for (auto it = end; it != begin;) {
        Rule* r = *--it;
        if (!r->blocker) r->undo_literal_true(neg);
    }
}

void Veltra::set_true(Atom* a) {
    Program& p = program;
    a->is_true = true;
    stack_.push(a);
    const Ranges o(a);
    literals_false(p, a, o.neg, o.pos, true);
    literals_true(p, o.pos, o.pos_end, false);
    if (a->active_heads == 0)
        p.queue_conflict = true;  // nothing can support it
    else
        p.check_single_support(a);
}

void Veltra::set_false(Atom* a) {
    Program& p = program;
    a->is_false = true;
    stack_.push(a);
    const Ranges o(a);
    if (a->in_upper) {
        a->in_upper = false;
        a->source = nullptr;
        for (auto it = o.pos; it != o.pos_upper_end; ++it) (*it)->undo_upper_literal_true(p);
    }
    a->source = nullptr;
    literals_false(p, a, o.pos, o.pos_upper_end, false);
    literals_false(p, a, o.pos_upper_end, o.pos_end, true);
    literals_true(p, o.neg, o.pos, true);
    // Every active rule with this head may force its last literal (an
    // inactive rule does nothing).
    for (auto it = o.heads; it != o.neg; ++it)
        if (!(*it)->blocker) (*it)->force_last_literal_false(p);
}

// The reports of set_true and set_false taken back in the opposite order,
// so that each rule is in the state it was in right after the report: a
// rule that had a blocker then has it now.
void Veltra::undo(Atom* a) {
    const Ranges o(a);
    if (a->is_true) {
        a->is_true = false;
        undo_literals_true(o.pos, o.pos_end, false);
        undo_literals_false(a, o.neg, o.pos, true);
    } else if (a->is_false) {
        a->is_false = false;
        undo_literals_true(o.neg, o.pos, true);
        undo_literals_false(a, o.pos_upper_end, o.pos_end, true);
        undo_literals_false(a, o.pos, o.pos_upper_end, false);
    }
    // An atom back outside the upper closure must look for support again.
    if (!a->in_upper) log_atom(a);
}

void Veltra::unwind_to(std::size_t height) {
    while (stack_.size() > height) {
        Atom* a = stack_.pop();
        if (a->choice) {
            a->choice = false;
            --choices_on_stack_;
        }
        undo(a);
    }
    compacted_height_ = std::min(compacted_height_, stack_.size());
}

// After a conflict: drop the queued values; atoms waiting for the upper
// closure keep waiting (through the log), since their support is in doubt.
void Veltra::conflict_cleanup() {
    Program& p = program;
    while (!p.value_queue.empty()) {
        Atom* a = p.value_queue.pop();
        a->queued_true = a->queued_false = false;
    }
    while (!p.upper_queue.empty()) {
        Atom* a = p.upper_queue.pop();
        a->queued_upper = false;
        log_atom(a);
    }
    for (Atom* a : p.upper_work) log_atom(a);
    p.upper_work.clear();
    p.queue_conflict = false;
}

// Every logged atom that is not false is checked by the next upper-closure pass.
void Veltra::requeue_logged() {
    for (Atom* a : log_) {
        a->logged = false;
        if (!a->is_false) program.queue_upper(a);
    }
    log_.clear();
}

bool Veltra::process_upper() {
    Program& p = program;
    collected_.clear();
    while (!p.upper_queue.empty()) {
        Atom* a = p.upper_queue.pop();
        a->queued_upper = false;
        if (a->is_false) continue;
        log_atom(a);  // until the pass ends well, its support is in doubt
        if (a->in_upper) {
            a->in_upper = false;
            a->source = nullptr;
            for (auto it = a->pos_begin(); it != a->pos_upper_end(); ++it)
                (*it)->undo_upper_literal_true(p);
        }
        if (!a->collected) {
            a->collected = true;
            collected_.push_back(a);
        }
    }
    // Support again whatever still has a rule whose positive body lies in
    // the upper closure, and everything that this brings back.
    auto& work = p.upper_work;
    for (Atom* a : collected_) {
        if (a->in_upper || a->is_false || a->active_heads == 0) continue;
        for (auto it = a->heads_begin(); it != a->heads_end(); ++it)
            if ((*it)->is_upper_active()) {
                p.support(*it, a);
                break;
            }
        while (!work.empty()) {
            Atom* x = work.back();
            work.pop_back();
            for (auto it = x->pos_begin(); it != x->pos_upper_end(); ++it) (*it)->upper_literal_true(p);
        }
    }
    // What is left outside is unfounded.
    bool ok = true;
    for (Atom* a : collected_) {
        a->collected = false;
        if (a->in_upper || a->is_false) continue;
        if (a->is_true)
            ok = false;
        else
            p.queue_false(a);
    }
    collected_.clear();
    return ok;
}

bool Veltra::expand() {
    Program& p = program;
    for (;;) {
        if (p.queue_conflict) {
            conflict_cleanup();
            return false;
        }
        if (!p.value_queue.empty()) {
            Atom* a = p.value_queue.pop();
            if (a->queued_true) {
                a->queued_true = false;
                if (a->is_false) {
                    p.queue_conflict = true;
                    continue;
                }
                if (!a->is_true) set_true(a);
            } else if (a->queued_false) {
                a->queued_false = false;
                if (a->is_true) {
                    p.queue_conflict = true;
                    continue;
                }
                if (!a->is_false) set_false(a);
            }
            continue;
        }
        if (!p.upper_queue.empty()) {
            if (!process_upper()) {
                conflict_cleanup();
                return false;
            }
            continue;
        }
        break;
    }
    // At a fixpoint every atom that is not false is in the upper closure.
    for (Atom* a : log_) a->logged = false;
    log_.clear();
    return true;
}

bool Veltra::setup() {
    Program& p = program;
    for (Rule* r : p.rules) r->fire_initial(p);
    // First upper closure, from scratch.
    auto& work = p.upper_work;
    for (Rule* r : p.rules)
        if (r->is_upper_active())
            for (std::size_t i = 0; i < r->head_size(); ++i) p.support(r, r->head(i));
    while (!work.empty()) {
        Atom* x = work.back();
        work.pop_back();
        for (auto it = x->pos_begin(); it != x->pos_upper_end(); ++it) (*it)->upper_literal_true(p);
    }
    for (Atom* a : p.atoms)
        if (!a->in_upper) {
            if (a->queued_true) {
                conflict_cleanup();
                return false;
            }
            if (!a->is_false) set_false(a);
        }
    const std::size_t unfounded = stack_.size();
    bool ok = expand();
    if (ok) {
        for (Atom* x : p.atoms) {
            if (x->must_false) {
                if (x->is_true) {
                    ok = false;
                    break;
                }
                if (!x->is_false) {
                    p.queue_false(x);
                }
            }
            if (x->must_true) {
                if (x->is_false) {
                    ok = false;
                    break;
                }
                if (!x->is_true) p.queue_true(x);
            }
        }
        if (ok)
            ok = expand();
        else
            conflict_cleanup();
    }
    stats_.truth_assignments += static_cast<std::int64_t>(stack_.size() - unfounded);
    if (!ok) return false;
    stats_.truth_assignments -= 1;
    reduce_loops();
    for (Atom* a : p.atoms) {
        a->tested_true = a->tested_false = false;
        a->on_tested = false;
    }
    return true;
}

// Loop reduction: a rule keeps a positive body atom in its upper-closure
// count only when the atom lies on a positive loop through one of the rule's
// heads.  Atoms on no positive loop need no support tracking at all: they
// are unfounded exactly when none of their rules is active.
void Veltra::reduce_loops() {
    struct Frame {
        Atom* atom;
        std::size_t occ;
        std::size_t head;
    };
    auto& atoms = program.atoms;
    scc_.assign(atoms.size(), SccMark{});
    std::uint32_t index = 0;
    std::vector<Atom*> comp;
    std::vector<Frame> dfs;
    comp.reserve(atoms.size());
    dfs.reserve(atoms.size());
    auto visit = [&](Atom* b) {
        scc_[b->index].index = scc_[b->index].low = ++index;
        scc_[b->index].on_stack = true;
        comp.push_back(b);
        dfs.push_back(Frame{b, 0, 0});
    };
    for (Atom* root : atoms) {
        if (scc_[root->index].index != 0) continue;
        visit(root);
        while (!dfs.empty()) {
            Frame& f = dfs.back();
            Atom* a = f.atom;
            bool descended = false;
            while (f.occ < a->pos_count) {
                Rule* r = a->occ[std::size_t(a->head_count) + a->neg_count + f.occ];
                if (f.head >= r->head_size()) {
                    ++f.occ;
                    f.head = 0;
                    continue;
                }
                Atom* b = r->head(f.head++);
                if (scc_[b->index].index == 0) {
                    visit(b);
                    descended = true;
                    break;
                }
                const SccMark& mb = scc_[b->index];
                if (mb.on_stack) scc_[a->index].low = std::min(scc_[a->index].low, mb.index);
            }
            if (descended) continue;
            if (scc_[a->index].low == scc_[a->index].index) {
                std::size_t first = comp.size();
                do {
                    --first;
                } while (comp[first] != a);
                const bool big = comp.size() - first > 1;
                for (std::size_t q = first; q < comp.size(); ++q) {
                    scc_[comp[q]->index].on_stack = false;
                    scc_[comp[q]->index].low = scc_[a->index].index;  // names the component
                    comp[q]->in_loop = big;
                }
                comp.resize(first);
            }
            const std::uint32_t low = scc_[a->index].low;
            dfs.pop_back();
            if (!dfs.empty()) {
                SccMark& parent = scc_[dfs.back().atom->index];
                parent.low = std::min(parent.low, low);
            }
        }
    }
    // A positive self-loop is a loop too.
    for (Atom* b : atoms) {
        for (auto it = b->pos_begin(); it != b->pos_end() && !b->in_loop; ++it)
            for (std::size_t h = 0; h < (*it)->head_size(); ++h)
                if ((*it)->head(h) == b) b->in_loop = true;
    }
    // Partition every atom's positive occurrences: counted ones first.
    for (Atom* b : atoms) {
        Rule** pos = b->occ + b->head_count + b->neg_count;
        std::size_t keep = 0;
        for (std::size_t i = 0; i < b->pos_count; ++i) {
            Rule* r = pos[i];
            // An atom on no loop shares its component with no head.
            bool counted = false;
            for (std::size_t h = 0; b->in_loop && h < r->head_size() && !counted; ++h)
                counted = scc_[r->head(h)->index].low == scc_[b->index].low;
            if (counted) {
                std::swap(pos[keep], pos[i]);
                ++keep;
            } else {
                r->uncount_upper_literal(b);
            }
        }
        b->pos_counted = static_cast<std::uint32_t>(keep);
    }
    scc_.clear();
    scc_.shrink_to_fit();
}

void Veltra::remove_atom(std::uint32_t pos) {
    VELTRA_ASSERT(atomtop_ > 0 && "atomtop");
    Atom* a = undecided_[pos];
    Atom* last = undecided_[atomtop_ - 1];
    undecided_[pos] = last;
    list_pos_[last->index] = pos;
    undecided_[atomtop_ - 1] = a;
    list_pos_[a->index] = atomtop_ - 1;
    --atomtop_;
}

// Swaps every decided atom out of the front part of the undecided list,
// with the same result as a scan from the front that removes each decided
// atom it meets (the last atom takes its place and is looked at next).  The
// work is in the number of atoms decided since the last compaction, not in
// the length of the list.
void Veltra::compact_undecided() {
    decided_pos_.clear();
    auto note = [&](Atom* a) {
        if (a->decided() && list_pos_[a->index] < atomtop_) decided_pos_.push_back(list_pos_[a->index]);
    };
    for (std::size_t i = compacted_height_; i < stack_.size(); ++i) note(stack_.at(i));
    for (Atom* a : regrown_) note(a);
    regrown_.clear();
    compacted_height_ = stack_.size();
    if (decided_pos_.empty()) return;
    std::sort(decided_pos_.begin(), decided_pos_.end());
    decided_pos_.erase(std::unique(decided_pos_.begin(), decided_pos_.end()), decided_pos_.end());
    // lo: the lowest decided position left; hi: the highest.  A decided atom
    // swapped in from the end keeps its position in the list of positions.
    std::size_t lo = 0, hi = decided_pos_.size();
    while (lo < hi) {
        const std::uint32_t p = decided_pos_[lo];
        const bool last_decided = decided_pos_[hi - 1] == atomtop_ - 1;
        remove_atom(p);
        if (last_decided)
            --hi;  // the atom now at p is decided too (or p was the last)
        else
            ++lo;
    }
}

void Veltra::choose(Atom* a, bool value) {
    stats_.choice_points++;
    stats_.picked++;
    remove_atom(list_pos_[a->index]);
    a->choice = true;
    ++choices_on_stack_;
    // The choice mark goes with the atom's place on the stack.
    set_value(a, value);
}

void Veltra::backtrack() {
    if (choices_on_stack_ == 0) {
        no_choice_left_ = true;
        return;
    }
    Atom* c = nullptr;
    while (!stack_.empty()) {
        Atom* a = stack_.pop();
        if (a->choice) {
            c = a;
            break;
        }
        undo(a);
    }
    VELTRA_ASSERT(c);
    c->choice = false;
    --choices_on_stack_;
    const bool value = c->is_true;
    undo(c);
    compacted_height_ = std::min(compacted_height_, stack_.size());
    // The atoms that come back into the front part of the list may still be
    // decided (by propagation before the choice); the next compaction looks
    // at them.
    const std::uint32_t top = std::max(atomtop_, list_pos_[c->index] + 1);
    for (std::uint32_t i = atomtop_; i < top; ++i)
        if (undecided_[i]->decided()) regrown_.push_back(undecided_[i]);
    atomtop_ = top;
    requeue_logged();
    set_value(c, !value);
}

void Veltra::clear_tested() {
    while (!tested_.empty()) {
        Atom* a = tested_.pop();
        a->tested_true = a->tested_false = false;
        a->on_tested = false;
    }
}

std::int64_t Veltra::test(Atom* a, bool value) {
    const std::size_t height = stack_.size();
    stats_.picked++;
    set_value(a, value);
    const bool ok = expand();
    stats_.truth_assignments += static_cast<std::int64_t>(stack_.size() - height) + 1;
    if (!ok) {
        stats_.forced++;
        unwind_to(height);
        requeue_logged();
        set_value(a, !value);
        return -1;
    }
    std::int64_t score = 0;
    for (std::size_t i = height; i < stack_.size(); ++i) {
        Atom* x = stack_.at(i);
        if (x->candidate) ++score;
        if (x->is_true)
            x->tested_true = true;
        else
            x->tested_false = true;
        if (!x->on_tested) {
            x->on_tested = true;
            tested_.push(x);
        }
    }
    unwind_to(height);
    requeue_logged();
    return score;
}

// With no choice on the stack, what is decided now stays decided.  A basic
// or choice rule with a body literal that is false for good can never act
// again: its counters only move back and forth with every test that touches
// its atoms.  Such a rule is retired, and leaves the occurrence lists of its
// atoms (those lists are walked by every assignment and undo).
void Veltra::fix_base() {
    if (choices_on_stack_ != 0) return;
    for (std::size_t i = fixed_height_; i < stack_.size(); ++i) {
        Atom* a = stack_.at(i);
        a->fixed = true;
        // True: its negative occurrences lose a literal; false: its positive ones.
        Rule* const* begin = a->is_true ? a->neg_begin() : a->pos_begin();
        Rule* const* end = a->is_true ? a->neg_end() : a->pos_end();
        for (auto it = begin; it != end; ++it) retire(*it);
    }
    fixed_height_ = stack_.size();
    for (Atom* x : to_prune_) prune_occurrences(x);
    to_prune_.clear();
}

void Veltra::retire(Rule* r) {
    if (r->retired || !r->blocks) return;
    r->retired = true;
    auto note = [this](Atom* x) {
        std::uint32_t& n = retired_occ_[x->index];
        const std::uint32_t total = x->head_count + x->neg_count + x->pos_count;
        // A list is rewritten once a quarter of it is retired: the work
        // of rewriting is paid for by the entries it removes.
        if (++n * 4 >= total && n * 4 - 4 < total) to_prune_.push_back(x);
    };
    for (std::size_t i = 0; i < r->head_size(); ++i) note(r->head(i));
    for (std::size_t k = r->neg_begin(); k < r->size(); ++k) note(r->atoms()[k]);
}

// Drops the retired rules from the atom's occurrence ranges, keeping the
// order of the others (the order in which rules hear of an assignment is
// the order in which they queue their consequences).
void Veltra::prune_occurrences(Atom* x) {
    Rule** occ = x->occ;
    std::size_t out = 0, in = 0;
    auto keep = [&](std::uint32_t count) {
        const std::size_t first = out;
        for (const std::size_t end = in + count; in < end; ++in)
            if (!occ[in]->retired) occ[out++] = occ[in];
        return static_cast<std::uint32_t>(out - first);
    };
    const std::uint32_t pos_other = x->pos_count - x->pos_counted;
    x->head_count = keep(x->head_count);
    x->neg_count = keep(x->neg_count);
    x->pos_counted = keep(x->pos_counted);
    x->pos_count = x->pos_counted + keep(pos_other);
    retired_occ_[x->index] = 0;
}

Veltra::Pass Veltra::lookahead_pass() {
    fix_base();
    clear_tested();
    compact_undecided();
    best_ = nullptr;
    if (atomtop_ == 0) return Pass::nofix;
    if (start_ >= atomtop_) start_ = 0;
    std::int64_t best_min = -1, best_max = -1;
    const std::uint32_t top = atomtop_;
    for (std::uint32_t j = 0; j < top; ++j) {
        const std::uint32_t pos = (start_ + j) % top;
        Atom* a = undecided_[pos];
        if (a->decided()) continue;  // decided by a queued upper-closure pass
        bool tested_both = true;
        if (!a->tested_false) {
            const std::int64_t s = test(a, false);
            if (s < 0) {
                start_ = pos;
                remove_atom(pos);
                return Pass::fixed;
            }
            score_false_[a->index] = static_cast<std::int32_t>(s);
        } else {
            tested_both = false;
        }
        if (!a->tested_true) {
            const std::int64_t s = test(a, true);
            if (s < 0) {
                start_ = pos;
                remove_atom(pos);
                return Pass::fixed;
            }
            score_true_[a->index] = static_cast<std::int32_t>(s);
        } else {
            tested_both = false;
        }
        if (!tested_both) continue;
        const std::int64_t sf = score_false_[a->index], st = score_true_[a->index];
        const std::int64_t lo = std::min(sf, st);
        const std::int64_t hi = std::max(sf, st);
        if (lo > best_min || (lo == best_min && hi > best_max)) {
            best_ = a;
            best_min = lo;
            best_max = hi;
            best_value_ = sf < st;
        }
    }
    return Pass::nofix;
}

// Choice candidates: atoms that a negative dependency inside their own
// strongly connected component, or an active choice rule, keeps open.  The
// dependency graph leads from a body atom to the heads of the active rules
// it occurs in; components are found with Tarjan's algorithm on an explicit
// stack.
void Veltra::compute_candidates() {
    struct Frame {
        Atom* atom;
        std::size_t occ;   // next body occurrence
        std::size_t head;  // next head of that rule
    };
    std::uint32_t index = 0;
    std::vector<Atom*> comp;
    comp.reserve(program.atoms.size());
    std::vector<Frame> dfs;
    dfs.reserve(program.atoms.size());
    scc_.assign(program.atoms.size(), SccMark{});
    std::int64_t stay = 0, removed = 0;
    auto visit = [&](Atom* b) {
        scc_[b->index].index = scc_[b->index].low = ++index;
        scc_[b->index].on_stack = true;
        comp.push_back(b);
        dfs.push_back(Frame{b, 0, 0});
    };
    for (std::uint32_t i = 0; i < atomtop_; ++i) {
        Atom* root = undecided_[i];
        if (root->decided() || scc_[root->index].index != 0) continue;
        visit(root);
        while (!dfs.empty()) {
            Frame& f = dfs.back();
            Atom* a = f.atom;
            const std::size_t body = std::size_t(a->neg_count) + a->pos_count;
            bool descended = false;
            while (f.occ < body) {
                Rule* r = a->occ[a->head_count + f.occ];
                if (r->is_inactive() || f.head >= r->head_size()) {
                    ++f.occ;
                    f.head = 0;
                    continue;
                }
                Atom* b = r->head(f.head++);
                if (b->decided()) continue;
                if (scc_[b->index].index == 0) {
                    visit(b);
                    descended = true;
                    break;
                }
                const SccMark& mb = scc_[b->index];
                if (mb.on_stack) scc_[a->index].low = std::min(scc_[a->index].low, mb.index);
            }
            if (descended) continue;
            if (scc_[a->index].low == scc_[a->index].index) {
                const std::uint32_t id = scc_[a->index].index;
                std::size_t first = comp.size();
                do {
                    --first;
                } while (comp[first] != a);
                for (std::size_t q = first; q < comp.size(); ++q) {
                    scc_[comp[q]->index].on_stack = false;
                    scc_[comp[q]->index].low = id;
                }
                for (std::size_t q = first; q < comp.size(); ++q) {
                    Atom* m = comp[q];
                    if (!m->candidate) continue;
                    bool open = false;
                    for (auto it = m->heads_begin(); it != m->heads_end() && !open; ++it) {
                        Rule* r = *it;
                        if (r->is_inactive()) continue;
                        if (r->is_choice()) {
                            open = true;
                            break;
                        }
                        for (std::size_t k = r->neg_begin(); k < r->pos_begin(); ++k) {
                            const Atom* x = r->atoms()[k];
                            const SccMark& mx = scc_[x->index];
                            if (!x->decided() && !mx.on_stack && mx.index != 0 && mx.low == id) {
                                open = true;
                                break;
                            }
                        }
                    }
                    if (open) {
                        ++stay;
                    } else {
                        m->candidate = false;
                        ++removed;
                    }
                }
                comp.resize(first);
            }
            const std::uint32_t low = scc_[a->index].low;
            dfs.pop_back();
            if (!dfs.empty()) {
                Atom* parent = dfs.back().atom;
                scc_[parent->index].low = std::min(scc_[parent->index].low, low);
            }
        }
    }
    scc_.clear();
    scc_.shrink_to_fit();
    stats_.searchspace = stay;
    stats_.searchspace_removed = removed;
}

bool Veltra::find_model(bool lookahead) {
    VELTRA_ASSERT(initialised_);
    if (!setup_done_) {
        setup_done_ = true;
        if (!setup()) {
            conflict_ = true;
            return false;
        }
        if (lookahead) {
            for (;;) {
                if (lookahead_pass() != Pass::fixed) break;
                const std::size_t h = stack_.size();
                const bool ok = expand();
                stats_.truth_assignments += static_cast<std::int64_t>(stack_.size() - h) + 1;
                if (!ok) {
                    conflict_ = true;
                    return false;
                }
            }
            if (!all_decided()) {
                compute_candidates();
                // The best of the last pass is still undecided: the pass fixed nothing.
                Atom* a = best_;
                const bool value = best_value_;
                clear_tested();
                if (a && !a->decided()) choose(a, value);
            }
        }
    } else {
        if (conflict_ || no_choice_left_) return false;
        backtrack();
    }
    for (;;) {
        if (no_choice_left_) {
            stats_.wrong_choices--;
            return false;
        }
        const std::size_t h = stack_.size();
        const bool ok = expand();
        stats_.truth_assignments += static_cast<std::int64_t>(stack_.size() - h) + 1;
        if (!ok) {
            backtrack();
            stats_.wrong_choices++;
            continue;
        }
        if (all_decided()) {
            stats_.models++;
            return true;
        }
        if (!lookahead) {
            Atom* pick = nullptr;
            std::uint32_t i = 0;
            while (i < atomtop_) {
                Atom* a = undecided_[i];
                if (a->decided()) {
                    remove_atom(i);
                    continue;
                }
                if (a->candidate) {
                    pick = a;
                    break;
                }
                if (!pick) pick = a;
                ++i;
            }
            VELTRA_ASSERT(pick);
            choose(pick, false);
        } else {
            if (lookahead_pass() == Pass::fixed) continue;
            Atom* a = best_;
            VELTRA_ASSERT(a);
            choose(a, best_value_);
        }
    }
}

void Veltra::print_statistics(std::FILE* out) const {
    std::fprintf(out, "Number of choice points: %lld\n", static_cast<long long>(stats_.choice_points));
    std::fprintf(out, "Number of wrong choices: %lld\n", static_cast<long long>(stats_.wrong_choices));
    std::fprintf(out, "Number of atoms: %lld\n", static_cast<long long>(program.atoms.size()));
    std::fprintf(out, "Number of rules: %lld\n", static_cast<long long>(program.rules.size()));
    std::fprintf(out, "Number of picked atoms: %lld\n", static_cast<long long>(stats_.picked));
    std::fprintf(out, "Number of forced atoms: %lld\n", static_cast<long long>(stats_.forced));
    std::fprintf(out, "Number of truth assignments: %lld\n",
                 static_cast<long long>(stats_.truth_assignments));
    std::fprintf(out, "Size of searchspace (removed): %lld (%lld)\n",
                 static_cast<long long>(stats_.searchspace),
                 static_cast<long long>(stats_.searchspace_removed));
}

}  // namespace veltra
