// Walks shared by the unfolding loops.
//
// Possible extensions: for a new condition c,
// every co-set that c completes with older conditions in the preset of an
// output transition of its place.  Because only existing conditions are
// combined, each co-set is found once, from its newest condition.  While the
// co-sets of the conditions are kept (CoLists), the candidates of a place
// are the members of c's set on that place; otherwise co tests are decided
// from the histories of the conditions (CoTest), as follows.
//
// The conditions of one place are never concurrent with each other (a second
// token on a place ends the run), so any two of them are causally ordered or
// in conflict.  When an older condition d of a place lies in the history of
// c (its producer is an event of c's history, or it is initial), every
// condition of that place older than d precedes d or is in conflict with d,
// hence with c: the conditions of a place are asked about newest first, and
// the search stops at the first one in c's history.  So a place with a long
// past costs what its conditions since c's history cost.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "colists.h"
#include "cotest.h"
#include "unfold.h"

namespace trelmik {

class ExtensionFinder {
public:
    // The co-sets are weighed against the walks from the weigh_from-th
    // condition on, at every weigh_every-th search (see weigh(); tests
    // lower both).
    static inline std::uint32_t weigh_from = 1u << 14;
    static inline std::uint32_t weigh_every = 64;

    // Sizes the per-place caches; call before a run.
    void reset(std::size_t places) {
        cache_round_ = 0;
        cache_stamp_.assign(places, 0);
        asked_stamp_.assign(places, 0);
        asked_ = ListTable();
        by_asked_ = places <= kAskedNetPlaces;
        cache_.assign(places, {});
        filled_.clear();
        sets_.reset(static_cast<std::uint32_t>(places));
        since_sample_ = samples_ = 0;
        every_ = weigh_every;
        walk_work_ = set_work_ = 0;
        co_ = CoTest();
        pair_ = CoTest();
    }

    // Keeping the co-sets: the loops call begin_outputs(e) before making the
    // output conditions of a new event e, and enter(b) for each new
    // condition b (outputs and initial conditions) before asking about it.
    void begin_outputs(const Prefix& pf, std::uint32_t e) { sets_.begin_outputs(pf, e); }
    void enter(const Prefix& pf, std::uint32_t b) { sets_.enter(pf, b); }

    // Calls emit(t, conds, n) for every co-set: conds[0] is c, then one
    // condition per other input place of t (presets of two: the other
    // place's conditions newest first; larger presets: depth first, the first
    // place outermost, each candidate set in ascending order).  place_conds
    // holds the conditions of each place in ascending number.
    template <class Emit>
    void find(std::uint32_t c, const InputNet& net, const Prefix& pf,
              const std::vector<std::vector<std::uint32_t>>& place_conds, Emit&& emit) {
        const std::uint32_t p = pf.cond_place[c - 1];
        if (++cache_round_ == 0) {
            std::fill(cache_stamp_.begin(), cache_stamp_.end(), 0);
            std::fill(asked_stamp_.begin(), asked_stamp_.end(), 0);
            cache_round_ = 1;
        }
        if (sets_.on()) {
            weigh(c, net, pf, place_conds);
            // Only the members of c's set on the other input places of the
            // transitions after p are sorted out of the set (all of them
            // where those places are many, or the net has many places).
            asked_all_ = true;
            if (by_asked_) {
                if (asked_.size() == 0) list_asked(net);
                asked_all_ = asked_[p].empty();
                for (std::uint32_t q : asked_[p]) asked_stamp_[q] = cache_round_;
            }
        }
        anchored_ = co_.anchored() == c;  // by concurrent_in (or weigh) just before
        sorted_ = false;
        for (std::uint32_t t : net.place_post[p]) {
            const ListTable::List pre = net.pre[t];
            if (pre.size() == 1) {
                emit(t, &c, std::size_t{1});
                continue;
            }
            if (pre.size() == 2) {
                const std::uint32_t q = pre[0] == p ? pre[1] : pre[0];
                const std::vector<std::uint32_t>& cand = candidates(c, q, pf, place_conds).conds;
                std::uint32_t pair[2] = {c, 0};
                for (auto it = cand.rbegin(); it != cand.rend(); ++it) {  // newest first
                    pair[1] = *it;
                    emit(t, pair, std::size_t{2});
                }
                continue;
            }
            // A preset with a place that has no condition yet has no co-set;
            // places never lose their conditions, so the places found filled
            // are not looked at again.
            if (filled_.size() < net.transitions()) filled_.resize(net.transitions(), 0);
            std::uint32_t& filled = filled_[t];
            while (filled < pre.size() && !place_conds[pre[filled]].empty()) ++filled;
            if (filled < pre.size()) continue;
            lists_.clear();
            bool none = false;
            for (std::uint32_t q : pre) {
                if (q == p) continue;
                const Candidates& cand = candidates(c, q, pf, place_conds);
                if (cand.conds.empty()) { none = true; break; }
                lists_.push_back(&cand);
            }
            if (none) continue;
            const std::size_t m = lists_.size();
            chosen_.assign(m + 1, 0);
            outside_.assign(m + 1, 0);
            outside_count_.assign(m + 1, 0);
            pos_.assign(m, 0);
            chosen_[0] = c;
            std::size_t level = 0;
            for (;;) {
                if (pos_[level] == lists_[level]->conds.size()) {
                    pos_[level] = 0;
                    if (level == 0) break;
                    --level;
                    ++pos_[level];
                    continue;
                }
                const std::uint32_t x = lists_[level]->conds[pos_[level]];
                const std::uint8_t x_in_cut = lists_[level]->in_cut[pos_[level]];
                // Two conditions of the cut of c's history are concurrent: a
                // condition of that cut is tested only against the chosen
                // ones outside it.
                const std::uint32_t* against = x_in_cut ? outside_.data() : chosen_.data() + 1;
                const std::size_t n = x_in_cut ? outside_count_[level] : level;
                bool ok = true;
                for (std::size_t j = 0; j < n && ok; ++j) {
                    const std::uint32_t y = against[j];
                    if (sets_.on()) {
                        ok = sets_.concurrent(pf, x, y);
                        continue;
                    }
                    if (pair_.anchored() != y) pair_.anchor(pf, y);
                    ok = pair_.with(pf, x);
                }
                if (!ok) { ++pos_[level]; continue; }
                chosen_[level + 1] = x;
                outside_count_[level + 1] = outside_count_[level];
                if (!x_in_cut) outside_[outside_count_[level + 1]++] = x;
                if (level + 1 == m) {
                    emit(t, static_cast<const std::uint32_t*>(chosen_.data()), m + 1);
                    ++pos_[level];
                } else {
                    ++level;
                }
            }
        }
    }

