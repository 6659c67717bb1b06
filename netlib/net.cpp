// The net record: allocation, name order, look-ups, inserts, deletes and
// markings.  A name index and a number index per list are kept beside the
// linked lists so that look-ups and sorted inserts do not walk the lists.
#include "net.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <new>

#include "exithook.h"
#include "vos.h"

namespace netlib {

// ---------------------------------------------------------------------------
// allocation

Edition edition = Edition::Standard;

// Flushes stdout first so that output already written appears before the error message, then ends
// the program with status 3. It never returns, so callers may rely on a non-null pointer after
// every allocation wrapper below.
[[noreturn]] void memory_overflow(const char* operation, std::size_t size) {
    std::fflush(stdout);
    // The cosweep edition's message leaves out the requested size; the standard edition prints it
    // with %zu.
    if (edition == Edition::Cosweep)
        std::fprintf(stderr, "ERROR: NN.%s(): memory overflow.\n", operation);
    else
        std::fprintf(stderr, "ERROR: NN.%s(): memory overflow (size=%zu).\n", operation, size);
    std::fflush(stderr);
    vos::exit_program(3);
}

namespace {
// Operation name reported when operator new fails. The pointer is stored, not copied, so a string
// passed to install_memory_handler must stay alive for as long as the handler can run.
const char* new_handler_routine = "Malloc";
// Runs as the new-handler. Because memory_overflow does not return, a failing new ends the program
// instead of retrying or throwing std::bad_alloc. The size is unknown here, so 0 is printed.
void allocation_failed() { memory_overflow(new_handler_routine, 0); }
}  // namespace

// From this call on, every failing operator new in the process reports `routine` as the operation
// and exits with status 3.
void install_memory_handler(const char* routine) {
    new_handler_routine = routine;
    std::set_new_handler(allocation_failed);
}

// Uses calloc, so the memory comes back zeroed. A request of 0 bytes asks for one byte, so the
// caller always gets a distinct non-null block, and failure never returns null.
void* Malloc(std::size_t size) {
    void* p = std::calloc(size ? size : 1, 1);
    if (!p) memory_overflow("Malloc", size);
    return p;
}

void* Calloc(std::size_t count, std::size_t size) {
    // Checks the product before computing it. For example, on a 64-bit size_t, count 2^33 and size
    // 2^32 would wrap to 0. Here it is reported as an overflow, with SIZE_MAX given as the size.
    if (size != 0 && count > SIZE_MAX / size) memory_overflow("Calloc", SIZE_MAX);
    std::size_t total = count * size;
    void* p = std::calloc(total ? total : 1, 1);
    if (!p) memory_overflow("Calloc", total);
    return p;
}

// A size of 0 is raised to 1, so realloc never takes its free-on-zero path and the caller always
// keeps a live block. On failure the program ends and the old block is not returned.
void* Realloc(void* block, std::size_t size) {
    void* p = std::realloc(block, size ? size : 1);
    if (!p) memory_overflow("Realloc", size);
    return p;
}

// A null source is copied as an empty string. n counts the terminator, so "ab" allocates 3 bytes.
// The copy comes from malloc and is released with Free.
char* Strdup(const char* s) {
    if (!s) s = "";
    std::size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (!p) memory_overflow("Strdup", n);
    std::memcpy(p, s, n);
    return p;
}

// Releases memory from Malloc, Calloc, Realloc and Strdup alike, since all of them allocate
// through the C heap.
void Free(void* block) { std::free(block); }

// Extras owned through these deleters are released with plain delete, which runs the destructor of
// the extras type.
void NodeExtrasDeleter::operator()(NodeExtras* e) const { delete e; }
void ArcExtrasDeleter::operator()(ArcExtras* e) const { delete e; }

// Frees the chain iteratively. Each step moves the next cell out before the current cell dies, so
// every destroyed cell has an empty `next`. A chain of a million cells therefore never nests a
// million destructor calls on the stack.
NameCell::~NameCell() {
    std::unique_ptr<NameCell> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

// ---------------------------------------------------------------------------
// name order

namespace {

// Names take part in comparisons only up to their first 200 bytes. make_cell cuts names to the
// same length, and change_start_marking has to match such cut names back to places.
constexpr std::size_t kNameLimit = 200;

// One global order shared by every net. In length order a shorter name always comes first, so "p9"
// precedes "p10" and "z" precedes "aa". In lexical order only the bytes count, so "p10" precedes
// "p9".
bool g_length_order = true;
unsigned g_order_epoch = 0;   // changes whenever the order is switched

// Compares the unsigned bytes of the common part of both clipped names. If those agree, the
// shorter clipped name is less. Examples: "ab" against "abc" gives -1, and two 250-byte names that
// first differ at byte 220 give 0.
int compare_prefix(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), kNameLimit);
    std::size_t m = std::min(b.size(), kNameLimit);
    int r = std::memcmp(a.data(), b.data(), std::min(n, m));
    if (r != 0) return r;
    return n < m ? -1 : (n > m ? 1 : 0);
}

// The format attribute lets the compiler check each caller's arguments against its pattern.
// Patterns carry their own newline, because the prefix "WARNING: NN.<operation>(): " has none.
void warn(const char* operation, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
void warn(const char* operation, const char* pattern, ...) {
    std::fprintf(stderr, "WARNING: NN.%s(): ", operation);
    va_list args;
    va_start(args, pattern);
    std::vfprintf(stderr, pattern, args);
    va_end(args);
}

}  // namespace

// Length decides before any byte is read. Two names of the same length whose first 200 bytes agree
// are not less in either direction, so they count as the same name.
bool name_less(std::string_view a, std::string_view b) {
    if (g_length_order) {
        if (a.size() != b.size()) return a.size() < b.size();
        return compare_prefix(a, b) < 0;
    }
    // Lexical order. Here "b" is greater than "abc", because the first byte decides before length.
    return compare_prefix(a, b) < 0;
}

// Agrees with name_less: two names are equal exactly when neither is less than the other. In
// length order a length mismatch answers at once, without reading any bytes.
bool name_equal(std::string_view a, std::string_view b) {
    if (g_length_order && a.size() != b.size()) return false;
    return compare_prefix(a, b) == 0;
}

// The epoch moves only on a real switch, so repeated calls with the same order do not force every
// name index to be rebuilt.
void use_length_order() {
    if (!g_length_order) ++g_order_epoch;
    g_length_order = true;
}

void use_lexical_order() {
    if (g_length_order) ++g_order_epoch;
    g_length_order = false;
}

namespace {

// Sorts the name indices in [first, last) into name order, ties by index.
void sort_by_keys(const NameTable& names, std::size_t* first, std::size_t* last) {
    // Sort keys that decide most comparisons without touching the names:
    // the length (in length order) and the first sixteen bytes, big-endian.
    struct Key {
        // Bytes 0-7 and 8-15 of the name, packed big-endian, so comparing them as integers gives
        // the same result as memcmp on those bytes.
        std::uint64_t head, tail;
        std::uint32_t length;   // 0 in lexical order; names reach no 2^32 bytes
        // Position of the name in the NameTable. It is used to read the full name when the first
        // 16 bytes tie, and as the last tie-break.
        std::uint32_t index;
    };
    // Eight bytes of a name from `from` on, big-endian, zeros past its end.
    auto bytes = [](std::string_view n, std::size_t from) {
        // Zero-filled, so positions past the name's end read as 0. For example, "ab" gives
        // 0x6162000000000000.
        unsigned char b[8] = {};
        // Bytes past kNameLimit are ignored, as in compare_prefix. With size 10 and from 8 only 2
        // bytes are copied, and with from 16 none.
        const std::size_t size = std::min(n.size(), kNameLimit);
        if (from < size) std::memcpy(b, n.data() + from, std::min<std::size_t>(8, size - from));
        std::uint64_t v = 0;
        // Each byte is shifted in from the bottom, so the first byte ends up in the top eight
        // bits.
        for (unsigned char c : b) v = (v << 8) | c;
        return v;
    };
    const std::size_t n = static_cast<std::size_t>(last - first);
    std::vector<Key> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view name = names[first[k]];
        keys[k] = {bytes(name, 0), bytes(name, 8), g_length_order ? static_cast<std::uint32_t>(name.size()) : 0u,
                   static_cast<std::uint32_t>(first[k])};
    }
    // The full order: length, then the two 8-byte words, then the whole clipped names only when
    // the first 16 bytes agree, then the index. Equal names therefore keep the order they were
    // given in, and the result does not depend on the sort algorithm.
    auto key_less = [&](const Key& a, const Key& b) {
        if (a.length != b.length) return a.length < b.length;
        if (a.head != b.head) return a.head < b.head;
        if (a.tail != b.tail) return a.tail < b.tail;
        int r = compare_prefix(names[a.index], names[b.index]);
        if (r != 0) return r < 0;
        return a.index < b.index;   // equal names: first given first
    };
    // Radix sort from the most significant byte of (length, head, tail),
    // digits 0-3, 4-11 and 12-19.  A range is first scanned for the first
    // digit on which its keys differ (digits all keys share split nothing),
    // then split by that digit into up to 256 ranges that go on behind it;
    // short ranges, and ranges whose keys are all equal, are sorted by
    // comparison. The split is stable, so ranges of names given in order
    // stay in order and end at the check for that.  The stack holds at most
    // 255 ranges per digit.
    constexpr int kDigits = 20;
    // Ranges of at most 64 keys are sorted by comparison, where splitting into 256 buckets would
    // cost more than it saves.
    constexpr std::size_t kSmall = 64;
    // Digits 0-3 are the length bytes, high to low. Digits 4-11 are the bytes of `head`, and 12-19
    // those of `tail`. For example, digit 5 is the name's second byte, taken from bits 48-55 of
    // head.
    auto digit = [](const Key& k, int d) -> std::uint32_t {
        if (d < 4) return (k.length >> (8 * (3 - d))) & 0xffu;
        if (d < 12) return static_cast<std::uint32_t>(k.head >> (8 * (11 - d))) & 0xffu;
        return static_cast<std::uint32_t>(k.tail >> (8 * (19 - d))) & 0xffu;
    };
    // The first of the `count` big-endian bytes of `diff` that is not zero.
    auto first_byte = [](std::uint64_t diff, int count) {
        // Counts the leading zero bytes among the low `count` bytes. It must only be called with
        // diff not zero, which the caller guarantees. Example: diff 0x00000300 with count 4 gives
        // 2.
        int d = 0;
        while (((diff >> (8 * (count - 1 - d))) & 0xffu) == 0) ++d;
        return d;
    };
    struct Range {
        std::size_t from, to;
    };
    // Ranges are independent and disjoint, so the order in which they come off the stack does not
    // affect the result.
    std::vector<Range> stack{{0, n}};
    std::vector<Key> other;
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        if (r.to - r.from <= kSmall) {
            std::sort(keys.begin() + r.from, keys.begin() + r.to, key_less);
            continue;
        }
        // One pass finds out whether the range is already strictly ascending under key_less. This
        // is the common case for names given in order, and such a range is finished without being
        // split.
        std::size_t k = r.from + 1;
        while (k < r.to && key_less(keys[k - 1], keys[k])) ++k;
        if (k == r.to) continue;
        // Referred to only by the XOR pass below, before the scatter moves any key of this range.
        const Key& first_key = keys[r.from];
        std::uint64_t head = 0, tail = 0;
        std::uint32_t length = 0;
        // ORing each key's XOR with the first key sets a bit wherever any key differs from it, so
        // the highest non-zero byte is the first digit that splits the range. Example: equal
        // lengths and heads 0x61... and 0x62... give length 0 and a head difference in the top
        // byte, so d = 4.
        for (k = r.from + 1; k < r.to; ++k) {
            length |= keys[k].length ^ first_key.length;
            head |= keys[k].head ^ first_key.head;
            tail |= keys[k].tail ^ first_key.tail;
        }
        int d;
        if (length != 0) d = first_byte(length, 4);
        else if (head != 0) d = 4 + first_byte(head, 8);
        else if (tail != 0) d = 12 + first_byte(tail, 8);
        else d = kDigits;
        // All 20 digits agree: the keys share length and first 16 bytes, so only the full names
        // and indices can order them.
        if (d == kDigits) {
            std::sort(keys.begin() + r.from, keys.begin() + r.to, key_less);
            continue;
        }
        // Counts keys per value of digit d. The running sum then gives each value's first slot,
        // and every bucket holding two or more keys is pushed to be split on later digits. A
        // bucket holding one key is already in its final place.
        std::size_t count[256] = {};
        for (k = r.from; k < r.to; ++k) ++count[digit(keys[k], d)];
        std::size_t next[256];
        std::size_t sum = r.from;
        for (int v = 0; v < 256; ++v) {
            next[v] = sum;
            if (count[v] > 1) stack.push_back({sum, sum + count[v]});
            sum += count[v];
        }
        // Stable scatter into scratch space, copied back afterwards. Keys with the same digit keep
        // their relative order, so a bucket of names given in order passes the ascending check at
        // once.
        other.resize(r.to - r.from);
        for (k = r.from; k < r.to; ++k) other[next[digit(keys[k], d)]++ - r.from] = keys[k];
        std::copy(other.begin(), other.end(), keys.begin() + r.from);
    }
    // Only the name indices are written back, so [first, last) ends up holding the same indices in
    // name order.
    for (std::size_t k = 0; k < n; ++k) first[k] = keys[k].index;
}

