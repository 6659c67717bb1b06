// McMillan's backtracking search for a deadlock on a finite complete prefix.
//
// A configuration of the prefix leads to a deadlock when it is in conflict
// with every cut-off event.  The search picks, cut-off by cut-off, an event in
// conflict with the cut-off's local configuration, excludes (marks) every
// event in conflict with the chosen event's local configuration, and
// backtracks when a cut-off can no longer be excluded.  Every walk uses an
// explicit stack, so prefixes of millions of events need no deep recursion.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "live_counts.h"
#include "prefixfile.h"

namespace dlbacktrack {

// The prefix as the shared reader delivers it: events 1..events, conditions
// 1..conditions, every relation a range of one array.
using PrefixGraph = prefixfile::Prefix;

// Fires the events of `candidates` (ascending numbers) that are enabled in
// turn, starting from the initial conditions: each event is taken only when
// its whole preset lies in the current cut.  The result is a configuration;
// when every candidate can be taken it is the candidate set itself.
std::vector<std::uint32_t> greedy_configuration(const PrefixGraph& g,
                                                const std::vector<std::uint32_t>& candidates);

// Whether the events form a configuration whose cut enables no event of the
// prefix (a maximal configuration).
bool is_maximal_configuration(const PrefixGraph& g, const std::vector<std::uint32_t>& events);

class DeadlockSearch {
public:
    // `step` is called once per search step (the driver reads the clock there).
    explicit DeadlockSearch(const PrefixGraph& g, std::function<void()> step = {});

    // Live-candidate counts of every cut-off.
    void AllConflicts();
    // Events outside [e] that are not cut-offs and consume a condition that an
    // event of [e] consumes, ascending; returns their number.
    std::uint32_t CutoffConflicts(std::vector<std::uint32_t>& list, std::uint32_t e);
    bool CutoffWithoutConflicts() const;
    // True when a configuration in conflict with every cut-off was found.
    bool BacktrackSearch();
    // After a successful search: a deadlocking configuration built from the
    // unmarked events, ascending.
    std::vector<std::uint32_t> DeadlockConfiguration() const;

    // Search statistics and state, for tests.
    std::uint32_t mark(std::uint32_t e) const {
        if (mark_[e] != 0) return mark_[e];
        return alive_[e] < rebuilds_.back() ? rebuilds_[rebuild_index_[alive_[e]] + 1] : 0;
    }
    const std::vector<std::uint32_t>& cutoff_table() const { return table_; }
    std::vector<std::uint32_t> conflict_list(std::size_t record);
    // Live candidates of an unmarked cut-off, as the search keeps them.
    std::int64_t live(std::size_t record) {
        if (!counted(static_cast<std::uint32_t>(trail_start_.size()))) {
            count_by_sets();
            return live_by_sets_[record];
        }
        flush_counts();
        return counts_->live(static_cast<std::uint32_t>(record));
    }
    std::uint64_t steps() const { return steps_; }
    // Events visited by the walks and marked, and the additions the counts
    // took: what the search and its bookkeeping cost.
    std::uint64_t work() const { return visits_ + (counts_ ? counts_->work() : 0); }
    // How many candidates all levels together may keep (by default as many
    // as there are events); beyond that a level walks for each candidate.
    void keep_candidates_up_to(std::size_t n) { keep_limit_ = n; }
    // From how many consumers on a condition keeps its consumers in a list
    // for the counts (before AllConflicts).
    void list_consumers_from(std::uint32_t n) { list_from_ = n; }
    // How many words of sets a level may take to count the live candidates
    // of every unmarked cut-off afresh (by default four times the
    // cut-offs: a word of a set costs less than a count kept up to date,
    // whose changes come back at every backtrack); a level that needs more,
    // or one above it, keeps the counts up to date instead.
    void count_by_sets_up_to(std::uint64_t words) { set_budget_ = words; }
    // From how many consumers that are no cut-offs a condition gets a set of
    // them when a level counts afresh (at least as many as a set has words).
    void whole_sets_from(std::uint32_t n) { whole_from_ = n; }

private:
    // A level of the search: the cut-off it works on and the candidate
    // tried last.  Its live candidates are kept in ascending order while
    // the lists of all levels stay within the number of events; a level
    // beyond that finds each next candidate by a walk.
    struct Level {
        static constexpr std::uint32_t kWalk = ~std::uint32_t{0};
        std::uint32_t record = 0;
        std::uint32_t last = 0;
        std::uint32_t begin = kWalk, next = 0;   // in candidates_ when kept, else kWalk
        bool rebuild = false;                    // a candidate's walk gave way to a rebuild
        bool kept() const { return begin != kWalk; }
    };

    std::uint32_t PickCutoff(std::uint32_t depth);   // record index
    // Whether the counts follow the marks of the given depth (depth 0: none).
    bool counted(std::uint32_t depth) const { return depth == 0 || counted_[depth] != 0; }
    bool sets_affordable() const;
    void count_by_sets();
    bool marked(std::uint32_t e) const { return mark_[e] != 0 || alive_[e] < rebuilds_.back(); }
    void flush_counts();
    // The unmarked events at the last rebuilt depth (all events in causal
    // order at depth 0).
    const std::uint32_t* kept_begin() const;
    const std::uint32_t* kept_end() const;
    bool WalkConflicts(std::uint32_t depth, std::uint64_t limit);
    void Rebuild(std::uint32_t depth);
    void undo_walk(std::uint32_t depth);
    void rebuild_forward(std::uint32_t stamp);
    std::uint32_t NextCandidate(Level& level);                      // event or 0
    template <bool kLive>
    std::uint32_t conflicts_of(std::uint32_t e, std::vector<std::uint32_t>* all, std::uint32_t after);
    void open_level(std::uint32_t record);
    void close_level();
    void MarkConflicts(std::uint32_t candidate, std::uint32_t depth);
    bool MarkEvent(std::uint32_t e, std::uint32_t depth, std::size_t limit);
    void clear_depth();
    bool AllCutoffsKilled() const { return unmarked_cutoffs_ == 0; }
    std::uint32_t fresh_event_stamp();

