// The engine main's checks of the table file against the net's code and of
// the node contents of a continued graph.
#include "checks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "enginemain.h"
#include "inst.h"
#include "internal.h"
#include "plainnet.h"

namespace engine {

namespace {

// The compiled shape of the run, null for code without one.
const TULMSHAPE* shape = nullptr;

// The limits of one arity of a place: its low and high tuples.
struct Limit {
    // low and high point into the shape's limit words rather than holding copies, arity values
    // each.
    uint32_t arity;
    const uint32_t* low;
    const uint32_t* high;
};
// Per place, from the shape.
std::vector<std::vector<Limit>> limits;

// Ends the current line of _out and flushes it, so what was already written there comes out before
// the stop message.
[[noreturn]] void Malformed(const std::string& datName, const char* what) {
    std::fputs("\n", _out);
    std::fflush(_out);
    Stop(kExitFiles, "\n%s: malformed table file: %s\n", datName.c_str(), what);
}

// With n 0 the tables match without memcmp being called, so neither pointer is read.
bool SameTable(const uint32_t* a, const uint32_t* b, uint32_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(uint32_t)) == 0;
}

// A place past the limits table (the table is empty when the run has no shape) or an arity with no
// Limit is unrestricted, and only the first Limit of a matching arity is checked; with low {0,2}
// and high {3,5}, the values {1,6} fail because 6 > 5.
bool WithinLimits(uint32_t place, uint32_t arity, const DOMAIN* values) {
    if (place >= limits.size())
        return true;
    for (const Limit& limit : limits[place]) {
        if (limit.arity != arity)
            continue;
        for (uint32_t k = 0; k < arity; ++k)
            if (values[k] < limit.low[k] || values[k] > limit.high[k])
                return false;
        return true;
    }
    return true;
}

// The tester place holds exactly one token of arity 1 (its value within the
// place's limits, which hold the states of a Büchi automaton).
bool TesterPlace(uint32_t place) { return shape != nullptr && place == shape->tester; }

// The let-set elements of one transition, counted by LetWidth.
uint32_t letWidth = 0;
bool letWidthOk = true;

// Called by BalTrApply for each element of a let set: it counts the encoded numbers up to the
// element's zero byte and clears letWidthOk on any other count than letWidth, returning 0 either
// way; with letWidth 2, an element of three values fails the set.
int LetWidth(void* element) {
    const unsigned char* p = static_cast<const unsigned char*>(element);
    uint32_t values = 0;
    for (; *p != '\0'; ++values)
        NumGet(&p);
    if (values != letWidth)
        letWidthOk = false;
    return 0;
}

}  // namespace

// PtFormulaReads is told before the early return, so it hears of every run, with null, 0 and false
// when there is no shape; limits is cleared first, so without a shape WithinLimits accepts every
// token.
void CheckTables(const std::string& datName, STATE* initial) {
    shape = _TulmShape();
    limits.clear();
    PtFormulaReads(shape != nullptr ? shape->reads : nullptr, shape != nullptr ? shape->readCount : 0,
                     shape != nullptr);
    if (shape == nullptr)
        return;
    const TULMSHAPE& s = *shape;
    if (_magNofPlaces != s.places)
        Malformed(datName, "place count of another net");
    if (!SameTable(_magProfile, s.profile, s.places))
        Malformed(datName, "place profile of another net");
    if (_ingNofTrans != s.transitions)
        Malformed(datName, "transition count of another net");
    if (!SameTable(_ingNofVars, s.vars, s.transitions))
        Malformed(datName, "variable counts of another net");
    if (!SameTable(_ingNofFd, s.fds, s.transitions))
        Malformed(datName, "fd counts of another net");
    if (_ingNofClasses != s.classes)
        Malformed(datName, "class count of another net");
    if (_monPlInd != s.tester)
        Malformed(datName, "tester place of another net");
    if (insBuchiLists != s.buchi)
        Malformed(datName, "Buchi state count of another net");
    // The let sets that the code reads: elements of as many values as it
    // has let variables (an empty set where the file gives none).
    for (uint32_t t = 0; t < s.transitions; ++t) {
        // Transitions with no let variables are skipped, and one whose set is absent gets an empty
        // set, so its elements need no check.
        if (s.lets[t] == 0)
            continue;
        if (_ingRanges[t] == nullptr)
            _ingRanges[t] = BalTrCreate(&dataBalTools);
        letWidth = s.lets[t];
        letWidthOk = true;
        BalTrApply(_ingRanges[t], LetWidth);
        if (!letWidthOk)
            Malformed(datName, "let set");
    }
    limits.assign(s.places, {});
    // Each run of limit words is place, arity, the arity low values, then the arity high values:
    // place 3 with arity 2 takes 6 words and moves at by 6.
    for (uint32_t at = 0; at < s.limitWords;) {
        uint32_t place = s.limits[at], arity = s.limits[at + 1];
        limits[place].push_back({arity, s.limits + at + 2, s.limits + at + 2 + arity});
        at += 2 + 2 * arity;
    }
    // Every initial token must lie within its place's limits, and the tester place must hold one
    // entry of count 1 and arity 1, whose value equals s.buchi when s.buchi is not 0.
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        const MARKING* marking = initial[place];
        for (const LISTNODE* cell = marking->_first; cell != nullptr; cell = cell->_next) {
            const MULTUP* entry = static_cast<const MULTUP*>(cell->_node);
            if (!WithinLimits(place, entry->_tuple->_arity, entry->_tuple->_array))
                Malformed(datName, "initial marking outside the limits of its place");
        }
        if (TesterPlace(place)) {
            const MULTUP* token = marking->_first != nullptr ? static_cast<const MULTUP*>(marking->_first->_node) : nullptr;
            if (token == nullptr || marking->_first->_next != nullptr || token->_count != 1 ||
                token->_tuple->_arity != 1 || (s.buchi != 0 && token->_tuple->_array[0] != s.buchi))
                Malformed(datName, "initial marking of the tester place");
        }
    }
}

