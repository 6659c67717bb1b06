/*
 * Converts a place/transition net between test forms and the engine. A Net is built from a
 * testsupport::TestNet, written as a binary table file and as a line-per-fact text, and read back
 * from that text. The extern "C" functions take the place of the generated code the engine links
 * against: instances and arcs, class precedence, the automaton-state check and a successor
 * function. Each of them gets its net from Description(), which uses ptnet::current when it is set
 * and otherwise parses the file named by PTNET_ARCS. The successor function handles only places of
 * arity 0.
 */
#include "ptnet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "alloc.h"
#include "mark.h"
#include "encode.h"
#include "inst.h"
#include "plainnet.h"

namespace ptnet {

// When not null, Description() returns this net and never reads PTNET_ARCS.
const Net* current = nullptr;

namespace {

// Appends w as four bytes, lowest first: 0x01020304 gives 04 03 02 01.
void Word(std::string* out, std::uint32_t w) {
    for (int k = 0; k < 4; ++k)
        out->push_back(static_cast<char>((w >> (8 * k)) & 0xFF));
}

// Appends the NumPut code of v, whose byte length is end - bytes; the local buffer holds 8 bytes.
void Num(std::string* out, std::uint32_t v) {
    unsigned char bytes[8];
    unsigned char* end = NumPut(v, bytes);
    out->append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// A length word followed by the bytes themselves, so an empty string is four zero bytes.
void Record(std::string* out, const std::string& bytes) {
    Word(out, static_cast<std::uint32_t>(bytes.size()));
    *out += bytes;
}

}  // namespace

// Each place gets one marking entry (value 0) holding its initial count. Arc weights come from
// pre_w and post_w. A transition past the end of visible is visible: with two flags and three
// transitions, transition 2 is visible.
Net FromTestNet(const testsupport::TestNet& tn, const std::vector<bool>& visible) {
    Net net;
    for (int p = 0; p < tn.places(); ++p) {
        Place place;
        place.name = tn.place_names[p];
        // A zero count leaves the marking empty, so DatBytes writes no record for that place.
        if (tn.m0[p] != 0)
            place.marking.push_back({0, static_cast<unsigned long>(tn.m0[p])});
        net.places.push_back(place);
    }
    for (int t = 0; t < tn.transitions(); ++t) {
        Transition tr;
        tr.name = tn.trans_names[t];
        for (std::size_t i = 0; i < tn.pre[t].size(); ++i)
            tr.in.push_back({tn.pre[t][i], static_cast<unsigned long>(tn.pre_w(t, i))});
        for (std::size_t i = 0; i < tn.post[t].size(); ++i)
            tr.out.push_back({tn.post[t][i], static_cast<unsigned long>(tn.post_w(t, i))});
        tr.visible = static_cast<std::size_t>(t) < visible.size() ? visible[t] : true;
        net.transitions.push_back(tr);
    }
    return net;
}

// In order: the names offset, the tester, the class count, the profile, vars and fd records, a
// zero word per transition, and marking records ended by all ones. The tester and automaton
// section follows only when the tester is at least 0, and the names come last.
std::string DatBytes(const Net& net) {
    std::string file;
    Word(&file, 0);  // patched below
    // A negative tester is stored as all ones.
    Word(&file, net.tester >= 0 ? static_cast<std::uint32_t>(net.tester) : 0xFFFFFFFFu);
    Word(&file, net.classes);
    std::string profile;
    // Profile record: the place count, then each place's arity in place order.
    Num(&profile, static_cast<std::uint32_t>(net.places.size()));
    for (const Place& p : net.places)
        Num(&profile, p.arity);
    Record(&file, profile);
    std::string vars, fd;
    Num(&vars, static_cast<std::uint32_t>(net.transitions.size()));
    for (std::size_t t = 0; t < net.transitions.size(); ++t) {
        Num(&vars, 0);
        Num(&fd, 0);
    }
    Record(&file, vars);
    Record(&file, fd);
    for (std::size_t t = 0; t < net.transitions.size(); ++t)
        Word(&file, 0);
    for (std::size_t i = 0; i < net.places.size(); ++i) {
        const Place& p = net.places[i];
        // Sorted by the value read as unsigned, so -1 comes after 7.
        std::vector<std::pair<std::int32_t, unsigned long>> entries = p.marking;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return static_cast<std::uint32_t>(a.first) < static_cast<std::uint32_t>(b.first);
        });
        for (const auto& [value, count] : entries) {
            std::string rec;
            Num(&rec, static_cast<std::uint32_t>(i));
            // Arity 0 stores count - 1 (5 tokens give Num(4)). Otherwise it stores the signed code
            // of the value, plus NUM_COUNT and count - 2 only when the count is not 1: 3 tokens of
            // <.7.> give SgnCode(7), NUM_COUNT, Num(1).
            if (p.arity == 0) {
                Num(&rec, static_cast<std::uint32_t>(count - 1));
            } else {
                Num(&rec, SgnCode(static_cast<DOMAIN>(value)));
                if (count != 1) {
                    rec.push_back(static_cast<char>(NUM_COUNT));
                    Num(&rec, static_cast<std::uint32_t>(count - 2));
                }
            }
            Record(&file, rec);
        }
    }
    Word(&file, 0xFFFFFFFFu);
    if (net.tester >= 0) {
        // Tester values are sorted as unsigned; each record holds a value's signed code and its
        // bits.
        std::vector<std::pair<std::int32_t, unsigned>> values(net.testerBits.begin(), net.testerBits.end());
        std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
            return static_cast<std::uint32_t>(a.first) < static_cast<std::uint32_t>(b.first);
        });
        for (const auto& [value, bits] : values) {
            std::string rec;
            Num(&rec, SgnCode(static_cast<DOMAIN>(value)));
            Num(&rec, bits);
            Record(&file, rec);
        }
        Word(&file, 0xFFFFFFFFu);
        // The state count, then one record per state: its successor count and each successor's
        // signed code.
        Word(&file, static_cast<std::uint32_t>(net.buchi.size()));
        for (const auto& next : net.buchi) {
            std::string rec;
            Num(&rec, static_cast<std::uint32_t>(next.size()));
            for (std::int32_t q : next)
                Num(&rec, SgnCode(static_cast<DOMAIN>(q)));
            Record(&file, rec);
        }
        // One zero word for each state after the first; an empty automaton writes none.
        for (std::size_t k = 1; k < net.buchi.size(); ++k)
            Word(&file, 0);
    }
    // Taken before any name is written, because the first word must point to where the names
    // begin.
    std::uint32_t namesAt = static_cast<std::uint32_t>(file.size());
    for (const Transition& t : net.transitions)
        Record(&file, t.name);
    Word(&file, 0);  // no enumeration constants
    // Names "class1" up to "class(classes-1)"; a class count of 0 or 1 writes none.
    for (unsigned c = 1; c < net.classes; ++c)
        Record(&file, "class" + std::to_string(c));
    for (const Place& p : net.places)
        Record(&file, p.name);
    // Writes the names offset into the first word, lowest byte first.
    for (int k = 0; k < 4; ++k)
        file[k] = static_cast<char>((namesAt >> (8 * k)) & 0xFF);
    return file;
}

