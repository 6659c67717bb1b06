/*
 * Turns an ".mci" prefix into flat condition and event tables, with a per-place index of
 * conditions and a dense numbering of wide conditions. It also implements the global
 * VariableStore, which gives each event a 0/1 value during search. Inclusion closes causally:
 * producers go to 1, and conflicting consumers and their whole future go to 0. undo pops the stack
 * of fixed variables down to a level, tells the listener, and keeps up the live-consumer counts,
 * the saved solution, a lazily synced free-variable bitset and an optional incremental state key.
 * init_store must follow a successful parse and come before any fixing.
 */
#include "unfolding.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vorga {

// One store shared by all code; init_store binds it to a single unfolding at a time, and
// free_store unbinds it.
VariableStore store;

std::uint32_t unfolding::cutoff_count() const {
    std::uint32_t n = 0;
    for (const Event& e : events) n += e.cutoff ? 1 : 0;
    return n;
}

// prefix_ takes the parsed prefix first and the tables are read from it. Condition c sits at index
// c-1 and event e at e-1, but ids stored inside them (places, producers, consumers, pre/postsets)
// stay 1-based, with 0 meaning none.
void unfolding::load(prefixfile::Prefix&& prefix) {
    prefix_ = std::move(prefix);
    const prefixfile::Prefix& p = prefix_;
    conditions.assign(p.conditions, Condition());
    events.assign(p.events, Event());
    for (std::uint32_t c = 1; c <= p.conditions; ++c)
        conditions[c - 1] = Condition{p.condition_place[c], p.condition_pre[c], p.consumers[c]};
    for (std::uint32_t e = 1; e <= p.events; ++e)
        events[e - 1] = Event{p.event_transition[e], p.cutoff[e] != 0, p.preset[e], p.postset[e]};
    n_places = p.places.count();
    n_transitions = p.transitions.count();
    wide_number.assign(conditions.size(), kNotWide);
    n_wide = 0;
    consumes_wide.assign(events.size(), 0);
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        // A condition with at least kWideCondition consumers gets the next wide number, and each
        // of its consumers is flagged in consumes_wide; every other condition keeps kNotWide.
        if (conditions[c].consumers.size() < kWideCondition) continue;
        wide_number[c] = n_wide++;
        for (std::uint32_t f : conditions[c].consumers) consumes_wide[f - 1] = 1;
    }
    // Conditions by place: counted, then filled in ascending order.
    place_conditions.offset.assign(std::size_t(n_places) + 2, 0);
    // Counting sort into offset/items: counts go to offset[place+1], and the prefix sums make
    // offset[q]..offset[q+1] the range of place q. Place 0 stays empty. In the conflict fixture
    // the places are 1,4,2,2,3,5, giving offset 0,0,1,3,4,5,6, so place 2 holds items 1..3, which
    // are conditions 3 and 4.
    for (const Condition& c : conditions) ++place_conditions.offset[c.place + 1];
    for (std::uint32_t q = 1; q <= n_places; ++q) place_conditions.offset[q + 1] += place_conditions.offset[q];
    place_conditions.items.assign(conditions.size(), 0);
    // fill starts as each place's first slot; walking the conditions in id order keeps each
    // place's list ascending.
    std::vector<std::uint32_t> fill(place_conditions.offset.begin(), place_conditions.offset.end() - 1);
    for (std::uint32_t c = 1; c <= p.conditions; ++c) place_conditions.items[fill[conditions[c - 1].place]++] = c;
}

// A ReadError thrown while reading means load never runs, so the tables are left as they were.
bool unfolding::parse(const std::vector<unsigned char>& bytes) {
    try {
        load(prefixfile::read_mci_bytes(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "unfolding"));
    } catch (const prefixfile::ReadError&) {
        return false;
    }
    return true;
}

unfolding::ReadStatus unfolding::ReadUnfolding(const std::string& path) {
    // The unique_ptr closes the file on every return path, including the exception path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(prefixfile::open_for_reading(path), &std::fclose);
    if (!in) {
        std::fprintf(stderr, " Error: cannot open %s\n", path.c_str());
        return ReadStatus::cannot_open;
    }
    try {
        load(prefixfile::read_mci(in.get(), path));
    } catch (const prefixfile::ReadError&) {
        std::fprintf(stderr, "\n Error while reading a file.\n");
        return ReadStatus::bad_file;
    }
    return ReadStatus::ok;
}

