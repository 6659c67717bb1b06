// The list of maximal configurations, updated event by event.
//
// At the update of event e only the events 1 … e count, so consumers are
// taken up to e.  A configuration is a vector of event numbers, descending
// (its first element is its newest event); the list keeps configurations with
// newer first events in front.
#include "maxconf.h"

#include <algorithm>
#include <functional>
#include <list>

namespace trelmik {

namespace {

using Config = std::vector<std::uint32_t>;

bool subset(const Config& a, const Config& b) {  // a ⊆ b
    return a.size() <= b.size() && std::includes(b.begin(), b.end(), a.begin(), a.end(), std::greater<>());
}

void print_set(std::FILE* out, const Config& c) {
    std::fputc('{', out);
    for (std::size_t i = 0; i < c.size(); ++i) std::fprintf(out, i ? ",%u" : "%u", c[i]);
    std::fputs("}\n", out);
}

}  // namespace

void MaxConfigurations::update(const Prefix& pf, std::uint32_t e) {
    if (in_config_.size() <= e) {
        in_config_.resize(std::size_t(e) * 2 + 2, 0);
        cut_off_.resize(std::size_t(e) * 2 + 2, 0);
    }
    if (head_.size() <= e) head_.resize(std::size_t(e) * 2 + 2, 0);
    if (dead_entries_ > entry_id_.size() / 2 + 4096) {
        // Half the entries belong to removed configurations: list the
        // others afresh.
        std::fill(head_.begin(), head_.end(), 0);
        entry_id_.clear();
        entry_next_.clear();
        dead_entries_ = 0;
        for (const Node& n : configs_) index(n.id, n.events);
    }
    pre_.clear();
    for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i) {
        const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
        if (g != 0) pre_.push_back(g);
    }
    std::sort(pre_.begin(), pre_.end(), std::greater<>());
    pre_.erase(std::unique(pre_.begin(), pre_.end()), pre_.end());

    if (configs_.empty()) {
        add(configs_, configs_.end(), Config{e});
        return;
    }
    collect();
    List front;  // configurations whose newest event is e
    for (std::uint32_t id : candidates_)
        if (alive_[id]) take(pf, e, where_[id], front);
    // The front part comes first in the list: its keys lie below all others.
    for (auto it = front.rbegin(); it != front.rend(); ++it) it->key = --lowest_key_;
    configs_.splice(configs_.begin(), front);
}

// The configurations that hold every pre-event of e, in list order: all of
// them when e has none, else those that hold the newest one and the rest.
void MaxConfigurations::collect() {
    candidates_.clear();
    if (pre_.empty()) {
        for (const Node& n : configs_) candidates_.push_back(n.id);
        return;
    }
    for (std::uint32_t k = head_[pre_.front()]; k != 0; k = entry_next_[k - 1]) {
        const std::uint32_t id = entry_id_[k - 1];
        if (!alive_[id]) continue;
        const Config& c = where_[id]->events;
        bool all = true;
        for (std::size_t i = 1; i < pre_.size() && all; ++i)
            all = std::binary_search(c.begin(), c.end(), pre_[i], std::greater<>());
        if (all) candidates_.push_back(id);
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return where_[a]->key < where_[b]->key; });
}

void MaxConfigurations::take(const Prefix& pf, std::uint32_t e, List::iterator it, List& front) {
    Config& c = it->events;
    ++cstamp_;
    for (std::uint32_t f : c) in_config_[f] = cstamp_;
    // The events of c that consume an input of e, and (below) every event
    // of c that follows them: the part of c in conflict with e.  (c is
    // causally closed, so whatever in the prefix follows a consumer and
    // lies in c is reached through events of c.)
    ++xstamp_;
    stack_.clear();
    for (std::uint32_t i = pf.ev_pre_begin[e - 1]; i < pf.ev_pre_begin[e]; ++i)
        pf.for_each_consumer(pf.ev_pre_conds[i], [&](std::uint32_t f) {
            if (f < e && in_config_[f] == cstamp_ && cut_off_[f] != xstamp_) {
                cut_off_[f] = xstamp_;
                stack_.push_back(f);
            }
        });
    if (stack_.empty()) {
        // c ∪ {e} is a configuration.
        c.insert(c.begin(), e);
        entry_id_.push_back(it->id);
        entry_next_.push_back(head_[e]);
        head_[e] = static_cast<std::uint32_t>(entry_id_.size());
        for (auto f = front.begin(); f != front.end();) {
            auto next = std::next(f);
            if (subset(f->events, c)) retire(front, f);
            f = next;
        }
        front.splice(front.end(), configs_, it);
        return;
    }
    while (!stack_.empty()) {
        const std::uint32_t f = stack_.back();
        stack_.pop_back();
        const std::uint32_t first = pf.ev_post_first[f - 1];
        for (std::uint32_t b = first; b != 0 && b < first + pf.ev_post_count[f - 1]; ++b)
            pf.for_each_consumer(b, [&](std::uint32_t g) {
                if (g < e && in_config_[g] == cstamp_ && cut_off_[g] != xstamp_) {
                    cut_off_[g] = xstamp_;
                    stack_.push_back(g);
                }
            });
    }
    // A new configuration: e with what of c is not in conflict with e.
    Config n{e};
    for (std::uint32_t f : c)
        if (cut_off_[f] != xstamp_) n.push_back(f);
    for (const Node& f : front)
        if (subset(n, f.events)) return;
    for (auto f = front.begin(); f != front.end();) {
        auto next = std::next(f);
        if (subset(f->events, n)) retire(front, f);
        f = next;
    }
    // The older configurations form an antichain and n drops an event of c
    // together with what follows it: none of them can lie inside n.
    // Without the reduction step (-z) they are compared all the same.
    if (!reduce_) {
        for (auto f = configs_.begin(); f != configs_.end();) {
            auto next = std::next(f);
            if (f != it && subset(f->events, n)) retire(configs_, f);
            f = next;
        }
    }
    add(front, front.begin(), std::move(n));
}

