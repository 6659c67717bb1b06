// Co-sets kept per condition while they stay small.
//
// In nets whose processes are mostly in conflict (choices, shared variables,
// a central manager) the prefix branches at almost every event: a place gets
// thousands of conditions, nearly all of them on branches in conflict with
// any given one, while the set of conditions concurrent with a condition
// stays at a few dozen.  Searching a place's conditions one by one then
// costs what the place holds; a co-set per condition costs what is
// concurrent.  The set of a new condition b of event e is the intersection
// of the sets of e's inputs plus b's older siblings (the outputs of e made
// before it), and b joins the set of each of those, so that every set holds
// exactly the existing conditions concurrent with its condition.
//
// In nets of many independent or loosely coupled parts (philosophers, rings,
// buffer chains) the sets hold a large share of all conditions and would
// grow quadratically, while the history walks of CoTest stay cheap there.
// So the sets are kept only while their entries stay within a budget per
// condition; once the budget is exceeded they are all dropped for the rest
// of the run and the walks decide.  Both ways give the same answers, so the
// switch changes costs, never results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "unfold.h"

namespace trelmik {

class CoLists {
public:
    // Entries allowed per condition on average, plus a fixed slack, before
    // the sets are dropped (tests change both to have the sets dropped at
    // once, at some point of a run, or never).
    static inline std::uint64_t budget_per_condition = 64;
    static inline std::uint64_t budget_slack = std::uint64_t(1) << 16;

    // A run starts with the sets on (and empty).
    void reset() {
        drop();
        on_ = true;
    }

    bool on() const { return on_; }

    // The conditions concurrent with c (1-based), ascending; only while on().
    const std::uint32_t* begin(std::uint32_t c) const { return sets_[c - 1].at; }
    const std::uint32_t* end(std::uint32_t c) const { return sets_[c - 1].at + sets_[c - 1].size; }

    // Whether conditions x and y (1-based, different) are concurrent; only
    // while on().
    bool concurrent(std::uint32_t x, std::uint32_t y) const {
        if (sets_[x - 1].size > sets_[y - 1].size) std::swap(x, y);
        return std::binary_search(begin(x), end(x), y);
    }

    // Starts the outputs of event e: the conditions concurrent with all of
    // its inputs.
    void begin_outputs(const Prefix& pf, std::uint32_t e) {
        if (!on_) return;
        const std::uint32_t first = pf.ev_pre_begin[e - 1], last = pf.ev_pre_begin[e];
        // Start from the smallest set: the result is no larger.
        std::uint32_t smallest = pf.ev_pre_conds[first];
        for (std::uint32_t i = first + 1; i < last; ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            if (sets_[c - 1].size < sets_[smallest - 1].size) smallest = c;
        }
        common_.assign(begin(smallest), end(smallest));
        for (std::uint32_t i = first; i < last && !common_.empty(); ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            if (c == smallest) continue;
            // Each kept element is looked up in the other set, onwards from
            // the last one found: the sets of one event's inputs are often of
            // very different sizes.
            const std::uint32_t *from = begin(c), *to = end(c);
            std::size_t kept = 0;
            for (std::uint32_t x : common_) {
                from = std::lower_bound(from, to, x);
                if (from == to) break;
                if (*from == x) common_[kept++] = x;
            }
            common_.resize(kept);
        }
    }

