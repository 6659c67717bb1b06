// Expansion of places and transitions; the phantoms are in phantoms.cpp.
#include "expand.h"

#include <algorithm>
#include <limits>
#include <map>

#include "expand_parts.h"
#include "failure.h"
#include "guard.h"

namespace flatnet {

// Remaining units of work the unfolding may spend. spend takes one per low-level place and one per
// guard evaluation, and throws ExpansionBudgetSpent once a request exceeds what is left; the start
// value sets no practical limit.
std::uint64_t expansion_budget = std::numeric_limits<std::uint64_t>::max();

// ---------------------------------------------------------------------------
// Shared pieces.

std::vector<Occurrence> occurrences(const Inscription& ins, std::size_t place_dimension) {
    // Lists every variable use on an arc as code, first component and number of components. A lone
    // variable stands for a whole token and covers all place_dimension components from 0, a
    // variable inside a tuple covers only its own position j, and constants give nothing.
    std::vector<Occurrence> out;
    for (const InscriptionElement& e : ins) {
        if (!e.tuple) {
            if (e.terms[0].variable)
                out.push_back({e.terms[0].code, 0, static_cast<std::uint32_t>(place_dimension)});
            continue;
        }
        for (std::size_t j = 0; j < e.terms.size(); ++j)
            if (e.terms[j].variable) out.push_back({e.terms[j].code, static_cast<std::uint32_t>(j), 1});
    }
    return out;
}

// Mixed-radix weights for numbering a type's tuples, the last component changing fastest:
// component sizes 2, 3, 4 give 12, 4, 1, so positions (1, 2, 3) map to 12 + 8 + 3 = 23.
std::vector<std::uint64_t> radices(const PlaceType& type) {
    std::vector<std::uint64_t> r(type.dimension(), 1);
    for (std::size_t j = type.dimension(); j-- > 1;) r[j - 1] = r[j] * type.components[j].size();
    return r;
}

// Moves the arcs collected for one side of a transition into out, merging arcs to one place by
// adding weights. The stable sort makes equal places adjacent and keeps the earliest as the one
// kept. Example: (5, 2), (3, 1), (5, 1) become (3, 1), (5, 3) and the result is 2. scratch is left
// empty for the next side.
std::uint32_t append_arcs(std::vector<LLArc>& scratch, std::vector<LLArc>& out, std::uint32_t transition_number) {
    std::stable_sort(scratch.begin(), scratch.end(), [](const LLArc& a, const LLArc& b) { return a.place < b.place; });
    // The low-level net format holds weights up to INT32_MAX: a larger one,
    // alone or as a sum, would be written into a net that no reader takes.
    constexpr std::uint64_t kMaxWeight = std::numeric_limits<std::int32_t>::max();
    const std::size_t start = out.size();
    for (const LLArc& a : scratch) {
        const bool merged = out.size() > start && out.back().place == a.place;
        const std::uint64_t w = std::uint64_t{a.weight} + (merged ? out.back().weight : 0);
        if (w > kMaxWeight) fatal(format("arc weight of transition %u is too large", transition_number));
        if (merged) out.back().weight = static_cast<std::uint32_t>(w);
        else out.push_back(a);
    }
    scratch.clear();
    return static_cast<std::uint32_t>(out.size() - start);
}

void check_node_count(std::size_t count, const char* what) {
    // Called before a node is added: once count reaches the 32-bit maximum, a further node could
    // not be numbered in 32 bits, so the run stops.
    if (count >= std::numeric_limits<std::uint32_t>::max()) fatal(format("too many low-level %s", what));
}

namespace {

[[noreturn]] void text_failure(const std::string& context, const TextError& e) {
    // Turns a parse error into a fatal Failure whose text says where in the net it occurred.
    throw Failure(EXIT_FATAL, "Error in " + context + ": " + e.what() + "\n");
}

// Step 1 for one place: its markings, its type and its arcs' inscriptions.
void parse_place_texts(HLPlace& p, NameTable& names) {
    // Each text is optional; a missing one leaves its field as it was.
    try {
        if (p.initial_text) p.initial = parse_marking(*p.initial_text);
    } catch (const TextError& e) {
        text_failure(format("initial marking of place %u", p.number), e);
    }
    try {
        if (p.current_text) p.current = parse_marking(*p.current_text);
    } catch (const TextError& e) {
        text_failure(format("current marking of place %u", p.number), e);
    }
    // The type must be parsed before the arcs, since each inscription is parsed against the
    // place's dimension.
    try {
        if (p.type_text) p.type = parse_place_type(*p.type_text);
    } catch (const TextError& e) {
        text_failure(format("type of place %u", p.number), e);
    }
    // Arcs in p.in and p.phantom_in run from a transition into p, so to_place puts the transition
    // first in the message.
    auto parse = [&](std::vector<HLArc*>& arcs, bool to_place) {
        for (HLArc* a : arcs) {
            try {
                a->inscription = parse_arc_inscription(a->text, p.type.dimension(), names);
            } catch (const TextError& e) {
                const std::string& t = a->transition->name;
                text_failure(format("annotation of arc from %s to %s", to_place ? t.c_str() : p.name.c_str(),
                                    to_place ? p.name.c_str() : t.c_str()),
                             e);
            }
        }
    };
    parse(p.in, true);
    parse(p.out, false);
    parse(p.phantom_in, true);
    parse(p.phantom_out, false);
}

// ---------------------------------------------------------------------------
// Places.

void spend(std::uint64_t work) {
    // Compared before subtracting so the unsigned budget never wraps: with 3 left, spend(3) leaves
    // 0 and the next spend(1) throws.
    if (work > expansion_budget) throw ExpansionBudgetSpent{};
    expansion_budget -= work;
}

// Index of a tuple in the type's enumeration, or -1 when it is not a
// tuple of the type.
std::int64_t tuple_index(const PlaceType& type, const std::vector<std::uint64_t>& radix, const Tuple& t) {
    // Example: components {a, b} and {x, y, z} give radices 3, 1, so (b, z) has index 1*3 + 2*1 =
    // 5. A tuple of the wrong length, or with a value outside its component, gets -1.
    if (t.size() != type.dimension()) return -1;
    std::uint64_t index = 0;
    for (std::size_t j = 0; j < t.size(); ++j) {
        std::int64_t pos = position_in(type.components[j], t[j]);
        if (pos < 0) return -1;
        index += static_cast<std::uint64_t>(pos) * radix[j];
    }
    return static_cast<std::int64_t>(index);
}

// The number of low-level places: the sizes of all types, each place
// checked in list order so that the first one past the 32-bit numbering is
// the one named.
std::size_t count_low_level_places(HLNet& net) {
    std::uint64_t total = 0;
    for (auto& [number, p] : net.places) {
        const std::uint64_t n = p.type.size(p.number);
        // Testing n > max - 1 - total avoids computing total + n, which could wrap, and keeps the
        // sum at least one below the 32-bit maximum.
        if (n > std::numeric_limits<std::uint32_t>::max() - 1 - total)
            fatal(format("type of place %u has too many values", p.number));
        // expand_place reads this count back. The total is spent from the budget in one step after
        // the loop.
        p.instances = n;
        total += n;
    }
    spend(total);
    return static_cast<std::size_t>(total);
}

// The place's instances go behind the ones made before; the caller has
// reserved room for all of them, so the list is never copied as it grows.
void expand_place(HLPlace& p, LLNet& ll) {
    const std::uint64_t n = p.instances;
    // Instance i of the place is ll.places[first_low_level + i], the numbering tuple_index
    // produces.
    p.first_low_level = ll.places.size();
    // An untyped place without a marking text is marked when it is an
    // entry place.
    const std::uint32_t no_text = p.type.untyped && p.kind == 1 ? 1 : 0;
    // A place with a marking text starts every instance at 0 and takes its counts from the parsed
    // entries below.
    const std::uint32_t initial = p.initial_text ? 0 : no_text, current = p.current_text ? 0 : no_text;
    for (std::uint64_t i = 0; i < n; ++i) ll.places.push_back(LLPlace{&p, i, initial, current});
    const std::vector<std::uint64_t> radix = radices(p.type);
    // Entries for tuples not of the type are skipped; when two entries name one tuple, the later
    // count replaces the earlier.
    for (const MarkingEntry& e : p.initial) {
        std::int64_t i = tuple_index(p.type, radix, e.tuple);
        if (i >= 0) ll.places[p.first_low_level + static_cast<std::size_t>(i)].initial = e.count;
    }
    for (const MarkingEntry& e : p.current) {
        std::int64_t i = tuple_index(p.type, radix, e.tuple);
        if (i >= 0) ll.places[p.first_low_level + static_cast<std::size_t>(i)].current = e.count;
    }
}

// ---------------------------------------------------------------------------
// Transitions.

struct Domain {
    // One value set per component of the variable.
    std::vector<ValueSet> sets;
    // Turns false when occurrences disagree on the number of components; the transition then gets
    // no instances.
    bool valid = true;
};

// A variable's domain: its first occurrence gives the sets, every further
// one intersects them; a different number of components spoils it.
void occur(std::map<std::uint32_t, Domain>& vars, std::uint32_t code, const ValueSet* sets, std::size_t count) {
    // Example: a variable seen on a place of type {1, 2, 3} and then on one of type {2, 3, 4} ends
    // with domain {2, 3}. An invalid domain is left unchanged by later occurrences.
    auto [it, fresh] = vars.try_emplace(code);
    Domain& d = it->second;
    if (fresh) {
        d.sets.assign(sets, sets + count);
    } else if (d.valid) {
        if (d.sets.size() != count) d.valid = false;
        else
            for (std::size_t j = 0; j < count; ++j) d.sets[j] = intersect(d.sets[j], sets[j]);
    }
}

// One position of an odometer: a component of a variable.
struct Wheel {
    // Points into a Domain held in a std::map, whose elements do not move, so the pointer stays
    // valid while that map lives.
    const ValueSet* set;
    std::uint32_t slot;  // where its value lies in the binding
};

// Sets every wheel to its first value.
void reset(const std::vector<Wheel>& wheels, std::vector<std::uint32_t>& index, std::vector<Value>& binding) {
    // Every set must be non-empty; run returns before any enumeration when a domain has an empty
    // set.
    for (std::size_t k = 0; k < wheels.size(); ++k) {
        index[k] = 0;
        binding[wheels[k].slot] = (*wheels[k].set)[0];
    }
}

// Advances the odometer, the last wheel fastest; false when it went round.
bool advance(const std::vector<Wheel>& wheels, std::vector<std::uint32_t>& index, std::vector<Value>& binding) {
    // With sets of sizes 2 and 3 the indices go (0,0), (0,1), (0,2), (1,0), up to (1,2), then all
    // return to 0 and the result is false. With no wheels it is false at once, so a do-while over
    // it runs its body exactly once.
    for (std::size_t k = wheels.size(); k-- > 0;) {
        const ValueSet& s = *wheels[k].set;
        if (++index[k] < s.size()) {
            binding[wheels[k].slot] = s[index[k]];
            return true;
        }
        index[k] = 0;
        binding[wheels[k].slot] = s[0];
    }
    return false;
}

// An inscription element ready for the odometer: the low-level place of a
// binding is `base` plus, per variable component, the table entry of that
// wheel's current index (its position in the place's set times the radix).
struct ElementPlan {
    // Index in ll.places of the instance reached with the element's constant components alone.
    std::size_t base = 0;
    // The element's multiplicity, which becomes the weight of the low-level arc.
    std::uint32_t count = 0;
    std::int32_t v = 0;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>> terms;  // (wheel, table)

