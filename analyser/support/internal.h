// Helpers private to the support library's modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "alloc.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

namespace support {

// An internal error: a newline on _out, the formatted message on _err (it
// starts with a newline), both flushed, then Abort().
[[noreturn]] void InternalError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// A failed system call: the same, with the errno line after the message.
[[noreturn]] void SystemError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Records of one size that are given back are kept for the next request
// instead of going back to the allocator: a marking built and thrown away
// for every state of a generation (list cells, multituples, small tuples)
// then costs no allocation.  Taken records come from Etacolla when none is
// kept; a record that another part of the library frees with Deallocate
// simply leaves the pool.  Kept records stay poisoned for the address
// sanitizer but for their link.
template <std::size_t Size>
class RecordPool {
public:
    void* Take() {
        Kept* record = kept_;
        if (record == nullptr)
            return Etacolla(Size);
        Unpoison(record);
        kept_ = record->next;
        return record;
    }
    void Give(void* block) {
        auto* record = static_cast<Kept*>(block);
        record->next = kept_;
        kept_ = record;
        Poison(record);
    }

private:
    struct Kept {
        Kept* next;
    };
    static_assert(Size >= sizeof(Kept), "a kept record holds a link");
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/asan_interface.h>)
    // The link stays readable, for the leak checker to follow the kept
    // records.
    static void Poison(Kept* record) { __asan_poison_memory_region(record + 1, Size - sizeof(Kept)); }
    static void Unpoison(Kept* record) { __asan_unpoison_memory_region(record + 1, Size - sizeof(Kept)); }
#else
    static void Poison(Kept*) {}
    static void Unpoison(Kept*) {}
#endif
    Kept* kept_ = nullptr;
};

// Little-endian 32-bit words of the binary files.
inline std::uint32_t GetWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace support