    // An older condition of `conds` concurrent with the new condition c, 0
    // when there is none.  Anchors on c, so a find for c that follows at
    // once reuses the walk of c's history.
    std::uint32_t concurrent_in(std::uint32_t c, const Prefix& pf, const std::vector<std::uint32_t>& conds) {
        if (conds.empty()) return 0;
        if (sets_.on()) {
            const std::uint32_t p = pf.cond_place[c - 1];
            const std::uint32_t x = sets_.initial_of(p);
            if (x != 0 && x != c && sets_.concurrent(pf, x, c)) return x;
            return sets_.first_of(c, [&](std::uint32_t d) { return pf.cond_place[d - 1] == p; });
        }
        co_.anchor(pf, c);
        std::uint32_t found = 0;
        newest_first(pf, conds, [&](std::uint32_t d, bool) {
            found = d;
            return false;
        });
        return found;
    }

private:
    // Co-sets against walks.  Every weigh_every-th search while the sets
    // are kept, the walks that would stand in for c's set (over c's place and
    // the places the search asks about) are run as well, but only until they
    // have cost twice what the set did: kEntryWork units of walk work per
    // entry that c's set added (about what an entry costs in time).  Every
    // kSamples samples the sums decide: the sets are dropped when the walks
    // cost less than half as much.  In nets rich in conflicts the walks pass
    // thousands of conditions on branches in conflict and the sets stay; in
    // nets of concurrent parts the sets grow while the walks stay short.
    // The samples cost walks too: each decision whose walks cost at least
    // what the sets did doubles the distance between samples, up to
    // kLongestEvery times weigh_every, and one that comes closer returns to
    // weigh_every.
    static constexpr std::uint32_t kSamples = 16;
    static constexpr std::uint64_t kEntryWork = 16;
    static constexpr std::uint32_t kLongestEvery = 16;

