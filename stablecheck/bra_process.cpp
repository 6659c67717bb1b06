/*
 * Keeps a finite prefix read from a ".mci" file as numbered condition and event relations, builds
 * bit sets over them, and walks them with a paged stack of 32-bit values. Load takes the reader's
 * prefix and marks the cut-offs before ComputeDerivedSets, which uses those marks to sort
 * conditions and events into initial, conflict, unconsumed and single-producer sets.
 * EnablednessClosure fills relevant_events and relevant_conditions, CausalClosure adds causal
 * predecessors to an event set, and ContinueToDeadlock replays a configuration and extends it
 * until no non-cut-off event is enabled. Elements are numbered from 1, so element i is bit i-1.
 */
#include "bra_process.h"

#include <cstdlib>
#include <new>

namespace velcheck {

// Flushes stdout first so that output already printed comes before the message on stderr, then
// aborts whatever the build type.
void internal_error(const char* what, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: internal error: assertion '%s' failed\n", file, line, what);
    std::abort();
}

// ----------------------------------------------------------------- BITARRAY

BITARRAY NewBitArray(std::uint32_t n) {
    BITARRAY a;
    a.bits = n;
    // The word count rounds n/32 up: 33 bits take 2 words and 0 bits take none; every bit starts
    // clear.
    a.words = (n + 31) / 32;
    a.data.assign(a.words, 0);
    return a;
}

// A whole assignment, so dst takes src's size as well as its bits.
void CopyBitArray(const BITARRAY& src, BITARRAY& dst) { dst = src; }

// Like OrBitArray, it runs over a.words only, so b and dst must have at least as many words; no
// size is checked.
void AndBitArray(const BITARRAY& a, const BITARRAY& b, BITARRAY& dst) {
    for (std::uint32_t i = 0; i < a.words; ++i) dst.data[i] = a.data[i] & b.data[i];
}

void OrBitArray(const BITARRAY& a, const BITARRAY& b, BITARRAY& dst) {
    for (std::uint32_t i = 0; i < a.words; ++i) dst.data[i] = a.data[i] | b.data[i];
}

// dst must already have a.words words; for 33 bits the last word keeps only its lowest bit (mask
// 1), which clears the 31 bits that the complement would set past element 33.
void NotBitArray(const BITARRAY& a, BITARRAY& dst) {
    for (std::uint32_t i = 0; i < a.words; ++i) dst.data[i] = ~a.data[i];
    // Keep the bits beyond n clear.
    if (a.words && (a.bits & 31)) dst.data[a.words - 1] &= (1u << (a.bits & 31)) - 1;
}

// ------------------------------------------------------------------ UlStack

namespace {
// Running out of memory in the stack ends the program with status 1 after the message, rather than
// throwing.
[[noreturn]] void ul_fail(const char* msg) {
    std::fputs(msg, stderr);
    std::exit(1);
}
}  // namespace

// A stack always owns at least one page, and pop never frees the bottom page, so page_ is not null
// while the stack lives.
UlStack::UlStack() {
    page_ = new (std::nothrow) Page{nullptr, nullptr};
    if (!page_) ul_fail("Could not allocate ul stack.\n");
    page_->values = new (std::nothrow) std::uint32_t[page_size];
    if (!page_->values) ul_fail("Could not allocate ul stack page elements.\n");
}

// The next links lead from the newest page to the oldest, so this frees every page.
UlStack::~UlStack() {
    while (page_) {
        Page* next = page_->next;
        delete[] page_->values;
        delete page_;
        page_ = next;
    }
}

// A full top page (cursor_ at 1024) gets a new page in front that links back to it: the 1025th
// push makes a second page holding one value.
void UlStack::push(std::uint32_t v) {
    if (cursor_ == page_size) {
        Page* p = new (std::nothrow) Page{nullptr, page_};
        if (!p) ul_fail("Could not allocate ul stack page.\n");
        p->values = new (std::nothrow) std::uint32_t[page_size];
        if (!p->values) ul_fail("Could not allocate ul stack page elements.\n");
        page_ = p;
        cursor_ = 0;
    }
    page_->values[cursor_++] = v;
}

std::uint32_t UlStack::pop() {
    VELCHECK_ASSERT(!empty());
    if (cursor_ == 0) {
        Page* old = page_;
        page_ = old->next;
        delete[] old->values;
        delete old;
        cursor_ = page_size;
    }
    const std::uint32_t v = page_->values[--cursor_];
    // A page emptied by this pop is freed at once when an older page lies below, so only the
    // bottom page can have cursor_ 0, which is what empty() tests: after 1025 pushes and one pop,
    // pages() is 1 and cursor_ is 1024.
    if (cursor_ == 0 && page_->next) {
        Page* old = page_;
        page_ = old->next;
        delete[] old->values;
        delete old;
        cursor_ = page_size;
    }
    return v;
}

std::size_t UlStack::pages() const {
    std::size_t n = 0;
    for (Page* p = page_; p; p = p->next) ++n;
    return n;
}

// --------------------------------------------------------------- the reader

void BraProcess::Load(prefixfile::Prefix&& p) {
    // The reader's vectors are moved in; arcs counts each condition-to-event arc once through the
    // consumer lists and each event-to-condition arc through the postsets.
    const std::uint32_t C = p.conditions, E = p.events;
    conditions = C;
    events = E;
    cond_place = std::move(p.condition_place);
    cond_pre = std::move(p.condition_pre);
    consumers = std::move(p.consumers);
    event_trans = std::move(p.event_transition);
    preset = std::move(p.preset);
    postset = std::move(p.postset);
    arcs = static_cast<std::uint32_t>(consumers.items.size() + postset.items.size());
    // Cut-off pairs, in detection order.
    cutoffs = NewBitArray(E);
    // Indexed by event number, hence E + 1 entries with index 0 unused; first_cutoff is the event
    // of the first pair read, or 0 when there are no cut-offs.
    corresponding.assign(std::size_t(E) + 1, 0);
    first_cutoff = p.cutoffs.empty() ? 0 : p.cutoffs.front().first;
    for (const auto& [e, k] : p.cutoffs) {
        SetBit(cutoffs, e);
        corresponding[e] = k;
    }
    // Must follow the cut-off marking, since the derived sets leave out cut-off events and the
    // conditions they produce.
    ComputeDerivedSets();
    places_ = std::move(p.places);
    transitions_ = std::move(p.transitions);
    const std::uint32_t P = places_.count();
    first_cond_of_place_.assign(std::size_t(P) + 1, 0);
    place_initial_.assign(std::size_t(P) + 1, false);
    // Counting down writes the lowest-numbered condition of each place last, so that one is kept;
    // 0 stays for places that no condition carries.
    for (std::uint32_t c = C; c >= 1; --c) first_cond_of_place_[cond_place[c]] = c;
    for (std::uint32_t c = 1; c <= C; ++c)
        if (cond_pre[c] == 0) place_initial_[cond_place[c]] = true;
    // Both relevance sets start empty at full size, so TestBit on them is valid before any closure
    // runs.
    relevant_events = NewBitArray(E);
    relevant_conditions = NewBitArray(C);
}

// On a read error Load is never reached, so the object keeps what it held before and only error
// changes.
bool BraProcess::ReadPrefix(std::FILE* file, std::string& error) {
    try {
        Load(prefixfile::read_mci(file, "prefix"));
    } catch (const prefixfile::ReadError& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool BraProcess::ReadPrefixBytes(const std::vector<unsigned char>& bytes, std::string& error) {
    try {
        Load(prefixfile::read_mci_bytes(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "prefix"));
    } catch (const prefixfile::ReadError& e) {
        error = e.what();
        return false;
    }
    return true;
}

// Conditions produced by a cut-off get neither the conflict nor the unconsumed mark, and only
// non-cut-off consumers count: a condition consumed by e3 (a cut-off), e5 and e7 has two live
// consumers and is a conflict condition, while one consumed only by cut-offs is unconsumed.
void BraProcess::ComputeDerivedSets() {
    const std::uint32_t C = conditions, E = events;
    initial_conditions = NewBitArray(C);
    conflict_conditions = NewBitArray(C);
    unconsumed_conditions = NewBitArray(C);
    conflict_events = NewBitArray(E);
    single_pre_event_events = NewBitArray(E);
    for (std::uint32_t c = 1; c <= C; ++c) {
        if (cond_pre[c] == 0) SetBit(initial_conditions, c);
        if (IsPreEventCutoff(c)) continue;
        std::uint32_t live = 0;
        for (const std::uint32_t* it = consumers.begin(c); it != consumers.end(c); ++it)
            if (!IsCutoff(*it)) ++live;
        if (live >= 2) SetBit(conflict_conditions, c);
        if (live == 0) SetBit(unconsumed_conditions, c);
    }
    // Cut-off events get neither set. An event with all preset conditions from one producer, 0
    // included, is single-pre-event: preset {c1, c4} both made by e2 qualifies, {c1 from e2, c5
    // initial} does not, and an empty preset qualifies.
    for (std::uint32_t e = 1; e <= E; ++e) {
        if (IsCutoff(e)) continue;
        bool conflict = false, same = true;
        bool first = true;
        std::uint32_t pre = 0;
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it) {
            if (TestBit(conflict_conditions, *it)) conflict = true;
            if (first) {
                pre = cond_pre[*it];
                first = false;
            } else if (cond_pre[*it] != pre) {
                same = false;
            }
        }
        if (conflict) SetBit(conflict_events, e);
        if (same) SetBit(single_pre_event_events, e);
    }
}

// Place numbers past the table give false rather than reading out of range; IsPlaceInPrefix does
// the same.
bool BraProcess::IsPlaceInitiallyMarked(std::uint32_t p) const {
    return p < place_initial_.size() && place_initial_[p];
}

bool BraProcess::IsPlaceInPrefix(std::uint32_t p) const {
    return p < first_cond_of_place_.size() && first_cond_of_place_[p] != 0;
}

// Returns the producer of the lowest-numbered condition of p, which is 0 when that condition is
// initial; a place outside the prefix aborts.
std::uint32_t BraProcess::GiveAnyPreEvent(std::uint32_t p) const {
    VELCHECK_ASSERT(IsPlaceInPrefix(p));
    return cond_pre[first_cond_of_place_[p]];
}

// Adds to evs without clearing it: for each condition in conds, its producer and its consumers,
// leaving out cut-offs.
void BraProcess::MarkTouchingEvents(const BITARRAY& conds, BITARRAY& evs) const {
    for (std::uint32_t c = 1; c <= conditions; ++c) {
        if (!TestBit(conds, c)) continue;
        if (cond_pre[c] && !IsCutoff(cond_pre[c])) SetBit(evs, cond_pre[c]);
        for (const std::uint32_t* it = consumers.begin(c); it != consumers.end(c); ++it)
            if (!IsCutoff(*it)) SetBit(evs, *it);
    }
}

// Builds the least event set holding start and closed under adding, for each preset condition of a
// held event, its producer and all its consumers, cut-offs included; each condition is expanded
// once and each event pushed once.
void BraProcess::EnablednessClosure(const BITARRAY& start) {
    relevant_events = NewBitArray(events);
    relevant_conditions = NewBitArray(conditions);
    UlStack stack;
    for (std::uint32_t e = 1; e <= events; ++e)
        if (TestBit(start, e)) {
            SetBit(relevant_events, e);
            stack.push(e);
        }
    auto enter = [&](std::uint32_t e) {
        if (!TestBit(relevant_events, e)) {
            SetBit(relevant_events, e);
            stack.push(e);
        }
    };
    while (!stack.empty()) {
        const std::uint32_t e = stack.pop();
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it) {
            const std::uint32_t c = *it;
            if (TestBit(relevant_conditions, c)) continue;
            SetBit(relevant_conditions, c);
            if (cond_pre[c]) enter(cond_pre[c]);
            for (const std::uint32_t* k = consumers.begin(c); k != consumers.end(c); ++k) enter(*k);
        }
    }
}

// Works in place: every producer of a preset condition of an event in evs is added, until nothing
// new appears; initial conditions (producer 0) add nothing.
void BraProcess::CausalClosure(BITARRAY& evs) const {
    UlStack stack;
    for (std::uint32_t e = 1; e <= events; ++e)
        if (TestBit(evs, e)) stack.push(e);
    while (!stack.empty()) {
        const std::uint32_t e = stack.pop();
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it) {
            const std::uint32_t p = cond_pre[*it];
            if (p && !TestBit(evs, p)) {
                SetBit(evs, p);
                stack.push(p);
            }
        }
    }
}