    // Example: instances starting at 40, type {a, b} by {x, y, z}, element (b, X) with X over {y,
    // z}. base is 40 + 1*3 = 43 and X's table is 1, 2, so X = z gives 45.
    std::uint32_t place(const std::vector<std::uint32_t>& index) const {
        std::uint64_t p = base;
        for (const auto& [wheel, table] : terms) p += table[index[wheel]];
        return static_cast<std::uint32_t>(p);
    }
};

class TransitionExpansion {
public:
    TransitionExpansion(HLTransition& t, NameTable& names, LLNet& ll) : t_(t), names_(names), ll_(ll) {}

    void run() {
        // Set before any early return, so a transition without instances has an empty range
        // starting at the right place.
        t_.first_instance = ll_.transitions.size();
        t_.instances = 0;
        Guard guard = guard_parse(t_.guard, t_.number, names_);
        std::map<std::uint32_t, Domain> vars;
        CodeList arc_codes;
        // Arc variables are collected before the guard result is checked, so an out-of-range
        // constant on an arc is fatal even when the guard failed to parse.
        for (const std::vector<HLArc*>* arcs : {&t_.in, &t_.out})
            for (const HLArc* a : *arcs) collect(*a, vars, arc_codes);
        // A failed parse leaves no guard to evaluate: no instances.
        if (!guard.ok) return;
        // Declarations narrow the domains of arc variables by intersection and give declared-only
        // variables their only domain.
        for (const Guard::Declaration& d : guard.declarations)
            occur(vars, d.code, d.domain.data(), d.domain.size());
        const CodeList declared_only = guard.declared.difference(arc_codes);
        // A variable used in the guard with no domain from any arc or declaration cannot be
        // enumerated, so the run stops.
        for (const CodeList::Entry& e : guard.used.entries())
            if (!vars.count(e.first))
                fatal(format("Untyped variable %s in annotation of transition %d.\n",
                             names_.code_to_name(e.first).c_str(), static_cast<int>(t_.number)));
        // An inconsistent or empty domain admits no binding, so the transition has no instances.
        for (const auto& [code, d] : vars)
            if (!d.valid || std::any_of(d.sets.begin(), d.sets.end(), [](const ValueSet& s) { return s.empty(); }))
                return;

        // The binding: the arc variables in code order, then the declared-
        // only ones, each with all its components.
        std::map<std::uint32_t, VariableSlot> slots;
        std::uint32_t offset = 0;
        auto lay_out = [&](const CodeList& codes, std::vector<Wheel>& wheels) {
            for (const CodeList::Entry& e : codes.entries()) {
                const Domain& d = vars.at(e.first);
                slots[e.first] = VariableSlot{offset, static_cast<std::uint32_t>(d.sets.size())};
                first_wheel_[e.first] = static_cast<std::uint32_t>(wheels.size());
                for (const ValueSet& s : d.sets) wheels.push_back(Wheel{&s, offset++});
            }
        };
        std::vector<Wheel> outer, inner;
        lay_out(arc_codes, outer);
        // binding_size covers only the arc variables: their values are stored per instance, while
        // the declared-only ones placed after them are only searched.
        t_.binding_size = offset;
        for (const CodeList::Entry& e : arc_codes.entries()) t_.arc_variables.emplace_back(e.first, slots[e.first].offset);
        lay_out(declared_only, inner);
        // The guard reads each variable at the offset and width its slot gives in the binding
        // array.
        const GuardProgram program(guard, t_.number, [&slots](std::uint32_t code) { return slots.at(code); });

        // Plans are built after lay_out because they refer to first_wheel_. Every term comes from
        // an arc variable, so they index outer wheels only.
        std::vector<ElementPlan> in_plans = plans(t_.in, vars), out_plans = plans(t_.out, vars);
        std::vector<Value> binding(offset);
        std::vector<std::uint32_t> outer_index(outer.size()), inner_index(inner.size());
        reset(outer, outer_index, binding);
        // Each combination of arc-variable values yields at most one instance, and each guard
        // evaluation costs one unit of budget.
        do {
            // Declared-only variables are existential: the first inner
            // binding that satisfies the guard makes the instance.
            reset(inner, inner_index, binding);
            bool satisfied = false;
            do {
                spend(1);
                bool error = false;
                // Satisfied only when the guard yields tt without error.
                satisfied = program.evaluate(binding.data(), error) == tt && !error;
            } while (!satisfied && advance(inner, inner_index, binding));
            if (satisfied) add_instance(in_plans, out_plans, outer_index, binding);
        } while (advance(outer, outer_index, binding));
    }

private:
    // A lone variable takes all the place's components as its domain, a tuple variable at position
    // j only component j. The arc's codes join arc_codes, which decides the outer wheels.
    void collect(const HLArc& a, std::map<std::uint32_t, Domain>& vars, CodeList& arc_codes) {
        const HLPlace& p = *a.place;
        CodeList codes;
        for (const Occurrence& o : occurrences(a.inscription, p.type.dimension())) {
            occur(vars, o.code, &p.type.components[o.component], o.dimension);
            codes.add(o.code);
        }
        arc_codes.unite(codes);
        // Each constant must be a value of its position's component, or no low-level place would
        // exist for it.
        for (const InscriptionElement& e : a.inscription)
            for (std::size_t j = 0; j < e.terms.size(); ++j)
                if (!e.terms[j].variable && position_in(p.type.components[j], e.terms[j].value) < 0)
                    fatal(format("constant out of range on arc between place %u and transition %u", p.number,
                                 t_.number));
    }

