// Queries of a stored graph by node and arrow addresses, the check bits of
// the on-the-fly searches, statistics, and the strongly connected
// components: computed once for a complete graph by Tarjan's algorithm made
// iterative, then read by number.
//
// Every access checks its address against the end of its file (header
// words 9 and 10); a failed check is an internal error of the caller.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "alloc.h"
#include "blockcache.h"
#include "fileaux.h"
#include "internal.h"
#include "plainnet.h"
#include "productkit.h"

namespace {

using engine::kAddrs;
using engine::kArrows;
using engine::kNodes;

// A node address must lie past the header and before the end of the nodes file; anything else
// stops the run through engine::Fail with the caller's name in the message.
void CheckNode(const GRAPH* graph, unsigned long node, const char* who) {
    if (node < GPH_HEADER_BYTES || node >= graph->glob[GW_NODESEND])
        engine::Fail("\nIllegal node address for %s: %lu\n", who, node);
}

// Arrows are checked only against the end of the arrows file, since arrow addresses may start at
// zero.
void CheckArrow(const GRAPH* graph, unsigned long aw, const char* who) {
    if (aw >= graph->glob[GW_ARROWSEND])
        engine::Fail("\nIllegal arrow address for %s: %lu\n", who, aw);
}

// Fills the shared graph->arrow_rec with the arrow's fixed words, so each call overwrites what the
// previous one left there.
void ReadArrow(GRAPH* graph, unsigned long aw) {
    engine::ReadWords(graph, kArrows, aw, graph->arrow_rec, graph->num_arrow_fields);
}

// Reads a single word of an arrow's record: word 0 holds the ordinal and flags, word 1 what
// GphPrLast and GphPrPrec report as the predecessor, word 2 the previous arrow into the same
// target, and word 3 the target.
uint32_t ArrowWord(GRAPH* graph, unsigned long aw, unsigned pos) {
    return engine::ReadWord(graph, kArrows, aw + 4UL * pos);
}

// The arrow after aw among its source's arrows.
unsigned long NextArrow(GRAPH* graph, unsigned long aw) {
    // Free expansion chains a source's arrows through word 4; otherwise they lie back to back,
    // each fixed part followed by its label, e.g. 6 fields and a 10-byte label at 100 give 100 +
    // 24 + 10 = 134.
    ReadArrow(graph, aw);
    if (graph->glob[GW_FLAGS] & GF_FREE)
        return graph->arrow_rec[4];
    return aw + 4UL * graph->num_arrow_fields + graph->arrow_rec[graph->aw_datalen_pos];
}

// Component records are three words each, stored in the addresses file after the one word per node
// that GphId reads; with 5 nodes, component 2 starts at byte (5 + 6) * 4 = 44.
unsigned long ComponentRecord(const GRAPH* graph, unsigned long component) {
    return (graph->glob[GW_NODES] + 3UL * component) * 4;
}

void CheckComponent(const GRAPH* graph, unsigned long component, const char* who) {
    if (component >= graph->glob[GW_COMPS])
        engine::Fail("\nIllegal component number for %s: %lu\n", who, component);
}

// Sets of unsigned longs built with the library's balanced-tree tools; Add inserts a number only
// when it is absent, so duplicates are ignored.
AVLSET* NumberSet() { return BalTrCreate(&lngBalTools); }

void Add(AVLSET* set, unsigned long n) {
    if (BalTrElement(set, &n) == nullptr)
        BalTrInsert(set, LngCons(n), &n, TRUE);
}

}  // namespace