// Puts the name indices in [first, last) into name order when they form a
// few runs in order whose ranges of names do not overlap (several kinds of
// nodes, each numbered in sequence, given in turn): the runs are then laid
// end to end in the order of their first names.  False, with the indices
// untouched, for anything else.  `buffer` is scratch space.
bool join_ordered_runs(const NameTable& names, std::size_t* first, std::size_t* last,
                       std::vector<std::size_t>& buffer) {
    // More than 32 ascending runs is treated as unordered input, and the caller falls back to
    // sort_by_keys.
    constexpr std::size_t kMaxRuns = 32;
    struct Run {
        std::size_t* from;
        std::size_t* to;
    };
    Run runs[kMaxRuns];
    std::size_t count = 0;
    // Runs are cut with compare_prefix alone. That agrees with name order because name_order
    // passes only ranges whose names share one length, or the whole list in lexical order.
    for (std::size_t* k = first; k != last;) {
        std::size_t* end = k + 1;
        while (end != last && compare_prefix(names[end[-1]], names[*end]) <= 0) ++end;
        // Fails when a 33rd run starts. Nothing has been written to the indices yet, so they stay
        // untouched.
        if (count == kMaxRuns) return false;
        runs[count++] = {k, end};
        k = end;
    }
    // An empty range, or a single run, is already in name order.
    if (count <= 1) return true;
    // Equal names across runs keep the order of their indices only when
    // the runs are strictly apart, so ties count as overlap.
    std::sort(runs, runs + count,
              [&](const Run& a, const Run& b) { return compare_prefix(names[*a.from], names[*b.from]) < 0; });
    // Each run must end strictly below the first name of the next run. Example: runs a1..a3 and
    // a2..a4 fail because a3 is not below a2, and such names would have to interleave.
    for (std::size_t r = 1; r < count; ++r)
        if (compare_prefix(names[runs[r - 1].to[-1]], names[*runs[r].from]) >= 0) return false;
    // The runs are copied out one after the other in sorted order, then written back over [first,
    // last). `buffer` is reused across calls to avoid allocations.
    buffer.clear();
    for (std::size_t r = 0; r < count; ++r) buffer.insert(buffer.end(), runs[r].from, runs[r].to);
    std::copy(buffer.begin(), buffer.end(), first);
    return true;
}

}  // namespace

// Returns a permutation of 0..n-1 that lists the names in name order, with equal names in the
// order they were given.
std::vector<std::size_t> name_order(const NameTable& names) {
    // Names are mostly given in order, or in a few runs in order (numbered
    // in sequence, a few kinds of nodes in turn).  In length order a stable
    // counting sort by length comes first; each run of one length, or in
    // lexical order the whole list, is then checked, and only a run found
    // out of order is sorted by its keys.
    const std::size_t n = names.size();
    std::vector<std::size_t> order(n);
    // Boundaries of the ranges to check. Range r covers order[runs[r-1]] up to order[runs[r]].
    std::vector<std::size_t> runs{0};
    std::size_t longest = 0;
    if (g_length_order)
        for (std::size_t k = 0; k < n; ++k) longest = std::max(longest, names[k].size());
    // The counting sort is used only while its table of longest+2 entries stays near the name
    // count. Example: 10 names with one of length 300 exceed 2*10+256 = 276, so the keys sort by
    // length instead.
    if (g_length_order && longest <= 2 * n + 256) {
        std::vector<std::size_t> at(longest + 2, 0);
        // at[len+1] counts the names of length len. During the prefix sums, at[l-1]+at[l] is the
        // end of the group of length l-1. Example: lengths {2,2,3} give boundaries 0, 2, 3, with
        // at[2]=0 and at[3]=2 as the start slots.
        for (std::size_t k = 0; k < n; ++k) ++at[names[k].size() + 1];
        for (std::size_t l = 1; l < at.size(); ++l) {
            if (at[l] != 0) runs.push_back(at[l - 1] + at[l]);
            at[l] += at[l - 1];
        }
        // Placement in index order keeps the sort stable: names of one length stay in the order
        // they were given.
        for (std::size_t k = 0; k < n; ++k) order[at[names[k].size()]++] = k;
    } else {
        for (std::size_t k = 0; k < n; ++k) order[k] = k;
        if (g_length_order) {   // lengths far apart: the keys sort by them
            sort_by_keys(names, order.data(), order.data() + n);
            return order;
        }
        // Lexical order has no length groups: the whole list is a single range.
        runs.push_back(n);
    }
    std::vector<std::size_t> merged;
    // Each range is first tried as a few ordered runs, and only if that fails is it sorted by
    // keys. One scratch vector serves all ranges.
    for (std::size_t r = 1; r < runs.size(); ++r) {
        std::size_t* first = order.data() + runs[r - 1];
        std::size_t* last = order.data() + runs[r];
        if (!join_ordered_runs(names, first, last, merged)) sort_by_keys(names, first, last);
    }
    return order;
}

// How policy_insert treats a repeated name outside the cosweep edition. 1 prints an error and ends
// the program with status 1, 2 prints a warning, and any other value returns the existing node
// silently.
int duplicate_policy = 2;

// ---------------------------------------------------------------------------
// the index kept beside the lists

namespace {

// Map order is the current global name order. A map built under the other order is stale, which is
// what the epoch check in names_of detects.
struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return name_less(a, b); }
};

// Side tables of one node list. Each table has its own validity flag and is rebuilt lazily on the
// next lookup, instead of being kept exact through every change.
struct ListIndex {
    // name -> first node of the list that carries it
    std::map<std::string, NET_NODE*, NameLess> by_name;
    // False means by_name may miss nodes or name the wrong one. The next names_of call rebuilds it
    // from the list.
    bool names_valid = true;
    // The value of g_order_epoch when by_name was built.
    unsigned epoch = 0;
    std::size_t duplicates = 0;   // nodes whose name is carried by an earlier node

    // number -> first node of the list with that number
    std::vector<NET_NODE*> by_number;
    // Starts false, so the table is built on the first number lookup, after readers have set the
    // numbers.
    bool numbers_valid = false;

    // node -> 1-based position in the list
    std::map<const NET_NODE*, std::uint32_t> positions;
    // Cleared by every insert and delete through list_changed. position_of rebuilds the map when
    // it is next asked.
    bool positions_valid = false;
};

}  // namespace

