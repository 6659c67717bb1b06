// The three rule kinds: counters, propagation and printing.
#include "veltra.h"


namespace veltra {

namespace {

// Counts each atom's negative and positive body occurrences; register_rules later sizes every
// atom's occurrence array from these counts and head_count, so all rules must be built before
// registration.
void count_body(const std::vector<Atom*>& pos, const std::vector<Atom*>& neg) {
    for (Atom* a : neg) {
        a->neg_count++;
        a->candidate = true;  // negative dependencies are what choices are made on
    }
    for (Atom* a : pos) a->pos_count++;
}

// fill holds three cursors per atom (by index): heads fill their range from
// the front, negative and positive occurrences theirs from the back.
void register_head(Atom* a, Rule* r, std::uint32_t* fill) { a->occ[fill[3 * a->index]++] = r; }
// Negative occurrences sit after the atom's head_count head entries; the cursor starts at
// neg_count and is decremented first, so the rule registered first ends up last in the range.
void register_neg(Atom* a, Rule* r, std::uint32_t* fill) {
    a->occ[a->head_count + --fill[3 * a->index + 1]] = r;
}
// Positive occurrences follow the heads and negatives, filled from the back in the same way.
void register_pos(Atom* a, Rule* r, std::uint32_t* fill) {
    a->occ[a->head_count + a->neg_count + --fill[3 * a->index + 2]] = r;
}

}  // namespace

Rule::Rule(Atom** storage, const std::vector<Atom*>& heads, const std::vector<Atom*>& pos,
           const std::vector<Atom*>& neg)
    : atoms_(storage),
      size_(static_cast<std::uint32_t>(heads.size() + neg.size() + pos.size())),
      neg_begin_(static_cast<std::uint32_t>(heads.size())),
      pos_begin_(static_cast<std::uint32_t>(heads.size() + neg.size())) {
    // Literals are laid out as heads, then negative, then positive body atoms, and storage must
    // hold size_ pointers. Basic and constraint rules pass no heads here, so their body starts at
    // index 0.
    Atom** out = storage;
    for (Atom* a : heads) *out++ = a;
    for (Atom* a : neg) *out++ = a;
    for (Atom* a : pos) *out++ = a;
}

// Positive atoms are printed before negative ones, whatever their storage order; first is shared
// with the caller so separators continue across calls.
void Rule::print_body(std::FILE* out, bool& first) const {
    for (std::size_t i = pos_begin_; i < size_; ++i) {
        std::fprintf(out, "%s%s", first ? "" : ", ", atoms_[i]->display_name());
        first = false;
    }
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) {
        std::fprintf(out, "%snot %s", first ? "" : ", ", atoms_[i]->display_name());
        first = false;
    }
}

// ---------------------------------------------------------------- BasicRule

BasicRule::BasicRule(Atom** storage, Atom* head, const std::vector<Atom*>& pos,
                     const std::vector<Atom*>& neg)
    : Rule(storage, {}, pos, neg), head_(head) {
    // not_true_ counts body literals not yet true; upper_missing_ counts positive body atoms not
    // yet in the upper closure. For h :- a, not b they start at 2 and 1.
    not_true_ = size_;
    upper_missing_ = static_cast<std::uint32_t>(pos.size());
    head_->head_count++;
    count_body(pos, neg);
}

void BasicRule::register_occurrences(std::uint32_t* fill) {
    register_head(head_, this, fill);
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) register_neg(atoms_[i], this, fill);
    for (std::size_t i = pos_begin_; i < size_; ++i) register_pos(atoms_[i], this, fill);
}

void BasicRule::literal_false(Program& p, bool) {
    // Only the first false literal deactivates the rule; later ones change nothing until undone.
    // If no other rule can derive the head, it becomes false; otherwise a true head left with a
    // single active rule has that rule's body forced.
    if (++false_count_ == 1) {
        if (--head_->active_heads == 0)
            p.queue_false(head_);
        else
            p.check_single_support(head_);
        // The head was founded through this rule, so its support has to be sought again.
        if (head_->source == this) p.queue_upper(head_);
    }
}

void BasicRule::fire_initial(Program& p) {
    // A fact has an empty body and derives its head at once.
    if (not_true_ == 0 && false_count_ == 0) p.queue_true(head_);
}

void BasicRule::upper_literal_true(Program& p) {
    if (--upper_missing_ == 0 && false_count_ == 0) p.support(this, head_);
}

void BasicRule::literal_true(Program& p, bool) {
    --not_true_;
    if (false_count_ != 0) return;
    // Example: for h :- a, not b with h false, once a is true not_true_ is 1, so b is queued true
    // to keep the body false.
    if (not_true_ == 0)
        p.queue_true(head_);
    else if (not_true_ == 1 && head_->is_false)
        force_last_literal_false(p);
}

void BasicRule::force_body_true(Program& p) {
    if (p.queue_conflict) return;  // nothing enters the queue any more
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) p.queue_false(atoms_[i]);
    for (std::size_t i = pos_begin_; i < size_; ++i) p.queue_true(atoms_[i]);
}

