// Binary files, in-memory copies, element tools, paths and bit sets.
#include "fileaux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "internal.h"

AVLSET* monitors = nullptr;

namespace {

// Serves two roles: the largest read or write handed to the system in one call, and the byte size
// of a full bit-set leaf (8192 bytes hold 65536 bits, hence the shifts by 16 and the mask 0x1FFF
// below).
constexpr unsigned long kChunk = 8192;

// Opens a file for random access: only a regular file will do.  A
// directory or a device is refused with EISDIR or ESPIPE as if the open had
// failed (a read would fail on it, or a seek), and a FIFO is opened without
// waiting for the other end, so that it is refused and never hangs the
// program.
int OpenRegular(const char* name, int flags) {
    // The open is repeated while a signal interrupts it; O_NONBLOCK keeps a FIFO with no writer
    // from blocking, and it is taken off again once the file is known to be regular.
    int fd;
    do
        fd = open(name, flags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fd;
    // Zero-initialised, so when fstat itself fails S_ISDIR sees mode 0 and the error given back is
    // ESPIPE.
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // errno is saved before close, which may change it, and set afresh after, so callers see
        // EISDIR or ESPIPE as from a failed open.
        int error = S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
        close(fd);
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

BINARYFILE Open(const char* name, int flags, const char* failure) {
    // Write-only opens bypass OpenRegular, so CreateWrite accepts a FIFO or device, while every
    // mode that can read (CreateUpdate included) requires a regular file.
    int fd;
    // A file opened for writing only is written from start to end, which a
    // FIFO or a device takes as well.
    if ((flags & O_ACCMODE) != O_WRONLY) {
        fd = OpenRegular(name, flags);
    } else {
        do
            fd = open(name, flags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    // The failure message and errno line appear only when a format was given, but errno is cleared
    // in every failure case, so callers learn of failure only from the -1.
    if (fd < 0) {
        if (failure != nullptr) {
            std::fprintf(_err, failure, name);
            ErrnoOutput(_err);
        }
        ClearErrno();
    }
    return fd;
}

// Turns a pointer into a number for the 0x%lx field of the transfer failure message.
unsigned long Address(const void* p) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

// Moves cnt bytes by read or write in chunks of at most 8192 bytes,
// repeating short transfers and those an interrupting signal cut off.
template <typename Byte, typename Call>
void Transfer(Byte* at, unsigned long cnt, BINARYFILE file, Call call, const char* failure) {
    // Example: cnt 20000 gives chunks of 8192, 8192 and 3616; cnt is lowered before the inner
    // loop, so the inner loop only has to use up chunk.
    while (cnt > 0) {
        unsigned long chunk = cnt < kChunk ? cnt : kChunk;
        cnt -= chunk;
        while (chunk > 0) {
            // A short transfer advances at and lowers chunk, and the loop asks again for the rest;
            // EINTR with nothing moved is simply retried.
            ssize_t moved = call(file, at, chunk);
            if (moved < 0 && errno == EINTR)
                continue;
            // A result of 0 (end of file, or nothing written) counts as failure like -1 and goes
            // to SystemError, which the header states ends the process.
            if (moved <= 0)
                support::SystemError(failure, file, Address(at), chunk, static_cast<unsigned long>(moved));
            at += moved;
            chunk -= static_cast<unsigned long>(moved);
        }
    }
}

// Typed tools seen through the untyped tables.
template <typename T, T* (*copy)(const T*)>
void* CopyTool(void* element) {
    // These adapters let typed functions fill the void-pointer slots of TOOLS and BALTOOLS; the
    // casts only change the static type.
    return copy(static_cast<const T*>(element));
}
template <typename T, typename K, int (*compare)(T*, const K*)>
int CompareTool(void* element, const void* key) {
    return compare(static_cast<T*>(element), static_cast<const K*>(key));
}
template <typename T, void (*discard)(T*)>
void DiscardTool(void* element) {
    discard(static_cast<T*>(element));
}

int StrCmpTool(void* element, const void* key) {
    return std::strcmp(static_cast<const char*>(element), static_cast<const char*>(key));
}

// A three-way compare by testing rather than subtracting, since the difference of two unsigned
// longs would wrap and lose its sign.
int Sign(unsigned long a, unsigned long b) { return a < b ? -1 : a > b ? 1 : 0; }

STEP* Step(const LISTNODE* cell) { return static_cast<STEP*>(cell->_node); }

PATH* PthCopyConst(const PATH* path) { return PthCopy(const_cast<PATH*>(path)); }
int PthCompareTool(void* path, const void* key) {
    return PthCompare(static_cast<PATH*>(path), static_cast<PATH*>(const_cast<void*>(key)));
}
int PthSuffixTool(void* path, const void* suffix) {
    return PthSuffix(static_cast<PATH*>(path), static_cast<PATH*>(const_cast<void*>(suffix)));
}
STEP* StpCopyConst(const STEP* step) { return StpCopy(const_cast<STEP*>(step)); }
REF* RefCopyConst(const REF* ref) { return RefCopy(const_cast<REF*>(ref)); }
DREF* DrefCopyConst(const DREF* dref) { return DrefCopy(const_cast<DREF*>(dref)); }
char* StrCpConst(const char* text) { return StrCp(text); }

// Bytes of leaf i of a bit set of count bits.
unsigned long LeafBytes(unsigned long count, unsigned long leaf, unsigned long leaves) {
    // Example: count 70000 needs 2 leaves; leaf 0 gets 8192 bytes, and leaf 1 gets ((69999 >> 3) &
    // 0x1FFF) + 1 = 557 + 1 = 558 bytes, exactly the 4464 bits from 65536 to 69999.
    return leaf + 1 < leaves ? kChunk : (((count - 1) >> 3) & 0x1FFF) + 1;
}

// No copy tool, so bit sets are not copied through the radix layer; Deallocate lets RadixDestroy
// free each leaf.
const TOOLS leafTools = {nullptr, Deallocate};

unsigned char* BitByte(BITSET* bitset, unsigned long n) {
    // n >> 16 picks the leaf and (n >> 3) & 0x1FFF the byte in it; for example, n 65545 is byte 1
    // of leaf 1, bit 1.
    auto* leaf = static_cast<unsigned char*>(RadixGet(bitset->set, n >> 16));
    return leaf + ((n >> 3) & 0x1FFF);
}

}  // namespace

extern "C" {

BINARYFILE CreateUpdate(const char* name) {
    return Open(name, O_RDWR | O_CREAT | O_TRUNC, "\nCannot open empty file %s for reading and writing\n");
}

BINARYFILE CreateWrite(const char* name) {
    return Open(name, O_WRONLY | O_CREAT | O_TRUNC, "\nCannot open empty file %s for writing\n");
}

BINARYFILE OpenRead(const char* name, int strict) {
    return Open(name, O_RDONLY, strict ? "\nCannot open file %s for reading\n" : nullptr);
}

BINARYFILE OpenUpdate(const char* name) { return Open(name, O_RDWR, "\nCannot open file %s for updating\n"); }

int OwnClose(BINARYFILE file) {
    int result = close(file);
    if (result != 0) {
        std::fprintf(_err, "\nOwnClose: close(%d) returned %d\n", file, result);
        ErrnoOutput(_err);
        ClearErrno();
    }
    return result;
}

void SeekAbs(BINARYFILE file, unsigned long pos) {
    if (lseek(file, static_cast<off_t>(pos), SEEK_SET) == -1)
        support::SystemError("\nSeekAbs: lseek(%d, %ld, %d) returned -1\n", file, static_cast<long>(pos), SEEK_SET);
}

unsigned long SeekEnd(BINARYFILE file) {
    off_t end = lseek(file, 0, SEEK_END);
    if (end == -1)
        support::SystemError("\nSeekAbs: lseek(%d, 0L, %d) returned -1\n", file, SEEK_END);
    return static_cast<unsigned long>(end);
}

void ReadBytes(void* buf, unsigned long cnt, BINARYFILE file) {
    Transfer(static_cast<unsigned char*>(buf), cnt, file, read, "\nReadBytes: read(%d, 0x%lx, %lu) returned %lu\n");
}

void WriteBytes(const void* buf, unsigned long cnt, BINARYFILE file) {
    Transfer(static_cast<const unsigned char*>(buf), cnt, file, write,
             "\nWriteBytes: write(%d, 0x%lx, %lu) returned %lu\n");
}

MMFILE* MapToMem(char* name, BINARYFILE bFile, unsigned long len, unsigned long actLen) {
    // The block may be refused: the caller then works on the file.
    void* block = len < actLen || len >= SIZE_MAX ? nullptr : std::malloc(len + 1);
    if (block == nullptr) {
        std::fprintf(_err, "\n%s is used directly\n", name);
        // errno is cleared only when the size check passed, that is when malloc refused the block
        // or len was too large, not when len < actLen.
        if (len >= actLen)
            ClearErrno();
        // MapToMem owns the name, so it is freed here, where no record will take it.
        Deallocate(name);
        return nullptr;
    }
    auto* mm = static_cast<MMFILE*>(Etacolla(sizeof(MMFILE)));
    mm->name = name;
    mm->bFile = bFile;
    mm->start = static_cast<unsigned char*>(block);
    mm->len = len;
    mm->actLen = actLen;
    mm->offset = 0;
    // The copy always starts at byte 0 of the file, whatever the descriptor's position was before.
    SeekAbs(bFile, 0);
    ReadBytes(mm->start, actLen, bFile);
    // Stays within the block because actLen <= len was checked above.
    mm->start[actLen] = '\0';
    return mm;
}

// No check here; reads and writes check the offset against actLen or len themselves.
void MapSkAbs(MMFILE* mm, unsigned long pos) { mm->offset = pos; }

void MapReBytes(void* buf, unsigned long cnt, MMFILE* mm) {
    // offset is compared first so that actLen - offset cannot wrap; example: actLen 100, offset
    // 90, cnt 20 fails because 20 > 10.
    if (mm->offset > mm->actLen || cnt > mm->actLen - mm->offset)
        support::InternalError("\nMapReBytes: actLen (%lu) < offset (%lu)\n", mm->actLen, mm->offset + cnt);
    if (cnt > 0)
        std::memcpy(buf, mm->start + mm->offset, cnt);
    mm->offset += cnt;
}

void MapWrBytes(const void* buf, unsigned long cnt, MMFILE** mm) {
    MMFILE* copy = *mm;
    // A write fits while offset + cnt <= len, written without an addition that could overflow; it
    // may go past actLen, which then grows to the new offset.
    if (copy->offset <= copy->len && cnt <= copy->len - copy->offset) {
        if (cnt > 0)
            std::memcpy(copy->start + copy->offset, buf, cnt);
        copy->offset += cnt;
        if (copy->offset > copy->actLen)
            copy->actLen = copy->offset;
        return;
    }
    std::fprintf(_err, "\n%s is used directly\n", copy->name);
    // The whole copy is written back before the direct write, so earlier in-memory writes reach
    // the file and the new bytes are not overwritten afterwards.
    MapFlush(copy);
    SeekAbs(copy->bFile, copy->offset);
    WriteBytes(buf, cnt, copy->bFile);
    // FALSE because MapFlush has just run; the null in *mm is how the caller learns to switch to
    // the file itself.
    Unmap(copy, FALSE);
    *mm = nullptr;
}

void MapFlush(MMFILE* mm) {
    SeekAbs(mm->bFile, 0);
    // Only actLen bytes go back; room beyond them in the block is not written.
    WriteBytes(mm->start, mm->actLen, mm->bFile);
}

void Unmap(MMFILE* mm, int wr) {
    if (wr)
        MapFlush(mm);
    // The block came from malloc, so it goes back by free, while the name and the record go by
    // Deallocate.
    std::free(mm->start);
    Deallocate(mm->name);
    Deallocate(mm);
}

unsigned long* LngCons(unsigned long value) {
    auto* box = static_cast<unsigned long*>(Etacolla(sizeof(unsigned long)));
    *box = value;
    return box;
}

unsigned long* LngCopy(const unsigned long* number) { return LngCons(*number); }

int LngCompare(const unsigned long* number, const unsigned long* key) { return Sign(*number, *key); }

// Compares after dropping bit 0, so 6 and 7 match each other (both 3 after the shift), but 5 and 6
// do not.
int LngPrefix(const unsigned long* number, const unsigned long* prefix) { return *number >> 1 == *prefix >> 1; }

const TOOLS lngTools = {CopyTool<unsigned long, LngCopy>, Deallocate};
const BALTOOLS lngBalTools = {CopyTool<unsigned long, LngCopy>, Deallocate,
                              CompareTool<const unsigned long, unsigned long, LngCompare>,
                              CompareTool<const unsigned long, unsigned long, LngPrefix>};

DOMAIN* DomCons(DOMAIN value) {
    auto* box = static_cast<DOMAIN*>(Etacolla(sizeof(DOMAIN)));
    *box = value;
    return box;
}

DOMAIN* DomCopy(const DOMAIN* value) { return DomCons(*value); }

int DomCompare(const DOMAIN* value, const DOMAIN* key) { return Sign(*value, *key); }

int DomPrefix(const DOMAIN* value, const DOMAIN* prefix) { return *value >> 1 == *prefix >> 1; }

const TOOLS domTools = {CopyTool<DOMAIN, DomCopy>, Deallocate};
const BALTOOLS domBalTools = {CopyTool<DOMAIN, DomCopy>, Deallocate, CompareTool<const DOMAIN, DOMAIN, DomCompare>,
                              CompareTool<const DOMAIN, DOMAIN, DomPrefix>};

unsigned char* DataCopy(const unsigned char* data) {
    size_t length = std::strlen(reinterpret_cast<const char*>(data)) + 1;
    auto* copy = static_cast<unsigned char*>(Etacolla(length));
    std::memcpy(copy, data, length);
    return copy;
}

// Example: "ab" against "abc" differs at index 2, where NUL is below 'c', so a proper prefix sorts
// first.
int DataCompare(const unsigned char* a, const unsigned char* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == '\0')
            return 0;
    }
}

int DataPrefix(const unsigned char* s, const unsigned char* p) {
    // An empty p matches at once; s running short shows up as its NUL differing from a byte of p.
    for (; *p != '\0'; ++s, ++p)
        if (*s != *p)
            return 0;
    return 1;
}

unsigned long DataLen(const unsigned char* data) { return std::strlen(reinterpret_cast<const char*>(data)); }

const TOOLS dataTools = {CopyTool<unsigned char, DataCopy>, Deallocate};
const BALTOOLS dataBalTools = {CopyTool<unsigned char, DataCopy>, Deallocate,
                               CompareTool<const unsigned char, unsigned char, DataCompare>,
                               CompareTool<const unsigned char, unsigned char, DataPrefix>};

// strncmp over the prefix's length only, so an empty prefix matches every string.
int StrPrefix(const char* str, const char* prefix) { return std::strncmp(str, prefix, std::strlen(prefix)) == 0; }

const BALTOOLS strBalTools = {CopyTool<char, StrCpConst>, Deallocate, StrCmpTool,
                              CompareTool<const char, char, StrPrefix>};

int StrLstCompare(LIST* list1, LIST* list2) {
    if (list1 == list2)
        return 0;
    const LISTNODE* a = list1->_first;
    const LISTNODE* b = list2->_first;
    for (; a != nullptr && b != nullptr; a = a->_next, b = b->_next) {
        int cmp = std::strcmp(static_cast<const char*>(a->_node), static_cast<const char*>(b->_node));
        if (cmp != 0)
            return cmp;
    }
    // Example: ("a") against ("a","b") gives -1, the shorter list first.
    return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
}

int StrLstPrefix(LIST* list, LIST* prefix) {
    if (list == prefix)
        return 1;
    const LISTNODE* a = list->_first;
    // Example: list ("a","bcd") with prefix ("a","bc") gives 1; with prefix ("a","b","x") the list
    // runs out and the result is 0; an empty prefix always gives 1.
    for (const LISTNODE* p = prefix->_first; p != nullptr; p = p->_next, a = a->_next) {
        if (a == nullptr)
            return 0;
        const char* text = static_cast<const char*>(a->_node);
        const char* start = static_cast<const char*>(p->_node);
        if (p->_next == nullptr ? !StrPrefix(text, start) : std::strcmp(text, start) != 0)
            return 0;
    }
    return 1;
}

REF* RefCons(char* key, unsigned long slot) {
    auto* ref = static_cast<REF*>(Etacolla(sizeof(REF)));
    ref->key = key;
    ref->slot = slot;
    return ref;
}

// The copy shares the key, and refBalTools discards with plain Deallocate, so freeing a REF never
// frees its key.
REF* RefCopy(REF* ref) { return RefCons(ref->key, ref->slot); }

int RefKeyCmp(REF* ref, const char* key) { return std::strcmp(ref->key, key); }

int RefPrefix(REF* ref, const char* prefix) { return StrPrefix(ref->key, prefix); }

const BALTOOLS refBalTools = {CopyTool<REF, RefCopyConst>, Deallocate, CompareTool<REF, char, RefKeyCmp>,
                              CompareTool<REF, char, RefPrefix>};

DREF* DrefCons(unsigned char* key, unsigned long slot) {
    auto* dref = static_cast<DREF*>(Etacolla(sizeof(DREF)));
    dref->key = key;
    dref->slot = slot;
    return dref;
}

// Unlike RefCopy, the key is duplicated, because DrefDiscard frees the key along with the record.
DREF* DrefCopy(DREF* dref) { return DrefCons(DataCopy(dref->key), dref->slot); }

void DrefDiscard(DREF* dref) {
    if (dref == nullptr)
        return;
    Deallocate(dref->key);
    Deallocate(dref);
}

int DrefKeyCmp(DREF* dref, const unsigned char* key) { return DataCompare(dref->key, key); }

int DrefPrefix(DREF* dref, const unsigned char* prefix) { return DataPrefix(dref->key, prefix); }

const BALTOOLS drefBalTools = {CopyTool<DREF, DrefCopyConst>, DiscardTool<DREF, DrefDiscard>,
                               CompareTool<DREF, unsigned char, DrefKeyCmp>,
                               CompareTool<DREF, unsigned char, DrefPrefix>};

MON* MonCons(unsigned long state) {
    auto* mon = static_cast<MON*>(Etacolla(sizeof(MON)));
    mon->state = state;
    mon->flag = 0;
    return mon;
}

int MonKeyCmp(MON* mon, const unsigned long* key) { return Sign(mon->state, *key); }

// Null copy and prefix slots: monitor records are never copied or searched by prefix through these
// tools.
const BALTOOLS monBalTools = {nullptr, Deallocate, CompareTool<MON, unsigned long, MonKeyCmp>, nullptr};

STEP* StpCons(unsigned long world, unsigned long awAddr) {
    auto* step = static_cast<STEP*>(Etacolla(sizeof(STEP)));
    step->world = world;
    step->awAddr = awAddr;
    return step;
}

STEP* StpCopy(STEP* step) { return StpCons(step->world, step->awAddr); }

const TOOLS stpTools = {CopyTool<STEP, StpCopyConst>, Deallocate};

PATH* PthCreate(unsigned long world) {
    auto* path = static_cast<PATH*>(Etacolla(sizeof(PATH)));
    // With stpTools in the list, LstCopy and LstDestroy with elements copy and free the STEP
    // records.
    path->steps = LstCreate(&stpTools);
    path->end = world;
    return path;
}

PATH* PthCopy(PATH* path) {
    auto* copy = static_cast<PATH*>(Etacolla(sizeof(PATH)));
    copy->steps = LstCopy(path->steps, TRUE);
    copy->end = path->end;
    return copy;
}

void PthDracsid(PATH* path) {
    if (path == nullptr)
        return;
    LstDestroy(path->steps, TRUE);
    Deallocate(path);
}

namespace {

// The step records that PthDelLast gave up, for PthInsLast to take again:
// a depth-first search pushes and pops a step for every arrow it follows.
// They are Etacolla's records, which Deallocate takes wherever they end.
constexpr std::size_t kSpareSteps = 256;
// Steps held here belong to no path; PthInsLast overwrites both fields before reuse.
STEP* spareSteps[kSpareSteps];
std::size_t spareCount = 0;

}  // namespace

void PthInsLast(PATH* path, unsigned long awAddr, unsigned long world) {
    STEP* step;
    if (spareCount != 0) {
        step = spareSteps[--spareCount];
        // The step records the old end, then end moves on; example: from w0, PthInsLast(a1, w1)
        // then PthInsLast(a2, w2) gives steps [(w1,a2), (w0,a1)] and end w2.
        step->world = path->end;
        step->awAddr = awAddr;
    } else {
        step = StpCons(path->end, awAddr);
    }
    // The head of the list is the newest step, which keeps PthDelLast at the head and cheap.
    LstInsFirst(path->steps, step);
    path->end = world;
}

void PthInsFirst(PATH* path, unsigned long world, unsigned long awAddr) {
    // The tail is the oldest step, so this prepends to the path's start without touching end.
    LstInsLast(path->steps, StpCons(world, awAddr));
}

void PthDelLast(PATH* path) {
    // FALSE so the record comes back instead of being freed; null then can only mean an empty
    // list, as paths hold no null steps.
    auto* step = static_cast<STEP*>(LstDelFirst(path->steps, FALSE));
    if (step == nullptr)
        support::InternalError("\nPthDelLast: empty path\n");
    path->end = step->world;
    // At most 256 steps are kept; any more are freed at once.
    if (spareCount < kSpareSteps)
        spareSteps[spareCount++] = step;
    else
        Deallocate(step);
}

PATH* PthCatenate(PATH* path1, PATH* path2) {
    if (path1 == path2)
        return path2;
    // path1's cells move after path2's oldest step, which leaves path1's list empty, so destroying
    // it without elements frees only the list; end stays path2's.
    LstCatenate(path2->steps, path1->steps);
    LstDestroy(path1->steps, FALSE);
    Deallocate(path1);
    return path2;
}

int PthLoop(PATH* path) {
    // True also when the walk only passes through the end world earlier, not just when it starts
    // there.
    for (const LISTNODE* cell = path->steps->_first; cell != nullptr; cell = cell->_next)
        if (Step(cell)->world == path->end)
            return 1;
    return 0;
}

int PthCompare(PATH* path1, PATH* path2) {
    if (path1 == path2)
        return 0;
    // Ends decide first; only paths with equal ends compare their steps, newest first.
    if (int cmp = Sign(path1->end, path2->end))
        return cmp;
    const LISTNODE* a = path1->steps->_first;
    const LISTNODE* b = path2->steps->_first;
    for (; a != nullptr && b != nullptr; a = a->_next, b = b->_next) {
        if (int cmp = Sign(Step(a)->world, Step(b)->world))
            return cmp;
        if (int cmp = Sign(Step(a)->awAddr, Step(b)->awAddr))
            return cmp;
    }
    return a == nullptr ? (b == nullptr ? 0 : -1) : 1;
}

int PthSuffix(PATH* path, PATH* suffix) {
    if (path == suffix)
        return 1;
    if (path->end != suffix->end)
        return 0;
    const LISTNODE* a = path->steps->_first;
    // Both lists are walked from the newest step; an empty suffix with the same end gives 1.
    for (const LISTNODE* s = suffix->steps->_first; s != nullptr; s = s->_next, a = a->_next)
        if (a == nullptr || Step(a)->world != Step(s)->world || Step(a)->awAddr != Step(s)->awAddr)
            return 0;
    return 1;
}

const TOOLS pthTools = {CopyTool<PATH, PthCopyConst>, DiscardTool<PATH, PthDracsid>};
const BALTOOLS pthBalTools = {CopyTool<PATH, PthCopyConst>, DiscardTool<PATH, PthDracsid>,
                              PthCompareTool, PthSuffixTool};

BITSET* BstCons(unsigned long count) {
    // count 0 would make count - 1 wrap and ask for a huge number of leaves.
    if (count == 0)
        support::InternalError("\nBstCons: a bit set of 0 bits\n");
    auto* bitset = static_cast<BITSET*>(Etacolla(sizeof(BITSET)));
    bitset->count = count;
    // One leaf per 65536 bits, rounded up; example: 65536 bits give 1 leaf, 65537 give 2.
    unsigned long leaves = ((count - 1) >> 16) + 1;
    bitset->set = RadixCreate(leaves, &leafTools);
    for (unsigned long leaf = leaves; leaf-- > 0;)
        RadixPut(bitset->set, YarraColla(LeafBytes(count, leaf, leaves), 1), leaf);
    return bitset;
}

void BstDiscard(BITSET* bitset) {
    if (bitset == nullptr)
        return;
    RadixDestroy(bitset->set, TRUE);
    Deallocate(bitset);
}

void BstClear(BITSET* bitset) {
    // The leaf count is read back from the radix block rather than worked out again from count.
    unsigned long leaves = bitset->set->ptrCount;
    for (unsigned long leaf = leaves; leaf-- > 0;)
        std::memset(RadixGet(bitset->set, leaf), 0, LeafBytes(bitset->count, leaf, leaves));
}

// Bit n & 7 of its byte, counting from the least significant bit.
int BstIn(BITSET* bitset, unsigned long n) { return (*BitByte(bitset, n) >> (n & 7)) & 1; }

void BstInsert(BITSET* bitset, unsigned long n) { *BitByte(bitset, n) |= static_cast<unsigned char>(1u << (n & 7)); }

void BstDelete(BITSET* bitset, unsigned long n) {
    *BitByte(bitset, n) &= static_cast<unsigned char>(~(1u << (n & 7)));
}

}  // extern "C"
