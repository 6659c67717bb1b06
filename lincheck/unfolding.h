// The prefix read from a ".mci" file and the global 0/1 variable store over
// its events.
//
// Conditions and events are numbered from 1 in file order; the arrays here are
// indexed by number minus 1.  The store keeps every assignment causally closed
// and conflict-free: including an event includes its causal past and excludes
// every event in conflict with it, so the search visits exactly the
// configurations of the prefix that contain no cut-off event.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "prefixfile.h"

namespace vorga {

// The lists of conditions and events are ranges of the arrays of the prefix
// that the unfolding holds.
struct Condition {
    std::uint32_t place = 0;      // 1-based place of the unfolded net
    std::uint32_t producer = 0;   // 1-based event number, 0 for an initial condition
    prefixfile::Span consumers;   // 1-based event numbers, ascending
};

struct Event {
    std::uint32_t transition = 0;  // 1-based transition of the unfolded net
    bool cutoff = false;
    prefixfile::Span preset;   // 1-based condition numbers, ascending
    prefixfile::Span postset;  // 1-based condition numbers, ascending
};

class unfolding {
public:
    unfolding() = default;
    virtual ~unfolding() = default;
    // Moving keeps the arrays the lists point into; copying would not.
    unfolding(unfolding&&) = default;
    unfolding& operator=(unfolding&&) = default;
    unfolding(const unfolding&) = delete;
    unfolding& operator=(const unfolding&) = delete;

    std::vector<Condition> conditions;
    std::vector<Event> events;
    std::uint32_t n_places = 0, n_transitions = 0;
    // Conditions (1-based numbers, ascending) per place number.
    prefixfile::Relation place_conditions;

    std::uint32_t n_conditions() const { return static_cast<std::uint32_t>(conditions.size()); }
    std::uint32_t n_events() const { return static_cast<std::uint32_t>(events.size()); }

    // Place or transition number for a name, 0 when there is none.
    std::uint32_t lookup_place(const std::string& name) const { return prefix_.places.find(name); }
    std::uint32_t lookup_transition(const std::string& name) const { return prefix_.transitions.find(name); }
    // Names of places and transitions (numbers from 1), ended by a NUL.
    const char* place_name(std::uint32_t p) const { return prefix_.places[p].data(); }
    const char* trans_name(std::uint32_t t) const { return prefix_.transitions[t].data(); }

    enum class ReadStatus { ok, cannot_open, bad_file };
    // Reads a ".mci" file through the shared reader.  cannot_open (missing,
    // unreadable or a directory) prints " Error: cannot open %s\n"; bad_file
    // (a read error or anything that is not a prefix) prints
    // "\n Error while reading a file.\n".  Both go to standard error.
    ReadStatus ReadUnfolding(const std::string& path);
    // The same on bytes already in memory (no messages).
    bool parse(const std::vector<unsigned char>& bytes);
    // Takes over a prefix read by the shared reader.
    void load(prefixfile::Prefix&& prefix);

    std::uint32_t cutoff_count() const;

    // Per condition (index number - 1), its number among the wide conditions
    // (those with at least kWideCondition consumers, numbered from 0 in
    // condition order), kNotWide for the others; and their count.  The walks
    // over the consumers of a wide condition at every inclusion get
    // bookkeeping that lets them skip the excluded or closed ones.
    static constexpr std::uint32_t kNotWide = ~std::uint32_t(0);
    static constexpr std::size_t kWideCondition = 16;
    std::vector<std::uint32_t> wide_number;
    std::uint32_t n_wide = 0;
    // Per event (0-based): 1 when it consumes a wide condition.
    std::vector<std::uint8_t> consumes_wide;

private:
    // The prefix as read; the lists above point into it, and its name
    // tables (names are unique in a prefix file) serve the look-ups.
    prefixfile::Prefix prefix_;
};

// Told of every variable that the store fixes or frees.  The constraint the
// search propagates listens, so that it looks again only at what such a
// change may concern instead of at everything, and keeps its sums up to date.
class FixListener {
public:
    // e has just been fixed at value v.
    virtual void on_fix(std::uint32_t e, bool v) = 0;
    // e has just been freed; it had value v.
    virtual void on_free(std::uint32_t e, bool v) = 0;
    // Another listener (or none) takes over: what was kept up to date is no
    // longer.
    virtual void on_detach() = 0;

protected:
    ~FixListener() = default;
};

// The variable store: one 0/1 variable per event.  A variable is free (stamp
// 0) or fixed at the level given by its stamp with value 0 or 1.  Every
// fixing is remembered on a stack so that undoing a level frees exactly what
// was fixed at it (and above) without a pass over all variables.
class VariableStore {
public:
    std::uint32_t n_vars = 0, n_events = 0, n_conditions = 0, n_places = 0, n_transitions = 0;
    const unfolding* unf = nullptr;
    std::uint32_t level = 1;
    std::vector<std::uint32_t> stamp;
    std::vector<std::uint8_t> value;
    std::uint64_t ones = 0;  // variables with value 1

