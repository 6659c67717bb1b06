// The graph store of the engine main: new file sets, nodes found by their
// contents, arrows, the records of expanded and terminal nodes, the erasure
// of the newest nodes, the node stack of the sleep-set generation and the
// hash.
//
// The hash has a fixed number of slots (header word 13); a node's slot is
// the FNV-1a hash of its contents, and the slot holds the root of a binary
// search tree of the nodes of that slot, linked through the left-child and
// right-child words of the node records and ordered by contents (length
// first, then bytes).  A node is inserted as a leaf, so every node of the
// subtree below a node came after it: erasing all nodes from some address
// on only cuts links from older nodes.
//
// The hash file holds the slot roots and the sleep sets stored with the
// expanded nodes; both are needed only while the generation is unfinished.
//
// A new node whose slot's tree is empty is linked later: the nodes of such
// a slot wait in a chain, newest first, through their left-child words,
// until the files must show the trees (a flush, the closing of the graph);
// then they are linked slot by slot.  Until the first trees are built, the
// new nodes wait without a chain (all nodes wait then), their slots in
// their left-child words, and a bit per slot tells which slots have more
// than one: in one pass over the nodes, a node alone in its slot becomes
// its root, and the nodes of the other slots are grouped by slot and
// linked.  A tree built by inserting leaves one after the other is the
// tree of its nodes ordered by contents in which each node's parent is the
// later of its two nearest neighbours in that order that came before it;
// so a slot's waiting nodes, sorted by contents, get the same links in one
// pass over a stack, without a walk from the root per node (a slot of a
// few nodes in the memory copy takes them by insertion).  The roots of the
// slots go to the hash only when it stays (a flush, an unfinished graph
// closed).  A slot whose tree has nodes takes a new node at once.
//
// The trees decide where a new node is linked; a node that exists already
// is found through an index of the nodes by contents kept beside them in
// memory (an open-addressing table that grows with the graph), so that the
// search of an old node costs one probe of the table and one comparison
// whatever the number of nodes per slot.  The index is built from the
// node records when a continued graph stores its first node.
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "alloc.h"
#include "blockcache.h"
#include "fileaux.h"
#include "internal.h"
#include "plainnet.h"

namespace {

using engine::GetWord;
using engine::kAddrs;
using engine::kArrows;
using engine::kNodes;
using engine::kStack;

void* KeepSlot(void* element) { return element; }
void DropSlot(void*) {}
const TOOLS hashTools = {KeepSlot, DropSlot};

// The sleep sets stored with expanded nodes, per hash.
using SleepTable = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// The index of the nodes by contents: per entry the 32-bit hash of the
// contents (the upper word, whose low bits give the entry's home) and the
// node address (the lower word; 0 is no node: addresses start at 84).
// Linear probing, at most three quarters full: the entries passed on the
// way to the wanted one are told apart by their hashes without a read of
// their nodes, and mostly lie in the same cache line, so a fuller table
// costs few instructions more and takes less memory, fewer cache lines
// and fewer pages than a half-full one.
//
// An index larger than the processor's caches costs a wait for memory at
// each search.  But the nodes that a generation finds again are nearly all
// among those it stored last (in a breadth-first generation, among the
// newest few ten thousand), so a large index keeps the entries of the
// newest nodes beside it in a table small enough to stay in the cache, in
// sets of four by their hashes (a new node pushes the oldest of its set
// out): a search asks that table first, and the index only when the set
// does not hold the node searched for.
std::size_t newestFrom = std::size_t{1} << 20;  // the index entries from which it does

struct NodeIndex {
    engine::ZeroTable<uint64_t> entries;
    std::size_t count = 0;
    bool built = false;
    engine::ZeroTable<uint64_t> newest;  // empty while the index is small

    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kNewest = std::size_t{1} << 13;  // entries
    // The set of the newest nodes that a node of this hash belongs to,
    // newest first.
    uint64_t* SetOf(uint32_t hash) { return &newest[(hash & (kNewest / kWays - 1)) * kWays]; }
    const uint64_t* SetOf(uint32_t hash) const { return &newest[(hash & (kNewest / kWays - 1)) * kWays]; }
    // The newest node of the hash that the newest nodes hold, or 0.
    uint32_t NewestNode(uint32_t hash) const {
        if (newest.empty())
            return 0;
        const uint64_t* set = SetOf(hash);
        for (std::size_t k = 0; k < kWays; ++k)
            if (static_cast<uint32_t>(set[k] >> 32) == hash && set[k] != 0)
                return static_cast<uint32_t>(set[k]);
        return 0;
    }
    // An entry put into the index.
    void NoteNewest(uint64_t entry) {
        if (newest.empty() && entries.size() >= newestFrom)
            newest = engine::ZeroTable<uint64_t>(kNewest);
        if (newest.empty())
            return;
        uint64_t* set = SetOf(static_cast<uint32_t>(entry >> 32));
        for (std::size_t k = kWays - 1; k > 0; --k)
            set[k] = set[k - 1];
        set[0] = entry;
    }
    // An entry taken out of the index.
    void ForgetNewest(uint64_t entry) {
        if (newest.empty())
            return;
        uint64_t* set = SetOf(static_cast<uint32_t>(entry >> 32));
        for (std::size_t k = 0; k < kWays; ++k)
            if (set[k] == entry)
                set[k] = 0;
    }
};

// The roots of the slots' trees (0: an empty slot).  A graph of few nodes
// uses few of the slots: the roots of the used slots are kept in a small
// open-addressing table, until a table with a word for every slot takes
// less room than it would.
class SlotRoots {
public:
    explicit SlotRoots(uint32_t slots = 1) : slots_(slots) {}

    uint32_t Get(uint32_t slot) const {
        if (!dense_.empty())
            return dense_[slot];
        if (sparse_.empty())
            return 0;
        const std::size_t mask = sparse_.size() - 1;
        const uint64_t key = static_cast<uint64_t>(slot) + 1;
        for (std::size_t i = Home(slot, mask);; i = (i + 1) & mask) {
            uint64_t entry = sparse_[i];
            if (entry == 0)
                return 0;
            if (entry >> 32 == key)
                return static_cast<uint32_t>(entry);
        }
    }

    void Put(uint32_t slot, uint32_t root) {
        if (!dense_.empty()) {
            dense_[slot] = root;
            return;
        }
        const uint64_t key = static_cast<uint64_t>(slot) + 1;
        if (!sparse_.empty()) {
            const std::size_t mask = sparse_.size() - 1;
            for (std::size_t i = Home(slot, mask); sparse_[i] != 0; i = (i + 1) & mask)
                if (sparse_[i] >> 32 == key) {
                    // An emptied slot keeps its entry (with the root 0).
                    sparse_[i] = key << 32 | root;
                    return;
                }
        }
        if (root == 0)
            return;
        if (2 * (used_ + 1) > sparse_.size()) {
            std::size_t size = std::max<std::size_t>(64, 2 * sparse_.size());
            std::vector<uint64_t> old;
            old.swap(sparse_);
            if (8 * size >= 4UL * slots_) {
                dense_.assign(slots_, 0);
                for (uint64_t entry : old)
                    if (entry != 0)
                        dense_[(entry >> 32) - 1] = static_cast<uint32_t>(entry);
                dense_[slot] = root;
                return;
            }
            sparse_.assign(size, 0);
            for (uint64_t entry : old)
                if (entry != 0)
                    Insert(entry);
        }
        Insert(key << 32 | root);
        ++used_;
    }

    // Whether no slot ever had a root.
    bool Unused() const { return dense_.empty() && used_ == 0; }

