// Co-sets kept per condition while they pay.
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
// exactly the existing conditions concurrent with its condition.  The
// intersection is stored once per event, as the head of all its outputs'
// sets; the siblings are a range of numbers and take no room; only what
// later conditions append (the tail) is each set's own.
//
// Initial conditions are not listed.  An initial condition x is concurrent
// with b exactly when [e] does not consume x (x and b then both lie in the
// cut of [e]), so each event keeps the initial conditions its history
// consumes, usually few, and an initial condition keeps nothing: a net with
// a large start marking (free slots, idle processes) of which a history
// touches only a little would otherwise list most of the start marking in
// every set.
//
// In nets of many independent or loosely coupled parts (philosophers, rings,
// buffer chains) the sets hold a large share of all conditions and grow
// quadratically, while the history walks of CoTest stay cheap there.  So
// the extension search weighs the two (ExtensionFinder) and drops the sets
// for the rest of the run when the walks cost less; the sets are dropped in
// any case when their entries pass a budget per condition, which bounds
// their memory.  Both ways give the same answers, so dropping the sets
// changes costs, never results.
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
    // Entries allowed per condition that is not initial on average, plus a
    // fixed slack, before the sets are dropped (tests change both to have
    // the sets dropped at once, at some point of a run, or never).
    static inline std::uint64_t budget_per_condition = 512;
    static inline std::uint64_t budget_slack = std::uint64_t(1) << 16;
    // Up to this many initial conditions, those consumed in [e] are kept
    // as bits, in one word per 64 of them per event, else as a sorted list
    // (tests set 0 to have the lists on small nets).
    static inline std::uint32_t word_initials = 256;

    // A run over a net of `places` places starts with empty sets.
    void reset(std::uint32_t places) {
        drop();
        on_ = true;
        initials_ = 0;
        initial_of_.assign(places, 0);
    }

    bool on() const { return on_; }

    bool initial(std::uint32_t c) const { return c <= initials_; }

    // The initial condition of place q (0-based), 0 when there is none.
    std::uint32_t initial_of(std::uint32_t q) const { return initial_of_[q]; }

    // The number of conditions concurrent with c (1-based) that are not
    // initial; only while on().  (For an initial condition c these are not
    // listed: the number is 0.)
    std::uint32_t size(std::uint32_t c) const {
        const Set& s = set_of(c);
        return s.head_size + (c - s.first) + s.tail_size;
    }

    // Calls f(x) for the conditions x concurrent with c that are not
    // initial, ascending; only while on().  A set is kept in three parts:
    // the conditions concurrent with every input of c's producer (its head,
    // shared by the producer's outputs), c's older siblings (the outputs
    // numbered from the producer's first up to c - 1, not stored) and the
    // conditions made after c (its tail).
    template <class F>
    void for_each(std::uint32_t c, F&& f) const {
        const Set& s = set_of(c);
        for (const std::uint32_t* x = s.head; x != s.head + s.head_size; ++x) f(*x);
        for (std::uint32_t x = s.first; x < c; ++x) f(x);
        for (const std::uint32_t* x = s.tail; x != s.tail + s.tail_size; ++x) f(*x);
    }

    // The first condition concurrent with c that is not initial, in
    // ascending order, for which take(x) holds; 0 when there is none.
    template <class Take>
    std::uint32_t first_of(std::uint32_t c, Take&& take) const {
        const Set& s = set_of(c);
        for (const std::uint32_t* x = s.head; x != s.head + s.head_size; ++x)
            if (take(*x)) return *x;
        for (std::uint32_t x = s.first; x < c; ++x)
            if (take(x)) return x;
        for (const std::uint32_t* x = s.tail; x != s.tail + s.tail_size; ++x)
            if (take(*x)) return *x;
        return 0;
    }

    // Whether conditions x and y (1-based, different) are concurrent; only
    // while on().
    bool concurrent(const Prefix& pf, std::uint32_t x, std::uint32_t y) const {
        if (initial(y)) std::swap(x, y);
        if (initial(x)) return initial(y) || !consumed_below(x, pf.cond_pre[y - 1]);
        if (x > y) std::swap(x, y);
        // x is older: it lies in y's head or among y's siblings exactly when
        // y lies in x's tail.
        const Set& sx = set_of(x);
        const Set& sy = set_of(y);
        if (x >= sy.first) return true;
        if (sy.head_size <= sx.tail_size) return std::binary_search(sy.head, sy.head + sy.head_size, x);
        return std::binary_search(sx.tail, sx.tail + sx.tail_size, y);
    }

    // Whether the initial condition x is consumed in [e].
    bool consumed_below(std::uint32_t x, std::uint32_t e) const {
        if (mask_words_ != 0)
            return (consumed_mask_[std::size_t(e - 1) * mask_words_ + (x - 1) / 64] >> ((x - 1) % 64) & 1) != 0;
        const Span& k = consumed_[e - 1];
        return std::binary_search(pool_of_consumed_.data() + k.at, pool_of_consumed_.data() + k.at + k.size, x);
    }

    // Starts the outputs of event e: the initial conditions consumed in [e],
    // and the conditions that are not initial and concurrent with all of
    // e's inputs.
    void begin_outputs(const Prefix& pf, std::uint32_t e) {
        if (!on_) return;
        const std::uint32_t first = pf.ev_pre_begin[e - 1], last = pf.ev_pre_begin[e];
        // [e] consumes the initial inputs of e and what the histories of the
        // other inputs consume.  With few initial conditions (all entered
        // before the first event) that is a few words of bits per event.
        if (consumed_mask_.empty() && consumed_.empty())
            mask_words_ = initials_ <= word_initials ? std::max<std::uint32_t>(1, (initials_ + 63) / 64) : 0;
        if (mask_words_ != 0) {
            const std::size_t w = mask_words_;
            if (consumed_mask_.size() < std::size_t(e) * w) consumed_mask_.resize(std::size_t(e) * w, 0);
            std::uint64_t* mask = consumed_mask_.data() + std::size_t(e - 1) * w;
            std::fill(mask, mask + w, std::uint64_t(0));
            for (std::uint32_t i = first; i < last; ++i) {
                const std::uint32_t c = pf.ev_pre_conds[i];
                if (initial(c)) {
                    mask[(c - 1) / 64] |= std::uint64_t(1) << ((c - 1) % 64);
                    continue;
                }
                const std::uint64_t* below = consumed_mask_.data() + std::size_t(pf.cond_pre[c - 1] - 1) * w;
                for (std::size_t k = 0; k < w; ++k) mask[k] |= below[k];
            }
            for (std::size_t k = 0; k < w; ++k) entries_ += static_cast<std::uint64_t>(__builtin_popcountll(mask[k]));
        } else {
            work_.clear();
            for (std::uint32_t i = first; i < last; ++i) {
                const std::uint32_t c = pf.ev_pre_conds[i];
                if (initial(c)) {
                    work_.push_back(c);
                    continue;
                }
                const Span& k = consumed_[pf.cond_pre[c - 1] - 1];
                work_.insert(work_.end(), pool_of_consumed_.begin() + k.at, pool_of_consumed_.begin() + k.at + k.size);
            }
            std::sort(work_.begin(), work_.end());
            work_.erase(std::unique(work_.begin(), work_.end()), work_.end());
            if (consumed_.size() < e) consumed_.resize(e);
            consumed_[e - 1] = Span{pool_of_consumed_.size(), static_cast<std::uint32_t>(work_.size())};
            pool_of_consumed_.insert(pool_of_consumed_.end(), work_.begin(), work_.end());
            entries_ += work_.size();
        }
        // The listed inputs' sets are intersected, the smallest first; with
        // initial inputs only, every condition that is not initial is a
        // candidate.  Then the initial inputs take away what consumes them.
        std::uint32_t smallest = 0;
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            if (!initial(c) && (smallest == 0 || size(c) < size(smallest))) smallest = c;
        }
        common_.clear();
        if (smallest != 0) {
            for_each(smallest, [&](std::uint32_t y) { common_.push_back(y); });
        } else {
            for (std::uint32_t y = initials_ + 1; y <= count_; ++y) common_.push_back(y);
        }
        for (std::uint32_t i = first; i < last && !common_.empty(); ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            if (c == smallest) continue;
            std::size_t kept = 0;
            if (initial(c)) {
                for (std::uint32_t y : common_)
                    if (!consumed_below(c, pf.cond_pre[y - 1])) common_[kept++] = y;
            } else {
                // Each kept element is looked up in the other set, onwards
                // from the last one found: the sets of one event's inputs are
                // often of very different sizes.
                const Set& s = set_of(c);
                const std::uint32_t *head = s.head, *head_end = s.head + s.head_size;
                const std::uint32_t *tail = s.tail, *tail_end = s.tail + s.tail_size;
                for (std::uint32_t y : common_) {
                    if (y < s.first) {
                        head = std::lower_bound(head, head_end, y);
                        if (head != head_end && *head == y) common_[kept++] = y;
                    } else if (y < c) {
                        common_[kept++] = y;  // a sibling of c
                    } else if (y > c) {
                        tail = std::lower_bound(tail, tail_end, y);
                        if (tail == tail_end) break;
                        if (*tail == y) common_[kept++] = y;
                    }
                }
            }
            common_.resize(kept);
        }
        // The head of the outputs' sets, stored once for all of them.
        head_ = nullptr;
        if (!common_.empty()) {
            head_ = take_exact(common_.size());
            std::copy(common_.begin(), common_.end(), head_);
        }
    }

    // Enters the new condition b: an output of the event of the last
    // begin_outputs() (its older siblings are the conditions numbered from
    // that event's first output up to b - 1), or an initial condition.
    // Drops all sets when the budget is exceeded.
    void enter(const Prefix& pf, std::uint32_t b) {
        if (!on_) return;
        while (count_ < b) {
            // A new page of records once the last one is full.
            if ((count_ >> kPageShift) == pages_.size()) pages_.emplace_back(new Set[std::size_t(1) << kPageShift]());
            ++count_;
        }
        const std::uint32_t e = pf.cond_pre[b - 1];
        if (e == 0) {
            // Initial conditions are concurrent with each other and with
            // every condition whose history leaves them unconsumed: nothing
            // is listed for them.
            initials_ = b;
            initial_of_[pf.cond_place[b - 1]] = b;
            set_of(b).first = b;
            return;
        }
        const std::uint32_t first = pf.ev_post_first[e - 1];
        const std::size_t n = common_.size() + (b - first);
        entries_ += 2 * n;
        // Initial conditions have no sets: a large start marking must not
        // let the sets of the others grow quadratically before they drop.
        if (entries_ > budget_per_condition * (b - initials_) + budget_slack) {
            drop();
            return;
        }
        Set& set = set_of(b);
        set.head = head_;
        set.head_size = static_cast<std::uint32_t>(common_.size());
        set.first = first;
        for (std::uint32_t x : common_) append(x, b);
        for (std::uint32_t s = first; s < b; ++s) append(s, b);
    }

    // Drops all sets for the rest of the run.
    void drop() {
        on_ = false;
        mask_words_ = 0;
        std::vector<std::unique_ptr<Set[]>>().swap(pages_);
        count_ = 0;
        std::vector<std::unique_ptr<std::uint32_t[]>>().swap(chunks_);
        std::vector<std::unique_ptr<std::uint32_t[]>>().swap(head_chunks_);
        head_ = head_next_ = nullptr;
        head_room_ = 0;
        std::vector<std::uint32_t*>().swap(free_);
        std::vector<std::uint32_t>().swap(common_);
        std::vector<std::uint32_t>().swap(work_);
        std::vector<Span>().swap(consumed_);
        std::vector<std::uint64_t>().swap(consumed_mask_);
        std::vector<std::uint32_t>().swap(pool_of_consumed_);
        next_ = nullptr;
        room_ = 0;
        entries_ = 0;
    }

