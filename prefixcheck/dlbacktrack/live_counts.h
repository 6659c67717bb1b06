// The number of live candidates of every cut-off, kept up to date while the
// search marks and unmarks events, and the cut-off with the fewest of them.
//
// The candidates of a cut-off e are the events outside [e] that are not
// cut-offs and consume a condition that an event of [e] consumes; the live
// ones are those still unmarked.  Lists of candidates per cut-off, or of
// cut-offs per event, take memory quadratic in the prefix: on a token ring
// every branch of the chain is a candidate of every later cut-off.  The
// counts are kept in aggregated form instead.
//
// Let a branching condition be one with two or more consumers, and K(b) the
// cut-offs whose local configuration consumes b (the union of the cones of
// b's consumers, the cone of an event being the cut-offs that follow it or
// are it).  An event g that is no cut-off is a candidate of exactly the
// cut-offs in S(g), the union of K(b) over its branching preset, without
// g's own cone.  Each such g names some of its branching preset conditions
// (its designated conditions, D(g)) through which it is counted: u(b), the
// number of unmarked events that designate b, is added on K(b), and g's
// correction, the indicator of S(g) less the sum over D(g) of K(b) without
// g's cone, makes up the difference.  On K(b) the event of [e] that consumes
// b is counted when it designates b, though it is no candidate of e; being
// in [e], it is unmarked while e is, so this is a fixed amount per cut-off:
//
//   live(e) = sum over branching b with e in K(b) of u(b)
//           - sum over f in [e], f != e, of |D(f)|
//           + sum over unmarked g of correction_g(e).
//
// An event with one branching condition designates it and needs no
// correction; an event with more designates all of them or a single one,
// whichever leaves the fewer pieces of correction.
//
// The cut-offs are laid out in a depth-first order of the causal successor
// relation, in which the cone of an event forms few ranges, and so do K(b)
// and the corrections.  Marking an event lowers u(b) for the conditions it
// designates and drops its correction: additions on ranges of a tree that
// keeps the smallest pair (count, table index).  The changes of one search
// step are collected and applied together, range by range or, when there are
// many, in one sweep over all cut-offs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "prefixfile.h"

namespace dlbacktrack {

// Values over positions 0..n-1 with additions on ranges and the smallest
// (value, id) pair over all positions.
class MinTree {
public:
    void build(const std::vector<std::int64_t>& values, const std::vector<std::uint32_t>& ids);
    void add(std::uint32_t lo, std::uint32_t hi, std::int64_t delta);
    // A batch of additions: stage() notes add(lo, hi, delta) for positions
    // [lo, hi); apply_staged() then applies all noted since, whichever way
    // is cheaper.
    void stage(std::uint32_t lo, std::uint32_t hi, std::int64_t delta) {
        if (lo >= hi || delta == 0) return;
        touch(lo, delta);
        touch(hi, -delta);
    }
    void apply_staged();
    std::int64_t min_value() const { return nodes_[1].val; }
    std::uint32_t min_id() const { return nodes_[1].id; }
    std::int64_t value(std::uint32_t pos) const;
    // Nodes visited by apply_staged.
    std::uint64_t work() const { return work_; }

private:
    void touch(std::uint32_t at, std::int64_t delta) {
        ends_[at] += delta;
        touched_[at >> 6] |= std::uint64_t{1} << (at & 63);
        touched_words_[at >> 12] |= std::uint64_t{1} << ((at >> 6) & 63);
    }
    void apply(std::size_t node, std::int64_t delta) {
        nodes_[node].val += delta;
        if (node < leaves_) pending_[node] += delta;
    }
    void pull(std::size_t node);
    void pull_above(std::size_t node) {
        for (node >>= 1; node > 0; node >>= 1) pull(node);
    }
    void add_steps(std::size_t node, std::uint32_t lo, std::uint32_t hi, std::size_t& next);

