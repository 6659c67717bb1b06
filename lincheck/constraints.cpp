#include "constraints.h"

#include <algorithm>
#include <cinttypes>
#include <functional>

#include "unfolding.h"

namespace vorga {

namespace {

void merge_sorted(std::vector<Term>& v) {
    std::sort(v.begin(), v.end(), [](const Term& a, const Term& b) { return a.index < b.index; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < v.size();) {
        Term t = v[i++];
        while (i < v.size() && v[i].index == t.index) t.coef += v[i++].coef;
        if (t.coef != 0) v[out++] = t;
    }
    v.resize(out);
}

}  // namespace

void sparse_list::append(std::uint32_t index, std::int64_t coef) {
    if (items.size() >= merge_limit) {
        sort_merge();
        items.shrink_to_fit();
        // A list that stays large after merging gets room in proportion to
        // its size, so that appending to a long list costs a constant per
        // entry on average instead of a merge of the whole list every few
        // entries.  Merging early or late gives the same list in the end.
        if (items.size() >= merge_limit / 2) merge_limit = std::max(merge_limit + 20000, 2 * items.size());
    }
    items.push_back({index, coef});
}

void sparse_list::sort_merge() { merge_sorted(items); }

void lin_func::add(std::uint32_t index, std::int64_t coef) {
    if (coef > 0)
        pos.append(index, coef);
    else if (coef < 0)
        neg.append(index, coef);
}

std::int64_t lin_func::evaluate() {
    std::int64_t v = 0;
    for (const Term& t : pos.items)
        if (store.value[t.index]) v += t.coef;
    for (const Term& t : neg.items)
        if (store.value[t.index]) v += t.coef;
    last = v;
    return v;
}

lin_func::Bounds lin_func::bounds() const {
    Bounds b;
    for (const Term& t : pos.items) {
        if (store.is_free(t.index))
            b.P += t.coef;
        else if (store.value[t.index])
            b.F += t.coef;
    }
    for (const Term& t : neg.items) {
        if (store.is_free(t.index))
            b.N += t.coef;
        else if (store.value[t.index])
            b.F += t.coef;
    }
    return b;
}

void lin_func::normalise() {
    std::vector<Term> all;
    all.reserve(pos.items.size() + neg.items.size());
    all.insert(all.end(), pos.items.begin(), pos.items.end());
    all.insert(all.end(), neg.items.begin(), neg.items.end());
    merge_sorted(all);
    pos.items.clear();
    neg.items.clear();
    for (const Term& t : all) (t.coef > 0 ? pos.items : neg.items).push_back(t);
    pos.items.shrink_to_fit();
    neg.items.shrink_to_fit();
}

void lin_func::print(std::FILE* out) const {
    std::vector<Term> all(pos.items);
    all.insert(all.end(), neg.items.begin(), neg.items.end());
    std::stable_sort(all.begin(), all.end(), [](const Term& a, const Term& b) { return a.index < b.index; });
    bool first = true;
    for (const Term& t : all) {
        if (t.coef > 0 && !first) std::fputc('+', out);
        first = false;
        std::fprintf(out, "%" PRId64 "*X%u", t.coef, t.index + 1);
        if (t.index < store.stamp.size() && !store.is_free(t.index))
            std::fprintf(out, "{=%d}", store.value[t.index]);
        else
            std::fputs("{=?}", out);
    }
}

void constraint::branching_mask(std::vector<std::uint8_t>& bits) { std::fill(bits.begin(), bits.end(), 0); }

void constraint::close_now() { stamp = store.level; }

namespace {

// Fixes every free event of one part to the value v; false on a contradiction.
bool fix_all_free(const sparse_list& part, bool v) {
    for (const Term& t : part.items) {
        if (!store.is_free(t.index)) continue;
        if (!(v ? store.include_event(t.index) : store.exclude_event(t.index))) return false;
    }
    return true;
}

}  // namespace

// With tracked sums the loops of the general case are skipped when no
// coefficient of the part is large enough to force anything: the slack they
// compare with only shrinks when one of them fixes a variable.
int inequat::propagate() {
    lin_func::Bounds b = bounds_now();
    std::int64_t s = bound - b.F;
    if (b.P <= s) {
        close_now();
        return PROP_CONSISTENT | PROP_SATISFIED;
    }
    if (s < b.N) return PROP_CONTRADICTION;
    if (b.N == s) {
        // Only the extreme assignment fits: all free negatives 1, free positives 0.
        if (!fix_all_free(func.neg, true) || !fix_all_free(func.pos, false)) return PROP_CONTRADICTION;
        b = bounds_now();
        s = bound - b.F;
        if (b.P <= s) {
            close_now();
            return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
        }
        return s < b.N ? PROP_CONTRADICTION : (PROP_CONSISTENT | PROP_FIXED);
    }
    bool fixed = false;
    if (!track.on || s - b.N < track.max_neg) {
        for (const Term& t : func.neg.items) {
            if (!store.is_free(t.index)) continue;
            if (s < b.N - t.coef) {  // leaving the event at 0 would break the bound
                if (!store.include_event(t.index)) return PROP_CONTRADICTION;
                fixed = true;
                b = bounds_now();
                s = bound - b.F;
            }
        }
    }
    if (!track.on || s - b.N < track.max_pos) {
        for (const Term& t : func.pos.items) {
            if (!store.is_free(t.index)) continue;
            if (s < t.coef + b.N) {  // the event at 1 would break the bound
                if (!store.exclude_event(t.index)) return PROP_CONTRADICTION;
                fixed = true;
                b = bounds_now();
                s = bound - b.F;
            }
        }
    }
    if (fixed && s < b.N) return PROP_CONTRADICTION;
    return fixed ? (PROP_CONSISTENT | PROP_FIXED) : PROP_CONSISTENT;
}

int equat::propagate() {
    lin_func::Bounds b = bounds_now();
    std::int64_t s = bound - b.F;
    if (b.N == s && b.P == s) {
        close_now();
        return PROP_CONSISTENT | PROP_SATISFIED;
    }
    if (s < b.N || b.P < s) return PROP_CONTRADICTION;
    if (b.N == s || b.P == s) {
        bool ok = b.N == s ? (fix_all_free(func.neg, true) && fix_all_free(func.pos, false))
                           : (fix_all_free(func.pos, true) && fix_all_free(func.neg, false));
        if (!ok) return PROP_CONTRADICTION;
        b = bounds_now();
        s = bound - b.F;
        if (b.N == s && b.P == s) {
            close_now();
            return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
        }
        return (s < b.N || b.P < s) ? PROP_CONTRADICTION : (PROP_CONSISTENT | PROP_FIXED);
    }
    bool fixed = false;
    auto refresh = [&]() {
        fixed = true;
        b = bounds_now();
        s = bound - b.F;
    };
    if (!track.on || s - b.N < track.max_neg)
        for (const Term& t : func.neg.items)
            if (store.is_free(t.index) && s < b.N - t.coef) {
                if (!store.include_event(t.index)) return PROP_CONTRADICTION;
                refresh();
            }
    if (!track.on || s - b.N < track.max_pos)
        for (const Term& t : func.pos.items)
            if (store.is_free(t.index) && s < t.coef + b.N) {
                if (!store.exclude_event(t.index)) return PROP_CONTRADICTION;
                refresh();
            }
    if (!track.on || b.P - s < track.max_pos)
        for (const Term& t : func.pos.items)
            if (store.is_free(t.index) && b.P - t.coef < s) {
                if (!store.include_event(t.index)) return PROP_CONTRADICTION;
                refresh();
            }
    if (!track.on || b.P - s < track.max_neg)
        for (const Term& t : func.neg.items)
            if (store.is_free(t.index) && t.coef + b.P < s) {
                if (!store.exclude_event(t.index)) return PROP_CONTRADICTION;
                refresh();
            }
    if (fixed && (s < b.N || b.P < s)) return PROP_CONTRADICTION;
    return fixed ? (PROP_CONSISTENT | PROP_FIXED) : PROP_CONSISTENT;
}

void inequat::print(std::FILE* out) const {
    func.print(out);
    std::fprintf(out, "<=%" PRId64 "\n", bound);
}

void equat::print(std::FILE* out) const {
    func.print(out);
    std::fprintf(out, "=%" PRId64 "\n", bound);
}

bool lin_tracker::watch(const std::vector<lin_constr*>& rows) {
    stop();
    std::uint32_t nv = store.n_vars;
    for (const lin_constr* r : rows)
        for (const sparse_list* part : {&r->func.pos, &r->func.neg})
            for (const Term& t : part->items) {
                if (t.coef > INT32_MAX || t.coef < -INT32_MAX) return false;
                nv = std::max(nv, t.index + 1);
            }
    rows_ = rows;
    in_rows_.assign(nv, 0);
    start_.assign(std::size_t(nv) + 2, 0);
    for (const lin_constr* r : rows)
        for (const sparse_list* part : {&r->func.pos, &r->func.neg})
            for (const Term& t : part->items) {
                ++start_[t.index + 2];
                in_rows_[t.index] = 1;
            }
    for (std::size_t v = 2; v < start_.size(); ++v) start_[v] += start_[v - 1];
    entries_.resize(start_.back());
    for (std::uint32_t id = 0; id < rows.size(); ++id)
        for (const sparse_list* part : {&rows[id]->func.pos, &rows[id]->func.neg})
            for (const Term& x : part->items)
                entries_[start_[x.index + 1]++] = Entry{id, static_cast<std::int32_t>(x.coef)};
    for (lin_constr* r : rows) take_sums(*r);
    return true;
}

void lin_tracker::take_sums(lin_constr& r) {
    lin_track& t = r.track;
    t = lin_track();
    for (const sparse_list* part : {&r.func.pos, &r.func.neg})
        for (const Term& x : part->items) {
            const bool pos = x.coef > 0;
            std::int64_t& mx = pos ? t.max_pos : t.max_neg;
            mx = std::max(mx, pos ? x.coef : -x.coef);
            if (x.index >= store.n_vars || store.is_free(x.index)) {
                // A variable beyond the store counts as free, as bounds() takes it.
                if (pos) {
                    t.P += x.coef;
                    ++t.free_pos;
                } else {
                    t.N += x.coef;
                    ++t.free_neg;
                }
            } else if (store.is_one(x.index)) {
                t.F += x.coef;
                if (!pos) ++t.sat;
            } else if (pos) {
                ++t.sat;
            }
        }
    t.on = true;
}

void lin_tracker::stop() {
    for (lin_constr* r : rows_) r->track.on = false;
    rows_.clear();
    start_.clear();
    entries_.clear();
    in_rows_.clear();
}

namespace {

// Entries per variable and member above which a system is not tracked.
constexpr std::size_t kDenseEntries = 32;

}  // namespace

constr_system::~constr_system() { store.stop_listening(this); }

void constr_system::clear_members() {
    for (auto& m : members) m->stamp = 0;
    release();
    members.clear();
    first_open = 0;
}

void constr_system::release() {
    // The store reads the tracker's bytes while this listens.
    store.stop_listening(this);
    tracker_.stop();
    prepared_ = false;
}

void constr_system::prepare() {
    const std::size_t n = members.size();
    id_at_.resize(n);
    pos_.resize(n);
    for (std::size_t i = 0; i < n; ++i) id_at_[i] = pos_[i] = static_cast<std::uint32_t>(i);
    queued_.assign(n, 1);
    pending_.resize(n);
    for (std::size_t i = 0; i < n; ++i) pending_[i] = static_cast<std::uint32_t>(i);
    heap_.clear();
    in_pass_ = false;
    // The linear members are tracked when all of them can be; otherwise
    // every member is looked at in every pass.  So are the members of a
    // system whose variables stand in very many members each (the rows of
    // -M1 deadlock checking on a prefix with conditions of many consumers):
    // there a change costs more to pass on than a pass over the open
    // members, which end their look at the first literal that satisfies them.
    std::vector<lin_constr*> rows;
    std::size_t entries = 0;
    for (const auto& m : members) {
        auto* l = dynamic_cast<lin_constr*>(m.get());
        if (!l) {
            rows.clear();
            break;
        }
        rows.push_back(l);
        entries += l->size();
    }
    const bool dense = entries > kDenseEntries * (std::size_t(store.n_vars) + n);
    fails_.assign(n, 0);
    failing_ = 0;
    if (rows.size() == n && !dense) store.listen(this);
    if (rows.size() == n && !dense && tracker_.watch(rows)) {
        // Closed members are kept up to date too: reopening one then costs
        // nothing, where taking its sums afresh would cost its length.  Only
        // the open ones count as failing.
        for (std::size_t i = first_open; i < n; ++i) {
            fails_[i] = !rows[i]->holds_value(rows[i]->track.F);
            failing_ += fails_[i];
        }
        store.listen(this, tracker_.variables());
    } else {
        tracker_.stop();
        store.stop_listening(this);
        pending_.clear();
    }
    prepared_ = true;
}

void constr_system::mark(std::uint32_t id) {
    if (queued_[id]) return;
    queued_[id] = 1;
    if (in_pass_ && pos_[id] > at_) {
        heap_.push_back(pos_[id]);
        std::push_heap(heap_.begin(), heap_.end(), std::greater<std::size_t>());
    } else {
        pending_.push_back(id);
    }
}

// A closed member needs neither a look nor a count until its undo reopens
// it, which does both.
void constr_system::touched(std::uint32_t id) {
    if (pos_[id] < first_open) return;
    mark(id);
    const auto* l = static_cast<const lin_constr*>(members[pos_[id]].get());
    const std::uint8_t f = !l->holds_value(l->track.F);
    if (f != fails_[id]) {
        fails_[id] = f;
        if (f)
            ++failing_;
        else
            --failing_;
    }
}

void constr_system::on_fix(std::uint32_t e, bool v) {
    tracker_.fixed(e, v, [this](std::uint32_t id) { touched(id); });
}

void constr_system::on_free(std::uint32_t e, bool v) {
    tracker_.freed(e, v, [this](std::uint32_t id) { touched(id); });
}

// The member at position i (open) moves to the front of the open range and
// is no longer open.
void constr_system::close_first(std::size_t i) {
    std::swap(members[i], members[first_open]);
    if (prepared_) {
        std::swap(id_at_[i], id_at_[first_open]);
        pos_[id_at_[i]] = static_cast<std::uint32_t>(i);
        const std::uint32_t id = id_at_[first_open];
        pos_[id] = static_cast<std::uint32_t>(first_open);
        failing_ -= fails_[id];
        fails_[id] = 0;
    }
    ++first_open;
}

void constr_system::undo(std::uint32_t level) {
    while (first_open > 0 && members[first_open - 1]->stamp >= level) {
        --first_open;
        members[first_open]->stamp = 0;
        if (prepared_ && tracker_.watching()) {
            const std::uint32_t id = id_at_[first_open];
            const auto* l = static_cast<const lin_constr*>(members[first_open].get());
            fails_[id] = !l->holds_value(l->track.F);
            failing_ += fails_[id];
            mark(id);
        }
    }
    if (stamp >= level) stamp = 0;
}

std::size_t constr_system::size() const {
    std::size_t n = 0;
    for (const auto& m : members) n += m->size();
    return n;
}

void constr_system::normalise() {
    for (auto& m : members) m->normalise();
}

bool constr_system::holds() {
    bool ok = true;
    for (std::size_t i = first_open; i < members.size(); ++i)
        if (!members[i]->holds()) ok = false;
    return ok;
}

bool constr_system::holds_active() {
    if (!ready()) prepare();
    if (failing_ > 0) return false;
    if (tracker_.watching()) return true;
    for (std::size_t i = first_open; i < members.size(); ++i)
        if (!members[i]->holds()) return false;
    return true;
}

int constr_system::propagate() {
    if (!ready()) prepare();
    if (!tracker_.watching()) {
        // Nothing tracked: every open member in every pass.
        for (;;) {
            bool again = false;
            for (std::size_t i = first_open; i < members.size(); ++i) {
                const int r = members[i]->propagate();
                if (r == PROP_CONTRADICTION) return PROP_CONTRADICTION;
                if ((r & PROP_FIXED) && i != first_open) again = true;
                if (r & PROP_SATISFIED) close_first(i);
            }
            if (!again) return PROP_CONSISTENT;
        }
    }
    for (;;) {
        // One pass: the queued open members in position order.  Members
        // queued behind the running position join this pass, the others
        // wait for the next one.
        bool again = false;
        for (std::uint32_t id : pending_) {
            if (pos_[id] >= first_open) {
                heap_.push_back(pos_[id]);
            } else {
                queued_[id] = 0;  // closed: its undo queues it again
            }
        }
        pending_.clear();
        std::make_heap(heap_.begin(), heap_.end(), std::greater<std::size_t>());
        in_pass_ = true;
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<std::size_t>());
            const std::size_t i = heap_.back();
            heap_.pop_back();
            const std::uint32_t id = id_at_[i];
            queued_[id] = 0;
            at_ = i;
            const int r = members[i]->propagate();
            if (r == PROP_CONTRADICTION) {
                in_pass_ = false;
                mark(id);
                for (std::size_t p : heap_) pending_.push_back(id_at_[p]);
                heap_.clear();
                return PROP_CONTRADICTION;
            }
            if ((r & PROP_FIXED) && i != first_open) again = true;
            if (r & PROP_SATISFIED) close_first(i);
        }
        in_pass_ = false;
        if (!again) return PROP_CONSISTENT;
    }
}

