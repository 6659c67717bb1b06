// A cache of fixed-size blocks in front of a graph file that is used
// directly (it has no memory copy, or its copy gave itself up): records are
// read and written in the cached blocks, a block comes from the file on its
// first use and goes back when it is pushed out or when the cache is
// flushed.  The file's bytes as the cache shows them are always those that
// writing every record straight to the file would have left there.
//
// The caches of one graph's files share one pool of blocks, pushed out
// least recently used first whatever file they belong to: the records that
// a generation keeps coming back to (its newest nodes) stay.  A pool holds
// its room's worth of blocks, and more while the blocks of all pools stay
// within the machine's share (half the memory it has available when a
// pool first fills its room): a graph whose files fit that share keeps
// them in memory as a copy would, and writes them back in whole blocks.
//
// A block that appending has just filled to its end is pushed out first,
// and before the pool takes more memory: a file that only grows (the
// arrows) keeps few blocks.  A file that is read back where such a block
// lay (the nodes, whose records the search for a state compares) keeps its
// filled blocks from then on, so that the search finds them in memory.
//
// Blocks are loaded through the binary-file layer (SeekAbs, ReadBytes) and
// written back whole (WriteAt, which leaves a failure to WriteBytes), so
// their failures end the run as a record's read or write would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fileaux.h"

namespace engine {

class BlockCache;

class BlockPool {
public:
    // Room for this many bytes of blocks (at least a few blocks), and
    // beyond it for the machine's share unless beyondRoom is false.
    explicit BlockPool(unsigned long bytes, bool beyondRoom = true) : beyondRoom_(beyondRoom) { SetRoom(bytes); }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    // Blocks beyond a smaller room are pushed out as others are loaded.
    void SetRoom(unsigned long bytes);
    // The blocks that caches hold now.
    std::size_t Blocks() const { return count_; }

private:
    friend class BlockCache;
    struct Block {
        BlockCache* owner = nullptr;
        unsigned long index = 0;
        bool dirty = false;
        bool retired = false;  // filled to its end by appending, untouched since
        Block* newer = nullptr;  // the order of use
        Block* older = nullptr;
        unsigned char* data = nullptr;
    };
    void Unlink(Block* block);
    void PushNewest(Block* block);
    void PushOldest(Block* block);
    // Whether a block must go before another one is loaded.
    bool Full() const;
    void Count(bool more);
    // How many blocks may have become the newest after a block that keeps
    // its place when it is used again.
    std::size_t Lately() const { return count_ >= 16 ? count_ / 2 : 0; }
    // A block that no cache holds: one given back, or a new one carved
    // from a slab of memory.
    Block* Spare();
    void GiveBack(Block* block);

    const bool beyondRoom_;
    std::size_t capacity_ = 0;  // blocks
    std::size_t count_ = 0;
    unsigned long clock_ = 0;  // blocks made the newest so far
    // A block has gone to make room: until then the order of use decides
    // nothing but which filled blocks go first.
    bool pressed_ = false;
    // The blocks of the pools that may pass their room, and how many the
    // machine's share holds.
    static std::size_t shared_;
    static std::size_t MachineBlocks();
    Block* newest_ = nullptr;
    Block* oldest_ = nullptr;
    std::vector<Block*> spare_;
    struct Free {
        void operator()(unsigned char* slab) const;
    };
    std::vector<std::unique_ptr<Block[]>> records_;
    std::vector<std::unique_ptr<unsigned char, Free>> slabs_;
};

class BlockCache {
public:
    static constexpr unsigned kShift = 16;  // 64 KiB blocks
    static constexpr unsigned long kBlock = 1UL << kShift;

