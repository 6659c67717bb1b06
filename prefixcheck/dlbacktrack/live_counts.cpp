#include "live_counts.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace dlbacktrack {

namespace {
constexpr std::int64_t kPadding = std::numeric_limits<std::int64_t>::max() / 4;
}  // namespace

void MinTree::build(const std::vector<std::int64_t>& values, const std::vector<std::uint32_t>& ids) {
    size_ = values.size();
    leaves_ = 1;
    depth_ = 0;
    while (leaves_ < size_) {
        leaves_ *= 2;
        ++depth_;
    }
    // Padding leaves are never inside an added range, so they stay above
    // every real value.
    nodes_.assign(2 * leaves_, Node{kPadding, std::numeric_limits<std::uint32_t>::max()});
    pending_.assign(leaves_, 0);
    for (std::size_t p = 0; p < size_; ++p) {
        nodes_[leaves_ + p] = Node{values[p], ids[p]};
    }
    for (std::size_t i = leaves_ - 1; i > 0; --i) pull(i);
    ends_.assign(size_ + 1, 0);
    touched_.assign(size_ / 64 + 1, 0);
    touched_words_.assign(touched_.size() / 64 + 1, 0);
}

void MinTree::pull(std::size_t node) {
    const std::size_t l = 2 * node, r = l + 1;
    const Node& a = nodes_[l];
    const Node& b = nodes_[r];
    const Node& from = b.val < a.val || (b.val == a.val && b.id < a.id) ? b : a;
    nodes_[node] = Node{from.val + pending_[node], from.id};
}

void MinTree::add(std::uint32_t lo, std::uint32_t hi, std::int64_t delta) {
    if (lo >= hi || delta == 0) return;
    std::size_t l = lo + leaves_, r = hi + leaves_;
    const std::size_t first = l, last = r - 1;
    // The nodes that cover [lo, hi) exactly hang off the paths from its two
    // end leaves to the root; those paths are pulled afterwards.
    while (l < r) {
        if (l & 1) apply(l++, delta);
        if (r & 1) apply(--r, delta);
        l >>= 1;
        r >>= 1;
    }
    pull_above(first);
    pull_above(last);
}

// The additions of a batch sum to a step function of the position that
// changes only at the ends of the ranges.  It is applied in one descent from
// the root: a node on which the function is constant takes it whole, the
// others pass it on to their children and are pulled afterwards.  So a
// batch costs its ends times the depth below the level where they part;
// a batch with ends nearly everywhere is added leaf by leaf in one pass.
void MinTree::apply_staged() {
    // The touched positions in ascending order; everything is cleared on
    // the way.
    steps_.clear();
    std::int64_t run = 0;
    for (std::size_t i = 0; i < touched_words_.size(); ++i) {
        for (std::uint64_t w = touched_words_[i]; w != 0; w &= w - 1) {
            const std::size_t word = i * 64 + static_cast<std::size_t>(__builtin_ctzll(w));
            for (std::uint64_t bits = touched_[word]; bits != 0; bits &= bits - 1) {
                const auto at = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
                const std::int64_t delta = ends_[at];
                ends_[at] = 0;
                if (delta == 0) continue;
                run += delta;
                steps_.push_back({at, run});
            }
            touched_[word] = 0;
        }
        touched_words_[i] = 0;
    }
    if (steps_.empty()) return;
    // The descent passes about 2 (depth - log2 steps + 2) nodes per step; a
    // pass over the whole tree costs about its size.
    std::size_t below = depth_ + 2;
    for (std::size_t k = steps_.size(); k > 1 && below > 2; k >>= 1) --below;
    if (2 * steps_.size() * below <= leaves_) {
        std::size_t next = steps_[0].at == 0 ? 1 : 0;
        add_steps(1, 0, static_cast<std::uint32_t>(leaves_), next);
        return;
    }
    work_ += leaves_;
    // The leaves take the function; every inner node is pulled again, the
    // additions to its whole (pending_) staying where they are.
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const std::size_t end = i + 1 < steps_.size() ? steps_[i + 1].at : size_;
        for (std::size_t p = steps_[i].at; p < end; ++p) nodes_[leaves_ + p].val += steps_[i].delta;
    }
    for (std::size_t i = leaves_ - 1; i > 0; --i) pull(i);
}

