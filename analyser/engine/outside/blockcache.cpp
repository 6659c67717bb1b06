// The block caches of the graph files used directly.
#include "blockcache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace engine {

std::size_t BlockPool::shared_ = 0;

std::size_t BlockPool::MachineBlocks() {
    static const std::size_t blocks = [] {
        unsigned long long bytes = 0;
        if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
            char line[256];
            unsigned long long kb = 0;
            while (std::fgets(line, sizeof line, info) != nullptr)
                if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                    bytes = kb << 10;
                    break;
                }
            std::fclose(info);
        }
        if (bytes == 0) {
            long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
            if (pages > 0 && size > 0)
                bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size);
        }
        return static_cast<std::size_t>(bytes / 2 >> BlockCache::kShift);
    }();
    return blocks;
}

void BlockPool::SetRoom(unsigned long bytes) { capacity_ = std::max<std::size_t>(4, bytes >> BlockCache::kShift); }

bool BlockPool::Full() const { return count_ >= capacity_ && (!beyondRoom_ || shared_ >= MachineBlocks()); }

void BlockPool::Count(bool more) {
    if (more)
        ++count_;
    else
        --count_;
    if (beyondRoom_)
        more ? ++shared_ : --shared_;
}

void BlockPool::Free::operator()(unsigned char* slab) const { std::free(slab); }

BlockPool::Block* BlockPool::Spare() {
    if (spare_.empty()) {
        // A slab of blocks.  Most of a pool's blocks hold the nodes (a file
        // that only grows keeps few), which the search for a state reads at
        // random: from the second slab on, the slabs ask for large pages,
        // as the nodes' memory copy does, so that a graph past its copy
        // costs what one within it costs.  A pool that needs few blocks
        // keeps small pages.
        constexpr std::size_t kBlocks = 32;
        constexpr std::size_t kSlab = kBlocks * BlockCache::kBlock;
        static_assert(kSlab % kLargePage == 0, "a slab is made of whole large pages");
        const bool large = !slabs_.empty();
        void* memory = large ? std::aligned_alloc(kLargePage, kSlab) : std::malloc(kSlab);
        if (large && memory != nullptr)
            LargePages(memory, kSlab);
        if (memory == nullptr)
            Fail("\nmalloc(%zu) failed\n", kSlab);
        slabs_.emplace_back(static_cast<unsigned char*>(memory));
        unsigned char* slab = slabs_.back().get();
        records_.push_back(std::make_unique<Block[]>(kBlocks));
        for (std::size_t k = kBlocks; k-- > 0;) {
            Block* block = &records_.back()[k];
            block->data = slab + k * BlockCache::kBlock;
            spare_.push_back(block);
        }
    }
    Block* block = spare_.back();
    spare_.pop_back();
    return block;
}

void BlockPool::GiveBack(Block* block) {
    block->owner = nullptr;
    spare_.push_back(block);
}

void BlockPool::Unlink(Block* block) {
    (block->newer != nullptr ? block->newer->older : newest_) = block->older;
    (block->older != nullptr ? block->older->newer : oldest_) = block->newer;
    block->newer = block->older = nullptr;
}

void BlockPool::PushNewest(Block* block) {
    ++clock_;
    block->older = newest_;
    block->newer = nullptr;
    if (newest_ != nullptr)
        newest_->newer = block;
    newest_ = block;
    if (oldest_ == nullptr)
        oldest_ = block;
}

void BlockPool::PushOldest(Block* block) {
    block->newer = oldest_;
    block->older = nullptr;
    if (oldest_ != nullptr)
        oldest_->older = block;
    oldest_ = block;
    if (newest_ == nullptr)
        newest_ = block;
}

BlockCache::BlockCache(BINARYFILE file, BlockPool& pool)
    : file_(file), pool_(pool), length_(FileLength(file)), diskLength_(length_) {}