// Sits behind NET::index. It holds one ListIndex for places, one for transitions, and the address
// ranges of nodes allocated as arrays.
struct NetIndex {
    ListIndex places;
    ListIndex transitions;
    struct Block {
        NET_NODE* begin;
        std::size_t size;
    };
    // Nodes inside these ranges belong to arrays held in net->node_blocks. They are never deleted
    // one by one, and in_block tells them apart.
    std::vector<Block> blocks;
};

namespace {

// Node type 2 is a transition. Any other type, including the 0 of a released block node, selects
// the place index.
ListIndex& list_index(NET* net, const NET_NODE* node) {
    return node->node_type == 2 ? net->index->transitions : net->index->places;
}

NET_NODE*& list_head(NET* net, bool transitions) {
    return transitions ? net->first_transition : net->first_place;
}
NET_NODE*& list_tail(NET* net, bool transitions) {
    return transitions ? net->last_transition : net->last_place;
}

// Walks the list in order. emplace keeps the first node for each name, and each later node with
// that name is counted as a duplicate. Example: a, b, a gives a map {a to the first a, b to b} and
// duplicates 1.
void rebuild_names(ListIndex& ix, NET_NODE* head) {
    ix.by_name.clear();
    ix.duplicates = 0;
    for (NET_NODE* n = head; n; n = n->next) {
        auto r = ix.by_name.emplace(n->name, n);
        if (!r.second) ++ix.duplicates;
    }
    ix.names_valid = true;
    ix.epoch = g_order_epoch;
}

// Rebuilds when the map is marked invalid, or when it was built under the other name order.
ListIndex& names_of(NET* net, bool transitions) {
    ListIndex& ix = transitions ? net->index->transitions : net->index->places;
    if (!ix.names_valid || ix.epoch != g_order_epoch) rebuild_names(ix, list_head(net, transitions));
    return ix;
}

// A node, looked up by name; the first node of the list that carries it.
NET_NODE* lookup(NET* net, bool transitions, const std::string& name) {
    ListIndex& ix = names_of(net, transitions);
    auto it = ix.by_name.find(name);
    if (it == ix.by_name.end()) return nullptr;
    // Map keys are copies made when a node was indexed. A node renamed through its name field
    // leaves a stale key, which shows up as a found node whose current name differs.
    if (!name_equal(it->second->name, name)) {
        // A name was changed behind the index's back: rebuild once.
        rebuild_names(ix, list_head(net, transitions));
        it = ix.by_name.find(name);
        if (it == ix.by_name.end()) return nullptr;
    }
    return it->second;
}

// Does nothing while the index is invalid, because the next rebuild walks the whole list and will
// see the node anyway.
void index_add_name(ListIndex& ix, NET_NODE* node) {
    if (!ix.names_valid) return;
    auto r = ix.by_name.emplace(node->name, node);
    if (!r.second) {
        ++ix.duplicates;
        // An earlier node of the same name exists; for an appended node that
        // one stays first in list order.  For a node linked elsewhere the
        // index may name the wrong one: rebuild later.
        if (node->next) ix.names_valid = false;
    }
}

// Three cases. If the node is the indexed entry, it is erased, and with duplicates around another
// node may need that entry, so the map is marked stale. If it is not the entry but duplicates
// exist, it was one of them. Otherwise the map does not know the node and is marked stale.
void index_remove_name(ListIndex& ix, NET_NODE* node) {
    if (!ix.names_valid) return;
    auto it = ix.by_name.find(node->name);
    if (it != ix.by_name.end() && it->second == node) {
        ix.by_name.erase(it);
        // Another node of the same name may have to take its place.
        if (ix.duplicates > 0) ix.names_valid = false;
    } else if (ix.duplicates > 0) {
        --ix.duplicates;
    } else {
        ix.names_valid = false;
    }
}

// Slot k holds the first node in list order numbered k, and slot 0 stays empty. The table only
// covers numbers below cap. Example: 10 nodes give cap 84, so numbers 1-10 and 1000 give a table
// of size 11, and 1000 is found by a walk.
void rebuild_numbers(ListIndex& ix, NET_NODE* head, std::uint32_t count) {
    // Numbers far beyond the node count are found by a walk instead.
    std::size_t cap = static_cast<std::size_t>(count) * 2 + 64;
    std::size_t size = 1;
    for (NET_NODE* n = head; n; n = n->next)
        if (n->number < cap && n->number + 1u > size) size = n->number + 1u;
    ix.by_number.assign(size, nullptr);
    for (NET_NODE* n = head; n; n = n->next)
        if (n->number != 0 && n->number < size && !ix.by_number[n->number]) ix.by_number[n->number] = n;
    ix.numbers_valid = true;
}

// Number 0 never matches. A hit is accepted only if the node still carries that number. On a miss
// the table is rebuilt and tried again, and numbers beyond the table are searched by walking the
// list.
NET_NODE* lookup_number(NET* net, bool transitions, std::uint32_t number) {
    if (number == 0) return nullptr;
    ListIndex& ix = transitions ? net->index->transitions : net->index->places;
    auto hit = [&]() -> NET_NODE* {
        if (!ix.numbers_valid || number >= ix.by_number.size()) return nullptr;
        NET_NODE* n = ix.by_number[number];
        return (n && n->number == number) ? n : nullptr;
    };
    if (NET_NODE* n = hit()) return n;
    // Numbers are public fields that readers set directly: refresh the index.
    rebuild_numbers(ix, list_head(net, transitions), transitions ? net->transitions : net->places);
    if (NET_NODE* n = hit()) return n;
    if (number >= ix.by_number.size())
        for (NET_NODE* n = list_head(net, transitions); n; n = n->next)
            if (n->number == number) return n;
    return nullptr;
}

// Only the position map depends on list order alone. Callers keep the name and number tables up to
// date themselves.
void list_changed(ListIndex& ix) { ix.positions_valid = false; }

// Checks the node's address against every recorded array range, so the cost grows with the number
// of blocks.
bool in_block(NET* net, const NET_NODE* node) {
    for (const auto& b : net->index->blocks)
        if (node >= b.begin && node < b.begin + b.size) return true;
    return false;
}

// Links a fresh node before `before` (or at the tail when empty).
void link_node(NET* net, bool transitions, NET_NODE* node, NET_NODE* before) {
    NET_NODE*& head = list_head(net, transitions);
    NET_NODE*& tail = list_tail(net, transitions);
    // When appending, the new node's predecessor is the old tail. The head or tail pointer is
    // updated whenever the node lands at that end.
    node->next = before;
    node->prev = before ? before->prev : tail;
    if (node->prev) node->prev->next = node; else head = node;
    if (before) before->prev = node; else tail = node;
}

// Clears the node's own links, so a walk can never continue from a node that is no longer in a
// list.
void unlink_node(NET* net, bool transitions, NET_NODE* node) {
    NET_NODE*& head = list_head(net, transitions);
    NET_NODE*& tail = list_tail(net, transitions);
    if (node->prev) node->prev->next = node->next; else head = node->next;
    if (node->next) node->next->prev = node->prev; else tail = node->prev;
    node->prev = node->next = nullptr;
}

// Transitions always start with 0 tokens. The type is 1 for a place and 2 for a transition. Number
// and arcs are left for the caller to set.
NET_NODE* make_node(bool transitions, const std::string& name, std::int32_t tokens) {
    auto* n = new NET_NODE;
    n->name = name;
    n->marking = transitions ? 0 : tokens;
    n->node_type = transitions ? 2 : 1;
    return n;
}

// ---- arc lists.  Every arc has a place side (p_prev/p_next) and a
// transition side (t_prev/t_next).  A place->transition arc lies in the
// postset of its place and the preset of its transition; a
// transition->place arc in the postset of its transition and the preset of
// its place.

struct Side {
    bool place_side;   // links p_* (in a place's list) or t_* (transition's)
    // References to the node's own head and tail fields, so writing through a Side changes the
    // node itself.
    NET_ARC*& head;
    NET_ARC*& tail;
};

NET_ARC*& nxt(NET_ARC* a, bool place_side) { return place_side ? a->p_next : a->t_next; }
NET_ARC*& prv(NET_ARC* a, bool place_side) { return place_side ? a->p_prev : a->t_prev; }

// Side lists of an arc: pt = place->transition.
Side place_list(NET_ARC* a, bool pt) {
    NET_NODE* p = a->place;
    return pt ? Side{true, p->postset, p->postset_tail} : Side{true, p->preset, p->preset_tail};
}
// Mirror of place_list: a place->transition arc lies in the transition's preset.
Side trans_list(NET_ARC* a, bool pt) {
    NET_NODE* t = a->transition;
    return pt ? Side{false, t->preset, t->preset_tail} : Side{false, t->postset, t->postset_tail};
}

// The last arc of a list; the stored tail is checked and mended if needed.
NET_ARC* last_arc(Side s) {
    // An empty list also has its stored tail cleared.
    if (!s.head) {
        s.tail = nullptr;
        return nullptr;
    }
    // Starting at the stored tail makes the usual case a single step. If arcs follow that tail,
    // the walk reaches the real end and stores it.
    NET_ARC* a = s.tail ? s.tail : s.head;
    while (nxt(a, s.place_side)) a = nxt(a, s.place_side);
    s.tail = a;
    return a;
}

// A null `after` puts the arc at the head. The tail moves only when the arc becomes the last one.
void link_after(Side s, NET_ARC* arc, NET_ARC* after) {
    bool ps = s.place_side;
    if (!after) {
        prv(arc, ps) = nullptr;
        nxt(arc, ps) = s.head;
        if (s.head) prv(s.head, ps) = arc;
        else s.tail = arc;
        s.head = arc;
        return;
    }
    nxt(arc, ps) = nxt(after, ps);
    prv(arc, ps) = after;
    if (nxt(after, ps)) prv(nxt(after, ps), ps) = arc;
    else s.tail = arc;
    nxt(after, ps) = arc;
}

// Appends after the (repaired) tail in constant time, whatever the names.
void append_to(Side s, NET_ARC* arc) { link_after(s, arc, last_arc(s)); }

// Unlinks only this side's links. The arc stays in the other node's list until that side is
// unlinked too.
void unlink_from(Side s, NET_ARC* arc) {
    bool ps = s.place_side;
    NET_ARC* p = prv(arc, ps);
    NET_ARC* n = nxt(arc, ps);
    if (p) nxt(p, ps) = n; else s.head = n;
    if (n) prv(n, ps) = p; else s.tail = p;
    prv(arc, ps) = nxt(arc, ps) = nullptr;
}

// Name of the node at the other end of an arc, seen from the list side.
const std::string& other_name(NET_ARC* a, bool place_side) {
    return place_side ? a->transition->name : a->place->name;
}

// Links the arc after the last arc whose other end is less.
void link_sorted(Side s, NET_ARC* arc) {
    // Arcs added in name order take the constant-time path through the tail. Otherwise the list is
    // scanned from the head, and a new arc goes before any arc whose other end has the same name.
    bool ps = s.place_side;
    const std::string& key = other_name(arc, ps);
    NET_ARC* tail = last_arc(s);
    if (!tail || name_less(other_name(tail, ps), key)) {
        link_after(s, arc, tail);
        return;
    }
    NET_ARC* after = nullptr;
    for (NET_ARC* a = s.head; a && name_less(other_name(a, ps), key); a = nxt(a, ps)) after = a;
    link_after(s, arc, after);
}

// The arc between p and t in the given direction.  Every arc stands in both
// lists, so walking them in step ends with the shorter one: an arc not met
// by then is in neither (a node with many arcs gains new ones in constant time).
NET_ARC* find_arc(NET_NODE* p, NET_NODE* t, bool pt) {
    NET_ARC* a = pt ? p->postset : p->preset;   // place side
    NET_ARC* b = pt ? t->preset : t->postset;   // transition side
    // The walk stops at the shorter list. Example: a place with 2 arcs and a transition with 50
    // take at most 2 steps.
    while (a && b) {
        if (a->transition == t) return a;
        if (b->place == p) return b;
        a = a->p_next;
        b = b->t_next;
    }
    return nullptr;
}

// The arc starts unlinked. Callers link both of its sides.
NET_ARC* new_arc(NET_NODE* p, NET_NODE* t, std::int32_t weight) {
    auto* a = new NET_ARC;
    a->place = p;
    a->transition = t;
    a->weight = weight;
    return a;
}

// Links the new arc at name order in its place's list and in its transition's list.
NET_ARC* link_arc_sorted(NET_NODE* p, NET_NODE* t, std::int32_t weight, bool pt) {
    NET_ARC* a = new_arc(p, t, weight);
    link_sorted(place_list(a, pt), a);
    link_sorted(trans_list(a, pt), a);
    return a;
}

// `pt` must match the arc's real direction, because it selects the two lists the arc is unlinked
// from before it is deleted.
void remove_arc(NET_ARC* a, bool pt) {
    unlink_from(place_list(a, pt), a);
    unlink_from(trans_list(a, pt), a);
    delete a;
}

// Frees a node's arcs: every arc is unlinked from the other end's list.
void drop_arcs(NET_NODE* node) {
    // Each remove_arc unlinks the head arc of the node's list, so each loop runs until that list
    // is empty. The arcs also leave the lists of the nodes at their other ends.
    bool is_place = node->node_type != 2;
    // postset: place->transition arcs of a place, transition->place of a transition
    while (NET_ARC* a = node->postset) remove_arc(a, is_place);
    while (NET_ARC* a = node->preset) remove_arc(a, !is_place);
}

// Block nodes stay in memory until the net ends. Swapping with an empty string frees the name
// buffer, which clear() might keep. Type 0 marks the node as released.
void release_node(NET* net, NET_NODE* node) {
    if (in_block(net, node)) {
        // The block is released with the net; free what the node owns now.
        std::string().swap(node->name);
        node->extras.reset();
        node->link = nullptr;
        node->preset = node->postset = node->preset_tail = node->postset_tail = nullptr;
        node->node_type = 0;
    } else {
        delete node;
    }
}

// The successor is saved before unlinking so callers can delete while walking. Arcs go first, so
// no neighbour keeps a pointer to the node, and the name entry is removed while the node still has
// its name. The number slot is cleared only if it points at this node.
NET_NODE* delete_node(NET* net, NET_NODE* node) {
    bool transitions = node->node_type == 2;
    NET_NODE* successor = node->next;
    drop_arcs(node);
    ListIndex& ix = list_index(net, node);
    index_remove_name(ix, node);
    if (ix.numbers_valid && node->number < ix.by_number.size() && ix.by_number[node->number] == node)
        ix.by_number[node->number] = nullptr;
    list_changed(ix);
    unlink_node(net, transitions, node);
    if (transitions) --net->transitions; else --net->places;
    release_node(net, node);
    return successor;
}

// Inserts a new node at its sorted position; `existing` gets the node that
// already carries the name, if any.
NET_NODE* sorted_insert(NET* net, bool transitions, const std::string& name, std::int32_t tokens,
                        NET_NODE*& existing) {
    // lower_bound yields the first indexed name not less than `name`. An equal name is reported as
    // existing. Otherwise that node is the new one's successor, which holds only while the list
    // itself is in name order. Example: in a list a, c, inserting b gives c, so b is linked before
    // it.
    ListIndex& ix = names_of(net, transitions);
    auto it = ix.by_name.lower_bound(name);
    if (it != ix.by_name.end() && name_equal(it->first, name)) {
        existing = it->second;
        return nullptr;
    }
    existing = nullptr;
    NET_NODE* node = make_node(transitions, name, tokens);
    link_node(net, transitions, node, it == ix.by_name.end() ? nullptr : it->second);
    // The iterator is the new key's successor in the map, which is the position emplace_hint
    // expects.
    ix.by_name.emplace_hint(it, node->name, node);
    list_changed(ix);
    if (transitions) ++net->transitions; else ++net->places;
    return node;
}

// An empty place list is not searched. A missing place produces a warning and a null result.
NET_NODE* checked_place(NET* net, const std::string& name, const char* op) {
    NET_NODE* p = net->places ? lookup(net, false, name) : nullptr;
    if (!p) warn(op, "place '%s' does not exist.\n", name.c_str());
    return p;
}

NET_NODE* checked_transition(NET* net, const std::string& name, const char* op) {
    NET_NODE* t = net->transitions ? lookup(net, true, name) : nullptr;
    if (!t) warn(op, "transition '%s' does not exist.\n", name.c_str());
    return t;
}

// Names are cut to kNameLimit bytes, so a 250-byte place name is stored as its first 200 bytes.
NameList make_cell(const std::string& name, std::int32_t tokens) {
    NameList c(new NameCell);
    c->name = name.substr(0, kNameLimit);
    c->tokens = tokens;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// life cycle

NET::NET() : index(new NetIndex) {}

// Each arc is freed through the postset that holds it, following p_next for places and t_next for
// transitions. An arc lies in one postset only, so it is deleted once. The lists are not unlinked,
// since everything goes.
NET::~NET() {
    for (NET_NODE* n = first_place; n; n = n->next)
        while (NET_ARC* a = n->postset) {
            n->postset = a->p_next;
            delete a;
        }
    for (NET_NODE* n = first_transition; n; n = n->next)
        while (NET_ARC* a = n->postset) {
            n->postset = a->t_next;
            delete a;
        }
    for (NET_NODE* head : {first_place, first_transition}) {
        NET_NODE* n = head;
        while (n) {
            NET_NODE* next = n->next;
            // Block nodes are skipped here. The arrays in node_blocks free them when the members
            // are destroyed.
            if (!in_block(this, n)) delete n;
            n = next;
        }
    }
    first_place = last_place = first_transition = last_transition = nullptr;
    // node_blocks free the block nodes.
}

NET* new_net() { return new NET; }

// Clears the caller's pointer after deleting. A null net is allowed, because delete does nothing
// on null.
void delete_net(NET*& net) {
    delete net;
    net = nullptr;
}

// ---------------------------------------------------------------------------
// look-up

NET_NODE* find_P(NET* net, const std::string& name) {
    // A net without places, or an empty name, gets a warning. A name that is simply not found
    // returns null without one.
    if (!net) return warn("find_P", "not a net.\n"), nullptr;
    if (!net->first_place) return warn("find_P", "net without places.\n"), nullptr;
    if (name.empty()) return warn("find_P", "no place name.\n"), nullptr;
    return lookup(net, false, name);
}

NET_NODE* find_T(NET* net, const std::string& name) {
    if (!net) return warn("find_T", "not a net.\n"), nullptr;
    if (!net->first_transition) return warn("find_T", "net without transitions.\n"), nullptr;
    if (name.empty()) return warn("find_T", "no transition name.\n"), nullptr;
    return lookup(net, true, name);
}

// Unlike find_P, a failed number lookup does print a warning.
NET_NODE* find_P_num(NET* net, std::uint32_t number) {
    if (!net) return warn("find_P_num", "not a net.\n"), nullptr;
    if (!net->first_place) return warn("find_P_num", "net without places.\n"), nullptr;
    NET_NODE* n = lookup_number(net, false, number);
    if (!n) warn("find_P_num", "a place numbered %u does not exist\n", number);
    return n;
}

NET_NODE* find_T_num(NET* net, std::uint32_t number) {
    if (!net) return warn("find_T_num", "not a net.\n"), nullptr;
    if (!net->first_transition) return warn("find_T_num", "net without transitions.\n"), nullptr;
    NET_NODE* n = lookup_number(net, true, number);
    if (!n) warn("find_T_num", "a transition numbered %u does not exist\n", number);
    return n;
}

// The place is checked first, so a missing place gives one warning and the transition is never
// looked up.
static NET_ARC* find_connection(NET* net, const std::string& place, const std::string& trans, bool pt,
                                const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    NET_NODE* p = checked_place(net, place, op);
    if (!p) return nullptr;
    NET_NODE* t = checked_transition(net, trans, op);
    if (!t) return nullptr;
    return find_arc(p, t, pt);
}

NET_ARC* find_PT_connection(NET* net, const std::string& place, const std::string& trans) {
    return find_connection(net, place, trans, true, "find_PT_connection");
}

NET_ARC* find_TP_connection(NET* net, const std::string& place, const std::string& trans) {
    return find_connection(net, place, trans, false, "find_TP_connection");
}

// Numbers are resolved with lookup_number, so they may have been set directly by readers.
static NET_ARC* find_connection_num(NET* net, std::uint32_t place, std::uint32_t trans, bool pt,
                                    const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    NET_NODE* p = lookup_number(net, false, place);
    if (!p) return warn(op, "a place numbered %u does not exist\n", place), nullptr;
    NET_NODE* t = lookup_number(net, true, trans);
    if (!t) return warn(op, "a transition numbered %u does not exist\n", trans), nullptr;
    return find_arc(p, t, pt);
}

NET_ARC* find_PT_connection_num(NET* net, std::uint32_t place, std::uint32_t trans) {
    return find_connection_num(net, place, trans, true, "find_PT_connection_num");
}

NET_ARC* find_TP_connection_num(NET* net, std::uint32_t place, std::uint32_t trans) {
    return find_connection_num(net, place, trans, false, "find_TP_connection_num");
}

// A null node starts the walk at the first place. A net without places warns even on that first
// call.
NET_NODE* next_place(NET* net, NET_NODE* node) {
    if (!net) return warn("next_place", "not a net.\n"), nullptr;
    if (!net->first_place) return warn("next_place", "net without places.\n"), nullptr;
    return node ? node->next : net->first_place;
}

NET_NODE* next_transition(NET* net, NET_NODE* node) {
    if (!net) return warn("next_transition", "not a net.\n"), nullptr;
    if (!net->first_transition) return warn("next_transition", "net without transitions.\n"), nullptr;
    return node ? node->next : net->first_transition;
}

// Walks all arcs of one direction in place order. It continues along p_next inside the current
// place's list, then moves to the next place whose list is not empty. A null arc starts at the
// first place.
static NET_ARC* next_connection(NET* net, NET_ARC* arc, bool pt, const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    if (!net->first_place) return warn(op, "net without places.\n"), nullptr;
    NET_NODE* p;
    if (arc) {
        if (arc->p_next) return arc->p_next;
        p = arc->place->next;
    } else {
        p = net->first_place;
    }
    for (; p; p = p->next) {
        NET_ARC* first = pt ? p->postset : p->preset;
        if (first) return first;
    }
    return nullptr;
}

NET_ARC* next_PT_connection(NET* net, NET_ARC* arc) {
    return next_connection(net, arc, true, "next_PT_connection");
}

NET_ARC* next_TP_connection(NET* net, NET_ARC* arc) {
    return next_connection(net, arc, false, "next_TP_connection");
}

// Returns the 1-based position of the node in its list, or 0 with a warning. The position map is
// built by one walk and serves later calls until an insert or delete clears it. Example: in a, b,
// c the node c gives 3.
static std::uint32_t position_of(NET* net, bool transitions, const std::string& name, const char* op) {
    if (!net) return warn(op, "not a net.\n"), 0;
    NET_NODE* node = (transitions ? net->transitions : net->places) ? lookup(net, transitions, name) : nullptr;
    if (!node) {
        warn(op, transitions ? "transition '%s' does not exist.\n" : "place '%s' does not exist.\n",
             name.c_str());
        return 0;
    }
    ListIndex& ix = transitions ? net->index->transitions : net->index->places;
    if (!ix.positions_valid) {
        ix.positions.clear();
        std::uint32_t k = 0;
        for (NET_NODE* n = list_head(net, transitions); n; n = n->next) ix.positions.emplace(n, ++k);
        ix.positions_valid = true;
    }
    return ix.positions[node];
}

std::uint32_t row_index(NET* net, const std::string& place) {
    return position_of(net, false, place, "row_index");
}

std::uint32_t column_index(NET* net, const std::string& trans) {
    return position_of(net, true, trans, "column_index");
}

// The cursor is written only on success and is never read; the number index finds the node
// directly.
NET_NODE* fast_find_P_num(NET* net, std::uint32_t number, NET_NODE*& cursor) {
    if (!net) return warn("fast_find_P_num", "not a net.\n"), nullptr;
    NET_NODE* n = lookup_number(net, false, number);
    if (n) cursor = n;
    return n;
}

NET_NODE* fast_find_T_num(NET* net, std::uint32_t number, NET_NODE*& cursor) {
    if (!net) return warn("fast_find_T_num", "not a net.\n"), nullptr;
    NET_NODE* n = lookup_number(net, true, number);
    if (n) cursor = n;
    return n;
}

// ---------------------------------------------------------------------------
// counts and queries

std::uint32_t place_number(NET* net) {
    if (!net) return warn("place_number", "not a net.\n"), 0;
    return net->places;
}

std::uint32_t trans_number(NET* net) {
    if (!net) return warn("trans_number", "not a net.\n"), 0;
    return net->transitions;
}

std::uint32_t component_number(NET* net) {
    if (!net) return warn("component_number", "not a net.\n"), 0;
    return net->components;
}

// The longest name in the list, capped at 65535 so that it fits the 16-bit result.
static std::uint16_t max_name_length(NET_NODE* head) {
    std::size_t m = 0;
    for (NET_NODE* n = head; n; n = n->next) m = std::max(m, n->name.size());
    return static_cast<std::uint16_t>(std::min<std::size_t>(m, 0xFFFF));
}

std::uint16_t max_placename_length(NET* net) {
    if (!net) return warn("max_placename_length", "not a net.\n"), 0;
    return max_name_length(net->first_place);
}

std::uint16_t max_transitionname_length(NET* net) {
    if (!net) return warn("max_transitionname_length", "not a net.\n"), 0;
    return max_name_length(net->first_transition);
}

namespace {

// The arc list of a node: successors (postset) or predecessors (preset).
NET_NODE* node_for(NET* net, bool transitions, const std::string& name, const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    return transitions ? checked_transition(net, name, op) : checked_place(net, name, op);
}

// Sums in 64 bits and clamps to the int32 range. Example: three arcs of weight INT32_MAX give
// INT32_MAX rather than a wrapped value.
std::int32_t weight_sum(NET_ARC* a, bool place_side) {
    std::int64_t s = 0;
    for (; a; a = nxt(a, place_side)) s += a->weight;
    return static_cast<std::int32_t>(std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, s)));
}

// One cell per unit of weight. An arc of weight 3 to t1 gives t1, t1, t1, and an arc of weight 0
// or less adds nothing. The cells carry 0 tokens, and names are cut to kNameLimit bytes.
NameList neighbour_list(NET_ARC* a, bool place_side) {
    NameList head;
    NameCell* tail = nullptr;
    for (; a; a = nxt(a, place_side)) {
        const std::string& name = other_name(a, place_side);
        for (std::int32_t k = 0; k < a->weight; ++k) {
            NameList c = make_cell(name, 0);
            NameCell* raw = c.get();
            if (tail) tail->next = std::move(c); else head = std::move(c);
            tail = raw;
        }
    }
    return head;
}

}  // namespace

