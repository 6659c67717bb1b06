/*
 * Helpers for the engine tests: they read the raw graph files back into structures, decode node
 * contents and arrow labels, run the engine in process (to the end, interrupted, or interrupted
 * and then continued), run the built tools as child processes, and build small test nets. ReadRaw
 * reads the header of the nodes file first. It then finds each node through the address file,
 * walks each node's arrows, and follows the terminal chain. The in-process runs write the net
 * files, send _out to base.out and set ptnet::current for the length of the run, then restore
 * both.
 */
#include "enginetest.h"

#include <dirent.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "alloc.h"
#include "encode.h"
#include "enginemain.h"
#include "invoc.h"

namespace enginetest {

namespace {

// Reads a little-endian 32-bit word: k runs from the highest byte down, so the bytes 01 02 03 04
// at `at` give 0x04030201. Callers must keep at + 4 within bytes, since the read itself checks
// nothing.
std::uint32_t WordAt(const std::string& bytes, std::size_t at) {
    std::uint32_t w = 0;
    for (int k = 3; k >= 0; --k)
        w = w << 8 | static_cast<unsigned char>(bytes[at + k]);
    return w;
}

}  // namespace

RawGraph ReadRaw(const std::string& base) {
    RawGraph g;
    std::string nodes = testsupport::read_file(base + ".gph");
    std::string arrows = testsupport::read_file(base + ".aws");
    std::string addrs = testsupport::read_file(base + ".adr");
    // The header is 21 words, or 84 bytes, so a shorter nodes file cannot hold it.
    if (nodes.size() < 84) {
        g.error = "short nodes file";
        return g;
    }
    for (int w = 0; w < 21; ++w)
        g.header.push_back(WordAt(nodes, 4 * w));
    std::uint32_t flags = g.header[0];
    // Bit 0x2000 counts only together with 0x40. comp is the word index of the component field: 3
    // without dfs, 4 with dfs, 5 with dfs and check. For example, dfs without check gives comp 4
    // and nodeFields 9, so the contents start 36 bytes into the node. Arrows have 6 fixed words in
    // the free layout and 5 otherwise.
    bool dfs = flags & 0x40, free = flags & 0x80, check = dfs && (flags & 0x2000);
    unsigned comp = !dfs ? 3 : check ? 5 : 4;
    unsigned nodeFields = comp + 5, arrowFields = free ? 6 : 5;
    // header[9] must equal the nodes file size exactly. header[10] is the used length of the
    // arrows file, which may be longer. header[1] is the node count, with one 4-byte address per
    // node.
    if (nodes.size() != g.header[9] || arrows.size() < g.header[10] || addrs.size() < 4UL * g.header[1]) {
        g.error = "file lengths differ from the header";
        return g;
    }
    // Nodes are numbered in address-file order, and byAddress maps each address back to that
    // number for the terminal chain.
    for (std::uint32_t o = 0; o < g.header[1]; ++o) {
        RawNode n;
        n.address = WordAt(addrs, 4 * o);
        // Only the fixed fields are checked against the file; substr clips a contents length that
        // runs past the end.
        if (n.address + 4UL * nodeFields > nodes.size()) {
            g.error = "node address out of the file";
            return g;
        }
        n.ordinal = WordAt(nodes, n.address);
        n.count = WordAt(nodes, n.address + 4);
        n.first = WordAt(nodes, n.address + 8);
        n.component = WordAt(nodes, n.address + 4 * comp);
        n.predecessor = WordAt(nodes, n.address + 4 * (comp + 1));
        n.left = WordAt(nodes, n.address + 4 * (comp + 2));
        // The length word sits at comp + 4; the word at comp + 3 is not read.
        std::uint32_t length = WordAt(nodes, n.address + 4 * (comp + 4));
        n.contents = nodes.substr(n.address + 4UL * nodeFields, length);
        g.byAddress[n.address] = o;
        g.nodes.push_back(n);
    }
    for (RawNode& n : g.nodes) {
        // Nodes with a count of 0 or all ones have no arrows read; for the rest, first is the
        // address of the first arrow.
        if (n.count == 0 || n.count == 0xFFFFFFFFu)
            continue;
        std::uint32_t aw = n.first;
        for (std::uint32_t k = 0; k < n.count; ++k) {
            if (aw + 4UL * arrowFields > g.header[10]) {
                g.error = "arrow address out of the file";
                return g;
            }
            RawArrow a;
            a.address = aw;
            a.word0 = WordAt(arrows, aw);
            a.source = WordAt(arrows, aw + 4);
            a.previous = WordAt(arrows, aw + 8);
            a.target = WordAt(arrows, aw + 12);
            a.next = free ? WordAt(arrows, aw + 16) : 0;
            std::uint32_t length = WordAt(arrows, aw + 4 * (arrowFields - 1));
            a.label = arrows.substr(aw + 4UL * arrowFields, length);
            n.arrows.push_back(a);
            // In the free layout the arrows are linked through next. Otherwise they lie back to
            // back: 5 fixed words and a 3-byte label put the next arrow at aw + 23.
            aw = free ? a.next : aw + 4 * arrowFields + length;
        }
    }
    // header[7] is the address of the first terminal node and header[6] the number of terminal
    // nodes. Each terminal node's first field holds the address of the next one, and an address
    // that is not a node ends the read with an error.
    std::uint32_t t = g.header[7];
    for (std::uint32_t k = 0; k < g.header[6]; ++k) {
        auto it = g.byAddress.find(t);
        if (it == g.byAddress.end()) {
            g.error = "terminal chain leaves the nodes";
            return g;
        }
        g.terminal.push_back(static_cast<std::uint32_t>(it->second));
        t = g.nodes[it->second].first;
    }
    g.ok = true;
    return g;
}

// Contents are slot numbers, each optionally followed by NUM_COUNT and a code c meaning c + 2
// tokens; without the marker a slot has one token. Slots not named stay 0, and a repeated slot
// takes its last count. A bad number or a slot at or past places gives an empty Marking.
testsupport::Marking Decode(const std::string& contents, int places) {
    testsupport::Marking m(places, 0);
    const auto* p = reinterpret_cast<const unsigned char*>(contents.data());
    const unsigned char* end = p + contents.size();
    while (p < end) {
        std::uint32_t slot = 0, code = 0;
        if (!NumScan(&p, end, &slot) || static_cast<int>(slot) >= places)
            return {};
        int count = 1;
        if (p < end && *p == NUM_COUNT) {
            ++p;
            if (!NumScan(&p, end, &code))
                return {};
            count = static_cast<int>(code) + 2;
        }
        m[slot] = count;
    }
    return m;
}

// Each place in order has one entry that ends in NUM_END_PLACE. A code c before the marker means c
// + 1 tokens, so a bare marker means zero. For two places, [end][code 1][end] gives {0, 2}. A
// missing marker or trailing bytes give an empty Marking.
testsupport::Marking DecodeState(const std::string& contents, int places) {
    testsupport::Marking m(places, 0);
    const auto* p = reinterpret_cast<const unsigned char*>(contents.data());
    const unsigned char* end = p + contents.size();
    for (int place = 0; place < places; ++place) {
        if (p < end && *p != NUM_END_PLACE) {
            std::uint32_t code = 0;
            if (!NumScan(&p, end, &code))
                return {};
            m[place] = static_cast<int>(code) + 1;
        }
        if (p == end || *p++ != NUM_END_PLACE)
            return {};
    }
    return p == end ? m : testsupport::Marking{};
}

// A label is a run of scanned numbers; if any number fails to scan, the whole result is empty.
std::vector<std::uint32_t> LabelValues(const std::string& label) {
    std::vector<std::uint32_t> values;
    const auto* p = reinterpret_cast<const unsigned char*>(label.data());
    const unsigned char* end = p + label.size();
    while (p < end) {
        std::uint32_t v = 0;
        if (!NumScan(&p, end, &v))
            return {};
        values.push_back(v);
    }
    return values;
}

// Uppercase byte pairs separated by single spaces, e.g. bytes 0x0A 0xFF give "0A FF".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

namespace {

engine::Options Parse(const std::string& base, const std::vector<std::string>& options) {
    // Small memory copies and hash: the defaults are sized for large graphs.
    std::vector<std::string> args = {"ptanalyser", "-m", "200000", "-h", "4096"};
    // The test's options follow the defaults, and base comes last as the operand; argv points into
    // args, which stays alive across the parse.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(base);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    engine::Options o;
    std::string error;
    if (!engine::ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error))
        throw std::runtime_error(error);
    return o;
}

// Runs body with the net in place and _out in a scratch file.
template <typename Body>
void InProcess(const ptnet::Net& net, const std::string& base, bool withDat, Body body) {
    // The net files are written before the run. ptnet::current points at the caller's net only
    // while body runs, so the net must outlive the call.
    ptnet::Write(net, base, withDat);
    ptnet::current = &net;
    myName = "ptanalyser";
    FILE* saved = _out;
    // Engine output goes to base.out, which the continuation comparisons leave out.
    _out = std::fopen((base + ".out").c_str(), "w");
    body();
    std::fclose(_out);
    _out = saved;
    ptnet::current = nullptr;
}

}  // namespace