    // Calls visit(slot, root) for every slot that has a root, by rising
    // slot when the roots are a plain array.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (std::size_t slot = 0; slot < dense_.size(); ++slot)
            if (dense_[slot] != 0)
                visit(static_cast<uint32_t>(slot), dense_[slot]);
        for (uint64_t entry : sparse_)
            if (static_cast<uint32_t>(entry) != 0)
                visit(static_cast<uint32_t>((entry >> 32) - 1), static_cast<uint32_t>(entry));
    }

private:
    static std::size_t Home(uint32_t slot, std::size_t mask) {
        return static_cast<std::size_t>((slot * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }
    void Insert(uint64_t entry) {
        const std::size_t mask = sparse_.size() - 1;
        std::size_t i = Home(static_cast<uint32_t>((entry >> 32) - 1), mask);
        while (sparse_[i] != 0)
            i = (i + 1) & mask;
        sparse_[i] = entry;
    }

    uint32_t slots_;
    std::vector<uint32_t> dense_;   // by slot
    std::vector<uint64_t> sparse_;  // (slot + 1) << 32 | root; 0 is no entry
    std::size_t used_ = 0;          // entries of sparse_
};

// What the store keeps beside each hash: the hash itself is a handle whose
// own slots stay unused.
struct HashExtras {
    SlotRoots roots;
    SleepTable sleeps;
    NodeIndex index;
    // Per slot whose tree is empty, the newest of the nodes that wait for
    // their links (0: none); each names the one before it in its
    // left-child word.
    SlotRoots waiting;
    // A bit per slot whose chain had more than one node: a slot of a single
    // waiting node gets it as its root without a read of its record.
    std::vector<uint64_t> longChains;
    // Before the first trees: a bit per slot that a node has, a bit per
    // slot that a further node came to, and how many further nodes came.
    // The nodes of the other slots are each alone in their slot and become
    // its root.
    std::vector<uint64_t> earlySeen;
    std::vector<uint64_t> earlyShared;
    std::size_t earlyRepeats = 0;
};

void NoteEarly(HashExtras& extras, uint32_t slot, uint32_t slots) {
    if (extras.earlySeen.empty())
        extras.earlySeen.assign(slots / 64 + 1, 0);
    uint64_t& bits = extras.earlySeen[slot / 64];
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (bits & bit) {
        if (extras.earlyShared.empty())
            extras.earlyShared.assign(slots / 64 + 1, 0);
        extras.earlyShared[slot / 64] |= bit;
        ++extras.earlyRepeats;
    }
    bits |= bit;
}

void NoteLongChain(HashExtras& extras, uint32_t slot, uint32_t slots) {
    if (extras.longChains.empty())
        extras.longChains.assign(slots / 64 + 1, 0);
    extras.longChains[slot / 64] |= uint64_t{1} << (slot % 64);
}
std::map<const RADIX*, HashExtras> hashExtras;
const RADIX* lastHash = nullptr;
HashExtras* lastExtras = nullptr;

HashExtras& FindExtras(const RADIX* hash) {
    lastExtras = &hashExtras[hash];
    lastHash = hash;
    return *lastExtras;
}

inline HashExtras& ExtrasOf(const RADIX* hash) {
    if (hash == lastHash && lastExtras != nullptr)
        return *lastExtras;
    return FindExtras(hash);
}

inline uint64_t Rotl(uint64_t x, unsigned r) { return x << r | x >> (64 - r); }

uint32_t ContentsHash(const unsigned char* contents, unsigned long length) {
    // Two words at a time in two independent lanes, each word multiplied in
    // and its well-mixed high bits rotated down for the next one.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length, other = 0xC2B2AE3D27D4EB4Full;
    unsigned long k = 0;
    for (; k + 16 <= length; k += 16) {
        uint64_t first, second;
        std::memcpy(&first, contents + k, 8);
        std::memcpy(&second, contents + k + 8, 8);
        h = Rotl((h ^ first) * 0xFF51AFD7ED558CCDull, 31);
        other = Rotl((other ^ second) * 0xC4CEB9FE1A85EC53ull, 29);
    }
    h ^= Rotl(other, 32);
    if (k + 8 <= length) {
        uint64_t word;
        std::memcpy(&word, contents + k, 8);
        h = Rotl((h ^ word) * 0xFF51AFD7ED558CCDull, 31);
        k += 8;
    }
    uint64_t tail = 0;
    if (length > k) {
        if (length >= 8) {
            // The last eight bytes, shifted down to the ones not hashed yet.
            std::memcpy(&tail, contents + length - 8, 8);
            tail >>= 8 * (8 - (length - k));
        } else {
            std::memcpy(&tail, contents + k, length - k);
        }
    }
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

uint32_t Slot(const GRAPH* graph, const unsigned char* contents, unsigned long length) {
    constexpr uint32_t kPrime = 16777619u;
    uint32_t h = 2166136261u;
    unsigned long k = 0;
    for (; k + 4 <= length; k += 4) {
        h = (h ^ contents[k]) * kPrime;
        h = (h ^ contents[k + 1]) * kPrime;
        h = (h ^ contents[k + 2]) * kPrime;
        h = (h ^ contents[k + 3]) * kPrime;
    }
    for (; k < length; ++k)
        h = (h ^ contents[k]) * kPrime;
    uint32_t size = graph->glob[GW_HASHSIZE];
    return size > 1 ? h % size : 0;
}

uint32_t Root(GRAPH* graph, uint32_t slot) {
    uint32_t value = ExtrasOf(graph->hash).roots.Get(slot);
    return value == 0 ? TULM_NONE : value;
}

void SetRoot(GRAPH* graph, uint32_t slot, uint32_t node) {
    ExtrasOf(graph->hash).roots.Put(slot, node == TULM_NONE ? 0 : node);
}

// A node record as the tree search sees it.
struct NodeView {
    uint32_t left, right, length;
    uint32_t predecessor;  // the last arrow that enters the node
    const unsigned char* contents;
};

std::vector<unsigned char> scratch;
// The contents of the first of two nodes compared, while the second is read.
std::vector<unsigned char> scratchContents;

// A record's fixed words followed by its contents or label, in the bytes
// of the file: written with one write.
std::vector<unsigned char> recordBytes;

// Copies n bytes; the few bytes of an arrow label without a call.
inline void CopyBytes(unsigned char* to, const unsigned char* from, unsigned long n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, last;
        std::memcpy(&head, from, 8);
        std::memcpy(&last, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &last, 8);
    } else if (n >= 4) {
        uint32_t head, last;
        std::memcpy(&head, from, 4);
        std::memcpy(&last, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &last, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Lays a record out at p: its fixed words, then its contents or label.
inline void FillRecord(unsigned char* p, const uint32_t* words, unsigned count, const unsigned char* tail,
                       unsigned long length) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The words are in the files' byte order already: the usual record
    // sizes are copied whole.
    switch (count) {
    case 5:
        std::memcpy(p, words, 20);
        break;
    case 6:
        std::memcpy(p, words, 24);
        break;
    case 7:
        std::memcpy(p, words, 28);
        break;
    case 8:
        std::memcpy(p, words, 32);
        break;
    case 9:
        std::memcpy(p, words, 36);
        break;
    default:
        for (unsigned k = 0; k < count; ++k)
            engine::PutWord(p + 4 * k, words[k]);
    }
#else
    for (unsigned k = 0; k < count; ++k)
        engine::PutWord(p + 4 * k, words[k]);
#endif
    CopyBytes(p + 4UL * count, tail, length);
}

const unsigned char* Record(const uint32_t* words, unsigned count, const unsigned char* tail, unsigned long length) {
    const unsigned long bytes = 4UL * count + length;
    if (recordBytes.size() < bytes)
        recordBytes.resize(std::max<unsigned long>(bytes, 2 * recordBytes.size()));
    unsigned char* p = recordBytes.data();
    FillRecord(p, words, count, tail, length);
    return p;
}

// Appends a record at pos of a graph file: laid out in place where the file
// has room for it, else through a buffer and Write.
void PutRecord(GRAPH* graph, engine::GraphFile which, unsigned long pos, const uint32_t* words, unsigned count,
               const unsigned char* tail, unsigned long length) {
    const unsigned long bytes = 4UL * count + length;
    if (unsigned char* p = engine::Append(graph, which, pos, bytes))
        FillRecord(p, words, count, tail, length);
    else
        engine::Write(graph, which, pos, Record(words, count, tail, length), bytes);
}

// The nodes file's block cache of the graph whose records were read last,
// looked up again only when the caches change: a node found through the
// index is read from its cached block without the way through the files.
struct NodeCache {
    const GRAPH* graph = nullptr;
    unsigned long epoch = 0;
    engine::BlockCache* cache = nullptr;
};
NodeCache nodeCache;

// The nodes file's block cache as remembered for the graph, or null when
// it was remembered for another graph or before the caches changed.
inline engine::BlockCache* KnownNodeCache(const GRAPH* graph) {
    return nodeCache.graph == graph && nodeCache.epoch == engine::directEpoch ? nodeCache.cache : nullptr;
}

// The cnt bytes of the nodes file at pos in memory, or null.
inline const unsigned char* NodeBytes(GRAPH* graph, unsigned long pos, unsigned long cnt) {
    if (const unsigned char* p = engine::InCopy(graph, kNodes, pos, cnt))
        return p;
    if (nodeCache.graph != graph || nodeCache.epoch != engine::directEpoch || nodeCache.cache == nullptr) {
        nodeCache.cache = engine::DirectCache(graph, kNodes);
        nodeCache.graph = graph;
        nodeCache.epoch = engine::directEpoch;
    }
    if (nodeCache.cache != nullptr)
        if (const unsigned char* p = nodeCache.cache->CachedSpan(pos, cnt))
            return p;
    return engine::Peek(graph, kNodes, pos, cnt);
}

// A word of the nodes file, read or written in place where it lies in
// memory.
inline uint32_t NodeWord(GRAPH* graph, unsigned long pos) {
    if (const unsigned char* p = NodeBytes(graph, pos, 4))
        return GetWord(p);
    return engine::ReadWord(graph, kNodes, pos);
}
inline void SetNodeWord(GRAPH* graph, unsigned long pos, uint32_t word) {
    unsigned char* p = engine::InCopy(graph, kNodes, pos, 4);
    if (p == nullptr)
        if (engine::BlockCache* cache = KnownNodeCache(graph))
            p = cache->CachedWritableSpan(pos, 4);
    if (p != nullptr)
        engine::PutWord(p, word);
    else
        engine::WriteWord(graph, kNodes, pos, word);
}

// Writes a word of the nodes file and returns the word it replaces, in
// place where it lies in memory.
inline uint32_t ExchangeNodeWord(GRAPH* graph, unsigned long pos, uint32_t word) {
    unsigned char* p = engine::InCopy(graph, kNodes, pos, 4);
    if (p == nullptr)
        if (engine::BlockCache* cache = KnownNodeCache(graph))
            p = cache->CachedWritableSpan(pos, 4);
    if (p == nullptr)
        return engine::ExchangeWord(graph, kNodes, pos, word);
    const uint32_t old = GetWord(p);
    engine::PutWord(p, word);
    return old;
}

NodeView View(GRAPH* graph, uint32_t node) {
    unsigned fields = graph->num_node_fields;
    const unsigned char* rec = NodeBytes(graph, node, 4UL * fields);
    if (rec == nullptr) {
        scratch.resize(4UL * fields);
        engine::Read(graph, kNodes, node, scratch.data(), 4UL * fields);
        rec = scratch.data();
    }
    NodeView view;
    view.left = GetWord(rec + 4 * graph->left_child_pos);
    view.right = GetWord(rec + 4 * graph->right_child_pos);
    view.length = GetWord(rec + 4 * graph->datalen_pos);
    view.predecessor = GetWord(rec + 4 * graph->predecessors_pos);
    unsigned long at = node + 4UL * fields;
    view.contents = NodeBytes(graph, at, view.length);
    if (view.contents == nullptr) {
        scratch.resize(view.length + 1UL);
        engine::Read(graph, kNodes, at, scratch.data(), view.length);
        view.contents = scratch.data();
    }
    return view;
}

int Compare(const unsigned char* a, unsigned long aLength, const NodeView& b) {
    if (aLength != b.length)
        return aLength < b.length ? -1 : 1;
    return aLength == 0 ? 0 : std::memcmp(a, b.contents, aLength);
}

// The search of one slot's tree: the node of these contents (or
// 0xFFFFFFFF), and where its link is or would be: *parent (0xFFFFFFFF for
// the slot root) and *right.
uint32_t Search(GRAPH* graph, uint32_t slot, const unsigned char* contents, unsigned long length, uint32_t* parent,
                bool* right) {
    *parent = TULM_NONE;
    *right = false;
    uint32_t node = Root(graph, slot);
    uint32_t above = 0;
    while (node != TULM_NONE) {
        // Every node lies behind the node it hangs from: damaged links of a
        // continued graph end the run instead of a search in circles.
        if (node < GPH_HEADER_BYTES || node <= above || node >= graph->glob[GW_NODESEND])
            engine::Stop(4, "\nThe files of graph %s are damaged: a link of its hash leads to %lu\n", graph->name,
                         static_cast<unsigned long>(node));
        above = node;
        NodeView view = View(graph, node);
        int c = Compare(contents, length, view);
        if (c == 0)
            return node;
        *parent = node;
        *right = c > 0;
        node = *right ? view.right : view.left;
    }
    return TULM_NONE;
}

void Link(GRAPH* graph, uint32_t slot, uint32_t parent, bool right, uint32_t node) {
    if (parent == TULM_NONE) {
        SetRoot(graph, slot, node);
        return;
    }
    unsigned pos = right ? graph->right_child_pos : graph->left_child_pos;
    engine::WriteWord(graph, kNodes, parent + 4UL * pos, node);
    engine::Invalidate(graph);
}

unsigned long Word(GRAPH* graph, uint32_t node, unsigned pos) {
    return engine::ReadWord(graph, kNodes, node + 4UL * pos);
}

void SetWord(GRAPH* graph, uint32_t node, unsigned pos, uint32_t word) {
    engine::WriteWord(graph, kNodes, node + 4UL * pos, word);
    engine::Invalidate(graph);
}

void CheckNode(const GRAPH* graph, unsigned long node, const char* who) {
    if (node < GPH_HEADER_BYTES || node >= graph->glob[GW_NODESEND])
        engine::Fail("\nIllegal node address for %s: %lu\n", who, node);
}

// The length of a new node: the header keeps the greatest, the buffer
// needed to continue and the room of the record cache follow it.
void NoteLength(GRAPH* graph, unsigned long length) {
    uint32_t* g = graph->glob;
    if (length > g[GW_MAXLEN]) {
        g[GW_MAXLEN] = static_cast<uint32_t>(length);
        graph->latest_contents = static_cast<unsigned char*>(Reallocate(graph->latest_contents, length + 1));
    }
    if (length + 1 > g[GW_BUFSIZE])
        g[GW_BUFSIZE] = static_cast<uint32_t>(length + 1);
}

SleepTable& SleepsOf(GRAPH* graph) { return ExtrasOf(graph->hash).sleeps; }

// ---- the index of the nodes by contents ----

// Puts an entry (hash << 32 | node) at the first empty place from its home.
inline void PlaceEntry(engine::ZeroTable<uint64_t>& entries, uint64_t entry) {
    const std::size_t mask = entries.size() - 1;
    std::size_t i = (entry >> 32) & mask;
    while (entries[i] != 0)
        i = (i + 1) & mask;
    entries[i] = entry;
}

// Doubles the table in its own memory: the entries move to their homes in
// the larger table without a second table.  The entries that wait at the
// start of the table for the end of a run of entries that passes its end
// are taken out first; then, from the first empty entry on, each entry is
// taken out and put back where a search from its new home finds room.  An
// entry whose home stays never moves past its old place (that place is
// empty when it is put back), so no entry is put behind one that is taken
// out later: every search still passes only entries between its home and
// the wanted one.  Last the waiting ones are put back.
void RehashInPlace(engine::ZeroTable<uint64_t>& entries, std::size_t old) {
    std::size_t first = 0;
    while (entries[first] != 0)
        ++first;
    std::vector<uint64_t> waiting(&entries[0], &entries[0] + first);
    for (std::size_t k = 0; k < first; ++k)
        entries[k] = 0;
    for (std::size_t k = first + 1; k < old; ++k) {
        const uint64_t entry = entries[k];
        if (entry == 0)
            continue;
        entries[k] = 0;
        PlaceEntry(entries, entry);
    }
    for (uint64_t entry : waiting)
        PlaceEntry(entries, entry);
}

void IndexPut(NodeIndex& index, uint32_t hash, uint32_t node) {
    const std::size_t size = index.entries.size();
    if (4 * (index.count + 1) > 3 * size && size != 0 && index.entries.Grow(2 * size)) {
        RehashInPlace(index.entries, size);
    } else if (4 * (index.count + 1) > 3 * size) {
        engine::ZeroTable<uint64_t> old = std::move(index.entries);
        index.entries = engine::ZeroTable<uint64_t>(std::max<std::size_t>(1024, 2 * old.size()));
        for (std::size_t k = 0; k < old.size(); ++k)
            if (old[k] != 0)
                PlaceEntry(index.entries, old[k]);
    }
    PlaceEntry(index.entries, static_cast<uint64_t>(hash) << 32 | node);
    index.NoteNewest(static_cast<uint64_t>(hash) << 32 | node);
    ++index.count;
}

// IndexPut where the search for the node ended (kNoHole: not known).
constexpr std::size_t kNoHole = ~std::size_t{0};
inline void IndexPutAt(NodeIndex& index, uint32_t hash, uint32_t node, std::size_t hole) {
    if (hole == kNoHole || 4 * (index.count + 1) > 3 * index.entries.size()) {
        IndexPut(index, hash, node);
        return;
    }
    index.entries[hole] = static_cast<uint64_t>(hash) << 32 | node;
    index.NoteNewest(static_cast<uint64_t>(hash) << 32 | node);
    ++index.count;
}

// Takes the node out; the entries behind it move up to keep every entry
// reachable from its home.
void IndexRemove(NodeIndex& index, uint32_t hash, uint32_t node) {
    if (index.entries.empty())
        return;
    const std::size_t mask = index.entries.size() - 1;
    const uint64_t wanted = static_cast<uint64_t>(hash) << 32 | node;
    index.ForgetNewest(wanted);
    std::size_t i = hash & mask;
    while (index.entries[i] != wanted) {
        if (index.entries[i] == 0)
            return;
        i = (i + 1) & mask;
    }
    for (std::size_t j = (i + 1) & mask; index.entries[j] != 0; j = (j + 1) & mask) {
        std::size_t home = (index.entries[j] >> 32) & mask;
        // The entry at j may fill the hole at i when its home does not lie
        // cyclically in (i, j].
        bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (!between) {
            index.entries[i] = index.entries[j];
            i = j;
        }
    }
    index.entries[i] = 0;
    --index.count;
}

void BuildIndex(GRAPH* graph, NodeIndex& index);

inline NodeIndex& IndexOf(GRAPH* graph, HashExtras& extras) {
    NodeIndex& index = extras.index;
    if (!index.built)
        BuildIndex(graph, index);
    return index;
}

void BuildIndex(GRAPH* graph, NodeIndex& index) {
    index.built = true;
    const uint32_t nodes = graph->glob[GW_NODES];
    for (uint32_t ordinal = 0; ordinal < nodes; ++ordinal) {
        uint32_t node = engine::ReadWord(graph, kAddrs, 4UL * ordinal);
        NodeView view = View(graph, node);
        IndexPut(index, ContentsHash(view.contents, view.length), node);
    }
}

NodeIndex& IndexOf(GRAPH* graph) { return IndexOf(graph, ExtrasOf(graph->hash)); }

// Whether a node whose record the index search could not see in memory
// has these contents; then *predecessor (when not null) is the last arrow
// entering it.
__attribute__((noinline)) bool SameNode(GRAPH* graph, uint32_t node, const unsigned char* contents,
                                        unsigned long length, uint32_t* predecessor) {
    const NodeView view = View(graph, node);
    if (Compare(contents, length, view) != 0)
        return false;
    if (predecessor != nullptr)
        *predecessor = view.predecessor;
    return true;
}

// Whether the node has these contents; then *predecessor (when not null)
// is the last arrow entering it.
inline bool HasContents(GRAPH* graph, uint32_t node, const unsigned char* contents, unsigned long length,
                        uint32_t* predecessor) {
    // A record in memory (the copy, or one cached block) is compared in
    // place: its length word, then its contents.  The last line of the
    // record is asked for at once, with the first.
    const unsigned long fixed = 4UL * graph->num_node_fields;
    if (const unsigned char* rec = NodeBytes(graph, node, fixed + length)) {
        __builtin_prefetch(rec + fixed + length - 1);
        if (GetWord(rec + 4UL * graph->datalen_pos) != length ||
            (length != 0 && std::memcmp(rec + fixed, contents, length) != 0))
            return false;
        if (predecessor != nullptr)
            *predecessor = GetWord(rec + 4UL * graph->predecessors_pos);
        return true;
    }
    return SameNode(graph, node, contents, length, predecessor);
}

// The node of these contents through the index, or 0xFFFFFFFF; with
// *predecessor the word of its record that names the last arrow entering it.
// The empty entry where a search that finds nothing ends is where
// IndexPut would put the node (*hole, when not null).
inline uint32_t IndexFind(GRAPH* graph, NodeIndex& index, uint32_t hash, const unsigned char* contents,
                          unsigned long length, uint32_t* predecessor = nullptr, std::size_t* hole = nullptr) {
    if (index.entries.empty())
        return TULM_NONE;
    const uint32_t newest = index.NewestNode(hash);
    if (newest != 0 && HasContents(graph, newest, contents, length, predecessor))
        return newest;
    const std::size_t mask = index.entries.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t entry = index.entries[i];
        if (entry == 0) {
            if (hole != nullptr)
                *hole = i;
            return TULM_NONE;
        }
        if (static_cast<uint32_t>(entry >> 32) != hash)
            continue;
        auto node = static_cast<uint32_t>(entry);
        if (node != newest && HasContents(graph, node, contents, length, predecessor))
            return node;
    }
}

std::vector<uint32_t> Elements(AVLSET* set) {
    std::vector<uint32_t> elements;
    if (set == nullptr)
        return elements;
    static std::vector<uint32_t>* into = nullptr;
    into = &elements;
    BalTrApply(set, [](void* element) {
        into->push_back(static_cast<uint32_t>(*static_cast<unsigned long*>(element)));
        return 0;
    });
    return elements;
}

AVLSET* SetOf(const uint32_t* elements, std::size_t count) {
    AVLSET* set = BalTrCreate(&lngBalTools);
    for (std::size_t k = 0; k < count; ++k) {
        unsigned long n = elements[k];
        BalTrInsert(set, LngCons(n), &n, TRUE);
    }
    return set;
}

void WriteWords(BINARYFILE file, const std::vector<uint32_t>& words) {
    std::vector<unsigned char> bytes(words.size() * 4);
    for (std::size_t k = 0; k < words.size(); ++k)
        engine::PutWord(bytes.data() + 4 * k, words[k]);
    WriteBytes(bytes.data(), bytes.size(), file);
}

uint32_t ReadWordFrom(BINARYFILE file) {
    unsigned char bytes[4];
    ReadBytes(bytes, 4, file);
    return GetWord(bytes);
}

}  // namespace

GRAPH* GphCreate(char* name, uint32_t flags, uint32_t hashSize, uint32_t seed) {
    auto* graph = static_cast<GRAPH*>(YarraColla(1, sizeof(GRAPH)));
    graph->name = StrCp(name);
    graph->reason = 0;
    graph->nodes = graph->arrows = graph->addrs = graph->stack = -1;
    uint32_t* g = graph->glob;
    g[GW_FLAGS] = flags;
    g[GW_LASTTERMCOMP] = TULM_NONE;
    g[GW_LASTTERM] = TULM_NONE;
    g[GW_NODESEND] = GPH_HEADER_BYTES;
    g[GW_HASHSIZE] = hashSize == 0 ? 1 : hashSize;
    g[GW_BUFSIZE] = 1;
    g[GW_SEED] = seed;
    g[GW_LASTARROW] = TULM_NONE;
    static const char* const suffixes[] = {"gph", "aws", "adr", "stk"};
    BINARYFILE* files[] = {&graph->nodes, &graph->arrows, &graph->addrs, &graph->stack};
    for (int k = 0; k < 4; ++k) {
        if (k == 3 && !(flags & GF_SLEEP))
            break;
        char* file = engine::SetFileName(graph, suffixes[k]);
        *files[k] = engine::CreateReused(file);
        Deallocate(file);
        if (*files[k] < 0) {
            for (BINARYFILE* f : files)
                if (*f >= 0) {
                    engine::CutToLength(*f);
                    OwnClose(*f);
                }
            Deallocate(graph->name);
            engine::ForgetNodeNotes(graph);
            Deallocate(graph);
            return nullptr;
        }
    }
    // What an earlier graph of this name left behind belongs to it.
    for (const char* stale : {"hsh", "err", "cad", "caw"}) {
        char* file = engine::SetFileName(graph, stale);
        std::remove(file);
        Deallocate(file);
    }
    GphFieldPositions(graph);
    graph->hash = HashCreate(g[GW_HASHSIZE]);
    graph->latest_node = TULM_NONE;
    graph->latest_rec = static_cast<uint32_t*>(YarraColla(graph->num_node_fields, sizeof(uint32_t)));
    graph->latest_contents = static_cast<unsigned char*>(Etacolla(1));
    graph->arrow_rec = static_cast<uint32_t*>(YarraColla(graph->num_arrow_fields, sizeof(uint32_t)));
    graph->sgc_rec = static_cast<uint32_t*>(YarraColla(3, sizeof(uint32_t)));
    GphFlush(graph);
    return graph;
}

uint32_t GphFndNode(GRAPH* graph, unsigned char* contents, unsigned long* back) {
    unsigned long length = std::strlen(reinterpret_cast<char*>(contents));
    uint32_t node = IndexFind(graph, IndexOf(graph), ContentsHash(contents, length), contents, length);
    if (back != nullptr)
        *back = node == TULM_NONE ? NEW_NODE : Word(graph, node, graph->predecessors_pos);
    return node;
}

namespace {

// The new node of GphPutNode, whose search in the index ended at hole:
// its place in its slot's tree, now or when the slot's waiting nodes are
// linked.  Before the first tree every node waits, unchained, with its
// slot in its left-child word.
__attribute__((noinline)) uint32_t PutNewNode(GRAPH* graph, HashExtras& extras, NodeIndex& index, uint32_t hash,
                                              std::size_t hole, const unsigned char* contents,
                                              unsigned long length, unsigned long* back) {
    uint32_t node;
    const bool linked = graph->right_child_pos != TULM_NONE;
    const bool early = linked && extras.roots.Unused();
    const uint32_t slot = Slot(graph, contents, length);
    uint32_t parent = TULM_NONE;
    bool right = false;
    const bool wait = early || (linked && Root(graph, slot) == TULM_NONE);
    node = wait ? TULM_NONE : Search(graph, slot, contents, length, &parent, &right);
    if (node != TULM_NONE) {
        // Only a damaged continued graph holds a node that its records do
        // not list: the tree's answer stands, as it did without the index.
        IndexPutAt(index, hash, node, hole);
        *back = Word(graph, node, graph->predecessors_pos);
        return node;
    }
    uint32_t* g = graph->glob;
    unsigned fields = graph->num_node_fields;
    unsigned long end = g[GW_NODESEND] + 4UL * fields + length;
    if (end > UINT32_MAX || g[GW_NODES] == UINT32_MAX)
        engine::Stop(9, "\nThe nodes file of %s would pass 4294967295 bytes\n", graph->name);
    node = g[GW_NODESEND];
    uint32_t rec[16];
    std::fill(std::begin(rec), std::end(rec), TULM_NONE);
    rec[0] = g[GW_NODES];
    if (graph->check_pos != TULM_NONE)
        rec[graph->check_pos] = 0;
    rec[graph->sgc_val_pos] = 0;
    rec[graph->datalen_pos] = static_cast<uint32_t>(length);
    if (early) {
        // Until it is linked the left-child word keeps the slot.
        rec[graph->left_child_pos] = slot;
        NoteEarly(extras, slot, g[GW_HASHSIZE]);
    } else if (wait) {
        uint32_t before = extras.waiting.Get(slot);
        if (before != 0) {
            rec[graph->left_child_pos] = before;
            NoteLongChain(extras, slot, g[GW_HASHSIZE]);
        }
    }
    PutRecord(graph, kNodes, node, rec, fields, contents, length);
    if (unsigned char* p = engine::Append(graph, kAddrs, 4UL * g[GW_NODES], 4))
        engine::PutWord(p, node);
    else
        engine::WriteWord(graph, kAddrs, 4UL * g[GW_NODES], node);
    g[GW_NODESEND] = static_cast<uint32_t>(end);
    ++g[GW_NODES];
    NoteLength(graph, length);
    if (wait && !early)
        extras.waiting.Put(slot, node);
    else if (!wait)
        Link(graph, slot, parent, right, node);
    IndexPutAt(index, hash, node, hole);
    *back = NEW_NODE;
    return node;
}

}  // namespace

namespace {

uint32_t PutNodeNow(GRAPH* graph, uint32_t hash, const unsigned char* contents, unsigned long length,
                    unsigned long* back) {
    HashExtras& extras = ExtrasOf(graph->hash);
    NodeIndex& index = IndexOf(graph, extras);
    uint32_t predecessor;
    std::size_t hole = kNoHole;
    const uint32_t node = IndexFind(graph, index, hash, contents, length, &predecessor, &hole);
    if (node != TULM_NONE) {
        *back = predecessor;
        return node;
    }
    return PutNewNode(graph, extras, index, hash, hole, contents, length, back);
}

uint32_t PutArrowNow(GRAPH* graph, const unsigned char* label, unsigned long length, unsigned long ordinal,
                     unsigned long from, unsigned long to, unsigned long first, int invisible) {
    CheckNode(graph, from, "GphPutArrow");
    CheckNode(graph, to, "GphPutArrow");
    uint32_t* g = graph->glob;
    unsigned fields = graph->num_arrow_fields;
    unsigned long end = g[GW_ARROWSEND] + 4UL * fields + length;
    if (end > UINT32_MAX || ordinal > (UINT32_MAX >> 2))
        engine::Stop(9, "\nThe arrows file of %s would pass 4294967295 bytes\n", graph->name);
    uint32_t arrow = g[GW_ARROWSEND];
    uint32_t rec[16];
    // An invisible arrow is hot until a collapsed chain cools it.
    rec[0] = static_cast<uint32_t>(ordinal << 2) | (invisible ? 2u : 1u);
    rec[1] = static_cast<uint32_t>(from);
    // The target's record names the new arrow as the last one entering
    // it; the arrow names the one that did before.
    rec[2] = ExchangeNodeWord(graph, to + 4UL * graph->predecessors_pos, arrow);
    engine::Invalidate(graph);
    rec[3] = static_cast<uint32_t>(to);
    if (g[GW_FLAGS] & GF_FREE)
        rec[4] = static_cast<uint32_t>(first);
    rec[graph->aw_datalen_pos] = static_cast<uint32_t>(length);
    PutRecord(graph, kArrows, arrow, rec, fields, label, length);
    g[GW_ARROWSEND] = static_cast<uint32_t>(end);
    ++g[GW_ARROWS];
    g[GW_LASTARROW] = arrow;
    return arrow;
}

// The successors of one expanded node, taken while a batch is open
// (BeginPutBatch): a node's search in the index waits until the batch is
// stored, so that the index entries of all the successors are on their way
// from memory while the others are made, instead of one miss of a large
// index per successor in turn.  The batch is stored in the order of the
// calls, so every node, arrow and word of the files is what the calls
// would have made at once.
class PutBatch {
public:
    // Stand-ins for the nodes of the batch: 1 to kStandIns, below the first
    // node address.
    static constexpr unsigned kStandIns = 64;
    static_assert(kStandIns < GPH_HEADER_BYTES, "a stand-in must not be a node address");

    GRAPH* graph = nullptr;  // the graph of the open batch, or null

    // Storage from the start: contents of no bytes are kept at a pointer
    // that is not null.
    PutBatch() { bytes_.resize(4096); }

    void Open(GRAPH* g, bool keepArrows) {
        graph = g;
        arrowsEnd_ = g->glob[GW_ARROWSEND];
        keepArrows_ = keepArrows;
        stored_.clear();
    }

    // The arrows stored since the batch opened, when it keeps them.
    const std::vector<engine::BatchArrow>& StoredArrows() const { return stored_; }

    uint32_t Node(const unsigned char* contents, unsigned long length) {
        if (nodes_ == kStandIns)
            Store();
        const NodeIndex& index = IndexOf(graph, ExtrasOf(graph->hash));
        const uint32_t hash = ContentsHash(contents, length);
        Put put{};
        put.hash = hash;
        // A node that the newest nodes hold is most likely the one: its
        // record is asked for at once, the index is not.
        if (const uint32_t newest = index.NewestNode(hash)) {
            AskForRecord(newest, length);
            put.newest = true;
        } else if (!index.entries.empty()) {
            __builtin_prefetch(&index.entries[hash & (index.entries.size() - 1)]);
        }
        // The entry of the node before has come meanwhile: its record is
        // asked for while this one's entry comes.
        if (last_ != kNone)
            Hint(index, puts_[last_]);
        Keep(put, contents, length);
        last_ = puts_.size();
        puts_.push_back(put);
        return ++nodes_;
    }

    // The arrow's address, known before it is stored: the arrows are
    // appended in the order they come.
    uint32_t Arrow(const unsigned char* label, unsigned long length, unsigned long ordinal, unsigned long from,
                   unsigned long to, unsigned long first, int invisible) {
        if (to < GPH_HEADER_BYTES && (to == 0 || to > nodes_))
            engine::Fail("\nIllegal node address for GphPutArrow: %lu\n", to);
        const unsigned long end = arrowsEnd_ + 4UL * graph->num_arrow_fields + length;
        if (end > UINT32_MAX || ordinal > (UINT32_MAX >> 2)) {
            // Stored at once, it stops the run as it would have.
            Store();
            return PutArrowNow(graph, label, length, ordinal, from, Resolved(to), first, invisible);
        }
        Put put{};
        put.arrow = true;
        put.ordinal = ordinal;
        put.from = from;
        put.to = to;
        put.first = first;
        put.invisible = invisible;
        put.address = static_cast<uint32_t>(arrowsEnd_);
        Keep(put, label, length);
        puts_.push_back(put);
        arrowsEnd_ = end;
        return put.address;
    }

    // Forgets what the batch holds and closes it.
    void Drop() {
        Clear();
        graph = nullptr;
    }

    // Stores what the batch holds, in order; the batch stays open.
    void Store() {
        if (last_ != kNone)
            Hint(IndexOf(graph, ExtrasOf(graph->hash)), puts_[last_]);
        last_ = kNone;
        unsigned node = 0;
        for (const Put& put : puts_) {
            const unsigned char* bytes = bytes_.data() + put.offset;
            if (put.arrow) {
                const uint32_t arrow = PutArrowNow(graph, bytes, put.length, put.ordinal, put.from,
                                                   Resolved(put.to), put.first, put.invisible);
                if (arrow != put.address)
                    engine::Fail("\nGphPutArrow: arrow stored at %lu, not at %lu\n",
                                 static_cast<unsigned long>(arrow), static_cast<unsigned long>(put.address));
                if (keepArrows_)
                    stored_.push_back({arrow, static_cast<uint32_t>(put.from), Resolved(put.to)});
            } else {
                unsigned long back;
                resolved_[node++] = PutNodeNow(graph, put.hash, bytes, put.length, &back);
            }
        }
        Clear();
        arrowsEnd_ = graph->glob[GW_ARROWSEND];
    }

private:
    struct Put {
        bool arrow;
        bool newest;  // the newest nodes hold a node of its hash
        int invisible;
        uint32_t hash;
        uint32_t address;
        std::size_t offset;
        unsigned long length;
        unsigned long ordinal, from, to, first;
    };

    bool keepArrows_ = false;
    std::vector<engine::BatchArrow> stored_;

    // Holds nothing.
    void Clear() {
        puts_.clear();
        used_ = 0;
        nodes_ = 0;
        last_ = kNone;
    }

    void Keep(Put& put, const unsigned char* bytes, unsigned long length) {
        put.offset = used_;
        put.length = length;
        // The bytes go after those kept so far, in room that stays: the
        // vector grows only when a batch holds more than ever before.
        if (length > bytes_.size() - used_)
            bytes_.resize(std::max(2 * bytes_.size(), used_ + length));
        if (length != 0)
            std::memcpy(bytes_.data() + used_, bytes, length);
        used_ += length;
    }

    // Asks for the record of the node that the index names for the put's
    // contents first, where it lies in memory: a node found again is
    // compared there.  The search is only a guess (the batch's earlier
    // nodes are not in the index yet); the store searches again.
    void Hint(const NodeIndex& index, const Put& put) const {
        if (index.entries.empty() || put.newest)
            return;
        const std::size_t mask = index.entries.size() - 1;
        for (std::size_t i = put.hash & mask;; i = (i + 1) & mask) {
            const uint64_t entry = index.entries[i];
            if (entry == 0)
                return;
            if (static_cast<uint32_t>(entry >> 32) != put.hash)
                continue;
            AskForRecord(static_cast<uint32_t>(entry), put.length);
            return;
        }
    }

    // Asks for the record of a node whose contents may be these many
    // bytes, where it lies in memory.
    void AskForRecord(uint32_t node, unsigned long length) const {
        const unsigned long bytes = 4UL * graph->num_node_fields + length;
        const unsigned char* rec = engine::InCopy(graph, kNodes, node, bytes);
        if (rec == nullptr)
            if (const engine::BlockCache* cache = KnownNodeCache(graph))
                rec = cache->CachedSpan(node, bytes);
        if (rec != nullptr) {
            __builtin_prefetch(rec);
            __builtin_prefetch(rec + bytes - 1);
        }
    }

    // A node address, its stand-in replaced by the node stored last for it.
    uint32_t Resolved(unsigned long node) const {
        return node < GPH_HEADER_BYTES ? resolved_[node - 1] : static_cast<uint32_t>(node);
    }

    static constexpr std::size_t kNone = ~std::size_t{0};
    std::vector<Put> puts_;
    std::size_t last_ = kNone;  // the newest node put not hinted yet
    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;  // bytes_ kept: the rest is room
    unsigned nodes_ = 0;
    unsigned long arrowsEnd_ = 0;
    uint32_t resolved_[kStandIns] = {};
};
PutBatch batch;

}  // namespace

void engine::KeepNewestNodesFrom(std::size_t indexEntries) { newestFrom = indexEntries; }

void engine::BeginPutBatch(GRAPH* graph, bool keepArrows) {
    if (batch.graph != nullptr)
        Fail("\nA batch of nodes is open already\n");
    batch.Open(graph, keepArrows);
}

const std::vector<engine::BatchArrow>& engine::BatchArrows() { return batch.StoredArrows(); }

void engine::EndPutBatch(GRAPH* graph) {
    if (batch.graph != graph)
        Fail("\nNo batch of nodes is open\n");
    batch.Store();
    batch.graph = nullptr;
}

bool engine::PutBatchOpen() { return batch.graph != nullptr; }

void engine::StoreOpenBatch() {
    if (batch.graph != nullptr)
        batch.Store();
}

void engine::DropPutBatch(GRAPH* graph) {
    if (batch.graph == graph)
        batch.Drop();
}

uint32_t GphPutNode(GRAPH* graph, unsigned char* contents, unsigned long length, unsigned long* back) {
    if (batch.graph == graph) {
        *back = NEW_NODE;
        return batch.Node(contents, length);
    }
    return PutNodeNow(graph, ContentsHash(contents, length), contents, length, back);
}

uint32_t GphPutArrow(GRAPH* graph, unsigned char* label, unsigned long length, unsigned long ordinal,
                     unsigned long from, unsigned long to, unsigned long first, unsigned long back, int invisible) {
    (void) back;  // the target's last arrow is read from its record
    if (batch.graph == graph)
        return batch.Arrow(label, length, ordinal, from, to, first, invisible);
    return PutArrowNow(graph, label, length, ordinal, from, to, first, invisible);
}

namespace {

// Words 1 and 2 of a node outside the memory copy.
__attribute__((noinline)) void PutCountElsewhere(GRAPH* graph, uint32_t node, uint32_t count, uint32_t first) {
    unsigned char* p = nullptr;
    if (engine::BlockCache* cache = KnownNodeCache(graph))
        p = cache->CachedWritableSpan(node + 4UL, 8);
    if (p != nullptr) {
        engine::PutWord(p, count);
        engine::PutWord(p + 4, first);
        engine::Invalidate(graph);
    } else {
        SetWord(graph, node, 1, count);
        SetWord(graph, node, 2, first);
    }
}

__attribute__((noinline)) void KeepSleepSet(GRAPH* graph, uint32_t node, AVLSET* sleepSet) {
    std::vector<uint32_t> elements = Elements(sleepSet);
    SleepTable& table = SleepsOf(graph);
    if (elements.empty())
        table.erase(node);
    else
        table[node] = std::move(elements);
}

}  // namespace

void GphUpdate(GRAPH* graph, unsigned long node, unsigned long awCount, unsigned long awFirst, AVLSET* sleepSet) {
    CheckNode(graph, node, "GphUpdate");
    auto n = static_cast<uint32_t>(node);
    const uint32_t first = awCount != 0 ? static_cast<uint32_t>(awFirst) : TULM_NONE;
    // Words 1 and 2 together where they lie in the memory copy.
    if (unsigned char* p = engine::InCopy(graph, kNodes, n + 4UL, 8)) {
        engine::PutWord(p, static_cast<uint32_t>(awCount));
        engine::PutWord(p + 4, first);
        engine::Invalidate(graph);
    } else {
        PutCountElsewhere(graph, n, static_cast<uint32_t>(awCount), first);
    }
    if (graph->glob[GW_FLAGS] & GF_SLEEP)
        KeepSleepSet(graph, n, sleepSet);
}

void GphAddTermNode(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphAddTermNode");
    auto n = static_cast<uint32_t>(node);
    uint32_t* g = graph->glob;
    SetWord(graph, n, 1, 0);
    SetWord(graph, n, 2, g[GW_LASTTERM]);
    g[GW_LASTTERM] = n;
    ++g[GW_TERMNODES];
}

void GphErase(GRAPH* graph, unsigned long node, unsigned char* buffer) {
    (void) buffer;  // the store reads the erased contents into its own room
    CheckNode(graph, node, "GphErase");
    auto from = static_cast<uint32_t>(node);
    uint32_t* g = graph->glob;
    uint32_t first = static_cast<uint32_t>(Word(graph, from, 0));
    // The erased nodes that wait for their links lead their slots' chains:
    // the chains go back to the nodes before them, newest first.
    std::vector<std::pair<uint32_t, uint32_t>> unchained;
    for (uint32_t ordinal = first; ordinal < g[GW_NODES]; ++ordinal) {
        uint32_t gone = engine::ReadWord(graph, kAddrs, 4UL * ordinal);
        NodeView view = View(graph, gone);
        std::vector<unsigned char> contents(view.contents, view.contents + view.length);
        uint32_t slot = Slot(graph, contents.data(), contents.size());
        if (graph->right_child_pos != TULM_NONE && Root(graph, slot) == TULM_NONE) {
            // A waiting node; before the first trees the nodes are in no
            // chain.
            if (!ExtrasOf(graph->hash).roots.Unused())
                unchained.emplace_back(slot, view.left == TULM_NONE ? 0 : view.left);
        } else {
            uint32_t parent;
            bool right;
            uint32_t found = Search(graph, slot, contents.data(), contents.size(), &parent, &right);
            // A parent that goes as well takes the link with it (and a node
            // below an erased one is out of the tree already).
            if (found == gone && (parent == TULM_NONE || parent < from))
                Link(graph, slot, parent, right, TULM_NONE);
        }
        if (graph->hash != nullptr) {
            IndexRemove(IndexOf(graph), ContentsHash(contents.data(), contents.size()), gone);
            SleepsOf(graph).erase(gone);
        }
    }
    for (auto it = unchained.rbegin(); it != unchained.rend(); ++it)
        ExtrasOf(graph->hash).waiting.Put(it->first, it->second);
    g[GW_NODES] = first;
    g[GW_NODESEND] = from;
    engine::Invalidate(graph);
    // New nodes take the erased ones' addresses.
    engine::ForgetNodeNotes(graph);
}

void GphPush(GRAPH* graph, unsigned long node, AVLSET* sleepSet) {
    std::vector<uint32_t> entry;
    entry.push_back(static_cast<uint32_t>(node));
    std::vector<uint32_t> elements = Elements(sleepSet);
    entry.push_back(static_cast<uint32_t>(elements.size()));
    entry.insert(entry.end(), elements.begin(), elements.end());
    entry.push_back(static_cast<uint32_t>(entry.size() + 1));
    uint32_t* g = graph->glob;
    unsigned long end = g[GW_STACKEND] + 4UL * entry.size();
    if (end > UINT32_MAX)
        engine::Stop(9, "\nThe stack file of %s would pass 4294967295 bytes\n", graph->name);
    std::vector<unsigned char> bytes(4 * entry.size());
    for (std::size_t k = 0; k < entry.size(); ++k)
        engine::PutWord(bytes.data() + 4 * k, entry[k]);
    engine::Write(graph, kStack, g[GW_STACKEND], bytes.data(), bytes.size());
    g[GW_STACKEND] = static_cast<uint32_t>(end);
}

namespace {

// A node stack or sleep set of a continued graph that the generation cannot
// use ends the run as an unusable graph file.
[[noreturn]] void Damaged(const GRAPH* graph, const char* what) {
    engine::Stop(4, "\nThe files of graph %s are damaged: %s\n", graph->name, what);
}

// The elements of a stored sleep set are numbers of transitions of the net.
void CheckSleepSet(const GRAPH* graph, const uint32_t* elements, std::size_t count) {
    unsigned long transitions = _tblTrn != nullptr && _tblTrn[0] != nullptr ? _tblTrn[0]->ptrCount : 0;
    for (std::size_t k = 0; k < count; ++k)
        if (elements[k] >= transitions)
            Damaged(graph, "a sleep set names a transition the net does not have");
}

}  // namespace

int GphPop(GRAPH* graph, unsigned long* node, AVLSET** sleepSet) {
    uint32_t* g = graph->glob;
    if (g[GW_STACKEND] == 0)
        return 0;
    if (g[GW_STACKEND] < 12)
        Damaged(graph, "its node stack");
    uint32_t words = engine::ReadWord(graph, kStack, g[GW_STACKEND] - 4UL);
    if (words < 3 || 4UL * words > g[GW_STACKEND])
        Damaged(graph, "its node stack");
    unsigned long start = g[GW_STACKEND] - 4UL * words;
    std::vector<unsigned char> bytes(4UL * words);
    engine::Read(graph, kStack, start, bytes.data(), bytes.size());
    std::vector<uint32_t> entry(words);
    for (uint32_t k = 0; k < words; ++k)
        entry[k] = GetWord(bytes.data() + 4 * k);
    if (entry[1] != words - 3 || entry[0] < GPH_HEADER_BYTES || entry[0] + 4UL * graph->num_node_fields > g[GW_NODESEND])
        Damaged(graph, "its node stack");
    // A node's ordinal word leads back to it through the address table.
    uint32_t ordinal = static_cast<uint32_t>(Word(graph, entry[0], 0));
    if (ordinal >= g[GW_NODES] || engine::ReadWord(graph, kAddrs, 4UL * ordinal) != entry[0])
        Damaged(graph, "its node stack");
    CheckSleepSet(graph, entry.data() + 2, entry[1]);
    *node = entry[0];
    *sleepSet = SetOf(entry.data() + 2, entry[1]);
    g[GW_STACKEND] = static_cast<uint32_t>(start);
    return 1;
}

AVLSET* GphSleepSet(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphSleepSet");
    if (Word(graph, static_cast<uint32_t>(node), 1) == TULM_NONE)
        return nullptr;
    const SleepTable& table = SleepsOf(graph);
    auto it = table.find(static_cast<uint32_t>(node));
    if (it == table.end())
        return BalTrCreate(&lngBalTools);
    CheckSleepSet(graph, it->second.data(), it->second.size());
    return SetOf(it->second.data(), it->second.size());
}

RADIX* HashCreate(unsigned long size) {
    RADIX* hash = RadixCreate(1, &hashTools);
    HashExtras& extras = hashExtras[hash];
    extras = HashExtras();
    extras.roots = SlotRoots(static_cast<uint32_t>(size == 0 ? 1 : size));
    extras.waiting = SlotRoots(static_cast<uint32_t>(size == 0 ? 1 : size));
    return hash;
}

void HashWrite(RADIX* hash, unsigned long size, BINARYFILE file) {
    std::vector<uint32_t> words(size);
    const SlotRoots& roots = ExtrasOf(hash).roots;
    for (unsigned long k = 0; k < size; ++k)
        words[k] = roots.Get(static_cast<uint32_t>(k));
    const SleepTable& table = ExtrasOf(hash).sleeps;
    std::vector<uint32_t> nodes;
    for (const auto& entry : table)
        nodes.push_back(entry.first);
    std::sort(nodes.begin(), nodes.end());
    words.push_back(static_cast<uint32_t>(nodes.size()));
    for (uint32_t node : nodes) {
        const std::vector<uint32_t>& elements = table.at(node);
        words.push_back(node);
        words.push_back(static_cast<uint32_t>(elements.size()));
        words.insert(words.end(), elements.begin(), elements.end());
    }
    WriteWords(file, words);
}

void HashRead(RADIX* hash, unsigned long size, BINARYFILE file) {
    // The words from here to the end of the file, so that a damaged count
    // cannot read past them.
    off_t at = lseek(file, 0, SEEK_CUR);
    unsigned long left = at < 0 ? 0 : (SeekEnd(file) - static_cast<unsigned long>(at)) / 4;
    if (at >= 0)
        SeekAbs(file, static_cast<unsigned long>(at));
    auto take = [&](unsigned long words) {
        if (words > left)
            engine::Stop(4, "\nThe hash file of the graph is damaged: it ends too early\n");
        left -= words;
    };
    take(size + 1UL);
    SlotRoots& roots = ExtrasOf(hash).roots;
    roots = SlotRoots(static_cast<uint32_t>(size == 0 ? 1 : size));
    std::vector<unsigned char> bytes(4 * std::min<unsigned long>(size, 8192));
    for (unsigned long k = 0; k < size;) {
        unsigned long count = std::min<unsigned long>(size - k, 8192);
        ReadBytes(bytes.data(), 4 * count, file);
        for (unsigned long j = 0; j < count; ++j, ++k)
            roots.Put(static_cast<uint32_t>(k), GetWord(bytes.data() + 4 * j));
    }
    SleepTable& table = ExtrasOf(hash).sleeps;
    table.clear();
    uint32_t count = ReadWordFrom(file);
    for (uint32_t k = 0; k < count; ++k) {
        take(2);
        uint32_t node = ReadWordFrom(file);
        uint32_t n = ReadWordFrom(file);
        take(n);
        std::vector<uint32_t> elements(n);
        for (uint32_t& e : elements)
            e = ReadWordFrom(file);
        table[node] = std::move(elements);
    }
}

void HashDestroy(RADIX* hash) {
    hashExtras.erase(hash);
    lastHash = nullptr;
    lastExtras = nullptr;
    RadixDestroy(hash, FALSE);
}

namespace {

// One waiting node as its slot's linking sees it.
struct Waiting {
    uint32_t node, left, right;
    std::size_t at, length;  // its contents in the slot's bytes (when the chain keeps them)
    uint64_t head;           // its first eight bytes, the first one highest (zeros after a shorter one)
};

// The first eight bytes of contents as a number that orders them as their
// bytes do.
uint64_t Head(const unsigned char* contents, std::size_t length) {
    uint64_t head = 0;
    if (length >= 8) {
        std::memcpy(&head, contents, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        head = __builtin_bswap64(head);
#endif
    } else {
        for (std::size_t b = 0; b < length; ++b)
            head |= static_cast<uint64_t>(contents[b]) << (56 - 8 * b);
    }
    return head;
}

// The waiting nodes of one slot, newest first, with their contents (or
// none: only their lengths and heads).
struct Chain {
    uint32_t slot = 0, next = TULM_NONE;  // the node to read next
    std::vector<Waiting> members;
    std::vector<unsigned char> bytes;
};

// Links the nodes of a slot whose chain was read: sorted by contents, each
// node hangs from the later of its two nearest neighbours that came before
// it; the stack holds the right spine of the tree of the nodes passed so
// far.  The root goes to the hash when setRoot.  The left-child words
// held the chain (each member's word names the next member), or the slot
// when slotWords; the right-child ones are still empty.
void LinkChain(GRAPH* graph, Chain& chain, std::vector<std::size_t>& sorted, std::vector<std::size_t>& stack,
               bool setRoot, bool slotWords) {
    std::vector<Waiting>& members = chain.members;
    const unsigned char* bytes = chain.bytes.data();
    // The order by contents (length first, then bytes) of each member's
    // length and first eight bytes: most comparisons need no more.  A tie
    // past eight bytes compares the rest, read again when the chain keeps
    // no contents (seldom: few nodes of a slot share their first bytes).
    sorted.resize(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
        sorted[k] = k;
    std::vector<unsigned char>& first = scratchContents;
    std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        const Waiting& x = members[a];
        const Waiting& y = members[b];
        if (x.length != y.length || x.head != y.head)
            return x.length != y.length ? x.length < y.length : x.head < y.head;
        if (x.length <= 8)
            return false;
        if (!chain.bytes.empty())
            return std::memcmp(bytes + x.at + 8, bytes + y.at + 8, x.length - 8) < 0;
        const NodeView vx = View(graph, x.node);
        first.assign(vx.contents, vx.contents + vx.length);
        const NodeView vy = View(graph, y.node);
        return std::memcmp(first.data() + 8, vy.contents + 8, x.length - 8) < 0;
    });
    stack.clear();
    for (std::size_t k : sorted) {
        std::size_t below = members.size();
        while (!stack.empty() && members[stack.back()].node > members[k].node) {
            below = stack.back();
            stack.pop_back();
        }
        if (below != members.size())
            members[k].left = members[below].node;
        if (!stack.empty())
            members[stack.back()].right = members[k].node;
        stack.push_back(k);
    }
    if (setRoot)
        SetRoot(graph, chain.slot, members[stack.front()].node);
    for (std::size_t k = 0; k < members.size(); ++k) {
        const Waiting& m = members[k];
        const uint32_t chained = k + 1 < members.size() ? members[k + 1].node : TULM_NONE;
        if (slotWords || m.left != chained)
            SetNodeWord(graph, m.node + 4UL * graph->left_child_pos, m.left);
        if (m.right != TULM_NONE)
            SetNodeWord(graph, m.node + 4UL * graph->right_child_pos, m.right);
    }
}

// Sorts entries slot << 32 | node by slot, keeping the order of the
// entries of a slot: a radix sort over the bits of the slot numbers.
void SortBySlot(std::vector<uint64_t>& entries, uint32_t slots) {
    constexpr unsigned kDigit = 11;
    unsigned bits = 0;
    while (bits < 32 && (slots - 1) >> bits != 0)
        ++bits;
    std::vector<uint64_t> other(entries.size());
    std::vector<std::size_t> count(std::size_t{1} << kDigit);
    for (unsigned shift = 32; shift < 32 + bits; shift += kDigit) {
        std::fill(count.begin(), count.end(), 0);
        for (uint64_t entry : entries)
            ++count[entry >> shift & ((1u << kDigit) - 1)];
        std::size_t at = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = at;
            at += n;
        }
        for (uint64_t entry : entries)
            other[count[entry >> shift & ((1u << kDigit) - 1)]++] = entry;
        entries.swap(other);
    }
}

// Links the few nodes of one slot (oldest first) whose records lie in
// memory by inserting them into the slot's tree one after the other, as
// they came; false (nothing done) for more nodes or records elsewhere.
// Their left-child words held the slot.
bool LinkFew(GRAPH* graph, uint32_t slot, const uint32_t* nodes, std::size_t count, bool keepRoots) {
    constexpr std::size_t kFew = 8;
    if (count > kFew)
        return false;
    const unsigned long fixed = 4UL * graph->num_node_fields;
    uint32_t node[kFew], left[kFew], right[kFew];
    const unsigned char* contents[kFew];
    unsigned long length[kFew];
    for (std::size_t k = 0; k < count; ++k) {
        node[k] = nodes[k];
        const unsigned char* rec = engine::InCopy(graph, kNodes, node[k], fixed);
        if (rec == nullptr)
            return false;
        length[k] = GetWord(rec + 4UL * graph->datalen_pos);
        if (engine::InCopy(graph, kNodes, node[k], fixed + length[k]) == nullptr)
            return false;
        contents[k] = rec + fixed;
        left[k] = right[k] = kFew;
    }
    for (std::size_t k = 1; k < count; ++k)
        for (std::size_t at = 0;;) {
            const bool less = length[k] != length[at] ? length[k] < length[at]
                                                      : std::memcmp(contents[k], contents[at], length[k]) < 0;
            uint32_t& link = less ? left[at] : right[at];
            if (link == kFew) {
                link = static_cast<uint32_t>(k);
                break;
            }
            at = link;
        }
    for (std::size_t k = 0; k < count; ++k) {
        engine::WriteWord(graph, kNodes, node[k] + 4UL * graph->left_child_pos,
                          left[k] == kFew ? TULM_NONE : node[left[k]]);
        if (right[k] != kFew)
            engine::WriteWord(graph, kNodes, node[k] + 4UL * graph->right_child_pos, node[right[k]]);
    }
    if (keepRoots)
        SetRoot(graph, slot, node[0]);
    return true;
}

// The node addresses by ordinal, for passes that go through the ordinals
// in order: read from the addresses file a run of them at a time.
class Addresses {
public:
    explicit Addresses(GRAPH* graph) : graph_(graph) {}
    uint32_t operator[](uint32_t ordinal) {
        if (ordinal - first_ >= count_)
            Load(ordinal);
        return words_[ordinal - first_];
    }

private:
    static constexpr uint32_t kRun = 4096;
    // The run's bytes are read into the words and turned into them in place.
    void Load(uint32_t ordinal) {
        first_ = ordinal;
        count_ = std::min(kRun, graph_->glob[GW_NODES] - ordinal);
        auto* bytes = reinterpret_cast<unsigned char*>(words_);
        engine::Read(graph_, kAddrs, 4UL * ordinal, bytes, 4UL * count_);
        for (uint32_t k = 0; k < count_; ++k)
            words_[k] = GetWord(bytes + 4 * k);
    }
    GRAPH* const graph_;
    uint32_t first_ = 0, count_ = 0;
    uint32_t words_[kRun];
};

// Links the nodes stored before the first trees, each with its slot in its
// left-child word: a node alone in its slot is the slot's root, the nodes
// of a slot that has several are grouped by slot, read and linked as a
// chain is.  Few such nodes are grouped by sorting their slots; many (a
// large graph, whose slots nearly all have several) by counting them per
// slot, which takes a word per slot and two per node instead of the four
// per node of the sort.
void LinkEarly(GRAPH* graph, HashExtras& extras, bool keepRoots, engine::ZeroTable<uint64_t>& spent) {
    const uint32_t slots = graph->glob[GW_HASHSIZE];
    const uint32_t nodes = graph->glob[GW_NODES];
    std::vector<uint64_t>().swap(extras.earlySeen);
    std::vector<uint64_t> shared;  // the slots of several nodes
    shared.swap(extras.earlyShared);
    const bool anyShared = extras.earlyRepeats != 0;
    const bool counted = 3 * extras.earlyRepeats >= slots;
    extras.earlyRepeats = 0;
    auto isShared = [&](uint32_t slot) { return anyShared && (shared[slot / 64] >> (slot % 64) & 1); };
    Chain chain;
    std::vector<std::size_t> sorted, stack;
    auto link = [&](uint32_t slot, const uint32_t* members, std::size_t count) {
        if (LinkFew(graph, slot, members, count, keepRoots))
            return;
        chain.slot = slot;
        chain.members.clear();
        chain.bytes.clear();
        // The records lie all over the nodes file: they are asked for
        // together before they are read one by one, each as far as its
        // length and first eight bytes.
        for (std::size_t k = 0; k < count; ++k)
            engine::Prefetch(graph, kNodes, members[k]);
        const unsigned long fixed = 4UL * graph->num_node_fields;
        for (std::size_t k = 0; k < count; ++k) {
            const unsigned char* rec = NodeBytes(graph, members[k], fixed + 8);
            const uint32_t length = rec != nullptr ? GetWord(rec + 4 * graph->datalen_pos) : 0;
            if (length >= 8) {
                chain.members.push_back({members[k], TULM_NONE, TULM_NONE, 0, length, Head(rec + fixed, 8)});
            } else {
                const NodeView view = View(graph, members[k]);
                chain.members.push_back(
                    {members[k], TULM_NONE, TULM_NONE, 0, view.length, Head(view.contents, view.length)});
            }
        }
        LinkChain(graph, chain, sorted, stack, keepRoots, true);
    };
    // The first pass makes each node alone in its slot that slot's root
    // (its left-child word empty from then on), and counts the others per
    // slot (keeping each node's slot by its ordinal) when they are counted,
    // or collects them when they are sorted.
    // The tables of the counting, large for a large graph, lie in the
    // memory of the spent index when it has room for them (a word per slot
    // and two per node), else they come zeroed in large pages: fewer page
    // faults than vectors that are filled first.
    engine::ZeroTable<uint32_t> endsTable, slotOfTable, groupingTable;
    uint32_t* ends = nullptr;    // per slot
    uint32_t* slotOf = nullptr;  // by ordinal; 0xFFFFFFFF: alone
    uint32_t* grouping = nullptr;
    if (counted) {
        if (2 * spent.size() >= static_cast<std::size_t>(slots) + 2UL * nodes) {
            ends = reinterpret_cast<uint32_t*>(&spent[0]);
            std::memset(ends, 0, 4UL * slots);
            slotOf = ends + slots;
            grouping = slotOf + nodes;
        } else {
            endsTable = engine::ZeroTable<uint32_t>(slots);
            slotOfTable = engine::ZeroTable<uint32_t>(nodes);
            ends = &endsTable[0];
            slotOf = &slotOfTable[0];
        }
    }
    std::vector<uint64_t> grouped;  // slot << 32 | node
    auto addresses = std::make_unique<Addresses>(graph);
    for (uint32_t ordinal = 0; ordinal < nodes; ++ordinal) {
        const uint32_t node = (*addresses)[ordinal];
        const unsigned long word = node + 4UL * graph->left_child_pos;
        const uint32_t slot = NodeWord(graph, word);
        if (slot >= slots)
            engine::Fail("\nThe slot of a new node is damaged at %lu\n", static_cast<unsigned long>(node));
        if (isShared(slot)) {
            if (counted) {
                ++ends[slot];
                slotOf[ordinal] = slot;
            } else {
                grouped.push_back(static_cast<uint64_t>(slot) << 32 | node);
            }
            continue;
        }
        if (counted)
            slotOf[ordinal] = TULM_NONE;
        SetNodeWord(graph, word, TULM_NONE);
        if (keepRoots)
            SetRoot(graph, slot, node);
    }
    if (!counted) {
        SortBySlot(grouped, slots);
        std::vector<uint32_t> members(grouped.size());
        for (std::size_t k = 0; k < grouped.size(); ++k)
            members[k] = static_cast<uint32_t>(grouped[k]);
        for (std::size_t first = 0; first < grouped.size();) {
            const auto slot = static_cast<uint32_t>(grouped[first] >> 32);
            std::size_t end = first;
            while (end < grouped.size() && grouped[end] >> 32 == slot)
                ++end;
            link(slot, &members[first], end - first);
            first = end;
        }
        return;
    }
    // Each slot's count becomes where its group starts; the second pass
    // puts the nodes of the shared slots in place, after which each slot's
    // entry is where its group ends.
    uint32_t at = 0;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint32_t count = ends[slot];
        ends[slot] = at;
        at += count;
    }
    if (grouping == nullptr) {
        groupingTable = engine::ZeroTable<uint32_t>(at);
        grouping = at != 0 ? &groupingTable[0] : nullptr;
    }
    for (uint32_t ordinal = 0; ordinal < nodes; ++ordinal)
        if (slotOf[ordinal] != TULM_NONE)
            grouping[ends[slotOf[ordinal]]++] = (*addresses)[ordinal];
    slotOfTable = engine::ZeroTable<uint32_t>();
    for (uint32_t slot = 0, first = 0; slot < slots; first = ends[slot++])
        if (ends[slot] > first)
            link(slot, &grouping[first], ends[slot] - first);
}

}  // namespace

