// The graph file set: opening with its refusals, memory copies, the header
// and its accessors, closing with the hash kept or deleted; the stop report
// with its error file; shortest paths over a stored graph.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc.h"
#include "bdd.h"
#include "blockcache.h"
#include "encode.h"
#include "fileaux.h"
#include "internal.h"
#include "plainnet.h"

GRAPH* _graph[2] = {nullptr, nullptr};
RADIX* _arpFoldings = nullptr;
int _zelTulm = 0;

namespace {

const char* const kSuffixes[] = {"gph", "aws", "adr", "hsh", "stk"};
// The option flags of header word 0 that a generation may set.
constexpr uint32_t kKnownFlags = (GF_INFMON << 1) - 1;
enum { kHashSuffix = 3 };

char* SuffixedName(const char* base, const char* suffix, bool rotated) {
    if (!rotated)
        return FileName(base, suffix);
    char turned[4] = {suffix[1], suffix[2], suffix[0], 0};
    return FileName(base, turned);
}

MMFILE** CopySlot(GRAPH* graph, engine::GraphFile which) {
    switch (which) {
    case engine::kNodes:
        return &graph->mmnodes;
    case engine::kArrows:
        return &graph->mmarrows;
    case engine::kAddrs:
        return &graph->mmaddrs;
    default:
        return &graph->mmstack;
    }
}

BINARYFILE FileOf(const GRAPH* graph, engine::GraphFile which) {
    switch (which) {
    case engine::kNodes:
        return graph->nodes;
    case engine::kArrows:
        return graph->arrows;
    case engine::kAddrs:
        return graph->addrs;
    default:
        return graph->stack;
    }
}

// The files of new graphs that an earlier graph of the same name left:
// they are written over instead of being emptied first, which spares the
// system the release of their cached pages and the allocation of new ones.
// Such a file counts as long as what this run has written to it (its
// extent); it is cut to that length when it is closed, when the run ends
// by Exit or by an abort, and before a read past it, so that it holds
// at every such point what an emptied file would.
struct Reused {
    BINARYFILE file;
    dev_t device;
    ino_t inode;
    unsigned long extent;
};
std::vector<Reused> reusedFiles;

Reused* ReusedOf(BINARYFILE file) {
    for (Reused& entry : reusedFiles)
        if (entry.file == file)
            return &entry;
    return nullptr;
}

void Forget(BINARYFILE file) {
    reusedFiles.erase(std::remove_if(reusedFiles.begin(), reusedFiles.end(),
                                     [file](const Reused& e) { return e.file == file; }),
                      reusedFiles.end());
}

// Cuts a reused file that is still the file it was to its extent (the
// descriptor may have gone with a run that an exit hook left).
// Async-signal-safe, as is the cut of them all.
void CutReused(const Reused& entry) {
    struct stat status;
    if (fstat(entry.file, &status) == 0 && status.st_dev == entry.device && status.st_ino == entry.inode)
        (void) ftruncate(entry.file, static_cast<off_t>(entry.extent));
}

void CutReused() {
    for (const Reused& entry : reusedFiles)
        CutReused(entry);
}

// A reused file is as long as what was written to it, up to end.
void NoteWritten(BINARYFILE file, unsigned long end) {
    if (Reused* entry = ReusedOf(file))
        entry->extent = std::max(entry->extent, end);
}

void CutReusedOnAbort(int sig) {
    CutReused();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The block caches of the files that open graphs use directly, created on
// their first direct use.  Each file of a graph may take the memory that
// the generation gives a copy (-m, at least kLeastCache bytes), as its copy
// or as cached blocks: the caches of a graph share what its live copies
// leave of that as the room of their pool, which grows past it within the
// machine's share.
constexpr unsigned long kLeastCache = 4UL << 20;

struct DirectFiles {
    GRAPH* graph = nullptr;
    unsigned long room = kLeastCache;  // per file
    engine::BlockPool pool{kLeastCache};
    std::unique_ptr<engine::BlockCache> cache[engine::kGraphFiles];
    // A file that the generation only appends to (the arrows) gets no copy:
    // its blocks go to the file as they fill.  It behaves as a copy of
    // limit bytes would, which is given up where a write passes it.
    bool streamed[engine::kGraphFiles] = {};
    unsigned long limit[engine::kGraphFiles] = {};
};
std::vector<std::unique_ptr<DirectFiles>> directFiles;
// The entry found last: the records of one graph are read in long runs.
DirectFiles* lastDirect = nullptr;

DirectFiles* DirectOf(const GRAPH* graph) {
    if (lastDirect != nullptr && lastDirect->graph == graph)
        return lastDirect;
    for (const auto& entry : directFiles)
        if (entry->graph == graph)
            return lastDirect = entry.get();
    return nullptr;
}

// What the caches hold goes to the files when the run ends by Exit, as the
// records would have gone had each been written to its file at once.
void FlushAtExit() {
    for (const auto& entry : directFiles)
        for (const auto& cache : entry->cache)
            if (cache != nullptr)
                cache->Flush();
    CutReused();
}

void RegisterFlushAtExit() {
    static bool registered = false;
    if (!registered) {
        std::atexit(FlushAtExit);
        registered = true;
    }
}

DirectFiles* Direct(GRAPH* graph) {
    if (DirectFiles* entry = DirectOf(graph))
        return entry;
    RegisterFlushAtExit();
    directFiles.push_back(std::make_unique<DirectFiles>());
    directFiles.back()->graph = graph;
    return directFiles.back().get();
}

// The pool's room: the files' share less the copies that live.
void SetPoolRoom(DirectFiles* entry) {
    const GRAPH* graph = entry->graph;
    unsigned long files = 0, copies = 0;
    for (auto which : {engine::kNodes, engine::kArrows, engine::kAddrs, engine::kStack}) {
        files += FileOf(graph, which) >= 0 ? 1 : 0;
        if (const MMFILE* copy = *CopySlot(const_cast<GRAPH*>(graph), which))
            copies += copy->len;
    }
    unsigned long total = files * entry->room;
    entry->pool.SetRoom(std::max(entry->room, total > copies ? total - copies : 0));
}

// The cache of a file without a memory copy; null when the file is not
// open.
engine::BlockCache* CacheOf(GRAPH* graph, engine::GraphFile which) {
    // The graph whose files were used last, its cache there already.
    if (lastDirect != nullptr && lastDirect->graph == graph && lastDirect->cache[which] != nullptr)
        return lastDirect->cache[which].get();
    BINARYFILE file = FileOf(graph, which);
    if (file < 0)
        return nullptr;
    DirectFiles* entry = Direct(graph);
    std::unique_ptr<engine::BlockCache>& cache = entry->cache[which];
    if (cache == nullptr) {
        SetPoolRoom(entry);
        cache = std::make_unique<engine::BlockCache>(file, entry->pool);
        ++engine::directEpoch;
    }
    return cache.get();
}

void FlushCaches(GRAPH* graph) {
    if (DirectFiles* entry = DirectOf(graph))
        for (const auto& cache : entry->cache)
            if (cache != nullptr)
                cache->Flush();
}

// Writes the caches of a graph back and forgets them (before its files are
// cut and closed).
void DropCaches(GRAPH* graph) {
    FlushCaches(graph);
    lastDirect = nullptr;
    ++engine::directEpoch;
    directFiles.erase(std::remove_if(directFiles.begin(), directFiles.end(),
                                     [graph](const std::unique_ptr<DirectFiles>& e) { return e->graph == graph; }),
                      directFiles.end());
}

void Refuse(const char* format, const char* a = "", const char* b = "", const char* c = "") {
    std::fprintf(_err, format, a, b, c);
    std::fflush(_err);
}

void CloseFile(BINARYFILE* file) {
    if (*file >= 0) {
        engine::CutToLength(*file);
        OwnClose(*file);
    }
    *file = -1;
}

// Releases a graph whose opening failed: files closed, hash destroyed.
GRAPH* Abandon(GRAPH* graph) {
    DropCaches(graph);
    CloseFile(&graph->nodes);
    CloseFile(&graph->arrows);
    CloseFile(&graph->addrs);
    CloseFile(&graph->stack);
    if (graph->hash != nullptr)
        HashDestroy(graph->hash);
    Deallocate(graph->name);
    engine::ForgetNodeNotes(graph);
    Deallocate(graph);
    return nullptr;
}

void HeaderFromBytes(GRAPH* graph, const unsigned char* bytes) {
    for (unsigned w = 0; w < GW_COUNT; ++w)
        graph->glob[w] = engine::GetWord(bytes + 4 * w);
}

void WriteHeader(GRAPH* graph) {
    unsigned char bytes[GPH_HEADER_BYTES];
    for (unsigned w = 0; w < GW_COUNT; ++w)
        engine::PutWord(bytes + 4 * w, graph->glob[w]);
    engine::Write(graph, engine::kNodes, 0, bytes, GPH_HEADER_BYTES);
}

void Map(GRAPH* graph, engine::GraphFile which, const char* suffix, unsigned long len, unsigned long actLen) {
    // The copy starts from the file: what a cache held goes there first.
    if (DirectFiles* entry = DirectOf(graph)) {
        if (entry->cache[which] != nullptr)
            entry->cache[which]->Flush();
        entry->cache[which].reset();
        ++engine::directEpoch;
    }
    MMFILE* copy = MapToMem(engine::SetFileName(graph, suffix), FileOf(graph, which), len, actLen);
    // The nodes' copy is read at random, as the node index is: the search
    // for a state compares its candidates there.  Large pages save it
    // misses of the address translation and most page faults.  The other
    // copies are written from their start and read back in order: they
    // keep ordinary pages, as each fresh large page is cleared whole at its
    // first write, which costs dearly where the machine's host takes freed
    // memory back in large blocks.  A small graph keeps small pages: the
    // advice starts past the first large page.
    if (which == engine::kNodes && copy != nullptr && copy->len > 2 * engine::kLargePage)
        engine::LargePages(copy->start + engine::kLargePage, copy->len - engine::kLargePage);
    *CopySlot(graph, which) = copy;
}

// Gives an appended file no copy but its cache (see DirectFiles); a copy
// that could not be had is reported as Map reports it, and the file is
// used directly at once.
// The message of a file that has no copy from now on, as MapToMem prints it.
void ReportUsedDirectly(GRAPH* graph, engine::GraphFile which) {
    char* name = engine::SetFileName(graph, kSuffixes[which == engine::kStack ? 4 : which]);
    std::fprintf(_err, "\n%s is used directly\n", name);
    Deallocate(name);
}

void Stream(GRAPH* graph, engine::GraphFile which, unsigned long len, unsigned long actLen) {
    DirectFiles* entry = Direct(graph);
    // Whether the system would give a block of the copy's size: -m means
    // the same whether the file has a copy or not.
    bool refused = len < actLen || len >= SIZE_MAX;
    if (!refused) {
        void* block = std::malloc(len + 1);
        refused = block == nullptr;
        std::free(block);
    }
    entry->streamed[which] = !refused;
    entry->limit[which] = len;
    if (refused) {
        ReportUsedDirectly(graph, which);
        if (len >= actLen)
            ClearErrno();
    }
}

// A write to a streamed file that passes the size of its copy gives the
// copy up, with the copy's message.
void PassLimit(GRAPH* graph, engine::GraphFile which, unsigned long pos, unsigned long cnt) {
    DirectFiles* entry = DirectOf(graph);
    if (entry == nullptr || !entry->streamed[which])
        return;
    unsigned long limit = entry->limit[which];
    if (pos <= limit && cnt <= limit - pos)
        return;
    entry->streamed[which] = false;
    ReportUsedDirectly(graph, which);
}

void Unmap(GRAPH* graph, engine::GraphFile which, bool writeBack) {
    MMFILE** copy = CopySlot(graph, which);
    if (*copy != nullptr) {
        if (writeBack)
            engine::WriteAt((*copy)->bFile, 0, (*copy)->start, (*copy)->actLen);
        Unmap(*copy, FALSE);
    }
    *copy = nullptr;
}

// Cuts a written file to the length its header gives, so that nothing of
// an erased or rewritten tail stays behind it.
void Cut(BINARYFILE file, unsigned long length) {
    Forget(file);
    if (file >= 0 && ftruncate(file, static_cast<off_t>(length)) != 0) {
        std::fprintf(_err, "\nCannot cut a graph file to %lu bytes\n", length);
        ErrnoOutput(_err);
    }
}

unsigned long AddressesLength(const GRAPH* graph) {
    return (static_cast<unsigned long>(graph->glob[GW_COMPS]) * 3 + graph->glob[GW_NODES]) * 4;
}

// Whether the node stack of a sleep-set generation is a sequence of
// entries (node, n, n sleep-set elements, word count), read from the top
// down, and no longer than the poppings still to come allow: every entry
// but the start node's was pushed with an arrow, so the poppings done and
// the entries left are at most the arrows plus 1.
const char* StackDamage(GRAPH* graph) {
    const uint32_t* g = graph->glob;
    std::vector<unsigned char> window;
    unsigned long base = 0;  // the file position of window[0]
    auto word = [&](unsigned long at) {
        if (at < base || at + 4 > base + window.size()) {
            base = at + 4 > (1UL << 20) ? at + 4 - (1UL << 20) : 0;
            window.resize(at + 4 - base);
            SeekAbs(graph->stack, base);
            ReadBytes(window.data(), window.size(), graph->stack);
        }
        return engine::GetWord(window.data() + (at - base));
    };
    unsigned long entries = 0;
    for (unsigned long end = g[GW_STACKEND]; end > 0; ++entries) {
        if (end < 12)
            return "its node stack";
        unsigned long words = word(end - 4);
        if (words < 3 || 4 * words > end || word(end - 4 * words + 4) != words - 3)
            return "its node stack";
        end -= 4 * words;
    }
    if (g[GW_DONE] + entries > g[GW_ARROWS] + 1UL)
        return "its header counts more processed nodes than it can have";
    return nullptr;
}

// What makes the opened files of a graph unusable: a header whose ends,
// counts and lengths do not fit the files, or an address table whose node
// addresses do not rise inside the nodes file.  Null when they fit.  The
// queries and the store trust these words from then on.
const char* Damage(GRAPH* graph, BINARYFILE hash) {
    const uint32_t* g = graph->glob;
    unsigned long nodesEnd = g[GW_NODESEND], arrowsEnd = g[GW_ARROWSEND];
    unsigned long nodeBytes = 4UL * graph->num_node_fields;
    unsigned long arrowBytes = 4UL * graph->num_arrow_fields;
    if (nodesEnd < GPH_HEADER_BYTES || nodesEnd > SeekEnd(graph->nodes))
        return "the nodes file is shorter than its header says";
    if (arrowsEnd > SeekEnd(graph->arrows))
        return "the arrows file is shorter than its header says";
    if (AddressesLength(graph) > SeekEnd(graph->addrs))
        return "the addresses file is shorter than its header says";
    if (graph->stack >= 0 && g[GW_STACKEND] > SeekEnd(graph->stack))
        return "the stack file is shorter than its header says";
    if (g[GW_NODES] > (nodesEnd - GPH_HEADER_BYTES) / nodeBytes || g[GW_ARROWS] > arrowsEnd / arrowBytes)
        return "its header counts more nodes or arrows than its files hold";
    if (g[GW_MAXLEN] > nodesEnd || g[GW_BUFSIZE] > nodesEnd + 1UL)
        return "its header gives node contents longer than the nodes file";
    if (g[GW_COMPS] > g[GW_NODES] || g[GW_TERMNODES] > g[GW_NODES])
        return "its header counts more components or terminal nodes than nodes";
    if (g[GW_DONE] > ((g[GW_FLAGS] & GF_SLEEP) ? g[GW_ARROWS] + 2UL : g[GW_NODES]))
        return "its header counts more processed nodes than it can have";
    if (hash >= 0 && (g[GW_HASHSIZE] == 0 || g[GW_HASHSIZE] > engine::kMaxHashSlots ||
                      SeekEnd(hash) < (g[GW_HASHSIZE] + 1UL) * 4))
        return "the hash file does not fit its header";
    if (graph->stack >= 0)
        if (const char* damage = StackDamage(graph))
            return damage;
    // The node addresses rise with the ordinals, one record after another.
    std::vector<unsigned char> chunk;
    unsigned long previous = 0;
    for (unsigned long first = 0; first < g[GW_NODES]; first += 4096) {
        unsigned long count = std::min<unsigned long>(4096, g[GW_NODES] - first);
        chunk.resize(4 * count);
        SeekAbs(graph->addrs, 4 * first);
        ReadBytes(chunk.data(), chunk.size(), graph->addrs);
        for (unsigned long k = 0; k < count; ++k) {
            unsigned long node = engine::GetWord(chunk.data() + 4 * k);
            unsigned long least = first + k == 0 ? GPH_HEADER_BYTES : previous + nodeBytes;
            if ((first + k == 0 && node != GPH_HEADER_BYTES) || node < least || node + nodeBytes > nodesEnd)
                return "a node address lies out of order or outside the nodes file";
            previous = node;
        }
    }
    return nullptr;
}

// What the node records of the nodes file hold, read one after another
// from the first node to the end the header gives (the records are
// appended in the order of their ordinals).
struct Census {
    unsigned long nodes = 0;     // records
    unsigned long expanded = 0;  // with an arrow count (0xFFFFFFFF: not yet expanded)
    unsigned long terminal = 0;  // with the arrow count 0
    unsigned long arrows = 0;    // the sum of the arrow counts
    unsigned long longest = 0;   // the greatest contents length
};

// Reads the census in large chunks; null, or why the records do not fit
// the nodes file.
const char* TakeCensus(GRAPH* graph, Census* census) {
    const unsigned long end = graph->glob[GW_NODESEND];
    const unsigned long fixed = 4UL * graph->num_node_fields;
    std::vector<unsigned char> chunk;
    unsigned long base = 0;  // the file position of chunk[0]
    auto bytes = [&](unsigned long at, unsigned long count) -> const unsigned char* {
        if (at < base || at + count > base + chunk.size()) {
            chunk.resize(std::min(std::max(count, 1UL << 20), end - at));
            engine::Read(graph, engine::kNodes, at, chunk.data(), chunk.size());
            base = at;
        }
        return chunk.data() + (at - base);
    };
    *census = Census();
    for (unsigned long pos = GPH_HEADER_BYTES; pos < end;) {
        if (end - pos < fixed)
            return "a node record does not fit its place";
        const unsigned char* rec = bytes(pos, fixed);
        uint32_t ordinal = engine::GetWord(rec), count = engine::GetWord(rec + 4);
        unsigned long length = engine::GetWord(rec + 4UL * graph->datalen_pos);
        if (ordinal != census->nodes || length > end - pos - fixed)
            return "a node record does not fit its place";
        if (count != TULM_NONE) {
            ++census->expanded;
            census->terminal += count == 0 ? 1 : 0;
            census->arrows += count;
        }
        census->longest = std::max(census->longest, length);
        ++census->nodes;
        pos += fixed + length;
    }
    return nullptr;
}

// Whether the header fits the nodes file: its option flags those of a
// generation and of the graph opened (the first one or the second one with
// rotated suffixes), its end within the file, and its counts those of the
// census of the node records: the nodes, and (without sleep sets, where a
// node is processed once) the terminal nodes, the processed nodes and the
// arrows.
const char* HeaderDamage(GRAPH* graph, bool rotated) {
    const uint32_t* g = graph->glob;
    if ((g[GW_FLAGS] & ~kKnownFlags) != 0 || ((g[GW_FLAGS] & GF_ROTATED) != 0) != rotated)
        return "its header has option flags that no generation of this graph sets";
    if (g[GW_NODESEND] < GPH_HEADER_BYTES || g[GW_NODESEND] > SeekEnd(graph->nodes))
        return "the nodes file is shorter than its header says";
    Census census;
    if (const char* damage = TakeCensus(graph, &census))
        return damage;
    if (census.nodes != g[GW_NODES])
        return "its header does not count the node records of its nodes file";
    if (census.longest > g[GW_MAXLEN] || (census.nodes != 0 && g[GW_BUFSIZE] <= census.longest))
        return "its header gives node contents shorter than its nodes";
    // With sleep sets a node may be expanded without arrows and not be
    // terminal, and may be expanded again.
    if (!(g[GW_FLAGS] & GF_SLEEP)) {
        if (census.terminal != g[GW_TERMNODES])
            return "its header does not count its terminal nodes";
        if (census.expanded != g[GW_DONE])
            return "its header does not count the nodes that have been processed";
        if (census.arrows != g[GW_ARROWS])
            return "its header does not count the arrows of its nodes";
    }
    return nullptr;
}

void Remove(GRAPH* graph, const char* suffix) {
    char* name = engine::SetFileName(graph, suffix);
    std::remove(name);
    Deallocate(name);
}

}  // namespace

// ---- raw access ----

char* engine::SetFileName(GRAPH* graph, const char* suffix) {
    return SuffixedName(graph->name, suffix, (graph->glob[GW_FLAGS] & GF_ROTATED) != 0);
}

const unsigned char* engine::Peek(GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt) {
    MMFILE* copy = *CopySlot(graph, which);
    if (copy == nullptr) {
        BlockCache* cache = CacheOf(graph, which);
        if (cache == nullptr)
            return nullptr;
        if (const unsigned char* p = cache->CachedSpan(pos, cnt))
            return p;
        return cache->Span(pos, cnt);
    }
    if (pos > copy->actLen || cnt > copy->actLen - pos)
        return nullptr;
    return copy->start + pos;
}

BINARYFILE engine::CreateReused(const char* name) {
    // As CreateUpdate opens a file (a FIFO is refused without waiting),
    // without emptying it; whatever is not a regular file that could be
    // opened so goes to CreateUpdate, which takes it or reports it.
    int file;
    do
        file = open(name, O_RDWR | O_CREAT | O_NONBLOCK, 0666);
    while (file < 0 && errno == EINTR);
    struct stat status = {};
    if (file >= 0 && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(file);
        file = -1;
    }
    if (file < 0) {
        ClearErrno();
        return CreateUpdate(name);
    }
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    if (status.st_size > 0) {
        // A file of an earlier graph of this run that was left open is
        // this one now.
        reusedFiles.erase(std::remove_if(reusedFiles.begin(), reusedFiles.end(),
                                         [&](const Reused& e) {
                                             return e.file == file ||
                                                    (e.device == status.st_dev && e.inode == status.st_ino);
                                         }),
                          reusedFiles.end());
        reusedFiles.push_back(Reused{file, status.st_dev, status.st_ino, 0});
        RegisterFlushAtExit();
        static bool onAbort = false;
        if (!onAbort) {
            struct sigaction action = {};
            action.sa_handler = CutReusedOnAbort;
            sigemptyset(&action.sa_mask);
            sigaction(SIGABRT, &action, nullptr);
            onAbort = true;
        }
    }
    return file;
}

unsigned long engine::FileLength(BINARYFILE file) {
    if (const Reused* entry = ReusedOf(file))
        return entry->extent;
    return SeekEnd(file);
}

void engine::CutToLength(BINARYFILE file) {
    if (const Reused* entry = ReusedOf(file)) {
        CutReused(*entry);
        Forget(file);
    }
}

unsigned long engine::directEpoch = 0;

engine::BlockCache* engine::DirectCache(GRAPH* graph, GraphFile which) {
    return *CopySlot(graph, which) == nullptr ? CacheOf(graph, which) : nullptr;
}

void engine::Prefetch(GRAPH* graph, GraphFile which, unsigned long pos) {
    const MMFILE* copy = *CopySlot(graph, which);
    if (copy != nullptr) {
        if (pos < copy->actLen) {
            __builtin_prefetch(copy->start + pos);
            if (copy->actLen - pos > 64)
                __builtin_prefetch(copy->start + pos + 64);
        }
        return;
    }
    // A file used directly: only where its cache holds the block already.
    BlockCache* cache = CacheOf(graph, which);
    if (cache == nullptr)
        return;
    if (const unsigned char* p = cache->CachedSpan(pos, 1)) {
        __builtin_prefetch(p);
        if ((pos & (BlockCache::kBlock - 1)) + 64 < BlockCache::kBlock)
            __builtin_prefetch(p + 64);
    }
}

namespace {

// The bytes at pos for writing in place: inside a memory copy's data, or
// inside one block of the cache of a file used directly; null otherwise.
unsigned char* PeekToWrite(GRAPH* graph, engine::GraphFile which, unsigned long pos, unsigned long cnt) {
    MMFILE* copy = *CopySlot(graph, which);
    if (copy == nullptr) {
        engine::BlockCache* cache = CacheOf(graph, which);
        if (cache == nullptr)
            return nullptr;
        if (unsigned char* p = cache->CachedWritableSpan(pos, cnt))
            return p;
        // A streamed file grows through Write, which watches its limit.
        const DirectFiles* entry = DirectOf(graph);
        if (entry->streamed[which] && (pos > cache->Length() || cnt > cache->Length() - pos))
            return nullptr;
        return cache->WritableSpan(pos, cnt);
    }
    if (pos > copy->actLen || cnt > copy->actLen - pos)
        return nullptr;
    return copy->start + pos;
}

}  // namespace

void engine::Read(GRAPH* graph, GraphFile which, unsigned long pos, void* buf, unsigned long cnt) {
    MMFILE* copy = *CopySlot(graph, which);
    if (copy != nullptr) {
        // What MapReBytes does with a read inside the data, without the
        // calls; one past it ends the run there.
        if (pos <= copy->actLen && cnt <= copy->actLen - pos) {
            if (cnt > 0)
                std::memcpy(buf, copy->start + pos, cnt);
            copy->offset = pos + cnt;
            return;
        }
        MapSkAbs(copy, pos);
        MapReBytes(buf, cnt, copy);
        return;
    }
    BlockCache* cache = CacheOf(graph, which);
    if (cache != nullptr) {
        if (cache->Read(pos, buf, cnt))
            return;
        // Past the file's end: read there, as the read of a record would,
        // after the cached records have gone to the file.
        cache->Flush();
    }
    CutToLength(FileOf(graph, which));
    SeekAbs(FileOf(graph, which), pos);
    ReadBytes(buf, cnt, FileOf(graph, which));
}

namespace {

// A write that the memory copy of a file cannot take gives the copy up,
// with the copy's message, and the file is used directly from then on: its
// cache takes the copy's bytes where they lie, as changed blocks, instead
// of their write to the file and their reads back from it.
void GiveUpCopy(GRAPH* graph, engine::GraphFile which) {
    MMFILE** slot = CopySlot(graph, which);
    MMFILE* copy = *slot;
    std::fprintf(_err, "\n%s is used directly\n", copy->name);
    *slot = nullptr;
    DirectFiles* entry = Direct(graph);
    SetPoolRoom(entry);
    std::unique_ptr<engine::BlockCache>& cache = entry->cache[which];
    cache = std::make_unique<engine::BlockCache>(FileOf(graph, which), entry->pool);
    cache->Adopt(copy->start, copy->len + 1, copy->actLen);
    ++engine::directEpoch;
    Deallocate(copy->name);
    Deallocate(copy);
}

}  // namespace

void engine::Write(GRAPH* graph, GraphFile which, unsigned long pos, const void* buf, unsigned long cnt) {
    MMFILE** copy = CopySlot(graph, which);
    if (*copy != nullptr) {
        MMFILE* mm = *copy;
        // What MapWrBytes does with a write that fits, without the calls;
        // one that does not fit gives the copy up there.
        if (pos <= mm->len && cnt <= mm->len - pos) {
            if (cnt > 0)
                std::memcpy(mm->start + pos, buf, cnt);
            mm->offset = pos + cnt;
            if (mm->offset > mm->actLen)
                mm->actLen = mm->offset;
            return;
        }
        GiveUpCopy(graph, which);
    }
    if (BlockCache* cache = CacheOf(graph, which)) {
        PassLimit(graph, which, pos, cnt);
        cache->Write(pos, buf, cnt);
        return;
    }
    SeekAbs(FileOf(graph, which), pos);
    WriteBytes(buf, cnt, FileOf(graph, which));
    if (cnt > 0)
        NoteWritten(FileOf(graph, which), pos + cnt);
}

engine::AppendRoom engine::appendRooms[engine::kGraphFiles];

unsigned char* engine::AppendElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, unsigned long cnt) {
    DirectFiles* entry = DirectOf(graph);
    if (entry == nullptr || entry->cache[which] == nullptr)
        return nullptr;
    if (entry->streamed[which]) {
        // Passing the limit gives the copy up, with its message: Write.
        const unsigned long limit = entry->limit[which];
        if (pos > limit || cnt > limit - pos)
            return nullptr;
    }
    engine::BlockCache& cache = *entry->cache[which];
    unsigned char* p = cache.AppendSpan(pos, cnt);
    if (p != nullptr) {
        // The rest of the block, within the limit of a streamed file.
        unsigned long end = (pos | (BlockCache::kBlock - 1)) + 1;
        if (entry->streamed[which])
            end = std::min(end, entry->limit[which] + 1);
        appendRooms[which] = AppendRoom{graph, pos + cnt, end, cache.LengthWord(), p + cnt};
    }
    return p;
}

