// The graph file set: opening and its refusals, the query checks, the
// statistics, the strongly connected components against an explicit
// computation on the explorer's state space, and shortest paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "alloc.h"
#include "enginetest.h"
#include "exithook.h"
#include "graph.h"
#include "internal.h"
#include "testutil.h"

using namespace enginetest;
using testsupport::Marking;

namespace {

void PatchWord(const std::string& file, int word, std::uint32_t value) {
    std::string bytes = testsupport::read_file(file);
    for (int k = 0; k < 4; ++k)
        bytes[4 * word + k] = static_cast<char>(value >> (8 * k));
    testsupport::write_file(file, bytes);
}

// GphOpen with _err in a scratch file: whether it opened, and what it said.
std::pair<bool, std::string> Open(const std::string& name, int reason) {
    FILE* saved = _err;
    std::string scratch = name + ".msg";
    _err = std::fopen(scratch.c_str(), "w");
    GRAPH* graph = GphOpen(const_cast<char*>(name.c_str()), reason, 0);
    std::fclose(_err);
    _err = saved;
    if (graph != nullptr)
        GphClose(graph);
    return {graph != nullptr, testsupport::read_file(scratch)};
}

testsupport::TestNet Line(int n) {
    testsupport::TestNet net;
    for (int p = 0; p < n; ++p)
        net.place_names.push_back("p" + std::to_string(p));
    for (int t = 0; t + 1 < n; ++t) {
        net.trans_names.push_back("t" + std::to_string(t));
        net.pre.push_back({t});
        net.post.push_back({t + 1});
    }
    net.m0.assign(n, 0);
    net.m0[0] = 1;
    return net;
}

void Components(const std::string& name) {
    GRAPH* graph = GphOpen(const_cast<char*>(name.c_str()), 1, 0);
    ASSERT_NE(graph, nullptr);
    GphMapToMem(graph, 0);
    GphSgSearch(graph);
    GphClose(graph);
}

std::vector<unsigned long> Elements(AVLSET* set) {
    static std::vector<unsigned long>* into;
    std::vector<unsigned long> elements;
    into = &elements;
    BalTrApply(set, [](void* e) {
        into->push_back(*static_cast<unsigned long*>(e));
        return 0;
    });
    BalTrDestroy(set, TRUE);
    return elements;
}

// Runs body in a child process whose graphs' node indexes keep their
// newest nodes apart from the first node on when newest (as large ones
// do), else only when they are large.
supporttest::ChildRun RunStoring(bool newest, const std::function<void()>& body) {
    return supporttest::RunChild([&] {
        if (newest)
            engine::KeepNewestNodesFrom(0);
        body();
    });
}

const char* IndexKind(bool newest) { return newest ? "the newest nodes kept apart" : "one index"; }

TEST(EngineGraphFiles, OpeningRefusals) {
    testsupport::TempDir dir;
    std::string x = dir.file("x");
    Generate(ptnet::FromTestNet(Line(3)), x, {"-i"});
    const std::string gph = x + ".gph", aws = x + ".aws", adr = x + ".adr", hsh = x + ".hsh";
    const std::string complete = testsupport::read_file(gph);
    const std::string arrows = testsupport::read_file(aws), addresses = testsupport::read_file(adr);
    // The same net interrupted after its first node: an unfinished graph.
    std::map<std::string, std::string> unfinished;
    {
        testsupport::TempDir other;
        Interrupted(ptnet::FromTestNet(Line(3)), other.file("x"), {"-i"}, 1);
        for (const char* suffix : {".gph", ".aws", ".adr", ".hsh"})
            unfinished[suffix] = testsupport::read_file(other.file(std::string("x") + suffix));
    }
    auto useUnfinished = [&] {
        for (const auto& [suffix, bytes] : unfinished)
            testsupport::write_file(x + suffix, bytes);
    };
    const std::string damaged = "\nThe files of graph %s are damaged: ";
    struct Case {
        const char* what;
        std::function<void()> damage;
        int reason;
        std::string message;
    } cases[] = {
        {"complete", [] {}, 0, "\nReachability graph %s has been completely generated\n"},
        {"illegal path", [&] { useUnfinished(), PatchWord(gph, 0, 0x1000); }, 0,
         "\nGraph generation will not be continued because\nan illegal path has already been found\n"},
        {"bdd", [&] { useUnfinished(), PatchWord(gph, 0, 0x20); }, 0,
         "\nBDD-based graph generation will not be continued\n"},
        {"monitor", [&] { useUnfinished(), PatchWord(gph, 0, 0x2000); }, 0,
         "\nGraph generation will not be continued because\nan infinite path monitor state has been defined\n"},
        {"no hash", [&] { useUnfinished(), std::remove(hsh.c_str()); }, 0, "x.hsh"},
        {"no nodes file", [&] { std::remove(gph.c_str()); }, 0, "x.gph"},
        {"short nodes file", [&] { testsupport::write_file(gph, complete.substr(0, 10)); }, 0,
         "\nThe nodes file %s.gph of the graph is shorter than its header\n"},
        // A header without nodes, arrows or terminal nodes, and no records.
        {"components of no node",
         [&] {
             testsupport::write_file(gph, complete.substr(0, 84));
             for (int word : {1, 2, 6, 8})
                 PatchWord(gph, word, 0);
             PatchWord(gph, 7, 0xFFFFFFFFu), PatchWord(gph, 9, 84);
         },
         1,
         "\nComputation of strongly connected components of %s is not allowed\nuntil all nodes of %s have been "
         "completely processed\nand there is at least one node in %s\n"},
        {"components unfinished", [&] { useUnfinished(); }, 1,
         "\nComputation of strongly connected components of %s is not allowed\nuntil all nodes of %s have been "
         "completely processed\n"},
        {"components twice", [&] { Components(x); }, 1, "\nStrongly connected components of %s have already been computed\n"},
        {"reason", [] {}, 3, "\nIllegal reason for GphOpen: 3\n"},
        // Files that do not fit their header: refused before anything is
        // read through them.
        {"short arrows file", [&] { testsupport::write_file(aws, arrows.substr(0, arrows.size() - 1)); }, 2,
         damaged + "the arrows file is shorter than its header says\n"},
        {"short addresses file", [&] { testsupport::write_file(adr, addresses.substr(0, 4)); }, 1,
         damaged + "the addresses file is shorter than its header says\n"},
        {"nodes file short of its end", [&] { testsupport::write_file(gph, complete.substr(0, complete.size() - 1)); },
         2, damaged + "the nodes file is shorter than its header says\n"},
        {"more arrows than records", [&] { PatchWord(gph, 2, 1000); }, 2,
         damaged + "its header does not count the arrows of its nodes\n"},
        {"contents longer than the file", [&] { PatchWord(gph, 16, 0xFFFFFFFFu); }, 2,
         damaged + "its header gives node contents longer than the nodes file\n"},
        {"more processed than nodes", [&] { PatchWord(gph, 8, 7); }, 2,
         damaged + "its header does not count the nodes that have been processed\n"},
        {"node addresses out of order", [&] { PatchWord(adr, 2, 84); }, 2,
         damaged + "a node address lies out of order or outside the nodes file\n"},
        {"hash beyond its slots",
         [&] { useUnfinished(), PatchWord(gph, 13, 0xFFFFFFFFu), testsupport::write_file(hsh, std::string(8, '\0')); },
         0, damaged + "the hash file does not fit its header\n"},
        {"hash shorter than its slots", [&] { useUnfinished(), testsupport::write_file(hsh, std::string(8, '\0')); },
         0, damaged + "the hash file does not fit its header\n"},
        // A count that would make an unfinished graph complete, or the
        // other way round, or that the node records do not have.
        {"unfinished graph counted complete", [&] { useUnfinished(), PatchWord(gph, 8, 2); }, 0,
         damaged + "its header does not count the nodes that have been processed\n"},
        {"complete graph counted unfinished", [&] { PatchWord(gph, 8, 2); }, 1,
         damaged + "its header does not count the nodes that have been processed\n"},
        {"more nodes than records", [&] { PatchWord(gph, 1, 4); }, 2,
         damaged + "its header does not count the node records of its nodes file\n"},
        {"terminal nodes", [&] { PatchWord(gph, 6, 0); }, 2, damaged + "its header does not count its terminal nodes\n"},
        {"unknown option flag", [&] { PatchWord(gph, 0, 0x4000); }, 2,
         damaged + "its header has option flags that no generation of this graph sets\n"},
        {"flag of the second graph", [&] { PatchWord(gph, 0, 1); }, 2,
         damaged + "its header has option flags that no generation of this graph sets\n"},
        {"contents longer than the header's greatest", [&] { PatchWord(gph, 16, 0); }, 2,
         damaged + "its header gives node contents shorter than its nodes\n"},
    };
    for (const Case& c : cases) {
        testsupport::write_file(gph, complete);
        testsupport::write_file(aws, arrows);
        testsupport::write_file(adr, addresses);
        std::remove(hsh.c_str());
        c.damage();
        std::string expected = c.message;
        for (std::size_t at; (at = expected.find("%s")) != std::string::npos;)
            expected.replace(at, 2, x);
        auto [opened, message] = Open(x, c.reason);
        EXPECT_FALSE(opened) << c.what;
        EXPECT_NE(message.find(expected), std::string::npos) << c.what << ": " << message;
        EXPECT_TRUE(testsupport::read_file(x + ".gph").size() != 0 || std::string(c.what) == "no nodes file")
            << c.what << ": a refusal creates no file";
    }
    testsupport::write_file(gph, complete);
    testsupport::write_file(aws, arrows);
    testsupport::write_file(adr, addresses);
    std::remove(hsh.c_str());
    EXPECT_TRUE(Open(x, 2).first);
}

TEST(EngineGraphFiles, QueryChecksAbort) {
    testsupport::TempDir dir;
    std::string x = dir.file("x");
    Generate(ptnet::FromTestNet(Line(2)), x, {"-i"});
    struct Case {
        const char* message;
        std::function<void(GRAPH*)> query;
    } cases[] = {
        {"\nIllegal GphFlFirst call\n",
         [](GRAPH* g) {
             unsigned long aw, succ;
             GphFlFirst(g, GphId(g, 1), &aw, &succ);
         }},
        {"\nIllegal node address for GphOrdinal: 5\n", [](GRAPH* g) { GphOrdinal(g, 5); }},
        {"\nIllegal node ordinal number for GphId: 2\n", [](GRAPH* g) { GphId(g, 2); }},
        {"\nIllegal GphFresh call\n", [](GRAPH* g) { GphFresh(g, 84, 1); }},
        {"\nIllegal GphCompNumber call\n", [](GRAPH* g) { GphCompNumber(g, 84); }},
        {"\nIllegal arrow address for GphArrow: 4000\n", [](GRAPH* g) { GphArrow(g, 4000); }},
        {"\nIllegal GphTmSgGet call\n", [](GRAPH* g) { GphTmSgGet(g); }},
    };
    for (const Case& c : cases) {
        auto run = supporttest::RunChild([&] {
            GRAPH* g = GphOpen(const_cast<char*>(x.c_str()), 2, 0);
            c.query(g);
        });
        EXPECT_EQ(run.signal, SIGABRT) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "\n");
    }
    // A member link of the start node's component that leads back to the
    // start node (its left-child word, the sixth) ends the walk instead of
    // running in circles.
    Components(x);
    std::string nodes = testsupport::read_file(x + ".gph");
    nodes.replace(84 + 4 * 5, 4, std::string("\x54\0\0\0", 4));
    testsupport::write_file(x + ".gph", nodes);
    auto run = supporttest::RunChild([&] {
        GRAPH* g = GphOpen(const_cast<char*>(x.c_str()), 2, 0);
        GphSgGet(g, GphCompNumber(g, 84));
    });
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_NE(run.err.find("\nGphSgGet: the members of component "), std::string::npos) << run.err;
}

