/*
 * Builds the binary table file from the global net. TableHeadOf gathers the per-place profile and
 * limits and the per-transition counts. TableBytes lays these out as little-endian words and
 * length-prefixed records, followed by the let sets, the initial marking, the tester part and the
 * names. It puts a placeholder word 0 first and patches it at the end with the offset of the name
 * part, so the names must be written last. WriteTables writes the bytes, retrying partial writes.
 */
#include "tables.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "alloc.h"
#include "diag.h"
#include "fileaux.h"
#include "outfile.h"
#include "net.h"
#include "numcode.h"

namespace tulc {

namespace {

void PutWord(std::string& out, std::uint32_t w) {
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
}

void PutRecord(std::string& out, const std::string& bytes) {
    // An empty string gives just a zero length word.
    PutWord(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// The profile arity of a place; a place that no tuple gave an arity has 0.
std::uint32_t ProfileArity(const PLACE& p) { return p.arity < 0 ? 0u : static_cast<std::uint32_t>(p.arity); }

// A tester value outside the unary limits of the tester place is reported
// and left out.
bool TesterValueOk(std::uint32_t v) {
    // This repeats the #tester-time check, because a tester place declared after #tester had no
    // limits to check against then.
    const PLACE* tp = Net().testerPlace;
    if (!tp) return true;
    if (!tp->low.empty() && tp->low.front().size() == 1 && v < tp->low.front()[0]) {
        ReportError("tester " + tp->name + ": " + std::to_string(v) + " is below low limit " +
                    std::to_string(tp->low.front()[0]));
        return false;
    }
    if (!tp->high.empty() && tp->high.front().size() == 1 && v > tp->high.front()[0]) {
        ReportError("tester " + tp->name + ": " + std::to_string(v) + " is above high limit " +
                    std::to_string(tp->high.front()[0]));
        return false;
    }
    return true;
}

// Writes the state count plus one, then one record per state with its successor count and
// successor numbers. It follows with a record of the start states, then one label word per state.
// Accepting states are not written here.
void BuchiTables(std::string& out) {
    const Automaton& states = Net().buchi;
    PutWord(out, static_cast<std::uint32_t>(states.size()) + 1);
    for (const auto& s : states) {
        std::string r;
        AppendNumber(r, static_cast<std::uint32_t>(s->succ.size()));
        for (const BUCHISTATE* t : s->succ) AppendSigned(r, t->number);
        PutRecord(out, r);
    }
    std::string init;
    std::uint32_t starts = 0;
    // The start states are counted first because the record begins with their count.
    for (const auto& s : states) starts += s->Start() ? 1 : 0;
    AppendNumber(init, starts);
    for (const auto& s : states)
        if (s->Start()) AppendSigned(init, s->number);
    PutRecord(out, init);
    for (const auto& s : states) PutWord(out, s->label);
}

}  // namespace

TableHead TableHeadOf() {
    const auto& net = Net();
    TableHead head;
    if (net.testerPlace)
        for (std::size_t i = 0; i < net.places.size(); ++i)
            if (net.places[i].get() == net.testerPlace) head.tester = static_cast<std::uint32_t>(i);
    head.classes = net.ClassCount();
    for (std::size_t i = 0; i < net.places.size(); ++i) {
        const PLACE& p = *net.places[i];
        head.profile.push_back(ProfileArity(p));
        std::vector<std::size_t> arities;
        // Collects each arity that has a low or a high limit once, skipping arity 0, in ascending
        // order.
        for (const auto* limits : {&p.low, &p.high})
            for (const Tuple& t : *limits)
                if (!t.empty() && std::find(arities.begin(), arities.end(), t.size()) == arities.end())
                    arities.push_back(t.size());
        std::sort(arities.begin(), arities.end());
        for (std::size_t arity : arities) {
            const Tuple* lo = p.LowOf(arity);
            const Tuple* hi = p.HighOf(arity);
            head.limits.push_back(static_cast<std::uint32_t>(i));
            head.limits.push_back(static_cast<std::uint32_t>(arity));
            // A missing bound becomes 0 or 0xFFFFFFFF. Place 2 with only lo(<.4.>) adds 2, 1, 4,
            // 0xFFFFFFFF.
            for (std::size_t k = 0; k < arity; ++k) head.limits.push_back(lo ? (*lo)[k] : 0u);
            for (std::size_t k = 0; k < arity; ++k) head.limits.push_back(hi ? (*hi)[k] : 0xFFFFFFFFu);
        }
    }
    for (const auto& t : net.transitions) {
        std::uint32_t n = static_cast<std::uint32_t>(t->variables.size());
        // The tester-state variables of #verify are not counted.
        if (net.hasVerify) n -= t->kind == TRANSITION::kInitialize ? 1 : 2;
        head.vars.push_back(n);
        head.fds.push_back(t->fdCount);
        std::uint32_t lets = 0;
        for (const auto& v : t->variables)
            if (v->Has(VARIABLE::kLet)) ++lets;
        head.lets.push_back(lets);
    }
    // The tester place of #verify is unary and ranges from 1 to states + 1; with 5 states it adds
    // {tester, 1, 1, 6}.
    if (head.tester != 0xFFFFFFFFu && net.hasVerify) {
        head.buchi = static_cast<std::uint32_t>(net.buchi.size()) + 1;
        // The tester place of #verify holds a state of the automaton, or the
        // state before it starts (states + 1).
        head.limits.insert(head.limits.end(), {head.tester, 1u, 1u, head.buchi});
    }
    return head;
}

std::string TableBytes() {
    const auto& net = Net();
    const TableHead head = TableHeadOf();
    const std::uint32_t tester = head.tester;
    std::string out;
    // Placeholder, patched with the name-part offset after everything else is written.
    PutWord(out, 0);
    PutWord(out, tester);
    PutWord(out, head.classes);
    std::string r;
    AppendNumber(r, static_cast<std::uint32_t>(head.profile.size()));
    for (std::uint32_t arity : head.profile) AppendNumber(r, arity);
    PutRecord(out, r);
    r.clear();
    AppendNumber(r, static_cast<std::uint32_t>(head.vars.size()));
    for (std::uint32_t n : head.vars) AppendNumber(r, n);
    PutRecord(out, r);
    r.clear();
    // Unlike the variable counts, the fd record has no leading count; its length matches the
    // transition count.
    for (std::uint32_t n : head.fds) AppendNumber(r, n);
    PutRecord(out, r);
    for (const auto& t : net.transitions) {
        if (t->letSet)
            for (const auto& entry : *t->letSet) PutRecord(out, entry);
        // A zero word ends each transition's let-set records.
        PutWord(out, 0);
    }
    for (std::size_t i = 0; i < net.places.size(); ++i) {
        const PLACE& p = *net.places[i];
        const std::uint32_t profile = ProfileArity(p);
        for (const auto& e : p.initial.Entries()) {
            r.clear();
            AppendNumber(r, static_cast<std::uint32_t>(i));
            // The arity is marked only when it differs from the place's profile.
            if (e.tuple.size() != profile) {
                r.push_back(static_cast<char>(NUM_ARITY));
                AppendNumber(r, static_cast<std::uint32_t>(e.tuple.size()));
            }
            if (e.tuple.empty()) {
                // An empty tuple stores count - 1, so a single token is 0.
                AppendNumber(r, e.count - 1);
            } else {
                for (std::uint32_t v : e.tuple) AppendSigned(r, v);
                // A count of 1 is left out, and larger counts are stored as count - 2. For profile
                // 1, <.7.> three times gives the index, 7, NUM_COUNT and 1.
                if (e.count != 1) {
                    r.push_back(static_cast<char>(NUM_COUNT));
                    AppendNumber(r, e.count - 2);
                }
            }
            PutRecord(out, r);
        }
    }
    // 0xFFFFFFFF ends the marking; place indices are smaller.
    PutWord(out, 0xFFFFFFFFu);
    if (tester != 0xFFFFFFFFu) {
        for (const auto& [value, bits] : net.testerValues) {
            // Out-of-limit values are reported and left out of the file.
            if (!TesterValueOk(value)) continue;
            r.clear();
            AppendSigned(r, value);
            AppendNumber(r, bits);
            PutRecord(out, r);
        }
        PutWord(out, 0xFFFFFFFFu);
        if (net.hasVerify)
            BuchiTables(out);
        else
            PutWord(out, 0);
    }
    // The name part starts here; this offset is patched into word 0 below.
    const std::uint32_t names = static_cast<std::uint32_t>(out.size());
    for (const auto& t : net.transitions) {
        PutRecord(out, t->name);
        for (const auto& v : t->variables)
            if (v->name) PutRecord(out, *v->name);
    }
    // Only the enum names carry a count; classes and places are counted by the head and the
    // profile.
    PutWord(out, static_cast<std::uint32_t>(net.enumNames.size()));
    for (const auto& e : net.enumNames) PutRecord(out, e);
    for (const auto& c : net.classNames) PutRecord(out, c);
    for (const auto& p : net.places) PutRecord(out, p->name);
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((names >> (8 * i)) & 0xFF);
    return out;
}

bool WriteTables(const std::string& fileName) {
    BINARYFILE f = outfile::open_fd(fileName);
    if (f < 0) {
        std::fprintf(_err, "\nCannot open empty file %s for writing\n", fileName.c_str());
        ErrnoOutput(_err);
        ClearErrno();
        return false;
    }
    const std::string bytes = TableBytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(f, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried. A write of zero bytes counts as a failure,
        // since the loop would otherwise never advance.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved across close so that the report shows the write error.
            const int e = errno;
            ::close(f);
            errno = e;
            ReportFatal("$Cannot write file " + fileName);
        }
        done += static_cast<std::size_t>(n);
    }
    // Close is checked too, because a write error may only surface there.
    if (OwnClose(f) != 0) ReportFatal("Cannot write file " + fileName);
    return true;
}

}  // namespace tulc