BlockCache::~BlockCache() {
    ForgetAppendRoom();
    for (const Entry& entry : map_)
        if (Block* block = entry.block) {
            pool_.Unlink(block);
            pool_.Count(false);
            pool_.GiveBack(block);
        }
}

void BlockCache::WriteBack(Block* block) {
    // The block is clean from now on: an append must go through the cache
    // to mark it changed again.
    ForgetAppendRoom();
    unsigned long start = block->index << kShift;
    if (start < length_) {
        unsigned long bytes = std::min(kBlock, length_ - start);
        WriteAt(file_, start, block->data, bytes);
        diskLength_ = std::max(diskLength_, start + bytes);
    }
    block->dirty = false;
}

BlockCache::Entry& BlockCache::Load(unsigned long index) {
    // A block may go, or the order of use change: appends go through Get
    // again.
    ForgetAppendRoom();
    Block* block = nullptr;
    // The least recently used block of the pool makes room, whichever
    // file it holds a part of.
    while (pool_.Full() || (pool_.oldest_ != nullptr && pool_.oldest_->retired)) {
        Block* oldest = pool_.oldest_;
        if (!oldest->retired)
            pool_.pressed_ = true;
        pool_.Unlink(oldest);
        pool_.Count(false);
        BlockCache* owner = oldest->owner;
        if (oldest->retired)
            owner->pushedFilled_ = true;
        if (oldest->dirty)
            owner->WriteBack(oldest);
        owner->map_[oldest->index] = Entry();
        if (block == nullptr)
            block = oldest;
        else
            pool_.GiveBack(oldest);
    }
    if (block == nullptr)
        block = pool_.Spare();
    // The bytes past the file's end are never read: Extend writes the
    // bytes a write past the end leaves out.
    unsigned long start = index << kShift;
    unsigned long onDisk = start < diskLength_ ? std::min(kBlock, diskLength_ - start) : 0;
    if (onDisk > 0) {
        // Read back after a filled block went: the file is searched, and
        // its filled blocks stay from now on.
        if (pushedFilled_)
            keepFilled_ = true;
        SeekAbs(file_, start);
        ReadBytes(block->data, onDisk, file_);
    }
    block->owner = this;
    block->index = index;
    block->dirty = false;
    block->retired = false;
    if (index >= map_.size())
        map_.resize(std::max<std::size_t>(index + 1, map_.size() * 2));
    pool_.Count(true);
    pool_.PushNewest(block);
    map_[index] = Entry{block, block->data, pool_.clock_};
    return map_[index];
}

BlockCache::Entry& BlockCache::Get(unsigned long index) {
    if (index < map_.size()) {
        Entry& entry = map_[index];
        if (Block* block = entry.block) {
            // A block that became the newest lately keeps its place: at
            // most half of the blocks of a pool of 16 or more (none of a
            // smaller one) became the newest after it, so it is far from
            // the blocks that go first, and a search that visits blocks
            // all over the pool touches neither their links nor their
            // records most of the time.  Before any block has had to go
            // for room, every block keeps its place but one filled by
            // appending (it has the stamp 0), which must not go first once
            // it is read again.
            if (!KeepsPlace(entry)) {
                block->retired = false;
                pool_.Unlink(block);
                pool_.PushNewest(block);
                entry.stamp = pool_.clock_;
            }
            return entry;
        }
    }
    return Load(index);
}

bool BlockCache::Read(unsigned long pos, void* buf, unsigned long cnt) {
    if (pos > length_ || cnt > length_ - pos)
        return false;
    auto* out = static_cast<unsigned char*>(buf);
    while (cnt > 0) {
        unsigned long offset = pos & (kBlock - 1);
        unsigned long part = std::min(cnt, kBlock - offset);
        std::memcpy(out, Get(pos >> kShift).data + offset, part);
        out += part;
        pos += part;
        cnt -= part;
    }
    return true;
}