void VariableStore::init_store(const unfolding& u) {
    unf = &u;
    n_vars = n_events = u.n_events();
    n_conditions = u.n_conditions();
    n_places = u.n_places;
    n_transitions = u.n_transitions;
    stamp.assign(n_vars, 0);
    value.assign(n_vars, 0);
    live_on_ = false;
    live_consumers_.clear();
    // Layout for successors: next_[next_start_[y]..next_start_[y+1]) lists, 0-based, every
    // consumer of every condition in y's postset. The reservation sums the consumers of produced
    // conditions, which is exactly that total.
    next_start_.assign(std::size_t(n_vars) + 1, 0);
    next_.clear();
    std::size_t n_next = 0;
    for (const Condition& c : u.conditions)
        if (c.producer) n_next += c.consumers.size();
    next_.reserve(n_next);
    for (std::uint32_t y = 0; y < n_vars; ++y) {
        for (std::uint32_t c : u.events[y].postset)
            for (std::uint32_t g : u.conditions[c - 1].consumers) next_.push_back(g - 1);
        next_start_[y + 1] = static_cast<std::uint32_t>(next_.size());
    }
    saved_height_ = 0;
    saved_gone_.clear();
    saved_ones_ = 0;
    saved_.clear();
    fixed_.clear();
    fixed_.reserve(n_vars);
    work_.clear();
    ones = 0;
    // Level 1 is the base. Fixes made here, such as fix_cutoffs, survive undo(2) and above.
    level = 1;
    none_.assign(n_vars, 0);
    all_.assign(n_vars, 1);
    listen(nullptr);
    // Two-level bitset: one bit per variable in free_bits_ and one bit per free_bits_ word in
    // free_words_. next_free reads a set summary bit as a word holding a free variable.
    free_bits_.assign((std::size_t(n_vars) + 63) / 64, 0);
    free_words_.assign((free_bits_.size() + 63) / 64, 0);
    for (std::uint32_t e = 0; e < n_vars; ++e) mark_free(e);
    bits_height_ = 0;
    bits_freed_.clear();
    key_on_ = false;
}

// Counts, for each wide condition, the consumers not fixed at 0. Calling it after fix_cutoffs, as
// the tests do, leaves cut-offs out. From then on include_event skips wide conditions that are
// down to one live consumer, and undo restores the counts.
void VariableStore::count_live_consumers() {
    live_consumers_.assign(unf->n_wide, 0);
    for (std::uint32_t c = 0; c < n_conditions; ++c) {
        const std::uint32_t w = unf->wide_number[c];
        if (w == unfolding::kNotWide) continue;
        for (std::uint32_t f : unf->conditions[c].consumers) {
            live_consumers_[w] += !is_zero_fixed(f - 1);
        }
    }
    live_on_ = true;
}

// told_ points at a per-variable mask: none_ with no listener, the caller's mask if one is given,
// otherwise all_. A different previous listener first gets on_detach.
void VariableStore::listen(FixListener* l, const std::uint8_t* only) {
    if (listener_ && listener_ != l) listener_->on_detach();
    listener_ = l;
    told_ = !l ? none_.data() : only ? only : all_.data();
}

// The bitset lags fixed_. bits_height_ is the stack prefix it reflects, and undo logs the
// variables popped below that height in bits_freed_.
void VariableStore::sync_bits() {
    // The logged variables first, then the stack entries above the height:
    // a logged variable fixed again stands among those.
    for (std::uint32_t e : bits_freed_) mark_free(e);
    bits_freed_.clear();
    for (std::size_t i = bits_height_; i < fixed_.size(); ++i) mark_fixed(fixed_[i]);
    bits_height_ = fixed_.size();
}