    void weigh(std::uint32_t c, const InputNet& net, const Prefix& pf,
               const std::vector<std::vector<std::uint32_t>>& place_conds) {
        // Early on, with few conditions per place, the walks are short
        // whatever the net: they are weighed only once the prefix has grown.
        if (c < weigh_from || ++since_sample_ < every_) return;
        since_sample_ = 0;
        const std::uint64_t set_cost = kEntryWork * (2 * std::uint64_t(sets_.size(c)) + 1);
        const std::uint64_t start = co_.work(), limit = start + 2 * set_cost;
        co_.anchor(pf, c);
        const std::uint32_t p = pf.cond_place[c - 1];
        auto scan = [&](std::uint32_t q) {
            const std::vector<std::uint32_t>& conds = place_conds[q];
            for (auto it = conds.rbegin(); it != conds.rend() && co_.work() <= limit; ++it) {
                bool below = false;
                co_.with(pf, *it, &below);
                if (below) return;
            }
        };
        scan(p);
        for (std::uint32_t t : net.place_post[p])
            for (std::uint32_t q : net.pre[t])
                if (q != p && co_.work() <= limit) scan(q);
        walk_work_ += std::min(co_.work() - start, 2 * set_cost);
        set_work_ += set_cost;
        if (++samples_ < kSamples) return;
        if (2 * walk_work_ < set_work_) sets_.drop();
        if (walk_work_ >= set_work_) every_ = std::min(2 * every_, kLongestEvery * weigh_every);
        else every_ = weigh_every;
        samples_ = 0;
        walk_work_ = set_work_ = 0;
    }

    // The conditions of one place concurrent with c in ascending order, and
    // for each whether it lies in the cut of c's history (is initial or made
    // by an event of that history).
    struct Candidates {
        std::vector<std::uint32_t> conds;
        std::vector<std::uint8_t> in_cut;
    };

    // Per place p: the input places of the transitions after p, each once;
    // an empty list where the presets of those transitions hold more than
    // kAskedPlaces places in all (a place before a transition with a large
    // preset), or once the lists hold kAskedPerPlace entries per place of
    // the net, so that they take memory in proportion to the places.
    static constexpr std::size_t kAskedPlaces = 1024;
    // Nets of more places (large systems of concurrent parts) sort whole
    // sets: their searches ask about few places of small sets.
    static constexpr std::uint32_t kAskedNetPlaces = 256;
    static constexpr std::size_t kAskedPerPlace = 16;

    void list_asked(const InputNet& net) {
        std::vector<std::uint32_t> seen(net.places(), 0), list;
        const std::size_t budget = kAskedPerPlace * net.places() + kAskedPlaces;
        for (std::uint32_t p = 0; p < net.places(); ++p) {
            list.clear();
            std::size_t total = 0;
            for (std::uint32_t t : net.place_post[p])
                if ((total += net.pre[t].size()) > kAskedPlaces) break;
            if (total <= kAskedPlaces && asked_.items() + total <= budget) {
                for (std::uint32_t t : net.place_post[p])
                    for (std::uint32_t q : net.pre[t])
                        if (seen[q] != p + 1) {
                            seen[q] = p + 1;
                            list.push_back(q);
                        }
            }
            asked_.push_back(list);
        }
    }

    // The candidates of place q, cached for one find call.
    const Candidates& candidates(std::uint32_t c, std::uint32_t q, const Prefix& pf,
                                 const std::vector<std::vector<std::uint32_t>>& place_conds) {
        if (sets_.on()) return listed_candidates(c, q, pf);
        Candidates& out = cache_[q];
        if (cache_stamp_[q] == cache_round_) return out;
        cache_stamp_[q] = cache_round_;
        out.conds.clear();
        out.in_cut.clear();
        const std::vector<std::uint32_t>& conds = place_conds[q];
        if (conds.empty()) return out;
        if (!anchored_) {
            co_.anchor(pf, c);
            anchored_ = true;
        }
        newest_first(pf, conds, [&](std::uint32_t d, bool in_cut) {
            out.conds.push_back(d);
            out.in_cut.push_back(in_cut);
            return true;
        });
        std::reverse(out.conds.begin(), out.conds.end());
        std::reverse(out.in_cut.begin(), out.in_cut.end());
        return out;
    }

    // The same from c's co-set: its initial condition of q when [c's
    // producer] leaves that unconsumed, then the listed members on q.  One
    // pass over the listed members sorts them by place for all the places
    // this search asks about.
    const Candidates& listed_candidates(std::uint32_t c, std::uint32_t q, const Prefix& pf) {
        auto open = [&](std::uint32_t r) -> Candidates& {
            Candidates& to = cache_[r];
            if (cache_stamp_[r] != cache_round_) {
                cache_stamp_[r] = cache_round_;
                to.conds.clear();
                to.in_cut.clear();
                const std::uint32_t x = sets_.initial_of(r);
                if (x != 0 && x != c && sets_.concurrent(pf, x, c)) {
                    to.conds.push_back(x);
                    to.in_cut.push_back(0);
                }
            }
            return to;
        };
        if (!sorted_) {
            sorted_ = true;
            sets_.for_each(c, [&](std::uint32_t d) {
                const std::uint32_t r = pf.cond_place[d - 1];
                if (!asked_all_ && asked_stamp_[r] != cache_round_) return;
                Candidates& to = open(r);
                to.conds.push_back(d);
                to.in_cut.push_back(0);
            });
        }
        return open(q);
    }

