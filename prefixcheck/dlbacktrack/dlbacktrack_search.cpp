#include "dlbacktrack_search.h"

#include <algorithm>
#include <limits>

namespace dlbacktrack {

std::vector<std::uint32_t> greedy_configuration(const PrefixGraph& g,
                                                const std::vector<std::uint32_t>& candidates) {
    std::vector<std::uint8_t> in_cut(g.conditions + 1, 0);
    for (std::uint32_t c = 1; c <= g.conditions; ++c) in_cut[c] = g.condition_pre[c] == 0;
    std::vector<std::uint32_t> taken;
    for (std::uint32_t e : candidates) {
        bool enabled = g.preset.size(e) > 0;
        for (std::uint32_t c : g.preset[e]) enabled = enabled && in_cut[c];
        if (!enabled) continue;
        for (std::uint32_t c : g.preset[e]) in_cut[c] = 0;
        for (std::uint32_t c : g.postset[e]) in_cut[c] = 1;
        taken.push_back(e);
    }
    return taken;
}

bool is_maximal_configuration(const PrefixGraph& g, const std::vector<std::uint32_t>& events) {
    std::vector<std::uint32_t> sorted(events);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    for (std::uint32_t e : sorted)
        if (e == 0 || e > g.events) return false;
    // A causally closed, conflict-free set fires completely in ascending order.
    if (greedy_configuration(g, sorted).size() != sorted.size()) return false;

    std::vector<std::uint8_t> in_cut(g.conditions + 1, 0), member(g.events + 1, 0);
    for (std::uint32_t c = 1; c <= g.conditions; ++c) in_cut[c] = g.condition_pre[c] == 0;
    for (std::uint32_t e : sorted) {
        member[e] = 1;
        for (std::uint32_t c : g.preset[e]) in_cut[c] = 0;
        for (std::uint32_t c : g.postset[e]) in_cut[c] = 1;
    }
    for (std::uint32_t e = 1; e <= g.events; ++e) {
        if (member[e] || g.preset.size(e) == 0) continue;
        bool enabled = true;
        for (std::uint32_t c : g.preset[e]) enabled = enabled && in_cut[c];
        if (enabled) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
DeadlockSearch::DeadlockSearch(const PrefixGraph& g, std::function<void()> step)
    : g_(g), step_(std::move(step)), keep_limit_(g.events) {
    record_of_.assign(g.events + 1, 0);
    for (std::uint32_t e = 1; e <= g.events; ++e) {
        if (!g.cutoff[e]) continue;
        table_.push_back(e);
        record_of_[e] = static_cast<std::uint32_t>(table_.size());
    }
    mark_.assign(g.events + 1, 0);
    next_begin_.assign(std::size_t(g.events) + 2, 0);
    std::vector<std::uint32_t> seen(g.events + 1, 0);
    for (std::uint32_t e = 1; e <= g.events; ++e) {
        next_begin_[e] = static_cast<std::uint32_t>(next_.size());
        for (std::uint32_t c : g.postset[e])
            for (std::uint32_t w : g.consumers[c])
                if (seen[w] != e) {
                    seen[w] = e;
                    next_.push_back(w);
                }
    }
    next_begin_[std::size_t(g.events) + 1] = static_cast<std::uint32_t>(next_.size());
    chosen_.assign(g.events + 1, 0);
    event_stamp_.assign(g.events + 1, 0);
    unmarked_cutoffs_ = static_cast<std::uint32_t>(table_.size());
    unmarked_records_.resize(table_.size());
    record_at_.resize(table_.size());
    for (std::uint32_t r = 0; r < table_.size(); ++r) unmarked_records_[r] = record_at_[r] = r;
    unmarked_events_.resize(g.events);
    event_at_.assign(g.events + 1, 0);
    for (std::uint32_t e = 1; e <= g.events; ++e) {
        unmarked_events_[e - 1] = e;
        event_at_[e] = e - 1;
        for (std::uint32_t c : g.preset[e]) in_causal_order_ = in_causal_order_ && g.condition_pre[c] < e;
    }
    counted_.assign(1, 1);
    set_budget_ = 2 * std::uint64_t{table_.size()};
    index_of_.assign(g.events + 1, 0);
    live_by_sets_.assign(table_.size(), 0);
}

// Counting afresh takes a set of the unmarked events per unmarked event.
bool DeadlockSearch::sets_affordable() const {
    const std::uint64_t n = unmarked_events_.size();
    return in_causal_order_ && n * ((n + 63) / 64) <= set_budget_;
}

// The live candidates of every unmarked cut-off: those of an event's local
// configuration are the unmarked consumers (no cut-offs) of its preset
// other than itself, joined with those of its causes; the events of the
// chosen configuration have none.  The events go in ascending order, each
// after its causes.
void DeadlockSearch::count_by_sets() {
    sorted_.assign(unmarked_events_.begin(), unmarked_events_.end());
    std::sort(sorted_.begin(), sorted_.end());
    const std::size_t n = sorted_.size(), words = (n + 63) / 64;
    for (std::size_t i = 0; i < n; ++i) index_of_[sorted_[i]] = static_cast<std::uint32_t>(i);
    sets_.assign(n * words, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t f = sorted_[i];
        if (chosen_[f]) continue;
        std::uint64_t* set = sets_.data() + i * words;
        for (std::uint32_t c : g_.preset[f]) {
            for (std::uint32_t x : g_.consumers[c]) {
                ++visits_;
                if (x == f || g_.cutoff[x] || mark_[x] != 0) continue;
                const std::uint32_t j = index_of_[x];
                set[j >> 6] |= std::uint64_t{1} << (j & 63);
            }
            const std::uint32_t p = g_.condition_pre[c];
            if (p == 0 || chosen_[p]) continue;
            const std::uint64_t* from = sets_.data() + std::size_t{index_of_[p]} * words;
            for (std::size_t w = 0; w < words; ++w) set[w] |= from[w];
            visits_ += words;
        }
    }
    for (std::uint32_t r : unmarked_records_) {
        const std::uint64_t* set = sets_.data() + std::size_t{index_of_[table_[r]]} * words;
        std::int64_t live = 0;
        for (std::size_t w = 0; w < words; ++w) live += __builtin_popcountll(set[w]);
        live_by_sets_[r] = live;
    }
}

// The unmarked cut-off with the fewest live candidates, the first in table
// order among equals.
std::uint32_t DeadlockSearch::PickCutoff(std::uint32_t depth) {
    if (counted(depth)) return counts_->fewest();
    count_by_sets();
    std::uint32_t best = 0;
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (std::uint32_t r : unmarked_records_)
        if (live_by_sets_[r] < fewest || (live_by_sets_[r] == fewest && r < best)) {
            fewest = live_by_sets_[r];
            best = r;
        }
    return best;
}

std::uint32_t DeadlockSearch::fresh_event_stamp() {
    if (++event_clock_ == 0) {   // wrapped: forget every old stamp
        std::fill(event_stamp_.begin(), event_stamp_.end(), 0);
        event_clock_ = 1;
    }
    return event_clock_;
}

std::uint32_t DeadlockSearch::CutoffConflicts(std::vector<std::uint32_t>& list, std::uint32_t e) {
    list.clear();
    conflicts_of<false>(e, &list, 0);
    std::sort(list.begin(), list.end());
    return static_cast<std::uint32_t>(list.size());
}

void DeadlockSearch::AllConflicts() { counts_ = std::make_unique<LiveCounts>(g_, table_, list_from_); }

std::vector<std::uint32_t> DeadlockSearch::conflict_list(std::size_t record) {
    std::vector<std::uint32_t> list;
    CutoffConflicts(list, table_[record]);
    return list;
}

bool DeadlockSearch::CutoffWithoutConflicts() const { return counts_->some_cutoff_without_candidates(); }

// The candidates of a cut-off e are the consumers (no cut-offs) of the
// conditions consumed inside [e], outside [e]; the live ones are unmarked.
// Those consumed by an event of the chosen configuration are all marked, so
// a walk for the live ones stops there.  Collects them into `all`
// (unordered, each once) or, without `all`, returns the smallest one above
// `after` (0 for none).
template <bool kLive>
std::uint32_t DeadlockSearch::conflicts_of(std::uint32_t e, std::vector<std::uint32_t>* all, std::uint32_t after) {
    std::uint32_t best = 0;
    const std::uint32_t ev = fresh_event_stamp();
    walk_stack_.clear();
    event_stamp_[e] = ev;
    walk_stack_.push_back(e);
    // The stamp marks the events of [e] reached and the candidates taken;
    // the two never meet, a candidate being in conflict with [e].
    while (!walk_stack_.empty()) {
        std::uint32_t f = walk_stack_.back();
        walk_stack_.pop_back();
        ++visits_;
        for (std::uint32_t c : g_.preset[f]) {
            for (std::uint32_t x : g_.consumers[c]) {
                if (x == f || g_.cutoff[x] || (kLive && mark_[x] != 0)) continue;
                if (!all) {
                    if (x > after && (best == 0 || x < best)) best = x;
                } else if (event_stamp_[x] != ev) {
                    event_stamp_[x] = ev;
                    all->push_back(x);
                }
            }
            std::uint32_t p = g_.condition_pre[c];
            if (p && !(kLive && chosen_[p]) && event_stamp_[p] != ev) {
                event_stamp_[p] = ev;
                walk_stack_.push_back(p);
            }
        }
    }
    return best;
}

void DeadlockSearch::open_level(std::uint32_t record) {
    Level level;
    level.record = record;
    walk_list_.clear();
    conflicts_of<true>(table_[record], &walk_list_, 0);
    // Every event is kept at most once per level and the levels are fewer
    // than the events, so the positions fit 32 bits under the default limit.
    if (candidates_.size() + walk_list_.size() <= keep_limit_ &&
        candidates_.size() + walk_list_.size() < Level::kWalk) {
        std::sort(walk_list_.begin(), walk_list_.end());
        level.begin = level.next = static_cast<std::uint32_t>(candidates_.size());
        candidates_.insert(candidates_.end(), walk_list_.begin(), walk_list_.end());
    }
    levels_.push_back(level);
}

void DeadlockSearch::close_level() {
    if (levels_.back().kept()) candidates_.resize(levels_.back().begin);
    levels_.pop_back();
}

// Candidates go in ascending order.  Whenever the search is at a level the
// marks are those it had when the level's cut-off was picked, so the
// candidates already tried are exactly the unmarked ones up to the last one.
std::uint32_t DeadlockSearch::NextCandidate(Level& level) {
    if (level.kept())   // the deepest level: its list ends the kept ones
        return level.next < candidates_.size() ? candidates_[level.next++] : 0;
    level.last = conflicts_of<true>(table_[level.record], nullptr, level.last);
    return level.last;
}

void DeadlockSearch::set_mark(std::uint32_t e, std::uint32_t depth) {
    ++visits_;
    mark_[e] = depth;
    trail_.push_back(e);
    const std::uint32_t last = unmarked_events_.back(), at = event_at_[e];
    unmarked_events_[at] = last;
    event_at_[last] = at;
    unmarked_events_.pop_back();
    if (g_.cutoff[e]) {
        --unmarked_cutoffs_;
        const std::uint32_t r = record_of_[e] - 1, rat = record_at_[r], rlast = unmarked_records_.back();
        unmarked_records_[rat] = rlast;
        record_at_[rlast] = rat;
        unmarked_records_.pop_back();
    }
}

// Takes back the marks and the chosen events of the deepest level.  The
// counts catch up at the next step forward: until then the search works on
// the cut-offs of the levels it comes back to.
void DeadlockSearch::clear_depth() {
    // Changes left from the level below are applied while the events they
    // were counted against are still closed.
    const auto depth = static_cast<std::uint32_t>(trail_start_.size());
    const std::uint32_t start = trail_start_.back();
    const bool counting = counted_[depth] != 0;
    if (closed_depth_ == depth) {
        counts_->flush(mark_, closed_depth_);
        for (std::size_t i = start; i < trail_.size(); ++i) counts_->reopen(trail_[i]);
        closed_depth_ = depth - 1;
    }
    trail_start_.pop_back();
    for (std::size_t i = trail_.size(); i > start; --i) {
        std::uint32_t e = trail_[i - 1];
        mark_[e] = 0;
        event_at_[e] = static_cast<std::uint32_t>(unmarked_events_.size());
        unmarked_events_.push_back(e);
        if (g_.cutoff[e]) {
            ++unmarked_cutoffs_;
            const std::uint32_t r = record_of_[e] - 1;
            record_at_[r] = static_cast<std::uint32_t>(unmarked_records_.size());
            unmarked_records_.push_back(r);
        }
        if (counting) counts_->unmarked(e);
    }
    trail_.resize(start);
    const std::uint32_t chosen_from = chosen_start_.back();
    chosen_start_.pop_back();
    for (std::size_t i = chosen_from; i < chosen_trail_.size(); ++i) chosen_[chosen_trail_[i]] = 0;
    chosen_trail_.resize(chosen_from);
}

// Marks e and, walking forward, every unmarked event that follows it.  The
// events marked here are the end of the trail, which serves as the queue.
void DeadlockSearch::MarkEvent(std::uint32_t e, std::uint32_t depth) {
    if (mark_[e] != 0) return;
    std::size_t next = trail_.size();
    set_mark(e, depth);
    for (; next < trail_.size(); ++next) {
        const std::uint32_t h = trail_[next];
        for (std::uint32_t i = next_begin_[h]; i < next_begin_[h + 1]; ++i)
            if (mark_[next_[i]] == 0) set_mark(next_[i], depth);
    }
}

// Marks every event in conflict with [candidate].  The events of [candidate]
// that already belong to the chosen configuration have all their conflicts
// marked, so the walk stops at them; the others join it at this depth.
void DeadlockSearch::MarkConflicts(std::uint32_t candidate, std::uint32_t depth) {
    // Each event is marked and chosen at most once at a time.
    const std::size_t above = trail_start_.empty() ? 0 : trail_start_.back();
    trail_start_.push_back(static_cast<std::uint32_t>(trail_.size()));
    chosen_start_.push_back(static_cast<std::uint32_t>(chosen_trail_.size()));
    walk_stack_.clear();
    if (!chosen_[candidate]) {
        chosen_[candidate] = 1;
        walk_stack_.push_back(candidate);
    }
    while (!walk_stack_.empty()) {
        std::uint32_t f = walk_stack_.back();
        walk_stack_.pop_back();
        ++visits_;
        chosen_trail_.push_back(f);
        for (std::uint32_t b : g_.preset[f]) {
            for (std::uint32_t x : g_.consumers[b])
                if (x != f) MarkEvent(x, depth);
            std::uint32_t p = g_.condition_pre[b];
            if (p && !chosen_[p]) {
                chosen_[p] = 1;
                walk_stack_.push_back(p);
            }
        }
    }
    // The counts follow this depth unless the levels from here on count
    // afresh; the marks of the level above are closed before this level's
    // changes are counted.
    if (counted_.size() <= depth) counted_.resize(std::size_t{depth} + 1, 0);
    const bool counting = counted(depth - 1) && !sets_affordable();
    counted_[depth] = counting;
    if (!counting) return;
    if (depth >= 2 && closed_depth_ < depth - 1) {
        for (std::size_t i = above; i < trail_start_.back(); ++i) counts_->close(trail_[i]);
        closed_depth_ = depth - 1;
    }
    for (std::size_t i = trail_start_.back(); i < trail_.size(); ++i) counts_->marked(trail_[i]);
    counts_->flush(mark_, closed_depth_);
}

// Coming back to a level, the marks are those it had when its cut-off was
// picked, so the same cut-off would be picked again: the level keeps it.
bool DeadlockSearch::BacktrackSearch() {
    std::uint32_t depth = 0;
    for (;;) {
        if (AllCutoffsKilled()) return true;
        ++steps_;
        if (step_) step_();
        if (levels_.size() == depth) open_level(PickCutoff(depth));
        const std::uint32_t x = NextCandidate(levels_.back());
        if (x != 0) {
            ++depth;
            MarkConflicts(x, depth);
            continue;
        }
        if (depth == 0) return false;
        close_level();
        clear_depth();
        --depth;
    }
}

std::vector<std::uint32_t> DeadlockSearch::DeadlockConfiguration() const {
    std::vector<std::uint32_t> unmarked;
    for (std::uint32_t e = 1; e <= g_.events; ++e)
        if (mark_[e] == 0) unmarked.push_back(e);
    return greedy_configuration(g_, unmarked);
}

}  // namespace dlbacktrack