// Counts the total weight of the postset, not the number of arcs. An unknown place gives 0 after a
// warning.
std::int32_t place_successor_number(NET* net, const std::string& place) {
    NET_NODE* n = node_for(net, false, place, "place_successor_number");
    return n ? weight_sum(n->postset, true) : 0;
}

std::int32_t trans_successor_number(NET* net, const std::string& trans) {
    NET_NODE* n = node_for(net, true, trans, "trans_successor_number");
    return n ? weight_sum(n->postset, false) : 0;
}

std::int32_t place_predecessor_number(NET* net, const std::string& place) {
    NET_NODE* n = node_for(net, false, place, "place_predecessor_number");
    return n ? weight_sum(n->preset, true) : 0;
}

std::int32_t trans_predecessor_number(NET* net, const std::string& trans) {
    NET_NODE* n = node_for(net, true, trans, "trans_predecessor_number");
    return n ? weight_sum(n->preset, false) : 0;
}

NameList place_successor_list(NET* net, const std::string& place) {
    NET_NODE* n = node_for(net, false, place, "place_successor_list");
    return n ? neighbour_list(n->postset, true) : nullptr;
}

NameList trans_successor_list(NET* net, const std::string& trans) {
    NET_NODE* n = node_for(net, true, trans, "trans_successor_list");
    return n ? neighbour_list(n->postset, false) : nullptr;
}

