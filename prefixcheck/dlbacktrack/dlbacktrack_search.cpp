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
    alive_.assign(g.events + 1, 0);
    rebuild_index_.assign(1, 0);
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
    // The readers take only prefixes whose events come after their causes.
    order_.reserve(g.events);
    for (std::uint32_t e = 1; e <= g.events; ++e) order_.push_back(e);
    for (std::uint32_t e = 1; e <= g.events; ++e)
        if (g.preset.size(e) == 0) no_preset_.push_back(e);
    for (std::uint32_t c = 1; c <= g.conditions; ++c)
        if (g.condition_pre[c] == 0) initial_.push_back(c);
    conditions_.resize(g.conditions + 1);
    for (std::uint32_t c = 0; c <= g.conditions; ++c) conditions_[c] = {g.condition_pre[c], 0};
    head_.assign(g.conditions + 1, Head{0, 0});
    ready_.assign(g.events + 1, Ready{0, 0});
    chosen_.assign(g.events + 1, 0);
    event_stamp_.assign(g.events + 1, 0);
    unmarked_cutoffs_ = static_cast<std::uint32_t>(table_.size());
    unmarked_events_ = g.events;
    counted_.assign(1, 1);
    set_budget_ = 4 * std::uint64_t{table_.size()};
    index_of_.assign(g.events + 1, 0);
    live_by_sets_.assign(table_.size(), 0);
}

const std::uint32_t* DeadlockSearch::kept_begin() const {
    return rebuilds_.size() == 1 ? order_.data() : kept_.data() + kept_start_.back();
}

const std::uint32_t* DeadlockSearch::kept_end() const {
    return rebuilds_.size() == 1 ? order_.data() + order_.size() : kept_.data() + kept_.size();
}

// Counting afresh takes at most a set of the unmarked events per unmarked
// event.
bool DeadlockSearch::sets_affordable() const {
    const std::uint64_t n = unmarked_events_;
    return n * ((n + 63) / 64 + 1) <= set_budget_;
}

namespace {

// The bits set in a word, without a processor instruction the build may
// not assume.
inline int bits_in(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555u);
    w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((w * 0x0101010101010101u) >> 56);
}

}  // namespace