    // A cache for the open file, whose length is the one the run has made
    // (FileLength), taking its blocks from the pool.
    BlockCache(BINARYFILE file, BlockPool& pool);
    // Gives the blocks back without writing them (Flush first).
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
    // What Span gives where it changes nothing: the bytes lie inside one
    // block that is cached and keeps its place in the order of use.  Null
    // otherwise (Span then).
    const unsigned char* CachedSpan(unsigned long pos, unsigned long cnt) const {
        const unsigned long offset = pos & (kBlock - 1);
        const unsigned long index = pos >> kShift;
        if (index >= map_.size() || pos > length_ || cnt > length_ - pos || cnt > kBlock - offset)
            return nullptr;
        const Entry& entry = map_[index];
        if (entry.block == nullptr || !KeepsPlace(entry))
            return nullptr;
        return entry.data + offset;
    }
    // The same for a write inside the file's length: the block is marked
    // changed.
    unsigned char* CachedWritableSpan(unsigned long pos, unsigned long cnt) {
        const unsigned long offset = pos & (kBlock - 1);
        const unsigned long index = pos >> kShift;
        if (index >= map_.size() || pos > length_ || cnt > length_ - pos || cnt > kBlock - offset)
            return nullptr;
        Entry& entry = map_[index];
        if (entry.block == nullptr || !KeepsPlace(entry))
            return nullptr;
        entry.block->dirty = true;
        return entry.data + offset;
    }
    // Room for cnt bytes appended at pos, the file's length, that stay
    // inside one block without filling it, for the caller to fill at once
    // as Write would; null otherwise (Write then).
    unsigned char* AppendSpan(unsigned long pos, unsigned long cnt) {
        const unsigned long offset = pos & (kBlock - 1);
        if (pos != length_ || cnt == 0 || cnt >= kBlock - offset)
            return nullptr;
        const unsigned long index = pos >> kShift;
        if (index < map_.size()) {
            Entry& entry = map_[index];
            // A block that stays where it is in the order of use (see Get).
            if (entry.block != nullptr && KeepsPlace(entry)) {
                entry.block->dirty = true;
                length_ = pos + cnt;
                return entry.data + offset;
            }
        }
        return AppendElsewhere(pos, cnt);
    }
    // Takes over a memory copy of the file's first length bytes, which
    // were never written back since they changed, in a block of room bytes
    // that malloc gave (it goes back to free with the pool): the copy's
    // bytes become the file's first blocks, changed, without a write or a
    // read of the file, and what the block leaves past them becomes spare
    // blocks.  The cache holds no block yet.
    void Adopt(unsigned char* memory, unsigned long room, unsigned long length);
    // Writes every changed block back, in file order.
    void Flush();
    // The word that holds the file's length as the cache shows it, for an
    // append that goes straight to a block AppendSpan gave (AppendRoom).
    unsigned long* LengthWord() { return &length_; }

private:
    using Block = BlockPool::Block;
    // A block of the file as the cache finds it: what a read of a cached
    // block needs without touching the block's own record.
    struct Entry {
        Block* block = nullptr;
        unsigned char* data = nullptr;
        unsigned long stamp = 0;  // the pool's clock when it became the newest
    };
    // Whether a cached block stays where it is in the order of use when it
    // is used again (see Get).
    bool KeepsPlace(const Entry& entry) const {
        return pool_.clock_ - entry.stamp <= pool_.Lately() || (!pool_.pressed_ && entry.stamp != 0);
    }
    // The entry of a block, loaded if need be; valid until the next load.
    Entry& Get(unsigned long index);
    Entry& Load(unsigned long index);
    void WriteBack(Block* block);
    unsigned char* AppendElsewhere(unsigned long pos, unsigned long cnt);
    // Makes the file pos bytes long, the bytes it gains 0, before a write
    // at pos.
    void Extend(unsigned long pos);

    BINARYFILE file_;
    BlockPool& pool_;
    unsigned long length_;      // the file as the cache shows it
    unsigned long diskLength_;  // the file on disk
    std::vector<Entry> map_;    // by block index
    bool pushedFilled_ = false;  // a block filled by appending has gone
    bool keepFilled_ = false;    // blocks filled by appending stay
};

}  // namespace engine