NameList place_predecessor_list(NET* net, const std::string& place) {
    NET_NODE* n = node_for(net, false, place, "place_predecessor_list");
    return n ? neighbour_list(n->preset, true) : nullptr;
}

NameList trans_predecessor_list(NET* net, const std::string& trans) {
    NET_NODE* n = node_for(net, true, trans, "trans_predecessor_list");
    return n ? neighbour_list(n->preset, false) : nullptr;
}

// Empty names get a warning. Missing nodes return 0 silently, the same value as when no arc
// exists.
static std::int32_t connection_weight(NET* net, const std::string& place, const std::string& trans, bool pt,
                                      const char* op) {
    if (!net || place.empty() || trans.empty()) return warn(op, "not a net or no P/T name.\n"), 0;
    NET_NODE* p = net->places ? lookup(net, false, place) : nullptr;
    NET_NODE* t = net->transitions ? lookup(net, true, trans) : nullptr;
    if (!p || !t) return 0;
    NET_ARC* a = find_arc(p, t, pt);
    return a ? a->weight : 0;
}

std::int32_t PT_connection(NET* net, const std::string& place, const std::string& trans) {
    return connection_weight(net, place, trans, true, "PT_connection");
}

std::int32_t TP_connection(NET* net, const std::string& place, const std::string& trans) {
    return connection_weight(net, place, trans, false, "TP_connection");
}