void engine::LinkWaitingNodes(GRAPH* graph, bool keepRoots) {
    if (graph->hash == nullptr || graph->right_child_pos == TULM_NONE)
        return;
    const uint32_t slots = graph->glob[GW_HASHSIZE];
    HashExtras& extras = ExtrasOf(graph->hash);
    // A graph whose hash goes with its closing looks up no node again: its
    // index is given back before the linking takes memory of its own (were
    // a lookup to come, the index would be built again).
    // Its memory, touched all over already, holds the tables of the
    // linking of the early nodes where it has room for them.
    engine::ZeroTable<uint64_t> spent;
    if (!keepRoots) {
        spent = std::move(extras.index.entries);
        extras.index = NodeIndex();
    }
    if (extras.roots.Unused()) {
        LinkEarly(graph, extras, keepRoots, spent);
        engine::Invalidate(graph);
        return;
    }
    SlotRoots others = std::move(extras.waiting);
    extras.waiting = SlotRoots(slots == 0 ? 1 : slots);
    std::vector<uint64_t> longChains;
    longChains.swap(extras.longChains);
    // The chains are read a batch of slots at a time, one node of each in
    // turn, the next node of a chain asked for as its node is read: the
    // reads of different chains overlap instead of waiting one by one.
    constexpr std::size_t kBatch = 32;
    std::vector<Chain> batch(kBatch);
    std::size_t count = 0;
    std::vector<std::size_t> sorted, stack;
    auto link = [&] {
        for (std::size_t active = count; active > 0;) {
            active = 0;
            for (std::size_t k = 0; k < count; ++k) {
                Chain& chain = batch[k];
                const uint32_t node = chain.next;
                if (node == TULM_NONE)
                    continue;
                if (node < GPH_HEADER_BYTES || node >= graph->glob[GW_NODESEND] ||
                    (!chain.members.empty() && node >= chain.members.back().node))
                    engine::Fail("\nThe chain of the new nodes of a hash slot is damaged at %lu\n",
                                 static_cast<unsigned long>(node));
                const NodeView view = View(graph, node);
                chain.members.push_back(
                    {node, TULM_NONE, TULM_NONE, chain.bytes.size(), view.length, Head(view.contents, view.length)});
                chain.bytes.insert(chain.bytes.end(), view.contents, view.contents + view.length);
                chain.next = view.left;
                if (chain.next != TULM_NONE) {
                    engine::Prefetch(graph, kNodes, chain.next);
                    ++active;
                }
            }
        }
        for (std::size_t k = 0; k < count; ++k)
            LinkChain(graph, batch[k], sorted, stack, keepRoots, false);
        count = 0;
    };
    others.ForEach([&](uint32_t slot, uint32_t newest) {
        if (longChains.empty() || !(longChains[slot / 64] >> (slot % 64) & 1)) {
            if (keepRoots)
                SetRoot(graph, slot, newest);
            return;
        }
        Chain& chain = batch[count++];
        chain.slot = slot;
        chain.next = newest;
        chain.members.clear();
        chain.bytes.clear();
        engine::Prefetch(graph, kNodes, newest);
        if (count == kBatch)
            link();
    });
    link();
    engine::Invalidate(graph);
}