// One keyword line per fact. The kind (only when nonzero), value, in and out lines follow their
// own trans line, because FromText attaches them to the last transition read. The tester is
// written even when negative.
std::string ToText(const Net& net) {
    std::ostringstream out;
    out << "classes " << net.classes << "\n";
    for (const auto& [low, high] : net.prec)
        out << "prec " << low << " " << high << "\n";
    for (const Place& p : net.places)
        out << "place " << p.arity << "\n";
    out << "tester " << net.tester << "\n";
    for (std::size_t q = 0; q < net.require.size(); ++q)
        for (const auto& [place, marked] : net.require[q])
            out << "require " << q << " " << place << " " << (marked ? 1 : 0) << "\n";
    for (const Transition& t : net.transitions) {
        out << "trans " << t.cls << " " << (t.visible ? 1 : 0) << "\n";
        if (t.kind != 0)
            out << "kind " << t.kind << "\n";
        for (std::int32_t v : t.values)
            out << "value " << v << "\n";
        for (const Arc& a : t.in)
            out << "in " << a.place << " " << a.weight << " " << a.value << "\n";
        for (const Arc& a : t.out)
            out << "out " << a.place << " " << a.weight << " " << a.value << "\n";
    }
    return out.str();
}

// Reads whitespace-separated words and ignores unknown ones. A number that fails to parse leaves
// the field at its default. kind, value, in and out belong to the most recent trans, so they must
// come after it.
Net FromText(const std::string& text) {
    Net net;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "classes") {
            in >> net.classes;
        } else if (word == "prec") {
            unsigned low = 0, high = 0;
            in >> low >> high;
            net.prec.push_back({low, high});
        } else if (word == "place") {
            Place p;
            in >> p.arity;
            net.places.push_back(p);
        } else if (word == "trans") {
            Transition t;
            int visible = 1;
            in >> t.cls >> visible;
            t.visible = visible != 0;
            net.transitions.push_back(t);
        } else if (word == "tester") {
            in >> net.tester;
        } else if (word == "require") {
            std::size_t q = 0;
            int place = 0, marked = 0;
            in >> q >> place >> marked;
            // The first mention of requirement q creates entries 0 through q: "require 2 ..." on
            // an empty list gives three entries.
            if (net.require.size() <= q)
                net.require.resize(q + 1);
            net.require[q].push_back({place, marked != 0});
        } else if (word == "kind") {
            in >> net.transitions.back().kind;
        } else if (word == "value") {
            std::int32_t v = 0;
            in >> v;
            net.transitions.back().values.push_back(v);
        } else if (word == "in" || word == "out") {
            Arc a{};
            in >> a.place >> a.weight >> a.value;
            (word == "in" ? net.transitions.back().in : net.transitions.back().out).push_back(a);
        }
    }
    return net;
}