    // One plan per inscription element of each arc, in arc order. Each domain is an intersection
    // that includes the place component its variable is used in, so every position looked up here
    // is found.
    std::vector<ElementPlan> plans(const std::vector<HLArc*>& arcs, const std::map<std::uint32_t, Domain>& vars) {
        std::vector<ElementPlan> out;
        for (const HLArc* a : arcs) {
            const PlaceType& type = a->place->type;
            const std::vector<std::uint64_t> radix = radices(type);
            for (const InscriptionElement& e : a->inscription) {
                ElementPlan plan;
                plan.base = a->place->first_low_level;
                plan.count = e.count;
                plan.v = a->v;
                auto add_term = [&](std::uint32_t code, std::uint32_t var_component, std::size_t j) {
                    const ValueSet& domain = vars.at(code).sets[var_component];
                    std::vector<std::uint64_t> table(domain.size());
                    for (std::size_t d = 0; d < domain.size(); ++d)
                        table[d] = static_cast<std::uint64_t>(position_in(type.components[j], domain[d])) * radix[j];
                    plan.terms.emplace_back(first_wheel_.at(code) + var_component, std::move(table));
                };
                // A lone variable gives one term per component j, reading component j of its
                // value. Inside a tuple, a variable at position j reads its only component, and a
                // constant adds its fixed offset to base.
                if (!e.tuple && e.terms[0].variable) {
                    for (std::size_t j = 0; j < type.dimension(); ++j)
                        add_term(e.terms[0].code, static_cast<std::uint32_t>(j), j);
                } else {
                    for (std::size_t j = 0; j < e.terms.size(); ++j) {
                        if (e.terms[j].variable) add_term(e.terms[j].code, 0, j);
                        else plan.base += position_in(type.components[j], e.terms[j].value) * radix[j];
                    }
                }
                out.push_back(std::move(plan));
            }
        }
        return out;
    }