// The check word of depth-first graphs with an infinite-path monitor.
TEST(EngineGraphFiles, CheckBits) {
    testsupport::TempDir dir;
    std::string x = dir.file("x");
    auto run = supporttest::RunChild([&] {
        GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), GF_DFS | GF_INFMON, 16, 0);
        unsigned long back = 0;
        unsigned char contents[] = "\x01";
        uint32_t node = GphPutNode(g, contents, 1, &back);
        std::fprintf(_out, "%d%d", GphFresh(g, node, 1), GphFresh(g, node, 2));
        GphConsume(g, node, 1);
        std::fprintf(_out, "%d%d", GphFresh(g, node, 1), GphFresh(g, node, 2));
        GphConsume(g, node, 3);
        std::fprintf(_out, "%d;", GphFresh(g, node, 2));
        std::fflush(_out);
        GphConsume(g, node, 2);
    });
    EXPECT_EQ(run.signal, SIGABRT);
    EXPECT_EQ(run.out, "11010;\n");
    EXPECT_EQ(run.err, "\nUseless GphConsume call\n");
}

// The check word of a node that takes the place of an erased one, and of
// a node of a graph made after another one was closed, is its own: no bit
// that the searches set on the node before it carries over.
TEST(EngineGraphFiles, CheckBitsOfANodeInAnotherOnesPlace) {
    testsupport::TempDir dir;
    std::string x = dir.file("x"), y = dir.file("y");
    auto run = supporttest::RunChild([&] {
        unsigned long back = 0;
        unsigned char a[] = "\x01", b[] = "\x02", c[] = "\x03";
        GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), GF_DFS | GF_INFMON, 16, 0);
        uint32_t first = GphPutNode(g, a, 1, &back);
        uint32_t second = GphPutNode(g, b, 1, &back);
        GphConsume(g, second, 2);
        std::fprintf(_out, "%d", GphFresh(g, second, 2));
        GphErase(g, second, nullptr);
        uint32_t third = GphPutNode(g, c, 1, &back);
        std::fprintf(_out, "%d%d;", third == second ? 1 : 0, GphFresh(g, third, 2));
        GphConsume(g, first, 4);
        std::fprintf(_out, "%d", GphFresh(g, first, 4));
        GphClose(g);
        GRAPH* h = GphCreate(const_cast<char*>(y.c_str()), GF_DFS | GF_INFMON, 16, 0);
        uint32_t again = GphPutNode(h, a, 1, &back);
        std::fprintf(_out, "%d%d", again == first ? 1 : 0, GphFresh(h, again, 4));
        GphClose(h);
    });
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.out, "011;011");
}

