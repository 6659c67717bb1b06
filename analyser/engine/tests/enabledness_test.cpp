// The enabledness kept from one pass to the next and the decoding that
// writes only the counts that differ: after any mix of firings, their undos
// (at once or later), encodings and decodings, a pass enables exactly the
// transitions whose arcs allow them, and the automaton state read from a
// node's contents is the one a decoding finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode.h"
#include "inst.h"
#include "internal.h"
#include "plainnet.h"

namespace {

// Contents naming the given counts (slot = index), NUL-terminated.
std::string Contents(const std::vector<unsigned long>& counts) {
    std::string s;
    unsigned char code[8];
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        s.append(reinterpret_cast<char*>(code), NumPut(static_cast<uint32_t>(i), code) - code);
        if (counts[i] > 1) {
            s.push_back(static_cast<char>(NUM_COUNT));
            s.append(reinterpret_cast<char*>(code), NumPut(static_cast<uint32_t>(counts[i] - 2), code) - code);
        }
    }
    return s;
}

class EngineEnabledness : public ::testing::TestWithParam<int> {};

TEST_P(EngineEnabledness, PassAfterFiringsUndosAndDecodingsIsAFullPass) {
    std::mt19937 rng(static_cast<unsigned>(GetParam()));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Enough places that a pass follows the log rather than walking them.
    const int places = 40 + pick(60), transitions = 30 + pick(60);
    InsAlloc(static_cast<unsigned>(places), static_cast<unsigned>(transitions));
    PtLTSInit();
    TUPLE* empty = TupCons(0);
    std::vector<PLC*> plc(places);
    for (int p = 0; p < places; ++p) {
        TupEncode(p, empty, &_engBuffer, &_engBfSize);
        plc[p] = GetPlc(_engBuffer);
        if (pick(10) == 0)
            plc[p]->_flag |= PLC_INFINITE;  // a tester place
    }
    for (int t = 0; t < transitions; ++t) {
        InsEncode(t, 0, nullptr, &_engBuffer, &_engBfSize);
        TRN* trn = GetTrn(0, _engBuffer, &_new);
        for (int k = 1 + pick(3); k > 0; --k)
            PutInArc(trn, 1 + pick(2), static_cast<unsigned>(pick(places)), empty);
        for (int k = pick(4); k > 0; --k)
            PutOutArc(trn, 1 + pick(3), static_cast<unsigned>(pick(places)), empty);
        TrnReform(trn);
    }
    TupDiscard(empty);
    PlcFill();
    TrnFill();
    ASSERT_EQ(_tblPlc->ptrCount, static_cast<unsigned long>(places));
    auto slot = [&](unsigned long i) { return static_cast<PLC*>(RadixGet(_tblPlc, i)); };
    auto trnAt = [&](unsigned long i) { return static_cast<TRN*>(RadixGet(_tblTrn[0], i)); };
    auto randomContents = [&] {
        std::vector<unsigned long> counts(places, 0);
        for (auto& c : counts)
            c = pick(3) == 0 ? static_cast<unsigned long>(pick(4)) : 0;
        return Contents(counts);
    };
    std::vector<const TRN*> undo;  // fired and not undone yet
    for (int step = 0; step < 3000; ++step) {
        switch (pick(6)) {
        case 0: {  // a node decoded
            std::string contents = randomContents();
            PLC* fly = engine::FlyPlaceOf(reinterpret_cast<const unsigned char*>(contents.c_str()));
            PlcDecode(reinterpret_cast<unsigned char*>(contents.data()));
            EXPECT_EQ(fly, _ptFlyPlc) << "step " << step;
            undo.clear();
            break;
        }
        case 1:
        case 2: {  // an enabled transition fired
            std::vector<TRN*> enabled;
            for (unsigned long i = 0; i < _tblTrn[0]->ptrCount; ++i)
                if (TrnChkEnbl(trnAt(i)))
                    enabled.push_back(trnAt(i));
            if (enabled.empty())
                break;
            TRN* trn = enabled[pick(static_cast<int>(enabled.size()))];
            engine::Fire(trn);
            undo.push_back(trn);
            break;
        }
        case 3:  // the last firing undone
            if (!undo.empty()) {
                engine::Unfire(undo.back());
                undo.pop_back();
            }
            break;
        case 4:  // the marking encoded
            PlcEncode(_tblPlc, &_engBuffer, &_engBfSize);
            break;
        default: {  // a pass
            FndEnbl();
            unsigned long count = 0;
            for (unsigned long i = 0; i < _tblTrn[0]->ptrCount; ++i) {
                TRN* trn = trnAt(i);
                const bool allowed = TrnChkEnbl(trn) != 0;
                EXPECT_EQ((trn->_flag & TRN_ENABLED) != 0, allowed) << "step " << step << " transition " << i;
                count += allowed ? 1 : 0;
            }
            EXPECT_EQ(_ptECnt, count) << "step " << step;
            break;
        }
        }
    }
    // The counts decoded last are the contents' counts.
    std::vector<unsigned long> counts(places, 0);
    for (auto& c : counts)
        c = static_cast<unsigned long>(pick(5));
    std::string contents = Contents(counts);
    PlcDecode(reinterpret_cast<unsigned char*>(contents.data()));
    for (int p = 0; p < places; ++p)
        EXPECT_EQ(slot(static_cast<unsigned long>(p))->_count, counts[p]) << "place " << p;
    PtRelease();
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineEnabledness, ::testing::Range(0, 8));

}  // namespace