    void init_store(const unfolding& u);
    void fix_cutoffs();
    // Event indices are 0-based here.
    bool include_event(std::uint32_t e);
    // From now on (until init_store or free_store) keeps count of the
    // consumers of each wide condition that are not fixed at 0, so that an
    // inclusion skips the conditions whose other consumers are all
    // excluded.  That pays where the search includes often and an
    // initial condition has thousands of consumers, nearly all excluded
    // (the deadlock search); where it mostly excludes whole futures the
    // counting costs more than it saves.
    void count_live_consumers();
    bool exclude_event(std::uint32_t e);
    void undo(std::uint32_t lvl);
    // Keeps the current values as the saved solution.  Nothing is copied
    // then: the saved solution is the fixing stack up to its present height,
    // and an undo that takes entries below that height hands the ones among
    // them to a list of its own.  Each saving and each undone entry thus
    // costs a constant, however large the prefix.
    void save_solution();
    // Number of 1s in the saved solution.
    std::uint32_t solution_size() const { return saved_ones_; }
    // The saved solution, one byte per variable (0 everywhere before the
    // first saving); the caller may change it (the trail consumes it).
    std::vector<std::uint8_t>& saved();
    void free_store();

    // The first free variable at or after e (n_vars when there is none).
    std::uint32_t next_free(std::uint32_t e);

    // The one listener, or none.  A new one detaches the old one.  With
    // `only` (one byte per variable, kept by the listener) it is told of the
    // variables whose byte is not 0, otherwise of all.
    void listen(FixListener* l, const std::uint8_t* only = nullptr);
    void stop_listening(FixListener* l) {
        if (listener_ == l) {
            listener_ = nullptr;
            told_ = none_.data();
        }
    }
    bool listens(const FixListener* l) const { return listener_ == l; }

    // The key of the present assignment as far as what a search does from
    // here on can depend on it.  The events fall into independent parts
    // (two events that produce or consume a common condition are in one
    // part); a part whose events are all fixed no longer takes part in
    // anything but the sum of a weight over its events at 1.  The key is a
    // 128-bit hash of the values of the events of the parts that still have
    // a free event, together with that sum over the other parts.
    struct StateKey {
        std::uint64_t a = 0, b = 0;
        std::int64_t weight = 0;
        bool operator==(const StateKey& o) const { return a == o.a && b == o.b && weight == o.weight; }
    };
    // Finds the parts and from now on (until init_store, free_store or
    // drop_state_key) keeps the key up to date at every fixing and freeing;
    // weight has one entry per variable (empty: all 0).  Returns the number
    // of parts that have a free event now.
    std::uint32_t keep_state_key(const std::vector<std::int64_t>& weight);
    void drop_state_key() { key_on_ = false; }
    bool keeps_state_key() const { return key_on_; }
    StateKey state_key() const { return {key_a_, key_b_, full_weight_}; }