// The hash's trees in the files: every node hangs where inserting the
// nodes one by one into their slots' trees puts it, whether the nodes were
// linked as they came or later, with flushes, erasures of the newest nodes
// and files used directly on the way; and whether the graph keeps its hash
// (unfinished) or not (every node processed, the trees only in the nodes
// file); and whether the index keeps its newest nodes apart (as a large
// one does) or not.
TEST(EngineGraphFiles, HashTreesAreThoseOfInsertionOneByOne) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Case {
        uint32_t slots;
        unsigned long memory;
        bool flush;     // a flush after 200 steps builds the first trees
        bool complete;  // every node processed before the closing
        unsigned longest = 5, letters = 4;  // of the contents
        bool newest = false;  // the newest nodes kept apart in the index
    };
    // Few slots: every tree is built at the flush; more slots: some trees
    // are still empty after it.  Without the flush, every node waits for
    // its link until the closing.
    const Case cases[] = {{5, 0, true, false},         {5, 1UL << 22, true, false}, {61, 0, true, false},
                          {61, 1UL << 22, true, false}, {5, 0, false, false},        {61, 0, false, true},
                          {61, 1UL << 22, false, true}, {5, 1UL << 22, true, true},
                          // Longer contents over two letters: many share
                          // their first eight bytes.
                          {5, 0, false, true, 12, 2},   {5, 1UL << 22, false, true, 12, 2},
                          {61, 0, true, false, 12, 2},
                          // Nodes found through the newest ones, and
                          // erased while the newest hold them.
                          {5, 0, true, false, 5, 4, true},   {61, 1UL << 22, false, true, 5, 4, true},
                          {5, 1UL << 22, false, true, 12, 2, true}};
    for (const Case& tc : cases) {
        const uint32_t kSlots = tc.slots;
        const unsigned long memory = tc.memory;
        SCOPED_TRACE(std::to_string(kSlots) + " slots, memory " + std::to_string(memory) +
                     (tc.flush ? ", flush" : "") + (tc.complete ? ", complete" : "") + ", contents up to " +
                     std::to_string(tc.longest) + ", " + IndexKind(tc.newest));
        testsupport::TempDir dir;
        std::string x = dir.file("x");
        auto run = RunStoring(tc.newest, [&] {
            GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), 0, kSlots, 0);
            if (memory != 0)
                GphMapToMem(g, memory);
            uint64_t seed = 7;
            auto next = [&seed](uint64_t bound) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                return (seed >> 33) % bound;
            };
            std::vector<std::pair<std::string, uint32_t>> stored;
            for (int step = 0; step < 600; ++step) {
                // Short contents over few letters: repeats and shared
                // prefixes of every length.
                std::string c(1 + next(tc.longest), 'a');
                for (char& ch : c)
                    ch = static_cast<char>('a' + next(tc.letters));
                unsigned long back = 0;
                uint32_t node = GphPutNode(g, reinterpret_cast<unsigned char*>(c.data()), c.size(), &back);
                auto same = std::find_if(stored.begin(), stored.end(), [&](const auto& e) { return e.first == c; });
                if ((same != stored.end()) != (back != static_cast<unsigned long>(-1L)) || (same != stored.end() && same->second != node)) {
                    std::fprintf(_out, "wrong find of %s\n", c.c_str());
                    return;
                }
                if (same == stored.end())
                    stored.emplace_back(c, node);
                if (step == 200 && tc.flush)
                    GphFlush(g);
                if (step % 41 == 40 && stored.size() > 6) {
                    std::size_t from = stored.size() - 1 - next(5);
                    GphErase(g, stored[from].second, nullptr);
                    stored.resize(from);
                }
            }
            for (const auto& e : stored)
                std::fprintf(_out, "%s\n", e.first.c_str());
            std::fflush(_out);
            if (tc.complete)
                for (const auto& e : stored) {
                    GphAddTermNode(g, e.second);
                    GphIncGenCount(g);
                }
            GphClose(g);
        });
        ASSERT_TRUE(run.exited && run.code == 0) << run.err;
        ASSERT_EQ(run.out.find("wrong"), std::string::npos) << run.out;
        std::vector<std::string> kept;  // the contents of the nodes that stay, in order
        for (std::size_t at = 0, end; at < run.out.size(); at = end + 1) {
            end = run.out.find('\n', at);
            kept.push_back(run.out.substr(at, end - at));
        }
        // The trees of inserting the kept nodes one by one.
        auto slotOf = [kSlots = kSlots](const std::string& c) {
            uint32_t h = 2166136261u;
            for (unsigned char ch : c)
                h = (h ^ ch) * 16777619u;
            return h % kSlots;
        };
        auto less = [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        };
        std::vector<uint32_t> left(kept.size(), kNone), right(kept.size(), kNone), root(kSlots, kNone);
        for (uint32_t k = 0; k < kept.size(); ++k) {
            uint32_t* link = &root[slotOf(kept[k])];
            while (*link != kNone)
                link = less(kept[k], kept[*link]) ? &left[*link] : &right[*link];
            *link = k;
        }
        // The files: node records of 8 words (the children are words 5
        // and 6) and their contents; the hash file's slot roots.
        const std::string nodes = testsupport::read_file(x + ".gph");
        ASSERT_EQ(std::filesystem::exists(x + ".hsh"), !tc.complete);
        const std::string hash = tc.complete ? std::string() : testsupport::read_file(x + ".hsh");
        auto word = [](const std::string& bytes, std::size_t at) {
            uint32_t w = 0;
            for (int k = 3; k >= 0; --k)
                w = w << 8 | static_cast<unsigned char>(bytes[at + k]);
            return w;
        };
        ASSERT_EQ(word(nodes, 4), kept.size());
        std::vector<uint32_t> address;
        for (std::size_t at = 84; address.size() < kept.size(); at += 32 + word(nodes, at + 28)) {
            ASSERT_EQ(nodes.substr(at + 32, word(nodes, at + 28)), kept[address.size()]);
            address.push_back(static_cast<uint32_t>(at));
        }
        auto addressOf = [&](uint32_t k) { return k == kNone ? kNone : address[k]; };
        for (uint32_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(word(nodes, address[k] + 20), addressOf(left[k])) << kept[k];
            EXPECT_EQ(word(nodes, address[k] + 24), addressOf(right[k])) << kept[k];
        }
        for (uint32_t slot = 0; slot < kSlots && !tc.complete; ++slot) {
            uint32_t stored = word(hash, 4 * slot);
            EXPECT_EQ(stored == 0 ? kNone : stored, addressOf(root[slot])) << slot;
        }
    }
}

