/*
 * Translates a branching-process prefix into a logic program for the veltra solver and maps a
 * found model back to a configuration of events. Each event, condition and formula place gets an
 * atom index into atoms_, where indices 0 and 1 are reserved: in e_index_ and b_index_, 0 means no
 * atom and 1 means the event or marking needs no atom because it always holds.
 * CreateDeadlockProgram or CreateReachabilityProgram first builds event atoms, then marking atoms,
 * then event, conflict and marking rules, in that order, because each step reads index tables
 * filled by the step before. SIMPLEHASH finds repeated word vectors so that equal rule bodies can
 * be merged or dropped. After SolveProgram succeeds, ModelToConfiguration fills witness_, which
 * the sanity check and the printer then read.
 */
#include "unf2velt.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace velcheck {

// --------------------------------------------------------------- SIMPLEHASH

namespace {

// Scrambles three words in place with nine rounds of subtract, subtract, xor-shift; Hash calls it
// once per full group of three words and once more for the tail.
inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

}  // namespace

// Rounds capacity up to a power of two b, with a minimum of 2, and allocates 2b slots, so the
// table is at most half full when capacity vectors are stored. For example, capacity 5 gives b=8,
// 16 slots and mask 15.
SIMPLEHASH::SIMPLEHASH(std::size_t capacity) {
    std::size_t b = 2;
    while (b < capacity) b *= 2;
    slots_.assign(b * 2, Slot{});
    mask_ = b * 2 - 1;
}

// The vector is length-prefixed: vec[0] is the word count n and the n data words follow it; the
// return value is the final c.
std::uint32_t SIMPLEHASH::Hash(const std::uint32_t* vec) {
    // lookup2 over the 4n bytes of the words in little-endian order: every
    // group of four bytes is one word again.
    const std::uint32_t n = vec[0];
    const std::uint32_t* k = vec + 1;
    // The two golden-ratio constants are the usual seeds, and c starts at 1 as the initial value.
    std::uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 1;
    std::uint32_t len = n;
    while (len >= 3) {
        a += k[0];
        b += k[1];
        c += k[2];
        mix(a, b, c);
        k += 3;
        len -= 3;
    }
    // The total byte length is folded into c before the one or two leftover words are added to a
    // and b.
    c += n * 4;
    if (len == 2) {
        b += k[1];
        a += k[0];
    } else if (len == 1) {
        a += k[0];
    }
    mix(a, b, c);
    return c;
}

// Returns nullptr after storing the pointer (the data itself is not copied, so it must stay alive
// and unchanged while the table is used), or returns the earlier stored vector with the same
// length and words.
const std::uint32_t* SIMPLEHASH::InsertDataIfNew(const std::uint32_t* vec) {
    VELCHECK_ASSERT(vec[0] > 0);
    // Keeping the load below one half means linear probing always finds an empty slot, so the loop
    // below ends.
    VELCHECK_ASSERT(count_ < slots_.size() / 2);
    const std::uint32_t h = Hash(vec);
    // Linear probing, wrapping with the mask; every slot index is taken modulo the power-of-two
    // table size.
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (!s.vec) {
            s.vec = vec;
            s.hash = h;
            ++count_;
            return nullptr;
        }
        // Equal stored hashes are checked first, and word content is compared only when the
        // lengths also agree.
        if (s.hash == h && s.vec[0] == vec[0] &&
            std::memcmp(s.vec + 1, vec + 1, std::size_t(vec[0]) * 4) == 0)
            return s.vec;
    }
}

// Empties every slot but keeps the table size, so the same capacity limit applies afterwards.
void SIMPLEHASH::Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
}

// ----------------------------------------------------------------- Unf2Velt

Unf2Velt::Unf2Velt(BraProcess& prefix)
    : prefix_(prefix), solver_(std::make_unique<veltra::Veltra>()) {
    // The Api object writes into the solver created in the initializer, so it has to be made after
    // solver_.
    api_ = std::make_unique<veltra::Api>(*solver_);
    // Atom indices 0 and 1 are reserved markers with no solver atom, so NewAtom hands out indices
    // from 2 upwards.
    atoms_.assign(2, nullptr);
    // Event and condition numbers are 1-based, so each table has one spare entry at index 0.
    e_index_.assign(std::size_t(prefix.events) + 1, 0);
    be_index_.assign(std::size_t(prefix.events) + 1, 0);
    rep_.assign(std::size_t(prefix.events) + 1, 0);
    b_index_.assign(std::size_t(prefix.conditions) + 1, 0);
    own_b_.assign(std::size_t(prefix.conditions) + 1, false);
    merged_events = NewBitArray(prefix.events);
    witness_ = NewBitArray(prefix.events);
}