// Keeps one node cached per graph: its fixed words in latest_rec and, when asked for, its contents
// in latest_contents.
void SaveLatest(GRAPH* graph, unsigned long node, int withContents) {
    bool cached = node == graph->latest_node;
    if (!cached) {
        engine::ReadWords(graph, kNodes, node, graph->latest_rec, graph->num_node_fields);
        graph->latest_node = static_cast<uint32_t>(node);
    }
    // With reason 2 the contents come with every newly cached node, and a cached node keeps the
    // ones already read; otherwise they are read only on request, even for the cached node,
    // because GphArrow may have overwritten the buffer.
    bool readOnly = graph->reason == 2;
    if (!(withContents || readOnly) || (cached && readOnly))
        return;
    uint32_t length = graph->latest_rec[graph->datalen_pos];
    // The buffer is sized to the larger of this node and GW_MAXLEN, plus one for the NUL, so later
    // nodes within the known maximum fit; a longer node raises GW_MAXLEN.
    if (graph->latest_contents == nullptr || length > graph->glob[GW_MAXLEN]) {
        // Room for this node and for every node the header knows of.
        unsigned long room = std::max<unsigned long>(length, graph->glob[GW_MAXLEN]) + 1;
        graph->latest_contents = static_cast<unsigned char*>(Reallocate(graph->latest_contents, room));
        if (length > graph->glob[GW_MAXLEN])
            graph->glob[GW_MAXLEN] = length;
    }
    engine::Read(graph, kNodes, node + 4UL * graph->num_node_fields, graph->latest_contents, length);
    graph->latest_contents[length] = 0;
}

// The first node always sits right after the header; an empty graph has no start.
uint32_t GphStart(GRAPH* graph) {
    if (graph->glob[GW_NODES] == 0)
        engine::Fail("\nIllegal GphStart call\n");
    return GPH_HEADER_BYTES;
}

uint32_t GphOrdinal(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphOrdinal");
    SaveLatest(graph, node, 0);
    return graph->latest_rec[0];
}

// The addresses file holds one word per ordinal, e.g. ordinal 3 at byte 12.
uint32_t GphId(GRAPH* graph, unsigned long ordinal) {
    if (ordinal >= graph->glob[GW_NODES])
        engine::Fail("\nIllegal node ordinal number for GphId: %lu\n", ordinal);
    return engine::ReadWord(graph, kAddrs, 4 * ordinal);
}

uint32_t GphNdCount(GRAPH* graph) { return graph->glob[GW_NODES]; }
uint32_t GphGlAwCount(GRAPH* graph) { return graph->glob[GW_ARROWS]; }
uint32_t GphSgCount(GRAPH* graph) { return graph->glob[GW_COMPS]; }
uint32_t GphTmSgCount(GRAPH* graph) { return graph->glob[GW_TERMCOMPS]; }

// The value is TULM_NONE for a node whose arrows are not known, as GphFlFirst treats it.
uint32_t GphAwCount(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphAwCount");
    SaveLatest(graph, node, 0);
    return graph->latest_rec[1];
}

uint32_t GphCompNumber(GRAPH* graph, unsigned long node) {
    if (graph->glob[GW_COMPS] == 0)
        engine::Fail("\nIllegal GphCompNumber call\n");
    CheckNode(graph, node, "GphCompNumber");
    SaveLatest(graph, node, 0);
    // After GphSgSearch the node's component word holds the complement of the number, e.g.
    // 0xFFFFFFFF for component 0.
    return ~graph->latest_rec[graph->sgc_val_pos];
}

engine::NodeNotes engine::nodeNotes[2];

// Two slots of notes, most recently used first: a swap brings the graph's notes to slot 0, and if
// neither slot holds them, the slot used less recently is cleared for it.
unsigned char& engine::NodeNoteElsewhere(GRAPH* graph, unsigned long node) {
    if (nodeNotes[0].graph != graph) {
        std::swap(nodeNotes[0], nodeNotes[1]);
        if (nodeNotes[0].graph != graph) {
            NodeNotes& n = nodeNotes[0];
            n.graph = graph;
            n.notes.clear();
            const unsigned long fixed = 4UL * graph->num_node_fields;
            n.shift = 0;
            // The shift ends as the exponent of the largest power of two not above the fixed
            // record size, so two node addresses at least a record apart fall into different
            // entries; 24 bytes give shift 4.
            while ((2UL << n.shift) <= fixed)
                ++n.shift;
        }
    }
    NodeNotes& n = nodeNotes[0];
    const std::size_t index = node >> n.shift;
    // Growth covers this index, every node up to GW_NODESEND and half again the present size, so
    // resizes stay rare; new entries start at zero.
    if (index >= n.notes.size()) {
        const std::size_t known = (static_cast<std::size_t>(graph->glob[GW_NODESEND]) >> n.shift) + 1;
        n.notes.resize(std::max({index + 1, known, n.notes.size() + n.notes.size() / 2}), 0);
    }
    return n.notes[index];
}