// A new graph whose files an earlier graph of the same name left (longer
// than the new ones, and of other bytes) ends with the files it would have
// written where there were none: closed, ended by Exit, or aborted halfway;
// with its records in memory copies, in caches, or in copies that give
// themselves up.
TEST(EngineGraphFiles, NewGraphOverTheFilesOfAnEarlierOne) {
    enum Ending { kClose, kExit, kAbort };
    const unsigned long memories[] = {0, 1UL << 22, 6000};
    for (unsigned long memory : memories)
        for (Ending ending : {kClose, kExit, kAbort}) {
            SCOPED_TRACE("memory " + std::to_string(memory) + ", ending " + std::to_string(ending));
            testsupport::TempDir fresh, earlier;
            std::string old(300000, '\0');
            for (std::size_t k = 0; k < old.size(); ++k)
                old[k] = static_cast<char>(k * 7 + 3);
            for (const char* suffix : {".gph", ".aws", ".adr"})
                ASSERT_TRUE(testsupport::write_file(earlier.file("x") + suffix, old));
            auto generate = [&](const std::string& x) {
                return supporttest::RunChild([&] {
                    GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), 0, 61, 0);
                    if (memory != 0)
                        GphMapToMem(g, memory);
                    uint64_t seed = 11;
                    unsigned long from = 84, arrows = 0;
                    for (int step = 0; step < 2000; ++step) {
                        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                        std::string c = std::to_string(seed >> 52);
                        unsigned long back = 0;
                        uint32_t node = GphPutNode(g, reinterpret_cast<unsigned char*>(c.data()), c.size(), &back);
                        unsigned char label[] = "t";
                        GphPutArrow(g, label, 1, arrows++, from, node, 0, back, 0);
                        from = node;
                        if (step == 1500 && ending == kExit)
                            Exit(3);
                        if (step == 1500 && ending == kAbort)
                            Abort();
                    }
                    GphClose(g);
                });
            };
            auto first = generate(fresh.file("x"));
            auto second = generate(earlier.file("x"));
            ASSERT_EQ(first.exited, second.exited);
            ASSERT_EQ(first.code, second.code);
            auto named = [](std::string text, const std::string& x) {
                for (std::size_t at; (at = text.find(x)) != std::string::npos;)
                    text.replace(at, x.size(), "x");
                return text;
            };
            EXPECT_EQ(named(first.err, fresh.file("x")), named(second.err, earlier.file("x")));
            for (const char* suffix : {".gph", ".aws", ".adr"}) {
                std::string made = testsupport::read_file(fresh.file("x") + suffix);
                EXPECT_EQ(testsupport::read_file(earlier.file("x") + suffix), made) << suffix;
                EXPECT_LT(made.size(), old.size()) << suffix;
            }
        }
}