void MaxConfigurations::add(List& to, List::iterator before, Config events) {
    const std::uint32_t id = static_cast<std::uint32_t>(where_.size());
    index(id, events);
    where_.push_back(to.insert(before, Node{std::move(events), id, 0}));
    alive_.push_back(1);
}

void MaxConfigurations::index(std::uint32_t id, const Config& events) {
    for (std::uint32_t f : events) {
        entry_id_.push_back(id);
        entry_next_.push_back(head_[f]);
        head_[f] = static_cast<std::uint32_t>(entry_id_.size());
    }
}

void MaxConfigurations::retire(List& from, List::iterator it) {
    alive_[it->id] = 0;
    dead_entries_ += it->events.size();
    from.erase(it);
}

std::uint64_t MaxConfigurations::cells() const {
    std::uint64_t n = 0;
    for (const Node& c : configs_) n += c.events.size();
    return n;
}

Configurations MaxConfigurations::result() const {
    Configurations out;
    out.computed = true;
    for (const Node& c : configs_) out.sets.emplace_back(c.events.rbegin(), c.events.rend());
    return out;
}

Configurations maximal_configurations(const Prefix& pf, bool reduce) {
    MaxConfigurations m(reduce);
    for (std::uint32_t e = 1; e <= pf.events(); ++e) m.update(pf, e);
    return m.result();
}

bool consistency_check(std::FILE* out, const Prefix& pf, const Configurations& configs) {
    bool ok = true;
    std::fputs("Consistency Check\n", out);
    const std::uint32_t E = pf.events();
    std::vector<std::uint32_t> mark(E + 1, 0), seen(E + 1, 0);
    std::uint32_t stamp = 0;
    std::vector<std::uint32_t> stack;
    std::vector<std::uint8_t> covered(E + 1, 0);
    for (const Config& c : configs.sets) {
        ++stamp;
        for (std::uint32_t e : c) {
            mark[e] = stamp;
            covered[e] = 1;
        }
        stack.assign(c.begin(), c.end());
        for (std::uint32_t e : c) seen[e] = stamp;
        while (!stack.empty()) {
            const std::uint32_t f = stack.back();
            stack.pop_back();
            for (std::uint32_t i = pf.ev_pre_begin[f - 1]; i < pf.ev_pre_begin[f]; ++i) {
                const std::uint32_t g = pf.cond_pre[pf.ev_pre_conds[i] - 1];
                if (g == 0 || seen[g] == stamp) continue;
                seen[g] = stamp;
                stack.push_back(g);
                if (mark[g] != stamp) {
                    ok = false;
                    std::fprintf(out, "### Inconsistency: Event E%u.\n", g);
                    print_set(out, c);
                }
            }
        }
    }
    auto includes = [](const Config& big, const Config& small) {
        return small.size() <= big.size() && std::includes(big.begin(), big.end(), small.begin(), small.end());
    };
    for (std::size_t i = 0; i < configs.sets.size(); ++i)
        for (std::size_t j = i + 1; j < configs.sets.size(); ++j) {
            const Config& a = configs.sets[i];
            const Config& b = configs.sets[j];
            if (a == b) {
                ok = false;
                std::fputs("### Inconsistency: Configuration multiply listed: ", out);
                print_set(out, a);
            } else if (includes(a, b) || includes(b, a)) {
                ok = false;
                std::fputs("### Inconsistency: Configuration not maximal: ", out);
                print_set(out, includes(a, b) ? b : a);
            }
        }
    std::vector<std::uint32_t> lost;
    for (const auto& [e, corr] : pf.cutoffs) {
        (void)corr;
        if (!covered[e]) lost.push_back(e);
    }
    if (!lost.empty()) {
        ok = false;
        std::fprintf(out, "There %s not contained in any maximal configuration: ",
                     lost.size() == 1 ? "is a cut-off event" : "are cut-off events");
        for (std::size_t i = 0; i < lost.size(); ++i) std::fprintf(out, i ? ", E%u" : "E%u", lost[i]);
        std::fputc('\n', out);
    }
    std::fputs("End of Consistency Check\n", out);
    return ok;
}

}  // namespace trelmik