void Generate(const ptnet::Net& net, const std::string& base, const std::vector<std::string>& options,
              bool withDat) {
    engine::Options o = Parse(base, options);
    InProcess(net, base, withDat, [&] {
        // The full cycle Start, Generate, Finish, Release; GenerateUpTo ends a run with Interrupt
        // instead when Generate returns false.
        engine::Start(o);
        engine::Generate(0);
        engine::Finish();
        engine::Release();
    });
}

namespace {

// Generates up to `first` nodes, then interrupts the run (or finishes it
// when the graph is complete by then).
void GenerateUpTo(const engine::Options& o, unsigned long first) {
    engine::Start(o);
    // A false result means the graph was not complete after `first` nodes, so the run is
    // interrupted rather than finished; Release follows either way.
    if (!engine::Generate(first))
        engine::Interrupt();
    else
        engine::Finish();
    engine::Release();
}

}  // namespace

void GenerateInterrupted(const ptnet::Net& net, const std::string& base, const std::vector<std::string>& options,
                         unsigned long first) {
    engine::Options o = Parse(base, options);
    InProcess(net, base, true, [&] {
        GenerateUpTo(o, first);
        // A continuation runs only when the first pass left a non-empty .hsh file; otherwise that
        // pass finished and its files are final. The second pass reuses the same options with cont
        // set.
        if (testsupport::read_file(base + ".hsh").empty())
            return;
        o.cont = true;
        engine::Start(o);
        engine::Generate(0);
        engine::Finish();
        engine::Release();
    });
}