// Drops the notes of a graph in whichever slot holds them.
void engine::ForgetNodeNotes(const GRAPH* graph) {
    for (NodeNotes& n : nodeNotes)
        if (n.graph == graph)
            n = NodeNotes();
}

// Clears the kind bits of every note in both slots and keeps the fresh bits.
void engine::ForgetNodeKinds() {
    for (NodeNotes& n : nodeNotes)
        for (unsigned char& note : n.notes)
            note &= static_cast<unsigned char>(~kKindMask);
}

// Gives 1 when none of the mask bits are set in the node's check word.
int GphFresh(GRAPH* graph, unsigned long node, unsigned mask) {
    if (graph->check_pos == TULM_NONE)
        engine::Fail("\nIllegal GphFresh call\n");
    CheckNode(graph, node, "GphFresh");
    // The searches ask this of the target of every arrow they follow: the
    // bits come from the node's notes once they are known.
    unsigned char& note = engine::NodeNote(graph, node);
    if (note & engine::kFreshKnown)
        return (note & mask) == 0 ? 1 : 0;
    const uint32_t check = node == graph->latest_node
                               ? graph->latest_rec[graph->check_pos]
                               : engine::ReadWord(graph, kNodes, node + 4UL * graph->check_pos);
    // Only check words that fit in kFreshBits are noted; a larger word is read from the graph on
    // every call.
    if (check <= engine::kFreshBits)
        note = static_cast<unsigned char>((note & ~(engine::kFreshKnown | engine::kFreshBits)) | engine::kFreshKnown | check);
    return (check & mask) == 0 ? 1 : 0;
}

// Sets the mask bits in the node's check word, both in the cached record (through the reference)
// and in the file, and keeps the note in step; a call whose bits are all already set fails.
void GphConsume(GRAPH* graph, unsigned long node, unsigned mask) {
    if (graph->check_pos == TULM_NONE)
        engine::Fail("\nIllegal GphConsume call\n");
    CheckNode(graph, node, "GphConsume");
    SaveLatest(graph, node, 0);
    uint32_t& check = graph->latest_rec[graph->check_pos];
    if ((check & mask) == mask)
        engine::Fail("\nUseless GphConsume call\n");
    check |= mask;
    engine::WriteWord(graph, kNodes, node + 4UL * graph->check_pos, check);
    unsigned char& note = engine::NodeNote(graph, node);
    note &= static_cast<unsigned char>(~(engine::kFreshKnown | engine::kFreshBits));
    if (check <= engine::kFreshBits)
        note = static_cast<unsigned char>(note | engine::kFreshKnown | check);
}

// The node's word 2 gives the first arrow; a node with none, or whose arrows are not known, cannot
// be walked.
void GphFlFirst(GRAPH* graph, unsigned long node, unsigned long* aw, unsigned long* succ) {
    CheckNode(graph, node, "GphFlFirst");
    SaveLatest(graph, node, 0);
    uint32_t count = graph->latest_rec[1];
    if (count == 0 || count == TULM_NONE)
        engine::Fail("\nIllegal GphFlFirst call\n");
    *aw = graph->latest_rec[2];
    if (succ != nullptr)
        *succ = ArrowWord(graph, *aw, 3);
}

// There is no end marker: the caller stops after GphAwCount arrows, and each next address is
// checked against the arrows end before use.
void GphFlNext(GRAPH* graph, unsigned long* aw, unsigned long* succ) {
    CheckArrow(graph, *aw, "GphFlNext");
    unsigned long next = NextArrow(graph, *aw);
    CheckArrow(graph, next, "GphFlNext");
    *aw = next;
    if (succ != nullptr)
        *succ = ArrowWord(graph, next, 3);
}