// Node `node` covers [lo, hi); steps_[next] is the first step above lo, and
// the function's value at lo is that of the step before it (0 before all).
void MinTree::add_steps(std::size_t node, std::uint32_t lo, std::uint32_t hi, std::size_t& next) {
    ++work_;
    if (next == steps_.size() || steps_[next].at >= hi) {
        const std::int64_t delta = next == 0 ? 0 : steps_[next - 1].delta;
        if (delta != 0) apply(node, delta);
        return;
    }
    const std::uint32_t mid = lo + (hi - lo) / 2;
    add_steps(2 * node, lo, mid, next);
    while (next < steps_.size() && steps_[next].at <= mid) ++next;
    add_steps(2 * node + 1, mid, hi, next);
    pull(node);
}

std::int64_t MinTree::value(std::uint32_t pos) const {
    std::size_t node = leaves_ + pos;
    std::int64_t v = nodes_[node].val;
    for (node >>= 1; node > 0; node >>= 1) v += pending_[node];
    return v;
}

// ---------------------------------------------------------------------------
namespace {

template <typename T>
void sort_and_join(std::vector<T>& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const T& a, const T& b) { return a.lo < b.lo; });
    std::size_t n = 0;
    for (const T& r : ranges) {
        if (n > 0 && r.lo <= ranges[n - 1].hi)
            ranges[n - 1].hi = std::max(ranges[n - 1].hi, r.hi);
        else
            ranges[n++] = r;
    }
    ranges.resize(n);
}

}  // namespace

// What the tables are built from and discarded after: the cut-off positions
// and the cone of every event.
class LiveCounts::Builder {
public:
    Builder(LiveCounts& counts, const std::vector<std::uint32_t>& table)
        : lc_(counts), g_(counts.g_), table_(table) {}

    void run() {
        lay_out();
        cones();
        condition_cones();
        corrections();
        initial_counts();
    }

private:
    void lay_out();
    void cones();
    void condition_cones();
    void corrections();
    void correction_of(std::uint32_t g, const std::vector<std::uint32_t>& preset);
    void initial_counts();

    const Range* cone_begin(std::uint32_t e) const { return pool_.data() + cone_of_begin_[e]; }
    const Range* cone_end(std::uint32_t e) const { return pool_.data() + cone_of_end_[e]; }

    LiveCounts& lc_;
    const prefixfile::Prefix& g_;
    const std::vector<std::uint32_t>& table_;

    std::vector<std::uint32_t> pos_;                 // cut-off event -> position
    // The cones of the events stay with the counts.
    std::vector<std::uint32_t>& cone_of_begin_ = lc_.event_cone_begin_;
    std::vector<std::uint32_t>& cone_of_end_ = lc_.event_cone_end_;
    std::vector<Range>& pool_ = lc_.event_cone_;
    std::vector<Range> scratch_;
    std::vector<std::uint32_t> meeting_;   // ranges of the largest K(b) that meet the others