// The .dat file is written only when withDat is set. If writing it fails, the .arcs file is not
// attempted. The result is true only when every attempted write succeeds.
bool Write(const Net& net, const std::string& base, bool withDat) {
    return (!withDat || testsupport::write_file(base + ".dat", DatBytes(net))) &&
           testsupport::write_file(base + ".arcs", ToText(net));
}

}  // namespace ptnet

namespace {

// Without ptnet::current, this re-reads and re-parses the PTNET_ARCS file on every call into the
// static net. If the variable is unset, it prints a message and calls Exit(6).
const ptnet::Net& Description() {
    static ptnet::Net loaded;
    if (ptnet::current != nullptr)
        return *ptnet::current;
    const char* file = std::getenv("PTNET_ARCS");
    if (file == nullptr) {
        std::fputs("\nPTNET_ARCS names no net description\n", _err);
        Exit(6);
    }
    loaded = ptnet::FromText(testsupport::read_file(file));
    return loaded;
}

// Each arc gets a tuple of its place's arity, but only an arity-1 tuple receives the arc's value.
// The tuple is discarded after PutInArc or PutOutArc.
void AddArcs(TRN* trn, const ptnet::Net& net, const std::vector<ptnet::Arc>& arcs, bool input) {
    for (const ptnet::Arc& a : arcs) {
        TUPLE* tuple = TupCons(net.places[a.place].arity);
        if (tuple->_arity == 1)
            tuple->_array[0] = static_cast<DOMAIN>(a.value);
        if (input)
            PutInArc(trn, a.weight, static_cast<unsigned>(a.place), tuple);
        else
            PutOutArc(trn, a.weight, static_cast<unsigned>(a.place), tuple);
        TupDiscard(tuple);
    }
}

// The precedence pair being applied, set by _CompPrec, because the BalTrApply callback receives
// only the element.
unsigned lowClass = 0, highClass = 0;

// What the generated precedence test of a class does for one of its
// transitions and one higher class.
int Precede(void* element) {
    // Each transition of the low class becomes the low transition. TrnPrec is then run over the
    // high class's transitions, and the low class is marked higher only when Lower(highClass)
    // holds.
    SetLowTrn(static_cast<TRN*>(element));
    SetHiClass(highClass);
    BalTrApply(TrnAvlset(highClass), TrnPrec);
    if (Lower(highClass))
        SetHigher(lowClass);
    return 0;
}

}  // namespace

// Every place of arity 0 gets its instance, so that place i has slot i.
extern "C" void _CompInst(void) {
    // Collects the places named in any requirement, sorted and without duplicates, before they go
    // to PtFormulaReads: requirements {3,1} and {1} give {1, 3}.
    const ptnet::Net& net = Description();
    // What _BuchiOK reads, as compiled code gives it in its shape: the
    // symmetries keep those places.
    std::vector<std::uint32_t> reads;
    for (const auto& require : net.require)
        for (const auto& entry : require)
            reads.push_back(static_cast<std::uint32_t>(entry.first));
    std::sort(reads.begin(), reads.end());
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    PtFormulaReads(reads.data(), static_cast<std::uint32_t>(reads.size()), 1);
    // Arity-0 places use one empty tuple, so their key is just the place index.
    TUPLE* empty = TupCons(0);
    for (std::size_t p = 0; p < net.places.size(); ++p)
        if (net.places[p].arity == 0) {
            TupEncode(static_cast<int>(p), empty, &_engBuffer, &_engBfSize);
            GetPlc(_engBuffer);
        }
    TupDiscard(empty);
    for (std::size_t t = 0; t < net.transitions.size(); ++t) {
        const ptnet::Transition& tr = net.transitions[t];
        std::vector<DOMAIN> values(tr.values.begin(), tr.values.end());
        // The key is made of the transition index, the class and the values, with null when there
        // are no values.
        InsEncode(static_cast<int>(t), tr.cls, values.empty() ? nullptr : values.data(), &_engBuffer, &_engBfSize);
        TRN* trn = GetTrn(tr.cls, _engBuffer, &_new);
        // A key that is already known gives the existing record. Skipping it keeps arcs from being
        // added twice, since repeated arcs to one place merge.
        if (!_new)
            continue;
        if (tr.visible)
            TrnSVisible(trn);
        // Kind 1 marks the transition initial, kind 2 marks it dummy, and any other kind sets
        // neither.
        if (tr.kind == 1)
            TrnSInitial(trn);
        if (tr.kind == 2)
            TrnSDummy(trn);
        AddArcs(trn, net, tr.in, true);
        AddArcs(trn, net, tr.out, false);
        // Runs once all in and out arcs have been put.
        TrnReform(trn);
    }
}