// The predecessors word heads a chain of incoming arrows, latest first; TULM_NONE there gives
// TULM_NONE in both outputs.
void GphPrLast(GRAPH* graph, unsigned long node, unsigned long* aw, unsigned long* pred) {
    CheckNode(graph, node, "GphPrLast");
    SaveLatest(graph, node, 0);
    *aw = graph->latest_rec[graph->predecessors_pos];
    if (*aw == TULM_NONE) {
        *pred = TULM_NONE;
        return;
    }
    if (*aw >= graph->glob[GW_ARROWSEND])
        engine::Fail("\nGphPrLast: internal error, back %lu >= %lu\n", *aw,
                     static_cast<unsigned long>(graph->glob[GW_ARROWSEND]));
    *pred = ArrowWord(graph, *aw, 1);
}

// Steps back along the chain that GphChLastArrow builds through word 2 of each arrow.
void GphPrPrec(GRAPH* graph, unsigned long* aw, unsigned long* pred) {
    CheckArrow(graph, *aw, "GphPrPrec");
    *aw = ArrowWord(graph, *aw, 2);
    if (*aw == TULM_NONE) {
        *pred = TULM_NONE;
        return;
    }
    CheckArrow(graph, *aw, "GphPrPrec");
    *pred = ArrowWord(graph, *aw, 1);
}

// The returned buffer is shared and is refilled by the next call that reads another node or an
// arrow label.
unsigned char* GphNode(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphNode");
    SaveLatest(graph, node, 1);
    return graph->latest_contents;
}

// Reading a label here clears latest_node, so a later GphNode reads the node's contents again.
unsigned char* GphArrow(GRAPH* graph, unsigned long aw) {
    CheckArrow(graph, aw, "GphArrow");
    ReadArrow(graph, aw);
    uint32_t length = graph->arrow_rec[graph->aw_datalen_pos];
    // The label goes into the contents buffer: the cached node is gone.
    if (graph->latest_contents == nullptr || length > graph->glob[GW_MAXLEN]) {
        unsigned long room = std::max<unsigned long>(length, graph->glob[GW_MAXLEN]) + 1;
        graph->latest_contents = static_cast<unsigned char*>(Reallocate(graph->latest_contents, room));
    }
    graph->latest_node = TULM_NONE;
    engine::Read(graph, kArrows, aw + 4UL * graph->num_arrow_fields, graph->latest_contents, length);
    graph->latest_contents[length] = 0;
    return graph->latest_contents;
}

namespace {

// The block caches of the arrows files used directly, of the two graphs
// that the product search reads by turns, each valid while directEpoch
// keeps its value.
struct ArrowCache {
    // The graph whose arrows file the cache belongs to.
    GRAPH* graph = nullptr;
    // The directEpoch value when the cache was fetched; a different value makes the slot stale.
    unsigned long epoch = 0;
    engine::BlockCache* cache = nullptr;
};
// Two slots, one for each of the two graphs read by turns.
ArrowCache arrowCaches[2];
// The slot replaced next, alternating between 0 and 1.
unsigned arrowCacheNext = 0;
unsigned arrowCacheLast = 0;  // the one used last

// The cache of a graph's arrows file, when the one used last is not it.
__attribute__((noinline)) engine::BlockCache* OtherArrowCache(GRAPH* graph) {
    for (unsigned k = 0; k < 2; ++k)
        if (arrowCaches[k].graph == graph && arrowCaches[k].epoch == engine::directEpoch) {
            arrowCacheLast = k;
            return arrowCaches[k].cache;
        }
    ArrowCache& slot = arrowCaches[arrowCacheNext];
    arrowCacheLast = arrowCacheNext;
    arrowCacheNext ^= 1;
    slot.cache = engine::DirectCache(graph, kArrows);
    slot.graph = graph;
    slot.epoch = engine::directEpoch;
    return slot.cache;
}

// The cnt bytes of the arrows file at pos in a cached block, or null (a
// memory copy, a block not cached, a block boundary: the caller reads them
// as every read does).
inline const unsigned char* CachedArrowBytes(GRAPH* graph, unsigned long pos, unsigned long cnt) {
    // Tries the slot used last before searching, since consecutive reads mostly hit the same
    // graph.
    const ArrowCache& last = arrowCaches[arrowCacheLast];
    engine::BlockCache* cache =
        last.graph == graph && last.epoch == engine::directEpoch ? last.cache : OtherArrowCache(graph);
    return cache != nullptr ? cache->CachedSpan(pos, cnt) : nullptr;
}

}  // namespace