    // Sweep of one correction: per list of ranges (one per condition, the
    // cone last) where it stands, and per variant its pieces.
    struct Cursor {
        const Range* at;
        const Range* end;
        bool inside;   // between at->lo and at->hi
    };
    std::vector<Cursor> cursors_, starts_;
    std::vector<Range> meeting_ranges_;
    std::vector<int> cover_;
    // Per variant of a correction the pieces it takes, equal neighbours
    // joined, and the first kHeld of them, so that a variant with few
    // pieces needs no second sweep.
    static constexpr std::uint32_t kHeld = 32;
    struct Tally {
        std::uint32_t count = 0, last_hi = 0;
        std::int32_t last_value = 0;
        Piece* held = nullptr;
        void note(std::uint32_t lo, std::uint32_t hi, std::int32_t value) {
            if (value == 0) return;
            if (count == 0 || last_hi != lo || last_value != value) {
                if (count < kHeld) held[count] = {lo, hi, value};
                ++count;
            } else if (count <= kHeld) {
                held[count - 1].hi = hi;
            }
            last_hi = hi;
            last_value = value;
        }
    };
    std::vector<Tally> tallies_;
    std::vector<Piece> held_;
};

// Positions of the cut-offs in a depth-first order of a spanning tree of
// the causal order: an event hangs below its pre-event of the highest
// number, the causally latest one whenever its pre-events lie on one chain
// (an event is numbered after its past), and the events without pre-events
// below a root.  Where the past of every event is such a chain, every cone
// is one subtree and so one range; elsewhere the cones stay few ranges.
// Children are taken in ascending order.
void LiveCounts::Builder::lay_out() {
    const std::uint32_t E = g_.events;
    pos_.assign(std::size_t(E) + 1, 0);
    std::vector<std::uint32_t> parent(std::size_t(E) + 1, 0), first(std::size_t(E) + 2, 0);
    for (std::uint32_t e = 1; e <= E; ++e) {
        for (std::uint32_t c : g_.preset[e]) parent[e] = std::max(parent[e], g_.condition_pre[c]);
        ++first[parent[e] + 1];
    }
    for (std::uint32_t e = 1; e <= E + 1; ++e) first[e] += first[e - 1];
    std::vector<std::uint32_t> children(E), fill(first.begin(), first.end() - 1);
    for (std::uint32_t e = 1; e <= E; ++e) children[fill[parent[e]]++] = e;
    std::uint32_t position = 0;
    std::vector<std::uint32_t> stack;   // children still to enter, the next one last
    for (std::uint32_t i = first[1]; i > first[0]; --i) stack.push_back(children[i - 1]);
    while (!stack.empty()) {
        const std::uint32_t e = stack.back();
        stack.pop_back();
        if (g_.cutoff[e]) pos_[e] = position++;
        for (std::uint32_t i = first[e + 1]; i > first[e]; --i) stack.push_back(children[i - 1]);
    }
}

// The cone of every event as ranges of positions.  Events are done from the
// last, so successors come first; an event with one successor that leads to
// cut-offs shares that successor's ranges.
void LiveCounts::Builder::cones() {
    const std::uint32_t E = g_.events;
    cone_of_begin_.assign(std::size_t(E) + 1, 0);
    cone_of_end_.assign(std::size_t(E) + 1, 0);
    for (std::uint32_t e = E; e >= 1; --e) {
        if (g_.cutoff[e]) {   // nothing follows a cut-off
            cone_of_begin_[e] = static_cast<std::uint32_t>(pool_.size());
            pool_.push_back({pos_[e], pos_[e] + 1});
            cone_of_end_[e] = static_cast<std::uint32_t>(pool_.size());
            continue;
        }
        std::uint32_t only = 0;
        bool several = false;
        for (std::uint32_t c : g_.postset[e])
            for (std::uint32_t h : g_.consumers[c])
                if (cone_of_begin_[h] != cone_of_end_[h] && h != only) {
                    several = only != 0;
                    only = h;
                }
        if (!several) {
            cone_of_begin_[e] = only ? cone_of_begin_[only] : 0;
            cone_of_end_[e] = only ? cone_of_end_[only] : 0;
            continue;
        }
        scratch_.clear();
        for (std::uint32_t c : g_.postset[e])
            for (std::uint32_t h : g_.consumers[c]) scratch_.insert(scratch_.end(), cone_begin(h), cone_end(h));
        sort_and_join(scratch_);
        cone_of_begin_[e] = static_cast<std::uint32_t>(pool_.size());
        pool_.insert(pool_.end(), scratch_.begin(), scratch_.end());
        cone_of_end_[e] = static_cast<std::uint32_t>(pool_.size());
    }
}

