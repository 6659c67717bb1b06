// The cuts of local configurations, hashed and compared without forming them.
//
// The hash of a cut is the sum of a random key per token, so it follows the
// marking as a multiset: firing an event adds its transition's effect (keys
// of its output places minus keys of its input places).  The summary of [e]
// (size, hash, number of tokens) is that of one event below e's inputs plus
// the effects of the events [e] adds to it, which a walk over the difference
// of both configurations finds; when e's inputs come from one event, as along
// a token passed round a ring, no walk is needed at all.  Two cuts with the
// same hash and length are compared by the effects of the events in which
// their configurations differ.  The cost follows those differences (or the
// number of transitions, below), never the size of the configurations.
//
// The events [e] adds to [base] are found in one of two ways.  The walk by
// event number passes every shared event numbered above the oldest added one,
// which along a buffer chain is a wide band of shared history.  So on nets
// with few transitions the index also keeps, for recent events, how many
// events of each transition [e] holds (histcounts.h): the counts of [e] are
// the largest counts of its producers (plus e), and the summary grows by the
// effects of what they count beyond [base]: one pass over the transitions,
// however far apart the histories reach.  Where only [base]'s counts are
// still kept, a search down from the other producers that stops at events
// of [base] visits just the added events and their boundary; where not even
// those are, the walk decides.  The same counts give the sizes and Parikh
// vectors of the ERV loop's possible extensions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "histcounts.h"
#include "histwalk.h"
#include "unfold.h"

namespace trelmik {

class CutIndex {
public:
    // Sets up a run over `net`: place keys, transition effects, the initial
    // marking (the places holding a token) and an empty table.
    void reset(const InputNet& net) {
        const std::uint32_t P = net.places();
        place_key_.resize(P);
        place_count_.assign(P, 0);
        initial_hash_ = 0;
        initial_length_ = 0;
        for (std::uint32_t p = 0; p < P; ++p) {
            place_key_[p] = splitmix64(p + 0x5851f42d4c957f2dull);
            if (net.marking[p] == 0) continue;
            ++initial_length_;
            initial_hash_ += place_key_[p];
        }
        const std::uint32_t T = net.transitions();
        effect_hash_.assign(T, 0);
        effect_length_.assign(T, 0);
        for (std::uint32_t t = 0; t < T; ++t) {
            for (std::uint32_t p : net.post[t]) effect_hash_[t] += place_key_[p];
            for (std::uint32_t p : net.pre[t]) effect_hash_[t] -= place_key_[p];
            effect_length_[t] = static_cast<std::int32_t>(net.post[t].size()) - static_cast<std::int32_t>(net.pre[t].size());
        }
        summaries_.clear();
        slots_.assign(1024, 0);
        // Counts per transition are kept where a vector costs little and
        // every transition has an input place (events of a transition without
        // one are not ordered).
        transitions_ = T;
        counted_ = T != 0 && T <= kMaxCounted;
        for (std::uint32_t t = 0; t < T && counted_; ++t)
            if (net.pre[t].empty()) counted_ = false;
        if (counted_) counts_.reset(T, HistoryCounts::first_slots(T, kMinSlots), true);
        chain_.clear();
        search_stamp_.clear();
        search_ = 0;
        extensions_read_ = true;
        reset_markings(net);
    }

    // Markings of cuts are kept on nets with at most this many places (tests
    // set 0 to have every comparison walk).
    static inline std::uint32_t marked_places_limit = 256;

    // How many recent events keep their counts per transition at first (0:
    // none, the summaries come from walks alone), and whether that number
    // widens as the run needs; reset() picks a first number from the net and
    // widens it, and on a net where counts are not kept at all other numbers
    // are ignored.
    void keep_counts(std::uint32_t events, bool widening = false) {
        if (!counted_ && events != 0) return;
        counted_ = events != 0;
        if (counted_) counts_.reset(transitions_, events, widening);
    }

    // Whether the sizes and Parikh vectors of possible extensions are read
    // from the counts too (the ERV loop), not only the summaries of new
    // events; reset() assumes they are.  A producer that has left the ring
    // then costs a walk of the extension's histories as well, however short
    // the summary's search was.
    void extensions_read_counts(bool read) { extensions_read_ = read; }

    // How many recent events keep their counts now (0: none).
    std::uint32_t counts_kept() const { return counted_ ? counts_.slots() : 0; }

