/*
 * Sets up and solves model-checking questions on a net unfolding, using the unfolding's events as
 * the search variables. make_problem picks a class by mode, and its constructor selects a
 * generator member and a search member. read_input parses the mode's file into a marking, a place
 * list or a constraint system, and run_single or run_disjuncts then call the generator, which sets
 * constr, followed by the search over the shared store. Most generators write place markings over
 * event variables through add_place_tokens. A found assignment is saved in the store with its size
 * in best, and ExtractTrail orders it into the firing sequence kept in trail.
 */
#include "problems.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace vorga {

namespace {

// CPU time, not wall-clock time, since start.
double seconds_since(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// A generator sets disjunct to this to tell run_disjuncts there is no further disjunct.
constexpr std::uint32_t kNoMoreDisjuncts = UINT32_MAX;

// The number of compatible vectors explored below each state key whose
// subtree the search has finished without a solution.  Open addressing over
// a table that doubles up to a fixed size; once that is half full, nothing
// more is kept (what is kept is still found).
class SubtreeCounts {
public:
    // Probes linearly from the key's home slot until it reaches the key or an empty slot. An empty
    // slot has stored count 0, which is why counts are kept plus 1. The table is never more than
    // half full, so an empty slot exists and the loop ends.
    bool find(const VariableStore::StateKey& k, std::uint64_t& count) const {
        if (slots_.empty()) return false;
        for (std::size_t i = home(k);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[i];
            if (s.count == 0) return false;
            if (s.key == k) {
                count = s.count - 1;
                return true;
            }
        }
    }
    void insert(const VariableStore::StateKey& k, std::uint64_t count) {
        // Grows when one more key would pass half full: the first insert makes 1024 slots and
        // later ones double, so the size stays a power of two and masking with size - 1 acts as
        // the modulus. At 2^20 slots, new keys are dropped once half full.
        if (2 * (used_ + 1) > slots_.size()) {
            if (slots_.size() >= kMaxSlots) return;
            std::vector<Slot> old(std::max<std::size_t>(1024, 2 * slots_.size()));
            // After the swap, old holds the previous slots and slots_ the new zeroed ones, into
            // which every used slot is put again.
            old.swap(slots_);
            used_ = 0;
            for (const Slot& s : old)
                if (s.count) put(s.key, s.count);
        }
        // A key already present keeps its first count.
        put(k, count + 1);
    }

private:
    struct Slot {
        VariableStore::StateKey key;
        std::uint64_t count = 0;  // the subtree's count plus 1; 0 for an empty slot
    };
    static constexpr std::size_t kMaxSlots = std::size_t(1) << 20;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    // Mixes the key's a field with its weight times a fixed constant and keeps the low bits as the
    // slot index.
    std::size_t home(const VariableStore::StateKey& k) const {
        return static_cast<std::size_t>(k.a ^ (static_cast<std::uint64_t>(k.weight) * 0x9e3779b97f4a7c15ULL)) &
               (slots_.size() - 1);
    }
    void put(const VariableStore::StateKey& k, std::uint64_t stored) {
        std::size_t i = home(k);
        while (slots_[i].count != 0) {
            if (slots_[i].key == k) return;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {k, stored};
        ++used_;
    }
};

}  // namespace

// ---------------------------------------------------------------- mc_problem

mc_problem::mc_problem(const unfolding& u, const Settings& s)
    : unf(u), safe(s.safe), memory(s.memory), branching(s.branching), shortest(s.shortest) {
    // The store is set up and its cut-offs fixed before any generator runs.
    store.init_store(u);
    store.fix_cutoffs();
    // Subclass constructors may replace this choice.
    search = branching != 0 ? &mc_problem::BranchingSearch : &mc_problem::DepthFirstSearch;
}

mc_problem::~mc_problem() { store.free_store(); }

void mc_problem::report_generation() { std::printf("\ngenerating: %.2f sec.\n", gen_time); }

void mc_problem::report_solving() {
    std::printf("\nsolving: %.2f sec.\n%" PRIu64 " compatible vectors explored\n", solve_time, explored);
}

void mc_problem::report_disjunct_generation(double t) {
    std::printf("\ndisjunct %u: generating: %.2f sec.\n", disjunct, t);
}

void mc_problem::report_disjunct_solving(double t) {
    std::printf("\ndisjunct %u: solving: %.2f sec.\n", disjunct, t);
}

bool mc_problem::run_single() {
    // n_events + 1 is larger than any solution, so a best still above n_events after the search
    // means none was found.
    best = unf.n_events() + 1;
    gen_time = solve_time = 0;
    std::clock_t t0 = std::clock();
    (this->*generator)();
    gen_time = seconds_since(t0);
    report_generation();
    t0 = std::clock();
    (this->*search)();
    solve_time = seconds_since(t0);
    report_solving();
    if (best > unf.n_events()) return false;
    ExtractTrail();
    return true;
}

bool mc_problem::run_disjuncts() {
    disjunct = 0;
    best = unf.n_events() + 1;
    gen_time = solve_time = 0;
    for (;;) {
        std::clock_t t0 = std::clock();
        (this->*generator)();
        double g = seconds_since(t0);
        gen_time += g;
        // The generator marks the end by setting disjunct to kNoMoreDisjuncts, so its last call
        // leaves nothing to search; the time of that call is still counted.
        if (disjunct == kNoMoreDisjuncts) break;
        // disjunct is 0 during the first generator call and 1 while that system is searched.
        ++disjunct;
        report_disjunct_generation(g);
        // Each disjunct searches with the cut-off events fixed at 0.
        store.level = 1;
        store.fix_cutoffs();
        t0 = std::clock();
        (this->*search)();
        double sv = seconds_since(t0);
        solve_time += sv;
        report_disjunct_solving(sv);
        // Without shortest, the first solution ends the loop. With shortest, every disjunct is
        // searched and best is never reset, so later searches are cut at the size already found
        // and only a smaller solution replaces it.
        if (best <= unf.n_events() && !shortest) break;
    }
    report_generation();
    report_solving();
    if (best > unf.n_events()) return false;
    ExtractTrail();
    return true;
}

// Reuse of finished subtrees.  Below a level, the search does what the
// state at its entry (after the propagation) decides: the branches are the
// free variables in index order (in the plain search every variable before
// the level's first branch is fixed) or those the mask leaves (computed from
// the state); inclusion, propagation and the solution test give the same
// answers from the same assignment whatever the order of the work before.
// In deadlock checking, a part of the prefix that shares no condition with
// the rest and has no free event left is satisfied at such an entry (else
// the propagation would have failed) and takes part in nothing below, but
// for its share of the terminal inequality.  So two entries whose
// assignments differ only in such parts, with the same share, explore equal
// subtrees: the second takes the count of the first, which ended without a
// solution (one that ends with a solution ends the search).  Where the
// prefix falls into independent parts (a core and parts of their own beside
// it), the search would otherwise explore the core once per combination of
// the parts' choices.  Not with -t, whose cuts depend on the best solution
// so far.
bool mc_problem::search_impl(bool branching_search) {
    // One frame per level of the search, holding what a recursive search would keep on its call
    // stack.
    struct Frame {
        std::uint32_t level = 0;
        std::uint32_t next = 0;  // next variable to consider
        std::uint32_t cur = 0;   // variable of the branch being explored
        // Branching search only: set bits mark variables not branched on at this level.
        std::vector<std::uint8_t> mask;
        VariableStore::StateKey key;   // the state at the entry (with reuse)
        std::uint64_t explored_at = 0;  // explored at the entry
    };
    const std::uint32_t n = store.n_vars;
    std::vector<Frame> stack;
    SubtreeCounts counts;
    bool reuse = false;
    // Reuse needs the deadlock_constr form, the reuse_subtrees setting and shortest off.
    if (const auto* dl = dynamic_cast<const deadlock_constr*>(constr.get()); dl && reuse_subtrees && !shortest) {
        // weight[v] is variable v's coefficient in the terminal inequality, summed over its pos
        // and neg lists; the vector stays empty without a terminal row.
        std::vector<std::int64_t> weight;
        if (dl->terminal) {
            weight.assign(n, 0);
            for (const Term& t : dl->terminal->func.pos.items) weight[t.index] += t.coef;
            for (const Term& t : dl->terminal->func.neg.items) weight[t.index] += t.coef;
        }
        // With fewer than two parts that have a free event, no two entries
        // differ only in parts without one.
        reuse = store.keep_state_key(weight) >= 2;
        if (!reuse) store.drop_state_key();
    }
    // Drops the state key on every return once reuse is on, including returns from inside the
    // loop.
    struct KeyOff {
        bool on;
        ~KeyOff() {
            if (on) store.drop_state_key();
        }
    } key_off{reuse};
    enum class Entry { stop, cut, pushed };
    // Entering a level: the -t bound, the solution test, a finished equal
    // subtree, the branching mask.
    auto enter = [&]() {
        // With shortest, a state already using as many events as the best solution cannot lead to
        // a smaller one.
        if (shortest && store.ones >= best) return Entry::cut;
        bool ok = branching_search ? constr->holds() : constr->holds_active();
        // With shortest, a solution does not stop the search; the frame is still pushed, and later
        // states are cut by the bound above.
        if (ok) {
            store.save_solution();
            best = store.solution_size();
            if (!shortest) return Entry::stop;
        }
        Frame f;
        if (reuse) {
            f.key = store.state_key();
            std::uint64_t below = 0;
            // A finished subtree with an equal key had no solution, so this one has none either;
            // its count is added to explored as if it were searched.
            if (counts.find(f.key, below)) {
                explored += below;
                ++reused;
                return Entry::cut;
            }
            // On leaving the frame, explored minus this value is the count stored for the key.
            f.explored_at = explored;
        }
        f.level = store.level;
        // In the plain search every variable before the parent's branch is
        // fixed by now, so the scan can start behind it.
        if (!branching_search && !stack.empty()) f.next = stack.back().cur + 1;
        if (branching_search) {
            // n/8 + 1 bytes give one bit per variable, which the mask member fills for the current
            // state.
            f.mask.assign(n / 8 + 1, 0);
            const mask_slot_t fill = mask;
            (this->*fill)(f.mask);
        }
        stack.push_back(std::move(f));
        return Entry::pushed;
    };
    // Back in a frame after the branch on f.cur failed: undo it and keep the
    // variable at 0 for the rest of this frame.
    auto close_branch = [&](Frame& f) {
        // Undoing to f.level + 1 removes what the branch's include and propagation did.
        // exclude_event then fixes the variable at 0 at this frame's level, so the frame's own
        // undo removes that later too.
        store.undo(f.level + 1);
        constr->undo(f.level + 1);
        store.level = f.level;
        store.exclude_event(f.cur);
    };
    Entry first = enter();
    if (first == Entry::stop) return true;
    if (first == Entry::cut) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        std::uint32_t v = store.next_free(f.next);
        // In branching search, variables whose mask bit is set are passed over.
        if (branching_search)
            while (v < n && mask_bit(f.mask, v)) v = store.next_free(v + 1);
        // No variable is left, so this subtree is finished without a solution: its count is
        // recorded, the frame's level undone, and the parent's branch that led here is treated as
        // failed.
        if (v >= n) {
            if (reuse) counts.insert(f.key, explored - f.explored_at);
            std::uint32_t lvl = f.level;
            store.undo(lvl);
            constr->undo(lvl);
            stack.pop_back();
            if (stack.empty()) return false;
            close_branch(stack.back());
            continue;
        }
        f.next = v + 1;
        f.cur = v;
        // The branch's changes are made at the next level so close_branch can undo them alone.
        store.level = f.level + 1;
        if (store.include_event(v)) {
            ++explored;
            if (constr->propagate() != PROP_CONTRADICTION) {
                Entry r = enter();  // may reallocate the stack: f is not used after this
                if (r == Entry::stop) return true;
                if (r == Entry::pushed) continue;
            }
        }
        // Reached when the include or the propagation failed, or the entry was cut; stack.back()
        // is still frame f here.
        close_branch(stack.back());
    }
    // The result is also false in shortest mode after a solution was found, so callers read best
    // instead.
    return false;
}

// Replays the saved solution as a firing sequence. Conditions without a producer start marked, and
// the scan goes round the events, firing each chosen event whose preset conditions are all marked:
// it unmarks the preset, marks the postset and appends (event number from 1, transition) to trail.
// idle counts the checks since the last firing; after more than ne of them no chosen event can
// fire and the scan stops. The saved solution is cleared in place as events fire.
void mc_problem::ExtractTrail() {
    const std::uint32_t ne = unf.n_events(), nc = unf.n_conditions();
    std::vector<std::uint8_t> marked(nc, 0);
    for (std::uint32_t c = 0; c < nc; ++c) marked[c] = unf.conditions[c].producer == 0;
    std::vector<std::uint8_t>& sol = store.saved();
    std::uint32_t left = 0;
    for (std::uint32_t e = 0; e < ne; ++e) left += sol[e];
    trail.emplace();
    std::uint32_t i = 0, idle = 0;
    while (left > 0 && idle <= ne) {
        if (sol[i]) {
            const Event& ev = unf.events[i];
            // Condition numbers in presets and postsets start at 1, hence c - 1.
            bool ready = std::all_of(ev.preset.begin(), ev.preset.end(), [&](std::uint32_t c) { return marked[c - 1]; });
            if (ready) {
                trail->emplace_back(i + 1, ev.transition);
                sol[i] = 0;
                for (std::uint32_t c : ev.preset) marked[c - 1] = 0;
                for (std::uint32_t c : ev.postset) marked[c - 1] = 1;
                --left;
                idle = 0;
            } else {
                ++idle;
            }
        } else {
            ++idle;
        }
        i = i + 1 == ne ? 0 : i + 1;
    }
}

// Adds factor times the place's token count, as a linear function of the event variables. A
// condition's non-cut-off producer adds factor and each non-cut-off consumer subtracts it, while
// an initial condition's constant goes to the bound as -factor. A condition whose producer is a
// cut-off is left out together with its consumers. Example with factor -1: an initial condition
// consumed by event 3 adds 1 to the bound and +1 on event 3's variable, index 2.
void mc_problem::add_place_tokens(lin_constr& row, std::uint32_t place, std::int64_t factor) const {
    for (std::uint32_t c : unf.place_conditions[place]) {
        const Condition& cond = unf.conditions[c - 1];
        if (cond.producer) {
            if (unf.events[cond.producer - 1].cutoff) continue;
            row.func.add(cond.producer - 1, factor);
        } else {
            row.bound -= factor;
        }
        for (std::uint32_t f : cond.consumers)
            if (!unf.events[f - 1].cutoff) row.func.add(f - 1, -factor);
    }
}

// Density is monoms over rows times events, as a percentage, or 0 when there are no rows or
// events. Example: 10 rows, 50 events and 25 monoms give 5.00%.
void mc_problem::print_size(const constraint& sys, std::size_t rows) const {
    std::size_t mon = sys.size();
    double cells = static_cast<double>(rows) * unf.n_events();
    std::printf("\nsystem size: constraints: %zu; monoms: %zu; matrix density: %.2f%%\n", rows, mon,
                cells > 0 ? mon * 100.0 / cells : 0.0);
}

// ---------------------------------------------------------------- deadlock

deadlock_mc_problem::deadlock_mc_problem(const unfolding& u, const Settings& s)
    : mc_problem(u, s), internal(s.internal) {
    std::printf("\nDeadlock checking mode\n");
    using P = deadlock_mc_problem;
    auto slot = [](void (P::*g)()) { return static_cast<gen_slot_t>(g); };
    // gen_ddlk_nonlin stays unless memory is 1, or 2 with the safe flag.
    generator = slot(&P::gen_ddlk_nonlin);
    switch (memory) {
        case 1: generator = slot(&P::gen_ddlk_unsafe); break;
        case 2:
            if (safe) {
                generator = slot(&P::gen_ddlk_safe);
            } else {
                std::printf("\n-M2 is defined for safe nets only; -M4 is substituted instead\n");
                raise(1);
            }
            break;
        case 3:
            std::printf("\n-M3 is not implemented yet; -M4 is substituted instead\n");
            raise(1);
            break;
        default:
            if (memory >= 5) {
                std::printf("\n-M%d is not defined; -M4 is substituted instead\n", memory);
                raise(1);
            }
            break;
    }
    // Only branching 1 selects the branching search here; every other value uses the depth-first
    // search, with a warning for 2 and up.
    if (branching == 1) {
        search = &mc_problem::BranchingSearch;
    } else {
        if (branching >= 2) {
            std::printf("\n-!%d is not defined; -! is substituted instead\n", branching);
            raise(1);
        }
        search = &mc_problem::DepthFirstSearch;
    }
}

// Without a path nothing is read and terminals is left as it was.
void deadlock_mc_problem::read_input(const char* path) {
    if (!path) return;
    std::FILE* in = prefixfile::open_for_reading(path, false);
    if (!in) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path);
        raise(2);
        return;
    }
    terminal_places_parser p(in, unf);
    terminals = p.parse();
    // The error flag is read before fclose, since the stream cannot be queried afterwards.
    const bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path);
        raise(2);
        return;
    }
    // Whatever made the parse fail, the check goes on without the terminal
    // marking, with a warning.
    if (!terminals) {
        std::fprintf(stderr, "\n Warning: failure when parsing %s. Terminal markings will be considered as deadlocks\n",
                     path);
        raise(1);
    }
}