// K(b) of every branching condition: the union of its consumers' cones.
void LiveCounts::Builder::condition_cones() {
    const std::uint32_t C = g_.conditions;
    lc_.cone_begin_.assign(std::size_t(C) + 2, 0);
    for (std::uint32_t c = 1; c <= C; ++c) {
        lc_.cone_begin_[c] = static_cast<std::uint32_t>(lc_.cone_.size());
        if (!lc_.branching(c)) continue;
        scratch_.clear();
        for (std::uint32_t f : g_.consumers[c]) scratch_.insert(scratch_.end(), cone_begin(f), cone_end(f));
        sort_and_join(scratch_);
        lc_.cone_.insert(lc_.cone_.end(), scratch_.begin(), scratch_.end());
    }
    lc_.cone_begin_[std::size_t(C) + 1] = static_cast<std::uint32_t>(lc_.cone_.size());
}

void LiveCounts::Builder::corrections() {
    const std::uint32_t E = g_.events;
    lc_.designated_.assign(std::size_t(E) + 1, 0);
    lc_.correction_begin_.assign(std::size_t(E) + 2, 0);
    std::vector<std::uint32_t> preset;
    for (std::uint32_t g = 1; g <= E; ++g) {
        lc_.correction_begin_[g] = static_cast<std::uint32_t>(lc_.correction_.size());
        if (g_.cutoff[g]) continue;
        preset.clear();
        for (std::uint32_t b : g_.preset[g])
            if (lc_.branching(b)) preset.push_back(b);
        if (preset.size() >= 2) correction_of(g, preset);
    }
    lc_.correction_begin_[std::size_t(E) + 1] = static_cast<std::uint32_t>(lc_.correction_.size());
}