    void add_instance(const std::vector<ElementPlan>& in_plans, const std::vector<ElementPlan>& out_plans,
                      const std::vector<std::uint32_t>& index, const std::vector<Value>& binding) {
        // ordinal counts this transition's instances from 0. The instance's arcs start at
        // first_arc: the merged inputs, then the merged outputs.
        check_node_count(ll_.transitions.size(), "transitions");
        LLTransition inst;
        inst.hl = &t_;
        inst.ordinal = static_cast<std::uint32_t>(t_.instances);
        inst.first_arc = ll_.arcs.size();
        for (const ElementPlan& p : in_plans)
            if (p.count) scratch_.push_back(LLArc{p.place(index), p.count, p.v});
        inst.inputs = append_arcs(scratch_, ll_.arcs, t_.number);
        for (const ElementPlan& p : out_plans)
            if (p.count) scratch_.push_back(LLArc{p.place(index), p.count, p.v});
        inst.outputs = append_arcs(scratch_, ll_.arcs, t_.number);
        ll_.transitions.push_back(inst);
        ++t_.instances;
        // Bindings are kept flat: instance i's arc-variable values start at i * binding_size.
        t_.bindings.insert(t_.bindings.end(), binding.begin(), binding.begin() + t_.binding_size);
    }

    HLTransition& t_;
    NameTable& names_;
    LLNet& ll_;
    std::map<std::uint32_t, std::uint32_t> first_wheel_;  // variable code -> its first wheel
    std::vector<LLArc> scratch_;
};

}  // namespace

LLNet unfold_net(HLNet& net, NameTable& names) {
    // All place texts are parsed first, because transitions read the types and arc inscriptions of
    // any place. Places are expanded before transitions since plans take first_low_level from
    // them, and the reservation keeps ll.places from reallocating while they are added.
    for (auto& [number, p] : net.places) parse_place_texts(p, names);
    const std::vector<PhantomMatching> matchings = match_phantoms(net);
    LLNet ll;
    ll.places.reserve(count_low_level_places(net));
    for (auto& [number, p] : net.places) expand_place(p, ll);
    for (auto& [number, t] : net.transitions) TransitionExpansion(t, names, ll).run();
    expand_phantoms(matchings, ll);
    return ll;
}

void remove_weighted_transitions(LLNet& net) {
    auto weighted = [](const LLTransition& t, const std::vector<LLArc>& arcs) {
        // Weights are checked after merging, so two weight-1 arcs to one place already count as
        // weighted. The flag is assigned for every transition and phantom, using the arc list each
        // one indexes.
        for (std::size_t i = t.first_arc; i < t.first_arc + t.inputs + t.outputs; ++i)
            if (arcs[i].weight >= 2) return true;
        return false;
    };
    for (LLTransition& t : net.transitions) t.deleted = weighted(t, net.arcs);
    for (LLTransition& t : net.phantoms) t.deleted = weighted(t, net.phantom_arcs);
}

void renumber_ll_net(LLNet& net) {
    // Partner lists without deleted nodes, each in the order the pairs
    // were made.
    auto build = [&net](PartnerLists& lists, std::size_t nodes, bool by_transition) {
        // Counting sort of the live pairs: begin[i + 1] first counts node i's partners, prefix
        // sums make begin[i] the start of node i's list, and fill places each partner. Example:
        // pairs (0,1), (2,1), (0,0) over 3 transitions give begin 0, 2, 2, 3 and items 1, 0, 1.
        lists.begin.assign(nodes + 1, 0);
        auto live = [&net](const std::pair<std::uint32_t, std::uint32_t>& s) {
            return !net.transitions[s.first].deleted && !net.phantoms[s.second].deleted;
        };
        for (const auto& s : net.sync)
            if (live(s)) ++lists.begin[(by_transition ? s.first : s.second) + 1];
        for (std::size_t i = 0; i < nodes; ++i) lists.begin[i + 1] += lists.begin[i];
        lists.items.assign(lists.begin[nodes], 0);
        std::vector<std::size_t> fill(lists.begin.begin(), lists.begin.end() - 1);
        for (const auto& s : net.sync)
            if (live(s)) lists.items[fill[by_transition ? s.first : s.second]++] = by_transition ? s.second : s.first;
    };
    build(net.transition_partners, net.transitions.size(), true);
    build(net.phantom_partners, net.phantoms.size(), false);
    std::uint32_t n = 0;
    // Live transitions are numbered 1, 2, and so on in list order without gaps; deleted ones get
    // 0.
    for (LLTransition& t : net.transitions) t.number = t.deleted ? 0 : ++n;
    n = 0;
    for (std::size_t i = 0; i < net.phantoms.size(); ++i) {
        LLTransition& t = net.phantoms[i];
        // A phantom gets a number only if it is live and phantom_partners, built above from live
        // pairs only, counts a partner for it; otherwise it gets 0.
        t.number = !t.deleted && net.phantom_partners.count(i) > 0 ? ++n : 0;
    }
}

}  // namespace flatnet