// The index that finds a stored node by its contents grows with the graph,
// past the sizes at which it grows in its own memory: every node is found
// again, at its address, after the growths (and before the closing links
// the nodes in the hash's trees).
TEST(EngineGraphFiles, EveryNodeIsFoundAgainAfterTheIndexGrew) {
    for (bool newest : {false, true}) {
        SCOPED_TRACE(IndexKind(newest));
        testsupport::TempDir dir;
        const std::string x = dir.file("x");
        auto run = RunStoring(newest, [&] {
            GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), 0, 4096, 0);
            GphMapToMem(g, 1UL << 26);
            constexpr uint32_t kNodes = 300000;  // an index of 4 MB at last
            std::vector<uint32_t> address(kNodes);
            auto contents = [](uint32_t k) { return std::to_string(k * 2654435761u) + "/" + std::to_string(k % 7); };
            for (int pass = 0; pass < 2; ++pass)
                for (uint32_t k = 0; k < kNodes; ++k) {
                    std::string c = contents(k);
                    unsigned long back = 0;
                    uint32_t node = GphPutNode(g, reinterpret_cast<unsigned char*>(c.data()), c.size(), &back);
                    const bool isNew = back == static_cast<unsigned long>(-1L);
                    if (pass == 0)
                        address[k] = node;
                    if (isNew != (pass == 0) || node != address[k]) {
                        std::fprintf(_out, "wrong find of node %u in pass %d\n", k, pass);
                        return;
                    }
                }
            GphClose(g);
        });
        ASSERT_TRUE(run.exited && run.code == 0) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A node found again gives the last arrow that entered it (0xFFFFFFFF
// when none), a new one (unsigned long) -1; whether the index finds the
// node or its newest nodes do, and after an erasure gave the erased nodes'
// addresses to new ones.
TEST(EngineGraphFiles, ANodeFoundAgainGivesTheLastArrowEnteringIt) {
    for (bool newest : {false, true}) {
        SCOPED_TRACE(IndexKind(newest));
        testsupport::TempDir dir;
        const std::string x = dir.file("x");
        auto run = RunStoring(newest, [&] {
            GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), 0, 97, 0);
            uint64_t seed = 11;
            auto next = [&seed](uint64_t bound) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                return (seed >> 33) % bound;
            };
            std::vector<std::string> contents;
            std::vector<uint32_t> address;
            std::vector<unsigned long> lastIn;  // by node, in the order stored
            for (int step = 0; step < 3000; ++step) {
                // Mostly nodes stored lately, now and then an old one or a
                // new one.
                const std::size_t n = contents.size();
                std::string c = n == 0 || next(5) == 0 ? "s" + std::to_string(next(4000))
                                : next(4) == 0       ? contents[next(n)]
                                                     : contents[n - 1 - next(std::min<std::size_t>(n, 20))];
                unsigned long back = 0;
                const uint32_t node = GphPutNode(g, reinterpret_cast<unsigned char*>(c.data()), c.size(), &back);
                const auto known = std::find(contents.begin(), contents.end(), c);
                const std::size_t k = known - contents.begin();
                const unsigned long expected = known == contents.end() ? static_cast<unsigned long>(-1L) : lastIn[k];
                if (back != expected || (known != contents.end() && node != address[k])) {
                    std::fprintf(_out, "wrong find of %s at step %d\n", c.c_str(), step);
                    return;
                }
                if (known == contents.end()) {
                    contents.push_back(c);
                    address.push_back(node);
                    lastIn.push_back(0xFFFFFFFFul);
                }
                if (step % 3 != 0) {
                    const uint32_t from = address[next(address.size())];
                    lastIn[k] = GphPutArrow(g, reinterpret_cast<unsigned char*>(c.data()), c.size(), 0, from, node,
                                            TULM_NONE, back, 0);
                }
                // The newest nodes go again now and then; the arrows that
                // entered the others stay theirs.
                if (step % 250 == 249 && contents.size() > 10) {
                    const std::size_t from = contents.size() - 1 - next(5);
                    GphErase(g, address[from], nullptr);
                    contents.resize(from);
                    address.resize(from);
                    lastIn.resize(from);
                }
            }
            GphClose(g);
        });
        ASSERT_TRUE(run.exited && run.code == 0) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The successors of a node taken as a batch are stored as the single puts