void Interrupted(const ptnet::Net& net, const std::string& base, const std::vector<std::string>& options,
                 unsigned long first) {
    // Leaves the files of the interrupted run for the caller to inspect, with no continuation.
    const engine::Options o = Parse(base, options);
    InProcess(net, base, true, [&] { GenerateUpTo(o, first); });
}

testsupport::TestNet RandomNet(std::uint64_t seed, int maxPlaces, int maxTrans, std::size_t maxStates) {
    // Seeds are spread by the factor 1000003, and each rejected net tries the next s, so one seed
    // always gives the same net. The loop keeps going until a net's state space, explored up to
    // maxStates, is complete and has at least 8 states.
    for (std::uint64_t s = seed * 1000003;; ++s) {
        std::mt19937_64 rng(s);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        testsupport::TestNet net;
        int places = pick(2, maxPlaces), trans = pick(1, maxTrans);
        for (int p = 0; p < places; ++p) {
            net.place_names.push_back("p" + std::to_string(p));
            net.m0.push_back(pick(0, 1) == 0 ? pick(1, 3) : 0);
        }
        for (int t = 0; t < trans; ++t) {
            net.trans_names.push_back("t" + std::to_string(t));
            std::vector<int> pre, post, preW, postW;
            std::set<int> used;
            // Mostly no more tokens out than in, so that most nets are
            // bounded; now and then one more.
            int budget = pick(0, 7) == 0 ? 1 : 0;
            for (int k = pick(1, 2); k > 0; --k) {
                int p = pick(0, places - 1);
                // A place this transition already uses is skipped rather than drawn again, so a
                // transition can end up with fewer arcs.
                if (!used.insert(p).second)
                    continue;
                pre.push_back(p);
                preW.push_back(pick(1, 3));
                budget += preW.back();
                int kind = pick(0, 4);
                if (kind == 0) {  // a test arc: the same weight back
                    post.push_back(p);
                    postW.push_back(preW.back());
                    budget -= preW.back();
                } else if (kind == 1) {  // a double arc
                    post.push_back(p);
                    postW.push_back(pick(1, 3));
                    budget -= postW.back();
                }
            }
            for (int k = pick(1, 2); k > 0 && budget > 0; --k) {
                int p = pick(0, places - 1);
                if (!used.insert(p).second)
                    continue;
                post.push_back(p);
                postW.push_back(pick(1, std::min(3, budget)));
                budget -= postW.back();
            }
            net.pre.push_back(pre);
            net.post.push_back(post);
            net.pre_weight.push_back(preW);
            net.post_weight.push_back(postW);
        }
        testsupport::StateSpace ss = testsupport::explore(net, maxStates);
        if (ss.complete && ss.states.size() >= 8)
            return net;
    }
}