// Builds the row excluding the terminal marking, with bound exits - 1. Each token on an exit place
// ('x', kind 1) counts +1 and each token on another place -1, except unlisted places when internal
// is set. A marking with a token on each exit place and none on the counted others sums to exits
// and breaks the row; for example, two exit places both marked and nothing else give 2 > 1.
// Cut-off producers drop their condition, as in add_place_tokens.
std::shared_ptr<inequat> deadlock_mc_problem::not_terminal() {
    if (!terminals || terminals->empty()) {
        std::fprintf(stderr, "\n Warning: no terminal places in the net.\n");
        raise(1);
        return nullptr;
    }
    std::vector<int> kind(unf.n_places, 0);
    std::int64_t exits = 0;
    for (const auto& [place, k] : *terminals) {
        kind[place - 1] = k;
        if (k > 0) ++exits;
    }
    auto row = std::make_shared<inequat>();
    row->bound = exits - 1;
    for (const Condition& c : unf.conditions) {
        int k = kind[c.place - 1];
        std::int64_t sign = k > 0 ? 1 : -1;  // exit conditions count up, the others down
        // With internal set, places not in the list are left out of the row.
        if (k <= 0 && internal && k == 0) continue;
        if (c.producer && unf.events[c.producer - 1].cutoff) continue;
        if (c.producer)
            row->func.add(c.producer - 1, sign);
        else
            row->bound -= sign;
        for (std::uint32_t f : c.consumers)
            if (!unf.events[f - 1].cutoff) row->func.add(f - 1, -sign);
    }
    row->normalise();
    return row;
}