    const PrefixGraph& g_;
    std::function<void()> step_;

    std::vector<std::uint32_t> table_;        // cut-off events, ascending
    std::vector<std::uint32_t> record_of_;    // event -> record + 1, 0 for other events
    std::unique_ptr<LiveCounts> counts_;
    std::vector<Level> levels_;
    std::vector<std::uint32_t> candidates_;   // kept candidates, level after level
    std::size_t keep_limit_;
    std::uint32_t list_from_ = 256;
    std::uint32_t unmarked_cutoffs_ = 0;
    // The marks of depths 1..closed_depth_ are closed in the counts: those
    // of every level above the deepest one.
    std::uint32_t closed_depth_ = 0;
    // Per depth whether its marks go into the counts.  Once few events are
    // left unmarked, a level counts the live candidates of the unmarked
    // cut-offs afresh, over sets of the unmarked events, and the counts
    // stay as they were at the last counted depth.
    std::vector<std::uint8_t> counted_;
    std::uint64_t set_budget_ = 0;
    std::uint32_t whole_from_ = 8;
    // count_by_sets: per unmarked event its index, and per index the set of
    // the live candidates of its local configuration; the counts per record.
    // Only events that share a condition with another unmarked event can
    // be live candidates, and only they take a bit; an event whose set is
    // that of one of its causes shares it.
    std::vector<std::uint32_t> index_of_, sorted_, records_, set_of_;
    std::vector<std::uint64_t> sets_;
    // Per condition consumed by an unmarked event (head_, valid under the
    // current stamp, leads to its entry in conds_): how many unmarked consumers it
    // has and how many of them are no cut-offs, the latter as a list of
    // links, and for a condition with many of them their set (an index
    // into cond_sets_, or none).
    struct Link {
        std::uint32_t event, next;
    };
    struct Consumed {
        std::uint32_t first, all, live, set;
    };
    std::vector<Link> links_;
    std::vector<Consumed> conds_;
    struct Head {
        std::uint32_t stamp, entry;
    };
    std::vector<Head> head_;
    std::uint32_t link_clock_ = 0;
    std::vector<std::uint64_t> cond_sets_;
    std::vector<std::int64_t> live_by_sets_;

    // The marks come in two forms.  A depth either walks: it marks the
    // events in conflict with the new chosen events one by one (mark_, the
    // depth that excluded the event, 0 for none).  Or it is rebuilt: it
    // finds the events still unmarked, which are those whose local
    // configuration is free of conflict with the chosen configuration, by a
    // walk forward from the cut of that configuration (or, right below
    // another rebuilt depth, by a pass over the events that one kept), and
    // leaves every other event marked.  The second costs what stays unmarked, the first
    // what is marked, and a walk that marks more than half the unmarked
    // events gives way to a rebuild.  alive_ holds per event the deepest
    // rebuilt depth at which it is unmarked (0: only at depth 0); an event
    // is marked when a walk marked it or when alive_ is below the deepest
    // rebuilt depth (then the mark is that of the next rebuilt depth).
    std::vector<std::uint32_t> mark_;
    std::vector<std::uint32_t> alive_;
    std::vector<std::uint32_t> rebuilds_{0};       // the rebuilt depths, 0 first
    std::vector<std::uint32_t> rebuild_index_;     // depth -> place in rebuilds_
    std::vector<std::uint32_t> kept_, kept_start_;  // per rebuilt depth its unmarked events
    std::vector<std::uint32_t> order_;             // all events, each after its causes
    std::vector<std::uint32_t> no_preset_;         // events without a preset
    std::vector<std::uint32_t> initial_;           // conditions without a pre-event
    std::uint64_t unmarked_events_ = 0;
    // Per depth the unmarked cut-offs and events before its marks.
    std::vector<std::uint32_t> cutoffs_before_;
    std::vector<std::uint64_t> events_before_;
    // Rebuild: per condition its pre-event and the event of the chosen
    // configuration that consumes it (0 for none), side by side; per event
    // how many of its preset conditions are in the cut (valid under the
    // current stamp).
    struct ConditionState {
        std::uint32_t pre, consumed;
    };
    std::vector<ConditionState> conditions_;
    struct Ready {
        std::uint32_t stamp, count;
    };
    std::vector<Ready> ready_;
    std::uint32_t ready_clock_ = 0;
    std::vector<std::uint32_t> cut_;
    // Per event the consumers of its postset, each once: the events that
    // directly follow it, which the marking walks.
    std::vector<std::uint32_t> next_begin_, next_;
    // Events marked, by depth: those a walk marked, and at a rebuilt depth
    // those it left marked when the counts follow it.
    std::vector<std::uint32_t> trail_;
    std::vector<std::uint32_t> trail_start_;  // depth -> first trail entry of that depth

    // The union of the local configurations of the candidates chosen at the
    // levels above: a configuration, and every event in conflict with it is
    // marked.  Per event 1 inside, 0 outside.
    std::vector<std::uint8_t> chosen_;
    std::vector<std::uint32_t> chosen_trail_;
    std::vector<std::uint32_t> chosen_start_;

    std::vector<std::uint32_t> event_stamp_;
    std::uint32_t event_clock_ = 0;
    std::vector<std::uint32_t> walk_stack_, walk_list_;
    std::uint64_t steps_ = 0;
    std::uint64_t visits_ = 0;
};

}  // namespace dlbacktrack
