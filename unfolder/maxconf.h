// Maximal configurations of a prefix (all events, cut-offs included) and
// their consistency check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <vector>

#include "unfold.h"
#include "writers.h"

namespace trelmik {

// The maximal configurations of the prefix built so far, updated event by
// event in creation order (a configuration the new event extends takes it;
// one it conflicts with gives a new configuration without the events in
// conflict with it, that is without the consumers of its input conditions and
// everything that follows them, so every set stays causally closed).  The
// loops call update() for each event they create, when the event's input
// arcs exist; events created later play no part in the update of an earlier
// one, so updating during the run and replaying afterwards agree.
class MaxConfigurations {
public:
    // `reduce` false (-z): the update leaves out its reduction step, which
    // compares a new set only with the configurations of the same newest
    // event; every older configuration is compared too.
    explicit MaxConfigurations(bool reduce = true) : reduce_(reduce) {}
    void update(const Prefix& pf, std::uint32_t e);
    std::uint32_t count() const { return static_cast<std::uint32_t>(configs_.size()); }
    // The events held by all configurations together.
    std::uint64_t cells() const;
    // The sets in ascending event numbers, in list order (newest events first).
    Configurations result() const;

private:
    using Config = std::vector<std::uint32_t>;  // descending: the newest event first
    struct Node {
        Config events;
        std::uint32_t id;   // index into where_ and alive_
        std::int64_t key;   // ascending in list order
    };
    using List = std::list<Node>;

    // A configuration qualifies for e when it holds every pre-event of e's
    // inputs: then e either extends it or, when an event of it consumes
    // an input of e, starts a new configuration from the part of it that
    // is not in conflict with e.
    void take(const Prefix& pf, std::uint32_t e, List::iterator it, List& front);
    void collect();
    void add(List& to, List::iterator before, Config events);
    void index(std::uint32_t id, const Config& events);
    void retire(List& from, List::iterator it);

    bool reduce_;
    List configs_;
    std::int64_t lowest_key_ = 0;
    // Per configuration id: its node while it exists.
    std::vector<List::iterator> where_;
    std::vector<std::uint8_t> alive_;
    // Per event: the configurations holding it, as a linked list of entries
    // (entries of removed configurations are skipped and, once they are as
    // many as the rest, dropped by rebuilding the lists).
    std::vector<std::uint32_t> head_;  // first entry + 1, 0 = none
    std::vector<std::uint32_t> entry_id_, entry_next_;
    std::uint64_t dead_entries_ = 0;

    std::vector<std::uint32_t> in_config_, cut_off_;
    std::uint32_t cstamp_ = 0, xstamp_ = 0;
    std::vector<std::uint32_t> stack_, pre_;
    std::vector<std::uint32_t> candidates_;  // configuration ids
};

// The maximal configurations of a finished prefix: update() for every event.
Configurations maximal_configurations(const Prefix& pf, bool reduce = true);

// Reports, on `out`, events missing from the causal past of a configuration,
// configurations listed twice or contained in others, and cut-offs that lie
// in no configuration.  Returns true when nothing was found.
bool consistency_check(std::FILE* out, const Prefix& pf, const Configurations& configs);

}  // namespace trelmik
