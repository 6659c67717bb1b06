// Constraints over the 0/1 event variables of the store: sparse linear
// functions, inequations and equations with bound propagation and undo, and
// systems of constraints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "unfolding.h"

namespace vorga {

// One monomial: a 0-based index (event, or place in the input parsers) and
// its coefficient.  Coefficients and every sum over them are 64-bit.
struct Term {
    std::uint32_t index;
    std::int64_t coef;
};

// An append-only list of monomials, merged (equal indices summed, zero
// coefficients dropped) when it reaches its merge limit or on request.
class sparse_list {
public:
    std::vector<Term> items;
    std::size_t merge_limit = 100000;

    void append(std::uint32_t index, std::int64_t coef);
    void sort_merge();
    std::size_t count() const { return items.size(); }
};

// Propagation results.
enum : int { PROP_CONTRADICTION = 0, PROP_CONSISTENT = 1, PROP_FIXED = 2, PROP_SATISFIED = 4 };

class lin_func {
public:
    sparse_list pos, neg;  // positive and negative coefficients
    std::int64_t last = 0;  // value of the last evaluation

    void add(std::uint32_t index, std::int64_t coef);
    // Sum of coefficient times value over the events (free events count 0).
    std::int64_t evaluate();
    struct Bounds {
        std::int64_t N = 0;  // coefficients of free events of the negative part
        std::int64_t P = 0;  // coefficients of free events of the positive part
        std::int64_t F = 0;  // coefficient times value over fixed events
    };
    Bounds bounds() const;
    // Sums all occurrences of each index, then keeps it in the part of the sum's sign.
    void normalise();
    std::size_t size() const { return pos.count() + neg.count(); }
    void print(std::FILE* out) const;
};

class constraint {
public:
    std::uint32_t stamp = 0;  // 0 while open; else the level at which it became true for good
    virtual ~constraint() = default;
    virtual void undo(std::uint32_t level) {
        if (stamp >= level) stamp = 0;
    }
    virtual std::size_t size() const = 0;
    virtual void normalise() = 0;
    virtual bool holds() = 0;
    virtual int propagate() = 0;
    // A set bit means: do not branch on this event.
    virtual void branching_mask(std::vector<std::uint8_t>& bits);
    virtual void print(std::FILE* out) const = 0;
    // The short-circuit form of holds used by the plain search.
    virtual bool holds_active() { return holds(); }

protected:
    void close_now();  // stamp with the store's current level
};

// Sums over a linear function that a lin_tracker keeps up to date while the
// constraint that owns the function's row listens to the store.  With them
// the bounds, the value and the clause counts cost nothing to read.
struct lin_track {
    bool on = false;
    std::int64_t F = 0;                        // the value: coefficients of the events at 1
    std::int64_t P = 0, N = 0;                 // coefficients of the free events of each part
    std::uint32_t free_pos = 0, free_neg = 0;  // free entries of each part
    std::uint32_t sat = 0;                     // entries at 0 in the positive part, at 1 in the negative part
    std::int64_t max_pos = 0, max_neg = 0;     // largest coefficient magnitude of each part
};

class lin_constr : public constraint {
public:
    lin_func func;
    std::int64_t bound = 0;
    lin_track track;
    std::size_t size() const override { return func.size(); }
    void normalise() override { func.normalise(); }
    virtual bool is_inequality() const = 0;
    // The bounds and the value of the function on the present assignment
    // (from the tracked sums when there are any); value() also keeps it as
    // the function's last value, as evaluate does.
    lin_func::Bounds bounds_now() const { return track.on ? lin_func::Bounds{track.N, track.P, track.F} : func.bounds(); }
    std::int64_t value() { return track.on ? (func.last = track.F) : func.evaluate(); }
    bool holds_value(std::int64_t v) const { return is_inequality() ? v <= bound : v == bound; }
};

class inequat : public lin_constr {
public:
    bool holds() override { return value() <= bound; }
    int propagate() override;
    void print(std::FILE* out) const override;
    bool is_inequality() const override { return true; }
};

class equat : public lin_constr {
public:
    bool holds() override { return value() == bound; }
    int propagate() override;
    void print(std::FILE* out) const override;
    bool is_inequality() const override { return false; }
};

// Keeps the lin_track sums of a set of rows up to date: an index from each
// variable to the rows it stands in, with its coefficient there.
class lin_tracker {
public:
    lin_tracker() = default;
    lin_tracker(const lin_tracker&) = delete;
    lin_tracker& operator=(const lin_tracker&) = delete;
    ~lin_tracker() { stop(); }

