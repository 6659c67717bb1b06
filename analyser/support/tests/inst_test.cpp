// The instance codec and the table readers: a hand-built table file read
// back, keys and state strings against decoded models on random nets, let
// sets, tester and Büchi parts, and malformed files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "fileaux.h"
#include "inst.h"
#include "petri_test.h"
#include "testutil.h"

using supporttest::Hex;
using testsupport::read_file;
using supporttest::RunChild;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A table file built byte by byte.
struct Dat {
    // The bytes accumulate in file order, so each helper's call order is the on-disk order of the
    // table file.
    std::string bytes;
    // Writes the word least significant byte first. For example, 58 becomes 3A 00 00 00, and
    // 0xFFFFFFFF becomes four FF bytes.
    Dat& Word(uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
        return *this;
    }
    // Writes a record as a length word followed by that many raw bytes. Each int is truncated to
    // one byte, so callers must pass values from 0 to 255.
    Dat& Record(const std::vector<int>& content) {
        Word(static_cast<uint32_t>(content.size()));
        for (int b : content)
            bytes += static_cast<char>(b);
        return *this;
    }
    // Writes a name the same way as a record, as a length word and then its characters, with no
    // terminator.
    Dat& Name(const std::string& name) {
        Word(static_cast<uint32_t>(name.size()));
        bytes += name;
        return *this;
    }
};

// A small net: p (arity 1) holding <3> and 2<-1>, q (arity 0) holding 5
// (or nothing), t with variable x, one class, no tester.
Dat SmallNet(bool qMarked = true) {
    Dat dat;
    // The first word is the offset of the name section. Tracing the layout: the three header words
    // end at 12, the three records end at 19, 25 and 30, the let-set word ends at 34, the p
    // records end at 40 and 48, and the q record ends at 54. The separator word then ends at 58,
    // so names start at 58, or at 52 without q.
    dat.Word(qMarked ? 58 : 52).Word(0xFFFFFFFF).Word(1);
    dat.Record({0x03, 0x02, 0x01});  // 2 places: arities 1, 0
    dat.Record({0x02, 0x02});        // 1 transition of 1 variable
    dat.Record({0x01});              // no fd variable
    dat.Word(0);                     // no let set
    dat.Record({0x01, 0x04});              // p <3>
    dat.Record({0x01, 0x11, 0x82, 0x01});  // p 2<-1>
    if (qMarked)
        dat.Record({0x02, 0x05});  // q 5
    // This separator closes the marking section. The names follow it and begin at the offset
    // stored in word 0.
    dat.Word(0xFFFFFFFF);
    dat.Name("t").Name("x").Word(0).Name("p").Name("q");
    return dat;
}

// Opens the table file, reads word 0 and the tables.
BINARYFILE OpenTables(const std::string& name, int withRanges, uint32_t* word0 = nullptr) {
    // The four header bytes are read by hand before the tables. InsReadTables is then called with
    // the file positioned just past word 0.
    BINARYFILE file = OpenRead(name.c_str(), TRUE);
    unsigned char head[4];
    ReadBytes(head, 4, file);
    if (word0 != nullptr)
        *word0 = static_cast<uint32_t>(head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24);
    InsReadTables(file, withRanges);
    return file;
}