// Over the cut-offs outside g's cone, with m of g's branching conditions
// consumed and condition i among them or not, the correction is
//   [m >= 1] - m            when g designates all of them,
//   [m >= 1] - [i covered]  when g designates condition i only.
// The variant with the fewest pieces is kept (a single condition on equal
// counts).  Where one condition of g has many consumers (a shared resource),
// its K(b) is long and the union U of the others short: then only two
// variants are weighed, designating that condition and designating all.
// Both are 0 outside U, so of the long K(b) only the ranges that meet U are
// looked at.
void LiveCounts::Builder::correction_of(std::uint32_t g, const std::vector<std::uint32_t>& preset) {
    const auto k = static_cast<std::uint32_t>(preset.size());
    auto ranges_of = [&](std::uint32_t i) { return lc_.cone_begin_[preset[i] + 1] - lc_.cone_begin_[preset[i]]; };
    std::uint32_t big = 0;
    std::size_t others = cone_end(g) - cone_begin(g);
    for (std::uint32_t i = 1; i < k; ++i)
        if (ranges_of(i) > ranges_of(big)) big = i;
    for (std::uint32_t i = 0; i < k; ++i)
        if (i != big) others += ranges_of(i);
    // Unless the largest K(b) dominates by far, every variant is weighed in
    // full: narrowing the choice costs pieces (and additions at every step).
    const bool all_variants = ranges_of(big) <= 64 * others;

    const Range* big_begin = lc_.cone_.data() + lc_.cone_begin_[preset[big]];
    const Range* big_end = lc_.cone_.data() + lc_.cone_begin_[preset[big] + 1];
    cursors_.clear();
    meeting_.clear();
    for (std::uint32_t i = 0; i < k; ++i) {
        const Range* first = lc_.cone_.data() + lc_.cone_begin_[preset[i]];
        const Range* last = lc_.cone_.data() + lc_.cone_begin_[preset[i] + 1];
        cursors_.push_back({first, last, false});
        if (all_variants || i == big) continue;
        for (const Range* r = first; r != last; ++r) {
            const Range* x =
                std::partition_point(big_begin, big_end, [&](const Range& y) { return y.hi <= r->lo; });
            for (; x != big_end && x->lo < r->hi; ++x) meeting_.push_back(static_cast<std::uint32_t>(x - big_begin));
        }
    }
    if (!all_variants) {
        std::sort(meeting_.begin(), meeting_.end());
        meeting_.erase(std::unique(meeting_.begin(), meeting_.end()), meeting_.end());
        meeting_ranges_.clear();
        for (std::uint32_t j : meeting_) meeting_ranges_.push_back(big_begin[j]);
        cursors_[big] = {meeting_ranges_.data(), meeting_ranges_.data() + meeting_ranges_.size(), false};
    }
    cursors_.push_back({cone_begin(g), cone_end(g), false});

    // Variant v < k designates preset[v]; v == k designates all.  The lists
    // are ascending and disjoint, so they are swept together, from one
    // position where some list starts or ends a range to the next.  Inside
    // g's cone every variant is 0: the sweep leaps to the cone range's end,
    // each list by a search from where it stands.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    auto next_end = [](const Cursor& c) { return c.at == c.end ? kNone : c.inside ? c.at->hi : c.at->lo; };
    starts_.assign(cursors_.begin(), cursors_.end());
    auto sweep = [&](auto&& emit) {
        cursors_.assign(starts_.begin(), starts_.end());
        cover_.assign(k, 0);
        int m = 0;
        std::uint32_t at = kNone;
        for (const Cursor& c : cursors_) at = std::min(at, next_end(c));
        Cursor& cone = cursors_[k];
        while (at != kNone) {
            std::uint32_t next = kNone;
            for (std::uint32_t i = 0; i < k; ++i) {
                Cursor& c = cursors_[i];
                while (next_end(c) == at) {
                    const int step = c.inside ? -1 : 1;
                    if (c.inside) ++c.at;
                    c.inside = !c.inside;
                    cover_[i] += step;
                    m += step;
                }
                next = std::min(next, next_end(c));
            }
            while (next_end(cone) == at) {
                if (cone.inside) ++cone.at;
                cone.inside = !cone.inside;
            }
            if (cone.inside) {
                // Every list moves to the cone range's end: the ranges that
                // end before it are passed, and the list stands inside the
                // next one if that starts before it.
                const std::uint32_t to = cone.at->hi;
                m = 0;
                for (std::uint32_t i = 0; i < k; ++i) {
                    Cursor& c = cursors_[i];
                    std::size_t step = 1;
                    const Range* from = c.at;
                    while (step <= static_cast<std::size_t>(c.end - from) && from[step - 1].hi < to) {
                        from += step;
                        step *= 2;
                    }
                    const Range* last = from + std::min(step, static_cast<std::size_t>(c.end - from));
                    c.at = std::partition_point(from, last, [to](const Range& r) { return r.hi < to; });
                    c.inside = c.at != c.end && c.at->lo < to;
                    cover_[i] = c.inside;
                    m += cover_[i];
                }
                at = to;
                continue;
            }
            next = std::min(next, next_end(cone));
            if (next == kNone) break;
            if (m != 0) emit(at, next, m);
            at = next;
        }
    };
    tallies_.assign(k + 1, Tally{});
    held_.resize(std::size_t{k + 1} * kHeld);
    for (std::uint32_t v = 0; v <= k; ++v) tallies_[v].held = held_.data() + std::size_t{v} * kHeld;
    std::uint32_t best = k;
    if (all_variants) {
        sweep([&](std::uint32_t lo, std::uint32_t hi, int m) {
            for (std::uint32_t v = 0; v < k; ++v) tallies_[v].note(lo, hi, 1 - cover_[v]);
            tallies_[k].note(lo, hi, 1 - m);
        });
        for (std::uint32_t v = 0; v < k; ++v)
            if (tallies_[v].count < tallies_[best].count || (tallies_[v].count == tallies_[best].count && best == k))
                best = v;
    } else {
        sweep([&](std::uint32_t lo, std::uint32_t hi, int m) {
            tallies_[big].note(lo, hi, 1 - cover_[big]);
            tallies_[k].note(lo, hi, 1 - m);
        });
        if (tallies_[big].count <= tallies_[k].count) best = big;
    }
    lc_.designated_[g] = best == k ? 0 : preset[best];
    const Tally& chosen = tallies_[best];
    if (chosen.count <= kHeld) {
        lc_.correction_.insert(lc_.correction_.end(), chosen.held, chosen.held + chosen.count);
        return;
    }
    const std::size_t first = lc_.correction_.size();
    sweep([&](std::uint32_t lo, std::uint32_t hi, int m) {
        const std::int32_t value = 1 - (best == k ? m : cover_[best]);
        if (value == 0) return;
        std::vector<Piece>& pieces = lc_.correction_;
        if (pieces.size() > first && pieces.back().hi == lo && pieces.back().value == value)
            pieces.back().hi = hi;
        else
            pieces.push_back({lo, hi, value});
    });
}