// For each precedence pair, Precede is applied to every transition of the low class.
extern "C" void _CompPrec(void) {
    const ptnet::Net& net = Description();
    for (const auto& [low, high] : net.prec) {
        lowClass = low;
        highClass = high;
        BalTrApply(TrnAvlset(low), Precede);
    }
}

// The requirements of the automaton state that the tester place of
// _evalState holds.
extern "C" BOOL _BuchiOK(void) {
    const ptnet::Net& net = Description();
    // Returns TRUE when there is no tester or the tester place is empty.
    if (net.tester < 0 || LstEmpty(_evalState[net.tester]))
        return TRUE;
    auto* token = static_cast<MULTUP*>(_evalState[net.tester]->_first->_node);
    // The automaton state q is the first tuple value of the tester place's first token.
    // Requirement list q - 1 applies, so q = 2 checks require[1], and values outside 1 to
    // require.size() pass.
    DOMAIN q = token->_tuple->_array[0];
    if (q < 1 || static_cast<std::size_t>(q) > net.require.size())
        return TRUE;
    // A place flagged marked must hold tokens and an unflagged place must be empty; any mismatch
    // gives FALSE.
    for (const auto& [place, marked] : net.require[static_cast<std::size_t>(q) - 1])
        if (LstEmpty(_evalState[place]) == marked)
            return FALSE;
    return TRUE;
}

// The described net comes with the table file: no compiled shape to hold it
// against.
extern "C" const TULMSHAPE* _TulmShape(void) { return nullptr; }

// What the generated successor function does for a net of arity-0 places:
// every enabled transition's successor of _state, stored with its arrow.
extern "C" void _Followers(void) {
    const ptnet::Net& net = Description();
    std::size_t places = net.places.size();
    std::vector<unsigned long> counts(places, 0);
    // Stops with Exit(6) on a place of arity other than 0. Otherwise a place's count is the count
    // of the first token in its list, or 0 when the list is empty.
    for (std::size_t p = 0; p < places; ++p) {
        if (net.places[p].arity != 0) {
            std::fputs("\nThe test's successor function knows places of arity 0 only\n", _err);
            Exit(6);
        }
        if (!LstEmpty(_state[p]))
            counts[p] = static_cast<MULTUP*>(_state[p]->_first->_node)->_count;
    }
    for (std::size_t t = 0; t < net.transitions.size(); ++t) {
        const ptnet::Transition& tr = net.transitions[t];
        std::vector<unsigned long> next = counts;
        bool enabled = true;
        // Works on a copy of the counts, so a disabled transition changes nothing. Once an arc
        // fails, later arcs subtract nothing. Two weight-1 arcs from a place holding 1 token
        // disable the transition.
        for (const ptnet::Arc& a : tr.in) {
            enabled = enabled && next[a.place] >= a.weight;
            next[a.place] -= enabled ? a.weight : 0;
        }
        if (!enabled)
            continue;
        // Outputs are added only after every input has been taken.
        for (const ptnet::Arc& a : tr.out)
            next[a.place] += a.weight;
        // Places with a zero count get an empty list.
        _folState = static_cast<STATE*>(Etacolla(places * sizeof(MARKING*)));
        for (std::size_t p = 0; p < places; ++p) {
            _folState[p] = LstCreate(&multupTools);
            if (next[p] != 0)
                LstInsLast(_folState[p], MultupCons(next[p], TupCons(0)));
        }
        // The state is encoded, then discarded before the node is stored.
        unsigned length = static_cast<unsigned>(StaEncode(_folState, &_engBuffer, &_engBfSize));
        StaDiscard(_folState);
        _folState = nullptr;
        // Stores the successor node. Its arrow key has the transition index and class but no
        // values, and an invisible transition is passed as a true flag.
        _ndAddr = GphPutNode(_graph[0], _engBuffer, length, &_back);
        length = static_cast<unsigned>(InsEncode(static_cast<int>(t), tr.cls, nullptr, &_engBuffer, &_engBfSize));
        _awAddr = GphPutArrow(_graph[0], _engBuffer, length, _awCount, PthEnd(nowPath), _ndAddr, _awFirst, _back,
                              !tr.visible);
        // The first arrow, or every arrow under _freeExpansion, becomes _awFirst and _ndFirst.
        if (_awCount == 0 || _freeExpansion) {
            _awFirst = _awAddr;
            _ndFirst = _ndAddr;
        }
        _awCount++;
    }
}