    // Calls take(d, in_cut) for the conditions d of one place (ascending in
    // conds) that are concurrent with the anchor of co_, newest first, while
    // take returns true; in_cut tells that d lies in the cut of the anchor's
    // history.  Stops after the first condition made in that history.
    template <class Take>
    void newest_first(const Prefix& pf, const std::vector<std::uint32_t>& conds, Take&& take) {
        for (auto it = conds.rbegin(); it != conds.rend(); ++it) {
            bool below = false;
            if (co_.with(pf, *it, &below) && !take(*it, below)) return;
            if (below) return;
        }
    }

    std::uint32_t cache_round_ = 0;
    std::vector<std::uint32_t> cache_stamp_;
    std::vector<std::uint32_t> asked_stamp_;  // per place: asked about in this find call (while the sets are kept)
    ListTable asked_;                         // per place: see list_asked()
    bool asked_all_ = false;                  // this find call sorts all members of c's set
    bool by_asked_ = false;                   // sets are sorted by the places asked about (small nets)
    std::vector<std::uint32_t> filled_;  // per transition: leading preset places known to have conditions
    std::vector<Candidates> cache_;
    std::vector<std::uint32_t> chosen_, pos_;
    // outside_[0, outside_count_[k]): the chosen conditions among
    // chosen_[1, k] that lie outside the cut of c's history.
    std::vector<std::uint32_t> outside_, outside_count_;
    std::vector<const Candidates*> lists_;
    CoTest co_;      // anchored on the new condition
    CoTest pair_;    // pairs of older conditions (presets of three or more)
    CoLists sets_;   // co-sets while they are kept
    std::uint32_t since_sample_ = 0, samples_ = 0;
    std::uint32_t every_ = 64;  // searches from one sample to the next
    std::uint64_t walk_work_ = 0, set_work_ = 0;  // of the samples since the last decision
    bool anchored_ = false;
    bool sorted_ = false;  // c's set is sorted by place into cache_ (this find call)
};

// The cut of the local configuration [e] as ascending 1-based place numbers.
// Stamps every condition consumed in [e] and every event of [e] but e with st
// (the caller's fresh stamp), and leaves the events of [e] but e in visited.
inline void compute_local_cut(const InputNet& net, const Prefix& pf, std::uint32_t e, std::uint32_t st,
                              std::vector<std::uint32_t>& ev_stamp, std::vector<std::uint32_t>& cond_stamp,
                              std::vector<std::uint32_t>& stack, std::vector<std::uint32_t>& visited,
                              std::vector<std::uint32_t>& others, std::vector<std::uint32_t>& out) {
    stack.clear();
    visited.clear();
    auto take_pres = [&](std::uint32_t f) {
        for (std::uint32_t i = pf.ev_pre_begin[f - 1]; i < pf.ev_pre_begin[f]; ++i) {
            const std::uint32_t c = pf.ev_pre_conds[i];
            cond_stamp[c - 1] = st;
            const std::uint32_t g = pf.cond_pre[c - 1];
            if (g != 0 && ev_stamp[g - 1] != st) {
                ev_stamp[g - 1] = st;
                stack.push_back(g);
            }
        }
    };
    take_pres(e);
    while (!stack.empty()) {
        const std::uint32_t f = stack.back();
        stack.pop_back();
        visited.push_back(f);
        take_pres(f);
    }
    // The places marked by events of [e] (usually few) are sorted; those of
    // the initial conditions left are in ascending order already; merge both.
    others.clear();
    for (std::uint32_t f : visited) {
        const std::uint32_t first = pf.ev_post_first[f - 1];
        for (std::uint32_t x = first; x < first + pf.ev_post_count[f - 1]; ++x)
            if (cond_stamp[x - 1] != st) others.push_back(pf.cond_place[x - 1] + 1);
    }
    for (std::uint32_t p : net.post[pf.ev_trans[e - 1]]) others.push_back(p + 1);
    std::sort(others.begin(), others.end());
    out.clear();
    std::size_t k = 0;
    auto put = [&](std::uint32_t p) {
        if (out.empty() || out.back() != p) out.push_back(p);
    };
    for (std::uint32_t x = 1; x <= pf.initial_conditions; ++x) {
        if (cond_stamp[x - 1] == st) continue;
        const std::uint32_t p = pf.cond_place[x - 1] + 1;
        while (k < others.size() && others[k] <= p) put(others[k++]);
        put(p);
    }
    while (k < others.size()) put(others[k++]);
}

}  // namespace trelmik