// config must replay in ascending event number: each event marks its postset and unmarks its
// preset, and the assertions abort if a condition is marked twice or consumed while unmarked.
std::uint32_t BraProcess::ContinueToDeadlock(BITARRAY& config) const {
    BITARRAY marking = initial_conditions;
    for (std::uint32_t e = 1; e <= events; ++e) {
        if (!TestBit(config, e)) continue;
        for (const std::uint32_t* it = postset.begin(e); it != postset.end(e); ++it) {
            VELCHECK_ASSERT(!TestBit(marking, *it));
            SetBit(marking, *it);
        }
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it) {
            VELCHECK_ASSERT(TestBit(marking, *it));
            ClearBit(marking, *it);
        }
    }
    // Counts, for each event outside config that is not a cut-off, its unmarked preset conditions;
    // events at 0 are enabled and pushed. With preset {c1, c2} and only c1 marked the count is 1,
    // and the event is pushed once a firing marks c2.
    std::vector<std::uint32_t> preset_counters(std::size_t(events) + 1, 0);
    UlStack stack;
    for (std::uint32_t e = 1; e <= events; ++e) {
        if (TestBit(config, e) || IsCutoff(e)) continue;
        std::uint32_t n = 0;
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it)
            if (!TestBit(marking, *it)) ++n;
        preset_counters[e] = n;
        if (n == 0) stack.push(e);
    }
    auto open = [&](std::uint32_t x) { return !IsCutoff(x) && !TestBit(config, x); };
    while (!stack.empty()) {
        const std::uint32_t e = stack.pop();
        // An entry is stale when a conflicting event fired after the push took one of its preset
        // conditions, or when it was pushed twice; such entries are skipped.
        if (preset_counters[e] != 0 || TestBit(config, e)) continue;
        SetBit(config, e);
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e); ++it) {
            const std::uint32_t c = *it;
            VELCHECK_ASSERT(TestBit(marking, c));
            ClearBit(marking, c);
            // Consumers that lose a condition are disabled, so their counts rise; events already
            // in config, the firing one included, are left alone.
            for (const std::uint32_t* k = consumers.begin(c); k != consumers.end(c); ++k)
                if (open(*k)) preset_counters[*k]++;
        }
        for (const std::uint32_t* it = postset.begin(e); it != postset.end(e); ++it) {
            const std::uint32_t c = *it;
            VELCHECK_ASSERT(!TestBit(marking, c));
            SetBit(marking, c);
            for (const std::uint32_t* k = consumers.begin(c); k != consumers.end(c); ++k)
                if (open(*k) && --preset_counters[*k] == 0) stack.push(*k);
        }
    }
    // Returns the lowest-numbered cut-off enabled at the final marking, or 0 when none is, in
    // which case config ends in a marking that enables no event outside it.
    for (std::uint32_t e = 1; e <= events; ++e) {
        if (!IsCutoff(e)) continue;
        bool enabled = true;
        for (const std::uint32_t* it = preset.begin(e); it != preset.end(e) && enabled; ++it)
            if (!TestBit(marking, *it)) enabled = false;
        if (enabled) return e;
    }
    return 0;
}

}  // namespace velcheck