// The live candidates of every unmarked cut-off: those of an event's local
// configuration are the unmarked consumers (no cut-offs) of its preset
// other than itself, joined with those of its causes; the events of the
// chosen configuration have none.  The events go each after its causes.
void DeadlockSearch::count_by_sets() {
    sorted_.clear();
    records_.clear();
    for (const std::uint32_t* e = kept_begin(); e != kept_end(); ++e)
        if (mark_[*e] == 0) {
            sorted_.push_back(*e);
            if (g_.cutoff[*e]) records_.push_back(record_of_[*e] - 1);
        }
    visits_ += static_cast<std::uint64_t>(kept_end() - kept_begin());
    // Per condition how many unmarked consumers it has, how many of them
    // are no cut-offs, and those in a list.
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    if (++link_clock_ == 0) {
        std::fill(head_.begin(), head_.end(), Head{0, 0});
        link_clock_ = 1;
    }
    links_.clear();
    conds_.clear();
    for (std::uint32_t x : sorted_) {
        const bool cutoff = g_.cutoff[x] != 0;
        for (std::uint32_t c : g_.preset[x]) {
            Head& head = head_[c];
            if (head.stamp != link_clock_) {
                head = {link_clock_, static_cast<std::uint32_t>(conds_.size())};
                conds_.push_back({kNone, 0, 0, kNone});
            }
            Consumed& info = conds_[head.entry];
            ++info.all;
            if (cutoff) continue;
            ++info.live;
            links_.push_back({x, info.first});
            info.first = static_cast<std::uint32_t>(links_.size() - 1);
        }
    }
    visits_ += links_.size();
    // The bits: unmarked events (no cut-offs) that consume a condition with
    // another unmarked consumer.
    std::uint32_t bits = 0;
    for (std::uint32_t x : sorted_) {
        index_of_[x] = kNone;
        if (g_.cutoff[x]) continue;
        bool shared = false;
        for (std::uint32_t c : g_.preset[x]) shared = shared || conds_[head_[c].entry].all >= 2;
        if (shared) index_of_[x] = bits++;
    }
    const std::size_t words = (std::size_t{bits} + 63) / 64;
    // A condition with many such consumers gets a set of them (built when
    // first needed), which its consumers take whole instead of walking the
    // list each.
    const std::uint32_t whole_from = static_cast<std::uint32_t>(std::max<std::size_t>(words, whole_from_));
    cond_sets_.clear();
    auto condition_set = [&](Consumed& info) {
        if (info.set == kNone) {
            info.set = static_cast<std::uint32_t>(cond_sets_.size() / words);
            cond_sets_.resize(cond_sets_.size() + words, 0);
            std::uint64_t* set = cond_sets_.data() + std::size_t{info.set} * words;
            for (std::uint32_t l = info.first; l != kNone; l = links_[l].next) {
                const std::uint32_t j = index_of_[links_[l].event];
                set[j >> 6] |= std::uint64_t{1} << (j & 63);
            }
            visits_ += info.live;
        }
        return cond_sets_.data() + std::size_t{info.set} * words;
    };
    sets_.clear();
    // Per event its set (kNone: empty), in order; index_of_ of an event
    // without a bit is not used below, so set_of_ goes by its place.
    set_of_.resize(sorted_.size());
    // Event -> place in sorted_, in the counts of Rebuild (each rebuild
    // takes a fresh stamp).
    auto place = [this](std::uint32_t e) -> std::uint32_t& { return ready_[e].count; };
    for (std::size_t i = 0; i < sorted_.size(); ++i) place(sorted_[i]) = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
        const std::uint32_t f = sorted_[i];
        set_of_[i] = kNone;
        if (chosen_[f]) continue;
        // The one set of the causes when all share it and f adds nothing.
        const std::uint32_t self = g_.cutoff[f] ? 0 : 1;
        std::uint32_t from = kNone;
        bool own = false, several = false;
        for (std::uint32_t c : g_.preset[f]) {
            const std::uint32_t p = g_.condition_pre[c];
            if (p != 0 && !chosen_[p]) {
                const std::uint32_t s = set_of_[place(p)];
                if (s != kNone && s != from) {
                    several = from != kNone;
                    from = s;
                }
            }
            own = own || conds_[head_[c].entry].live > self;
        }
        if (!own && !several) {
            set_of_[i] = from;
            continue;
        }
        const auto s = static_cast<std::uint32_t>(sets_.size() / words);
        sets_.resize(sets_.size() + words, 0);
        set_of_[i] = s;
        bool whole = false;
        for (std::uint32_t c : g_.preset[f]) {
            Consumed& info = conds_[head_[c].entry];
            if (info.live >= whole_from) {
                // f is among them but in conflict with none of its own
                // causes, so no other source gives it its bit: it is
                // cleared after.
                const std::uint64_t* other = condition_set(info);
                std::uint64_t* set = sets_.data() + std::size_t{s} * words;
                for (std::size_t w = 0; w < words; ++w) set[w] |= other[w];
                visits_ += words;
                whole = true;
            } else {
                std::uint64_t* set = sets_.data() + std::size_t{s} * words;
                for (std::uint32_t l = info.first; l != kNone; l = links_[l].next) {
                    ++visits_;
                    const std::uint32_t x = links_[l].event;
                    if (x == f) continue;
                    const std::uint32_t j = index_of_[x];
                    set[j >> 6] |= std::uint64_t{1} << (j & 63);
                }
            }
            const std::uint32_t p = g_.condition_pre[c];
            if (p == 0 || chosen_[p]) continue;
            const std::uint32_t t = set_of_[place(p)];
            if (t == kNone || t == s) continue;
            const std::uint64_t* other = sets_.data() + std::size_t{t} * words;
            std::uint64_t* set = sets_.data() + std::size_t{s} * words;
            for (std::size_t w = 0; w < words; ++w) set[w] |= other[w];
            visits_ += words;
        }
        if (whole && self) {
            const std::uint32_t j = index_of_[f];
            sets_[std::size_t{s} * words + (j >> 6)] &= ~(std::uint64_t{1} << (j & 63));
        }
    }
    for (std::uint32_t r : records_) {
        const std::uint32_t s = set_of_[place(table_[r])];
        std::int64_t live = 0;
        if (s != kNone) {
            const std::uint64_t* set = sets_.data() + std::size_t{s} * words;
            for (std::size_t w = 0; w < words; ++w) live += bits_in(set[w]);
        }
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
    for (std::uint32_t r : records_)
        if (live_by_sets_[r] < fewest || (live_by_sets_[r] == fewest && r < best)) {
            fewest = live_by_sets_[r];
            best = r;
        }
    return best;
}