// store them: the same files, the same arrow addresses, with repeats and
// the node itself among the successors, with more successors than the batch
// holds stand-ins for, with and without memory copies, and with the newest
// nodes kept apart in the index.
TEST(EngineGraphFiles, BatchOfSuccessorsStoresWhatSinglePutsStore) {
    for (unsigned long memory : {0UL, 4096UL, 1UL << 24}) {
        SCOPED_TRACE("memory copy " + std::to_string(memory));
        testsupport::TempDir single;
        auto generate = [memory](const std::string& x, bool batch, bool newest) {
            return RunStoring(newest, [&] {
                GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), GF_FREE, 97, 0);
                if (memory != 0)
                    GphMapToMem(g, memory);
                unsigned char start[] = "0";
                unsigned long back = 0;
                GphPutNode(g, start, 1, &back);
                for (uint32_t ordinal = 0; ordinal < g->glob[GW_NODES] && ordinal < 400; ++ordinal) {
                    const uint32_t node = GphId(g, ordinal);
                    const std::string c = reinterpret_cast<char*>(GphNode(g, node));
                    uint64_t seed = std::hash<std::string>()(c);
                    auto next = [&seed](uint64_t bound) {
                        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                        return (seed >> 33) % bound;
                    };
                    // Now and then a node with many successors.
                    const unsigned count = next(9) == 0 ? 70 + next(60) : next(6);
                    if (batch)
                        engine::BeginPutBatch(g);
                    unsigned long first = TULM_NONE;
                    std::string arrows;
                    for (unsigned k = 0; k < count; ++k) {
                        std::string s = next(7) == 0 ? c : std::to_string(next(3000));
                        uint32_t to = GphPutNode(g, reinterpret_cast<unsigned char*>(s.data()), s.size(), &back);
                        std::string label = "t" + std::to_string(k);
                        uint32_t arrow = GphPutArrow(g, reinterpret_cast<unsigned char*>(label.data()), label.size(),
                                                     k, node, to, first, back, static_cast<int>(k % 2));
                        first = arrow;
                        arrows += " " + std::to_string(arrow);
                    }
                    if (batch)
                        engine::EndPutBatch(g);
                    std::fprintf(_out, "%u:%s\n", ordinal, arrows.c_str());
                    if (count == 0)
                        GphAddTermNode(g, node);
                    else
                        GphUpdate(g, node, count, first, nullptr);
                    GphIncGenCount(g);
                }
                std::fflush(_out);
                GphClose(g);
            });
        };
        auto one = generate(single.file("x"), false, false);
        ASSERT_TRUE(one.exited && one.code == 0) << one.err;
        EXPECT_GT(one.out.size(), 2000u);
        // The batch, with and without the newest nodes kept apart.
        for (bool newest : {false, true}) {
            SCOPED_TRACE(IndexKind(newest));
            testsupport::TempDir batched;
            auto two = generate(batched.file("x"), true, newest);
            ASSERT_TRUE(two.exited && two.code == 0) << two.err;
            EXPECT_EQ(one.out, two.out) << "arrow addresses";
            for (const char* suffix : {".gph", ".aws", ".adr"})
                EXPECT_EQ(testsupport::read_file(single.file("x") + suffix),
                          testsupport::read_file(batched.file("x") + suffix))
                    << suffix;
        }
    }
}