// Walks an encoded state place by place, each place's entries closed by NUM_END_PLACE, and gives
// null for a well-formed state or a fixed message for the first fault; an arity larger than the
// bytes left is rejected before values is resized to it.
const char* StateStringDamage(const unsigned char* p, const unsigned char* end) {
    static const char kUndecodable[] = "cannot be decoded";
    std::vector<DOMAIN> values, last;
    for (uint32_t place = 0; place < _magNofPlaces; ++place) {
        uint32_t entries = 0, lastArity = 0, count = 1;
        for (; p < end && *p != NUM_END_PLACE; ++entries) {
            uint32_t arity = _magProfile[place];
            // An explicit arity only where it differs from the profile: each
            // state has one string.
            if (*p == NUM_ARITY && (++p, !NumScan(&p, end, &arity) || arity == _magProfile[place] ||
                                    arity > static_cast<unsigned long>(end - p)))
                return kUndecodable;
            uint32_t code = 0;
            values.resize(arity);
            count = 1;
            // An entry of arity 0 stores its count less one: code 4 means count 5, and UINT32_MAX
            // is refused so that the count does not wrap to 0.
            if (arity == 0) {
                if (!NumScan(&p, end, &code) || code == UINT32_MAX)
                    return kUndecodable;
                count = code + 1;
            } else {
                for (DOMAIN& value : values) {
                    if (!NumScan(&p, end, &code))
                        return kUndecodable;
                    value = SgnValue(code);
                }
                // A tuple without NUM_COUNT has count 1, and the marker's code is the count less
                // two, so code 0 means 2; codes above UINT32_MAX - 2 would wrap.
                if (p < end && *p == NUM_COUNT) {
                    ++p;
                    if (!NumScan(&p, end, &code) || code > UINT32_MAX - 2)
                        return kUndecodable;
                    count = code + 2;
                }
            }
            // The entries of a place ascend by arity, then by values.
            if (entries > 0 && (arity < lastArity || (arity == lastArity && values <= last)))
                return kUndecodable;
            if (!WithinLimits(place, arity, values.data()))
                return "holds a token outside the limits of its place";
            lastArity = arity;
            last = values;
        }
        // The bytes ran out before the place's closing mark.
        if (p == end)
            return kUndecodable;
        ++p;
        // count is that of the place's last entry, here its only one.
        if (TesterPlace(place) && (entries != 1 || lastArity != 1 || count != 1))
            return "does not hold the one token of the tester place";
    }
    // Bytes left after the last place make the state undecodable.
    return p == end ? nullptr : kUndecodable;
}

// Accepts slot numbers below _tblPlc->ptrCount in strictly ascending order, each optionally
// followed by a count; first lets slot 0 open the list.
const char* PlaceSlotsDamage(const unsigned char* p, const unsigned char* end) {
    static const char kUndecodable[] = "cannot be decoded";
    unsigned long slots = _tblPlc->ptrCount;
    uint32_t slot = 0, code = 0;
    bool first = true;
    while (p < end) {
        uint32_t previous = slot;
        // Slots ascend, each once.
        if (!NumScan(&p, end, &slot) || slot >= slots || (!first && slot <= previous))
            return kUndecodable;
        first = false;
        if (p < end && *p == NUM_COUNT && (++p, !NumScan(&p, end, &code) || code > UINT32_MAX - 2))
            return kUndecodable;
    }
    return nullptr;
}

// Gives the first node whose contents fail, as in "node 7 cannot be decoded"; reason is static, so
// the pointer stays valid until a later call finds damage.
const char* ContentsDamage(GRAPH* graph, bool instanceLevel) {
    static std::string reason;
    for (unsigned long ordinal = 0; ordinal < graph->glob[GW_NODES]; ++ordinal) {
        const unsigned char* contents = GphNode(graph, GphId(graph, ordinal));
        const unsigned char* end = contents + graph->latest_rec[graph->datalen_pos];
        if (const char* damage = instanceLevel ? PlaceSlotsDamage(contents, end) : StateStringDamage(contents, end)) {
            reason = "node " + std::to_string(ordinal) + " " + damage;
            return reason.c_str();
        }
    }
    return nullptr;
}

}  // namespace engine