// Builds one row per event saying it is not enabled: the tokens on its preset conditions sum to at
// most |preset| - 1. Example: with two preset conditions, one of them initial, the bound goes from
// 1 to 0, and the other condition's producer gets +1 while each consumer gets -1.
void deadlock_mc_problem::gen_ddlk_unsafe() {
    auto sys = std::make_shared<lin_constr_system>();
    sys->members.reserve(100);
    for (const Event& e : unf.events) {
        auto row = std::make_shared<inequat_unsafe_ddlk>();
        row->bound = static_cast<std::int64_t>(e.preset.size()) - 1;
        for (std::uint32_t c : e.preset) {
            const Condition& cond = unf.conditions[c - 1];
            if (cond.producer)
                row->func.add(cond.producer - 1, 1);
            else
                row->bound -= 1;
            for (std::uint32_t f : cond.consumers)
                if (!unf.events[f - 1].cutoff) row->func.add(f - 1, -1);
        }
        row->normalise();
        sys->add(row);
    }
    // The terminal row is added only when a terminal list was read and not_terminal returns a row.
    if (terminals)
        if (auto t = not_terminal()) sys->add(t);
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Builds one row per transition instead of one per event. The preset conditions of all its events
// are summed once each, and the bound is the preset size of the last event seen for it, minus 1. A
// transition with no event gets no row, because its last entry stays 0 and conditions are numbered
// from 1.
void deadlock_mc_problem::gen_ddlk_safe() {
    auto sys = std::make_shared<lin_constr_system>();
    const std::uint32_t nt = unf.n_transitions;
    std::vector<std::shared_ptr<inequat_safe_ddlk>> rows(nt);
    std::vector<std::uint32_t> last(nt, 0);
    std::vector<std::size_t> presize(nt, 0);
    for (auto& r : rows) {
        r = std::make_shared<inequat_safe_ddlk>();
        r->bound = -1;
    }
    for (std::uint32_t c = 1; c <= unf.n_conditions(); ++c) {
        const Condition& cond = unf.conditions[c - 1];
        for (std::uint32_t f : cond.consumers) {
            std::uint32_t t = unf.events[f - 1].transition - 1;
            // A condition consumed by several events of one transition is added only once;
            // conditions are visited in increasing order, so last[t] == c holds only for such
            // repeats.
            if (last[t] == c) continue;
            last[t] = c;
            presize[t] = unf.events[f - 1].preset.size();
            inequat_safe_ddlk& row = *rows[t];
            if (cond.producer)
                row.func.add(cond.producer - 1, 1);
            else
                row.bound -= 1;
            for (std::uint32_t g : cond.consumers)
                if (!unf.events[g - 1].cutoff) row.func.add(g - 1, -1);
        }
    }
    for (std::uint32_t t = 0; t < nt; ++t)
        if (last[t] != 0) {
            rows[t]->bound += static_cast<std::int64_t>(presize[t]);
            rows[t]->normalise();
            sys->add(rows[t]);
        }
    if (terminals)
        if (auto t = not_terminal()) sys->add(t);
    print_size(*sys, sys->members.size());
    constr = sys;
}

void deadlock_mc_problem::gen_ddlk_nonlin() {
    std::shared_ptr<inequat> term;
    if (terminals) term = not_terminal();
    constr = std::make_shared<deadlock_constr>(unf, term);
    store.count_live_consumers();
}

// ---------------------------------------------------------------- reachability

void simple_reachability_problem::read_input(const char* path) {
    // A missing path fails like a file that cannot be opened, with an empty name in the message.
    std::FILE* in = path ? prefixfile::open_for_reading(path, false) : nullptr;
    if (!in) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path ? path : "");
        raise(2);
        return;
    }
    coef_list_unf_parser p(in, unf);
    std::optional<PlaceList> list = p.parse();
    const bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path);
        raise(2);
        return;
    }
    if (!list) {
        std::fprintf(stderr, "\nError: incorrect syntax of %s\n", path);
        raise(2);
        return;
    }
    // marking holds the places sorted by index with their summed counts, zero counts dropped.
    marking = std::move(*list);
}