    // Starts tracking the rows (row ids are their positions here) from the
    // store's present values.  False, and nothing tracked, when a
    // coefficient does not fit the index.
    bool watch(const std::vector<lin_constr*>& rows);
    void stop();
    bool watching() const { return !rows_.empty(); }
    // One byte per variable: 1 when it stands in a row (for the store's listen).
    const std::uint8_t* variables() const { return in_rows_.data(); }
    // The store has fixed e at v, or freed e that had v: every row that holds
    // e is brought up to date and touched (row id) is called for it,
    // once per entry.
    template <class Touched>
    void fixed(std::uint32_t e, bool v, Touched&& touched) {
        change(e, v, 1, touched);
    }
    template <class Touched>
    void freed(std::uint32_t e, bool v, Touched&& touched) {
        change(e, v, -1, touched);
    }

private:
    struct Entry {
        std::uint32_t row;
        std::int32_t coef;
    };
    std::vector<lin_constr*> rows_;
    std::vector<std::uint32_t> start_;  // entries of variable e: [start_[e], start_[e+1])
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> in_rows_;
    void take_sums(lin_constr& r);
    // d = 1: e leaves the free entries with value v; d = -1: it comes back.
    template <class Touched>
    void change(std::uint32_t e, bool v, int d, Touched& touched) {
        if (std::size_t(e) + 1 >= start_.size()) return;
        for (std::uint32_t k = start_[e]; k < start_[e + 1]; ++k) {
            const Entry& x = entries_[k];
            lin_track& t = rows_[x.row]->track;
            const std::int64_t c = std::int64_t(d) * x.coef;
            // Entries at 0 satisfy a clause in the positive part, entries at
            // 1 in the negative part.
            const bool pos = x.coef > 0;
            (pos ? t.P : t.N) -= c;
            std::uint32_t& free = pos ? t.free_pos : t.free_neg;
            free = d > 0 ? free - 1 : free + 1;
            if (v) t.F += c;
            if (v != pos) t.sat = d > 0 ? t.sat + 1 : t.sat - 1;
            touched(x.row);
        }
    }
};

// A conjunction of constraints.  Propagation runs passes over the open
// members in their order until a pass in which no member but the first open
// one fixed a variable; a member proven true for good moves to the front.
//
// A member's propagation depends on nothing but the values of its own
// variables, so one that has answered "consistent, nothing fixed" and none of
// whose variables has changed since would answer the same again.  The system
// listens to the store and looks only at members whose variables changed or
// that were reopened, in the order a full pass would reach them.  Its linear
// members' sums are tracked (lin_tracker), and so is the number of open
// members that do not hold, which answers holds_active at once.
class constr_system : public constraint, private FixListener {
public:
    constr_system() = default;
    ~constr_system() override;
    constr_system(const constr_system&) = delete;
    constr_system& operator=(const constr_system&) = delete;

    std::vector<std::shared_ptr<constraint>> members;
    std::size_t first_open = 0;

    void add(std::shared_ptr<constraint> c) {
        members.push_back(std::move(c));
        release();
    }
    void clear_members();
    void undo(std::uint32_t level) override;
    std::size_t size() const override;
    void normalise() override;
    bool holds() override;
    int propagate() override;
    void print(std::FILE* out) const override;
    bool holds_active() override;

private:
    // Members are known by their position at preparation (their id).
    bool prepared_ = false;
    std::vector<std::uint32_t> id_at_;  // id of the member at each position
    std::vector<std::uint32_t> pos_;    // position of each id
    std::vector<std::uint8_t> queued_;  // waiting in pending_ or heap_
    lin_tracker tracker_;                // the members' sums (row id = member id), when tracked
    std::vector<std::uint8_t> fails_;    // tracked member does not hold
    std::size_t failing_ = 0;            // open tracked members that do not hold
    std::vector<std::uint32_t> pending_;  // queued ids waiting for the next pass
    std::vector<std::size_t> heap_;       // queued positions of the running pass (min-heap)
    bool in_pass_ = false;
    std::size_t at_ = 0;  // position being looked at in the running pass

    // Prepared, and listening if tracked (another listener detaches it).
    bool ready() const { return prepared_ && (!tracker_.watching() || store.listens(this)); }
    void prepare();
    void release();
    void mark(std::uint32_t id);
    void touched(std::uint32_t id);
    void close_first(std::size_t i);
    void on_fix(std::uint32_t e, bool v) override;
    void on_free(std::uint32_t e, bool v) override;
    void on_detach() override { release(); }
};

// The scores behind a branching mask, for masks that score few of the
// events: only the events that get a score are visited, and they are set
// back to 0 when the next mask starts.  An event without a score has score 0.
class sparse_scores {
public:
    // Starts a mask over n events on `score`.
    void start(std::vector<std::int64_t>& score, std::uint32_t n);
    void add(std::vector<std::int64_t>& score, std::uint32_t e, std::int64_t v) {
        if (!scored_[e]) {
            scored_[e] = 1;
            list_.push_back(e);
        }
        score[e] += v;
    }
    // The mask: the bit of every event with a score of at least 0 set, the
    // others and the bits beyond the last event clear.
    void to_bits(const std::vector<std::int64_t>& score, std::vector<std::uint8_t>& bits, std::uint32_t n) const;

private:
    std::vector<std::uint32_t> list_;
    std::vector<std::uint8_t> scored_;
};

// A system whose members are all linear constraints; its branching mask
// scores events by how far the open members are from their bounds.
class lin_constr_system : public constr_system {
public:
    std::vector<std::int64_t> score;
    void branching_mask(std::vector<std::uint8_t>& bits) override;

private:
    sparse_scores scores_;
};

// Bit helpers of the branching masks (one bit per 0-based event).
inline bool mask_bit(const std::vector<std::uint8_t>& bits, std::uint32_t e) {
    return (bits[e >> 3] >> (e & 7)) & 1u;
}
inline void set_mask_bit(std::vector<std::uint8_t>& bits, std::uint32_t e) {
    bits[e >> 3] = static_cast<std::uint8_t>(bits[e >> 3] | (1u << (e & 7)));
}
inline void clear_mask_bit(std::vector<std::uint8_t>& bits, std::uint32_t e) {
    bits[e >> 3] = static_cast<std::uint8_t>(bits[e >> 3] & ~(1u << (e & 7)));
}

}  // namespace vorga