// Each level turns on everything from the lower levels: 1 enables the first five, 2 adds duplicate
// removal, sorting and multi-head rules, and 3 adds the enabledness closure.
void Unf2Velt::SetOptimizationLevel(int level) {
    optimize_cutoff_presets = optimize_force_events = optimize_unconsumed_conditions =
        optimize_merge_events = optimize_use_choice_rules = level >= 1;
    optimize_remove_duplicates = optimize_sort_rules = optimize_use_multihead_rules = level >= 2;
    optimize_enabledness_closure = level >= 3;
}

// When names are on, the name is formatted from fmt and number into a 64-byte buffer, so longer
// names are cut short. The returned index is the position of the new atom in atoms_ and is always
// at least 2.
std::uint32_t Unf2Velt::NewAtom(bool names, const char* fmt, long number) {
    veltra::Atom* a = api_->new_atom();
    if (names) {
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, number);
        api_->set_name(a, buf);
    }
    atoms_.push_back(a);
    return static_cast<std::uint32_t>(atoms_.size() - 1);
}

// Only real atoms can be fetched; the reserved indices 0 and 1 fail the assertion.
veltra::Atom* Unf2Velt::AtomAt(std::uint32_t index) const {
    VELCHECK_ASSERT(index >= 2 && index < atoms_.size());
    return atoms_[index];
}

// rep_ always holds a representative that is not itself merged (MakeEventAtoms stores a Rep
// result), so one lookup is enough and no chain has to be followed.
std::uint32_t Unf2Velt::Rep(std::uint32_t e) const {
    if (e == 0) return 0;
    return TestBit(merged_events, e) ? rep_[e] : e;
}

// With the closure off, every event counts as translated; with it on, only the events
// EnablednessClosure marked as relevant.
bool Unf2Velt::Translated(std::uint32_t e) const {
    return !closure_ || TestBit(prefix_.relevant_events, e);
}

bool Unf2Velt::ConditionTranslated(std::uint32_t c) const {
    return !closure_ || TestBit(prefix_.relevant_conditions, c);
}

// An event is open if it is a conflict event or is in the optional caller-given set; open events
// are never merged and get choice or be atoms.
bool Unf2Velt::IsOpen(std::uint32_t e, const BITARRAY* open_events) const {
    return TestBit(prefix_.conflict_events, e) || (open_events && TestBit(*open_events, e));
}

// Handles events in increasing order, so any earlier event a merge points to already has its final
// e_index_ entry.
void Unf2Velt::MakeEventAtoms(bool names, const BITARRAY* open_events) {
    const BraProcess& P = prefix_;
    for (std::uint32_t j = 1; j <= P.events; ++j) {
        if (P.IsCutoff(j) || !Translated(j)) continue;
        const bool open = IsOpen(j, open_events);
        // A non-open event whose preset conditions all come from the same representative k is
        // folded into k. An empty preset leaves first set and k at 0, so such an event merges into
        // the always-true index 1.
        if (optimize_merge_events && !open) {
            bool same = true, first = true;
            std::uint32_t k = 0;
            for (const std::uint32_t* it = P.preset.begin(j); it != P.preset.end(j); ++it) {
                const std::uint32_t r = Rep(P.cond_pre[*it]);
                if (first) {
                    k = r;
                    first = false;
                } else if (r != k) {
                    same = false;
                    break;
                }
            }
            // The k < j test guarantees that e_index_[k] was already assigned in this loop.
            if (same && k < j) {
                rep_[j] = k;
                // A merged event shares k's atom index, or index 1 when k is the initial
                // pseudo-event 0.
                e_index_[j] = k ? e_index_[k] : 1;
                SetBit(merged_events, j);
                continue;
            }
        }
        e_index_[j] = NewAtom(names, "e%ld", static_cast<long>(j));
        // A be atom is needed only when choice rules are off and the event is not forced, that is,
        // when force_events is off or the event is open.
        if (!optimize_use_choice_rules && (!optimize_force_events || open))
            be_index_[j] = NewAtom(names, "be%ld", static_cast<long>(j));
    }
}

// Appends stack_ to out as one new list, last pushed item first.
void Unf2Velt::EndReversed(ListStore& out) {
    out.Begin();
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) out.Add(*it);
    out.End();
}