void BasicRule::force_last_literal_false(Program& p) {
    if (false_count_ != 0) return;
    if (not_true_ == 0) {
        p.queue_true(head_);  // the rule fired: a false head is a conflict
        return;
    }
    // With more than one open literal there is nothing to force. The first literal not yet true is
    // the open one: a negative atom that is not false is made true, and a positive atom that is
    // not true is made false.
    if (not_true_ != 1) return;
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i)
        if (!atoms_[i]->is_false) {
            p.queue_true(atoms_[i]);
            return;
        }
    for (std::size_t i = pos_begin_; i < size_; ++i)
        if (!atoms_[i]->is_true) {
            p.queue_false(atoms_[i]);
            return;
        }
}

void BasicRule::undo_literal_true(bool) { ++not_true_; }

void BasicRule::undo_literal_false(bool) {
    // The rule becomes active again once its last false literal is undone.
    if (--false_count_ == 0) head_->active_heads++;
}

void BasicRule::undo_upper_literal_true(Program& p) {
    ++upper_missing_;
    if (head_->source == this) p.queue_upper(head_);
}

void BasicRule::print(std::FILE* out) const {
    std::fprintf(out, "%s", head_->display_name());
    // A fact prints as just its head.
    if (size_ != 0) {
        std::fprintf(out, " :- ");
        bool first = true;
        print_body(out, first);
    }
    std::fprintf(out, ".\n");
}

// ----------------------------------------------------------- ConstraintRule

ConstraintRule::ConstraintRule(Atom** storage, Atom* head, const std::vector<Atom*>& pos,
                               const std::vector<Atom*>& neg, std::int64_t bound)
    : Rule(storage, {}, pos, neg), head_(head), bound_(bound) {
    // With blocks false, every literal change still reaches this rule, because it may fire after
    // some literals fail; retire also never retires it.
    blocks = false;
    const auto m = static_cast<std::int64_t>(pos.size());
    const auto n = static_cast<std::int64_t>(neg.size());
    neg_live_ = pos_begin_;
    pos_live_ = size_;
    true_needed_ = bound;
    // false_count_ starts at minus the slack, so it reaches 1 exactly when too few literals
    // remain. With bound 2 over 3 literals it starts at -1, is 0 after one false literal and 1
    // after two.
    false_count_ = bound - (m + n);
    // Negative literals count as available toward the upper bound from the start; only positive
    // atoms have to enter the closure.
    upper_missing_ = bound - n;
    head_->head_count++;
    count_body(pos, neg);
}

void ConstraintRule::register_occurrences(std::uint32_t* fill) {
    register_head(head_, this, fill);
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) register_neg(atoms_[i], this, fill);
    for (std::size_t i = pos_begin_; i < size_; ++i) register_pos(atoms_[i], this, fill);
}

// Queues every undecided literal of the rule to become true (value true) or
// false, in the rule's order.  Fixed literals can never be undecided again
// and are moved out of the part that is walked.
void ConstraintRule::force_undecided(Program& p, bool value) {
    if (p.queue_conflict) return;  // nothing enters the queue any more
    // A negative literal holds when its atom is false, so negatives get the opposite value.
    neg_live_ = queue_open(p, neg_begin_, neg_live_, !value);
    pos_live_ = queue_open(p, pos_begin_, pos_live_, value);
}

// Non-fixed atoms are swapped to the front of [begin, end) and the new end is returned, so fixed
// atoms drop out of later walks. This reorders atoms_, and print follows the new order.
std::uint32_t ConstraintRule::queue_open(Program& p, std::uint32_t begin, std::uint32_t end, bool value) {
    std::uint32_t kept = begin;
    for (std::uint32_t i = begin; i < end; ++i) {
        Atom* a = atoms_[i];
        if (a->fixed) continue;
        std::swap(atoms_[kept], atoms_[i]);
        ++kept;
        if (a->decided()) continue;
        if (value)
            p.queue_true(a);
        else
            p.queue_false(a);
    }
    return kept;
}

void ConstraintRule::literal_false(Program& p, bool free) {
    ++false_count_;
    // A free literal was counted as available toward the bound, so losing it raises
    // upper_missing_.
    if (free) ++upper_missing_;
    if (false_count_ == 1) {
        if (--head_->active_heads == 0)
            p.queue_false(head_);
        else
            p.check_single_support(head_);
    } else if (false_count_ == 0 && head_->is_true && head_->active_heads == 1) {
        // One more false literal would leave the true head unsupported.
        force_undecided(p, true);
    }
    // Unlike in a basic rule, each false literal may bring the count below the bound, so the
    // head's support is checked every time.
    if (head_->source == this) p.queue_upper(head_);
}

void ConstraintRule::fire_initial(Program& p) {
    // A bound of zero or less fires with no true literals.
    if (true_needed_ <= 0) p.queue_true(head_);
}

void ConstraintRule::upper_literal_true(Program& p) {
    --upper_missing_;
    if (is_upper_active()) p.support(this, head_);
}