// Whether the records a walk over the whole graph reads lie where the
// queries may read them:
// each node's fixed words and contents before the next node, its arrows and
// their labels inside the arrows file with targets inside the nodes file,
// the chain of terminal nodes and the members and successor lists of the
// components.  The reason they do not, or null.
const char* engine::RecordDamage(GRAPH* graph) {
    const uint32_t* g = graph->glob;
    const unsigned long nodes = g[GW_NODES], nodesEnd = g[GW_NODESEND], arrowsEnd = g[GW_ARROWSEND];
    const unsigned long nodeBytes = 4UL * graph->num_node_fields, arrowBytes = 4UL * graph->num_arrow_fields;
    // The node addresses rise with the ordinals (checked when the graph
    // was opened): a link to a node is one of them.
    std::vector<uint32_t> addresses(nodes);
    for (unsigned long ordinal = 0; ordinal < nodes; ++ordinal)
        addresses[ordinal] = GphId(graph, ordinal);
    auto isNode = [&](unsigned long node) { return std::binary_search(addresses.begin(), addresses.end(), node); };
    std::vector<uint32_t> rec(graph->num_node_fields), arrow(graph->num_arrow_fields);
    for (unsigned long ordinal = 0; ordinal < nodes; ++ordinal) {
        unsigned long node = addresses[ordinal];
        unsigned long next = ordinal + 1 < nodes ? addresses[ordinal + 1] : nodesEnd;
        ReadWords(graph, kNodes, node, rec.data(), graph->num_node_fields);
        if (rec[0] != ordinal || node + nodeBytes + rec[graph->datalen_pos] > next)
            return "a node record does not fit its place";
        uint32_t count = rec[1];
        if (count == 0 || count == 0xFFFFFFFFu)
            continue;
        if (count > g[GW_ARROWS])
            return "a node has more arrows than the graph";
        unsigned long aw = rec[2];
        for (uint32_t k = 0; k < count; ++k) {
            if (aw + arrowBytes > arrowsEnd)
                return "an arrow lies outside the arrows file";
            ReadWords(graph, kArrows, aw, arrow.data(), graph->num_arrow_fields);
            unsigned long end = aw + arrowBytes + arrow[graph->aw_datalen_pos];
            if (end > arrowsEnd || !isNode(arrow[3]))
                return "an arrow's label or target lies outside its file";
            aw = (g[GW_FLAGS] & GF_FREE) ? arrow[4] : end;
        }
    }
    // While the generation is unfinished, the hash leads to nodes: its slot
    // roots and the child links of the trees, each below its parent.
    if (graph->hash != nullptr) {
        for (unsigned long k = 0; k < g[GW_HASHSIZE]; ++k) {
            uint32_t root = ExtrasOf(graph->hash).roots.Get(static_cast<uint32_t>(k));
            if (root != 0 && root != 0xFFFFFFFFu && !isNode(root))
                return "a link of its hash leads outside the nodes";
        }
        for (unsigned long node : addresses)
            for (unsigned pos : {graph->left_child_pos, graph->right_child_pos}) {
                uint32_t child = ReadWord(graph, kNodes, node + 4UL * pos);
                if (child != 0xFFFFFFFFu && (child <= node || !isNode(child)))
                    return "a link of its hash leads outside the nodes";
            }
    }
    // The terminal nodes: a chain of exactly as many expanded nodes without
    // arrows as the header counts.
    unsigned long terminal = g[GW_LASTTERM];
    for (unsigned long k = 0; k < g[GW_TERMNODES]; ++k) {
        if (!isNode(terminal) || ReadWord(graph, kNodes, terminal + 4) != 0)
            return "the chain of terminal nodes leaves the nodes file or its terminal nodes";
        terminal = ReadWord(graph, kNodes, terminal + 8);
    }
    if (terminal != 0xFFFFFFFFu)
        return "the chain of terminal nodes is longer than its header counts";
    if (g[GW_ARROWS] == 0 ? g[GW_LASTARROW] != 0xFFFFFFFFu : g[GW_LASTARROW] >= arrowsEnd)
        return "its last arrow lies outside the arrows file";
    // The components: every node a member of the component its component
    // word names, once; the successor lists and the chain of nontrivial
    // terminal components within the components.
    const unsigned long comps = g[GW_COMPS];
    std::vector<bool> member(comps != 0 ? nodes : 0);
    unsigned long members = 0;
    for (unsigned long c = 0; c < comps; ++c) {
        uint32_t component[3];
        ReadWords(graph, kAddrs, (nodes + 3 * c) * 4, component, 3);
        for (unsigned long node = component[0]; node != 0xFFFFFFFFu;
             node = ReadWord(graph, kNodes, node + 4UL * graph->left_child_pos)) {
            if (!isNode(node))
                return "the members of a component leave the nodes file or run in circles";
            unsigned long ordinal = ReadWord(graph, kNodes, node);
            if (member[ordinal] || ReadWord(graph, kNodes, node + 4UL * graph->sgc_val_pos) != ~static_cast<uint32_t>(c))
                return "the members of a component leave the nodes file or run in circles";
            member[ordinal] = true;
            ++members;
        }
        if (component[2] > comps || (component[2] != 0 && component[1] + 4UL * component[2] > arrowsEnd))
            return "the successors of a component lie outside the arrows file";
        for (uint32_t k = 0; k < component[2]; ++k)
            if (ReadWord(graph, kArrows, component[1] + 4UL * k) >= comps)
                return "the successors of a component lie outside the arrows file";
    }
    if (members != (comps != 0 ? nodes : 0))
        return "the members of the components are not the nodes of the graph";
    if (g[GW_TERMCOMPS] > comps)
        return "the chain of terminal components leaves the components";
    unsigned long last = g[GW_LASTTERMCOMP];
    for (unsigned long k = 0; k < g[GW_TERMCOMPS]; ++k) {
        if (last >= comps)
            return "the chain of terminal components leaves the components";
        last = ReadWord(graph, kAddrs, (nodes + 3 * last) * 4 + 4);
    }
    if (last != 0xFFFFFFFFu)
        return "the chain of terminal components leaves the components";
    return nullptr;
}

