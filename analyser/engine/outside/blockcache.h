// A cache of fixed-size blocks in front of a graph file that is used
// directly (it has no memory copy, or its copy gave itself up): records are
// read and written in the cached blocks, a block comes from the file on its
// first use and goes back when it is pushed out (least recently used first)
// or when the cache is flushed.  The file's bytes as the cache shows them
// are always those that writing every record straight to the file would
// have left there.
//
// Blocks are loaded and written back through the binary-file layer
// (SeekAbs, ReadBytes, WriteBytes), so its failures end the run as a
// record's read or write would.
#pragma once

#include <cstdint>
#include <vector>

#include "fileaux.h"

namespace engine {

class BlockCache {
public:
    static constexpr unsigned kShift = 16;  // 64 KiB blocks
    static constexpr unsigned long kBlock = 1UL << kShift;

    // A cache of at most budget bytes (at least a few blocks) for the open
    // file, whose length is read from it.
    BlockCache(BINARYFILE file, unsigned long budget);
    // Frees the blocks without writing them back (Flush first).
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The file's length: what it holds on disk and in the cached blocks.
    unsigned long Length() const { return length_; }
    // Copies cnt bytes at pos; false (nothing read) when they pass the
    // length, for the caller to read them from the file and fail there.
    bool Read(unsigned long pos, void* buf, unsigned long cnt);
    void Write(unsigned long pos, const void* buf, unsigned long cnt);
    // The cnt bytes at pos inside one cached block, or null when they cross
    // a block boundary or pass the length (for writing: when they cross a
    // block boundary).  The pointer stays valid until two further blocks
    // have been loaded.
    const unsigned char* Span(unsigned long pos, unsigned long cnt);
    unsigned char* WritableSpan(unsigned long pos, unsigned long cnt);
    // Writes every changed block back, in file order.
    void Flush();

private:
    struct Block {
        unsigned long index = 0;
        bool dirty = false;
        Block* newer = nullptr;  // the LRU chain
        Block* older = nullptr;
        std::vector<unsigned char> data;
    };

    Block* Get(unsigned long index);
    Block* Load(unsigned long index);
    void Unlink(Block* block);
    void PushNewest(Block* block);
    void WriteBack(Block* block);

    BINARYFILE file_;
    unsigned long length_;      // the file as the cache shows it
    unsigned long diskLength_;  // the file on disk
    std::size_t capacity_;      // blocks
    std::size_t count_ = 0;
    std::vector<Block*> map_;   // by block index
    Block* newest_ = nullptr;
    Block* oldest_ = nullptr;
};

}  // namespace engine