// Returns the smallest free variable at or after e, or n_vars. After excluding 0..4999,
// next_free(0) gives 5000. The mask drops the bits below e within its word.
std::uint32_t VariableStore::next_free(std::uint32_t e) {
    if (e >= n_vars) return n_vars;
    sync_bits();
    std::size_t word = e >> 6;
    std::uint64_t bits = free_bits_[word] & (~std::uint64_t(0) << (e & 63));
    if (bits == 0) {
        // The next nonzero word: first in the rest of this summary word,
        // then in the summary words after it.
        std::size_t group = word >> 6;
        // When word is the last of its group, a shift by 64 would be undefined, so the rest of the
        // group counts as empty.
        std::uint64_t words = (word & 63) == 63 ? 0 : free_words_[group] & (~std::uint64_t(0) << ((word & 63) + 1));
        while (words == 0) {
            if (++group >= free_words_.size()) return n_vars;
            words = free_words_[group];
        }
        word = (group << 6) + static_cast<std::size_t>(__builtin_ctzll(words));
        bits = free_bits_[word];
    }
    // Padding bits past n_vars are clamped to n_vars.
    const std::size_t found = (word << 6) + static_cast<std::size_t>(__builtin_ctzll(bits));
    return found < n_vars ? static_cast<std::uint32_t>(found) : n_vars;
}

void VariableStore::free_store() {
    stamp.clear();
    value.clear();
    live_consumers_.clear();
    live_consumers_.shrink_to_fit();
    live_on_ = false;
    saved_.clear();
    saved_gone_.clear();
    saved_height_ = 0;
    saved_ones_ = 0;
    fixed_.clear();
    work_.clear();
    next_start_.clear();
    next_.clear();
    next_.shrink_to_fit();
    next_start_.shrink_to_fit();
    stamp.shrink_to_fit();
    value.shrink_to_fit();
    saved_.shrink_to_fit();
    saved_gone_.shrink_to_fit();
    unf = nullptr;
    n_vars = n_events = 0;
    ones = 0;
    listen(nullptr);
    none_.clear();
    all_.clear();
    told_ = nullptr;
    free_bits_.clear();
    free_words_.clear();
    bits_freed_.clear();
    bits_height_ = 0;
    key_on_ = false;
    part_of_.clear();
    part_of_.shrink_to_fit();
    key_weight_.clear();
    key_weight_.shrink_to_fit();
    part_free_.clear();
    part_a_.clear();
    part_b_.clear();
    part_weight_.clear();
}

// Fixes each still-free cut-off at 0 without excluding its successors.
void VariableStore::fix_cutoffs() {
    for (std::uint32_t e = 0; e < n_events; ++e)
        if (unf->events[e].cutoff && is_free(e)) fix(e, 0);
}

// Drains work_ as an explicit stack, so a 200000-event chain needs no recursion. A future event
// already at 1 is a contradiction: work_ is emptied and the result is false, and whatever was
// fixed before stays for the caller's undo. Events already at 0 are skipped, so each is fixed
// once.
bool VariableStore::exclude_closure() {
    while (!work_.empty()) {
        std::uint32_t y = work_.back();
        work_.pop_back();
        if (is_one(y)) {
            work_.clear();
            return false;
        }
        if (!is_free(y)) continue;
        fix(y, 0);
        push_successors(y);
    }
    return true;
}

// An event already at 0 succeeds with nothing changed; one at 1 fails.
bool VariableStore::exclude_event(std::uint32_t e) {
    if (is_one(e)) return false;
    if (!is_free(e)) return true;
    work_.clear();
    work_.push_back(e);
    return exclude_closure();
}

// Uses incl_ as a stack. Each popped event goes to 1, its producers are pushed, and the other
// consumers of each of its preset conditions are in conflict: they go to 0 along with their
// future. Fixing E4 in the fixture pulls E3 and then E1, and B1 sends E2 to 0, so ones is 3. A
// failure leaves partial fixes for the caller to undo with the level.
bool VariableStore::include_event(std::uint32_t e) {
    if (is_one(e)) return true;
    if (!is_free(e)) return false;
    std::vector<std::uint32_t>& todo = incl_;
    todo.clear();
    todo.push_back(e);
    while (!todo.empty()) {
        std::uint32_t x = todo.back();
        todo.pop_back();
        if (is_one(x)) continue;
        if (!is_free(x)) return false;
        fix(x, 1);
        for (std::uint32_t c : unf->events[x].preset) {
            const Condition& cond = unf->conditions[c - 1];
            if (cond.producer) {
                std::uint32_t p = cond.producer - 1;
                if (!is_one(p)) {
                    if (!is_free(p)) return false;
                    todo.push_back(p);
                }
            }
            if (live_on_) {
                const std::uint32_t w = unf->wide_number[c - 1];
                // Skipping the scan here leaves the result unchanged; the tests compare whole
                // walks with and without the counts.
                if (w != unfolding::kNotWide && live_consumers_[w] <= 1) continue;  // x alone
            }
            for (std::uint32_t f1 : cond.consumers) {
                std::uint32_t f = f1 - 1;
                if (f == x) continue;
                if (is_one(f)) return false;
                if (is_free(f)) {
                    fix(f, 0);
                    work_.clear();
                    push_successors(f);
                    if (!exclude_closure()) return false;
                }
            }
        }
    }
    return true;
}