// With the safe flag, a count of 2 or more makes the system the single equation 0 = -1 (no terms,
// bound -1), which no assignment meets. The true result tells the generator to stop.
bool simple_reachability_problem::unsafe_marking_check() {
    for (const Term& t : marking)
        if (t.coef >= 2) {
            std::fprintf(stderr, "\n Warning: unsafe marking is specified for a safe system\n");
            raise(1);
            auto sys = std::make_shared<lin_constr_system>();
            auto row = std::make_shared<equat>();
            row->bound = -1;
            sys->add(row);
            constr = sys;
            return true;
        }
    return false;
}

reachability_problem::reachability_problem(const unfolding& u, const Settings& s)
    : simple_reachability_problem(u, s) {
    std::printf("\nReachability checking mode\n");
    using P = reachability_problem;
    auto slot = [](void (P::*g)()) { return static_cast<gen_slot_t>(g); };
    // gen_reach_m2 is the default; memory 1 gives gen_reach_m1, and memory 0 or 3 with the safe
    // flag gives the safe form.
    generator = slot(&P::gen_reach_m2);
    switch (memory) {
        case 0:
            if (safe) generator = slot(&P::gen_reach_safe);
            break;
        case 1: generator = slot(&P::gen_reach_m1); break;
        case 3:
            if (safe) {
                generator = slot(&P::gen_reach_safe);
            } else {
                std::printf("\n-M3 is defined for safe nets only; -M2 is substituted instead\n");
                raise(1);
            }
            break;
        default:
            if (memory >= 4) {
                std::printf("\n-M%d is not defined; -M2 is substituted instead\n", memory);
                raise(1);
            }
            break;
    }
}