// The counts before anything is marked, through a difference array over the
// positions.
void LiveCounts::Builder::initial_counts() {
    const std::uint32_t E = g_.events, C = g_.conditions;
    const auto R = static_cast<std::uint32_t>(table_.size());
    std::vector<std::int64_t> diff(std::size_t(R) + 1, 0);
    auto add = [&](std::uint32_t lo, std::uint32_t hi, std::int64_t v) {
        diff[lo] += v;
        diff[hi] -= v;
    };
    std::vector<std::int64_t> designating(std::size_t(C) + 1, 0);   // u(b)
    for (std::uint32_t f = 1; f <= E; ++f) {
        if (g_.cutoff[f]) continue;
        std::int64_t designates = 0;
        for (std::uint32_t b : g_.preset[f])
            if (lc_.designates(f, b)) {
                ++designating[b];
                ++designates;
            }
        for (const Range* r = cone_begin(f); r != cone_end(f); ++r) add(r->lo, r->hi, -designates);
        for (auto i = lc_.correction_begin_[f]; i < lc_.correction_begin_[f + 1]; ++i)
            add(lc_.correction_[i].lo, lc_.correction_[i].hi, lc_.correction_[i].value);
    }
    for (std::uint32_t c = 1; c <= C; ++c)
        for (auto i = lc_.cone_begin_[c]; i < lc_.cone_begin_[c + 1]; ++i)
            add(lc_.cone_[i].lo, lc_.cone_[i].hi, designating[c]);

    lc_.pos_of_cutoff_ = std::move(pos_);
    pos_.clear();
    lc_.pos_of_record_.resize(R);
    std::vector<std::uint32_t> ids(R);
    for (std::uint32_t r = 0; r < R; ++r) {
        lc_.pos_of_record_[r] = lc_.pos_of_cutoff_[table_[r]];
        ids[lc_.pos_of_record_[r]] = r;
    }
    std::vector<std::int64_t> values(R);
    std::int64_t run = 0;
    for (std::uint32_t p = 0; p < R; ++p) {
        run += diff[p];
        values[p] = run;
    }
    lc_.tree_.build(values, ids);
    lc_.without_candidates_ = R > 0 && lc_.tree_.min_value() == 0;
}

LiveCounts::LiveCounts(const prefixfile::Prefix& g, const std::vector<std::uint32_t>& table,
                       std::uint32_t list_from)
    : g_(g), list_from_(std::max<std::uint32_t>(list_from, 2)) {
    Builder(*this, table).run();
    const std::uint32_t C = g.conditions;
    // Without a listed condition no table is made.
    bool some = false;
    for (std::uint32_t c = 1; c <= C && !some; ++c) some = g.consumers.size(c) >= list_from_;
    if (some) make_lists();
    delta_.assign(std::size_t(g.conditions) + 1, 0);
    pending_.assign(std::size_t(g.events) + 1, 0);
}