void DeadlockSearch::flush_counts() {
    const std::uint32_t closed = closed_depth_;
    counts_->flush([this, closed](std::uint32_t f) {
        const std::uint32_t m = mark(f);
        return m == 0 || m > closed;
    });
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
                if (x == f || g_.cutoff[x] || (kLive && marked(x))) continue;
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
        flush_counts();
        for (std::size_t i = start; i < trail_.size(); ++i) counts_->reopen(trail_[i]);
        closed_depth_ = depth - 1;
    }
    trail_start_.pop_back();
    if (counting)
        for (std::size_t i = start; i < trail_.size(); ++i) counts_->unmarked(trail_[i]);
    if (rebuilds_.back() == depth) {
        rebuilds_.pop_back();
        const std::uint32_t below = rebuilds_.back();
        for (std::size_t i = kept_start_.back(); i < kept_.size(); ++i) alive_[kept_[i]] = below;
        kept_.resize(kept_start_.back());
        kept_start_.pop_back();
    } else {
        for (std::size_t i = start; i < trail_.size(); ++i) mark_[trail_[i]] = 0;
    }
    trail_.resize(start);
    unmarked_cutoffs_ = cutoffs_before_[depth];
    unmarked_events_ = events_before_[depth];
    const std::uint32_t chosen_from = chosen_start_.back();
    chosen_start_.pop_back();
    for (std::size_t i = chosen_from; i < chosen_trail_.size(); ++i) chosen_[chosen_trail_[i]] = 0;
    chosen_trail_.resize(chosen_from);
}

// Marks e and, walking forward, every unmarked event that follows it.  The
// events marked here are the end of the trail, which serves as the queue.
// Gives up (false) once the depth has marked more than `limit` events.
bool DeadlockSearch::MarkEvent(std::uint32_t e, std::uint32_t depth, std::size_t limit) {
    if (marked(e)) return true;
    std::size_t next = trail_.size();
    auto set_mark = [&](std::uint32_t x) {
        ++visits_;
        mark_[x] = depth;
        trail_.push_back(x);
        unmarked_cutoffs_ -= g_.cutoff[x];
    };
    set_mark(e);
    for (; next < trail_.size(); ++next) {
        if (trail_.size() > limit) return false;
        const std::uint32_t h = trail_[next];
        for (std::uint32_t i = next_begin_[h]; i < next_begin_[h + 1]; ++i)
            if (!marked(next_[i])) set_mark(next_[i]);
    }
    return true;
}

// Marks every event in conflict with the new chosen events, those of the
// chosen_trail_ from this depth's start, one by one; false (with the marks
// taken back) once more than `limit` would be marked.
bool DeadlockSearch::WalkConflicts(std::uint32_t depth, std::uint64_t limit) {
    const std::size_t start = trail_start_.back();
    const std::size_t until = limit >= trail_.max_size() - start ? trail_.max_size() : start + limit;
    for (std::size_t i = chosen_start_.back(); i < chosen_trail_.size(); ++i) {
        const std::uint32_t f = chosen_trail_[i];
        for (std::uint32_t b : g_.preset[f])
            for (std::uint32_t x : g_.consumers[b])
                if (x != f && !MarkEvent(x, depth, until)) {
                    undo_walk(depth);
                    return false;
                }
    }
    return true;
}

void DeadlockSearch::undo_walk(std::uint32_t depth) {
    const std::size_t start = trail_start_.back();
    for (std::size_t j = start; j < trail_.size(); ++j) mark_[trail_[j]] = 0;
    trail_.resize(start);
    unmarked_cutoffs_ = cutoffs_before_[depth];
    unmarked_events_ = events_before_[depth];
}

// Finds the events left unmarked at this depth: those whose local
// configuration has no conflict with the chosen one.  They are the chosen
// events, the events without a preset, and those whose preset lies in the
// cut of the chosen configuration or in the postsets of events found, none
// of it consumed by a chosen event.
void DeadlockSearch::Rebuild(std::uint32_t depth) {
    if (++ready_clock_ == 0) {
        std::fill(ready_.begin(), ready_.end(), Ready{0, 0});
        ready_clock_ = 1;
    }
    const std::uint32_t stamp = ready_clock_;
    const auto start = static_cast<std::uint32_t>(kept_.size());
    for (std::uint32_t f : chosen_trail_)
        for (std::uint32_t b : g_.preset[f]) conditions_[b].consumed = f;
    if (rebuilds_.size() > 1 && rebuilds_.back() + 1 == depth) {
        // Right below a rebuilt depth: those unmarked there, in order
        // (every one but the chosen events after its causes), each kept
        // when it is chosen, or when its causes are kept and no chosen
        // event consumes its preset.  Further below, the events the walks
        // marked since would make the pass longer than the walk forward.
        const std::size_t to = kept_.size();
        for (std::size_t i = kept_start_.back(); i < to; ++i) {
            const std::uint32_t x = kept_[i];
            ++visits_;
            if (mark_[x] != 0) continue;
            bool free = chosen_[x] != 0;
            if (free) {
                alive_[x] = depth;
                kept_.push_back(x);
                continue;
            }
            free = true;
            for (std::uint32_t c : g_.preset[x]) {
                const auto [p, by] = conditions_[c];
                if ((by != 0 && by != x) || (p != 0 && alive_[p] != depth)) {
                    free = false;
                    break;
                }
            }
            if (!free) continue;
            alive_[x] = depth;
            kept_.push_back(x);
        }
    } else {
        rebuild_forward(stamp);
    }
    for (std::uint32_t f : chosen_trail_)
        for (std::uint32_t b : g_.preset[f]) conditions_[b].consumed = 0;
    unmarked_cutoffs_ = 0;
    for (std::size_t i = start; i < kept_.size(); ++i) {
        alive_[kept_[i]] = depth;
        unmarked_cutoffs_ += g_.cutoff[kept_[i]];
    }
    visits_ += kept_.size() - start;
    unmarked_events_ = kept_.size() - start;
    kept_start_.push_back(start);
    if (rebuild_index_.size() <= depth) rebuild_index_.resize(std::size_t{depth} + 1, 0);
    rebuild_index_[depth] = static_cast<std::uint32_t>(rebuilds_.size());
    rebuilds_.push_back(depth);
}