    // Enters the new condition b: an output of the event of the last
    // begin_outputs() (its older siblings are the conditions numbered from
    // that event's first output up to b - 1), or an initial condition
    // (concurrent with every older initial condition).  Drops all sets when
    // the budget is exceeded.
    void enter(const Prefix& pf, std::uint32_t b) {
        if (!on_) return;
        const std::uint32_t e = pf.cond_pre[b - 1];
        const std::uint32_t first = e == 0 ? 1 : pf.ev_post_first[e - 1];
        const std::size_t n = (e == 0 ? 0 : common_.size()) + (b - first);
        entries_ += 2 * n;
        if (entries_ > budget_per_condition * b + budget_slack) {
            drop();
            return;
        }
        sets_.resize(b);
        Set& set = sets_[b - 1];
        set.cls = kMinClass;
        while ((std::size_t(1) << set.cls) < n) ++set.cls;
        set.at = take(set.cls);
        std::uint32_t* out = set.at;
        if (e != 0) out = std::copy(common_.begin(), common_.end(), out);
        for (std::uint32_t s = first; s < b; ++s) *out++ = s;
        set.size = static_cast<std::uint32_t>(n);
        for (const std::uint32_t* x = set.at; x != out; ++x) append(*x, b);
    }

private:
    // A set: its elements at [at, at + size), room for 2^cls of them.
    struct Set {
        std::uint32_t* at = nullptr;
        std::uint32_t size = 0;
        std::uint8_t cls = 0;
    };
    static constexpr std::uint8_t kMinClass = 2;
    // Blocks come from chunks of 2^kChunkClass elements, which never move;
    // a larger block is a chunk of its own.
    static constexpr std::uint8_t kChunkClass = 18;

    // Room for 2^cls elements: a block freed before, or new room.  A free
    // block holds the address of the next free block of its size.
    std::uint32_t* take(std::uint8_t cls) {
        if (cls >= free_.size()) free_.resize(cls + 1, nullptr);
        if (std::uint32_t* at = free_[cls]) {
            std::memcpy(&free_[cls], at, sizeof at);
            return at;
        }
        const std::size_t n = std::size_t(1) << cls;
        if (cls > kChunkClass) {
            chunks_.emplace_back(new std::uint32_t[n]);
            return chunks_.back().get();
        }
        if (room_ < n) {
            // The rest of the current chunk is given to the free lists.
            for (std::uint8_t k = kChunkClass; room_ != 0; --k) {
                const std::size_t m = std::size_t(1) << k;
                if (room_ < m) continue;
                room_ -= m;
                give(k, next_ + room_);
            }
            chunks_.emplace_back(new std::uint32_t[std::size_t(1) << kChunkClass]);
            next_ = chunks_.back().get();
            room_ = std::size_t(1) << kChunkClass;
        }
        std::uint32_t* at = next_;
        next_ += n;
        room_ -= n;
        return at;
    }

    void give(std::uint8_t cls, std::uint32_t* at) {
        if (cls >= free_.size()) free_.resize(cls + 1, nullptr);
        std::memcpy(at, &free_[cls], sizeof at);
        free_[cls] = at;
    }

    // Appends x (larger than every element) to the set of condition c.
    void append(std::uint32_t c, std::uint32_t x) {
        Set& set = sets_[c - 1];
        if (set.size == (std::uint32_t(1) << set.cls)) {
            // Full: move to a block twice as large and free the old one.
            std::uint32_t* at = take(static_cast<std::uint8_t>(set.cls + 1));
            std::copy(set.at, set.at + set.size, at);
            give(set.cls, set.at);
            set.at = at;
            ++set.cls;
        }
        set.at[set.size++] = x;
    }

    void drop() {
        on_ = false;
        std::vector<Set>().swap(sets_);
        std::vector<std::unique_ptr<std::uint32_t[]>>().swap(chunks_);
        std::vector<std::uint32_t*>().swap(free_);
        std::vector<std::uint32_t>().swap(common_);
        next_ = nullptr;
        room_ = 0;
        entries_ = 0;
    }

    bool on_ = true;
    std::uint64_t entries_ = 0;  // elements of all sets
    std::vector<Set> sets_;      // per condition
    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::uint32_t* next_ = nullptr;  // unused room of the newest chunk
    std::size_t room_ = 0;
    std::vector<std::uint32_t*> free_;   // per size class: first free block
    std::vector<std::uint32_t> common_;  // concurrent with every input of the current event
};

}  // namespace trelmik
