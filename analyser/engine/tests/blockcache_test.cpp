// The block caches of graph files used directly: after any mix of reads
// and writes on two files, scattered and appended, with the blocks of either
// file pushed out all the time by the other's, what they read and what the
// files hold after a flush are what writing each record to its file at once
// would have given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "blockcache.h"
#include "petri_test.h"

namespace {

using engine::BlockCache;

// Two files f0 and f1 in dir of random bytes, of the given sizes, opened
// for reading and writing; models[f] holds the bytes of file f.
void RandomFiles(const testsupport::TempDir& dir, std::mt19937& random, std::array<unsigned long, 2> sizes,
                 std::string models[2], BINARYFILE files[2]) {
    for (int f = 0; f < 2; ++f) {
        models[f].resize(sizes[f]);
        for (char& c : models[f])
            c = static_cast<char>(random());
        ASSERT_TRUE(testsupport::write_file(dir.file("f" + std::to_string(f)), models[f]));
        files[f] = open(dir.file("f" + std::to_string(f)).c_str(), O_RDWR);
        ASSERT_GE(files[f], 0);
    }
}

// Writes cnt random bytes at pos through the cache and into the model.
void WriteRandom(BlockCache& cache, std::string& model, std::mt19937& random, unsigned long pos, unsigned long cnt) {
    std::string bytes(cnt, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    cache.Write(pos, bytes.data(), cnt);
    if (pos + cnt > model.size())
        model.resize(pos + cnt, '\0');
    model.replace(pos, cnt, bytes);
}

TEST(EngineBlockCache, ReadsAndWritesAgainstTheFileAlone) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testsupport::TempDir dir;
        std::mt19937 random(seed);
        // Two files whose caches share the least pool, four blocks: the
        // steps below push blocks of either file out on most steps.
        // The files start with some bytes that the caches must keep.
        std::string models[2];
        BINARYFILE files[2];
        ASSERT_NO_FATAL_FAILURE(RandomFiles(dir, random, {100000 + 7919 * seed, 100000 + 2 * 7919 * seed}, models, files));
        {
            engine::BlockPool pool(0, false);
            BlockCache first(files[0], pool), second(files[1], pool);
            BlockCache* caches[2] = {&first, &second};
            for (int f = 0; f < 2; ++f)
                EXPECT_EQ(caches[f]->Length(), models[f].size());
            for (int step = 0; step < 2000; ++step) {
                const int f = static_cast<int>(random() % 2);
                BlockCache& cache = *caches[f];
                std::string& model = models[f];
                unsigned long length = model.size();
                unsigned long cnt = random() % 4 == 0 ? random() % 100000 : random() % 64 + 1;
                unsigned long pos = random() % 4 == 0 ? length : random() % (length + 1);
                int kind = static_cast<int>(random() % 4);
                if (kind == 0 && pos + cnt <= 1500000) {
                    WriteRandom(cache, model, random, pos, cnt);
                } else if (kind == 1) {
                    std::string bytes(cnt, '\0');
                    bool inside = pos + cnt <= length;
                    ASSERT_EQ(cache.Read(pos, &bytes[0], cnt), inside) << pos << " " << cnt;
                    if (inside) {
                        ASSERT_EQ(bytes, model.substr(pos, cnt)) << pos << " " << cnt;
                    }
                } else if (kind == 2) {
                    const unsigned char* span = cache.Span(pos, 4);
                    bool oneBlock = (pos & (BlockCache::kBlock - 1)) + 4 <= BlockCache::kBlock;
                    ASSERT_EQ(span != nullptr, oneBlock && pos + 4 <= length);
                    if (span != nullptr) {
                        ASSERT_EQ(std::string(reinterpret_cast<const char*>(span), 4), model.substr(pos, 4));
                    }
                } else if (pos + 4 <= 1500000) {
                    unsigned char* span = cache.WritableSpan(pos, 4);
                    if (span == nullptr)
                        continue;
                    if (pos + 4 > model.size())
                        model.resize(pos + 4, '\0');
                    for (int k = 0; k < 4; ++k)
                        model[pos + k] = static_cast<char>(span[k] = static_cast<unsigned char>(random()));
                }
                ASSERT_EQ(cache.Length(), model.size());
            }
            for (int f = 0; f < 2; ++f) {
                caches[f]->Flush();
                EXPECT_EQ(testsupport::read_file(dir.file("f" + std::to_string(f))), models[f]) << "after the flush";
                // Flushed blocks stay cached and unchanged.
                std::string all(models[f].size(), '\0');
                ASSERT_TRUE(caches[f]->Read(0, &all[0], all.size()));
                EXPECT_EQ(all, models[f]);
            }
        }
        for (BINARYFILE file : files)
            close(file);
    }
}