// The distinct representatives of the pre-events of e's preset conditions,
// in ascending order of the last file position at which each occurs.
void Unf2Velt::EventBody(std::uint32_t e, ListStore& out) {
    const BraProcess& P = prefix_;
    stack_.clear();
    // Walks the preset from its end, keeps the first occurrence of each representative, and
    // EndReversed then restores the list direction. scratch_ must be all clear on entry and is
    // cleared again before returning.
    const std::uint32_t* b = P.preset.begin(e);
    for (const std::uint32_t* it = P.preset.end(e); it != b;) {
        --it;  // the preset list runs against file order
        const std::uint32_t r = Rep(P.cond_pre[*it]);
        // Representative 0 and atom indices 0 or 1 add nothing to a rule body, because these are
        // either absent or always true.
        if (r == 0 || e_index_[r] <= 1) continue;
        if (TestBit(scratch_, r)) continue;
        SetBit(scratch_, r);
        stack_.push_back(r);
    }
    for (std::uint32_t r : stack_) ClearBit(scratch_, r);
    EndReversed(out);
}

// The distinct representatives of c's non-cut-off consumers that have atoms.
void Unf2Velt::ConsumerAtoms(std::uint32_t c, ListStore& out) {
    // The same walk as EventBody, over c's consumer list, leaving scratch_ clear afterwards.
    const BraProcess& P = prefix_;
    stack_.clear();
    const std::uint32_t* b = P.consumers.begin(c);
    for (const std::uint32_t* it = P.consumers.end(c); it != b;) {
        --it;
        // Cut-off and untranslated consumers have no event rule, so they are skipped before their
        // representative is looked up.
        if (P.IsCutoff(*it) || !Translated(*it)) continue;
        const std::uint32_t r = Rep(*it);
        if (r == 0 || e_index_[r] < 2) continue;
        if (TestBit(scratch_, r)) continue;
        SetBit(scratch_, r);
        stack_.push_back(r);
    }
    for (std::uint32_t r : stack_) ClearBit(scratch_, r);
    EndReversed(out);
}

// Runs in three passes over the same sequence of events: gather bodies and keys, group equal
// choice keys, then emit. The k counters in the second and third passes line up only because
// own_rule selects the same events each time.
void Unf2Velt::MakeEventRules(const BITARRAY* open_events) {
    const BraProcess& P = prefix_;
    const std::uint32_t E = P.events;
    veltra::Api& api = *api_;
    // Merged events can carry their representative's atom index, so the merged test is what keeps
    // them from getting a second rule for that atom.
    auto own_rule = [&](std::uint32_t j) {
        return e_index_[j] >= 2 && !TestBit(merged_events, j) && !P.IsCutoff(j);
    };
    // The body of every event with a rule of its own, in event order; for
    // the choice rules that may share a rule, the body followed by the rule
    // kind as the key that identifies equal rules.
    ListStore bodies, keys;
    std::vector<bool> choice(std::size_t(E) + 1, false);
    std::vector<std::uint32_t> key_owner;  // event of each key
    for (std::uint32_t j = 1; j <= E; ++j) {
        if (!own_rule(j)) continue;
        EventBody(j, bodies);
        // Choice rules are used only for open events; other events get a basic rule with or
        // without a be atom.
        choice[j] = optimize_use_choice_rules && IsOpen(j, open_events);
        if (choice[j] && optimize_use_multihead_rules) {
            const std::size_t k = bodies.size() - 1;
            keys.Begin();
            for (const std::uint32_t* it = bodies.begin(k); it != bodies.end(k); ++it) keys.Add(*it);
            // Appending the rule kind keeps each key non-empty, which SIMPLEHASH::InsertDataIfNew
            // asserts, even when the body is empty.
            keys.Add(static_cast<std::uint32_t>(veltra::RuleKind::choice));
            keys.End();
            key_owner.push_back(j);
        }
    }
    // Choice rules with equal keys become one rule with several heads, at
    // the place of the first of them: leader[j] is that first event, and
    // next_head chains the heads of a rule in increasing event order.
    std::vector<std::uint32_t> leader(std::size_t(E) + 1, 0), next_head(std::size_t(E) + 1, 0),
        last_head(std::size_t(E) + 1, 0);
    {
        // Sized to the number of keys, so every choice key fits under the table's half-load limit.
        SIMPLEHASH hash(keys.size());
        std::size_t k = 0;
        for (std::uint32_t j = 1; j <= E; ++j) {
            if (!own_rule(j)) continue;
            leader[j] = j;
            if (choice[j] && optimize_use_multihead_rules) {
                const std::uint32_t* found = hash.InsertDataIfNew(keys.Key(k));
                // The found pointer identifies the earlier key, and key_owner maps that key back
                // to the event that owns it.
                if (found) leader[j] = key_owner[keys.IndexOf(found)];
                ++k;
            }
            if (!choice[j]) continue;
            const std::uint32_t g = leader[j];
            // Worked example: events 3, 5 and 8 with equal keys give leader 3, next_head[3]=5 and
            // next_head[5]=8, so the rule at 3 has heads 3, 5 and 8. The chain ends at 0 because
            // no event is numbered 0.
            if (g != j) next_head[last_head[g]] = j;
            last_head[g] = j;
        }
    }
    std::size_t k = 0;
    for (std::uint32_t j = 1; j <= E; ++j) {
        if (!own_rule(j)) continue;
        const std::uint32_t* body = bodies.begin(k);
        const std::uint32_t* body_end = bodies.end(k);
        ++k;
        // Heads that are not leaders still advance k past their body, but they emit nothing of
        // their own.
        if (choice[j]) {
            if (leader[j] != j) continue;
            api.begin_rule(veltra::RuleKind::choice);
            for (std::uint32_t h = j; h; h = next_head[h]) api.add_head(AtomAt(e_index_[h]));
            for (const std::uint32_t* r = body; r != body_end; ++r) api.add_body(AtomAt(e_index_[*r]), true);
            api.end_rule();
        } else if (be_index_[j]) {
            api.begin_rule(veltra::RuleKind::basic);
            api.add_head(AtomAt(e_index_[j]));
            for (const std::uint32_t* r = body; r != body_end; ++r) api.add_body(AtomAt(e_index_[*r]), true);
            api.add_body(AtomAt(be_index_[j]), false);
            api.end_rule();
            api.begin_rule(veltra::RuleKind::basic);
            api.add_head(AtomAt(be_index_[j]));
            api.add_body(AtomAt(e_index_[j]), false);
            api.end_rule();
        } else {
            // A forced event with no be atom becomes true whenever its body holds.
            api.begin_rule(veltra::RuleKind::basic);
            api.add_head(AtomAt(e_index_[j]));
            for (const std::uint32_t* r = body; r != body_end; ++r) api.add_body(AtomAt(e_index_[*r]), true);
            api.end_rule();
        }
    }
}