// From depth 0: forward from the cut, each event kept once its whole preset
// is in the cut.
void DeadlockSearch::rebuild_forward(std::uint32_t stamp) {
    cut_.clear();
    for (std::uint32_t c : initial_)
        if (!conditions_[c].consumed) cut_.push_back(c);
    for (std::uint32_t f : chosen_trail_) {
        kept_.push_back(f);
        for (std::uint32_t c : g_.postset[f])
            if (!conditions_[c].consumed) cut_.push_back(c);
    }
    kept_.insert(kept_.end(), no_preset_.begin(), no_preset_.end());
    for (std::size_t i = 0; i < cut_.size(); ++i) {
        for (std::uint32_t x : g_.consumers[cut_[i]]) {
            ++visits_;
            Ready& ready = ready_[x];
            if (ready.stamp != stamp) ready = {stamp, 0};
            if (++ready.count < g_.preset.size(x)) continue;
            kept_.push_back(x);
            for (std::uint32_t c : g_.postset[x]) cut_.push_back(c);
        }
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
    if (cutoffs_before_.size() <= depth) {
        cutoffs_before_.resize(std::size_t{depth} + 1, 0);
        events_before_.resize(std::size_t{depth} + 1, 0);
    }
    cutoffs_before_[depth] = unmarked_cutoffs_;
    events_before_[depth] = unmarked_events_;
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
            std::uint32_t p = g_.condition_pre[b];
            if (p && !chosen_[p]) {
                chosen_[p] = 1;
                walk_stack_.push_back(p);
            }
        }
    }
    // The counts follow this depth unless the levels from here on count
    // afresh, over the events a rebuild leaves unmarked; the marks of the
    // level above are closed before this level's changes are counted.  The
    // candidates of a level are alike: after one gave way to a rebuild, the
    // next ones rebuild at once.
    if (counted_.size() <= depth) counted_.resize(std::size_t{depth} + 1, 0);
    Level& level = levels_[depth - 1];
    bool rebuilt = !counted(depth - 1) || level.rebuild || !WalkConflicts(depth, unmarked_events_ / 2 + 1);
    if (!rebuilt) {
        unmarked_events_ -= trail_.size() - trail_start_.back();
        if (sets_affordable()) {
            undo_walk(depth);
            rebuilt = true;
        }
    }
    if (rebuilt) {
        level.rebuild = true;
        Rebuild(depth);
    }
    const bool counting = counted(depth - 1) && !sets_affordable();
    counted_[depth] = counting;
    if (!counting) return;
    if (depth >= 2 && closed_depth_ < depth - 1) {
        for (std::size_t i = above; i < trail_start_.back(); ++i) counts_->close(trail_[i]);
        closed_depth_ = depth - 1;
    }
    if (rebuilt) {
        // The events marked here: those unmarked before and not now.
        const std::size_t from = rebuilds_.size() >= 3 ? kept_start_[kept_start_.size() - 2] : 0;
        const std::uint32_t* b = rebuilds_.size() >= 3 ? kept_.data() + from : order_.data();
        const std::uint32_t* e = rebuilds_.size() >= 3 ? kept_.data() + kept_start_.back() : order_.data() + order_.size();
        visits_ += static_cast<std::uint64_t>(e - b);
        for (const std::uint32_t* x = b; x != e; ++x)
            if (mark_[*x] == 0 && alive_[*x] != depth) trail_.push_back(*x);
    }
    for (std::size_t i = trail_start_.back(); i < trail_.size(); ++i) counts_->marked(trail_[i]);
    flush_counts();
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
        if (!marked(e)) unmarked.push_back(e);
    return greedy_configuration(g_, unmarked);
}

}  // namespace dlbacktrack