// Records appended in place (AppendSpan) among appends through Write and
// reads anywhere in two files that share the least pool: the room is given
// exactly where a record stays inside one block without filling it, and
// the files end as if every record had been written to them at once.
TEST(EngineBlockCache, AppendsInPlaceAsWritesWould) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testsupport::TempDir dir;
        std::mt19937 random(seed);
        std::string models[2];
        BINARYFILE files[2];
        ASSERT_NO_FATAL_FAILURE(RandomFiles(dir, random, {1000 * seed, 1000 * seed + 37}, models, files));
        {
            engine::BlockPool pool(0, false);
            BlockCache first(files[0], pool), second(files[1], pool);
            BlockCache* caches[2] = {&first, &second};
            unsigned long flushed[2] = {models[0].size(), models[1].size()};
            for (int step = 0; step < 40000; ++step) {
                const int f = static_cast<int>(random() % 2);
                BlockCache& cache = *caches[f];
                std::string& model = models[f];
                const unsigned long length = model.size();
                const int kind = static_cast<int>(random() % 8);
                if (kind == 0) {
                    // A flush now and then: the blocks stay, written back;
                    // a read anywhere: loads blocks that push others out.
                    if (random() % 16 == 0) {
                        // What was appended since the last flush is in the
                        // file now.
                        cache.Flush();
                        const unsigned long from = flushed[f] > 0 ? flushed[f] - 1 : 0;
                        std::string tail(length - from, '\0');
                        ASSERT_EQ(pread(files[f], &tail[0], tail.size(), static_cast<off_t>(from)),
                                  static_cast<ssize_t>(tail.size()));
                        ASSERT_EQ(tail, model.substr(from)) << "flushed at " << length;
                        flushed[f] = length;
                    }
                    unsigned long pos = random() % length, cnt = std::min<unsigned long>(length - pos, 32);
                    std::string bytes(cnt, '\0');
                    ASSERT_TRUE(cache.Read(pos, &bytes[0], cnt));
                    ASSERT_EQ(bytes, model.substr(pos, cnt));
                    continue;
                }
                // Mostly at the end, sometimes just before it.
                unsigned long pos = kind == 1 && length > 0 ? length - 1 : length;
                unsigned long cnt = random() % 8 == 0 ? 0 : random() % 80 + 1;
                std::string bytes(cnt, '\0');
                for (char& c : bytes)
                    c = static_cast<char>(random());
                const unsigned long offset = pos & (BlockCache::kBlock - 1);
                const bool fits = pos == length && cnt > 0 && offset + cnt < BlockCache::kBlock;
                unsigned char* room = kind == 2 ? nullptr : cache.AppendSpan(pos, cnt);
                if (kind != 2) {
                    ASSERT_EQ(room != nullptr, fits) << pos << " " << cnt;
                }
                if (room != nullptr)
                    std::memcpy(room, bytes.data(), cnt);
                else
                    cache.Write(pos, bytes.data(), cnt);
                if (pos + cnt > model.size())
                    model.resize(pos + cnt, '\0');
                model.replace(pos, cnt, bytes);
                ASSERT_EQ(cache.Length(), model.size());
            }
            for (int f = 0; f < 2; ++f) {
                EXPECT_GT(models[f].size(), 2 * BlockCache::kBlock);
                caches[f]->Flush();
                EXPECT_EQ(testsupport::read_file(dir.file("f" + std::to_string(f))), models[f]) << "after the flush";
            }
        }
        for (BINARYFILE file : files)
            close(file);
    }
}