    bool is_free(std::uint32_t e) const { return stamp[e] == 0; }
    bool is_one(std::uint32_t e) const { return value[e] != 0; }
    bool is_zero_fixed(std::uint32_t e) const { return stamp[e] != 0 && value[e] == 0; }

private:
    std::vector<std::uint32_t> fixed_;  // fixed variables in the order of fixing
    std::vector<std::uint32_t> work_;   // explicit stack of the exclusion closure
    std::vector<std::uint32_t> incl_;   // explicit stack of the inclusion closure
    // Per event (0-based), the consumers of its postset conditions (0-based,
    // in postset order, a consumer once per condition it takes), in one
    // array: the exclusion closure reads them without visiting the
    // conditions.
    std::vector<std::uint32_t> next_start_, next_;
    // Pushes the direct successors of y that are not fixed at 0 onto work_.
    void push_successors(std::uint32_t y) {
        for (std::uint32_t k = next_start_[y]; k < next_start_[y + 1]; ++k)
            if (!is_zero_fixed(next_[k])) work_.push_back(next_[k]);
    }
    std::size_t saved_height_ = 0;            // fixing stack entries that belong to the saved solution
    std::vector<std::uint32_t> saved_gone_;   // its 1s that an undo took from the stack
    std::uint32_t saved_ones_ = 0;
    std::vector<std::uint8_t> saved_;         // the saved solution written out by saved()
    // The listener and, per variable, whether it is told (a byte of 1s for
    // every variable when it asks for all of them, of 0s when there is none).
    FixListener* listener_ = nullptr;
    const std::uint8_t* told_ = nullptr;
    std::vector<std::uint8_t> none_, all_;
    bool tell(std::uint32_t e) const { return told_[e] != 0; }
    // Free variables as bits, with one summary bit per nonzero word above
    // them, so that next_free skips long fixed stretches at once.  The bits
    // are brought up to date only when next_free asks, from the fixing
    // stack: they stand for its first bits_height_ entries, and an undo that
    // takes entries below that height logs them.  So what is fixed and undone
    // between two questions (a failed branch) never reaches the bits.
    std::vector<std::uint64_t> free_bits_, free_words_;
    std::size_t bits_height_ = 0;
    std::vector<std::uint32_t> bits_freed_;
    void sync_bits();
    void mark_free(std::uint32_t e) {
        std::uint64_t& w = free_bits_[e >> 6];
        if (w == 0) free_words_[e >> 12] |= std::uint64_t(1) << ((e >> 6) & 63);
        w |= std::uint64_t(1) << (e & 63);
    }
    void mark_fixed(std::uint32_t e) {
        std::uint64_t& w = free_bits_[e >> 6];
        w &= ~(std::uint64_t(1) << (e & 63));
        if (w == 0) free_words_[e >> 12] &= ~(std::uint64_t(1) << ((e >> 6) & 63));
    }
    // When counted (count_live_consumers): per wide condition (by its wide
    // number), its consumers that are not fixed at 0; when that is only the
    // event being included, the walk over the others has nothing to do.
    // Fixing or freeing an event that consumes no wide condition costs
    // nothing more.
    bool live_on_ = false;
    std::vector<std::uint32_t> live_consumers_;
    void count_live(std::uint32_t e, std::uint32_t d) {
        for (std::uint32_t c : unf->events[e].preset) {
            const std::uint32_t w = unf->wide_number[c - 1];
            if (w != unfolding::kNotWide) live_consumers_[w] += d;
        }
    }
    // The state key (keep_state_key): per variable its part and weight, per
    // part its free variables, the hash of its fixed values and the weight
    // of its variables at 1.
    bool key_on_ = false;
    std::vector<std::uint32_t> part_of_;
    std::vector<std::int64_t> key_weight_;
    std::vector<std::uint32_t> part_free_;
    std::vector<std::uint64_t> part_a_, part_b_;
    std::vector<std::int64_t> part_weight_;
    std::uint64_t key_a_ = 0, key_b_ = 0;
    std::int64_t full_weight_ = 0;
    void key_fixed(std::uint32_t e, std::uint8_t v);
    void key_freed(std::uint32_t e, std::uint8_t v);
    void fix(std::uint32_t e, std::uint8_t v) {
        if (key_on_) key_fixed(e, v);
        FixListener* const told = tell(e) ? listener_ : nullptr;  // read before the stores below
        stamp[e] = level;
        value[e] = v;
        if (v)
            ++ones;
        else if (live_on_ && unf->consumes_wide[e])
            count_live(e, ~std::uint32_t(0));
        fixed_.push_back(e);
        if (told) told->on_fix(e, v != 0);
    }
    bool exclude_closure();
};

extern VariableStore store;

}  // namespace vorga