// Captures whatever the printer writes as a string through a POSIX memory stream. The stream must
// be closed before text and size hold the final contents, and the buffer is freed afterwards.
std::string Printed(const std::function<void(FILE*)>& print) {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    print(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Builds a tuple whose arity is the vector's size. An empty vector gives an arity-0 tuple.
TUPLE* MakeTuple(const std::vector<DOMAIN>& values) {
    TUPLE* tuple = TupCons(static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        tuple->_array[i] = values[i];
    return tuple;
}

// The decoded form of a place key: place, arity, values.
struct PlaceKey {
    uint32_t place;
    std::vector<DOMAIN> values;
    // Orders by place, then by arity, then lexicographically by value. This is the order that the
    // encoded place keys are expected to compare in.
    bool operator<(const PlaceKey& other) const {
        if (place != other.place)
            return place < other.place;
        if (values.size() != other.values.size())
            return values.size() < other.values.size();
        return values < other.values;
    }
};

// Maps a pair of strict comparisons to -1, 1 or 0. This matches the sign convention checked for
// BTupComp and InsComp.
int Sign(bool less, bool greater) { return less ? -1 : greater ? 1 : 0; }

}  // namespace

TEST(Inst, HandBuiltTableFileReadsBack) {
    TempDir dir;
    std::string name = dir.file("net.dat");
    write_file(name, SmallNet().bytes);
    // The readers OR flags into _onTheFly, so it is cleared before each read to make the expected
    // value exact.
    _onTheFly = 0;
    uint32_t word0 = 0;
    BINARYFILE file = OpenTables(name, TRUE, &word0);
    EXPECT_EQ(word0, 58u);
    EXPECT_EQ(_magNofPlaces, 2u);
    EXPECT_EQ(_magProfile[0], 1u);
    EXPECT_EQ(_magProfile[1], 0u);
    EXPECT_EQ(_ingNofTrans, 1u);
    EXPECT_EQ(_ingNofVars[0], 1u);
    EXPECT_EQ(_ingNofFd[0], 0u);
    EXPECT_EQ(_ingNofClasses, 1u);
    EXPECT_EQ(_monPlInd, 0xFFFFFFFFu);
    EXPECT_EQ(_ingRanges[0], nullptr);
    EXPECT_EQ(_onTheFly, 0u);
    // The marking section begins right after the let-set word, at byte 34 as traced in SmallNet.
    EXPECT_EQ(insMarkingOffset, 34u);

    STATE* state = InsReadMarking(file);
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    int length = StaEncode(state, &buffer, &size);
    // One extra byte is printed beyond the returned length, which shows the encoding ends in a
    // zero byte that the length does not count.
    EXPECT_EQ(Hex(buffer, static_cast<size_t>(length) + 1), "04 11 82 01 81 05 81 00");
    EXPECT_EQ(size, 7u + 3 + 1);  // grown from 0 by the rule length + length / 2 + 1
    TUPLE* wide = MakeTuple({3, 4});
    // Encodes an arity-2 tuple for place 0, whose profile arity is 1. The key must still carry the
    // values.
    length = TupEncode(0, wide, &buffer, &size);
    EXPECT_EQ(Hex(buffer, static_cast<size_t>(length) + 1), "01 83 03 04 05 00");
    EXPECT_EQ(size, 11u);  // room enough: unchanged

    // Names, in both text forms.
    _vos = 1;
    // Names are read from the offset stored in word 0. The zone names are read first because
    // GetPlaNames continues from where GetZelNames stopped.
    SeekAbs(file, word0);
    GetZelNames(file);
    GetPlaNames(file);
    DOMAIN x = 3;
    InsEncode(0, 0, &x, &buffer, &size);
    // The last argument selects between the two text forms. With 1, the dotted quoted form is
    // followed by 0@0; with 0, the fields are joined with $.
    EXPECT_EQ(Printed([&](FILE* s) { InsOutput(7, buffer, s, 1); }), "7\"t.x.3\"0@0\n");
    EXPECT_EQ(Printed([&](FILE* s) { InsOutput(7, buffer, s, 0); }), "7 t$x$3\n");
    TUPLE* three = MakeTuple({3});
    TupEncode(0, three, &buffer, &size);
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 1); }), "p.3");
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 0); }), "p <.3.>");
    TUPLE* none = MakeTuple({});
    TupEncode(1, none, &buffer, &size);
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 0); }), "q");
    // q's profile arity is 0, so a 3 in the key shows that the printed form follows the key's own
    // arity.
    TupEncode(1, three, &buffer, &size);  // an arity other than the profile's
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 1); }), "q.3");
    // Both releases may run, in either order, without freeing twice.
    DelZelNames(1);
    DelPlaNames();
    DelZelNames(1);

    // Without ZEL and VOS output the place names are read alone.
    _vos = 0;
    // With _vos cleared, GetPlaNames is called alone at the name offset, and the output still
    // resolves p.
    SeekAbs(file, word0);
    GetPlaNames(file);
    TupEncode(0, three, &buffer, &size);
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 1); }), "p.3");
    DelPlaNames();
    DelZelNames(0);

    // A second reader seeks to the marking section again.
    SeekAbs(file, insMarkingOffset);
    STATE* again = InsReadMarking(file);
    EXPECT_TRUE(MarEqual(again[0], state[0]));
    EXPECT_TRUE(MarEqual(again[1], state[1]));
    StaDiscard(again);
    StaDiscard(state);
    TupDiscard(wide);
    TupDiscard(three);
    TupDiscard(none);
    Deallocate(buffer);
    OwnClose(file);
}