// Whether the hash of a continued graph finds every node where a search
// for its contents looks: each node once, in the tree of the slot its
// contents hash to, the trees ordered by contents; and whether the sleep
// sets it keeps belong to expanded nodes.  Damaged contents of a node, or
// a damaged link, would let the generation store a state again (or miss
// one) and so give another graph.  The links lead to later nodes
// (RecordDamage checks that first), so every walk ends.
const char* engine::HashDamage(GRAPH* graph) {
    if (graph->hash == nullptr)
        return nullptr;
    const uint32_t* g = graph->glob;
    std::vector<bool> seen(g[GW_NODES]);
    unsigned long found = 0;
    std::vector<uint32_t> path;
    std::vector<unsigned char> previous;
    for (uint32_t slot = 0; slot < g[GW_HASHSIZE]; ++slot) {
        bool first = true;
        path.clear();
        // In order: left subtree, node, right subtree.
        for (uint32_t node = Root(graph, slot); node != TULM_NONE || !path.empty();) {
            for (; node != TULM_NONE; node = View(graph, node).left)
                path.push_back(node);
            node = path.back();
            path.pop_back();
            uint32_t ordinal = static_cast<uint32_t>(Word(graph, node, 0));
            if (ordinal >= seen.size() || seen[ordinal])
                return "a node lies twice in its hash";
            seen[ordinal] = true;
            ++found;
            NodeView view = View(graph, node);
            if (Slot(graph, view.contents, view.length) != slot ||
                (!first && Compare(previous.data(), previous.size(), view) >= 0))
                return "a node's contents do not fit its place in the hash";
            first = false;
            previous.assign(view.contents, view.contents + view.length);
            node = view.right;
        }
    }
    if (found != g[GW_NODES])
        return "the hash does not find every node";
    for (const auto& entry : SleepsOf(graph)) {
        uint32_t node = entry.first;
        if (node < GPH_HEADER_BYTES || node >= g[GW_NODESEND])
            return "a sleep set belongs to no expanded node";
        uint32_t ordinal = static_cast<uint32_t>(Word(graph, node, 0));
        if (ordinal >= g[GW_NODES] || engine::ReadWord(graph, kAddrs, 4UL * ordinal) != node ||
            Word(graph, node, 1) == TULM_NONE)
            return "a sleep set belongs to no expanded node";
    }
    return nullptr;
}