    std::size_t size_ = 0, leaves_ = 1, depth_ = 0;
    // Node i covers its leaves; its val is the smallest value below it with
    // the additions of i itself included, its id that of the position
    // holding it; pending_ is what was added to the whole of i (inner nodes
    // only).
    struct Node {
        std::int64_t val;
        std::uint32_t id;
    };
    std::vector<Node> nodes_;
    std::vector<std::int64_t> pending_;
    // apply_staged: per position the sum of the additions starting there less
    // those ending there, the positions touched as bits (and the words of
    // bits touched as bits), and the positions where the sum of the
    // additions changes with the sum from there on.
    struct Step {
        std::uint32_t at;
        std::int64_t delta;
    };
    std::vector<std::int64_t> ends_;
    std::vector<std::uint64_t> touched_, touched_words_;
    std::vector<Step> steps_;
    std::uint64_t work_ = 0;
};

class LiveCounts {
public:
    // `table`: the cut-off events in ascending order; record r is table[r].
    // Every event starts unmarked.
    // Conditions with `list_from` consumers or more keep them in a list, the
    // open ones first; the others are few enough to look at their marks.
    LiveCounts(const prefixfile::Prefix& g, const std::vector<std::uint32_t>& table,
               std::uint32_t list_from = 256);

    // Whether some cut-off has no candidate at all (before anything is marked).
    bool some_cutoff_without_candidates() const { return without_candidates_; }

    // Changes of the marking; they count from the next flush().  An event
    // unmarked and marked again before it costs nothing.
    void marked(std::uint32_t e) { changed(e, 1); }
    void unmarked(std::uint32_t e) { changed(e, -1); }
    bool pending() const { return !changed_.empty(); }
    // Closed events are those marked at the levels above the one whose
    // changes are collected: `open` tells for an event whether it is not
    // one of them (unmarked, or marked at a depth below the closed ones, as
    // close() and reopen() have been told).  A change reaches only the
    // cut-offs that follow open events, and must be taken back while the
    // same events are closed: the cut-offs it missed are marked all that
    // time and come back only after it is taken back.
    template <typename Open>
    void flush(const Open& open);
    void close(std::uint32_t e) {
        if (!in_lists_.empty() && in_lists_[e]) move_within(e, true);
    }
    void reopen(std::uint32_t e) {
        if (!in_lists_.empty() && in_lists_[e]) move_within(e, false);
    }

    // The unmarked cut-off (record) with the fewest live candidates, the
    // first in table order among equals; valid while one is unmarked.
    std::uint32_t fewest() const { return tree_.min_id(); }
    // The live candidates of an unmarked cut-off, as of the last flush().
    std::int64_t live(std::uint32_t record) const { return tree_.value(pos_of_record_[record]); }
    std::uint64_t work() const { return tree_.work(); }

private:
    // What a marked cut-off adds to its count: more than any count.
    static constexpr std::int64_t kMarked = std::int64_t{1} << 50;

    struct Range {
        std::uint32_t lo, hi;
    };
    struct Piece {
        std::uint32_t lo, hi;
        std::int32_t value;
    };
    class Builder;
    void changed(std::uint32_t e, int sign) {
        if (pending_[e] == 0) changed_.push_back(e);
        pending_[e] = static_cast<std::int8_t>(pending_[e] + sign);
    }
    void move_within(std::uint32_t e, bool close);
    void stage_changes();
    bool branching(std::uint32_t c) const { return g_.consumers.size(c) >= 2; }
    // Whether event e (no cut-off) is counted through condition b.
    bool designates(std::uint32_t e, std::uint32_t b) const {
        return designated_[e] ? designated_[e] == b : branching(b);
    }