private:
    // A set: its head (shared, head_size elements), its siblings
    // [first, own number) and its tail (tail_size elements at tail, room for
    // 2^cls of them; none before the first is appended).  An initial
    // condition has first = its own number and nothing else.
    struct Set {
        const std::uint32_t* head = nullptr;
        std::uint32_t* tail = nullptr;
        std::uint32_t head_size = 0;
        std::uint32_t first = 0;
        std::uint32_t tail_size = 0;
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
        // Else the smallest larger free block is split in halves, one half
        // at a time going to the free list below, until a block of the
        // class asked for is left: blocks that tails have grown out of are
        // used again rather than new memory.
        for (std::size_t k = cls + 1; k < free_.size(); ++k) {
            std::uint32_t* at = free_[k];
            if (at == nullptr) continue;
            std::memcpy(&free_[k], at, sizeof at);
            while (k > cls) {
                --k;
                give(static_cast<std::uint8_t>(k), at + (std::size_t(1) << k));
            }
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

    // Room for a head of n elements (n > 0); heads never grow and are freed
    // only with all sets.
    std::uint32_t* take_exact(std::size_t n) {
        if (n > (std::size_t(1) << kChunkClass)) {
            head_chunks_.emplace_back(new std::uint32_t[n]);
            return head_chunks_.back().get();
        }
        if (head_room_ < n) {
            head_chunks_.emplace_back(new std::uint32_t[std::size_t(1) << kChunkClass]);
            head_next_ = head_chunks_.back().get();
            head_room_ = std::size_t(1) << kChunkClass;
        }
        std::uint32_t* at = head_next_;
        head_next_ += n;
        head_room_ -= n;
        return at;
    }

    // Appends x (larger than every element) to the tail of condition c.
    void append(std::uint32_t c, std::uint32_t x) {
        Set& set = set_of(c);
        if (set.tail == nullptr) {
            set.cls = kMinClass;
            set.tail = take(kMinClass);
        } else if (set.tail_size == (std::uint32_t(1) << set.cls)) {
            // Full: move to a block twice as large and free the old one.
            std::uint32_t* at = take(static_cast<std::uint8_t>(set.cls + 1));
            std::copy(set.tail, set.tail + set.tail_size, at);
            give(set.cls, set.tail);
            set.tail = at;
            ++set.cls;
        }
        set.tail[set.tail_size++] = x;
    }

    // Per event: the initial conditions consumed in its local configuration,
    // ascending, at pool_of_consumed_[at, at + size).
    struct Span {
        std::size_t at = 0;
        std::uint32_t size = 0;
    };

    bool on_ = true;
    std::uint32_t initials_ = 0;           // the initial conditions are 1 … initials_
    std::vector<std::uint32_t> initial_of_;  // per place: its initial condition, 0 = none
    std::vector<Span> consumed_;
    // Per event, mask_words_ words (0: the lists are used): bit x - 1 for
    // initial condition x.
    std::uint32_t mask_words_ = 0;
    std::vector<std::uint64_t> consumed_mask_;
    std::vector<std::uint32_t> pool_of_consumed_, work_;
    std::uint64_t entries_ = 0;  // elements of all sets and lists
    // Per condition, in pages of 2^kPageShift records that never move (a
    // growing array would copy them all, into memory first touched then).
    static constexpr unsigned kPageShift = 12;
    std::vector<std::unique_ptr<Set[]>> pages_;
    std::uint32_t count_ = 0;  // conditions entered
    Set& set_of(std::uint32_t c) { return pages_[(c - 1) >> kPageShift][(c - 1) & ((1u << kPageShift) - 1)]; }
    const Set& set_of(std::uint32_t c) const {
        return pages_[(c - 1) >> kPageShift][(c - 1) & ((1u << kPageShift) - 1)];
    }
    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::uint32_t* next_ = nullptr;  // unused room of the newest chunk
    std::size_t room_ = 0;
    std::vector<std::uint32_t*> free_;   // per size class: first free block
    std::vector<std::uint32_t> common_;  // concurrent with every input of the current event
    std::uint32_t* head_ = nullptr;      // common_ as stored for the current event's outputs
    std::vector<std::unique_ptr<std::uint32_t[]>> head_chunks_;
    std::uint32_t* head_next_ = nullptr;  // unused room of the newest head chunk
    std::size_t head_room_ = 0;
};

}  // namespace trelmik