// An unknown place warns and reads as 0 tokens, which is indistinguishable from an empty place.
std::int32_t marking(NET* net, const std::string& place) {
    if (!net) return warn("marking", "not a net.\n"), 0;
    NET_NODE* p = checked_place(net, place, "marking");
    return p ? p->marking : 0;
}

// A name counts as used if any place or any transition carries it, and an empty list is not
// searched.
bool name_unused(NET* net, const std::string& name) {
    if (!net) return warn("name_unused", "not a net.\n"), false;
    return !(net->places && lookup(net, false, name)) && !(net->transitions && lookup(net, true, name));
}

// ---------------------------------------------------------------------------
// inserts

NET_NODE* insert_place(NET* net, const std::string& name, std::int32_t tokens) {
    if (!net) return warn("insert_place", "not a net.\n"), nullptr;
    NET_NODE* existing;
    NET_NODE* n = sorted_insert(net, false, name, tokens, existing);
    if (existing) warn("insert_place", "place '%s' already exists.\n", name.c_str());
    return n ? n : existing;
}

NET_NODE* insert_transition(NET* net, const std::string& name) {
    if (!net) return warn("insert_transition", "not a net.\n"), nullptr;
    NET_NODE* existing;
    NET_NODE* n = sorted_insert(net, true, name, 0, existing);
    if (existing) warn("insert_transition", "transition '%s' already exists.\n", name.c_str());
    return n ? n : existing;
}

// Unlike insert_place, the duplicate_policy decides what happens. The cursor always receives the
// node returned.
static NET_NODE* policy_insert(NET* net, bool transitions, const std::string& name, std::int32_t tokens,
                               NET_NODE*& cursor) {
    const char* op = transitions ? "fast_insert_transition" : "fast_insert_place";
    if (!net) return warn(op, "not a net.\n"), nullptr;
    NET_NODE* existing;
    NET_NODE* n = sorted_insert(net, transitions, name, tokens, existing);
    // The cosweep edition warns and returns the existing node whatever duplicate_policy holds.
    if (existing && edition == Edition::Cosweep) {
        // No duplicate policy in this edition: always a warning.
        warn(op, "%s '%s' already exists.\n", transitions ? "transition" : "place", name.c_str());
        n = existing;
    } else if (existing) {
        const char* what = transitions ? "transition" : "place";
        if (duplicate_policy == 1) {
            // Policy 1 flushes stdout so earlier output comes first, then ends the program with
            // status 1.
            std::fflush(stdout);
            std::fprintf(stderr, "ERROR: %s '%s' already exists.\n", what, name.c_str());
            vos::exit_program(1);
        }
        if (duplicate_policy == 2) std::fprintf(stderr, "WARNING: %s '%s' already exists.\n", what, name.c_str());
        n = existing;
    }
    cursor = n;
    return n;
}

NET_NODE* fast_insert_place(NET* net, const std::string& name, std::int32_t tokens, NET_NODE*& cursor) {
    return policy_insert(net, false, name, tokens, cursor);
}

// `aux` is written only to a node this call creates. Newness is decided before the insert, since
// policy_insert returns an existing node the same way as a new one.
NET_NODE* fast_insert_place(NET* net, const std::string& name, std::int32_t tokens, NET_NODE*& cursor,
                            std::uint32_t aux) {
    const bool is_new = net && (net->places == 0 || !lookup(net, false, name));
    NET_NODE* n = policy_insert(net, false, name, tokens, cursor);
    if (n && is_new) n->aux = aux;
    return n;
}

NET_NODE* fast_insert_transition(NET* net, const std::string& name, NET_NODE*& cursor) {
    return policy_insert(net, true, name, 0, cursor);
}

// Weight 0 creates nothing and leaves an existing arc unchanged. An existing arc has its weight
// replaced, not added to. Unknown ends give a single warning naming both.
static NET_ARC* insert_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight,
                           bool pt, const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    NET_NODE* p = net->places ? lookup(net, false, place) : nullptr;
    NET_NODE* t = net->transitions ? lookup(net, true, trans) : nullptr;
    if (!p || !t) {
        warn(op, "place '%s' or transition '%s' does not exist.\n", place.c_str(), trans.c_str());
        return nullptr;
    }
    if (weight == 0) return nullptr;
    if (NET_ARC* a = find_arc(p, t, pt)) {
        a->weight = weight;
        return a;
    }
    return link_arc_sorted(p, t, weight, pt);
}

NET_ARC* insert_PT_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight) {
    return insert_con(net, place, trans, weight, true, "insert_PT_con");
}

NET_ARC* insert_TP_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight) {
    return insert_con(net, place, trans, weight, false, "insert_TP_con");
}

// Two independent inserts, one for each direction. Either is skipped if its weight is 0.
void insert_PTP_con(NET* net, const std::string& place, const std::string& trans, std::int32_t pt_weight,
                    std::int32_t tp_weight) {
    insert_con(net, place, trans, pt_weight, true, "insert_PTP_con");
    insert_con(net, place, trans, tp_weight, false, "insert_PTP_con");
}

// The fast arc inserts: an existing arc gets the new weight (weight 0
// removes it); a new arc of weight 0 is not made.
static NET_ARC* set_arc(NET_NODE* p, NET_NODE* t, std::int32_t weight, bool pt, ArcCursors& cur) {
    // Both end cursors are always written. The arc cursor becomes null when the arc is removed or
    // none was made.
    cur.place = p;
    cur.transition = t;
    NET_ARC* a = find_arc(p, t, pt);
    if (a) {
        if (weight == 0) {
            remove_arc(a, pt);
            a = nullptr;
        } else {
            a->weight = weight;
        }
    } else if (weight != 0) {
        a = link_arc_sorted(p, t, weight, pt);
    }
    cur.arc = a;
    return a;
}

static NET_ARC* fast_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight,
                         ArcCursors& cur, bool pt, const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    // The cursors are only written: the index finds the ends directly, and a
    // cursor may point to a node deleted since.
    NET_NODE* p = net->places ? lookup(net, false, place) : nullptr;
    if (!p) return warn(op, "place '%s' does not exist.\n", place.c_str()), nullptr;
    NET_NODE* t = net->transitions ? lookup(net, true, trans) : nullptr;
    if (!t) return warn(op, "transition '%s' does not exist.\n", trans.c_str()), nullptr;
    return set_arc(p, t, weight, pt, cur);
}

// Ends found by number go through lookup_number, so numbers set directly on nodes are found too.
static NET_ARC* fast_num(NET* net, std::uint32_t place, std::uint32_t trans, std::int32_t weight,
                         ArcCursors& cur, bool pt, const char* op) {
    if (!net) return warn(op, "not a net.\n"), nullptr;
    NET_NODE* p = lookup_number(net, false, place);
    if (!p) return warn(op, "place identifier '%u' does not exist.\n", place), nullptr;
    NET_NODE* t = lookup_number(net, true, trans);
    if (!t) return warn(op, "transition identifier '%u' does not exist.\n", trans), nullptr;
    return set_arc(p, t, weight, pt, cur);
}

NET_ARC* fast_insert_PT_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight,
                            ArcCursors& cur) {
    return fast_con(net, place, trans, weight, cur, true, "fast_insert_PT_con");
}

NET_ARC* fast_insert_TP_con(NET* net, const std::string& place, const std::string& trans, std::int32_t weight,
                            ArcCursors& cur) {
    return fast_con(net, place, trans, weight, cur, false, "fast_insert_TP_con");
}

NET_ARC* fast_insert_PT_num(NET* net, std::uint32_t place, std::uint32_t trans, std::int32_t weight,
                            ArcCursors& cur) {
    return fast_num(net, place, trans, weight, cur, true, "fast_insert_PT_num");
}

NET_ARC* fast_insert_TP_num(NET* net, std::uint32_t place, std::uint32_t trans, std::int32_t weight,
                            ArcCursors& cur) {
    return fast_num(net, place, trans, weight, cur, false, "fast_insert_TP_num");
}

void fast_insert_PTP_con(NET* net, const std::string& place, const std::string& trans, std::int32_t pt_weight,
                         std::int32_t tp_weight, ArcCursors& cur) {
    fast_con(net, place, trans, pt_weight, cur, true, "fast_insert_PTP_con");
    fast_con(net, place, trans, tp_weight, cur, false, "fast_insert_PTP_con");
}

// ---------------------------------------------------------------------------
// unsorted appends, renaming and renumbering

static NET_NODE* append_node(NET* net, bool transitions, const std::string& name, std::int32_t tokens) {
    NET_NODE* node = make_node(transitions, name, tokens);
    link_node(net, transitions, node, nullptr);
    std::uint32_t& count = transitions ? net->transitions : net->places;
    node->number = ++count;
    ListIndex& ix = list_index(net, node);
    index_add_name(ix, node);
    if (ix.numbers_valid && ix.by_number.size() == node->number) ix.by_number.push_back(node);
    list_changed(ix);
    return node;
}

// Appends even when the name is already taken. The name index records a duplicate and keeps the
// earlier node as the entry.
NET_NODE* append_place(NET* net, const std::string& name, std::int32_t tokens) {
    if (!net) return warn("append_place", "not a net.\n"), nullptr;
    return append_node(net, false, name, tokens);
}