namespace {

// The small net compiled by tulc, when tulc is built; the table file's bytes
// or "" without tulc.
std::string CompiledSmallNet(const std::string& qClause) {
    // The tulc binary is looked up in the build tree. If it is not executable, the empty result
    // makes the callers skip.
    std::string tulc = std::string(VOS_BIN_DIR) + "/tulc";
    if (access(tulc.c_str(), X_OK) != 0)
        return "";
    TempDir dir;
    // The x.src directory is created beside the net before tulc runs.
    mkdir(dir.file("x.src").c_str(), 0777);
    write_file(dir.file("x.net"), "#place p mk(<.3.> + 2<.0-1.>)\n#place q" + qClause +
                                      "\n#trans t\nin{p:<.x.>;}\nout{p:<.x.>;}\n#endtr\n");
    // tulc runs inside the temporary directory with its module path set and leak detection turned
    // off, so only its output file matters.
    testsupport::run("cd " + testsupport::shell_quote(dir.path()) + " && TULMPATH=" +
                     testsupport::shell_quote(TULM_SOURCE_PATH) + " ASAN_OPTIONS=detect_leaks=0 " +
                     testsupport::shell_quote(tulc) + " x");
    return read_file(dir.file("x.dat"));
}

}  // namespace

TEST(Inst, TulcWritesTheHandBuiltBytes) {
    std::string compiled = CompiledSmallNet("");
    if (compiled.empty())
        GTEST_SKIP() << "tulc is not built";
    // Without a q marking, tulc must produce exactly SmallNet(false), including the name offset
    // 52.
    EXPECT_EQ(compiled, SmallNet(false).bytes);
}

// A place of arity 0 marked with five tokens: the count alone.
TEST(Inst, TulcWritesTheArityZeroMarking) {
    std::string compiled = CompiledSmallNet(" mk(5<. .>)");
    if (compiled.empty())
        GTEST_SKIP() << "tulc is not built";
    // A five-token marking on an arity-0 place must come out as the q record in SmallNet(true),
    // whose name offset is 58.
    EXPECT_EQ(compiled, SmallNet(true).bytes);
}