// Bytes are read through the cache only when there is no memory copy of the arrows file; the
// resize may move the vector, so callers must keep offsets into labels rather than pointers.
void engine::ReadArrowRecordAppending(GRAPH* graph, unsigned long aw, ArrowRecord* rec,
                                      std::vector<unsigned char>& labels) {
    ReadArrowRecord(graph, aw, rec, nullptr);
    const unsigned long after = aw + 4UL * graph->num_arrow_fields;
    const std::size_t at = labels.size();
    labels.resize(at + rec->length + 1UL);
    const bool copied = engine::CopyOf(graph, kArrows) != nullptr;
    const unsigned char* bytes = copied ? nullptr : CachedArrowBytes(graph, after, rec->length);
    if (bytes != nullptr)
        std::memcpy(labels.data() + at, bytes, rec->length);
    else
        engine::Read(graph, kArrows, after, labels.data() + at, rec->length);
    labels[at + rec->length] = 0;
}

// Unlike GphOrdinal it leaves the cached node in place, reading only word 0 of an uncached one.
uint32_t engine::NodeOrdinal(GRAPH* graph, unsigned long node) {
    CheckNode(graph, node, "GphOrdinal");
    if (node == graph->latest_node)
        return graph->latest_rec[0];
    return engine::ReadWord(graph, kNodes, node);
}

// The check names GphFlNext so that failures read as they would from the walk it stands in for;
// the returned next address is checked only by the call that uses it.
void engine::ReadArrowRecord(GRAPH* graph, unsigned long aw, ArrowRecord* rec, std::vector<unsigned char>* label) {
    CheckArrow(graph, aw, "GphFlNext");
    const unsigned fields = graph->num_arrow_fields;
    const bool copied = engine::CopyOf(graph, kArrows) != nullptr;
    const bool free = (graph->glob[GW_FLAGS] & GF_FREE) != 0;
    // When the whole fixed part lies in one cached block, only the head, the target (byte 12), the
    // length and, for free expansion, word 4 (byte 16) are decoded.
    const unsigned char* cached = copied ? nullptr : CachedArrowBytes(graph, aw, 4UL * fields);
    uint32_t chained = 0;
    if (cached != nullptr) {
        // Only the words asked for.
        rec->head = engine::GetWord(cached);
        rec->target = engine::GetWord(cached + 12);
        rec->length = engine::GetWord(cached + 4UL * graph->aw_datalen_pos);
        if (free)
            chained = engine::GetWord(cached + 16);
    } else {
        // The fallback reads the whole fixed part, so the number of fields may not exceed 16.
        uint32_t words[16];
        engine::ReadWords(graph, kArrows, aw, words, fields);
        rec->head = words[0];
        rec->target = words[3];
        rec->length = words[graph->aw_datalen_pos];
        chained = words[4];
    }
    const unsigned long after = aw + 4UL * fields;
    rec->next = free ? chained : after + rec->length;
    if (label != nullptr) {
        label->resize(rec->length + 1UL);
        const unsigned char* bytes = copied ? nullptr : CachedArrowBytes(graph, after, rec->length);
        if (bytes != nullptr)
            std::memcpy(label->data(), bytes, rec->length);
        else
            engine::Read(graph, kArrows, after, label->data(), rec->length);
        (*label)[rec->length] = 0;
    }
}

uint32_t GphAwOrdinal(GRAPH* graph, unsigned long aw) {
    CheckArrow(graph, aw, "GphAwOrdinal");
    return ArrowWord(graph, aw, 0) >> 2;
}

int GphAwInvisible(GRAPH* graph, unsigned long aw) {
    CheckArrow(graph, aw, "GphAwInvisible");
    return (ArrowWord(graph, aw, 0) & 1) == 0 ? 1 : 0;
}

// Hot means flag bits 1 and 0 equal 2, i.e. hot and invisible; a head ending in binary 11 is
// visible and not hot.
int GphAwHot(GRAPH* graph, unsigned long aw) {
    CheckArrow(graph, aw, "GphAwHot");
    return (ArrowWord(graph, aw, 0) & 3) == 2 ? 1 : 0;
}