// Sorts each list and drops lists equal to an earlier one (with
// optimize_remove_duplicates), then orders the rest lexicographically, a
// proper prefix first (with optimize_sort_rules).
std::vector<std::uint32_t> Unf2Velt::EmissionOrder(ListStore& lists) const {
    std::vector<std::uint32_t> order;
    order.reserve(lists.size());
    if (optimize_remove_duplicates) {
        // Sorts each list in place, so after this call the caller's lists no longer keep their
        // original item order.
        for (std::size_t i = 0; i < lists.size(); ++i) std::sort(lists.begin(i), lists.end(i));
        // Keys must be non-empty for InsertDataIfNew; the callers only pass lists with at least
        // one item.
        SIMPLEHASH hash(lists.size());
        for (std::size_t i = 0; i < lists.size(); ++i)
            if (!hash.InsertDataIfNew(lists.Key(i))) order.push_back(static_cast<std::uint32_t>(i));
    } else {
        for (std::size_t i = 0; i < lists.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
    }
    if (optimize_sort_rules) {
        // The first two items decide most comparisons: they are packed into
        // one key (an absent item below every present one), and only lists
        // with equal keys are compared item by item.
        struct Entry {
            std::uint64_t key;
            std::uint32_t list;
        };
        std::vector<Entry> entries;
        entries.reserve(order.size());
        for (std::uint32_t i : order) {
            const std::uint32_t n = lists.Length(i);
            // Worked example: [4,7,9] packs to (5<<32)|8, while [4] packs to (5<<32)|0 and so
            // sorts before it, which puts the proper prefix first.
            const std::uint64_t k0 = n > 0 ? std::uint64_t(lists.begin(i)[0]) + 1 : 0;
            const std::uint64_t k1 = n > 1 ? std::uint64_t(lists.begin(i)[1]) + 1 : 0;
            entries.push_back({k0 << 32 | k1, i});
        }
        // A stable sort keeps lists that compare equal in their earlier order.
        std::stable_sort(entries.begin(), entries.end(), [&lists](const Entry& a, const Entry& b) {
            if (a.key != b.key) return a.key < b.key;
            return std::lexicographical_compare(lists.begin(a.list), lists.end(a.list), lists.begin(b.list),
                                                lists.end(b.list));
        });
        for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].list;
    }
    return order;
}

// Builds rules that make conflict true when two or more consumers of a conflict condition occur;
// since the callers later set conflict false, no two such consumers can occur together.
void Unf2Velt::MakeConflictRules(bool all_conflict_conditions) {
    const BraProcess& P = prefix_;
    ListStore lists;
    for (std::uint32_t c = 1; c <= P.conditions; ++c) {
        if (!TestBit(P.conflict_conditions, c) || !ConditionTranslated(c)) continue;
        // Unless all conditions are requested, a condition with b_index_ 0 (no marking atom of its
        // own) is skipped.
        if (!all_conflict_conditions && b_index_[c] == 0) continue;
        ConsumerAtoms(c, lists);
        // With fewer than two consumers that have atoms, no conflict can arise, so the list just
        // added is dropped.
        if (lists.Length(lists.size() - 1) < 2) lists.DropLast();
    }
    veltra::Api& api = *api_;
    for (std::uint32_t i : EmissionOrder(lists)) {
        const std::uint32_t n = lists.Length(i);
        // Two consumers give conflict :- e1, e2; more consumers give a constraint rule with a
        // bound of at least two true body atoms.
        api.begin_rule(n == 2 ? veltra::RuleKind::basic : veltra::RuleKind::constraint);
        api.add_head(conflict_);
        for (const std::uint32_t* e = lists.begin(i); e != lists.end(i); ++e)
            api.add_body(AtomAt(e_index_[*e]), true);
        if (n > 2) api.set_atleast(2);
        api.end_rule();
    }
}