TEST(Inst, KeysAndStatesAgreeWithTheirDecodedForms) {
    // A fixed seed keeps the 60 random nets the same on every run.
    std::mt19937 random(31);
    const DOMAIN samples[] = {0, 1, 15, 16, 127, 300, 0x7FFFFFFF, 0x80000000, 0xFFFFFF00, 0xFFFFFEFF, 0xFFFFFFFF};
    // Values cluster at small numbers, around 16, 127 and 300, and at the top and middle of the
    // 32-bit range. Each is nudged upward by 0 to 2 so the values straddle those points.
    auto value = [&] { return samples[random() % 11] + static_cast<DOMAIN>(random() % 3); };
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    for (int round = 0; round < 60; ++round) {
        uint32_t places = 1 + random() % 5;
        uint32_t transitions = 1 + random() % 4;
        InsAlloc(places, transitions);
        _ingNofClasses = 1 + random() % 3;
        for (uint32_t p = 0; p < places; ++p)
            _magProfile[p] = random() % 3;
        for (uint32_t t = 0; t < transitions; ++t) {
            _ingNofVars[t] = random() % 4;
            // The fd count may range from 0 up to the transition's variable count. A transition
            // without variables always gets 0.
            _ingNofFd[t] = _ingNofVars[t] == 0 ? 0 : random() % (_ingNofVars[t] + 1);
        }
        // A random state; some entries of another arity than the profile.
        STATE* state = static_cast<STATE*>(Etacolla(places * sizeof(STATE)));
        for (uint32_t p = 0; p < places; ++p) {
            state[p] = LstCreate(&multupTools);
            for (int k = static_cast<int>(random() % 5); k > 0; --k) {
                // About one entry in four uses a random arity from 0 to 2 instead of the place's
                // profile arity. This exercises keys whose arity differs from the profile.
                uint32_t arity = random() % 4 == 0 ? random() % 3 : _magProfile[p];
                std::vector<DOMAIN> values(arity);
                for (DOMAIN& v : values)
                    v = value();
                uint32_t counts[] = {1, 2, 3, 129, 0xFFFFFFFF};
                TUPLE* tuple = MakeTuple(values);
                // A tuple that is already present is discarded rather than inserted, so each
                // marking lists every tuple at most once.
                bool present = false;
                for (LISTNODE* cell = state[p]->_first; cell != nullptr; cell = cell->_next)
                    present = present || TupCompare(static_cast<MULTUP*>(cell->_node)->_tuple, tuple) == 0;
                if (present)
                    TupDiscard(tuple);
                else
                    MarInsert(state[p], MultupCons(counts[random() % 5], tuple));
            }
        }
        // The buffer is grown only when it is too small. The growth rule length + length / 2 + 1
        // is checked only in rounds where the old size did not exceed the length.
        unsigned before = size;
        int length = StaEncode(state, &buffer, &size);
        ASSERT_EQ(std::strlen(reinterpret_cast<char*>(buffer)), static_cast<size_t>(length));
        if (before <= static_cast<unsigned>(length)) {
            ASSERT_EQ(size, static_cast<unsigned>(length + length / 2 + 1));
        }
        STATE* decoded = static_cast<STATE*>(Etacolla(places * sizeof(STATE)));
        // StaDecode must rebuild every place's marking from the single encoded string, including
        // the counts up to 0xFFFFFFFF.
        StaDecode(buffer, decoded);
        for (uint32_t p = 0; p < places; ++p)
            ASSERT_TRUE(MarEqual(decoded[p], state[p]));
        StaDiscard(decoded);

        // Place keys: round trip and the order of their decoded forms.
        std::vector<std::pair<std::vector<unsigned char>, PlaceKey>> keys;
        for (uint32_t p = 0; p < places; ++p)
            for (LISTNODE* cell = state[p]->_first; cell != nullptr; cell = cell->_next) {
                TUPLE* tuple = static_cast<MULTUP*>(cell->_node)->_tuple;
                // The buffer is reused for every key. strlen equal to the length shows that no
                // zero byte appears inside a key.
                length = TupEncode(static_cast<int>(p), tuple, &buffer, &size);
                ASSERT_EQ(std::strlen(reinterpret_cast<char*>(buffer)), static_cast<size_t>(length));
                TUPLE back;
                unsigned place = 99;
                // TupDecode allocates back._array, which is freed right after the comparison.
                TupDecode(&place, buffer, &back);
                ASSERT_EQ(place, p);
                ASSERT_EQ(TupCompare(&back, tuple), 0);
                Deallocate(back._array);
                keys.emplace_back(std::vector<unsigned char>(buffer, buffer + length + 1),
                                  PlaceKey{p, std::vector<DOMAIN>(tuple->_array, tuple->_array + tuple->_arity)});
            }
        // Every pair of keys is compared, including each key with itself, so BTupComp must return
        // 0 for identical keys.
        for (auto& [a, ka] : keys)
            for (auto& [b, kb] : keys)
                ASSERT_EQ(BTupComp(a.data(), b.data()), Sign(ka < kb, kb < ka));

        // Transition-instance keys.
        std::vector<std::pair<std::vector<unsigned char>, std::vector<DOMAIN>>> instances;
        for (int k = 0; k < 12; ++k) {
            uint32_t tr = random() % transitions;
            unsigned cls = _ingNofClasses > 1 ? random() % _ingNofClasses : 0;
            std::vector<DOMAIN> values(_ingNofVars[tr]);
            for (DOMAIN& v : values)
                v = random() % 3 == 0 ? 1 : value();
            length = InsEncode(static_cast<int>(tr), cls, values.data(), &buffer, &size);
            unsigned backTr = 99, backClass = 99;
            DOMAIN* back = InsDecode(&backTr, &backClass, buffer);
            ASSERT_EQ(backTr, tr);
            ASSERT_EQ(backClass, cls);
            ASSERT_EQ(std::vector<DOMAIN>(back, back + values.size()), values);
            Deallocate(back);
            // The transition index is prepended so that vector order means ordering by transition
            // first, then by values. Keys of different transitions then differ at the first
            // element.
            std::vector<DOMAIN> full = values;
            full.insert(full.begin(), tr);
            instances.emplace_back(std::vector<unsigned char>(buffer, buffer + length + 1), full);
        }
        for (auto& [a, va] : instances)
            for (auto& [b, vb] : instances) {
                ASSERT_EQ(InsComp(a.data(), b.data()), Sign(va < vb, vb < va));
                // FdEqual is expected to hold when both transitions have the same fd count and
                // their first fd values match, even if the transitions themselves differ.
                uint32_t fa = _ingNofFd[va[0]], fb = _ingNofFd[vb[0]];
                bool fdEqual = fa == fb && std::equal(va.begin() + 1, va.begin() + 1 + fa, vb.begin() + 1);
                ASSERT_EQ(FdEqual(a.data(), b.data()), fdEqual);
            }
        StaDiscard(state);
    }
    Deallocate(buffer);
}