    std::uint64_t initial_hash() const { return initial_hash_; }
    std::uint32_t initial_length() const { return initial_length_; }

    struct Summary {
        std::uint32_t size;     // |[e]|
        std::uint32_t length;   // tokens of the cut
        std::uint64_t hash;
    };

    // The summary of [e], kept for the events above e; every event below
    // e's inputs has been analysed before.  Events may be analysed in any
    // order that respects causality.
    Summary analyse(const Prefix& pf, std::uint32_t e) {
        // The events that produce e's inputs; the one with the largest
        // configuration is the base.
        std::uint32_t base = 0, others = 0;
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
            const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
            if (g == 0 || g == base) continue;
            if (base == 0) {
                base = g;
            } else {
                ++others;
                if (summary(g).size > summary(base).size || (summary(g).size == summary(base).size && g > base))
                    base = g;
            }
        }
        Summary s = base == 0 ? Summary{0, initial_length_, initial_hash_} : summary(base);
        if (summaries_.size() < e) summaries_.resize(e, Summary{0, 0, 0});
        if (counted_ && chain_.size() < e) chain_.resize(e, 0);
        missing_ = 0;
        searched_ = 0;
        if (counted_ && add_counted(pf, e, base, s)) {
            note_missing(e);
            summaries_[e - 1] = s;
            return s;
        }
        if (others != 0) {
            // Add the events below the other producers that [base] lacks.
            walk_.start(pf, TwoSidedWalk::kRight);
            walk_.seed(base, TwoSidedWalk::kLeft);
            for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
                const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
                if (g != base) walk_.seed(g, TwoSidedWalk::kRight);
            }
            walk_.run(pf, [&](std::uint32_t f, std::uint8_t) {
                fire(s, pf.ev_trans[f - 1]);
                if (words_ != 0) shift(pf.ev_trans[f - 1], 1);
                ++searched_;
            });
        }
        if (counted_) note_missing(e);
        fire(s, pf.ev_trans[e - 1]);
        if (words_ != 0) {
            shift(pf.ev_trans[e - 1], 1);
            settle(e, base);
        }
        summaries_[e - 1] = s;
        return s;
    }

    // The summary of an analysed event.
    const Summary& summary(std::uint32_t e) const { return summaries_[e - 1]; }

    // The cut of [e] (0: the initial marking) as a bit set of places, or
    // nullptr where it is not kept: on nets with more places than
    // marked_places_limit, and for an event whose cut puts two tokens on a
    // place.
    const std::uint64_t* marking(std::uint32_t e) const {
        if (words_ == 0) return nullptr;
        if (e == 0) return initial_mark_.data();
        return e <= marked_.size() && marked_[e - 1] ? &marks_[std::size_t(e - 1) * words_] : nullptr;
    }

    // Possible extensions of the ERV loop, given by their transition and
    // input conditions, from the counts of the producers of their inputs
    // (every producer analysed).  Each returns false, deciding nothing, when
    // counts are not kept for every producer.

    // |[x]| - 1 for an extension x with inputs conds[0 … n - 1]: the size
    // of the union of its producers' histories.
    bool history_size(const Prefix& pf, const std::uint32_t* conds, std::size_t n, std::uint32_t& size) {
        if (!counted_ || !producers(pf, conds, n, side_a_)) return false;
        std::uint32_t base = 0;
        for (std::uint32_t g : side_a_)
            if (base == 0 || summary(g).size > summary(base).size) base = g;
        if (base == 0) {
            size = 0;
            return true;
        }
        return counts_.typed([&](auto* c) {
            using C = std::remove_pointer_t<decltype(c)>;
            if (!all_kept<C>(side_a_)) return false;
            const C* other = joined<C>(side_a_, base, 0);
            size = summary(base).size + (other ? excess(counts_.of<C>(base), other) : 0);
            return true;
        });
    }

    // Compares the Parikh vectors of two extensions (a's transition ta and
    // inputs ca[0 … na - 1], b's likewise): negative when a comes first (at
    // the first transition whose counts differ, a has the larger count),
    // positive when b does, 0 when they are equal.  False also when a
    // count of either might pass `limit`.
    bool compare_parikh(const Prefix& pf, std::uint32_t ta, const std::uint32_t* ca, std::size_t na, std::uint32_t tb,
                        const std::uint32_t* cb, std::size_t nb, std::uint32_t limit, int& result) {
        if (!counted_ || !producers(pf, ca, na, side_a_) || !producers(pf, cb, nb, side_b_)) return false;
        return counts_.typed([&](auto* c) {
            using C = std::remove_pointer_t<decltype(c)>;
            const C *a[2], *b[2];
            if (!rows_of<C>(pf, side_a_, a, 0) || !rows_of<C>(pf, side_b_, b, 1)) return false;
            // The counts kept are all within `limit` when they take 16 bits
            // and it is 65535 or more: only the own transitions add one.
            if (sizeof(C) != sizeof(std::uint16_t) || limit < 0xffffu) return false;
            if (std::max(a[0][ta], a[1][ta]) >= limit || std::max(b[0][tb], b[1][tb]) >= limit) return false;
            result = first_difference(a, ta, b, tb);
            return true;
        });
    }

    // The Parikh vector of an extension (transition t, inputs conds[0 … n - 1])
    // as one count per transition, written to row: the largest counts of its
    // producers plus t itself.  False, writing nothing, when counts are not
    // kept for every producer, or take 32 bits, or a count might pass `limit`.
    bool parikh_row(const Prefix& pf, std::uint32_t t, const std::uint32_t* conds, std::size_t n, std::uint32_t limit,
                    std::uint16_t* row) {
        if (!counted_ || counts_.wide() || limit < 0xffffu || !producers(pf, conds, n, side_a_)) return false;
        const std::uint16_t* r[2];
        if (!rows_of<std::uint16_t>(pf, side_a_, r, 0)) return false;
        if (std::max(r[0][t], r[1][t]) >= limit) return false;
        for (std::uint32_t i = 0; i < transitions_; ++i) row[i] = std::max(r[0][i], r[1][i]);
        row[t] = static_cast<std::uint16_t>(row[t] + 1);
        return true;
    }

    // Whether the cuts of [e] and [f] are the same marking (0 = the initial
    // marking).  Where both markings are kept they are compared word by
    // word; otherwise the events in only one of the configurations must add
    // up to the same effect on every place.
    bool same_cut(const InputNet& net, const Prefix& pf, std::uint32_t e, std::uint32_t f) {
        if (e == f) return true;
        if (const std::uint64_t* a = marking(e)) {
            if (const std::uint64_t* b = marking(f)) return std::equal(a, a + words_, b);
        }
        walk_.start(pf, TwoSidedWalk::kBoth);
        walk_.seed(e, TwoSidedWalk::kLeft);
        walk_.seed(f, TwoSidedWalk::kRight);
        touched_.clear();
        walk_.run(pf, [&](std::uint32_t x, std::uint8_t side) {
            const std::int32_t sign = side == TwoSidedWalk::kLeft ? 1 : -1;
            const std::uint32_t t = pf.ev_trans[x - 1];
            for (std::uint32_t p : net.post[t]) count(p, sign);
            for (std::uint32_t p : net.pre[t]) count(p, -sign);
        });
        bool same = true;
        for (std::uint32_t p : touched_) {
            if (place_count_[p] != 0) same = false;
            place_count_[p] = 0;
        }
        return same;
    }

    // The index into pf.cuts of the first record with this hash and length
    // for which same(index) holds, or -1.  The slot where the search ended is
    // kept for insert().
    template <class Same>
    std::int64_t find(const Prefix& pf, std::uint64_t hash, std::uint32_t length, Same&& same) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i] != 0) {
            const CutRecord& r = pf.cuts[slots_[i] - 1];
            if (r.hash == hash && r.length == length && same(slots_[i] - 1)) return slots_[i] - 1;
            i = (i + 1) & mask;
        }
        free_slot_ = i;
        return -1;
    }

    // Enters the newest record of pf.cuts after a find() that failed.
    void insert(const Prefix& pf) {
        slots_[free_slot_] = static_cast<std::uint32_t>(pf.cuts.size());
        if (pf.cuts.size() * 2 <= slots_.size()) return;
        std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
        const std::size_t mask = bigger.size() - 1;
        for (std::uint32_t k = 0; k < pf.cuts.size(); ++k) {
            std::size_t j = pf.cuts[k].hash & mask;
            while (bigger[j] != 0) j = (j + 1) & mask;
            bigger[j] = k + 1;
        }
        slots_.swap(bigger);
    }