void engine::WriteAt(BINARYFILE file, unsigned long pos, const void* buf, unsigned long cnt) {
    const unsigned long start = pos, end = pos + cnt;
    // Positioned writes: no seek before each block that goes back.
    constexpr unsigned long kChunk = 1UL << 20;
    auto* p = static_cast<const unsigned char*>(buf);
    while (cnt > 0) {
        ssize_t done = pwrite(file, p, std::min(cnt, kChunk), static_cast<off_t>(pos));
        if (done <= 0) {
            ClearErrno();
            SeekAbs(file, pos);
            WriteBytes(p, cnt, file);
            break;
        }
        p += done;
        pos += static_cast<unsigned long>(done);
        cnt -= static_cast<unsigned long>(done);
    }
    if (end > start)
        NoteWritten(file, end);
}

std::uint32_t engine::ReadWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos) {
    if (const unsigned char* p = Peek(graph, which, pos, 4))
        return GetWord(p);
    unsigned char bytes[4];
    Read(graph, which, pos, bytes, 4);
    return GetWord(bytes);
}

void engine::WriteWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word) {
    if (unsigned char* p = PeekToWrite(graph, which, pos, 4)) {
        PutWord(p, word);
        return;
    }
    unsigned char bytes[4];
    PutWord(bytes, word);
    Write(graph, which, pos, bytes, 4);
}