// What a pool holds, counted in blocks: a file that is only appended to
// gives each block it fills back at once, and keeps its filled blocks once
// it is read back where one of them lay; a pool that may pass its room
// holds every block it is asked for.
TEST(EngineBlockCache, FilledBlocksGoUntilTheFileIsReadBack) {
    testsupport::TempDir dir;
    BINARYFILE files[2];
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(testsupport::write_file(dir.file("f" + std::to_string(f)), ""));
        files[f] = open(dir.file("f" + std::to_string(f)).c_str(), O_RDWR);
        ASSERT_GE(files[f], 0);
    }
    const unsigned long block = BlockCache::kBlock;
    std::string models[2];
    {
        // Room for 16 blocks, and no more.
        engine::BlockPool pool(16 * block, false);
        BlockCache searched(files[0], pool), appended(files[1], pool);
        BlockCache* caches[2] = {&searched, &appended};
        // Records of 100 bytes, appended to both files over 12 blocks
        // (the last one not quite full).
        auto append = [&](int f, int records) {
            for (int k = 0; k < records; ++k) {
                std::string record(100, static_cast<char>('a' + (models[f].size() / 100) % 26));
                caches[f]->Write(models[f].size(), record.data(), record.size());
                models[f] += record;
            }
        };
        const int perBlocks = static_cast<int>(12 * block / 100);
        append(0, perBlocks);
        append(1, perBlocks);
        EXPECT_LE(pool.Blocks(), 2u) << "each file keeps the block it appends to";
        // The first file is read back in its first block.
        std::string first(100, '\0');
        ASSERT_TRUE(searched.Read(0, &first[0], first.size()));
        EXPECT_EQ(first, models[0].substr(0, 100));
        append(0, perBlocks / 2);
        append(1, perBlocks / 2);
        // The first file's first block and its blocks 11 to 17 (six filled
        // since it was read back, one being filled), the second file's last.
        EXPECT_EQ(pool.Blocks(), 9u);
        // Past the room, the least recently used blocks go.
        append(0, perBlocks);
        EXPECT_EQ(pool.Blocks(), 16u);
        for (int f = 0; f < 2; ++f) {
            caches[f]->Flush();
            EXPECT_EQ(testsupport::read_file(dir.file("f" + std::to_string(f))), models[f]) << f;
        }
    }
    {
        // A pool that may pass its room of 4 blocks: 40 blocks written at
        // scattered places stay.
        engine::BlockPool pool(0);
        BlockCache cache(files[0], pool);
        std::string& model = models[0];
        for (unsigned long k = 0; k < 40; ++k) {
            unsigned long pos = (k * 7 % 40) * block + k;
            std::string bytes(8, static_cast<char>('A' + k % 26));
            cache.Write(pos, bytes.data(), bytes.size());
            if (pos + bytes.size() > model.size())
                model.resize(pos + bytes.size(), '\0');
            model.replace(pos, bytes.size(), bytes);
        }
        EXPECT_EQ(pool.Blocks(), 40u);
        cache.Flush();
        EXPECT_EQ(testsupport::read_file(dir.file("f0")), model);
    }
    for (BINARYFILE file : files)
        close(file);
}

// A memory copy of a file taken over by the file's cache (Adopt) is the
// file from then on: its bytes, never written, over those the file holds;
// the bytes the file holds past the copy; appends, writes and reads that
// push the adopted blocks out and load them again; and a flush that leaves
// in the file what the copy and the writes made of it.  The copy's block
// may end inside a block of the file or at its end, or be smaller than one.
TEST(EngineBlockCache, AdoptedCopyIsTheFileFromThenOn) {
    const unsigned long block = BlockCache::kBlock;
    struct Case {
        unsigned long disk, copy, room;
    } cases[] = {
        {0, 300, 20000},                          // less than a block
        {5000, 3 * block + 77, 4 * block + 9},    // the last bytes in a block of their own
        {9 * block + 5, 3 * block + 77, 8 * block},  // the file goes on past the copy
        {block, 2 * block, 2 * block + 1},        // the copy ends with a block
        {2 * block + 100, 2 * block + 100, 2 * block + 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disk " + std::to_string(c.disk) + " copy " + std::to_string(c.copy) + " room " +
                     std::to_string(c.room));
        testsupport::TempDir dir;
        std::mt19937 random(static_cast<unsigned>(c.disk + c.copy));
        std::string model(c.disk, '\0');
        for (char& ch : model)
            ch = static_cast<char>(random());
        ASSERT_TRUE(testsupport::write_file(dir.file("f"), model));
        BINARYFILE file = open(dir.file("f").c_str(), O_RDWR);
        ASSERT_GE(file, 0);
        auto* memory = static_cast<unsigned char*>(std::malloc(c.room));
        ASSERT_NE(memory, nullptr);
        if (model.size() < c.copy)
            model.resize(c.copy, '\0');
        for (unsigned long k = 0; k < c.copy; ++k)
            model[k] = static_cast<char>(memory[k] = static_cast<unsigned char>(random()));
        {
            // The least pool: the adopted blocks pass its room.
            engine::BlockPool pool(0, false);
            BlockCache cache(file, pool);
            cache.Adopt(memory, c.room, c.copy);
            ASSERT_EQ(cache.Length(), model.size());
            std::string all(model.size(), '\0');
            ASSERT_TRUE(cache.Read(0, &all[0], all.size()));
            EXPECT_EQ(all, model) << "as adopted";
            for (int step = 0; step < 300; ++step) {
                unsigned long length = model.size();
                unsigned long pos = random() % 3 == 0 ? length : random() % (length + 1);
                unsigned long cnt = random() % 200 + 1;
                if (random() % 2 == 0) {
                    WriteRandom(cache, model, random, pos, cnt);
                } else if (pos + cnt <= length) {
                    std::string bytes(cnt, '\0');
                    ASSERT_TRUE(cache.Read(pos, &bytes[0], cnt));
                    ASSERT_EQ(bytes, model.substr(pos, cnt)) << pos << " " << cnt;
                }
                ASSERT_EQ(cache.Length(), model.size());
            }
            cache.Flush();
            EXPECT_EQ(testsupport::read_file(dir.file("f")), model) << "after the flush";
        }
        close(file);
    }
}

}  // namespace