// A run that stops inside a batch (a store past 4 GB) while its process
// goes on, as the fuzz targets' exit hook lets it, leaves no batch open:
// its graph closes, and the next run opens a batch of its own.
TEST(EngineGraphFiles, AStopInsideABatchLeavesNoneOpen) {
    testsupport::TempDir dir;
    auto run = supporttest::RunChild([&] {
        vos::exit_hook = [](int status) { throw status; };
        for (int round = 0; round < 2; ++round) {
            const std::string x = dir.file("x" + std::to_string(round));
            GRAPH* g = GphCreate(const_cast<char*>(x.c_str()), 0, 97, 0);
            unsigned char start[] = "0", next[] = "1", label[] = "t";
            unsigned long back = 0;
            const uint32_t from = GphPutNode(g, start, 1, &back);
            const uint32_t arrowsEnd = g->glob[GW_ARROWSEND];
            g->glob[GW_ARROWSEND] = UINT32_MAX - 8;
            engine::BeginPutBatch(g);
            try {
                const uint32_t to = GphPutNode(g, next, 1, &back);
                GphPutArrow(g, label, 1, 0, from, to, TULM_NONE, back, 0);
                engine::EndPutBatch(g);
                std::fprintf(_out, "not stopped\n");
            } catch (int status) {
                std::fprintf(_out, "stopped %d with %u nodes\n", status, g->glob[GW_NODES]);
            }
            g->glob[GW_ARROWSEND] = arrowsEnd;
            GphClose(g);
        }
        std::fflush(_out);
    });
    ASSERT_TRUE(run.exited && run.code == 0) << run.err;
    EXPECT_EQ(run.out, "stopped 9 with 2 nodes\nstopped 9 with 2 nodes\n");
    EXPECT_NE(run.err.find("The arrows file of"), std::string::npos) << run.err;
}

TEST(EngineGraphFiles, Statistics) {
    testsupport::TempDir dir;
    std::string x = dir.file("x");
    Generate(ptnet::FromTestNet(Line(3)), x, {"-i"});
    EXPECT_EQ(testsupport::read_file(x + ".out"),
              "Number of nodes: 3\nNumber of arrows: 2\nNumber of terminal nodes: 1\n"
              "Number of nodes that have been completely processed: 3\n"
              "Strongly connected components have not been computed\n");
    Components(x);
    GRAPH* g = GphOpen(const_cast<char*>(x.c_str()), 2, 0);
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    GphStatistics(g, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text),
              "Number of nodes: 3\nNumber of arrows: 2\nNumber of terminal nodes: 1\n"
              "Number of nodes that have been completely processed: 3\n"
              "Number of strongly connected components: 3\n"
              "Number of nontrivial terminal strongly connected components: 0\n");
    std::free(text);
    GphClose(g);
}

// p0 -> p1 <-> p2: two components, the cycle a nontrivial terminal one.
TEST(EngineComponents, SmallGraphs) {
    struct Case {
        testsupport::TestNet net;
        std::uint32_t comps, termComps;
    };
    testsupport::TestNet cycle = Line(3);
    cycle.trans_names.push_back("back");
    cycle.pre.push_back({2});
    cycle.post.push_back({1});
    testsupport::TestNet ring = Line(2);
    ring.trans_names.push_back("back");
    ring.pre.push_back({1});
    ring.post.push_back({0});
    const Case cases[] = {{cycle, 2, 1}, {Line(1), 1, 0}, {ring, 1, 0}};
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        std::string x = dir.file("x");
        Generate(ptnet::FromTestNet(c.net), x, {"-i"});
        Components(x);
        RawGraph g = ReadRaw(x);
        ASSERT_TRUE(g.ok) << g.error;
        EXPECT_EQ(g.header[3], c.comps);
        EXPECT_EQ(g.header[4], c.termComps);
        if (c.comps == 1) {
            EXPECT_EQ(g.header[5], 0xFFFFFFFFu) << "one component: no terminal chain";
        }
    }
}