NET_NODE* append_transition(NET* net, const std::string& name) {
    if (!net) return warn("append_transition", "not a net.\n"), nullptr;
    return append_node(net, true, name, 0);
}

// Both sides are appended at the ends of their lists, not at name order. Weight 0 makes no arc.
NET_ARC* append_PT_arc(NET* net, NET_NODE* place, NET_NODE* trans, std::int32_t weight) {
    if (!net || !place || !trans) return warn("append_PT_arc", "not a net or no node.\n"), nullptr;
    if (weight == 0) return nullptr;
    NET_ARC* a = new_arc(place, trans, weight);
    append_to(place_list(a, true), a);
    append_to(trans_list(a, true), a);
    return a;
}

// The transition->place arc goes into the place's preset and the transition's postset.
NET_ARC* append_TP_arc(NET* net, NET_NODE* trans, NET_NODE* place, std::int32_t weight) {
    if (!net || !place || !trans) return warn("append_TP_arc", "not a net or no node.\n"), nullptr;
    if (weight == 0) return nullptr;
    NET_ARC* a = new_arc(place, trans, weight);
    append_to(place_list(a, false), a);
    append_to(trans_list(a, false), a);
    return a;
}

// The entry under the old name is removed before the name changes, because index_remove_name finds
// the node by its current name.
void rename_node(NET* net, NET_NODE* node, const std::string& name) {
    if (!net || !node) return warn("rename_node", "not a net or no node.\n");
    ListIndex& ix = list_index(net, node);
    index_remove_name(ix, node);
    node->name = name;
    if (ix.names_valid) {
        auto r = ix.by_name.emplace(node->name, node);
        // With duplicates the first node in list order must win: rebuild later.
        if (!r.second) {
            ++ix.duplicates;
            ix.names_valid = false;
        }
    }
}

// Numbers become 1..n in list order, and the table is rebuilt directly from them, so slot k holds
// the k-th node.
static void renumber_list(ListIndex& ix, NET_NODE* head) {
    ix.by_number.assign(1, nullptr);
    std::uint32_t k = 0;
    for (NET_NODE* n = head; n; n = n->next) {
        n->number = ++k;
        ix.by_number.push_back(n);
    }
    ix.numbers_valid = true;
}

void renumber(NET* net) {
    if (!net) return warn("renumber", "not a net.\n");
    renumber_list(net->index->places, net->first_place);
    renumber_list(net->index->transitions, net->first_transition);
}

// The nodes are made as one array owned by net->node_blocks, and its range is recorded so that
// deletes and the destructor never delete them one by one. The block flag makes check_net skip the
// name-order test. Nodes follow the given order, numbered from count+1.
static std::vector<NET_NODE*> append_block(NET* net, bool transitions, const NameTable& names) {
    std::vector<NET_NODE*> out;
    if (!net || names.empty()) return out;
    std::unique_ptr<NET_NODE[]> block(new NET_NODE[names.size()]);
    NetIndex::Block range{block.get(), names.size()};
    net->node_blocks.push_back(std::move(block));
    net->index->blocks.push_back(range);
    net->flags |= NET_BLOCK_ALLOCATED;
    out.reserve(names.size());
    std::uint32_t& count = transitions ? net->transitions : net->places;
    ListIndex& ix = transitions ? net->index->transitions : net->index->places;
    for (std::size_t k = 0; k < names.size(); ++k) {
        NET_NODE* node = range.begin + k;
        node->name = names[k].str();
        node->node_type = transitions ? 2 : 1;
        link_node(net, transitions, node, nullptr);
        node->number = ++count;
        index_add_name(ix, node);
        out.push_back(node);
    }
    // The number table was not extended for the new nodes, so it is rebuilt on the next number
    // lookup.
    ix.numbers_valid = false;
    list_changed(ix);
    return out;
}

// If the list already has nodes, each name goes through policy_insert in turn. For an empty list
// the names are sorted once, one array holds every distinct name, and the nodes are linked in name
// order.
static std::vector<NET_NODE*> bulk_insert(NET* net, bool transitions, const NameTable& names) {
    std::vector<NET_NODE*> out(names.size(), nullptr);
    if (!net || names.empty()) return out;
    if (list_head(net, transitions)) {
        NET_NODE* cursor = nullptr;
        for (std::size_t k = 0; k < names.size(); ++k) out[k] = policy_insert(net, transitions, names[k].str(), 0, cursor);
        return out;
    }
    const std::vector<std::size_t> order = name_order(names);
    ListIndex& ix = names_of(net, transitions);
    std::vector<std::size_t> duplicates;
    std::uint32_t& count = transitions ? net->transitions : net->places;
    // The new nodes are allocated as one block, released with the net.
    std::size_t distinct = 0;
    // Counts the distinct names in sorted order, where equal names stand together. Example: b, a,
    // b sort to a, b, b, giving 2 distinct names.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (i == 0 || !name_equal(names[order[i - 1]], names[order[i]])) ++distinct;
    std::unique_ptr<NET_NODE[]> block(new NET_NODE[distinct]);
    NetIndex::Block range{block.get(), distinct};
    net->node_blocks.push_back(std::move(block));
    net->index->blocks.push_back(range);
    std::size_t used = 0;
    NET_NODE* last = nullptr;
    for (std::size_t k : order) {
        // Equal names are adjacent in `order`, so comparing with the last node made is enough. The
        // repeat maps to that node.
        if (last && name_equal(last->name, names[k])) {
            out[k] = last;
            duplicates.push_back(k);
            continue;
        }
        last = range.begin + used++;
        last->name = names[k].str();
        last->node_type = transitions ? 2 : 1;
        link_node(net, transitions, last, nullptr);
        // Names arrive in ascending order, so each key belongs at the end of the map.
        ix.by_name.emplace_hint(ix.by_name.end(), last->name, last);
        ++count;
        out[k] = last;
    }
    list_changed(ix);
    // Duplicates are reported in the order given, as one insert after the
    // other would report them.
    std::sort(duplicates.begin(), duplicates.end());
    for (std::size_t k : duplicates) {
        NET_NODE* cursor = nullptr;
        policy_insert(net, transitions, names[k].str(), 0, cursor);
    }
    return out;
}

// With a null net the result still has one null entry per name, so callers can index it as usual.
std::vector<NET_NODE*> fast_insert_places(NET* net, const NameTable& names) {
    if (!net) return warn("fast_insert_places", "not a net.\n"), std::vector<NET_NODE*>(names.size(), nullptr);
    return bulk_insert(net, false, names);
}

std::vector<NET_NODE*> fast_insert_transitions(NET* net, const NameTable& names) {
    if (!net) return warn("fast_insert_transitions", "not a net.\n"), std::vector<NET_NODE*>(names.size(), nullptr);
    return bulk_insert(net, true, names);
}

std::vector<NET_NODE*> append_place_block(NET* net, const NameTable& names) {
    return append_block(net, false, names);
}

std::vector<NET_NODE*> append_transition_block(NET* net, const NameTable& names) {
    return append_block(net, true, names);
}

// Records whose place or transition is null are skipped. The sort groups specs by list and pair,
// with the last one given last. Only that last spec of each pair and direction is used: it updates
// or removes an existing arc, or makes a new one unless its weight is 0.
void insert_arcs(NET* net, std::vector<NewArc>& arcs) {
    if (!net) return warn("insert_arcs", "not a net.\n");
    // Compact records, sorted by list: node, direction, other end.  Names are
    // compared only inside the (small) group of one list.
    struct Item {
        NET_NODE* node;    // the end whose list is being built
        NET_NODE* other;
        std::size_t index;
        bool pt;
    };
    // Pointers are compared with std::less for a total order. Pointer order only groups the items;
    // name order inside each group comes later.
    auto by_list = [](const Item& a, const Item& b) {
        if (a.node != b.node) return std::less<NET_NODE*>()(a.node, b.node);
        if (a.pt != b.pt) return a.pt < b.pt;
        if (a.other != b.other) return std::less<NET_NODE*>()(a.other, b.other);
        return a.index < b.index;
    };
    auto sort_groups_by_name = [](std::vector<Item>& items) {
        std::size_t i = 0;
        while (i < items.size()) {
            std::size_t j = i + 1;
            while (j < items.size() && items[j].node == items[i].node && items[j].pt == items[i].pt) ++j;
            if (j - i > 1)
                std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                                 items.begin() + static_cast<std::ptrdiff_t>(j),
                                 [](const Item& a, const Item& b) { return name_less(a.other->name, b.other->name); });
            i = j;
        }
    };
    std::vector<Item> items;
    items.reserve(arcs.size());
    for (std::size_t k = 0; k < arcs.size(); ++k)
        if (arcs[k].place && arcs[k].transition)
            items.push_back({arcs[k].place, arcs[k].transition, k, arcs[k].place_to_transition});
    std::sort(items.begin(), items.end(), by_list);
    // The last entry for each pair of ends and direction decides.
    std::vector<Item> place_side;
    place_side.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Skips an item when the next one has the same node, direction and other end, so the spec
        // given last for that pair wins.
        if (i + 1 < items.size() && items[i + 1].node == items[i].node && items[i + 1].pt == items[i].pt &&
            items[i + 1].other == items[i].other)
            continue;
        NewArc& spec = arcs[items[i].index];
        bool pt = items[i].pt;
        // An arc that was there before the call: as the fast inserts.
        if (NET_ARC* old = find_arc(spec.place, spec.transition, pt)) {
            if (spec.weight == 0) {
                remove_arc(old, pt);
            } else {
                old->weight = spec.weight;
                old->extras = std::move(spec.extras);
            }
            continue;
        }
        if (spec.weight != 0) place_side.push_back(items[i]);
    }
    // Swapping with an empty vector frees the memory of `items` before the arcs are made.
    std::vector<Item>().swap(items);
    sort_groups_by_name(place_side);
    // A list that was empty takes its group by appending, any other gets each
    // arc at its sorted position.
    auto link_groups = [](const std::vector<Item>& group_items, const std::vector<NET_ARC*>& made, bool places) {
        std::size_t i = 0;
        while (i < group_items.size()) {
            std::size_t j = i + 1;
            while (j < group_items.size() && group_items[j].node == group_items[i].node &&
                   group_items[j].pt == group_items[i].pt)
                ++j;
            bool pt = group_items[i].pt;
            Side first = places ? place_list(made[i], pt) : trans_list(made[i], pt);
            bool was_empty = first.head == nullptr;
            for (std::size_t k = i; k < j; ++k) {
                Side side = places ? place_list(made[k], pt) : trans_list(made[k], pt);
                if (was_empty) append_to(side, made[k]);
                else link_sorted(side, made[k]);
            }
            i = j;
        }
    };
    std::vector<NET_ARC*> made(place_side.size());
    for (std::size_t k = 0; k < place_side.size(); ++k) {
        NewArc& spec = arcs[place_side[k].index];
        made[k] = new_arc(spec.place, spec.transition, spec.weight);
        made[k]->extras = std::move(spec.extras);
        // From here on, `index` refers to `made`, not to `arcs`.
        place_side[k].index = k;   // now: the arc made
    }
    link_groups(place_side, made, true);
    // Transition side.
    std::vector<Item> trans_side;
    trans_side.reserve(place_side.size());
    // Swaps the ends, so the transition becomes the node whose list is built. The same sort and
    // group-by-name then order the arcs by place name.
    for (const Item& it : place_side) trans_side.push_back({it.other, it.node, it.index, it.pt});
    std::vector<Item>().swap(place_side);
    std::sort(trans_side.begin(), trans_side.end(), by_list);
    sort_groups_by_name(trans_side);
    std::vector<NET_ARC*> made_t(trans_side.size());
    // Looks up each item's arc through the retargeted index, so made_t lines up with the sorted
    // trans_side.
    for (std::size_t k = 0; k < trans_side.size(); ++k) made_t[k] = made[trans_side[k].index];
    link_groups(trans_side, made_t, false);
}