void constr_system::print(std::FILE* out) const {
    for (const auto& m : members) m->print(out);
    std::fputc('\n', out);
}

void sparse_scores::start(std::vector<std::int64_t>& score, std::uint32_t n) {
    if (score.size() != n || scored_.size() != n) {
        score.assign(n, 0);
        scored_.assign(n, 0);
        list_.clear();
        return;
    }
    for (std::uint32_t e : list_) {
        score[e] = 0;
        scored_[e] = 0;
    }
    list_.clear();
}

void sparse_scores::to_bits(const std::vector<std::int64_t>& score, std::vector<std::uint8_t>& bits,
                            std::uint32_t n) const {
    std::fill(bits.begin(), bits.end(), 0xff);
    for (std::size_t e = n; e < bits.size() * 8; ++e) clear_mask_bit(bits, static_cast<std::uint32_t>(e));
    for (std::uint32_t e : list_)
        if (score[e] < 0) clear_mask_bit(bits, e);
}

void lin_constr_system::branching_mask(std::vector<std::uint8_t>& bits) {
    scores_.start(score, store.n_events);
    for (std::size_t i = first_open; i < members.size(); ++i) {
        const auto* m = static_cast<const lin_constr*>(members[i].get());
        std::int64_t d = m->func.last - m->bound;
        for (const Term& t : m->func.pos.items) scores_.add(score, t.index, d * t.coef);
        if (!m->is_inequality() || m->func.last > m->bound)
            for (const Term& t : m->func.neg.items) scores_.add(score, t.index, d * t.coef);
    }
    scores_.to_bits(score, bits, store.n_events);
}

}  // namespace vorga