void BlockCache::Extend(unsigned long pos) {
    while (length_ < pos) {
        unsigned long offset = length_ & (kBlock - 1);
        unsigned long part = std::min(pos - length_, kBlock - offset);
        Entry& entry = Get(length_ >> kShift);
        std::memset(entry.data + offset, 0, part);
        entry.block->dirty = true;
        length_ += part;
    }
}

void BlockCache::Write(unsigned long pos, const void* buf, unsigned long cnt) {
    Extend(pos);
    auto* in = static_cast<const unsigned char*>(buf);
    while (cnt > 0) {
        unsigned long offset = pos & (kBlock - 1);
        unsigned long part = std::min(cnt, kBlock - offset);
        Entry& entry = Get(pos >> kShift);
        Block* block = entry.block;
        std::memcpy(entry.data + offset, in, part);
        block->dirty = true;
        const bool appended = pos == length_;
        in += part;
        pos += part;
        cnt -= part;
        length_ = std::max(length_, pos);
        if (appended && offset + part == kBlock && !keepFilled_) {
            block->retired = true;
            entry.stamp = 0;
            pool_.Unlink(block);
            pool_.PushOldest(block);
        }
    }
}

const unsigned char* BlockCache::Span(unsigned long pos, unsigned long cnt) {
    unsigned long offset = pos & (kBlock - 1);
    if (pos > length_ || cnt > length_ - pos || cnt > kBlock - offset)
        return nullptr;
    return Get(pos >> kShift).data + offset;
}

unsigned char* BlockCache::WritableSpan(unsigned long pos, unsigned long cnt) {
    unsigned long offset = pos & (kBlock - 1);
    if (cnt > kBlock - offset)
        return nullptr;
    Extend(pos);
    Entry& entry = Get(pos >> kShift);
    entry.block->dirty = true;
    length_ = std::max(length_, pos + cnt);
    return entry.data + offset;
}

unsigned char* BlockCache::AppendElsewhere(unsigned long pos, unsigned long cnt) {
    const unsigned long offset = pos & (kBlock - 1);
    Entry& entry = Get(pos >> kShift);
    entry.block->dirty = true;
    length_ = pos + cnt;
    return entry.data + offset;
}

void BlockCache::Adopt(unsigned char* memory, unsigned long room, unsigned long length) {
    ForgetAppendRoom();
    pool_.slabs_.emplace_back(memory);
    const unsigned long whole = room >> kShift;  // blocks that lie inside the memory
    const unsigned long blocks = (length + kBlock - 1) >> kShift;
    Block* records = nullptr;
    if (whole > 0) {
        pool_.records_.push_back(std::make_unique<Block[]>(whole));
        records = pool_.records_.back().get();
        for (unsigned long k = whole; k-- > blocks;) {
            records[k].data = memory + (k << kShift);
            pool_.spare_.push_back(&records[k]);
        }
    }
    if (blocks > map_.size())
        map_.resize(blocks);
    for (unsigned long k = 0; k < blocks; ++k) {
        Block* block;
        if (k < whole) {
            block = &records[k];
            block->data = memory + (k << kShift);
        } else {
            // The last bytes, in a block of its own: the memory ends inside
            // the block's room.
            block = pool_.Spare();
            std::memcpy(block->data, memory + (k << kShift), length - (k << kShift));
        }
        block->owner = this;
        block->index = k;
        block->dirty = true;
        block->retired = false;
        pool_.Count(true);
        pool_.PushNewest(block);
        map_[k] = Entry{block, block->data, pool_.clock_};
    }
    // A file longer on disk than the copy keeps its bytes behind it.
    const unsigned long end = blocks << kShift;
    if (length < end && diskLength_ > length) {
        SeekAbs(file_, length);
        ReadBytes(map_[blocks - 1].data + (length & (kBlock - 1)), std::min(end, diskLength_) - length, file_);
    }
    length_ = std::max(length_, length);
}

void BlockCache::Flush() {
    // The map holds the blocks in file order.
    for (const Entry& entry : map_)
        if (entry.block != nullptr && entry.block->dirty)
            WriteBack(entry.block);
}

}  // namespace engine