// ---------------------------------------------------------------------------
// deletes

int delete_place(NET* net, const std::string& name) {
    // Returns 0 only for a null net or an empty name. A place that is not found warns but still
    // returns 1.
    if (!net || name.empty()) return warn("delete_place", "not a net or no place.\n"), 0;
    NET_NODE* p = net->places ? lookup(net, false, name) : nullptr;
    if (!p) return warn("delete_place", "place '%s' does not exist.\n", name.c_str()), 1;
    delete_node(net, p);
    return 1;
}

int delete_transition(NET* net, const std::string& name) {
    if (!net || name.empty()) return warn("delete_transition", "not a net or no transition.\n"), 0;
    NET_NODE* t = net->transitions ? lookup(net, true, name) : nullptr;
    if (!t) return warn("delete_transition", "transition '%s' does not exist.\n", name.c_str()), 1;
    delete_node(net, t);
    return 1;
}

// The node must have type 1. The node after it in the list is returned, so callers can delete
// while walking.
NET_NODE* delete_place_node(NET* net, NET_NODE* node) {
    if (!net || !node || node->node_type != 1)
        return warn("delete_place_node", "not a net or no place.\n"), nullptr;
    return delete_node(net, node);
}

NET_NODE* delete_transition_node(NET* net, NET_NODE* node) {
    if (!net || !node || node->node_type != 2)
        return warn("delete_transition_node", "not a net or no transition.\n"), nullptr;
    return delete_node(net, node);
}

int delete_P_to_T_con_node(NET* net, NET_ARC* arc) {
    if (!net) return warn("delete_P_to_T_con_node", "not a net.\n"), 0;
    if (!arc) return warn("delete_P_to_T_con_node", "not a net or no node.\n"), 0;
    // The arc is treated as place->transition: it is unlinked from its place's postset and its
    // transition's preset.
    remove_arc(arc, true);
    return 1;
}

int delete_T_to_P_con_node(NET* net, NET_ARC* arc) {
    if (!net) return warn("delete_T_to_P_con_node", "not a net.\n"), 0;
    if (!arc) return warn("delete_T_to_P_con_node", "not a net or no node.\n"), 0;
    remove_arc(arc, false);
    return 1;
}

// Each lowers the weight of the arc of the other direction by one (so the
// callers have always used them); an arc that reaches weight 0 is removed.
int delete_P_to_T_connection(NET* net, const std::string& place, const std::string& trans) {
    if (!net || place.empty() || trans.empty())
        return warn("delete_P_to_T_connection", "not a net or no P/T.\n"), 0;
    // Example: an arc of weight 2 drops to 1 and stays, while an arc of weight 1 is removed. The
    // function returns 1 whether or not an arc was found.
    NET_ARC* a = find_TP_connection(net, place, trans);
    if (a && --a->weight <= 0) remove_arc(a, false);
    return 1;
}

int delete_T_to_P_connection(NET* net, const std::string& place, const std::string& trans) {
    if (!net || place.empty() || trans.empty())
        return warn("delete_T_to_P_connection", "not a net or no P/T.\n"), 0;
    NET_ARC* a = find_PT_connection(net, place, trans);
    if (a && --a->weight <= 0) remove_arc(a, true);
    return 1;
}

// ---------------------------------------------------------------------------
// markings

int change_place_marking(NET* net, const std::string& place, std::int32_t tokens) {
    if (!net || place.empty()) return warn("change_place_marking", "not a net or no place.\n"), 0;
    NET_NODE* p = net->places ? lookup(net, false, place) : nullptr;
    if (!p) return warn("change_place_marking", "place '%s' does not exist.\n", place.c_str()), 0;
    // The token count is stored as given, without a range check.
    p->marking = tokens;
    return 1;
}

// One cell per place in list order, holding the place's name cut to kNameLimit bytes and its
// marking. The chain belongs to the caller.
NameList copy_start_marking(NET* net) {
    if (!net) return warn("copy_start_marking", "not a net.\n"), nullptr;
    if (!net->first_place) return warn("copy_start_marking", "net without places.\n"), nullptr;
    NameList head;
    NameCell* tail = nullptr;
    for (NET_NODE* p = net->first_place; p; p = p->next) {
        NameList c = make_cell(p->name, p->marking);
        NameCell* raw = c.get();
        if (tail) tail->next = std::move(c); else head = std::move(c);
        tail = raw;
    }
    return head;
}

int change_start_marking(NET* net, const NameList& list) {
    if (!net) return warn("change_start_marking", "not a net.\n"), 0;
    if (!list) return 0;
    // The list must hold exactly one cell per place, and an empty list changes nothing.
    if (chain_length(list) != net->places) {
        warn("change_start_marking", "marking list does not fit to the number of places.\n");
        return 0;
    }
    // A cell holds the first kNameLimit characters of its place's name, so a
    // cell of that length stands for every place whose name begins with it;
    // such cells take those places in list order, as copy_start_marking
    // wrote them.
    std::unordered_map<std::string, std::vector<NET_NODE*>> by_prefix;
    for (const NameCell* c = list.get(); c; c = c->next.get())
        if (c->name.size() >= kNameLimit) by_prefix.emplace(c->name.substr(0, kNameLimit), std::vector<NET_NODE*>());
    // The places are collected from last to first, so pop_back hands them out in list order.
    // Example: P1 before P2, sharing the first 200 bytes, gives [P2, P1], and the first such cell
    // takes P1.
    if (!by_prefix.empty())
        for (NET_NODE* p = net->last_place; p; p = p->prev)
            if (p->name.size() >= kNameLimit) {
                auto it = by_prefix.find(p->name.substr(0, kNameLimit));
                if (it != by_prefix.end()) it->second.push_back(p);  // last place first: taken from the back
            }
    // Every cell finds its place before any marking changes: a list that
    // fails changes nothing.
    std::vector<std::pair<NET_NODE*, std::int32_t>> changes;
    int result = 1;
    for (const NameCell* c = list.get(); c; c = c->next.get()) {
        NET_NODE* p = nullptr;
        if (c->name.size() >= kNameLimit) {
            std::vector<NET_NODE*>& candidates = by_prefix[c->name.substr(0, kNameLimit)];
            if (!candidates.empty()) p = candidates.back(), candidates.pop_back();
        } else {
            // Shorter names were stored whole, so an exact lookup finds their place.
            p = lookup(net, false, c->name);
        }
        if (p) {
            changes.emplace_back(p, c->tokens);
        } else {
            warn("change_start_marking", "number of marks of place '%s' has not been changed.\n", c->name.c_str());
            result = 0;
        }
    }
    // The changes are applied only when every cell found its place.
    if (result)
        for (const auto& [p, tokens] : changes) p->marking = tokens;
    return result;
}

// Prints the token counts in list order, as in "(1, 0, 2)".
void show_marking(const NameList& list) {
    if (!list) return warn("show_marking", "not a marking.\n");
    std::printf("(");
    for (const NameCell* c = list.get(); c; c = c->next.get())
        std::printf(c->next ? "%d, " : "%d)\n", c->tokens);
}

// Prints the names in list order, as in "{a, b}". An empty list prints "{}".
void print_name_list(const NameList& list) {
    std::printf("{");
    for (const NameCell* c = list.get(); c; c = c->next.get())
        std::printf(c->next ? "%s, " : "%s", c->name.c_str());
    std::printf("}\n");
}

std::size_t chain_length(const NameList& list) {
    std::size_t n = 0;
    for (const NameCell* c = list.get(); c; c = c->next.get()) ++n;
    return n;
}

// Resetting the head runs the NameCell destructor, which frees the whole chain iteratively.
void free_chain(NameList& list) { list.reset(); }

}  // namespace netlib