namespace {

// Each entry records the first two values that TravRange placed in visitValues when it called
// Visit.
std::vector<std::vector<DOMAIN>> visits;
DOMAIN visitValues[3];

// Visit copies only two values, matching the arity 2 passed to TravRange in the test. visitValues
// has room for three.
void Visit() { visits.emplace_back(visitValues, visitValues + 2); }

// Two transitions: u with a let set of pairs over (a, b), and v with none;
// a tester place and a Büchi automaton of two states.
Dat LetAndTesterNet() {
    Dat dat;
    // Word 0 is 0 here because this net's names are never read.
    dat.Word(0).Word(1).Word(3);                // tester place 1, three classes
    dat.Record({0x03, 0x02, 0x02});             // p arity 1, tester arity 1
    dat.Record({0x03, 0x03, 0x01});             // u 2 variables, v none
    dat.Record({0x02, 0x01});                   // u 1 fd variable
    dat.Record({0x02, 0x11}).Record({0x01, 0x03}).Record({0x01, 0x02}).Record({0x01, 0x03});
    dat.Word(0);                                 // u: {(1,-1), (0,2), (0,1)} and a duplicate
    dat.Word(0);                                 // v: none
    dat.Record({0x02, 0x04});                   // tester <3>
    dat.Word(0xFFFFFFFF);
    dat.Record({0x11, 0x03});                    // tester value -1: deadlock
    dat.Record({0x03, 0x06});                    // value 2: reject, livelock
    dat.Word(0xFFFFFFFF);
    dat.Word(3);                                 // two states
    dat.Record({0x03, 0x02, 0x03});             // state 1 -> 1, 2
    dat.Record({0x02, 0x02});                    // state 2 -> 1
    dat.Record({0x02, 0x03});                    // initial: 2
    // These two words are expected back unchanged in _z_[0] and _z_[1].
    dat.Word(0x9).Word(0x6);                    // label words
    return dat;
}

}  // namespace