// Components on random nets against mutual reachability in the explorer's
// state space: the same partition, the same successor components.
TEST(EngineComponents, RandomNetsAgainstMutualReachability) {
    for (std::uint64_t seed = 4000; seed < 4012; ++seed) {
        testsupport::TestNet net = RandomNet(seed);
        testsupport::StateSpace ss = testsupport::explore(net);
        std::size_t n = ss.states.size();
        std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
        for (std::size_t s = 0; s < n; ++s) {
            std::vector<std::size_t> stack = {s};
            reach[s][s] = true;
            while (!stack.empty()) {
                std::size_t u = stack.back();
                stack.pop_back();
                for (auto [t, v] : ss.succ[u])
                    if (!reach[s][v]) {
                        reach[s][v] = true;
                        stack.push_back(v);
                    }
            }
        }
        std::map<Marking, std::size_t> index;
        for (std::size_t s = 0; s < n; ++s)
            index[ss.states[s]] = s;
        SCOPED_TRACE("seed " + std::to_string(seed));
        testsupport::TempDir dir;
        std::string x = dir.file("x");
        Generate(ptnet::FromTestNet(net), x, {"-i"});
        Components(x);
        GRAPH* g = GphOpen(const_cast<char*>(x.c_str()), 2, 0);
        GphMapToMem(g, 0);
        std::vector<std::size_t> state(n);
        std::vector<uint32_t> comp(n);
        for (uint32_t o = 0; o < n; ++o) {
            uint32_t node = GphId(g, o);
            state[o] = index.at(Decode(reinterpret_cast<char*>(GphNode(g, node)), net.places()));
            comp[o] = GphCompNumber(g, node);
        }
        std::set<unsigned long> terminalComps;
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t b = 0; b < n; ++b) {
                bool together = reach[state[a]][state[b]] && reach[state[b]][state[a]];
                EXPECT_EQ(comp[a] == comp[b], together);
            }
        std::size_t nontrivialTerminal = 0;
        for (uint32_t c = 0; c < GphSgCount(g); ++c) {
            std::vector<unsigned long> members = Elements(GphSgGet(g, c));
            ASSERT_FALSE(members.empty());
            for (unsigned long m : members)
                EXPECT_EQ(GphCompNumber(g, m), c);
            // The successors: the components of the members' successors
            // outside the component.
            std::set<unsigned long> expected;
            for (unsigned long m : members) {
                std::size_t s = state[GphOrdinal(g, m)];
                for (auto [t, v] : ss.succ[s])
                    for (uint32_t o = 0; o < n; ++o)
                        if (state[o] == static_cast<std::size_t>(v) && comp[o] != c)
                            expected.insert(comp[o]);
            }
            std::vector<unsigned long> succ = Elements(GphSgSucc(g, c));
            EXPECT_EQ(std::set<unsigned long>(succ.begin(), succ.end()), expected);
            EXPECT_EQ(GphSgFlCount(g, c), expected.size());
            bool trivial = members.size() == 1 && ss.succ[state[GphOrdinal(g, members[0])]].empty();
            if (expected.empty() && !trivial)
                ++nontrivialTerminal;
        }
        if (GphSgCount(g) > 1) {
            EXPECT_EQ(GphTmSgCount(g), nontrivialTerminal);
            EXPECT_EQ(Elements(GphTmSgGet(g)).size(), nontrivialTerminal);
        }
        GphClose(g);
    }
}

struct Search {
    std::set<unsigned long> targets, blocked;
};

int Admit(void* formula, GRAPH* g, unsigned long node) {
    return static_cast<Search*>(formula)->targets.count(GphOrdinal(g, node)) != 0;
}
int Along(void* formula, GRAPH* g, unsigned long node) {
    return static_cast<Search*>(formula)->blocked.count(GphOrdinal(g, node)) == 0;
}

// Paths to the admitted nodes in order of distance, over nodes the search
// may run on; a polled stop discards the path.
TEST(EngineShortest, PathsInOrderOfDistance) {
    testsupport::TempDir dir;
    std::string x = dir.file("x");
    testsupport::TestNet net = Line(5);
    net.trans_names.push_back("short");  // p0 -> p3 directly
    net.pre.push_back({0});
    net.post.push_back({3});
    Generate(ptnet::FromTestNet(net), x, {"-i"});
    GRAPH* g = GphOpen(const_cast<char*>(x.c_str()), 2, 0);
    GphMapToMem(g, 0);
    auto length = [](PATH* p) { return p == nullptr ? -1 : static_cast<int>(LstSize(p->steps)); };
    Search search{{2, 4}, {}};
    unsigned long present = GphStart(g), head = 0, tail = 0;
    PATH* path = nullptr;
    int cont = 1;
    // Ordinals: 0 {p0}, 1 {p1}, 2 {p3} (the short cut), 3 {p2}, 4 {p4}.
    ASSERT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &search, Along, Admit), 1);
    EXPECT_EQ(GphOrdinal(g, present), 2u);
    EXPECT_EQ(length(path), 1);
    EXPECT_EQ(path->end, present);
    PthDracsid(path);
    path = nullptr;
    present = GphStart(g);
    ASSERT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &search, Along, Admit), 1);
    EXPECT_EQ(GphOrdinal(g, present), 2u) << "a fresh search finds the nearest again";
    ASSERT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &search, Along, Admit), 1);
    EXPECT_EQ(GphOrdinal(g, present), 4u);
    EXPECT_EQ(length(path), 1 + 2) << "the found path joined to the path given";
    EXPECT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &search, Along, Admit), 0);
    EXPECT_EQ(path, nullptr);
    // Blocked at {p3}: {p4} lies behind it.
    Search blocked{{4}, {2}};
    present = GphStart(g);
    EXPECT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &blocked, Along, Admit), 0);
    cont = 0;
    present = GphStart(g);
    EXPECT_EQ(GphShortest(g, &present, &head, &tail, &path, &cont, &search, Along, Admit), 0);
    EXPECT_EQ(path, nullptr);
    GphClose(g);
}

}  // namespace
