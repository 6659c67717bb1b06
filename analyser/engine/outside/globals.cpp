// The globals that the engine main owns and the engine modules and the
// generated code share, and the engine's internal-error exits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "internal.h"
#include "plainnet.h"

unsigned char* _engBuffer = nullptr;
unsigned _engBfSize = 0;
unsigned long _back = NEW_NODE;
PATH* _path[4] = {nullptr, nullptr, nullptr, nullptr};
AVLSET* _nodeTree = nullptr;
STATE* _evalState = nullptr;
STATE* _state = nullptr;
STATE* _folState = nullptr;
int _dots = 0;
int _freeExpansion = 0;
int _elimination = 0;
FILE* _zelFile = nullptr;
FILE* _zelArcFile = nullptr;
AVLSET* _zelTree = nullptr;
FILE* _vosFile = nullptr;
LIST* _actList = nullptr;
ACTION* _iAction = nullptr;

void engine::Fail(const char* format, ...) {
    std::fputs("\n", _out);
    std::fflush(_out);
    va_list args;
    va_start(args, format);
    std::vfprintf(_err, format, args);
    va_end(args);
    std::fflush(_err);
    Abort();
}

void engine::Stop(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(_err, format, args);
    va_end(args);
    std::fflush(_err);
    Exit(status);
}

void engine::LargePages(void* block, unsigned long bytes) {
#ifdef MADV_HUGEPAGE
    if (block == nullptr || bytes < kLargePage)
        return;
    // The whole pages inside the block; advice that the system does not
    // take changes nothing.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end > start)
        (void) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    // A system without the advice has its own page sizes.
    (void) block;
    (void) bytes;
#endif
}

void* engine::LargeZeroAlloc(std::size_t bytes) {
    if (bytes < kLargePage) {
        // Fresh memory of the allocator's own mapping is not cleared again.
        void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (block == nullptr)
            Fail("\nmalloc(%zu) failed\n", bytes);
        return block;
    }
    // A mapping of its own, aligned to a large page; what passes the
    // aligned part goes back at once.
    const std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    void* mapped = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        Fail("\nmalloc(%zu) failed\n", bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + rounded), start + kLargePage - aligned);
    LargePages(reinterpret_cast<void*>(aligned), rounded);
    return reinterpret_cast<void*>(aligned);
}

void* engine::LargeZeroGrow(void* block, std::size_t oldBytes, std::size_t newBytes) {
#if defined(MREMAP_FIXED) && defined(MREMAP_MAYMOVE)
    if (block == nullptr || oldBytes < kLargePage || newBytes <= oldBytes)
        return nullptr;
    const std::size_t oldRounded = (oldBytes + kLargePage - 1) & ~(kLargePage - 1);
    const std::size_t rounded = (newBytes + kLargePage - 1) & ~(kLargePage - 1);
    // A new mapping aligned to a large page, as LargeZeroAlloc makes one,
    // whose first part the old pages move to.
    void* mapped = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + rounded), start + kLargePage - aligned);
    void* moved = mremap(block, oldRounded, oldRounded, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(aligned));
    if (moved == MAP_FAILED) {
        munmap(reinterpret_cast<void*>(aligned), rounded);
        return nullptr;
    }
    LargePages(reinterpret_cast<void*>(aligned), rounded);
    return reinterpret_cast<void*>(aligned);
#else
    (void) block;
    (void) oldBytes;
    (void) newBytes;
    return nullptr;
#endif
}

void engine::LargeZeroFree(void* block, std::size_t bytes) {
    if (block == nullptr)
        return;
    if (bytes < kLargePage) {
        std::free(block);
        return;
    }
    munmap(block, (bytes + kLargePage - 1) & ~(kLargePage - 1));
}