// Builds one equation per place, -M(s) = -want(s), with M built by add_place_tokens. Example:
// place s initially marked, consumed only by event 3, with want 0, gives bound 0 + 1 = 1 and +1 on
// event 3's variable, so event 3 must occur.
void reachability_problem::gen_reach_m1() {
    if (safe && unsafe_marking_check()) return;
    auto sys = std::make_shared<lin_constr_system>();
    std::vector<std::int64_t> want(unf.n_places, 0);
    for (const Term& t : marking) want[t.index - 1] = t.coef;
    for (std::uint32_t s = 1; s <= unf.n_places; ++s) {
        auto row = std::make_shared<equat>();
        row->bound = -want[s - 1];
        add_place_tokens(*row, s, -1);
        sys->add(row);
    }
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Builds one equation for all unlisted places together plus one per listed place, so the system
// has |marking| + 1 rows instead of one per place.
void reachability_problem::gen_reach_m2() {
    if (safe && unsafe_marking_check()) return;
    auto sys = std::make_shared<lin_constr_system>();
    std::vector<std::uint8_t> listed(unf.n_places, 0);
    for (const Term& t : marking) listed[t.index - 1] = 1;
    auto zero = std::make_shared<equat>();
    for (std::uint32_t s = 1; s <= unf.n_places; ++s)
        if (!listed[s - 1]) add_place_tokens(*zero, s, -1);
    sys->add(zero);
    for (const Term& t : marking) {
        auto row = std::make_shared<equat>();
        row->bound = -t.coef;
        add_place_tokens(*row, t.index, -1);
        sys->add(row);
    }
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Builds two equations whatever the number of places: one for the unlisted places together, and
// one for the listed places with bound -|marking|, so that they hold |marking| tokens in total.
void reachability_problem::gen_reach_safe() {
    if (unsafe_marking_check()) return;
    auto sys = std::make_shared<lin_constr_system>();
    std::vector<std::uint8_t> listed(unf.n_places, 0);
    for (const Term& t : marking) listed[t.index - 1] = 1;
    auto zero = std::make_shared<equat>();
    auto full = std::make_shared<equat>();
    full->bound = -static_cast<std::int64_t>(marking.size());
    for (std::uint32_t s = 1; s <= unf.n_places; ++s) add_place_tokens(listed[s - 1] ? *full : *zero, s, -1);
    sys->add(zero);
    sys->add(full);
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

coverability_problem::coverability_problem(const unfolding& u, const Settings& s)
    : simple_reachability_problem(u, s) {
    std::printf("\nCoverability checking mode\n");
    using P = coverability_problem;
    auto slot = [](void (P::*g)()) { return static_cast<gen_slot_t>(g); };
    // gen_cover_m1 is the default; memory 0 or 2 with the safe flag gives the safe form.
    generator = slot(&P::gen_cover_m1);
    switch (memory) {
        case 0:
            if (safe) generator = slot(&P::gen_cover_safe);
            break;
        case 2:
            if (safe) {
                generator = slot(&P::gen_cover_safe);
            } else {
                std::printf("\n-M2 is defined for safe nets only; -M1 is substituted instead\n");
                raise(1);
            }
            break;
        default:
            if (memory >= 3) {
                std::printf("\n-M%d is not defined; -M1 is substituted instead\n", memory);
                raise(1);
            }
            break;
    }
}

// Builds one inequality per listed place, -M(p) <= -want, so the place holds at least want tokens;
// unlisted places are not constrained.
void coverability_problem::gen_cover_m1() {
    if (safe && unsafe_marking_check()) return;
    auto sys = std::make_shared<lin_constr_system>();
    for (const Term& t : marking) {
        auto row = std::make_shared<inequat>();
        row->bound = -t.coef;
        add_place_tokens(*row, t.index, -1);
        sys->add(row);
    }
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Builds one equality in which the listed places together hold |marking| tokens.
void coverability_problem::gen_cover_safe() {
    if (unsafe_marking_check()) return;
    auto sys = std::make_shared<lin_constr_system>();
    auto row = std::make_shared<equat>();
    row->bound = -static_cast<std::int64_t>(marking.size());
    for (const Term& t : marking) add_place_tokens(*row, t.index, -1);
    sys->add(row);
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

ext_lin_reachability_problem::ext_lin_reachability_problem(const unfolding& u, const Settings& s)
    : mc_problem(u, s) {
    std::printf("\nExtended reachability checking mode\n");
    generator = static_cast<gen_slot_t>(&ext_lin_reachability_problem::gen_ext_reach);
}

void ext_lin_reachability_problem::read_input(const char* path) {
    std::FILE* in = path ? prefixfile::open_for_reading(path, false) : nullptr;
    if (!in) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path ? path : "");
        raise(2);
        return;
    }
    lin_constr_system_unf_parser p(in, unf);
    system = p.parse();
    const bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path);
        raise(2);
        return;
    }
    if (!system) {
        std::fprintf(stderr, "\n Error: incorrect syntax of %s\n", path);
        raise(2);
        return;
    }
    // The system is normalised once here, before gen_ext_reach reads its terms.
    system->normalise();
}

// Rewrites each place-level constraint over events: every term coef * p becomes coef * M(p)
// through add_place_tokens, keeping the relation and moving initial tokens into the bound.
// Example: for p1 + 2*p2 <= 3, where p2's only condition is initial and unconsumed, the bound
// becomes 3 - 2 = 1 next to p1's event terms.
void ext_lin_reachability_problem::gen_ext_reach() {
    auto sys = std::make_shared<lin_constr_system>();
    for (const auto& m : system->members) {
        const auto* src = static_cast<const lin_constr*>(m.get());
        std::shared_ptr<lin_constr> row;
        if (src->is_inequality())
            row = std::make_shared<inequat>();
        else
            row = std::make_shared<equat>();
        row->bound = src->bound;
        for (const Term& t : src->func.pos.items) add_place_tokens(*row, t.index, t.coef);
        for (const Term& t : src->func.neg.items) add_place_tokens(*row, t.index, t.coef);
        sys->add(row);
    }
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// ---------------------------------------------------------------- mutual exclusion

mut_exclusion_problem::mut_exclusion_problem(const unfolding& u, const Settings& s)
    : simple_reachability_problem(u, s) {
    std::printf("\nMutual exclusion checking mode\n");
}

// Requires at least two places, each named once.
void mut_exclusion_problem::read_input(const char* path) {
    std::FILE* in = path ? prefixfile::open_for_reading(path, false) : nullptr;
    if (!in) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path ? path : "");
        raise(2);
        return;
    }
    list_unf_parser p(in, unf);
    std::optional<PlaceList> list = p.parse();
    const bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        std::fprintf(stderr, "\n Error: cannot open %s for input\n", path);
        raise(2);
        return;
    }
    if (!list) {
        std::fprintf(stderr, "\n Error: incorrect syntax of %s\n", path);
        raise(2);
        return;
    }
    if (list->size() < 2) {
        std::fprintf(stderr, "\n Error: at least two places must be specified in %s\n", path);
        raise(2);
        return;
    }
    // The list parser sums repeats, so a count above 1 means the place was named twice.
    for (const Term& t : *list)
        if (t.coef > 1) {
            std::fprintf(stderr, "\n Error: place %s is repeated in %s\n", unf.place_name(t.index),
                         path);
            raise(2);
            return;
        }
    marking = std::move(*list);
    using P = mut_exclusion_problem;
    mask_slot_t mode_mask;
    // Without the safe flag and with more than two places, the places are checked two at a time as
    // separate disjuncts; otherwise one system covers them all.
    if (!safe && marking.size() > 2) {
        generator = static_cast<gen_slot_t>(&P::gen_mutex_pairs);
        run_slot = &mc_problem::run_disjuncts;
        mode_mask = static_cast<mask_slot_t>(&P::mutex_pair_mask);
    } else {
        generator = static_cast<gen_slot_t>(marking.size() == 2 ? &P::gen_mutex_two : &P::gen_mutex_safe);
        run_slot = &mc_problem::run_single;
        mode_mask = static_cast<mask_slot_t>(&P::mutex_mask);
    }
    // Branching values of 2 and up switch to the branching search with this mode's mask.
    if (branching >= 2) {
        if (branching >= 3) {
            std::printf("\n-!%d is not defined; -!2 is substituted instead\n", branching);
            raise(1);
        }
        mask = mode_mask;
        search = &mc_problem::BranchingSearch;
    }
}