TEST(Inst, LetSetsTesterAndBuchiParts) {
    TempDir dir;
    std::string name = dir.file("let.dat");
    write_file(name, LetAndTesterNet().bytes);
    _onTheFly = 0;
    BINARYFILE file = OpenTables(name, TRUE);
    // Only transition u has a let set. Its four pairs collapse to three entries because the
    // duplicate is dropped.
    ASSERT_NE(_ingRanges[0], nullptr);
    EXPECT_EQ(_ingRanges[0]->elCount, 3u);
    EXPECT_EQ(_ingRanges[1], nullptr);
    EXPECT_EQ(_onTheFly, 1u);
    unsigned long markingAt = insMarkingOffset;

    unsigned char* buffer = nullptr;
    unsigned size = 0;
    DOMAIN in[] = {0, 2};
    DOMAIN out[] = {2, 0};
    // A pair is found only if it is in the set. The reversed pair (2, 0) is not.
    EXPECT_EQ(InRange(0, 2, in, &buffer, &size), 1);
    EXPECT_EQ(InRange(0, 2, out, &buffer, &size), 0);
    visits.clear();
    // TravRange writes each member into visitValues and calls Visit once per member.
    TravRange(0, 2, visitValues, Visit);
    // The set's order: the encoded strings bytewise.
    EXPECT_EQ(visits, (std::vector<std::vector<DOMAIN>>{{0, 1}, {0, 2}, {1, 0xFFFFFFFF}}));

    STATE* state = InsReadMarking(file);
    // Reading the marking of a net with a tester place and a Büchi part sets further flags on top
    // of the 1 from the tables.
    EXPECT_EQ(_onTheFly, 1u | 4u | 2u | 8u | 128u);
    ASSERT_NE(monitors, nullptr);
    EXPECT_EQ(monitors->elCount, 2u);
    unsigned long minusOne = 0xFFFFFFFF, two = 2;
    // Monitors are keyed by tester value. The two tester records give the values -1 and 2.
    EXPECT_EQ(static_cast<MON*>(BalTrElement(monitors, &minusOne))->flag, 2u);
    EXPECT_EQ(static_cast<MON*>(BalTrElement(monitors, &two))->flag, 5u);
    EXPECT_EQ(std::vector<DOMAIN>(_x_[0], _x_[0] + 3), (std::vector<DOMAIN>{1, 2, 0}));
    EXPECT_EQ(std::vector<DOMAIN>(_x_[1], _x_[1] + 2), (std::vector<DOMAIN>{1, 0}));
    EXPECT_EQ(std::vector<DOMAIN>(_x_[2], _x_[2] + 2), (std::vector<DOMAIN>{2, 0}));
    EXPECT_EQ(_z_[0], 9u);
    EXPECT_EQ(_z_[1], 6u);
    StaDiscard(state);
    OwnClose(file);

    // Read again without the let sets: the file still stands at the
    // marking section.
    file = OpenTables(name, FALSE);
    EXPECT_EQ(_ingRanges[0], nullptr);
    EXPECT_EQ(insMarkingOffset, markingAt);
    StaDiscard(InsReadMarking(file));
    OwnClose(file);
    Deallocate(buffer);

    // Internal errors of the let sets.
    struct Case {
        std::function<void()> body;
        std::string message;
    };
    // Each body runs in a child process and must abort with exactly the given message.
    std::vector<Case> cases = {
        {[&] { InRange(1, 1, in, &buffer, &size); }, "\nInRange: internal error\n"},
        {[&] { InRange(0, 0, in, &buffer, &size); }, "\nInRange: internal error\n"},
        {[&] { TravRange(1, 2, visitValues, Visit); }, "\nTravRange: internal error\n"},
        {[&] {
             OpenTables(name, TRUE);
             // TravRange is called with arity 1 on a set of pairs, so it must stop before writing
             // the second value.
             DOMAIN one[1];  // nothing may be written past it
             TravRange(0, 1, one, Visit);
         },
         "\nVisComb: nVisComb == 1, a - aVisComb == 2\n"},
    };
    for (const Case& c : cases) {
        // RunChild reports the child's signal, exit code, stdout and stderr separately.
        auto run = RunChild(c.body);
        EXPECT_EQ(run.signal, SIGABRT);
        EXPECT_EQ(run.out, "\n");
        EXPECT_EQ(run.err, c.message);
    }
}