// For each condition with its own b atom, emits b :- pre, not consumer1, not consumer2, ..., so b
// holds when the condition is produced and not consumed.
void Unf2Velt::MakeMarkingRules() {
    const BraProcess& P = prefix_;
    veltra::Api& api = *api_;
    ListStore consumers;
    for (std::uint32_t c = 1; c <= P.conditions; ++c) {
        if (!own_b_[c]) continue;
        const std::uint32_t pre = P.cond_pre[c];
        // A pre-event of 0 stands for the initial marking and is treated like index 1, which means
        // it is always produced.
        const std::uint32_t pre_index = pre ? e_index_[pre] : 1;
        if (pre_index == 0) continue;  // its pre-event never occurs
        consumers.Clear();
        ConsumerAtoms(c, consumers);
        api.begin_rule(veltra::RuleKind::basic);
        api.add_head(AtomAt(b_index_[c]));
        // An always-produced condition gets only negative body atoms.
        if (pre_index >= 2) api.add_body(AtomAt(pre_index), true);
        // consumers is cleared before ConsumerAtoms, so list 0 is the list for the current
        // condition.
        for (const std::uint32_t* x = consumers.begin(0); x != consumers.end(0); ++x)
            api.add_body(AtomAt(e_index_[*x]), false);
        api.end_rule();
    }
}