// Pops every entry stamped at lvl or higher, newest first. A pop below saved_height_ lowers that
// height and records a former 1 in saved_gone_, so saved() can still rebuild the solution. A pop
// below bits_height_ is logged for sync_bits.
void VariableStore::undo(std::uint32_t lvl) {
    const bool live = live_on_;  // read once: the listener's calls below do not change it
    while (!fixed_.empty() && stamp[fixed_.back()] >= lvl) {
        std::uint32_t e = fixed_.back();
        fixed_.pop_back();
        if (fixed_.size() < saved_height_) {
            saved_height_ = fixed_.size();
            if (value[e]) saved_gone_.push_back(e);
        }
        if (fixed_.size() < bits_height_) {
            bits_height_ = fixed_.size();
            bits_freed_.push_back(e);
        }
        const bool was_one = value[e] != 0;
        // key_freed needs the value, so it runs before the value is cleared. The listener is
        // chosen now and told only after e is free.
        if (key_on_) key_freed(e, value[e]);
        FixListener* const told = tell(e) ? listener_ : nullptr;
        // Only a 0 being freed touches the live counts, matching count_live_consumers, which
        // counts consumers not at 0.
        if (was_one)
            --ones;
        else if (live && unf->consumes_wide[e])
            count_live(e, 1);
        value[e] = 0;
        stamp[e] = 0;
        if (told) told->on_free(e, was_one);
    }
}

namespace {

// The two halves of the hash of variable e at value v (splitmix64 of two
// different seeds): random-looking, fixed for every run.
std::uint64_t mix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
// 2e+v gives each (variable, value) pair its own input. hash_b alters the input before mixing, so
// the two halves differ.
std::uint64_t hash_a(std::uint32_t e, std::uint8_t v) { return mix64(2 * std::uint64_t(e) + v); }
std::uint64_t hash_b(std::uint32_t e, std::uint8_t v) {
    return mix64((2 * std::uint64_t(e) + v) ^ 0x5851f42d4c957f2dULL);
}

}  // namespace