TEST(Inst, NamesEnumerationsAndClasses) {
    TempDir dir;
    std::string name = dir.file("names.dat");
    Dat dat;
    dat.Word(0).Word(0xFFFFFFFF).Word(2);
    dat.Record({0x02, 0x03});        // one place of arity 2
    dat.Record({0x02, 0x04});        // one transition of 3 variables
    dat.Record({0x01});
    dat.Word(0);
    dat.Word(0xFFFFFFFF);
    // The name section starts here, and this offset is passed to SeekAbs, since word 0 of this
    // file is 0.
    uint32_t names = static_cast<uint32_t>(dat.bytes.size());
    dat.Name("send").Name("z").Name("a").Name("m");
    dat.Word(2).Name("red").Name("green");
    dat.Name("fast");
    dat.Name("chan");
    write_file(name, dat.bytes);
    _onTheFly = 0;
    BINARYFILE file = OpenTables(name, TRUE);
    StaDiscard(InsReadMarking(file));
    _zel = 1;
    SeekAbs(file, names);
    GetZelNames(file);
    GetPlaNames(file);
    _zel = 0;
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    // z = red (enumeration 0 is -1), a = 5, m = green.
    DOMAIN values[] = {0xFFFFFFFF, 5, 0xFFFFFFFE};
    InsEncode(0, 1, values, &buffer, &size);
    // The variables come out in name order a, m, z rather than the stored order z, a, m. Class 1
    // prints with its name, fast.
    EXPECT_EQ(Printed([&](FILE* s) { InsOutput(12, buffer, s, 0); }), "12 send$a$5$m$green$z$red$prec$fast\n");
    InsEncode(0, 0, values, &buffer, &size);
    EXPECT_EQ(Printed([&](FILE* s) { InsOutput(1, buffer, s, 1); }), "1\"send.a.5.m.green.z.red.prec.0\"0@0\n");
    TUPLE* tuple = MakeTuple({0xFFFFFFFE, 0xFFFFFFFD});
    TupEncode(0, tuple, &buffer, &size);
    // 0xFFFFFFFD has no enumerant in a two-name enumeration, so it prints as a plain unsigned
    // number.
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 0); }), "chan <.green, 4294967293.>");
    EXPECT_EQ(Printed([&](FILE* s) { PlKeyOut(buffer, s, 1); }), "chan.green.4294967293");
    TupDiscard(tuple);
    Deallocate(buffer);
    DelPlaNames();
    DelZelNames(1);
    OwnClose(file);
}

