#include "deadlock_constr.h"

#include <algorithm>

namespace vorga {

// ---------------------------------------------------------------- deadlock_constr

deadlock_constr::deadlock_constr(const unfolding& u, std::shared_ptr<inequat> term)
    : terminal(std::move(term)), unf_(u) {
    const std::uint32_t n = u.n_events();
    excess.assign(n, 0);
    done.assign(n, 0);
    order_.resize(n);
    where_.resize(n);
    queued_.assign(n, 0);
    for (std::uint32_t e = 0; e < n; ++e) order_[e] = where_[e] = e;
    block_.assign(std::size_t(u.n_wide) + 1, 0);
    open_n_.assign(u.n_wide, 0);
    std::size_t total = 0;
    for (std::uint32_t c = 0; c < u.n_conditions(); ++c)
        if (u.wide_number[c] != unfolding::kNotWide) total += u.conditions[c].consumers.size();
    cons_at_.reserve(total);
    at_.reserve(total);
    for (std::uint32_t c = 0; c < u.n_conditions(); ++c) {
        const std::uint32_t w = u.wide_number[c];
        if (w == unfolding::kNotWide) continue;
        open_n_[w] = static_cast<std::uint32_t>(u.conditions[c].consumers.size());
        block_[w + 1] = block_[w] + open_n_[w];
        for (std::uint32_t f : u.conditions[c].consumers) {
            cons_at_.push_back(f - 1);
            at_.push_back(static_cast<std::uint32_t>(at_.size() - block_[w]));
        }
    }
}

namespace {

// The rank of event e (0-based) in a condition's ascending consumer list.
std::uint32_t rank_of(prefixfile::Span consumers, std::uint32_t e) {
    return static_cast<std::uint32_t>(std::lower_bound(consumers.begin(), consumers.end(), e + 1) - consumers.begin());
}

}  // namespace

// Moves the closing event e behind the open consumers of each wide
// condition of its preset.
void deadlock_constr::take_from_open(std::uint32_t e) {
    if (!unf_.consumes_wide[e]) return;
    for (std::uint32_t c : unf_.events[e].preset) {
        const std::uint32_t w = unf_.wide_number[c - 1];
        if (w == unfolding::kNotWide) continue;
        const prefixfile::Span cons = unf_.conditions[c - 1].consumers;
        const std::uint32_t b = block_[w];
        const std::uint32_t re = b + rank_of(cons, e);
        const std::uint32_t i = at_[re];
        const std::uint32_t last = --open_n_[w];
        const std::uint32_t g = cons_at_[b + last];
        if (g != e) {
            // g takes e's place.
            at_[b + rank_of(cons, g)] = i;
            cons_at_[b + i] = g;
            cons_at_[b + last] = e;
            at_[re] = last;
        }
    }
}

// The reopening event e was the last to close, so it stands right behind
// the open consumers of each wide condition of its preset.
void deadlock_constr::put_back_open(std::uint32_t e) {
    if (!unf_.consumes_wide[e]) return;
    for (std::uint32_t c : unf_.events[e].preset) {
        const std::uint32_t w = unf_.wide_number[c - 1];
        if (w != unfolding::kNotWide) ++open_n_[w];
    }
}

deadlock_constr::~deadlock_constr() { store.stop_listening(this); }

// Starts listening: the counts from the store's present values, and every
// open event queued, since nothing is known about any of them.
void deadlock_constr::attach() {
    store.listen(this);
    const std::uint32_t nc = unf_.n_conditions();
    ones_.assign(nc, 0);
    free_.assign(nc, 0);
    free_xor_.assign(nc, 0);
    for (std::uint32_t c = 0; c < nc; ++c)
        for (std::uint32_t f1 : unf_.conditions[c].consumers) {
            const std::uint32_t f = f1 - 1;
            if (store.is_free(f)) {
                ++free_[c];
                free_xor_[c] ^= f;
            } else if (store.is_one(f)) {
                ++ones_[c];
            }
        }
    attached_ = true;
    enabled_ = 0;
    for (std::uint32_t e = 0; e < order_.size(); ++e) {
        excess[e] = compute_excess(e);
        enabled_ += counts(e);
    }
    for (std::size_t i = first_open_; i < order_.size(); ++i) enqueue(order_[i]);
    if (terminal) terminal_sums_.watch({terminal.get()});
}

void deadlock_constr::on_detach() {
    attached_ = false;
    terminal_sums_.stop();
}

std::int64_t deadlock_constr::compute_excess(std::uint32_t e) const {
    const Event& ev = unf_.events[e];
    std::int64_t sum = -(static_cast<std::int64_t>(ev.preset.size()) - 1);
    for (std::uint32_t c : ev.preset) {
        const Condition& cond = unf_.conditions[c - 1];
        std::int64_t m = cond.producer ? store.value[cond.producer - 1] : 1;
        if (attached_) {
            m -= ones_[c - 1];
        } else {
            for (std::uint32_t f : cond.consumers) m -= store.value[f - 1];
        }
        sum += m;
    }
    return sum;
}

void deadlock_constr::add_excess(std::uint32_t e, std::int64_t d) {
    enabled_ -= counts(e);
    excess[e] += d;
    enabled_ += counts(e);
}

void deadlock_constr::enqueue_consumers(std::uint32_t c) {
    const Walk w = walk(c);
    for (const std::uint32_t* f = w.b; f != w.e; ++f) enqueue(*f + w.off);
}

// Adds d to the excess of the consumers of c but skip.  Only the open ones
// need it (a closed event's excess is computed when it reopens); a walk over
// all consumers of a condition that is not wide gives the others theirs too.
void deadlock_constr::add_excess_open(std::uint32_t c, std::uint32_t skip, std::int64_t d) {
    const Walk w = walk(c);
    for (const std::uint32_t* f = w.b; f != w.e; ++f)
        if (*f + w.off != skip) add_excess(*f + w.off, d);
}

void deadlock_constr::on_fix(std::uint32_t v, bool one) {
    if (!attached_) return;
    // v was free (at 0) and counted if open and enabled; at 1 it no longer is.
    const bool open = done[v] == 0;
    if (one && open && excess[v] > 0) --enabled_;
    const Event& ev = unf_.events[v];
    for (std::uint32_t c : ev.preset) {
        --free_[c - 1];
        free_xor_[c - 1] ^= v;
        if (one) {
            // c is consumed now: unmarked for every consumer, each satisfied.
            ++ones_[c - 1];
            add_excess_open(c, v, -1);
            if (open) excess[v] -= 1;
            enqueue_consumers(c);
        } else if (free_[c - 1] <= 1) {
            enqueue_consumers(c);
        }
    }
    for (std::uint32_t c : ev.postset) {
        if (one) add_excess_open(c, v, 1);
        enqueue_consumers(c);
    }
    terminal_sums_.fixed(v, one, [](std::uint32_t) {});
}

void deadlock_constr::on_free(std::uint32_t v, bool one) {
    if (!attached_) return;
    const bool open = done[v] == 0;
    const Event& ev = unf_.events[v];
    for (std::uint32_t c : ev.preset) {
        ++free_[c - 1];
        free_xor_[c - 1] ^= v;
        if (one) {
            --ones_[c - 1];
            add_excess_open(c, v, 1);
            if (open) excess[v] += 1;
        }
    }
    if (one) {
        for (std::uint32_t c : ev.postset) add_excess_open(c, v, -1);
        // Back at 0: counted again if open and enabled.
        if (open && excess[v] > 0) ++enabled_;
    }
    terminal_sums_.freed(v, one, [](std::uint32_t) {});
}

void deadlock_constr::close_at(std::size_t i) {
    const std::uint32_t e = order_[i];
    if (attached_) enabled_ -= counts(e);
    done[e] = store.level;
    take_from_open(e);
    std::swap(order_[i], order_[first_open_]);
    where_[order_[i]] = static_cast<std::uint32_t>(i);
    where_[order_[first_open_]] = static_cast<std::uint32_t>(first_open_);
    ++first_open_;
}

// The walk over the open events: those at 1 are closed, the others get their
// excess.  While listening with nothing queued, no open event is at 1 (an
// event at 1 is satisfied, and so closed by the propagation that followed its
// inclusion) and the excess of every event is known, so the answer is the
// count of enabled open events.
bool deadlock_constr::eval(bool stop_early) {
    bool ok = true;
    if (attached_ && head_ == queue_.size()) {
        ok = enabled_ == 0;
    } else {
        for (std::size_t i = first_open_; i < order_.size(); ++i) {
            std::uint32_t e = order_[i];
            if (store.is_one(e)) {
                close_at(i);
                continue;
            }
            excess[e] = compute_excess(e);
            if (excess[e] > 0) {
                ok = false;
                if (stop_early) return false;
            }
        }
    }
    if (ok && terminal && terminal->stamp == 0) ok = terminal->holds();
    return ok;
}

bool deadlock_constr::holds() { return eval(false); }
bool deadlock_constr::holds_active() { return eval(true); }

// Counts the free producers and consumers that could still disable e, each
// distinct one once (only none, one or more than one matter).
int deadlock_constr::propagate_event(std::uint32_t e) {
    std::uint32_t n_prod = 0, n_cons = 0, prod = 0, cons = 0;
    for (std::uint32_t c : unf_.events[e].preset) {
        const Condition& cond = unf_.conditions[c - 1];
        if (cond.producer) {
            std::uint32_t p = cond.producer - 1;
            if (store.is_zero_fixed(p)) return PROP_CONSISTENT | PROP_SATISFIED;
            if (store.is_free(p) && !(n_prod == 1 && p == prod)) {
                ++n_prod;
                prod = p;
            }
        }
        if (attached_) {
            if (ones_[c - 1] > 0) return PROP_CONSISTENT | PROP_SATISFIED;
            if (free_[c - 1] >= 2) {
                n_cons += 2;
            } else if (free_[c - 1] == 1) {
                const std::uint32_t f = free_xor_[c - 1];
                if (!(n_cons == 1 && f == cons)) {
                    ++n_cons;
                    cons = f;
                }
            }
            continue;
        }
        for (std::uint32_t f1 : cond.consumers) {
            std::uint32_t f = f1 - 1;
            if (store.is_one(f)) return PROP_CONSISTENT | PROP_SATISFIED;
            if (store.is_free(f) && !(n_cons == 1 && f == cons)) {
                ++n_cons;
                cons = f;
            }
        }
    }
    if (n_prod == 0 && n_cons == 0) return PROP_CONTRADICTION;  // e would be enabled
    if (n_prod == 0 && n_cons == 1) {
        if (!store.include_event(cons)) return PROP_CONTRADICTION;
        return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
    }
    if (n_prod == 1 && n_cons == 0) {
        if (!store.exclude_event(prod)) return PROP_CONTRADICTION;
        return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
    }
    return PROP_CONSISTENT;
}

int deadlock_constr::propagate() {
    if (!store.listens(this)) attach();
    for (;;) {
        while (head_ < queue_.size()) {
            const std::uint32_t e = queue_[head_++];
            queued_[e] = 0;
            if (done[e] != 0) continue;
            const int r = propagate_event(e);
            if (r == PROP_CONTRADICTION) {
                // What is left stays queued for the next call; the space
                // before it is given back once it is most of the queue.
                if (head_ > 1024 && 2 * head_ > queue_.size()) {
                    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
                    head_ = 0;
                }
                enqueue(e);  // still enabled unless the undo that follows changes that
                return PROP_CONTRADICTION;
            }
            if (r & PROP_SATISFIED) close_at(where_[e]);
        }
        queue_.clear();
        head_ = 0;
        if (!terminal || terminal->stamp != 0) return PROP_CONSISTENT;
        const int r = terminal->propagate();
        if (r == PROP_CONTRADICTION) return PROP_CONTRADICTION;
        if (!(r & PROP_FIXED)) return PROP_CONSISTENT;
    }
}

void deadlock_constr::undo(std::uint32_t level) {
    while (first_open_ > 0 && done[order_[first_open_ - 1]] >= level) {
        --first_open_;
        const std::uint32_t e = order_[first_open_];
        done[e] = 0;
        put_back_open(e);
        if (attached_) {
            excess[e] = compute_excess(e);
            enabled_ += counts(e);
        }
        enqueue(e);
    }
    if (terminal) terminal->undo(level);
    if (stamp >= level) stamp = 0;
}

// The consumers' share of an event's score is summed per condition first,
// so that a condition with many consumers costs them once, not once per
// event that reads it; and only the events that get a score are visited.
void deadlock_constr::branching_mask(std::vector<std::uint8_t>& bits) {
    const auto n = static_cast<std::uint32_t>(order_.size());
    scores_.start(score, n);
    spread_.resize(unf_.n_conditions(), 0);
    spread_at_.clear();
    for (std::size_t i = first_open_; i < order_.size(); ++i) {
        std::uint32_t e = order_[i];
        std::int64_t x = excess[e];
        for (std::uint32_t c : unf_.events[e].preset) {
            const Condition& cond = unf_.conditions[c - 1];
            if (cond.producer) scores_.add(score, cond.producer - 1, x);
            if (x > 0) {
                if (spread_[c - 1] == 0) spread_at_.push_back(c - 1);
                spread_[c - 1] += x;
            }
        }
    }
    for (std::uint32_t c : spread_at_) {
        for (std::uint32_t f : unf_.conditions[c].consumers) scores_.add(score, f - 1, -spread_[c]);
        spread_[c] = 0;
    }
    if (terminal && terminal->stamp == 0) {
        std::int64_t d = terminal->func.last - terminal->bound;
        for (const Term& t : terminal->func.pos.items) scores_.add(score, t.index, d * t.coef);
        if (terminal->func.last > terminal->bound)
            for (const Term& t : terminal->func.neg.items) scores_.add(score, t.index, d * t.coef);
    }
    scores_.to_bits(score, bits, n);
}

// ---------------------------------------------------------------- linear rows

namespace {

// The only free entry of a part (the caller knows there is exactly one).
std::uint32_t only_free(const sparse_list& part) {
    std::uint32_t last = 0;
    for (const Term& t : part.items)
        if (store.is_free(t.index)) last = t.index;
    return last;
}

}  // namespace

int inequat_unsafe_ddlk::propagate() {
    std::uint32_t free_pos = 0, free_neg = 0, last_pos = 0, last_neg = 0;
    if (track.on) {
        if (track.sat > 0) {
            close_now();
            return PROP_CONSISTENT | PROP_SATISFIED;
        }
        free_pos = track.free_pos;
        free_neg = track.free_neg;
        if (free_pos + free_neg == 1) (free_pos ? last_pos : last_neg) = only_free(free_pos ? func.pos : func.neg);
    } else {
        for (const Term& t : func.pos.items) {
            if (store.is_zero_fixed(t.index)) {
                close_now();
                return PROP_CONSISTENT | PROP_SATISFIED;
            }
            if (store.is_free(t.index)) {
                ++free_pos;
                last_pos = t.index;
            }
        }
        for (const Term& t : func.neg.items) {
            if (store.is_one(t.index)) {
                close_now();
                return PROP_CONSISTENT | PROP_SATISFIED;
            }
            if (store.is_free(t.index)) {
                ++free_neg;
                last_neg = t.index;
            }
        }
    }
    if (free_pos == 0 && free_neg == 0) return PROP_CONTRADICTION;
    if (free_pos == 0 && free_neg == 1) {
        if (!store.include_event(last_neg)) return PROP_CONTRADICTION;
        close_now();
        return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
    }
    if (free_pos == 1 && free_neg == 0) {
        if (!store.exclude_event(last_pos)) return PROP_CONTRADICTION;
        close_now();
        return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
    }
    return PROP_CONSISTENT;
}

int inequat_safe_ddlk::propagate() {
    lin_func::Bounds b = bounds_now();
    std::uint32_t free_neg = 0, last_neg = 0;
    bool free_pos = false;
    if (track.on) {
        free_neg = track.free_neg;
        free_pos = track.free_pos > 0;
    } else {
        for (const Term& t : func.neg.items)
            if (store.is_free(t.index)) {
                ++free_neg;
                last_neg = t.index;
            }
        for (const Term& t : func.pos.items)
            if (store.is_free(t.index)) free_pos = true;
    }
    if (b.F + b.P <= bound) {
        close_now();
        return PROP_CONSISTENT | PROP_SATISFIED;
    }
    if (free_neg == 0) {
        if (b.F > bound) return PROP_CONTRADICTION;
        if (b.F == bound && free_pos) {
            for (const Term& t : func.pos.items)
                if (store.is_free(t.index) && !store.exclude_event(t.index)) return PROP_CONTRADICTION;
            b = bounds_now();
            if (b.F + b.P > bound) return PROP_CONTRADICTION;
            close_now();
            return PROP_CONSISTENT | PROP_FIXED | PROP_SATISFIED;
        }
        return PROP_CONSISTENT;
    }
    if (free_neg == 1 && b.F > bound) {
        if (track.on) last_neg = only_free(func.neg);
        if (!store.include_event(last_neg)) return PROP_CONTRADICTION;
        return PROP_CONSISTENT | PROP_FIXED;
    }
    return PROP_CONSISTENT;
}

}  // namespace vorga