// Completes the arrow at GW_LASTARROW, whose other fixed words are already in the file: it sets
// its target, label length and back link, and moves the arrows end past its label.
void GphChLastArrow(GRAPH* graph, unsigned char* label, unsigned long length, unsigned long target,
                    unsigned long* back, int cold) {
    uint32_t* g = graph->glob;
    unsigned long last = g[GW_LASTARROW];
    if (last == TULM_NONE || last >= g[GW_ARROWSEND])
        engine::Fail("\nIllegal GphChLastArrow call: %s %lu >= end %lu\n", "last", last,
                     static_cast<unsigned long>(g[GW_ARROWSEND]));
    if (target < GPH_HEADER_BYTES || target >= g[GW_NODESEND])
        engine::Fail("\nIllegal GphChLastArrow call: %s %lu >= end %lu\n", "target", target,
                     static_cast<unsigned long>(g[GW_NODESEND]));
    ReadArrow(graph, last);
    uint32_t* rec = graph->arrow_rec;
    unsigned long targetPred = target + 4UL * graph->predecessors_pos;
    // The new arrow links to the target's current latest incoming arrow and then becomes the head
    // of that chain (below), as GphPrLast and GphPrPrec walk it.
    rec[2] = engine::ReadWord(graph, kNodes, targetPred);
    rec[3] = static_cast<uint32_t>(target);
    rec[graph->aw_datalen_pos] = static_cast<uint32_t>(length);
    // A cold arrow has both its hot and visible bits cleared.
    if (cold)
        rec[0] &= ~3u;
    engine::WriteWords(graph, kArrows, last, rec, graph->num_arrow_fields);
    engine::Write(graph, kArrows, last + 4UL * graph->num_arrow_fields, label, length);
    engine::WriteWord(graph, kNodes, targetPred, static_cast<uint32_t>(last));
    engine::Invalidate(graph);
    g[GW_ARROWSEND] = static_cast<uint32_t>(last + 4UL * graph->num_arrow_fields + length);
    if (back != nullptr)
        *back = last;
}

// The meaning of GW_DONE depends on GF_SLEEP, so its label does too.
void GphStatistics(GRAPH* graph, FILE* stream) {
    const uint32_t* g = graph->glob;
    std::fprintf(stream, "Number of nodes: %lu\n", static_cast<unsigned long>(g[GW_NODES]));
    std::fprintf(stream, "Number of arrows: %lu\n", static_cast<unsigned long>(g[GW_ARROWS]));
    std::fprintf(stream, "Number of terminal nodes: %lu\n", static_cast<unsigned long>(g[GW_TERMNODES]));
    if (g[GW_FLAGS] & GF_SLEEP)
        std::fprintf(stream, "Number of poppings from node stack during graph generation: %lu\n",
                     static_cast<unsigned long>(g[GW_DONE]));
    else
        std::fprintf(stream, "Number of nodes that have been completely processed: %lu\n",
                     static_cast<unsigned long>(g[GW_DONE]));
    if (g[GW_COMPS] != 0) {
        std::fprintf(stream, "Number of strongly connected components: %lu\n", static_cast<unsigned long>(g[GW_COMPS]));
        std::fprintf(stream, "Number of nontrivial terminal strongly connected components: %lu\n",
                     static_cast<unsigned long>(g[GW_TERMCOMPS]));
    } else {
        std::fputs("Strongly connected components have not been computed\n", stream);
    }
}

namespace {

// One node of the depth-first walk of the component search.
struct Frame {
    uint32_t node;
    uint32_t visit, low;
    uint32_t aw;               // next arrow to follow
    uint32_t left;             // arrows left
    std::vector<uint32_t> succ;// successor components met (may repeat)
};

// During the search this word is 0 for an unvisited node and its visit number (1 to now) for an
// open one; afterwards it is the complemented component number, always above now.
uint32_t ComponentWord(GRAPH* graph, uint32_t node) {
    return engine::ReadWord(graph, kNodes, node + 4UL * graph->sgc_val_pos);
}

void SetNodeWord(GRAPH* graph, uint32_t node, unsigned pos, uint32_t word) {
    engine::WriteWord(graph, kNodes, node + 4UL * pos, word);
}

}  // namespace