// The model must keep conflict and live false, so it describes a conflict-free configuration in
// which no wanted event is enabled.
void Unf2Velt::CreateDeadlockProgram(bool names) {
    BraProcess& P = prefix_;
    const std::uint32_t E = P.events, C = P.conditions;
    // scratch_ has to be allocated before EventBody or ConsumerAtoms run.
    scratch_ = NewBitArray(E);
    closure_ = optimize_enabledness_closure;
    // With the closure on, the relevant event and condition sets are computed from the cutoffs
    // before any Translated test.
    if (closure_) P.EnablednessClosure(P.cutoffs);

    // Conditions that need a marking atom.
    BITARRAY S = NewBitArray(C);
    if (optimize_cutoff_presets) {
        for (std::uint32_t e = 1; e <= E; ++e) {
            if (!Translated(e)) continue;
            // Without force_events every translated event is wanted, so S then covers all
            // translated presets.
            const bool wanted = P.IsCutoff(e) || (optimize_force_events ? TestBit(P.conflict_events, e) : true);
            if (!wanted) continue;
            for (const std::uint32_t* it = P.preset.begin(e); it != P.preset.end(e); ++it)
                if (ConditionTranslated(*it)) SetBit(S, *it);
        }
    } else {
        // Without the optimization, every translated condition whose pre-event is not a cutoff
        // gets a marking atom.
        for (std::uint32_t c = 1; c <= C; ++c)
            if (!P.IsPreEventCutoff(c) && ConditionTranslated(c)) SetBit(S, c);
    }

    conflict_ = AtomAt(NewAtom(names, "conflict", 0));
    live_ = AtomAt(NewAtom(names, "live", 0));
    // No events are open in the deadlock case, so only conflict events are kept from merging.
    MakeEventAtoms(names, nullptr);

    for (std::uint32_t c = 1; c <= C; ++c) {
        if (!TestBit(S, c)) continue;
        const std::uint32_t pre = P.cond_pre[c];
        // An unconsumed condition stays marked exactly when its pre-event occurs, so it reuses
        // that event's index; the result can be 0 when the pre-event has no atom.
        if (optimize_unconsumed_conditions && TestBit(P.unconsumed_conditions, c)) {
            b_index_[c] = pre ? e_index_[pre] : 1;
            continue;
        }
        // The first non-cut-off consumer in list order (the last in the file).
        std::uint32_t first = 0;
        const std::uint32_t* b = P.consumers.begin(c);
        for (const std::uint32_t* it = P.consumers.end(c); it != b;) {
            --it;
            if (!P.IsCutoff(*it)) {
                first = *it;
                break;
            }
        }
        // A new b atom is needed only when there is no non-cut-off consumer or that consumer is
        // not merged.
        if (first == 0 || !TestBit(merged_events, first)) {
            b_index_[c] = NewAtom(names, "b%ld", static_cast<long>(c));
            own_b_[c] = true;
        } else {
            b_index_[c] = 0;  // consumed whenever it is created
        }
    }

    MakeEventRules(nullptr);
    MakeConflictRules(false);
    MakeMarkingRules();

    // Liveness: some translated event is still enabled.
    ListStore lists;
    // always becomes true when some wanted event has a preset marked in every model; the loop then
    // stops and live becomes a fact.
    bool always = false;
    const std::uint32_t A = static_cast<std::uint32_t>(atoms_.size());
    // Sized by atom count because the dedup below is keyed by marking atom index, not by
    // condition.
    BITARRAY seen = NewBitArray(A);
    for (std::uint32_t v = 1; v <= E && !always; ++v) {
        if (!Translated(v) || TestBit(merged_events, v)) continue;
        const bool wanted = P.IsCutoff(v) || (e_index_[v] >= 2 && (!optimize_force_events ||
                                                                   TestBit(P.conflict_events, v)));
        if (!wanted) continue;
        stack_.clear();
        bool never = false;
        const std::uint32_t* b = P.preset.begin(v);
        for (const std::uint32_t* it = P.preset.end(v); it != b;) {
            --it;
            const std::uint32_t m = b_index_[*it];
            // An index of 0 means the condition is never marked, so v can never be enabled and
            // adds no live rule.
            if (m == 0) {
                never = true;
                break;
            }
            // Index 1 is always marked, so it is left out of the body.
            if (m == 1 || TestBit(seen, m)) continue;
            SetBit(seen, m);
            stack_.push_back(m);
        }
        for (std::uint32_t m : stack_) ClearBit(seen, m);
        if (never) continue;
        // If every preset condition is always marked, v is always enabled.
        if (stack_.empty()) {
            always = true;
            break;
        }
        EndReversed(lists);
    }
    veltra::Api& api = *api_;
    // In the other case, each live rule lists the marking atoms of one wanted event's preset, so
    // live holds when some wanted event is enabled.
    if (always) {
        api.begin_rule(veltra::RuleKind::basic);
        api.add_head(live_);
        api.end_rule();
    } else {
        for (std::uint32_t i : EmissionOrder(lists)) {
            api.begin_rule(veltra::RuleKind::basic);
            api.add_head(live_);
            for (const std::uint32_t* m = lists.begin(i); m != lists.end(i); ++m)
                api.add_body(AtomAt(*m), true);
            api.end_rule();
        }
    }
    // Both atoms are required to be false in any model the solver returns.
    api.set_compute(conflict_, false);
    api.set_compute(live_, false);
    api.done();
}