// Builds the row M(place) >= 1, written as -M(place) <= -1.
std::shared_ptr<inequat> mut_exclusion_problem::place_marked(std::uint32_t place) {
    auto row = std::make_shared<inequat>();
    row->bound = -1;
    add_place_tokens(*row, place, -1);
    row->normalise();
    std::printf("\nequation size: %zu monoms.", row->size());
    return row;
}

void mut_exclusion_problem::gen_mutex_two() {
    auto sys = std::make_shared<lin_constr_system>();
    sys->add(place_marked(marking[0].index));
    sys->add(place_marked(marking[1].index));
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Used only with the safe flag and three or more places: a single row asks for at least 2 tokens
// over the listed places together.
void mut_exclusion_problem::gen_mutex_safe() {
    auto sys = std::make_shared<lin_constr_system>();
    auto row = std::make_shared<inequat>();
    row->bound = -2;
    for (const Term& t : marking) add_place_tokens(*row, t.index, -1);
    sys->add(row);
    sys->normalise();
    print_size(*sys, sys->members.size());
    constr = sys;
}

// Walks the pairs (i, j) with i < j in the order (0,1), (0,2), (1,2), (0,3), and so on; each call
// clears the system and adds the cached rows of the next pair. holder[k] is the row for
// marking[k], built once when j first reaches k. Example: with 3 places there are 3 pairs, and the
// fourth call sets kNoMoreDisjuncts.
void mut_exclusion_problem::gen_mutex_pairs() {
    if (disjunct == 0) {
        pair_i = 0;
        pair_j = 1;
        holder.clear();
        holder.push_back(place_marked(marking[0].index));
        holder.push_back(place_marked(marking[1].index));
        auto sys = std::make_shared<lin_constr_system>();
        sys->add(holder[0]);
        sys->add(holder[1]);
        constr = sys;
        return;
    }
    // The first call left a lin_constr_system in constr, which is reused from here on.
    auto* sys = static_cast<lin_constr_system*>(constr.get());
    sys->clear_members();
    ++pair_i;
    if (pair_i == pair_j) {
        pair_i = 0;
        ++pair_j;
        if (pair_j == marking.size()) {
            disjunct = kNoMoreDisjuncts;
            return;
        }
        holder.push_back(place_marked(marking[pair_j].index));
    }
    sys->add(holder[pair_i]);
    sys->add(holder[pair_j]);
}

void mut_exclusion_problem::report_disjunct_generation(double t) {
    // Only calls that built rows print: the first, with both places, and those that reached a new
    // j, where pair_i is 0.
    if (disjunct == 1)
        std::printf("\ngenerating constraints for places %s and %s: %.2f sec.\n",
                    unf.place_name(marking[0].index), unf.place_name(marking[1].index), t);
    else if (pair_i == 0)
        std::printf("\ngenerating constraint for place %s: %.2f sec.\n",
                    unf.place_name(marking[pair_j].index), t);
}

void mut_exclusion_problem::report_disjunct_solving(double t) {
    std::printf("\nchecking mutual exclusion of places %s and %s: %.2f sec.\n",
                unf.place_name(marking[pair_i].index), unf.place_name(marking[pair_j].index),
                t);
}

// Every bit set, then cleared for the free producers of conditions on the
// listed places other than s0.
void mut_exclusion_problem::mask_listed(std::vector<std::uint8_t>& bits, std::uint32_t s0) const {
    std::fill(bits.begin(), bits.end(), 0xff);
    for (const Term& t : marking) {
        if (t.index == s0) continue;
        for (std::uint32_t c : unf.place_conditions[t.index]) {
            const Condition& cond = unf.conditions[c - 1];
            if (cond.producer && store.is_free(cond.producer - 1)) clear_mask_bit(bits, cond.producer - 1);
        }
    }
}

// The place of the first condition without producer, among the leading
// ones, that satisfies `pick`; `otherwise` when there is none.
template <class Pick>
std::uint32_t mut_exclusion_problem::first_initial(Pick pick, std::uint32_t otherwise) const {
    // Stops at the first condition with a producer, so only the leading initial conditions are
    // examined.
    for (const Condition& c : unf.conditions) {
        if (c.producer) break;
        if (pick(c.place)) return c.place;
    }
    return otherwise;
}

void mut_exclusion_problem::mutex_mask(std::vector<std::uint8_t>& bits) {
    // At the first level, producers on the place of the first leading initial
    // condition on a listed place (place 1 if none) are left out: a second
    // token there needs a producer on another listed place too.  Branching
    // goes on below the second level: a branch on an event that precedes
    // both producers of a solution excludes that event when it fails, so a
    // search cut off there would miss the solution.
    std::uint32_t s0 = 0;
    // At deeper levels s0 stays 0, which matches no place, so the free producers on every listed
    // place are branched on.
    if (store.level == 1) {
        s0 = first_initial(
            [this](std::uint32_t place) {
                return std::any_of(marking.begin(), marking.end(), [&](const Term& t) { return t.index == place; });
            },
            1);
    }
    mask_listed(bits, s0);
}

void mut_exclusion_problem::mutex_pair_mask(std::vector<std::uint8_t>& bits) {
    // The same, with the place of the current pair's first leading initial
    // condition (place i if none) left out at the first level.
    const std::uint32_t a = marking[pair_i].index, b = marking[pair_j].index;
    std::uint32_t s0 = 0;
    if (store.level == 1) s0 = first_initial([&](std::uint32_t place) { return place == a || place == b; }, a);
    mask_listed(bits, s0);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<mc_problem> make_problem(const unfolding& u, const Settings& s) {
    // Any other mode gives deadlock checking.
    switch (s.mode) {
        case MODE_REACH: return std::make_unique<reachability_problem>(u, s);
        case MODE_COVER: return std::make_unique<coverability_problem>(u, s);
        case MODE_EXT_REACH: return std::make_unique<ext_lin_reachability_problem>(u, s);
        case MODE_MUTEX: return std::make_unique<mut_exclusion_problem>(u, s);
        default: return std::make_unique<deadlock_mc_problem>(u, s);
    }
}

}  // namespace vorga