    const prefixfile::Prefix& g_;
    std::vector<std::uint32_t> pos_of_record_;
    std::vector<std::uint32_t> pos_of_cutoff_;   // cut-off event -> position
    // Per branching condition: the positions of the cut-offs whose local
    // configuration consumes it.
    std::vector<std::uint32_t> cone_begin_;
    std::vector<Range> cone_;
    // Per event that is no cut-off: the one condition it designates, or 0
    // when it designates every branching condition it consumes; and its
    // correction.
    std::vector<std::uint32_t> designated_;
    // Per event: its cone, the positions of the cut-offs that follow it or
    // are it, as ranges (shared by an event with the one successor that
    // leads to cut-offs).
    std::vector<std::uint32_t> event_cone_begin_, event_cone_end_;
    std::vector<Range> event_cone_;
    std::uint32_t list_from_;
    bool listed(std::uint32_t c) const { return !listed_.empty() && listed_[c] != 0; }
    void make_lists();
    // Per condition whether it is listed, per event whether it consumes a
    // condition listed at the start; both empty when none is.
    std::vector<std::uint8_t> listed_;
    std::vector<std::uint8_t> in_lists_;
    // Per listed condition: the moves its list took less the marks it spared
    // looking at.  A list that costs more than it spares is given up (its
    // condition's consumers are then found by their marks).
    std::vector<std::int64_t> debt_;
    // Per listed condition its consumers, the open ones first: the list
    // of c is open_list_[open_begin_[c], open_begin_[c + 1]), of which
    // open_count_[c] are open; open_arc_ holds the preset arc of each entry
    // and slot_ the entry of each preset arc.
    std::vector<std::uint32_t> open_begin_, open_count_, open_list_, open_arc_, slot_;
    std::vector<std::uint32_t> correction_begin_;
    std::vector<Piece> correction_;

    MinTree tree_;
    bool without_candidates_ = false;

    // Collected changes: per event the change of its mark (+1 marked, -1
    // unmarked) and the events changed; per condition the change of u(b) and
    // the conditions touched; the range additions.
    std::vector<std::int8_t> pending_;
    std::vector<std::uint32_t> changed_;
    std::vector<std::int32_t> delta_;
    std::vector<std::uint32_t> touched_;
};

template <typename Open>
void LiveCounts::flush(const Open& open_event) {
    stage_changes();
    // A change of u(b) reaches the cut-offs of K(b) in the cones of b's
    // open consumers; the other cones are marked (marks close forward) for
    // as long as the change stands, and the change is taken back while the
    // same consumers are closed.  The joined ranges of K(b) serve whenever
    // they are fewer: what they add to the closed cones is taken back with
    // the change.  The open consumers of a listed condition lead its list;
    // those of another one are found by their marks.
    auto cone_size = [&](std::uint32_t f) { return std::size_t{event_cone_end_[f] - event_cone_begin_[f]}; };
    auto add_cone = [&](std::uint32_t f, std::int32_t d) {
        for (auto j = event_cone_begin_[f]; j < event_cone_end_[f]; ++j)
            tree_.stage(event_cone_[j].lo, event_cone_[j].hi, d);
    };
    for (std::uint32_t b : touched_) {
        const std::int32_t d = delta_[b];
        if (d == 0) continue;
        delta_[b] = 0;
        // The ranges the open cones take, against those of K(b).
        const std::size_t joined = cone_begin_[b + 1] - cone_begin_[b];
        std::size_t open = 0;
        if (listed(b)) {
            const std::int64_t n = g_.consumers.size(b);
            debt_[b] = std::max(debt_[b] - (n - open_count_[b]), -16 * n);
            const std::uint32_t* first = open_list_.data() + open_begin_[b];
            for (const std::uint32_t* f = first; f != first + open_count_[b] && open <= joined; ++f) open += cone_size(*f);
            if (open <= joined)
                for (const std::uint32_t* f = first; f != first + open_count_[b]; ++f) add_cone(*f, d);
        } else {
            for (std::uint32_t f : g_.consumers[b])
                if (open_event(f)) open += cone_size(f);
            if (open <= joined)
                for (std::uint32_t f : g_.consumers[b])
                    if (open_event(f)) add_cone(f, d);
        }
        // The joined ranges reach the closed cones too, which does no harm.
        if (open > joined)
            for (auto i = cone_begin_[b]; i < cone_begin_[b + 1]; ++i) tree_.stage(cone_[i].lo, cone_[i].hi, d);
    }
    touched_.clear();
    tree_.apply_staged();
}


}  // namespace dlbacktrack