private:
    // Counts are kept on nets with at most kMaxCounted transitions, for at
    // least kMinSlots events.
    static constexpr std::uint32_t kMaxCounted = 4096;
    static constexpr std::uint32_t kMinSlots = 256;
    // A search of fewer events than this costs about what reading a far row
    // of counts does.
    static constexpr std::uint32_t kShortSearch = 4;

    enum Outcome { kCounted, kNotCounted, kTooWide };

    // The summary of [e] from the counts of a producer (base when its
    // counts are kept, else the largest producer whose counts are), with the
    // counts of [e] kept; false (and nothing kept for e) when no producer's
    // counts are kept or the search meets an event without a chain position.
    // A producer that has left the ring widens it afterwards.
    bool add_counted(const Prefix& pf, std::uint32_t e, std::uint32_t base, Summary& s) {
        const Outcome o = counts_.typed([&](auto* c) {
            using C = std::remove_pointer_t<decltype(c)>;
            std::uint32_t from = base;
            if (base != 0 && !counted_in<C>(e, base)) {
                missing_ = base;
                from = 0;
                for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
                    const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
                    if (g != 0 && counted_in<C>(e, g) && (from == 0 || summary(g).size > summary(from).size)) from = g;
                }
                if (from == 0) return kNotCounted;
            }
            Summary sum = from == 0 ? Summary{0, initial_length_, initial_hash_} : summary(from);
            Outcome r = count_from<C>(pf, e, from, sum);
            if (r == kTooWide) {
                counts_.widen_counts();
                r = count_from<std::uint32_t>(pf, e, from, sum);
            }
            if (r == kCounted) s = sum;
            return r;
        });
        return o == kCounted;
    }

    // Whether g's counts can be read while e's are filled.
    template <class C>
    bool counted_in(std::uint32_t e, std::uint32_t g) {
        return counts_.of<C>(g) != nullptr && !counts_.shares_slot(e, g);
    }

    // A producer met without its counts that has left the ring (rather than
    // had no counts at all): the ring was too narrow for e, and the events
    // searched or walked instead tell what that cost.  Where only summaries
    // read the counts, misses whose searches take a few events on average
    // (producers far back with short histories, such as a component that
    // moved once and then waited) cost less than the rows a wider ring would
    // add for every event, so they do not widen it.
    void note_missing(std::uint32_t e) {
        if (missing_ != 0 && e - missing_ >= counts_.slots())
            counts_.missed(e, e - missing_, searched_, extensions_read_ ? 0 : kShortSearch);
        missing_ = 0;
    }

    template <class C>
    Outcome count_from(const Prefix& pf, std::uint32_t e, std::uint32_t base, Summary& s) {
        const C* const below = base == 0 ? nullptr : counts_.of<C>(base);
        C* const mine = counts_.claim<C>(e);
        const std::uint32_t t = pf.ev_trans[e - 1];
        Summary sum = s;
        if (!below || !join_counts(pf, e, base, mine, below, sum)) {
            if (!search_counts(pf, e, base, mine, below, sum)) return kNotCounted;
        }
        // e's own position on its transition's chain.
        if (mine[t] >= counts_.most()) return kTooWide;
        fire(sum, t);
        chain_[e - 1] = ++mine[t];
        counts_.keep(e);
        s = sum;
        if (words_ != 0) {
            // The cut of [base] changed by the events counted beyond it.
            for (std::uint32_t u = 0; u < transitions_; ++u) {
                const std::uint32_t d = std::uint32_t(mine[u]) - (below ? below[u] : 0u);
                if (d != 0) shift(u, static_cast<std::int32_t>(d));
            }
            settle(e, base);
        }
        return kCounted;
    }

    // The counts of [e] without e in mine, from below = [base]'s counts (or
    // none: base is 0), by a search from e's producers: z lies in [base]
    // when its position on its transition's chain is within base's count;
    // an event of the other producers' histories outside [base] has every
    // event above it in e's history outside [base] too, so the search
    // reaches all of them.  False when it meets an event without a chain
    // position.
    template <class C>
    bool search_counts(const Prefix& pf, std::uint32_t e, std::uint32_t base, C* mine, const C* below, Summary& sum) {
        if (below) std::copy(below, below + transitions_, mine);
        else std::fill(mine, mine + transitions_, C(0));
        if (search_stamp_.size() < e) search_stamp_.resize(e, 0);
        if (++search_ == 0) {
            std::fill(search_stamp_.begin(), search_stamp_.end(), 0);
            search_ = 1;
        }
        bool known = true;
        auto reach = [&](std::uint32_t z) {
            if (z == 0 || z == base || search_stamp_[z - 1] == search_) return;
            search_stamp_[z - 1] = search_;
            const std::uint32_t position = chain_[z - 1];
            if (position == 0) {
                known = false;
                return;
            }
            if (below && position <= below[pf.ev_trans[z - 1]]) return;
            stack_.push_back(z);
        };
        stack_.clear();
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i)
            reach(pf.cond_pre[pf.ev_pre_conds[i] - 1]);
        while (!stack_.empty() && known) {
            const std::uint32_t z = stack_.back();
            stack_.pop_back();
            ++searched_;
            const std::uint32_t t = pf.ev_trans[z - 1];
            fire(sum, t);
            // Positions of kept events fit the counts in use.
            mine[t] = std::max(mine[t], static_cast<C>(chain_[z - 1]));
            for (std::uint32_t i = pf.ev_pre_begin[z - 1]; i < pf.ev_pre_begin[z]; ++i)
                reach(pf.cond_pre[pf.ev_pre_conds[i] - 1]);
        }
        return known;
    }

    // When the counts of every producer of e are kept: [e] without e holds
    // of each transition the most events any producer's history holds, so
    // its counts are their maximum, and the summary grows by the effects of
    // the events counted beyond [base].
    template <class C>
    bool join_counts(const Prefix& pf, std::uint32_t e, std::uint32_t base, C* mine, const C* below, Summary& s) {
        std::uint32_t others = 0;
        for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
            const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
            if (g == 0 || g == base) continue;
            if (!counted_in<C>(e, g)) {
                missing_ = g;
                return false;
            }
            const C* other = counts_.of<C>(g);
            if (others++ == 0) raise_to(mine, below, other);
            else raise_to(mine, mine, other);
        }
        if (others == 0) std::copy(below, below + transitions_, mine);
        add_beyond(mine, below, s);
        return true;
    }

    // The distinct producers of the conditions (initial ones left out);
    // false when one of them has no chain position (no counts ever).
    bool producers(const Prefix& pf, const std::uint32_t* conds, std::size_t n, std::vector<std::uint32_t>& out) const {
        out.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t g = pf.cond_pre[conds[i] - 1];
            if (g == 0 || std::find(out.begin(), out.end(), g) != out.end()) continue;
            if (chain_.size() < g || chain_[g - 1] == 0) return false;
            out.push_back(g);
        }
        return true;
    }

    // Whether the counts of every producer are kept.
    template <class C>
    bool all_kept(const std::vector<std::uint32_t>& gs) {
        for (std::uint32_t g : gs)
            if (counts_.of<C>(g) == nullptr) return false;
        return true;
    }

    // The largest counts of the producers other than `skip` (0: none),
    // all kept: a row of the ring when there is one such producer, else
    // spare row k; nullptr when there is none.
    template <class C>
    const C* joined(const std::vector<std::uint32_t>& gs, std::uint32_t skip, std::uint32_t k) {
        const C* first = nullptr;
        C* work = nullptr;
        for (std::uint32_t g : gs) {
            if (g == skip) continue;
            const C* r = counts_.of<C>(g);
            if (first == nullptr) {
                first = r;
            } else if (work == nullptr) {
                work = counts_.spare<C>(k);
                raise_to(work, first, r);
            } else {
                raise_to(work, work, r);
            }
        }
        return work ? work : first;
    }

    // Two rows whose maximum is the counts of the producers' histories
    // (both the zero row when there is no producer); false when a
    // producer's counts are gone.
    template <class C>
    bool rows_of(const Prefix& pf, const std::vector<std::uint32_t>& gs, const C** rows, std::uint32_t k) {
        if (!all_kept<C>(gs)) return false;
        if (gs.empty()) {
            C* zero = counts_.spare<C>(2);
            std::fill(zero, zero + transitions_, C(0));
            rows[0] = rows[1] = zero;
        } else if (gs.size() <= 2) {
            rows[0] = counts_.of<C>(gs[0]);
            rows[1] = counts_.of<C>(gs.back());
        } else {
            rows[0] = rows[1] = joined<C>(gs, 0, k);
        }
        return true;
    }

    // The number of events `other` counts beyond `base`.
    template <class C>
    std::uint32_t excess(const C* __restrict base, const C* __restrict other) const {
        std::uint32_t n = 0;
        for (std::uint32_t t = 0; t < transitions_; ++t) n += std::uint32_t(std::max(base[t], other[t])) - base[t];
        return n;
    }

    // The first transition where max(a[0], a[1]) plus a's own transition
    // and max(b[0], b[1]) plus b's differ decides: the larger count first.
    // Blocks of transitions are compared without branches first; only a
    // block that differs, or holds one of the two own transitions, is
    // looked at one by one.
    template <class C>
    int first_difference(const C* const* a, std::uint32_t ta, const C* const* b, std::uint32_t tb) const {
        constexpr std::uint32_t kBlock = 64;
        for (std::uint32_t t0 = 0; t0 < transitions_; t0 += kBlock) {
            const std::uint32_t n = std::min(kBlock, transitions_ - t0);
            const C *a0 = a[0] + t0, *a1 = a[1] + t0, *b0 = b[0] + t0, *b1 = b[1] + t0;
            std::uint32_t differ = 0;
            for (std::uint32_t i = 0; i < n; ++i) differ |= std::uint32_t(std::max(a0[i], a1[i]) ^ std::max(b0[i], b1[i]));
            if (differ == 0 && ta - t0 >= n && tb - t0 >= n) continue;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t x = std::uint32_t(std::max(a0[i], a1[i])) + (t0 + i == ta);
                const std::uint32_t y = std::uint32_t(std::max(b0[i], b1[i])) + (t0 + i == tb);
                if (x != y) return x > y ? -1 : 1;
            }
        }
        return 0;
    }

    // to[t] = max(from[t], other[t]) (to may be from).
    template <class C>
    void raise_to(C* to, const C* from, const C* other) const {
        for (std::uint32_t t = 0; t < transitions_; ++t) to[t] = std::max(from[t], other[t]);
    }

    // Adds to s the effects of the events that `more` counts beyond `less`.
    // Where no count is more than one beyond (as along a buffer chain, where
    // about every other count grows by one), the effects are taken or not
    // by a mask, in a loop without branches or multiplications that the
    // compiler makes vector code of.  Sizes and lengths add up modulo 2^32
    // like the hash modulo 2^64.
    template <class C>
    void add_beyond(const C* __restrict more, const C* __restrict less, Summary& s) const {
        const std::uint64_t* __restrict eh = effect_hash_.data();
        const std::int32_t* __restrict el = effect_length_.data();
        std::uint32_t size = 0, length = 0, any = 0;
        std::uint64_t hash = 0;
        for (std::uint32_t t = 0; t < transitions_; ++t) {
            const std::uint32_t d = std::uint32_t(more[t]) - less[t];
            any |= d;
            size += d;
            length += static_cast<std::uint32_t>(el[t]) & (0u - d);
            hash += eh[t] & (0 - std::uint64_t(d));
        }
        if (any > 1) {
            size = length = 0;
            hash = 0;
            for (std::uint32_t t = 0; t < transitions_; ++t) {
                const std::uint32_t d = std::uint32_t(more[t]) - less[t];
                size += d;
                length += d * static_cast<std::uint32_t>(el[t]);
                hash += d * eh[t];
            }
        }
        s.size += size;
        s.length += length;
        s.hash += hash;
    }

    void reset_markings(const InputNet& net) {
        const std::uint32_t P = net.places();
        words_ = P != 0 && P <= marked_places_limit ? (P + 63) / 64 : 0;
        marks_.clear();
        marked_.clear();
        initial_mark_.assign(words_, 0);
        delta_.assign(words_ != 0 ? P : 0, 0);
        delta_touched_.clear();
        effect_begin_.assign(1, 0);
        effect_place_.clear();
        effect_by_.clear();
        if (words_ == 0) return;
        for (std::uint32_t p = 0; p < P; ++p) {
            if (net.marking[p] > 1) {
                words_ = 0;  // not a set of places
                return;
            }
            if (net.marking[p] != 0) initial_mark_[p / 64] |= std::uint64_t{1} << (p % 64);
        }
        // Each transition's effect as the places whose token count it
        // changes (a place it both consumes from and produces on is left out).
        for (std::uint32_t t = 0; t < net.transitions(); ++t) {
            for (std::uint32_t p : net.post[t]) shift_place(p, 1);
            for (std::uint32_t p : net.pre[t]) shift_place(p, -1);
            for (std::uint32_t p : delta_touched_) {
                if (delta_[p] != 0) {
                    effect_place_.push_back(p);
                    effect_by_.push_back(delta_[p]);
                }
                delta_[p] = 0;
            }
            delta_touched_.clear();
            effect_begin_.push_back(static_cast<std::uint32_t>(effect_place_.size()));
        }
    }

    void shift_place(std::uint32_t p, std::int32_t by) {
        if (delta_[p] == 0) delta_touched_.push_back(p);
        delta_[p] += by;
    }

    // Adds `times` firings of t to the pending change of a marking.
    void shift(std::uint32_t t, std::int32_t times) {
        for (std::uint32_t i = effect_begin_[t]; i < effect_begin_[t + 1]; ++i)
            shift_place(effect_place_[i], times * effect_by_[i]);
    }

    // Keeps as e's marking that of base (0: the initial one) with the pending
    // change, and clears the change.  e's marking stays unknown when base's
    // is, or when a place would hold other than 0 or 1 tokens.
    void settle(std::uint32_t e, std::uint32_t base) {
        if (marked_.size() < e) {
            marked_.resize(e, 0);
            marks_.resize(std::size_t(e) * words_, 0);
        }
        const std::uint64_t* from = marking(base);
        bool known = from != nullptr;
        std::uint64_t* to = &marks_[std::size_t(e - 1) * words_];
        if (known) std::copy(from, from + words_, to);
        for (std::uint32_t p : delta_touched_) {
            if (known && delta_[p] != 0) {
                const std::uint64_t bit = std::uint64_t{1} << (p % 64);
                const std::int32_t tokens = ((to[p / 64] & bit) != 0 ? 1 : 0) + delta_[p];
                if (tokens == 1) to[p / 64] |= bit;
                else if (tokens == 0) to[p / 64] &= ~bit;
                else known = false;
            }
            delta_[p] = 0;
        }
        delta_touched_.clear();
        marked_[e - 1] = known;
    }

    static std::uint64_t splitmix64(std::uint64_t x) {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

    void fire(Summary& s, std::uint32_t t) const {
        s.size += 1;
        s.hash += effect_hash_[t];
        s.length += static_cast<std::uint32_t>(effect_length_[t]);
    }

    void count(std::uint32_t p, std::int32_t by) {
        if (place_count_[p] == 0) touched_.push_back(p);
        place_count_[p] += by;
    }

    std::vector<std::uint64_t> place_key_;
    std::vector<std::uint64_t> effect_hash_;    // per transition
    std::vector<std::int32_t> effect_length_;   // per transition
    std::vector<std::int32_t> place_count_;     // effects summed by same_cut, 0 between calls
    std::vector<std::uint32_t> touched_;
    std::vector<Summary> summaries_;            // per analysed event
    TwoSidedWalk walk_;
    std::uint64_t initial_hash_ = 0;
    std::uint32_t initial_length_ = 0;
    std::vector<std::uint32_t> slots_;  // record index + 1
    std::size_t free_slot_ = 0;

    bool counted_ = false;  // counts per transition are kept
    std::uint32_t transitions_ = 0;
    HistoryCounts counts_;
    // Per event: its position on its transition's chain, |[e] ∩ events of
    // that transition| (0 = not known: e was summed by the walk).
    std::vector<std::uint32_t> chain_;
    std::vector<std::uint32_t> search_stamp_, stack_;
    std::uint32_t search_ = 0;
    std::uint32_t missing_ = 0;   // a producer met without its counts
    std::uint32_t searched_ = 0;  // events searched or walked for the event analysed
    bool extensions_read_ = true;  // possible extensions read the counts too
    std::vector<std::uint32_t> side_a_, side_b_;  // producers of two extensions

    // Cuts as bit sets of places (words_ 64-bit words each; 0: none kept).
    std::uint32_t words_ = 0;
    std::vector<std::uint64_t> marks_;          // per analysed event
    std::vector<std::uint8_t> marked_;          // per analysed event: its marking is kept
    std::vector<std::uint64_t> initial_mark_;
    std::vector<std::int32_t> delta_;           // pending change per place, 0 between uses
    std::vector<std::uint32_t> delta_touched_;
    std::vector<std::uint32_t> effect_begin_;   // per transition, into effect_place_/effect_by_
    std::vector<std::uint32_t> effect_place_;
    std::vector<std::int32_t> effect_by_;
};

}  // namespace trelmik
