// Counts per transition of the local configurations of recent events: for
// an event e, how many events of each transition [e] holds.
//
// In a 1-safe net the events of a transition with an input place within one
// configuration form a chain (two of them consume tokens of one place, and
// conditions of one place in a configuration are never concurrent).  So the
// counts of a configuration tell which events it holds: an event z of a
// history that is consistent with it lies in it exactly when z's position on
// its transition's chain is within its count of that transition.  The counts
// of [e] are, transition by transition, the largest counts of the producers
// of e's inputs, plus e itself.
//
// The counts are kept in a ring of slots: slot (e - 1) % slots() holds the
// counts of [e] while e owns it.  At first the ring holds what fits a small
// budget; when events keep meeting producers that have left the ring, the
// ring widens for the events to come (at least twofold, so moving the counts
// costs little per event), as far as a budget that grows with the events
// made allows: it follows how far back producers lie (along a buffer chain,
// a few times the chain's length) while memory stays bounded per event.
// Counts take 16 bits each until one passes 65535, then all take 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace trelmik {

class HistoryCounts {
public:
    // Sets up counts of `transitions` transitions for `slots` events at
    // once; with `widening` the ring widens on demand.
    void reset(std::uint32_t transitions, std::uint32_t slots, bool widening) {
        transitions_ = transitions;
        slots_ = slots;
        widening_ = widening;
        wide_ = false;
        narrow_ = {};
        wide_counts_ = {};
        owner_.clear();
        misses_ = 0;
        farthest_ = 0;
        searched_ = 0;
    }

    // The budget of the counts in bytes: kFirstBytes for the first ring,
    // kFixedBytes at any time and kBytesPerEvent per event made beyond.
    static constexpr std::uint64_t kFirstBytes = std::uint64_t(1) << 21;
    static constexpr std::uint64_t kFixedBytes = std::uint64_t(1) << 24;
    static constexpr std::uint64_t kBytesPerEvent = 64;
    static constexpr std::uint32_t kMisses = 64;

    // The number of slots of a first ring (at least `fewest`).
    static std::uint32_t first_slots(std::uint32_t transitions, std::uint32_t fewest) {
        return std::max<std::uint32_t>(fewest, static_cast<std::uint32_t>(kFirstBytes / (sizeof(std::uint16_t) * transitions)));
    }

    std::uint32_t slots() const { return slots_; }
    bool wide() const { return wide_; }

    // Calls f with a null pointer of the count type in use: the counts are
    // read and written through of<C>() and claim<C>() with that type.
    template <class F>
    decltype(auto) typed(F&& f) {
        return wide_ ? f(static_cast<std::uint32_t*>(nullptr)) : f(static_cast<std::uint16_t*>(nullptr));
    }

    // The counts of [g] (g ≥ 1) while g owns its slot, else nullptr.
    template <class C>
    const C* of(std::uint32_t g) {
        const std::uint32_t k = (g - 1) % slots_;
        return k < owner_.size() && owner_[k] == g ? row<C>(k) : nullptr;
    }

    // Whether e's slot is that of g (e > g): filling e's counts overwrites g's.
    bool shares_slot(std::uint32_t e, std::uint32_t g) const { return (e - 1) % slots_ == (g - 1) % slots_; }

    // e's slot, to be filled; no event owns it until keep(e).
    template <class C>
    C* claim(std::uint32_t e) {
        const std::uint32_t k = (e - 1) % slots_;
        if (owner_.size() <= k) {
            // Every slot is used before any is reused: room for all at once.
            std::vector<C>& v = store<C>();
            if (v.capacity() == 0) v.reserve(std::size_t(slots_) * transitions_);
            owner_.resize(k + 1, 0);
            v.resize(std::size_t(k + 1) * transitions_, 0);
        }
        owner_[k] = 0;
        return row<C>(k);
    }

    void keep(std::uint32_t e) { owner_[(e - 1) % slots_] = e; }

    // Work row k (0 … 2) of the count type in use.
    template <class C>
    C* spare(std::uint32_t k) {
        std::vector<C>& v = spares<C>();
        if (v.size() < std::size_t(3) * transitions_) v.assign(std::size_t(3) * transitions_, 0);
        return v.data() + std::size_t(k) * transitions_;
    }

    // The largest count a slot holds now.
    std::uint32_t most() const { return wide_ ? std::numeric_limits<std::uint32_t>::max() : 0xffffu; }

