// The block cache of a graph file used directly.
#include "blockcache.h"

#include <algorithm>
#include <cstring>

namespace engine {

BlockCache::BlockCache(BINARYFILE file, unsigned long budget)
    : file_(file), length_(SeekEnd(file)), diskLength_(length_),
      capacity_(std::max<std::size_t>(4, budget >> kShift)) {}

BlockCache::~BlockCache() {
    for (Block* block = newest_; block != nullptr;) {
        Block* older = block->older;
        delete block;
        block = older;
    }
}

void BlockCache::Unlink(Block* block) {
    (block->newer != nullptr ? block->newer->older : newest_) = block->older;
    (block->older != nullptr ? block->older->newer : oldest_) = block->newer;
    block->newer = block->older = nullptr;
}

void BlockCache::PushNewest(Block* block) {
    block->older = newest_;
    block->newer = nullptr;
    if (newest_ != nullptr)
        newest_->newer = block;
    newest_ = block;
    if (oldest_ == nullptr)
        oldest_ = block;
}

void BlockCache::WriteBack(Block* block) {
    unsigned long start = block->index << kShift;
    if (start < length_) {
        unsigned long bytes = std::min(kBlock, length_ - start);
        SeekAbs(file_, start);
        WriteBytes(block->data.data(), bytes, file_);
        diskLength_ = std::max(diskLength_, start + bytes);
    }
    block->dirty = false;
}

BlockCache::Block* BlockCache::Load(unsigned long index) {
    Block* block;
    if (count_ >= capacity_) {
        block = oldest_;
        Unlink(block);
        if (block->dirty)
            WriteBack(block);
        map_[block->index] = nullptr;
        --count_;
    } else {
        block = new Block;
        block->data.resize(kBlock);
    }
    unsigned long start = index << kShift;
    unsigned long onDisk = start < diskLength_ ? std::min(kBlock, diskLength_ - start) : 0;
    if (onDisk > 0) {
        SeekAbs(file_, start);
        ReadBytes(block->data.data(), onDisk, file_);
    }
    std::memset(block->data.data() + onDisk, 0, kBlock - onDisk);
    block->index = index;
    block->dirty = false;
    if (index >= map_.size())
        map_.resize(std::max<std::size_t>(index + 1, map_.size() * 2), nullptr);
    map_[index] = block;
    ++count_;
    PushNewest(block);
    return block;
}

BlockCache::Block* BlockCache::Get(unsigned long index) {
    if (index < map_.size()) {
        if (Block* block = map_[index]) {
            if (block != newest_) {
                Unlink(block);
                PushNewest(block);
            }
            return block;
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
        std::memcpy(out, Get(pos >> kShift)->data.data() + offset, part);
        out += part;
        pos += part;
        cnt -= part;
    }
    return true;
}

void BlockCache::Write(unsigned long pos, const void* buf, unsigned long cnt) {
    auto* in = static_cast<const unsigned char*>(buf);
    while (cnt > 0) {
        unsigned long offset = pos & (kBlock - 1);
        unsigned long part = std::min(cnt, kBlock - offset);
        Block* block = Get(pos >> kShift);
        std::memcpy(block->data.data() + offset, in, part);
        block->dirty = true;
        in += part;
        pos += part;
        cnt -= part;
        length_ = std::max(length_, pos);
    }
}

const unsigned char* BlockCache::Span(unsigned long pos, unsigned long cnt) {
    unsigned long offset = pos & (kBlock - 1);
    if (pos > length_ || cnt > length_ - pos || cnt > kBlock - offset)
        return nullptr;
    return Get(pos >> kShift)->data.data() + offset;
}

unsigned char* BlockCache::WritableSpan(unsigned long pos, unsigned long cnt) {
    unsigned long offset = pos & (kBlock - 1);
    if (cnt > kBlock - offset)
        return nullptr;
    Block* block = Get(pos >> kShift);
    block->dirty = true;
    length_ = std::max(length_, pos + cnt);
    return block->data.data() + offset;
}

void BlockCache::Flush() {
    std::vector<Block*> dirty;
    for (Block* block = newest_; block != nullptr; block = block->older)
        if (block->dirty)
            dirty.push_back(block);
    std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->index < b->index; });
    for (Block* block : dirty)
        WriteBack(block);
}

}  // namespace engine
