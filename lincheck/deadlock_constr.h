// The constraints of deadlock checking: the non-linear deadlock constraint
// and the two kinds of linear rows that say an event or a transition is not
// enabled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "constraints.h"
#include "unfolding.h"

namespace vorga {

// Non-linear deadlock constraint: no event outside the configuration is
// enabled in its final marking, and (optionally) the marking is not terminal.
//
// Event e is not enabled when one of its preset conditions c is unmarked:
// c's producer is at 0 or one of c's consumers is at 1.  While the
// constraint listens to the store it keeps, per condition, the number of
// consumers at 1 and the number of free consumers (and which one when there
// is one), and per open event its excess (marked preset conditions minus
// |preset| - 1, so above 0 exactly when the event is enabled) with the
// number of open events at 0 whose excess is above 0.  A look at an event
// then costs its preset, and holds needs no walk over the events.  A closed
// event's excess is not kept; it is computed again when the event reopens.
//
// Propagation reaches the same fixpoint as passes over every open event until
// nothing changes, but looks only at the events a change concerns (queued
// first in, first out): an open event that is not queued is known to be
// neither satisfied nor down to one free variable.  Fixing a variable queues
// the consumers of its postset conditions, and those of its preset
// conditions when it goes to 1 or leaves at most one of their consumers free.
// Freeing a variable can only add free variables, and undo queues the events
// it reopens.
class deadlock_constr : public constraint, private FixListener {
public:
    deadlock_constr(const unfolding& u, std::shared_ptr<inequat> term);
    ~deadlock_constr() override;
    deadlock_constr(const deadlock_constr&) = delete;
    deadlock_constr& operator=(const deadlock_constr&) = delete;
    void undo(std::uint32_t level) override;
    std::size_t size() const override { return 0; }
    void normalise() override {}
    bool holds() override;
    int propagate() override;
    void branching_mask(std::vector<std::uint8_t>& bits) override;
    void print(std::FILE*) const override {}
    bool holds_active() override;
    virtual int propagate_event(std::uint32_t e);

    std::vector<std::int64_t> score, excess;
    std::vector<std::uint32_t> done;
    std::shared_ptr<inequat> terminal;

private:
    const unfolding& unf_;
    std::vector<std::uint32_t> order_;  // open events from first_open_ on
    std::vector<std::uint32_t> where_;  // position of each event in order_
    std::size_t first_open_ = 0;
    std::vector<std::uint32_t> queue_;  // events to look at again, from head_ on
    std::size_t head_ = 0;
    std::vector<std::uint8_t> queued_;

    // Per wide condition w, its consumers (0-based events) in a block of
    // cons_at_ from block_[w] on, the open ones first (open_n_[w] of them),
    // so that the walks over its consumers skip the closed ones: an initial
    // condition may have thousands of consumers of which a few are open.
    // at_ holds, for the consumer of rank r in the condition's (ascending)
    // list, its place in the block (at_[block_[w] + r]).  Events close and
    // reopen last in, first out, so a closed consumer stays right behind
    // the open ones until it reopens.  The walks over the other conditions visit
    // every consumer, as cheap as keeping such lists.
    std::vector<std::uint32_t> block_, open_n_, cons_at_, at_;

    // Kept while listening (attached_).
    bool attached_ = false;
    std::vector<std::uint32_t> ones_;      // per condition: consumers at 1
    std::vector<std::uint32_t> free_;      // per condition: free consumers
    std::vector<std::uint32_t> free_xor_;  // per condition: the free consumers' indices xor-ed (the one when there is one)
    std::size_t enabled_ = 0;              // open events at 0 with excess above 0
    lin_tracker terminal_sums_;
    std::vector<std::int64_t> spread_;     // branching mask: positive excess per condition
    std::vector<std::uint32_t> spread_at_;
    sparse_scores scores_;

    void attach();
    bool counts(std::uint32_t e) const { return done[e] == 0 && !store.is_one(e) && excess[e] > 0; }
    void add_excess(std::uint32_t e, std::int64_t d);
    std::int64_t compute_excess(std::uint32_t e) const;
    void close_at(std::size_t i);
    bool eval(bool stop_early);
    void enqueue(std::uint32_t e) {
        if (!queued_[e] && done[e] == 0) {
            queued_[e] = 1;
            queue_.push_back(e);
        }
    }
    void enqueue_consumers(std::uint32_t c);
    // The consumers of the 1-based condition c that a walk visits (0-based
    // events): the open ones of a wide condition, all of another.
    struct Walk {
        const std::uint32_t* b;
        const std::uint32_t* e;
        std::uint32_t off;  // added to each entry
    };
    Walk walk(std::uint32_t c) const {
        const std::uint32_t w = unf_.wide_number[c - 1];
        if (w != unfolding::kNotWide) {
            const std::uint32_t* b = cons_at_.data() + block_[w];
            return {b, b + open_n_[w], 0};
        }
        const Condition& cond = unf_.conditions[c - 1];
        return {cond.consumers.begin(), cond.consumers.end(), ~std::uint32_t(0)};
    }
    void add_excess_open(std::uint32_t c, std::uint32_t skip, std::int64_t d);
    void take_from_open(std::uint32_t e);
    void put_back_open(std::uint32_t e);
    void on_fix(std::uint32_t v, bool one) override;
    void on_free(std::uint32_t v, bool one) override;
    void on_detach() override;
};

// -M1 row: event e is not enabled (a clause over producers and consumers).
class inequat_unsafe_ddlk : public inequat {
public:
    int propagate() override;
};

// -M2 row of a safe net: transition t is not enabled.
class inequat_safe_ddlk : public inequat {
public:
    int propagate() override;
};

}  // namespace vorga