    // From 16 to 32 bits per count (a chain position passes 65535).
    void widen_counts() {
        if (wide_) return;
        wide_counts_.reserve(std::size_t(slots_) * transitions_);
        wide_counts_.assign(narrow_.begin(), narrow_.end());
        narrow_ = {};
        wide_ = true;
    }

    // Event e (the newest) met a producer `distance` events older that has
    // left the ring, and `searched` events were searched instead.  When that
    // happens again and again (kMisses times, or for a quarter of the slots
    // of a small ring) and the searches cost more than a pass over the
    // counts would (a 64th of the transitions each, on average: a search
    // visits events spread over memory, a pass reads counts in a row) and
    // `shortest` events each on average, the ring widens to hold the farthest
    // of these distances, when the budget allows.  Producers far back now
    // and then, or short searches, cost no memory.
    void missed(std::uint32_t e, std::uint32_t distance, std::uint32_t searched, std::uint32_t shortest = 0) {
        if (!widening_) return;
        const std::uint64_t budget = std::max(kFixedBytes, kBytesPerEvent * e);
        const std::uint64_t most = budget / (std::uint64_t(transitions_) * (wide_ ? 4 : 2));
        if (distance >= most) return;  // no ring within the budget would hold it
        farthest_ = std::max(farthest_, distance);
        searched_ += searched;
        if (++misses_ < std::min(kMisses, slots_ / 4 + 1)) return;
        if (searched_ * 64 < std::uint64_t(misses_) * transitions_ || searched_ < std::uint64_t(misses_) * shortest) {
            misses_ = 0;
            farthest_ = 0;
            searched_ = 0;
            return;
        }
        const std::uint64_t wanted = std::max<std::uint64_t>(2 * std::uint64_t(slots_), farthest_ + std::uint64_t(1));
        const std::uint32_t slots = static_cast<std::uint32_t>(std::min(wanted, most));
        if (slots < slots_ + slots_ / 4) return;
        misses_ = 0;
        farthest_ = 0;
        searched_ = 0;
        if (wide_) move_to<std::uint32_t>(slots);
        else move_to<std::uint16_t>(slots);
    }

private:
    template <class C>
    std::vector<C>& store() {
        if constexpr (sizeof(C) == sizeof(std::uint16_t)) return narrow_;
        else return wide_counts_;
    }

    template <class C>
    std::vector<C>& spares() {
        if constexpr (sizeof(C) == sizeof(std::uint16_t)) return spare_narrow_;
        else return spare_wide_;
    }

    template <class C>
    C* row(std::uint32_t k) {
        return store<C>().data() + std::size_t(k) * transitions_;
    }

    // Each kept event moves to its slot in the wider ring; the events kept
    // are the latest ones, fewer than the new number of slots, so no two of
    // them meet.
    template <class C>
    void move_to(std::uint32_t slots) {
        std::vector<C> counts;
        std::vector<std::uint32_t> owner;
        counts.reserve(std::size_t(slots) * transitions_);
        for (std::uint32_t k = 0; k < owner_.size(); ++k) {
            const std::uint32_t h = owner_[k];
            if (h == 0) continue;
            const std::uint32_t j = (h - 1) % slots;
            if (owner.size() <= j) {
                owner.resize(j + 1, 0);
                counts.resize(std::size_t(j + 1) * transitions_, 0);
            }
            owner[j] = h;
            std::copy(row<C>(k), row<C>(k) + transitions_, counts.data() + std::size_t(j) * transitions_);
        }
        store<C>().swap(counts);
        owner_.swap(owner);
        slots_ = slots;
    }

    std::uint32_t transitions_ = 0;
    std::uint32_t slots_ = 1;
    bool widening_ = false;
    bool wide_ = false;
    std::vector<std::uint16_t> narrow_;
    std::vector<std::uint32_t> wide_counts_;
    std::vector<std::uint16_t> spare_narrow_;
    std::vector<std::uint32_t> spare_wide_;
    std::vector<std::uint32_t> owner_;  // per slot: the event whose counts it holds, 0 = none
    std::uint32_t misses_ = 0;          // producers missed since the ring last widened
    std::uint32_t farthest_ = 0;        // the farthest of them
    std::uint64_t searched_ = 0;        // events searched instead
};

}  // namespace trelmik