// Needs reason 1, a complete graph and no earlier run; the walk starts only at GphStart, and
// graph->now counts the visits.
void GphSgSearch(GRAPH* graph) {
    uint32_t* g = graph->glob;
    if (graph->reason != 1 || g[GW_COMPS] != 0 || !GphComplete(graph))
        engine::Fail("\nIllegal GphSgSearch call\n");
    graph->now = 0;
    std::vector<uint32_t> members;  // the node stack of Tarjan's algorithm
    std::vector<Frame> frames;
    auto enter = [&](uint32_t node) {
        uint32_t visit = static_cast<uint32_t>(++graph->now);
        SetNodeWord(graph, node, graph->sgc_val_pos, visit);
        members.push_back(node);
        uint32_t rec[16];
        engine::ReadWords(graph, kNodes, node, rec, graph->num_node_fields);
        // An unknown arrow count is walked as none; the record buffer limits nodes to 16 fields.
        uint32_t count = rec[1] == TULM_NONE ? 0 : rec[1];
        frames.push_back(Frame{node, visit, visit, count != 0 ? rec[2] : TULM_NONE, count, {}});
    };
    enter(GphStart(graph));
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.left > 0) {
            uint32_t aw = f.aw;
            uint32_t target = ArrowWord(graph, aw, 3);
            // The next arrow is located only while arrows remain, so the walk never reads past a
            // node's last one.
            if (--f.left > 0)
                f.aw = static_cast<uint32_t>(NextArrow(graph, aw));
            uint32_t w = ComponentWord(graph, target);
            if (w == 0)
                enter(target);  // f may move: not used after this
            else if (w > graph->now)
                f.succ.push_back(~w);
            else if (w < f.low)
                f.low = w;
            continue;
        }
        Frame done = std::move(f);
        frames.pop_back();
        // A node that is not a root hands its low value and successors to its parent, merging the
        // shorter list into the longer.
        if (done.low != done.visit) {
            Frame& parent = frames.back();
            parent.low = std::min(parent.low, done.low);
            if (parent.succ.size() < done.succ.size())
                parent.succ.swap(done.succ);
            parent.succ.insert(parent.succ.end(), done.succ.begin(), done.succ.end());
            continue;
        }
        // The node closes a component.
        uint32_t number = g[GW_COMPS];
        // The successor list is sorted and made unique before it is stored.
        std::sort(done.succ.begin(), done.succ.end());
        done.succ.erase(std::unique(done.succ.begin(), done.succ.end()), done.succ.end());
        uint32_t rec[3];
        rec[2] = static_cast<uint32_t>(done.succ.size());
        if (done.succ.empty()) {
            uint32_t arrows = engine::ReadWord(graph, kNodes, done.node + 4UL);
            // With no successors, the component is trivial when the root alone is left on the
            // member stack and has no arrows; a single node with arrows can reach only itself, so
            // it counts as nontrivial.
            bool trivial = members.back() == done.node && (arrows == 0 || arrows == TULM_NONE);
            if (trivial) {
                rec[1] = TULM_NONE;
            } else {
                // Nontrivial terminal components are chained through word 1 of their records,
                // newest first, from GW_LASTTERMCOMP.
                rec[1] = g[GW_LASTTERMCOMP];
                g[GW_LASTTERMCOMP] = number;
                ++g[GW_TERMCOMPS];
            }
        } else {
            // Otherwise the successor numbers are appended to the arrows file as words, and word 1
            // holds where they start.
            rec[1] = g[GW_ARROWSEND];
            std::vector<unsigned char> bytes(4 * done.succ.size());
            for (std::size_t k = 0; k < done.succ.size(); ++k)
                engine::PutWord(bytes.data() + 4 * k, done.succ[k]);
            engine::Write(graph, kArrows, g[GW_ARROWSEND], bytes.data(), bytes.size());
            g[GW_ARROWSEND] += static_cast<uint32_t>(bytes.size());
        }
        uint32_t previous = TULM_NONE;
        uint32_t member;
        // The members are popped down to the root, each marked with ~number and linked through
        // left_child_pos to the member popped before it; the root, popped last, heads the chain
        // and ends up in word 0.
        do {
            member = members.back();
            members.pop_back();
            SetNodeWord(graph, member, graph->sgc_val_pos, ~number);
            SetNodeWord(graph, member, graph->left_child_pos, previous);
            previous = member;
        } while (member != done.node);
        rec[0] = done.node;
        engine::WriteWords(graph, kAddrs, ComponentRecord(graph, number), rec, 3);
        ++g[GW_COMPS];
        // The parent reached this root by an arrow, so its own component leads to this one.
        if (!frames.empty())
            frames.back().succ.push_back(number);
    }
    // When the whole graph is one component, no terminal components are reported.
    if (g[GW_COMPS] == 1) {
        g[GW_TERMCOMPS] = 0;
        g[GW_LASTTERMCOMP] = TULM_NONE;
    }
    engine::Invalidate(graph);
    // Stores the three header words from GW_COMPS at bytes 12 to 23 of the nodes file and the new
    // arrows end at byte 40.
    engine::WriteWords(graph, kNodes, 12, g + GW_COMPS, 3);
    engine::WriteWord(graph, kNodes, 40, g[GW_ARROWSEND]);
}