// Returns true when the formula was decided without search, and false when a program was built for
// the solver. negated tells the caller whether the model's answer has to be inverted.
bool Unf2Velt::CreateReachabilityProgram(FormulaTree& tree, bool names, bool& negated) {
    BraProcess& P = prefix_;
    veltra::Api& api = *api_;
    const std::uint32_t E = P.events, C = P.conditions;
    scratch_ = NewBitArray(E);
    negated = false;
    conflict_ = AtomAt(NewAtom(names, "conflict", 0));
    veltra::Atom* formula = AtomAt(NewAtom(names, "formula", 0));

    VELCHECK_ASSERT(tree.root >= 0);
    const TreeNode& root = tree.at(tree.root);
    // The root must be a constant, a diamond or a negated diamond; any other root fails the
    // assertion below.
    const bool is_not_diamond = root.kind == TOK_NOT && tree.at(root.right).kind == TOK_DIAMOND;
    VELCHECK_ASSERT(root.kind == TOK_TRUE || root.kind == TOK_FALSE || root.kind == TOK_DIAMOND ||
                    is_not_diamond);
    const std::int32_t diamond = root.kind == TOK_DIAMOND ? tree.root : is_not_diamond ? root.right : -1;

    // Trivial formulas are decided here.
    const bool trivial = diamond < 0 || tree.at(tree.at(diamond).right).kind == TOK_PLACE ||
                         tree.at(tree.at(diamond).right).kind == TOK_TRUE ||
                         tree.at(tree.at(diamond).right).kind == TOK_FALSE;
    // A trivial formula still produces a small program (true, and formula :- true or not true), so
    // callers can handle every case the same way.
    if (trivial) {
        bool answer;
        if (diamond < 0) {
            answer = root.kind == TOK_TRUE;
        } else {
            const TreeNode& op = tree.at(tree.at(diamond).right);
            bool holds;
            if (op.kind == TOK_PLACE) {
                const std::uint32_t p = op.place;
                holds = P.IsPlaceInPrefix(p);
                if (holds) {
                    // The local configuration of a condition labelled p marks p.
                    const std::uint32_t e = P.GiveAnyPreEvent(p);
                    // e is 0 when the condition is initial; the witness is then just the causal
                    // closure of whatever witness_ already holds.
                    if (e) SetBit(witness_, e);
                    P.CausalClosure(witness_);
                    has_witness_ = true;
                }
            } else {
                holds = op.kind == TOK_TRUE;
            }
            answer = is_not_diamond ? !holds : holds;
        }
        veltra::Atom* t = AtomAt(NewAtom(names, "true", 0));
        api.begin_rule(veltra::RuleKind::basic);
        api.add_head(t);
        api.end_rule();
        api.begin_rule(veltra::RuleKind::basic);
        api.add_head(formula);
        // The second argument selects a positive or a negative body literal, so formula holds
        // exactly when answer is true.
        api.add_body(t, answer);
        api.end_rule();
        api.done();
        // negated is true exactly when answer is false.
        negated = !answer;
        return true;
    }

    // Atoms of the formula places, in order of first appearance.
    std::vector<std::uint32_t> places;
    std::unordered_map<std::uint32_t, veltra::Atom*> s_atom;
    {
        // Preorder walk with left children visited first (pushed last), so places is in order of
        // first appearance from the left.
        std::vector<std::int32_t> stack{tree.root};
        while (!stack.empty()) {
            const TreeNode& n = tree.at(stack.back());
            stack.pop_back();
            if (n.kind == TOK_PLACE && !s_atom.count(n.place)) {
                s_atom[n.place] = AtomAt(NewAtom(names, "s%ld", static_cast<long>(n.place)));
                places.push_back(n.place);
            }
            if (n.right >= 0) stack.push_back(n.right);
            if (n.left >= 0) stack.push_back(n.left);
        }
    }
    // Sized by place count, 1-based.
    std::vector<bool> formula_place(std::size_t(P.PlaceCount()) + 1, false);
    for (std::uint32_t p : places) formula_place[p] = true;
    BITARRAY U = NewBitArray(C);
    // U holds the conditions labelled with a formula place whose pre-event is not a cutoff; each
    // of these gets a b atom.
    for (std::uint32_t c = 1; c <= C; ++c)
        if (formula_place[P.cond_place[c]] && !P.IsPreEventCutoff(c)) SetBit(U, c);
    BITARRAY V = NewBitArray(E);
    // V is filled from U and then passed on as the open event set.
    P.MarkTouchingEvents(U, V);
    closure_ = optimize_enabledness_closure;
    if (closure_) P.EnablednessClosure(V);

    // Events in V stay open, so they are never merged and get choice or be atoms.
    MakeEventAtoms(names, &V);
    for (std::uint32_t c = 1; c <= C; ++c)
        if (TestBit(U, c)) {
            b_index_[c] = NewAtom(names, "b%ld", static_cast<long>(c));
            own_b_[c] = true;
        }
    MakeEventRules(&V);
    // All conflict conditions are used here, whether or not they have a marking atom.
    MakeConflictRules(true);
    MakeMarkingRules();

    // Projection: a formula place is marked when one of its conditions is.
    std::unordered_map<std::uint32_t, std::vector<veltra::Atom*>> marking_atoms;
    for (std::uint32_t c = 1; c <= C; ++c)
        if (TestBit(U, c)) marking_atoms[P.cond_place[c]].push_back(AtomAt(b_index_[c]));
    for (std::uint32_t p : places) {
        const std::vector<veltra::Atom*>& bs = marking_atoms[p];
        if (bs.empty()) continue;  // never marked in the prefix
        // A place with one condition gets s :- b; a place with several gets a constraint rule with
        // a bound of at least one, which is an or.
        api.begin_rule(bs.size() == 1 ? veltra::RuleKind::basic : veltra::RuleKind::constraint);
        api.add_head(s_atom[p]);
        for (veltra::Atom* b : bs) api.add_body(b, true);
        if (bs.size() > 1) api.set_atleast(1);
        api.end_rule();
    }

    // The formula itself, bottom-up.
    long counter = 0;
    struct Lit {
        veltra::Atom* atom;
        bool negated;
    };
    // Postorder walk: a node is revisited with done set after its children, so their literals are
    // on results when it is handled.
    std::vector<std::pair<std::int32_t, bool>> stack{{tree.root, false}};
    std::vector<Lit> results;
    while (!stack.empty()) {
        auto [i, done] = stack.back();
        stack.pop_back();
        const TreeNode n = tree.at(i);
        if (!done) {
            stack.emplace_back(i, true);
            if (n.right >= 0) stack.emplace_back(n.right, false);
            if (n.left >= 0) stack.emplace_back(n.left, false);
            continue;
        }
        switch (n.kind) {
        case TOK_PLACE:
            // A place's literal is its projection atom s.
            results.push_back({s_atom[n.place], false});
            break;
        case TOK_NOT: {
            // Negation only flips the flag of the top literal; a double negation fails the
            // assertion.
            Lit l = results.back();
            VELCHECK_ASSERT(!l.negated);
            results.back().negated = true;
            break;
        }
        case TOK_AND:
        case TOK_OR: {
            const Lit r = results.back();
            results.pop_back();
            const Lit l = results.back();
            results.pop_back();
            veltra::Atom* f = AtomAt(NewAtom(names, "f%ld", ++counter));
            // AND becomes a basic rule f :- l, r; OR becomes a constraint rule with a bound of at
            // least one, and negated operands enter the body as negative literals.
            api.begin_rule(n.kind == TOK_AND ? veltra::RuleKind::basic : veltra::RuleKind::constraint);
            api.add_head(f);
            api.add_body(l.atom, !l.negated);
            api.add_body(r.atom, !r.negated);
            if (n.kind == TOK_OR) api.set_atleast(1);
            api.end_rule();
            tree.at(i).atom = f;
            results.push_back({f, false});
            break;
        }
        case TOK_DIAMOND: {
            const Lit l = results.back();
            results.pop_back();
            ++counter;
            // Every diamond uses the same name, so atoms are told apart by index, not by name.
            veltra::Atom* d = AtomAt(NewAtom(names, "diamond", 0));
            api.begin_rule(veltra::RuleKind::basic);
            api.add_head(d);
            api.add_body(l.atom, !l.negated);
            api.end_rule();
            tree.at(i).atom = d;
            results.push_back({d, false});
            break;
        }
        default:
            VELCHECK_ASSERT(!"constant inside a formula to translate");
        }
    }
    // The last literal is the root's; for a negated diamond it is the diamond atom with its flag
    // set.
    const Lit d = results.back();
    api.begin_rule(veltra::RuleKind::basic);
    api.add_head(formula);
    api.add_body(d.atom, !d.negated);
    api.end_rule();
    api.set_compute(conflict_, false);
    // The search asks for the diamond atom itself to be true; the negation is reported back
    // through negated and not put into the program.
    api.set_compute(d.atom, true);
    api.done();
    negated = d.negated;
    return false;
}

