// The block cache of a graph file used directly: after any mix of reads
// and writes, scattered and appended, with blocks pushed out all the time,
// what it reads and what the file holds after a flush are what writing each
// record to the file at once would have given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "blockcache.h"
#include "petri_test.h"

namespace {

using engine::BlockCache;

TEST(EngineBlockCache, ReadsAndWritesAgainstTheFileAlone) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testsupport::TempDir dir;
        const std::string name = dir.file("f");
        // The file starts with some bytes that the cache must keep.
        std::string model(100000 + 7919 * seed, '\0');
        std::mt19937 random(seed);
        for (char& c : model)
            c = static_cast<char>(random());
        ASSERT_TRUE(testsupport::write_file(name, model));
        BINARYFILE file = open(name.c_str(), O_RDWR);
        ASSERT_GE(file, 0);
        {
            // The least room: four blocks, so the 1.5 MB below push blocks
            // out on most steps.
            BlockCache cache(file, 0);
            EXPECT_EQ(cache.Length(), model.size());
            for (int step = 0; step < 2000; ++step) {
                unsigned long length = model.size();
                unsigned long cnt = random() % 4 == 0 ? random() % 100000 : random() % 64 + 1;
                unsigned long pos = random() % 4 == 0 ? length : random() % (length + 1);
                int kind = static_cast<int>(random() % 4);
                if (kind == 0 && pos + cnt <= 1500000) {
                    std::string bytes(cnt, '\0');
                    for (char& c : bytes)
                        c = static_cast<char>(random());
                    cache.Write(pos, bytes.data(), cnt);
                    if (pos + cnt > model.size())
                        model.resize(pos + cnt, '\0');
                    model.replace(pos, cnt, bytes);
                } else if (kind == 1) {
                    std::string bytes(cnt, '\0');
                    bool inside = pos + cnt <= length;
                    ASSERT_EQ(cache.Read(pos, &bytes[0], cnt), inside) << pos << " " << cnt;
                    if (inside)
                        ASSERT_EQ(bytes, model.substr(pos, cnt)) << pos << " " << cnt;
                } else if (kind == 2) {
                    const unsigned char* span = cache.Span(pos, 4);
                    bool oneBlock = (pos & (BlockCache::kBlock - 1)) + 4 <= BlockCache::kBlock;
                    ASSERT_EQ(span != nullptr, oneBlock && pos + 4 <= length);
                    if (span != nullptr)
                        ASSERT_EQ(std::string(reinterpret_cast<const char*>(span), 4), model.substr(pos, 4));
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
            cache.Flush();
            EXPECT_EQ(testsupport::read_file(name), model) << "after the flush";
            // Flushed blocks stay cached and unchanged.
            std::string all(model.size(), '\0');
            ASSERT_TRUE(cache.Read(0, &all[0], all.size()));
            EXPECT_EQ(all, model);
        }
        close(file);
    }
}

}  // namespace