TEST(Inst, MalformedTableFilesStopWithAMessage) {
    // Each case mutates the small net's bytes.
    struct Case {
        const char* what;
        std::function<void(std::string&)> mutate;
        const char* reader;
        bool marking;  // fails in InsReadMarking
    };
    // Overwrites a little-endian word in place, mirroring Dat::Word, at an offset traced in
    // SmallNet.
    auto setWord = [](std::string& b, size_t at, uint32_t w) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<char>((w >> (8 * i)) & 0xFF);
    };
    // Offsets refer to the SmallNet layout: 4 and 8 are the tester and class words, 12 to 18 is
    // the place record, 29 is the fd byte, and 30 is the let-set word. 34 starts p's first marking
    // record, whose index byte is at 38, and 48 starts q's record.
    std::vector<Case> cases = {
        {"place profile", [&](std::string& b) { setWord(b, 12, 0xFFFFFFFF); }, "InsReadTables", false},
        {"place profile", [](std::string& b) { b[16] = 0x05; }, "InsReadTables", false},
        {"place profile", [](std::string& b) { b[17] = static_cast<char>(0x84); }, "InsReadTables", false},
        {"tester place", [&](std::string& b) { setWord(b, 4, 2); }, "InsReadTables", false},
        {"class count", [&](std::string& b) { setWord(b, 8, 0); }, "InsReadTables", false},
        // More class names than the rest of the file can hold.
        {"class count", [&](std::string& b) { setWord(b, 8, 0x00800001); }, "InsReadTables", false},
        {"fd count", [](std::string& b) { b[29] = 0x03; }, "InsReadTables", false},
        {"let set", [](std::string& b) { b.resize(31); }, "InsReadTables", false},
        {"place index", [](std::string& b) { b[38] = 0x03; }, "InsReadMarking", true},
        {"initial marking record", [&](std::string& b) { setWord(b, 34, 3); b.insert(40, 1, '\x01'); },
         "InsReadMarking", true},
        {"count", [&](std::string& b) { b.replace(53, 1, std::string("\x87\x80\x80\x80\x80\x10", 6)); setWord(b, 48, 7); },
         "InsReadMarking", true},
        {"initial marking out of order", [](std::string& b) { b[39] = 0x11; }, "InsReadMarking", true},
        {"initial marking", [](std::string& b) { b.resize(56); }, "InsReadMarking", true},
    };
    // Each case gets a fresh directory and an unmodified copy of SmallNet before its mutation.
    for (const Case& c : cases) {
        TempDir dir;
        std::string name = dir.file("bad.dat");
        std::string bytes = SmallNet().bytes;
        c.mutate(bytes);
        write_file(name, bytes);
        // The read runs in a child because a malformed file ends the process rather than
        // returning.
        auto run = RunChild([&] {
            _onTheFly = 0;
            BINARYFILE file = OpenTables(name, TRUE);
            if (c.marking)
                InsReadMarking(file);
        });
        // The exit code must be INS_EXIT_MALFORMED, and stderr must name both the reader that
        // failed and the part of the file that was wrong.
        EXPECT_TRUE(run.exited && run.code == INS_EXIT_MALFORMED) << c.what;
        EXPECT_EQ(run.err, std::string("\n") + c.reader + ": malformed table file: " + c.what + "\n");
    }

    // A Büchi state outside the automaton.
    TempDir dir;
    std::string name = dir.file("buchi.dat");
    std::string bytes = LetAndTesterNet().bytes;
    // The search finds the first Büchi record by its length word 3 followed by its content 03 02
    // 03.
    size_t at = bytes.find(std::string("\x03\x00\x00\x00\x03\x02\x03", 7));
    ASSERT_NE(at, std::string::npos);
    // Byte at + 6 is the record's last content byte. It is changed to 0x04, a state the automaton
    // does not have.
    bytes[at + 6] = 0x04;
    write_file(name, bytes);
    auto run = RunChild([&] {
        _onTheFly = 0;
        InsReadMarking(OpenTables(name, TRUE));
    });
    EXPECT_TRUE(run.exited && run.code == INS_EXIT_MALFORMED);
    EXPECT_EQ(run.err, "\nInsReadMarking: malformed table file: Buchi state\n");
}

TEST(Inst, ProgressDots) {
    auto run = RunChild([] {
        // 259 calls must print exactly 25 dots, so dots do not come one per call. The run must
        // also end the line.
        for (int i = 0; i < 259; ++i)
            DotOutput();
    });
    EXPECT_EQ(run.out, std::string(25, '.') + "\n");
}