// lookahead is passed straight to the solver.
bool Unf2Velt::SolveProgram(bool lookahead) { return solver_->find_model(lookahead); }

// A fresh witness_ replaces any earlier one. Merged events share their representative's atom
// index, so they follow its truth value.
void Unf2Velt::ModelToConfiguration() {
    const BraProcess& P = prefix_;
    witness_ = NewBitArray(P.events);
    for (std::uint32_t e = 1; e <= P.events; ++e) {
        if (P.IsCutoff(e) || !Translated(e)) continue;
        const std::uint32_t idx = e_index_[e];
        // Index 1 means the event always occurs; index 0 means there is no atom, and such an event
        // is not added here.
        if (idx == 1 || (idx >= 2 && atoms_[idx]->is_true)) SetBit(witness_, e);
    }
    P.CausalClosure(witness_);
    has_witness_ = true;
}

// Prints the configuration in either outcome, and returns true when no cutoff event is left
// enabled.
bool Unf2Velt::DeadlockSanityCheck(std::FILE* out) {
    ModelToConfiguration();
    // A nonzero result is the number of a cutoff event that is still enabled.
    const std::uint32_t n = prefix_.ContinueToDeadlock(witness_);
    if (n) {
        std::fprintf(out, "Deadlock configuration sanity check failed:\n");
        std::fprintf(out, "Cutoff event E%ld is still enabled!\n", static_cast<long>(n));
        std::fprintf(out, "\nThe error occurred in the non-deadlocking configuration:\n");
    }
    PrintConfiguration(out);
    return n == 0;
}

void Unf2Velt::PrintConfiguration(std::FILE* out) const {
    const BraProcess& P = prefix_;
    std::uint32_t count = 0;
    for (std::uint32_t e = 1; e <= P.events; ++e) {
        if (!TestBit(witness_, e)) continue;
        // Puts two events on each line: E2(a), E5(b), then a comma and a new indented line, then
        // E7(c), and a final period when at least one event was printed.
        const char* sep = count == 0 ? "" : (count % 2 == 1 ? ", " : ",\n  ");
        std::fprintf(out, "%sE%ld(%s)", sep, static_cast<long>(e), P.TransitionName(P.event_trans[e]).data());
        ++count;
    }
    if (count) std::fprintf(out, ".");
    std::fprintf(out, "\n");
    std::fflush(out);
}

}  // namespace velcheck