void ConstraintRule::literal_true(Program& p, bool) {
    --true_needed_;
    if (false_count_ > 0) return;
    if (true_needed_ == 0)
        p.queue_true(head_);
    else if (true_needed_ == 1 && head_->is_false)
        force_undecided(p, false);
}

void ConstraintRule::force_body_true(Program& p) {
    // Only with no slack left must every open literal hold; with slack, any one of them may still
    // fail.
    if (false_count_ == 0) force_undecided(p, true);
}

void ConstraintRule::force_last_literal_false(Program& p) {
    if (false_count_ > 0) return;
    if (true_needed_ <= 0)
        p.queue_true(head_);  // fired: a false head is a conflict
    else if (true_needed_ == 1)
        force_undecided(p, false);
}

void ConstraintRule::undo_literal_true(bool) { ++true_needed_; }

void ConstraintRule::undo_literal_false(bool free) {
    if (free) --upper_missing_;
    if (--false_count_ == 0) head_->active_heads++;
}

void ConstraintRule::undo_upper_literal_true(Program& p) {
    ++upper_missing_;
    // The bound may still be met, but perhaps only through atoms that this
    // rule itself brought into the upper closure: look for support afresh.
    if (head_->source == this) p.queue_upper(head_);
}

void ConstraintRule::print(std::FILE* out) const {
    std::fprintf(out, "%s :- %lld { ", head_->display_name(), static_cast<long long>(bound_));
    bool first = true;
    print_body(out, first);
    std::fprintf(out, " }.\n");
}

// --------------------------------------------------------------- ChoiceRule

ChoiceRule::ChoiceRule(Atom** storage, const std::vector<Atom*>& heads, const std::vector<Atom*>& pos,
                       const std::vector<Atom*>& neg)
    : Rule(storage, heads, pos, neg) {
    // fire_initial does nothing for a choice rule, so it never derives its heads; not_true_ only
    // tracks body truth. Heads become choice candidates because the rule keeps them open.
    not_true_ = static_cast<std::uint32_t>(pos.size() + neg.size());
    upper_missing_ = static_cast<std::uint32_t>(pos.size());
    for (Atom* h : heads) {
        h->head_count++;
        h->candidate = true;
    }
    count_body(pos, neg);
}

void ChoiceRule::register_occurrences(std::uint32_t* fill) {
    for (std::size_t i = 0; i < neg_begin_; ++i) register_head(atoms_[i], this, fill);
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) register_neg(atoms_[i], this, fill);
    for (std::size_t i = pos_begin_; i < size_; ++i) register_pos(atoms_[i], this, fill);
}

void ChoiceRule::literal_false(Program& p, bool) {
    // Only the first false literal matters: each head then loses one active rule.
    if (++false_count_ != 1) return;
    for (std::size_t i = 0; i < neg_begin_; ++i) {
        Atom* h = atoms_[i];
        if (--h->active_heads == 0)
            p.queue_false(h);
        else
            p.check_single_support(h);
        if (h->source == this) p.queue_upper(h);
    }
}

void ChoiceRule::fire_initial(Program&) {}

void ChoiceRule::upper_literal_true(Program& p) {
    // Once the whole positive body is in the upper closure, every head is supported through this
    // rule.
    if (--upper_missing_ == 0 && false_count_ == 0)
        for (std::size_t i = 0; i < neg_begin_; ++i) p.support(this, atoms_[i]);
}

void ChoiceRule::literal_true(Program&, bool) { --not_true_; }

// A true head whose only active rule is this one needs the whole body to hold.
void ChoiceRule::force_body_true(Program& p) {
    for (std::size_t i = neg_begin_; i < pos_begin_; ++i) p.queue_false(atoms_[i]);
    for (std::size_t i = pos_begin_; i < size_; ++i) p.queue_true(atoms_[i]);
}

void ChoiceRule::undo_literal_true(bool) { ++not_true_; }

void ChoiceRule::undo_literal_false(bool) {
    if (--false_count_ == 0)
        for (std::size_t i = 0; i < neg_begin_; ++i) atoms_[i]->active_heads++;
}

void ChoiceRule::undo_upper_literal_true(Program& p) {
    ++upper_missing_;
    // Each head founded through this rule must look for support anew.
    for (std::size_t i = 0; i < neg_begin_; ++i)
        if (atoms_[i]->source == this) p.queue_upper(atoms_[i]);
}

void ChoiceRule::print(std::FILE* out) const {
    std::fprintf(out, "{ ");
    for (std::size_t i = 0; i < neg_begin_; ++i)
        std::fprintf(out, "%s%s", i ? ", " : "", atoms_[i]->display_name());
    std::fprintf(out, " }");
    // The body part is printed only when the rule has body literals.
    if (pos_begin_ > neg_begin_ || size_ > pos_begin_) {
        std::fprintf(out, " :- ");
        bool first = true;
        print_body(out, first);
    }
    std::fprintf(out, ".\n");
}

}  // namespace veltra
