// The chunked sequence that holds the ERV queue, against a deque doing the
// same insertions, removals and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "runlist.h"

using trelmik::RunList;

namespace {

void expect_same(const RunList& list, const std::deque<std::uint32_t>& plain) {
    ASSERT_EQ(list.size(), plain.size());
    ASSERT_EQ(list.empty(), plain.empty());
    std::vector<std::uint32_t> seen;
    list.for_each([&](std::uint32_t v) { seen.push_back(v); });
    ASSERT_TRUE(std::equal(seen.begin(), seen.end(), plain.begin(), plain.end()));
    for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(list.at(i), plain[i]) << "position " << i;
    if (!plain.empty()) {
        ASSERT_EQ(list.front(), plain.front());
    }
}

}  // namespace

// Insertions at random positions (front, back and between) and removals
// from the front, in phases that grow the sequence over many chunk splits,
// drain it to empty (dropping every chunk) and grow it again.
TEST(RunList, FollowsADequeUnderRandomInsertionsAndRemovals) {
    std::mt19937_64 rng(48);
    RunList list;
    std::deque<std::uint32_t> plain;
    std::uint32_t next = 1;
    const struct {
        int steps;
        int insert_percent;
    } phases[] = {{6000, 90}, {9000, 20}, {3000, 100}, {2000, 50}, {12000, 0}, {700, 100}};
    int step = 0;
    for (const auto& phase : phases) {
        for (int k = 0; k < phase.steps; ++k, ++step) {
            if (static_cast<int>(rng() % 100) < phase.insert_percent || plain.empty()) {
                std::size_t i = 0;
                switch (rng() % 4) {
                    case 0: i = 0; break;
                    case 1: i = plain.size(); break;
                    default: i = static_cast<std::size_t>(rng() % (plain.size() + 1));
                }
                list.insert(i, next);
                plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(i), next);
                ++next;
            } else {
                list.pop_front();
                plain.pop_front();
            }
            if (step % 997 == 0) expect_same(list, plain);
            ASSERT_EQ(list.size(), plain.size());
        }
        expect_same(list, plain);
    }
    list.clear();
    plain.clear();
    expect_same(list, plain);
    list.insert(0, 7);
    plain.push_back(7);
    expect_same(list, plain);
}

// Kept sorted as the queue is: each key goes behind the equal ones already
// there (the first position whose key is larger), with many equal keys so
// that runs of them span chunks.
TEST(RunList, PartitionPointFindsWhereASortedSequenceTakesAKey) {
    std::mt19937_64 rng(4801);
    for (std::uint32_t range : {5u, 1000u, 1u << 30}) {
        RunList list;
        std::deque<std::uint32_t> plain;
        for (int k = 0; k < 5000; ++k) {
            if (rng() % 5 == 0 && !plain.empty()) {
                list.pop_front();
                plain.pop_front();
                continue;
            }
            const std::uint32_t key = static_cast<std::uint32_t>(rng() % range);
            const std::size_t want =
                static_cast<std::size_t>(std::upper_bound(plain.begin(), plain.end(), key) - plain.begin());
            const std::size_t got = list.partition_point([&](std::uint32_t v) { return key < v; });
            ASSERT_EQ(got, want) << "key " << key << " range " << range;
            list.insert(got, key);
            plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(want), key);
        }
        expect_same(list, plain);
        EXPECT_EQ(list.partition_point([](std::uint32_t) { return true; }), 0u);
        EXPECT_EQ(list.partition_point([](std::uint32_t) { return false; }), plain.size());
    }
    RunList none;
    EXPECT_EQ(none.partition_point([](std::uint32_t) { return true; }), 0u);
}
