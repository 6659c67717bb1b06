// A sequence of 32-bit values with insertion at any position, removal at the
// front and access by position, each in logarithmic time (plus a move of at
// most one chunk), however long the sequence grows.
//
// The ERV queue keeps its possible extensions sorted and inserts each new one
// where the order puts it; a flat array (or deque) moves half the queue on
// every insertion, which on long runs with queues of 10^5 entries and more
// costs more than all the rest.  Here the values lie in chunks of at most
// 2 × kChunk entries; a Fenwick tree over the chunk sizes turns a position
// into a chunk and back.  A chunk that fills up is split in two and an
// emptied one is dropped; both renumber the chunks behind it and rebuild the
// tree, which happens once per kChunk insertions or removals at most.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelmik {

class RunList {
public:
    static constexpr std::size_t kChunk = 256;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        chunks_.clear();
        tree_.clear();
        size_ = 0;
    }

    std::uint32_t front() const { return chunks_.front().front(); }

    void pop_front() {
        std::vector<std::uint32_t>& c = chunks_.front();
        c.erase(c.begin());
        --size_;
        if (c.empty()) {
            chunks_.erase(chunks_.begin());
            rebuild();
        } else {
            add(0, -1);
        }
    }

    // The value at position i (0-based, i < size()).
    std::uint32_t at(std::size_t i) const {
        std::size_t k = locate(i);
        return chunks_[k][i];
    }

    // Inserts v before position i (i ≤ size(); i = size() appends).
    void insert(std::size_t i, std::uint32_t v) {
        if (chunks_.empty()) {
            chunks_.emplace_back();
            chunks_.back().reserve(2 * kChunk);
            chunks_.back().push_back(v);
            size_ = 1;
            rebuild();
            return;
        }
        std::size_t k;
        if (i == size_) {
            k = chunks_.size() - 1;
            i = chunks_[k].size();
        } else {
            k = locate(i);
        }
        std::vector<std::uint32_t>& c = chunks_[k];
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(i), v);
        ++size_;
        if (c.size() < 2 * kChunk) {
            add(k, 1);
            return;
        }
        // Split the full chunk in two halves.
        std::vector<std::uint32_t> back;
        back.reserve(2 * kChunk);
        back.assign(c.begin() + static_cast<std::ptrdiff_t>(kChunk), c.end());
        c.resize(kChunk);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(back));
        rebuild();
    }

    // The first position whose value v has after(v), for a predicate that
    // is false on a prefix of the sequence and true on the rest (size()
    // when it holds nowhere).  Each chunk is judged by its last value, then
    // the chunk found by halving.
    template <class After>
    std::size_t partition_point(After&& after) const {
        std::size_t lo = 0, hi = chunks_.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (after(chunks_[mid].back())) hi = mid;
            else lo = mid + 1;
        }
        if (lo == chunks_.size()) return size_;
        const std::vector<std::uint32_t>& c = chunks_[lo];
        const auto it = std::partition_point(c.begin(), c.end(), [&](std::uint32_t v) { return !after(v); });
        return before(lo) + static_cast<std::size_t>(it - c.begin());
    }

    template <class F>
    void for_each(F&& f) const {
        for (const auto& c : chunks_)
            for (std::uint32_t v : c) f(v);
    }

private:
    // Fenwick tree over the chunk sizes (1-based inside).
    void add(std::size_t k, std::ptrdiff_t by) {
        for (std::size_t j = k + 1; j <= tree_.size(); j += j & (0 - j))
            tree_[j - 1] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tree_[j - 1]) + by);
    }

    void rebuild() {
        const std::size_t n = chunks_.size();
        tree_.assign(n, 0);
        for (std::size_t j = 1; j <= n; ++j) {
            tree_[j - 1] += chunks_[j - 1].size();
            const std::size_t up = j + (j & (0 - j));
            if (up <= n) tree_[up - 1] += tree_[j - 1];
        }
    }

    // The number of values in the chunks before chunk k.
    std::size_t before(std::size_t k) const {
        std::size_t s = 0;
        for (std::size_t j = k; j > 0; j -= j & (0 - j)) s += tree_[j - 1];
        return s;
    }

    // The chunk that holds position i; i becomes the position within it.
    std::size_t locate(std::size_t& i) const {
        std::size_t k = 0;
        std::size_t step = 1;
        while (step * 2 <= tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (k + step <= tree_.size() && tree_[k + step - 1] <= i) {
                k += step;
                i -= tree_[k - 1];
            }
        }
        return k;
    }

    std::vector<std::vector<std::uint32_t>> chunks_;  // none empty
    std::vector<std::size_t> tree_;
    std::size_t size_ = 0;
};

}  // namespace trelmik