// Every consumer of a listed condition starts open; slot_ follows each arc
// of a preset to its place in the condition's list.
void LiveCounts::make_lists() {
    const prefixfile::Prefix& g = g_;
    const std::uint32_t C = g.conditions, E = g.events;
    open_begin_.assign(std::size_t(C) + 2, 0);
    listed_.assign(std::size_t(C) + 1, 0);
    debt_.assign(std::size_t(C) + 1, 0);
    for (std::uint32_t c = 1; c <= C; ++c) listed_[c] = g.consumers.size(c) >= list_from_;
    in_lists_.assign(std::size_t(E) + 1, 0);
    for (std::uint32_t e = 1; e <= E; ++e)
        for (std::uint32_t c : g.preset[e])
            if (listed(c)) {
                ++open_begin_[c + 1];
                in_lists_[e] = 1;
            }
    for (std::uint32_t c = 1; c <= C + 1; ++c) open_begin_[c] += open_begin_[c - 1];
    open_count_.assign(std::size_t(C) + 1, 0);
    open_list_.resize(open_begin_[C + 1]);
    open_arc_.resize(open_begin_[C + 1]);
    slot_.assign(g.preset.items.size(), 0);
    for (std::uint32_t e = 1; e <= E; ++e)
        for (std::uint32_t a = g.preset.offset[e]; a < g.preset.offset[e + 1]; ++a) {
            const std::uint32_t c = g.preset.items[a];
            if (!listed(c)) continue;
            const std::uint32_t s = open_begin_[c] + open_count_[c]++;
            open_list_[s] = e;
            open_arc_[s] = a;
            slot_[a] = s;
        }
}

// Closing moves the event behind the open ones of each list it is in,
// reopening moves it back in front of the closed ones.
void LiveCounts::move_within(std::uint32_t e, bool close) {
    for (std::uint32_t a = g_.preset.offset[e]; a < g_.preset.offset[e + 1]; ++a) {
        const std::uint32_t c = g_.preset.items[a];
        if (!listed(c)) continue;
        if (++debt_[c] > std::int64_t{g_.consumers.size(c)}) {
            listed_[c] = 0;
            continue;
        }
        const std::uint32_t to = open_begin_[c] + (close ? --open_count_[c] : open_count_[c]++);
        const std::uint32_t from = slot_[a];
        std::swap(open_list_[from], open_list_[to]);
        std::swap(open_arc_[from], open_arc_[to]);
        slot_[open_arc_[from]] = from;
        slot_[a] = to;
    }
}

// The changes of the marks: those of cut-offs and corrections go into the
// tree's batch, those of u(b) are collected per condition.
void LiveCounts::stage_changes() {
    for (std::uint32_t e : changed_) {
        const int sign = pending_[e];
        pending_[e] = 0;
        if (sign == 0) continue;
        if (g_.cutoff[e]) {
            const std::uint32_t p = pos_of_cutoff_[e];
            tree_.stage(p, p + 1, sign * kMarked);
            continue;
        }
        auto touch = [&](std::uint32_t b) {
            if (delta_[b] == 0) touched_.push_back(b);
            delta_[b] -= sign;
        };
        if (designated_[e]) {
            touch(designated_[e]);
        } else {
            for (std::uint32_t b : g_.preset[e])
                if (branching(b)) touch(b);
        }
        for (auto i = correction_begin_[e]; i < correction_begin_[e + 1]; ++i)
            tree_.stage(correction_[i].lo, correction_[i].hi, -std::int64_t{sign} * correction_[i].value);
    }
    changed_.clear();
}

}  // namespace dlbacktrack