std::uint32_t engine::ExchangeWordElsewhere(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t word) {
    if (unsigned char* p = PeekToWrite(graph, which, pos, 4)) {
        std::uint32_t old = GetWord(p);
        PutWord(p, word);
        return old;
    }
    std::uint32_t old = ReadWord(graph, which, pos);
    WriteWord(graph, which, pos, word);
    return old;
}

void engine::ReadWords(GRAPH* graph, GraphFile which, unsigned long pos, std::uint32_t* words, unsigned count) {
    unsigned char bytes[64];
    const unsigned char* p = InCopy(graph, which, pos, 4UL * count);
    if (p == nullptr)
        p = Peek(graph, which, pos, 4UL * count);
    if (p == nullptr) {
        Read(graph, which, pos, bytes, 4UL * count);
        p = bytes;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The files' words are this machine's.
    std::memcpy(words, p, 4UL * count);
#else
    for (unsigned k = 0; k < count; ++k)
        words[k] = GetWord(p + 4 * k);
#endif
}

void engine::WriteWords(GRAPH* graph, GraphFile which, unsigned long pos, const std::uint32_t* words,
                        unsigned count) {
    unsigned char bytes[64];
    for (unsigned k = 0; k < count; ++k)
        PutWord(bytes + 4 * k, words[k]);
    Write(graph, which, pos, bytes, 4UL * count);
}

// ---- the file set ----

void GphFieldPositions(GRAPH* graph) {
    uint32_t flags = graph->glob[GW_FLAGS];
    bool dfs = (flags & GF_DFS) != 0;
    bool check = dfs && (flags & GF_INFMON);
    graph->next_lower_pos = dfs ? 3 : TULM_NONE;
    graph->check_pos = check ? 4 : TULM_NONE;
    graph->sgc_val_pos = !dfs ? 3 : check ? 5 : 4;
    graph->predecessors_pos = graph->sgc_val_pos + 1;
    graph->left_child_pos = graph->sgc_val_pos + 2;
    if (flags & GF_BDD) {
        graph->right_child_pos = TULM_NONE;
        graph->datalen_pos = graph->sgc_val_pos + 3;
    } else {
        graph->right_child_pos = graph->sgc_val_pos + 3;
        graph->datalen_pos = graph->sgc_val_pos + 4;
    }
    graph->num_node_fields = graph->datalen_pos + 1;
    graph->aw_datalen_pos = (flags & GF_FREE) ? 5 : 4;
    graph->num_arrow_fields = graph->aw_datalen_pos + 1;
}

int GphComplete(GRAPH* graph) {
    if (graph->glob[GW_NODES] == 0)
        return 0;
    if (graph->glob[GW_FLAGS] & GF_SLEEP)
        return graph->glob[GW_STACKDONE] == TULM_NONE;
    return graph->glob[GW_DONE] == graph->glob[GW_NODES];
}

GRAPH* GphOpen(char* name, int reason, int rotSuff) {
    if (reason < 0 || reason > 2) {
        std::fprintf(_err, "\nIllegal reason for GphOpen: %d\n", reason);
        std::fflush(_err);
        return nullptr;
    }
    auto* graph = static_cast<GRAPH*>(YarraColla(1, sizeof(GRAPH)));
    graph->name = StrCp(name);
    graph->reason = reason;
    graph->nodes = graph->arrows = graph->addrs = graph->stack = -1;
    if (rotSuff)
        graph->glob[GW_FLAGS] = GF_ROTATED;
    char* nodesName = engine::SetFileName(graph, kSuffixes[0]);
    graph->nodes = reason == 2 ? OpenRead(nodesName, 1) : OpenUpdate(nodesName);
    if (graph->nodes < 0) {
        Deallocate(nodesName);
        return Abandon(graph);
    }
    // A file shorter than the header is no graph: refused, never read.
    if (SeekEnd(graph->nodes) < GPH_HEADER_BYTES) {
        Refuse("\nThe nodes file %s of the graph is shorter than its header\n", nodesName);
        Deallocate(nodesName);
        return Abandon(graph);
    }
    Deallocate(nodesName);
    unsigned char header[GPH_HEADER_BYTES];
    SeekAbs(graph->nodes, 0);
    ReadBytes(header, GPH_HEADER_BYTES, graph->nodes);
    HeaderFromBytes(graph, header);
    uint32_t flags = graph->glob[GW_FLAGS];
    GphFieldPositions(graph);
    // The counts that a refusal or the work relies on must be those of the
    // node records: a damaged count must not make an unfinished graph look
    // complete, nor the other way round.  (The refusals by option flags
    // come first for a graph to continue: such a graph is never read.)
    auto damaged = [&]() {
        const char* damage = HeaderDamage(graph, rotSuff != 0);
        if (damage != nullptr)
            Refuse("\nThe files of graph %s are damaged: %s\n", name, damage);
        return damage != nullptr;
    };
    if (reason != 0 && damaged())
        return Abandon(graph);
    BINARYFILE hashFile = -1;
    if (reason == 0) {
        if (GphComplete(graph)) {
            if (!damaged())
                Refuse("\nReachability graph %s has been completely generated\n", name);
            return Abandon(graph);
        }
        if (flags & GF_ERR) {
            Refuse("\nGraph generation will not be continued because\nan illegal path has already been found\n");
            return Abandon(graph);
        }
        if (flags & GF_BDD) {
            Refuse("\nBDD-based graph generation will not be continued\n");
            return Abandon(graph);
        }
        if (flags & GF_INFMON) {
            Refuse("\nGraph generation will not be continued because\nan infinite path monitor state has been defined\n");
            return Abandon(graph);
        }
        if (damaged())
            return Abandon(graph);
        char* hashName = engine::SetFileName(graph, kSuffixes[kHashSuffix]);
        hashFile = OpenRead(hashName, 1);
        Deallocate(hashName);
        if (hashFile < 0)
            return Abandon(graph);
        if (flags & GF_SLEEP) {
            char* stackName = engine::SetFileName(graph, kSuffixes[4]);
            graph->stack = OpenUpdate(stackName);
            Deallocate(stackName);
            if (graph->stack < 0) {
                CloseFile(&hashFile);
                return Abandon(graph);
            }
        }
    } else if (reason == 1) {
        if (graph->glob[GW_COMPS] != 0) {
            Refuse("\nStrongly connected components of %s have already been computed\n", name);
            return Abandon(graph);
        }
        if (graph->glob[GW_NODES] == 0) {
            Refuse("\nComputation of strongly connected components of %s is not allowed\nuntil all nodes of %s have "
                   "been completely processed\nand there is at least one node in %s\n",
                   name, name, name);
            return Abandon(graph);
        }
        if (!GphComplete(graph)) {
            Refuse("\nComputation of strongly connected components of %s is not allowed\nuntil all nodes of %s have "
                   "been completely processed\n",
                   name, name);
            return Abandon(graph);
        }
    }
    char* arrowsName = engine::SetFileName(graph, kSuffixes[1]);
    graph->arrows = reason == 2 ? OpenRead(arrowsName, 1) : OpenUpdate(arrowsName);
    Deallocate(arrowsName);
    if (graph->arrows < 0) {
        CloseFile(&hashFile);
        return Abandon(graph);
    }
    char* addrsName = engine::SetFileName(graph, kSuffixes[2]);
    graph->addrs = reason == 2 ? OpenRead(addrsName, 1) : OpenUpdate(addrsName);
    Deallocate(addrsName);
    if (graph->addrs < 0) {
        CloseFile(&hashFile);
        return Abandon(graph);
    }
    if (const char* damage = Damage(graph, hashFile)) {
        Refuse("\nThe files of graph %s are damaged: %s\n", name, damage);
        CloseFile(&hashFile);
        return Abandon(graph);
    }
    if (hashFile >= 0) {
        graph->hash = HashCreate(graph->glob[GW_HASHSIZE]);
        SeekAbs(hashFile, 0);
        HashRead(graph->hash, graph->glob[GW_HASHSIZE], hashFile);
        OwnClose(hashFile);
    }
    graph->now = AddressesLength(graph);
    graph->latest_node = TULM_NONE;
    graph->latest_rec = static_cast<uint32_t*>(YarraColla(graph->num_node_fields, sizeof(uint32_t)));
    if (reason != 1) {
        unsigned long room = graph->glob[GW_MAXLEN] + 1UL;
        if (reason == 0 && graph->glob[GW_BUFSIZE] > room)
            room = graph->glob[GW_BUFSIZE];
        graph->latest_contents = static_cast<unsigned char*>(Etacolla(room));
    }
    graph->arrow_rec = static_cast<uint32_t*>(YarraColla(graph->num_arrow_fields, sizeof(uint32_t)));
    graph->sgc_rec = static_cast<uint32_t*>(YarraColla(3, sizeof(uint32_t)));
    if (reason != 2 && !rotSuff) {
        Remove(graph, "cad");
        Remove(graph, "caw");
    }
    // The blocks that the checks read go: the graph is used from its
    // copies or from caches made on its first use, and a run that ends
    // before it takes the graph into its care keeps no pool of blocks.
    DropCaches(graph);
    return graph;
}

void GphFlush(GRAPH* graph) {
    engine::LinkWaitingNodes(graph);
    WriteHeader(graph);
    for (MMFILE* copy : {graph->mmnodes, graph->mmarrows, graph->mmaddrs, graph->mmstack})
        if (copy != nullptr)
            engine::WriteAt(copy->bFile, 0, copy->start, copy->actLen);
    FlushCaches(graph);
}

void GphMapToMem(GRAPH* graph, unsigned long len) {
    // What each file may take, as a copy or in cached blocks.
    Direct(graph)->room = std::max(len, kLeastCache);
    const uint32_t* g = graph->glob;
    unsigned long nodes = g[GW_NODES], comps = g[GW_COMPS];
    switch (graph->reason) {
    case 0:
        Map(graph, engine::kNodes, kSuffixes[0], len, g[GW_NODESEND]);
        if ((g[GW_FLAGS] & GF_SLEEP) && graph->stack >= 0)
            Map(graph, engine::kStack, kSuffixes[4], len, g[GW_STACKEND]);
        Map(graph, engine::kAddrs, kSuffixes[2], len == 0 ? 0 : (len - 1) / graph->num_node_fields + 1,
            AddressesLength(graph));
        // The generation only appends arrows (and rewrites the newest
        // ones): they need no copy.
        Stream(graph, engine::kArrows, len, g[GW_ARROWSEND]);
        break;
    case 1:
        Map(graph, engine::kNodes, kSuffixes[0], g[GW_NODESEND], g[GW_NODESEND]);
        Map(graph, engine::kAddrs, kSuffixes[2], nodes * 16, nodes * 4);
        Map(graph, engine::kArrows, kSuffixes[1], g[GW_ARROWSEND] * 2UL, g[GW_ARROWSEND]);
        break;
    default:
        Map(graph, engine::kNodes, kSuffixes[0], g[GW_NODESEND], g[GW_NODESEND]);
        Map(graph, engine::kAddrs, kSuffixes[2], (nodes * 5 + comps * 3) * 4, AddressesLength(graph));
        Map(graph, engine::kArrows, kSuffixes[1], g[GW_ARROWSEND], g[GW_ARROWSEND]);
        break;
    }
    SetPoolRoom(Direct(graph));
}

namespace {

// Whether a generated graph keeps its hash file when it is closed: an
// unfinished generation without an illegal path or a tester's infinite
// path monitor may be continued.
bool KeepsHash(GRAPH* graph) {
    const uint32_t flags = graph->glob[GW_FLAGS];
    return graph->hash != nullptr && !(flags & (GF_BDD | GF_ERR | GF_INFMON)) &&
           (graph->glob[GW_NODES] == 0 || !GphComplete(graph));
}

}  // namespace

void GphClose(GRAPH* graph) {
    engine::DropPutBatch(graph);
    bool readOnly = graph->reason == 2;
    // The header goes to the nodes file through its copy or its cache.
    if (graph->reason == 0) {
        engine::LinkWaitingNodes(graph, KeepsHash(graph));
        WriteHeader(graph);
    }
    DropCaches(graph);
    Unmap(graph, engine::kArrows, !readOnly);
    Unmap(graph, engine::kAddrs, !readOnly);
    if (!readOnly) {
        Cut(graph->arrows, graph->glob[GW_ARROWSEND]);
        Cut(graph->addrs, AddressesLength(graph));
    }
    CloseFile(&graph->arrows);
    CloseFile(&graph->addrs);
    uint32_t flags = graph->glob[GW_FLAGS];
    if (graph->reason != 0) {
        Unmap(graph, engine::kNodes, !readOnly);
        CloseFile(&graph->nodes);
    } else {
        Unmap(graph, engine::kNodes, true);
        Cut(graph->nodes, graph->glob[GW_NODESEND]);
        CloseFile(&graph->nodes);
        if (flags & GF_SLEEP) {
            bool unfinished = graph->glob[GW_NODES] == 0 || graph->glob[GW_STACKDONE] != TULM_NONE;
            bool keep = unfinished && !(flags & (GF_BDD | GF_ERR | GF_INFMON));
            Unmap(graph, engine::kStack, keep);
            Cut(graph->stack, graph->glob[GW_STACKEND]);
            CloseFile(&graph->stack);
        }
        if (flags & GF_BDD) {
            if (graph->avlSet != nullptr)
                BalTrDestroy(graph->avlSet, TRUE);
            _bddList = LstCreate(&bddTools);
            BddCat(graph->bdd);
            LstDestroy(_bddList, TRUE);
            _bddList = nullptr;
        } else if (graph->hash != nullptr) {
            char* hashName = engine::SetFileName(graph, kSuffixes[kHashSuffix]);
            if (!KeepsHash(graph)) {
                std::remove(hashName);
            } else {
                BINARYFILE file = CreateWrite(hashName);
                if (file < 0) {
                    std::fputs("No panic. The graph itself should be OK.\n", _err);
                    std::fflush(_err);
                } else {
                    HashWrite(graph->hash, graph->glob[GW_HASHSIZE], file);
                    OwnClose(file);
                }
            }
            Deallocate(hashName);
        }
    }
    if (graph->hash != nullptr)
        HashDestroy(graph->hash);
    CloseFile(&graph->stack);
    for (GRAPH*& open : _graph)
        if (open == graph)
            open = nullptr;
    Deallocate(graph->name);
    Deallocate(graph->latest_rec);
    Deallocate(graph->latest_contents);
    Deallocate(graph->arrow_rec);
    Deallocate(graph->sgc_rec);
    engine::ForgetNodeNotes(graph);
    Deallocate(graph);
}

void GphIncGenCount(GRAPH* graph) {
    uint32_t* g = graph->glob;
    if (g[GW_DONE] < g[GW_NODES] || ((g[GW_FLAGS] & GF_SLEEP) && g[GW_DONE] < g[GW_ARROWS] + 2UL)) {
        ++g[GW_DONE];
        return;
    }
    engine::Fail("\nIllegal GphIncGenCount call\n");
}

uint32_t GphGenCount(GRAPH* graph) { return graph->glob[GW_DONE]; }
uint32_t GphBufSize(GRAPH* graph) { return graph->glob[GW_BUFSIZE]; }
uint32_t GphBits(GRAPH* graph) { return graph->glob[GW_BITS]; }
uint32_t GphSeed(GRAPH* graph) { return graph->glob[GW_SEED]; }
void GphSetSeed(GRAPH* graph, unsigned seed) { graph->glob[GW_SEED] = seed; }

namespace {
int Flag(const GRAPH* graph, uint32_t flag) { return (graph->glob[GW_FLAGS] & flag) != 0 ? 1 : 0; }
}  // namespace

int GphUnfold(GRAPH* graph) { return Flag(graph, GF_UNFOLD); }
int GphSymm(GRAPH* graph) { return Flag(graph, GF_SYMM); }
int GphStub(GRAPH* graph) { return Flag(graph, GF_STUB); }
int GphDelAlg(GRAPH* graph) { return Flag(graph, GF_DELALG); }
int GphDfs(GRAPH* graph) { return Flag(graph, GF_DFS); }
int GphFreeExpansion(GRAPH* graph) { return Flag(graph, GF_FREE); }
int GphIMkSymm(GRAPH* graph) { return Flag(graph, GF_IMKSYMM); }
int GphCFFD(GRAPH* graph) { return Flag(graph, GF_CFFD); }
int GphDefVis(GRAPH* graph) { return Flag(graph, GF_DEFVIS); }
int GphSleep(GRAPH* graph) { return Flag(graph, GF_SLEEP); }
int GphErr(GRAPH* graph) { return Flag(graph, GF_ERR); }

// ---- the stop report ----

void ExOnTheFly(GRAPH* graph, PATH* path, int loop) {
    // The path in its own order, oldest step first.
    std::vector<STEP*> steps;
    if (path->steps != nullptr)
        for (LISTNODE* cell = path->steps->_first; cell != nullptr; cell = cell->_next)
            steps.insert(steps.begin(), static_cast<STEP*>(cell->_node));
    std::size_t loopStart = steps.size();
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k]->world == path->end) {
            loopStart = k;
            break;
        }
    unsigned long endOrdinal = GphOrdinal(graph, path->end);
    if (!loop) {
        std::fputs("Node ", _out);
    } else {
        std::fputs("Loop ", _out);
        for (std::size_t k = loopStart; k < steps.size(); ++k)
            std::fprintf(_out, "%lu [%lu> ", static_cast<unsigned long>(GphOrdinal(graph, steps[k]->world)),
                         static_cast<unsigned long>(GphAwOrdinal(graph, steps[k]->awAddr)));
        if (_zelTulm) {
            std::fprintf(_out, "%lu\nThe same for ZEL users:\n", endOrdinal);
            for (std::size_t k = loopStart; k < steps.size(); ++k) {
                const unsigned char* label = GphArrow(graph, steps[k]->awAddr);
                unsigned long value = NumGet(&label);
                auto* action = _arpFoldings != nullptr && value < _arpFoldings->ptrCount
                                   ? static_cast<ACTION*>(RadixGet(_arpFoldings, value))
                                   : nullptr;
                std::fprintf(_out, "%lu %s(%u)\n", static_cast<unsigned long>(GphOrdinal(graph, steps[k]->world)),
                             action != nullptr ? action->name : "", action != nullptr ? action->number : 0u);
            }
        }
    }
    std::fprintf(_out, "%lu\nFor more information, start \"kenner %s\"\nand look at the set %%1\n", endOrdinal,
                 graph->name);
    // The report stays in the error file when the output does not take it.
    if (std::fflush(_out) != 0 || std::ferror(_out)) {
        std::fputs("\nCannot write the standard output\n", _err);
        ErrnoOutput(_err);
        ClearErrno();
    }
    if (_zelTulm)
        LTSOutput(graph);
    graph->glob[GW_FLAGS] |= GF_ERR;
    // The name goes with the graph record: build it first.
    char* errName = FileName(graph->name, "err");
    GphClose(graph);
    for (GRAPH* other : _graph)
        if (other != nullptr)
            GphClose(other);
    BINARYFILE file = CreateWrite(errName);
    if (file < 0)
        Exit(5);
    std::vector<unsigned char> bytes;
    auto word = [&bytes](unsigned long w) {
        unsigned char b[4];
        engine::PutWord(b, static_cast<uint32_t>(w));
        bytes.insert(bytes.end(), b, b + 4);
    };
    if (loop) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            word(steps[k]->world);
            word(steps[k]->awAddr);
            if (steps[k]->world == path->end)
                break;
        }
    }
    word(path->end);
    word(TULM_NONE);
    WriteBytes(bytes.data(), bytes.size(), file);
    // The path may be one of the engine's own: forget it there too, so that
    // a release after the exit (an exit hook that returns to its caller)
    // does not free it again.
    for (PATH*& own : _path)
        if (own == path)
            own = nullptr;
    PthDracsid(path);
    OwnClose(file);
    Deallocate(errName);
    Exit(1);
}