// Explores breadth-first the product of the net's markings with the tester's states, starting from
// tester state 0. Invisible transitions keep the tester state and give unlabelled arrows. A
// visible t from tester state s leads to each w in tester.moves[t][s], and an empty list blocks t.
Product ExploreWithTester(const testsupport::TestNet& net, const std::vector<bool>& visible, const Tester& tester) {
    Product p;
    std::map<std::pair<testsupport::Marking, int>, int> index;
    auto add = [&](const std::pair<testsupport::Marking, int>& s) {
        auto [it, fresh] = index.emplace(s, static_cast<int>(p.states.size()));
        if (fresh) {
            p.states.push_back(s);
            p.succ.emplace_back();
        }
        return it->second;
    };
    add({net.m0, 0});
    for (std::size_t k = 0; k < p.states.size(); ++k) {
        // A copy, because add may grow p.states and move its elements.
        const auto state = p.states[k];
        for (int t = 0; t < net.transitions(); ++t) {
            if (!testsupport::enabled(net, state.first, t))
                continue;
            testsupport::Marking next = testsupport::fire(net, state.first, t);
            if (!visible[t]) {
                int target = add({next, state.second});
                p.succ[k].push_back({target, false});
                continue;
            }
            for (int w : tester.moves[t][state.second]) {
                int target = add({next, w});
                p.succ[k].push_back({target, true});
            }
        }
    }
    return p;
}

testsupport::RunResult Analyser(const std::string& dir, const std::string& base, const std::string& args) {
    std::string bin = VOS_BIN_DIR;
    // args is spliced in unquoted so that it can carry several options. PTNET_ARCS names base.arcs
    // in dir, and leak detection is off for the child.
    std::string command = "cd " + testsupport::shell_quote(dir) + " && PTNET_ARCS=" +
                          testsupport::shell_quote(base + ".arcs") + " TULMPATH=" +
                          testsupport::shell_quote(TULM_SOURCE_PATH) +
                          " ASAN_OPTIONS=detect_leaks=0 " + testsupport::shell_quote(bin + "/ptanalyser") + " " + args +
                          " " + base;
    return testsupport::run(command);
}

testsupport::RunResult Dump(const std::string& dir, const std::string& base) {
    std::string command = "cd " + testsupport::shell_quote(dir) + " && ASAN_OPTIONS=detect_leaks=0 " +
                          testsupport::shell_quote(std::string(VOS_BIN_DIR) + "/gphdump") + " " + base;
    return testsupport::run(command);
}

int Tulc(const std::string& dir, const std::string& base, const std::string& text) {
    // Writes base.net, creates base.src, runs tulc in dir, and returns only tulc's exit code.
    testsupport::write_file(dir + "/" + base + ".net", text);
    std::string command = "cd " + testsupport::shell_quote(dir) + " && mkdir -p " + base + ".src && TULMPATH=" +
                          testsupport::shell_quote(TULM_SOURCE_PATH) +
                          " ASAN_OPTIONS=detect_leaks=0 " + testsupport::shell_quote(std::string(VOS_BIN_DIR) + "/tulc") +
                          " " + base;
    return testsupport::run(command).exit_code;
}

std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return files;
    // Every entry except . and .. is read and keyed by its name; a directory that cannot be opened
    // gives an empty map.
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            files[name] = testsupport::read_file(dir + "/" + name);
    }
    closedir(d);
    return files;
}

testsupport::TestNet Toggles(int n) {
    testsupport::TestNet tn;
    // Pair k uses places 2k (a_k, one token at the start) and 2k + 1 (b_k, empty). t_k moves the
    // token from a_k to b_k, and u_k moves it back.
    for (int k = 0; k < n; ++k) {
        tn.place_names.push_back("a" + std::to_string(k));
        tn.place_names.push_back("b" + std::to_string(k));
        tn.m0.push_back(1);
        tn.m0.push_back(0);
        tn.trans_names.push_back("t" + std::to_string(k));
        tn.pre.push_back({2 * k});
        tn.post.push_back({2 * k + 1});
        tn.trans_names.push_back("u" + std::to_string(k));
        tn.pre.push_back({2 * k + 1});
        tn.post.push_back({2 * k});
    }
    return tn;
}

}  // namespace enginetest