// Splits events into parts joined through shared conditions and returns how many parts still hold
// a free event. The key is the xor of the hashes of those open parts. A part with no free event
// leaves the hash, and its weight of events at 1 goes into full_weight_. key_on_ makes undo keep
// all of this up.
std::uint32_t VariableStore::keep_state_key(const std::vector<std::int64_t>& weight) {
    // The parts: union-find over the events, joining the producer and the
    // consumers of every condition.
    std::vector<std::uint32_t> up(n_vars);
    for (std::uint32_t e = 0; e < n_vars; ++e) up[e] = e;
    auto root = [&](std::uint32_t x) {
        while (up[x] != x) x = up[x] = up[up[x]];
        return x;
    };
    auto join = [&](std::uint32_t x, std::uint32_t y) {
        x = root(x);
        y = root(y);
        if (x != y) up[std::max(x, y)] = std::min(x, y);
    };
    for (const Condition& c : unf->conditions) {
        // A condition with no producer links its consumers through the first of them; one with
        // neither producer nor consumers is skipped.
        std::uint32_t first = c.producer ? c.producer : (c.consumers.size() ? *c.consumers.begin() : 0);
        if (!first) continue;
        for (std::uint32_t f : c.consumers) join(first - 1, f - 1);
    }
    part_of_.assign(n_vars, 0);
    std::uint32_t parts = 0;
    for (std::uint32_t e = 0; e < n_vars; ++e) {
        const std::uint32_t r = root(e);
        part_of_[e] = r == e ? parts++ : part_of_[r];  // a root precedes its members
    }
    key_weight_ = weight;
    // Weights missing past the given vector count as 0.
    key_weight_.resize(n_vars, 0);
    part_free_.assign(parts, 0);
    // A part's hash starts from a value of its own, so that a part with a
    // free event is told from a part without one even while none of its
    // events is fixed.
    part_a_.resize(parts);
    part_b_.resize(parts);
    for (std::uint32_t k = 0; k < parts; ++k) {
        part_a_[k] = hash_a(n_vars + k, 0);
        part_b_[k] = hash_b(n_vars + k, 0);
    }
    part_weight_.assign(parts, 0);
    for (std::uint32_t e = 0; e < n_vars; ++e) {
        const std::uint32_t k = part_of_[e];
        if (is_free(e)) {
            ++part_free_[k];
            continue;
        }
        part_a_[k] ^= hash_a(e, value[e]);
        part_b_[k] ^= hash_b(e, value[e]);
        if (value[e]) part_weight_[k] += key_weight_[e];
    }
    key_a_ = key_b_ = 0;
    full_weight_ = 0;
    std::uint32_t open = 0;
    for (std::uint32_t k = 0; k < parts; ++k) {
        if (part_free_[k] == 0) {
            full_weight_ += part_weight_[k];
            continue;
        }
        ++open;
        key_a_ ^= part_a_[k];
        key_b_ ^= part_b_[k];
    }
    key_on_ = true;
    return open;
}

// e (free until now) is fixed at v: its part's hash takes it in; a part
// that has no free variable left leaves the hash of the key, and its weight
// goes to the key's sum.
void VariableStore::key_fixed(std::uint32_t e, std::uint8_t v) {
    const std::uint32_t k = part_of_[e];
    const std::uint64_t a = hash_a(e, v), b = hash_b(e, v);
    if (v) part_weight_[k] += key_weight_[e];
    // Fixing the last free event removes the part's whole hash, which already holds its earlier
    // fixed events, from the key. Otherwise only this event's term enters the key, because the
    // part's hash is in it already.
    if (--part_free_[k] == 0) {
        key_a_ ^= part_a_[k];
        key_b_ ^= part_b_[k];
        full_weight_ += part_weight_[k];
    } else {
        key_a_ ^= a;
        key_b_ ^= b;
    }
    part_a_[k] ^= a;
    part_b_[k] ^= b;
}

// The reverse of key_fixed.
void VariableStore::key_freed(std::uint32_t e, std::uint8_t v) {
    const std::uint32_t k = part_of_[e];
    const std::uint64_t a = hash_a(e, v), b = hash_b(e, v);
    // e leaves the part's hash first, so a part that reopens puts back a hash without e. Its
    // weight is subtracted from full_weight_ before e's weight leaves the part.
    part_a_[k] ^= a;
    part_b_[k] ^= b;
    if (part_free_[k]++ == 0) {
        full_weight_ -= part_weight_[k];
        key_a_ ^= part_a_[k];
        key_b_ ^= part_b_[k];
    } else {
        key_a_ ^= a;
        key_b_ ^= b;
    }
    if (v) part_weight_[k] -= key_weight_[e];
}

// Constant time: the stack below this height holds the solution for as long as undo stays above
// it. saved_ is emptied so saved() rebuilds it.
void VariableStore::save_solution() {
    saved_height_ = fixed_.size();
    saved_gone_.clear();
    saved_ones_ = static_cast<std::uint32_t>(ones);
    saved_.clear();
}

std::vector<std::uint8_t>& VariableStore::saved() {
    // Rebuilds from the 1s still on the stack below saved_height_ plus the former 1s in
    // saved_gone_. Saved with 5000 and 9999 at 1, undone, then the array still has exactly those
    // two set.
    if (saved_.size() != n_vars) {
        saved_.assign(n_vars, 0);
        for (std::size_t i = 0; i < saved_height_; ++i)
            if (value[fixed_[i]]) saved_[fixed_[i]] = 1;
        for (std::uint32_t e : saved_gone_) saved_[e] = 1;
    }
    return saved_;
}

}  // namespace vorga