// ---- shortest paths ----

namespace {

// The working area of GphShortest behind the node addresses and component
// records of the address file's memory copy: one complemented distance per
// node ordinal, one predecessor arrow per ordinal, then the queue of node
// addresses.  The queue positions *head and *tail are byte offsets from the
// start of the area.
struct ShortestArea {
    unsigned char* base;
    unsigned long nodes;
    uint32_t Get(unsigned long at) const { return engine::GetWord(base + at); }
    void Set(unsigned long at, uint32_t w) const { engine::PutWord(base + at, w); }
    unsigned long Dist(unsigned long ordinal) const { return 4 * ordinal; }
    unsigned long Pred(unsigned long ordinal) const { return 4 * (nodes + ordinal); }
    unsigned long QueueStart() const { return 8 * nodes; }
};

[[noreturn]] void ShortestError(const char* format, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0) {
    std::fputs("\n", _out);
    std::fflush(_out);
    std::fprintf(_err, format, a, b, c);
    std::fflush(_err);
    Abort();
}

}  // namespace

int GphShortest(GRAPH* graph, unsigned long* present, unsigned long* head, unsigned long* tail, PATH** path,
                int* cont, void* formula, FOOL along, PTHF admit) {
    unsigned long nodes = graph->glob[GW_NODES];
    unsigned long now = AddressesLength(graph);
    MMFILE* copy = graph->mmaddrs;
    if (copy == nullptr || copy->len < now + 12 * nodes)
        engine::Fail("\nGphShortest: the address file has no memory copy with room for the search\n");
    ShortestArea area{copy->start + now, nodes};
    const uint32_t unreached = ~static_cast<uint32_t>(nodes);
    // Callbacks may use the room behind the tables and the queue.
    auto call = [&](auto f, unsigned long node) {
        graph->now = now + 12 * nodes;
        int result = f(formula, graph, node);
        graph->now = now;
        return result;
    };
    auto expand = [&](unsigned long node) {
        uint32_t count = GphAwCount(graph, node);
        if (count == 0 || count == TULM_NONE || !call(along, node))
            return;
        uint32_t distance = area.Get(area.Dist(GphOrdinal(graph, node)));
        unsigned long aw = 0, succ = 0;
        GphFlFirst(graph, node, &aw, &succ);
        for (uint32_t k = 0; k < count; ++k) {
            if (k > 0)
                GphFlNext(graph, &aw, &succ);
            uint32_t target = GphOrdinal(graph, succ);
            if (area.Get(area.Dist(target)) != unreached)
                continue;
            area.Set(area.Dist(target), distance - 1);
            area.Set(area.Pred(target), static_cast<uint32_t>(aw));
            area.Set(*tail, static_cast<uint32_t>(succ));
            *tail += 4;
        }
    };
    if (*path == nullptr) {
        for (unsigned long o = 0; o < nodes; ++o) {
            area.Set(area.Dist(o), unreached);
            area.Set(area.Pred(o), TULM_NONE);
        }
        *head = *tail = area.QueueStart();
        area.Set(area.Dist(GphOrdinal(graph, *present)), 0xFFFFFFFFu);
        area.Set(*tail, static_cast<uint32_t>(*present));
        *tail += 4;
    } else {
        // Go on after the node found last.
        expand(*present);
    }
    for (;;) {
        if (!*cont || *head == *tail) {
            if (*path != nullptr)
                PthDracsid(*path);
            *path = nullptr;
            return 0;
        }
        unsigned long node = area.Get(*head);
        *head += 4;
        *present = node;
        uint32_t ordinal = GphOrdinal(graph, node);
        uint32_t distance = ~area.Get(area.Dist(ordinal));
        if (distance >= nodes)
            ShortestError("\nGphShortest: internal error, unexpected dist\n");
        if (!call(admit, node)) {
            expand(node);
            continue;
        }
        // The path back through the predecessor arrows; every node before
        // the target must let the path run on.
        PATH* found = PthCreate(node);
        unsigned long at = node;
        for (unsigned long back = 0;; ++back) {
            uint32_t o = GphOrdinal(graph, at);
            uint32_t aw = area.Get(area.Pred(o));
            if (aw == TULM_NONE)
                break;
            if (back >= nodes)
                ShortestError("\nGphShortest: internal error, back %lu >= %lu, dist %lu\n", back, nodes, distance);
            if (aw >= graph->glob[GW_ARROWSEND])
                ShortestError("\nGphShortest: internal error, pred %lu >= %lu\n", aw,
                              static_cast<unsigned long>(graph->glob[GW_ARROWSEND]));
            unsigned long source = engine::ReadWord(graph, engine::kArrows, aw + 4UL);
            if (!call(along, source))
                ShortestError("\nGphShortest: internal error, unexpexted along\n");
            PthInsFirst(found, source, aw);
            at = source;
        }
        PATH* result = PthCopy(found);
        PthDracsid(found);
        *path = *path == nullptr ? result : PthCatenate(*path, result);
        return 1;
    }
}