// Follows the member chain from the root; more links than there are nodes means the chain runs in
// circles.
AVLSET* GphSgGet(GRAPH* graph, unsigned long component) {
    CheckComponent(graph, component, "GphSgGet");
    AVLSET* set = NumberSet();
    uint32_t node = engine::ReadWord(graph, kAddrs, ComponentRecord(graph, component));
    // A component has at most every node: a longer chain of members runs in
    // circles through damaged links.
    for (unsigned long members = 0; node != TULM_NONE; ++members) {
        if (members == graph->glob[GW_NODES])
            engine::Fail("\nGphSgGet: the members of component %lu run in circles\n", component);
        CheckNode(graph, node, "GphSgGet");
        Add(set, node);
        node = engine::ReadWord(graph, kNodes, node + 4UL * graph->left_child_pos);
    }
    return set;
}

uint32_t GphSgFlCount(GRAPH* graph, unsigned long component) {
    CheckComponent(graph, component, "GphSgFlCount");
    // Word 2 of the record: the number of distinct successor components.
    return engine::ReadWord(graph, kAddrs, ComponentRecord(graph, component) + 8);
}

AVLSET* GphSgSucc(GRAPH* graph, unsigned long component) {
    CheckComponent(graph, component, "GphSgSucc");
    uint32_t rec[3];
    engine::ReadWords(graph, kAddrs, ComponentRecord(graph, component), rec, 3);
    AVLSET* set = NumberSet();
    // Reads rec[2] words from the list in the arrows file; a terminal component has a count of
    // zero, so its word 1 is never read as an address.
    for (uint32_t k = 0; k < rec[2]; ++k)
        Add(set, engine::ReadWord(graph, kArrows, rec[1] + 4UL * k));
    return set;
}

// Terminal nodes are chained from GW_LASTTERM through node word 2, bounded by GW_TERMNODES.
AVLSET* GphTNGet(GRAPH* graph) {
    AVLSET* set = NumberSet();
    uint32_t node = graph->glob[GW_LASTTERM];
    for (uint32_t k = 0; k < graph->glob[GW_TERMNODES] && node != TULM_NONE; ++k) {
        CheckNode(graph, node, "GphTNGet");
        Add(set, node);
        node = engine::ReadWord(graph, kNodes, node + 8UL);
    }
    return set;
}

// Walks the chain of nontrivial terminal components through word 1 of their records, bounded by
// GW_TERMCOMPS; the components must have been computed.
AVLSET* GphTmSgGet(GRAPH* graph) {
    if (graph->glob[GW_COMPS] == 0)
        engine::Fail("\nIllegal GphTmSgGet call\n");
    AVLSET* set = NumberSet();
    uint32_t component = graph->glob[GW_LASTTERMCOMP];
    for (uint32_t k = 0; k < graph->glob[GW_TERMCOMPS] && component != TULM_NONE; ++k) {
        CheckComponent(graph, component, "GphTmSgGet");
        Add(set, component);
        component = engine::ReadWord(graph, kAddrs, ComponentRecord(graph, component) + 4);
    }
    return set;
}
