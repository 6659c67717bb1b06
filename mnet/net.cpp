/*
 * Builds and edits M-nets held as intrusive doubly linked lists. Places, transitions and phantom
 * transitions each sit in a list of the net, and every arc sits in two lists at once: one of its
 * place (in, out or the phantom pair) and one of its transition (pre or post). The insert
 * functions keep places and transitions sorted by number and arcs sorted on both sides, using
 * cursors so that ascending input is inserted without rescanning; the duplicate, copy and box
 * functions put new elements at list heads instead. A global table numbers blocks from 1, and each
 * net keeps its own list of MBlock records that refer into that table by number. Every net from
 * M_new_net stays in a live set until FreeNet or M_union deletes it, and the global transition
 * counter limits the run to max_transitions.
 */
#include "mnet_net.h"

#include "exithook.h"

#include <algorithm>
#include <bitset>
#include <unordered_set>
#include <cctype>
#include <memory>
#include <unordered_map>

namespace mnet {

// Element made by the latest call of the ordered place/transition insert, the arc insert or
// M_fast_insert_block; an arc that already existed and is returned again is not stored here.
void* M_last_inserted = nullptr;
// Number of transitions made by new_transition, phantoms excluded; RemoveTrans lowers it again,
// never below zero, and going past max_transitions is fatal.
unsigned long transition_counter = 0;

// The limit keeps the list length within 16 bits: at 65535 entries the next addition is fatal
// instead of growing the list.
void add_reference(std::vector<RefEntry>& refs, std::uint16_t number, std::uint16_t decoration) {
    if (refs.size() >= 65535) fatal("Overflow: too many references of one element !");
    refs.push_back(RefEntry{number, decoration});
}

void add_block_number(std::vector<std::uint16_t>& blocks, std::uint16_t number) {
    if (blocks.size() >= 65535) fatal("Overflow: too many blocks of one element !");
    blocks.push_back(number);
}

namespace {
// Every net made and not yet freed.
std::unordered_set<MNet*>& live_nets() {
    // Holds the nets from M_new_net that FreeNet or M_union has not yet deleted.
    static std::unordered_set<MNet*> nets;
    return nets;
}
}  // namespace

MNet* M_new_net() {
    install_memory_handler();
    MNet* net = new MNet();
    live_nets().insert(net);
    return net;
}

// FreeNet erases each net from the set, so the loop takes a fresh first element each round and
// ends when the set is empty; iterating the set directly would use an invalidated iterator.
void FreeLiveNets() {
    while (!live_nets().empty()) {
        MNet* net = *live_nets().begin();
        FreeNet(&net);
    }
}

MPlace* new_place() { return new MPlace(); }

// The assignment copies the value set when there is one, and leaves the destination without one
// when the source is a placeholder.
void copy_u16_array(TypeComponent* destination, const TypeComponent& source) { *destination = source; }
void copy_u16_array(ValueSet* destination, const ValueSet& source) { *destination = source; }

// One hash set serves both passes: block numbers first, then reference entries packed with the
// number in the high 16 bits and the decoration in the low 16, so an entry counts as held only
// when both match. Example: p holds (4,1), q holds (4,1) and (4,2): only (4,2) is appended.
// Repeats inside q are appended once; repeats already inside p stay.
void MergePlaceInfo(MPlace* p, const MPlace* q) {
    std::unordered_set<std::uint32_t> held(p->blocks.begin(), p->blocks.end());
    for (std::uint16_t b : q->blocks)
        if (held.insert(b).second) add_block_number(p->blocks, b);
    auto key = [](const RefEntry& e) { return std::uint32_t(e.number) << 16 | e.decoration; };
    held.clear();
    for (const RefEntry& r : p->refs) held.insert(key(r));
    for (const RefEntry& r : q->refs)
        if (held.insert(key(r)).second) add_reference(p->refs, r.number, r.decoration);
}

// The counter is raised before the check, so the call that would make transition max_transitions+1
// is fatal; phantoms from new_phantom are not counted.
MTransition* new_transition() {
    ++transition_counter;
    if (transition_counter > max_transitions) fatal("Maximum number of transitions exceeded !");
    return new MTransition();
}

MTransition* new_phantom() {
    auto* t = new MTransition();
    t->phantom = true;
    return t;
}

// ---------------------------------------------------------------------------
// Ordered insertion by number.
namespace {
// Sorted insert shared by places and transitions: it starts at the cursor when the cursor's number
// does not exceed the new one, otherwise at the list head, and walks to the first element whose
// number is not smaller. Example: list 1,3,7, cursor on 3, number 5: the walk stops at 7 and the
// new element goes between 3 and 7; number 9 reaches the end and is appended. An equal number ends
// the program with code 1. The cursor is left on the new element, so ascending input scans each
// list once.
template <class E, class Make>
E* ordered_insert(E** first, E** last, std::uint32_t number, E** cursor, const char* what, Make make) {
    E* at = (cursor && *cursor && (*cursor)->number <= number) ? *cursor : *first;
    while (at && at->number < number) at = at->next;
    if (at && at->number == number) {
        // stdout is flushed first so the error text appears after any output already buffered.
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: HL.M_fast_insert_%s(): %s '%u' already exists.\n", what, what, number);
        vos::exit_program(1);
    }
    E* e = make();
    e->number = number;
    if (at) {
        e->next = at;
        e->prev = at->prev;
        if (at->prev) at->prev->next = e;
        else *first = e;
        at->prev = e;
    } else {
        e->prev = *last;
        if (*last) (*last)->next = e;
        else *first = e;
        *last = e;
    }
    if (cursor) *cursor = e;
    M_last_inserted = e;
    return e;
}
}  // namespace

// The place count is raised here because ordered_insert does not know the net.
MPlace* M_fast_insert_place(MNet* net, std::uint32_t number, MPlace** cursor) {
    MPlace* p = ordered_insert(&net->first_place, &net->last_place, number, cursor, "place",
                               [] { return new_place(); });
    ++net->place_count;
    return p;
}

// The list and its count are passed separately so one function serves both the transition and the
// phantom list; phantom selects new_phantom, which is not counted against max_transitions.
MTransition* M_fast_insert_transition(std::uint32_t* count, MTransition** first, MTransition** last,
                                      std::uint32_t number, MTransition** cursor, int phantom) {
    MTransition* t = ordered_insert(first, last, number, cursor, "transition",
                                    [phantom] { return phantom ? new_phantom() : new_transition(); });
    ++*count;
    return t;
}

// ---------------------------------------------------------------------------
// Arcs.
namespace {
// Starts at the hint only when the hint is not past the wanted number, and returns nullptr when
// the walk passes or misses it. Example: list 2,5,8, hint 5, number 6: the walk stops at 8 and the
// result is nullptr.
MPlace* find_place(MPlace* first, std::uint32_t number, MPlace* hint) {
    MPlace* p = (hint && hint->number <= number) ? hint : first;
    while (p && p->number < number) p = p->next;
    return (p && p->number == number) ? p : nullptr;
}

MTransition* find_trans(MTransition* first, std::uint32_t number, MTransition* hint) {
    MTransition* t = (hint && hint->number <= number) ? hint : first;
    while (t && t->number < number) t = t->next;
    return (t && t->number == number) ? t : nullptr;
}

// to_place: arc from the transition to the place (TP).
MArc* insert_edge(bool to_place, const char* name, MPlace* first_place, MTransition* first_trans,
                  std::uint32_t pn, std::uint32_t tn, MPlace** pc, MTransition** tc, MArc** ac, int phantom) {
    // The place search starts at the later of the place cursor and the arc cursor's place, as long
    // as that is not past pn. A missing place or transition gives a warning and nullptr, with the
    // cursors unchanged. An arc that already joins the two elements is returned as it is and
    // becomes the cursor, so repeated input creates no second arc.
    MPlace* hint = pc ? *pc : nullptr;
    if (ac && *ac && (*ac)->place && (!hint || (*ac)->place->number > hint->number) && (*ac)->place->number <= pn)
        hint = (*ac)->place;
    MPlace* p = find_place(first_place, pn, hint);
    if (!p) {
        std::fprintf(stderr, "WARNING: NN.%s(): place '%d' does not exist.\n", name, static_cast<int>(pn));
        return nullptr;
    }
    // TP arcs (to_place) belong to the place's in list and the transition's post list, PT arcs to
    // out and pre; phantom arcs use the phantom pair on the place side.
    MArc** plist = to_place ? (phantom ? &p->phantom_in : &p->in) : (phantom ? &p->phantom_out : &p->out);
    MArc* before = nullptr;  // last arc with a smaller transition number
    // The place's list is sorted by transition number, so the scan stops at the first larger
    // number, leaving `before` on the insertion point.
    for (MArc* a = *plist; a && a->trans->number <= tn; a = a->pnext) {
        if (a->trans->number == tn) {
            if (pc) *pc = p;
            if (tc) *tc = a->trans;
            if (ac) *ac = a;
            return a;
        }
        before = a;
    }
    // The transition search starts at the transition cursor when it is not past tn, else at the
    // transition of `before`, whose number is known to be smaller. Example: cursor on transition
    // 9, tn 4 and `before` on transition 2: the search starts at 2.
    MTransition* th = tc ? *tc : nullptr;
    if (!(th && th->number <= tn) && before) th = before->trans;
    MTransition* t = find_trans(first_trans, tn, th);
    if (!t) {
        std::fprintf(stderr, "WARNING: NN.%s(): transition '%d' does not exist.\n", name, static_cast<int>(tn));
        return nullptr;
    }
    auto* arc = new MArc();
    arc->place = p;
    arc->trans = t;
    // Into the place's list after `before`.
    arc->pprev = before;
    arc->pnext = before ? before->pnext : *plist;
    if (arc->pnext) arc->pnext->pprev = arc;
    if (before) before->pnext = arc;
    else *plist = arc;
    // Into the transition's list after the last arc with a smaller place number.
    MArc** tlist = to_place ? &t->post : &t->pre;
    // The transition's list is sorted by place number; tb ends on the last arc with a smaller
    // place number, nullptr when the new arc goes first.
    MArc* tb = nullptr;
    for (MArc* a = *tlist; a && a->place->number < pn; a = a->tnext) tb = a;
    arc->tprev = tb;
    arc->tnext = tb ? tb->tnext : *tlist;
    if (arc->tnext) arc->tnext->tprev = arc;
    if (tb) tb->tnext = arc;
    else *tlist = arc;
    if (pc) *pc = p;
    if (tc) *tc = t;
    if (ac) *ac = arc;
    M_last_inserted = arc;
    return arc;
}
}  // namespace

MArc* M_fast_insert_TP_edge(MPlace* first_place, MTransition* first_trans, std::uint32_t pn, std::uint32_t tn,
                            MPlace** pc, MTransition** tc, MArc** ac, int phantom) {
    return insert_edge(true, "M_fast_insert_TP_edge", first_place, first_trans, pn, tn, pc, tc, ac, phantom);
}

MArc* fast_insert_PT_edge(MPlace* first_place, MTransition* first_trans, std::uint32_t pn, std::uint32_t tn,
                          MPlace** pc, MTransition** tc, MArc** ac, int phantom) {
    return insert_edge(false, "fast_insert_PT_edge", first_place, first_trans, pn, tn, pc, tc, ac, phantom);
}

// ---------------------------------------------------------------------------
// Union and place selection.
namespace {
// Relinks list b behind list a without copying; an empty b changes nothing and an empty a takes
// b's head. The sort order is not restored: b's elements follow a's whatever their numbers.
template <class E>
void append_list(E*& first_a, E*& last_a, E* first_b, E* last_b) {
    if (!first_b) return;
    if (last_a) {
        last_a->next = first_b;
        first_b->prev = last_a;
    } else {
        first_a = first_b;
    }
    last_a = last_b;
}

void move_block_list(MNet* a, MNet* b);
}  // namespace

// Moves all of b's places, transitions, phantoms and blocks into a and deletes b, so b must not be
// used afterwards; a null b returns a unchanged. The counts are added, the element lists are
// concatenated rather than merged by number, and a block number both nets hold is kept once.
MNet* M_union(MNet* a, MNet* b) {
    if (!b) return a;
    append_list(a->first_place, a->last_place, b->first_place, b->last_place);
    append_list(a->first_trans, a->last_trans, b->first_trans, b->last_trans);
    append_list(a->first_phantom, a->last_phantom, b->first_phantom, b->last_phantom);
    a->place_count += b->place_count;
    a->trans_count += b->trans_count;
    a->phantom_count += b->phantom_count;
    move_block_list(a, b);
    // The erase comes before the delete so the live set never holds b's pointer, which
    // FreeLiveNets would otherwise free a second time.
    live_nets().erase(b);
    delete b;
    return a;
}

// Rewires only prev links. Walking back from the last place, places with a bit of bits_a form one
// chain and the remaining places with a bit of bits_b form another, each ending in nullptr.
// net->last_place then heads the bits_a chain, and the result heads the bits_b chain; both run via
// prev from the latest such place to the earliest. A place matching both masks joins only the
// bits_a chain. next links are untouched. Example: places 1(a), 2(b), 3(a): last_place is 3,
// 3->prev is 1, 1->prev is nullptr, and the result is 2 with prev nullptr.
MPlace* M_select_places(MNet* net, std::uint8_t bits_a, std::uint8_t bits_b) {
    MPlace *head_a = nullptr, *tail_a = nullptr, *head_b = nullptr, *tail_b = nullptr;
    for (MPlace* p = net->last_place; p;) {
        MPlace* earlier = p->prev;
        if (p->type & bits_a) {
            if (tail_a) tail_a->prev = p;
            else head_a = p;
            tail_a = p;
        } else if (p->type & bits_b) {
            if (tail_b) tail_b->prev = p;
            else head_b = p;
            tail_b = p;
        }
        p = earlier;
    }
    if (tail_a) tail_a->prev = nullptr;
    if (tail_b) tail_b->prev = nullptr;
    net->last_place = head_a;
    return head_b;
}

// Walks forward along next and rebuilds every prev link and last_place as it goes, so it works
// even after M_select_places has rewired prev links; RemovePlace depends on the removed place's
// prev being right. Example: places 1,2,3 with 2 selected: 2->prev is set to 1 before the removal,
// and 3->prev is 1 on the next step.
MNet* M_drop_selected(MNet* net, std::uint8_t bits) {
    MPlace* prev = nullptr;
    net->last_place = nullptr;
    for (MPlace* p = net->first_place; p;) {
        p->prev = prev;
        MPlace* nx = p->next;
        if (!nx) net->last_place = p;
        if (p->type & bits) RemovePlace(net, p);
        else prev = p;
        p = nx;
    }
    if (!net->first_place) net->last_place = nullptr;
    return net;
}

// ---------------------------------------------------------------------------
// Blocks.
namespace {
// Global block table: block number n is entry n-1, so numbers start at 1 and 0 names no block.
std::vector<std::unique_ptr<BlockInfo>>& block_table() {
    static std::vector<std::unique_ptr<BlockInfo>> t;
    return t;
}
// Suffix of generated block names; init_blocks does not reset it, so the names keep counting
// across tables.
std::uint16_t unnamed_counter = 0;

// The new size is returned as the block number; the limit keeps every number within 16 bits, 65535
// being the largest.
std::uint16_t append_block(std::unique_ptr<BlockInfo> b) {
    auto& t = block_table();
    if (t.size() >= 65535) fatal("Overflow: too many blocks !");
    t.push_back(std::move(b));
    return static_cast<std::uint16_t>(t.size());
}

MBlock* find_net_block(const MNet* net, std::uint16_t number) {
    for (MBlock* b = net->first_block; b; b = b->next)
        if (b->number == number) return b;
    return nullptr;
}

void append_net_block(MNet* net, MBlock* b) {
    b->prev = net->last_block;
    b->next = nullptr;
    if (net->last_block) net->last_block->next = b;
    else net->first_block = b;
    net->last_block = b;
    ++net->block_count;
}

// The union's blocks: b's blocks that a lacks move to the end of a's list,
// the others are freed.  The blocks are moved, not copied, and the numbers
// held are marked in a bit set that is cleared again afterwards, so that a
// union allocates nothing (the parallel composition of many automata adds
// each small net to an ever larger one).
void move_block_list(MNet* a, MNet* b) {
    // Every bit must be clear on entry. The bits set during the call are reset at the end through
    // a's list, which by then holds every number that was set. A block of b whose number is
    // already marked is deleted; the others are relinked to a's tail in b's order. Repeats inside
    // b also collapse, because each moved number is marked at once.
    static std::bitset<65536> held;
    for (MBlock* x = a->first_block; x; x = x->next) held.set(x->number);
    for (MBlock* x = b->first_block; x;) {
        MBlock* next = x->next;
        if (held.test(x->number)) {
            delete x;
        } else {
            held.set(x->number);
            append_net_block(a, x);
        }
        x = next;
    }
    for (MBlock* x = a->first_block; x; x = x->next) held.reset(x->number);
    // b's list is emptied so that deleting b afterwards cannot reach blocks that a now owns.
    b->first_block = b->last_block = nullptr;
    b->block_count = 0;
}
}  // namespace

// Empties the table, so block numbers held by nets and elements refer to no entry until new blocks
// fill those numbers again.
void init_blocks() {
    free_blocks();
    block_table().reserve(10);
}

void free_blocks() { block_table().clear(); }

std::size_t block_table_size() { return block_table().size(); }

// The block's number is its position in the global table; number_out may be null, and names are
// not checked for uniqueness.
void new_named_block(const std::string& name, std::uint16_t level, std::uint16_t* number_out,
                     std::uint16_t reference, std::uint16_t value) {
    auto b = std::make_unique<BlockInfo>();
    b->name = name;
    b->level = level;
    b->reference = reference;
    b->value = value;
    std::uint16_t n = append_block(std::move(b));
    if (number_out) *number_out = n;
}

// Names run "unnamed_block_1", "unnamed_block_2" and so on, in order of creation.
void new_unnamed_block(std::uint16_t level, std::uint16_t* number_out, std::uint16_t reference,
                       std::uint16_t value) {
    ++unnamed_counter;
    new_named_block("unnamed_block_" + std::to_string(unnamed_counter), level, number_out, reference, value);
}

// Valid numbers run from 1 to the table size; 0 and larger numbers give nullptr.
BlockInfo* get_block(std::uint16_t number) {
    auto& t = block_table();
    if (number < 1 || number > t.size()) return nullptr;
    return t[number - 1].get();
}

// Keeps the net's block list sorted by identifier with the same cursor scheme as the place insert;
// an identifier already present ends the program with code 1. Each new block also gets a fresh
// global entry of level 0, and its table number becomes b->number. Numbers therefore follow
// creation order while the list follows identifiers. Example: identifiers 20 then 10 get numbers n
// and n+1, and the list reads 10, 20.
MBlock* M_fast_insert_block(MNet* net, std::uint32_t identifier, MBlock** cursor, const std::string& name) {
    MBlock* at = (cursor && *cursor && (*cursor)->identifier <= identifier) ? *cursor : net->first_block;
    while (at && at->identifier < identifier) at = at->next;
    if (at && at->identifier == identifier) {
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: HL.M_fast_insert_block(): block '%u' already exists.\n", identifier);
        vos::exit_program(1);
    }
    auto* b = new MBlock();
    b->identifier = identifier;
    new_named_block(name, 0, &b->number, 0, 0);
    if (at) {
        b->next = at;
        b->prev = at->prev;
        if (at->prev) at->prev->next = b;
        else net->first_block = b;
        at->prev = b;
        // append_net_block counts on its own, so this insertion in the middle must raise
        // block_count itself.
        ++net->block_count;
    } else {
        append_net_block(net, b);
    }
    if (cursor) *cursor = b;
    M_last_inserted = b;
    return b;
}

// Before appending block `number`, records as its children the blocks already in the net whose
// level is exactly one deeper and that its children list lacks. Example: a level-1 block added to
// a net holding blocks at levels 2 and 3 takes only the level-2 blocks as children. An unknown
// number records no children but is appended all the same, and a number the net already lists is
// appended again.
void M_add_block(MNet* net, std::uint16_t number) {
    BlockInfo* info = get_block(number);
    if (info) {
        for (MBlock* b = net->first_block; b; b = b->next) {
            BlockInfo* sub = get_block(b->number);
            if (!sub || sub->level != info->level + 1) continue;
            bool known = false;
            for (std::uint16_t c : info->children) known = known || c == b->number;
            if (!known) {
                if (info->children.size() >= 65535) fatal("Overflow: too many sub-blocks !");
                info->children.push_back(b->number);
            }
        }
    }
    auto* b = new MBlock();
    b->number = number;
    append_net_block(net, b);
}

// Only places whose type is exactly PLACE_INTERNAL receive the number; entry and exit places are
// skipped.
void block_to_places(MPlace* first, std::uint16_t number) {
    for (MPlace* p = first; p; p = p->next)
        if (p->type == PLACE_INTERNAL) add_block_number(p->blocks, number);
}

void block_to_places(MNet* net, std::uint16_t number) { block_to_places(net->first_place, number); }

// Every transition gets the number with no type test; block_to_phantoms does the same for the
// phantom list.
void block_to_transitions(MNet* net, std::uint16_t number) {
    for (MTransition* t = net->first_trans; t; t = t->next) add_block_number(t->blocks, number);
}

void block_to_phantoms(MNet* net, std::uint16_t number) {
    for (MTransition* t = net->first_phantom; t; t = t->next) add_block_number(t->blocks, number);
}

void copy_place_blocks(MPlace* to, const MPlace* from) { to->blocks = from->blocks; }
void copy_transition_blocks(MTransition* to, const MTransition* from) { to->blocks = from->blocks; }

// Replaces to's blocks with copies of from's, in the same order. The MBlock copy also takes from's
// prev and next pointers, which append_net_block then overwrites.
void copy_block_list(MNet* to, const MNet* from) {
    free_block_list(to);
    for (MBlock* b = from->first_block; b; b = b->next) {
        auto* c = new MBlock(*b);
        append_net_block(to, c);
    }
    to->block_count = from->block_count;
}

// Like the union's block move, except that b keeps its blocks: the missing ones are copied to a's
// tail, and repeats inside b are copied once.
void merge_block_list(MNet* a, const MNet* b) {
    std::unordered_map<std::uint16_t, bool> held;
    for (MBlock* x = a->first_block; x; x = x->next) held[x->number] = true;
    for (MBlock* x = b->first_block; x; x = x->next) {
        if (held.count(x->number)) continue;
        held[x->number] = true;
        append_net_block(a, new MBlock(*x));
    }
}

void free_block_list(MNet* net) {
    for (MBlock* b = net->first_block; b;) {
        MBlock* n = b->next;
        delete b;
        b = n;
    }
    net->first_block = net->last_block = nullptr;
    net->block_count = 0;
}

// Nonzero only for a block listed in the net that M_block_boxes found to contain a place or
// transition; a block the net does not list gives 0.
std::uint32_t block_in_net(const MNet* net, std::uint16_t number) {
    MBlock* b = find_net_block(net, number);
    return b ? b->has_elements : 0;
}

// Computes each block's bounding box and centre from the coordinates of the places and non-phantom
// transitions that list it; the first element sets min and max, and later ones widen them.
// Example: places at (2,4) and (8,10) give min (2,4), max (8,10) and centre (5,7); the centre uses
// integer division, so (3+4)/2 is 3. A block number an element holds but the net lacks is reported
// and skipped. A block with no element gets 10 for every box value and for its centre.
void M_block_boxes(MNet* net) {
    std::unordered_map<std::uint16_t, MBlock*> index;
    for (MBlock* b = net->first_block; b; b = b->next) index.emplace(b->number, b);
    auto widen = [](MBlock* b, std::int32_t x, std::int32_t y) {
        if (!b->has_elements) {
            b->min_x = b->max_x = x;
            b->min_y = b->max_y = y;
            b->has_elements = 1;
        } else {
            if (x < b->min_x) b->min_x = x;
            if (x > b->max_x) b->max_x = x;
            if (y < b->min_y) b->min_y = y;
            if (y > b->max_y) b->max_y = y;
        }
    };
    for (MPlace* p = net->first_place; p; p = p->next)
        for (std::uint16_t n : p->blocks) {
            auto it = index.find(n);
            if (it == index.end()) std::fprintf(stderr, "Internal error: places: blocknr (%u) not found\n", n);
            else widen(it->second, p->x, p->y);
        }
    for (MTransition* t = net->first_trans; t; t = t->next)
        for (std::uint16_t n : t->blocks) {
            auto it = index.find(n);
            if (it == index.end()) std::fprintf(stderr, "Internal error: blocknr (%u) not found\n", n);
            else widen(it->second, t->x, t->y);
        }
    for (MBlock* b = net->first_block; b; b = b->next) {
        if (b->has_elements) {
            b->centre_x = (b->min_x + b->max_x) / 2;
            b->centre_y = (b->min_y + b->max_y) / 2;
        } else {
            b->min_x = b->min_y = b->max_x = b->max_y = b->centre_x = b->centre_y = 10;
        }
    }
}

// Writes u"(n,m,...)" with the numbers whose block has elements in the net, in the given order,
// and writes nothing at all when none qualify. Example: numbers 3,5,9 with block 5 empty give
// u"(3,9)".
void write_block_list(std::FILE* f, const MNet* net, const std::vector<std::uint16_t>& numbers) {
    bool any = false;
    for (std::uint16_t n : numbers) {
        if (!block_in_net(net, n)) continue;
        std::fputs(any ? "," : "u\"(", f);
        std::fprintf(f, "%u", n);
        any = true;
    }
    if (any) std::fputs(")\"", f);
}

// Writes one line per block with elements, after a single "BL" header; with no such block nothing
// is written. The reference form is B<n> T"<reference>:0". The other form is <n> "B<n>", then the
// centre times scale as x@y, then b with the quoted name, then the children list. A number missing
// from the global table writes reference 0 and an empty name.
void write_BL_section(const MNet* net, std::FILE* f, bool reference_form) {
    bool first = true;
    for (MBlock* b = net->first_block; b; b = b->next) {
        if (!b->has_elements) continue;
        if (first) std::fputs("BL\n", f);
        first = false;
        BlockInfo* info = get_block(b->number);
        if (reference_form) {
            std::fprintf(f, "B%u T\"%d:0\"", b->number, info ? info->reference : 0);
        } else {
            // The product is computed in long long, wider than the 32-bit coordinates.
            std::fprintf(f, "%u \"B%u\"%lld@%lld", b->number, b->number, static_cast<long long>(b->centre_x) * scale,
                         static_cast<long long>(b->centre_y) * scale);
            std::fputs("b", f);
            write_quoted(f, info ? info->name : std::string());
            if (info) write_block_list(f, net, info->children);
        }
        std::fputs("\n", f);
    }
}

// ---------------------------------------------------------------------------
// Phantom transitions.
void add_phantom_link(MTransition* t, MTransition* other) {
    if (t->links.size() >= 65535) fatal("Overflow: too many phantom links !");
    t->links.push_back(other);
}

void copy_phantom_links(MTransition* to, const MTransition* from) { to->links = from->links; }

namespace {
// Copies the arcs of list `from` (linked through tnext) as arcs of transition
// `to`, joined to the same places on the given place-list side.
void copy_trans_arcs(MArc* from, MTransition* to, bool post, bool phantom_side, const std::uint16_t* map,
                     MArc** last_out) {
    // Each copy goes to the head of its place's list but to the tail of the new transition's list,
    // so the transition keeps the original's arc order. The first copy becomes the list head
    // outright, so the transition's list on that side is expected to be empty. Post arcs land on
    // the place's in side and pre arcs on its out side; phantom_side picks the phantom pair.
    // last_out receives the last copy, or nullptr for an empty list.
    MArc* last = nullptr;
    for (MArc* a = from; a; a = a->tnext) {
        auto* c = new MArc();
        c->place = a->place;
        c->trans = to;
        c->flags = a->flags;
        // The inscription is copied through inscription_assign with the given map, which is null
        // when M_Copy2PTransition calls.
        inscription_assign(c->inscription, a->inscription, map);
        MArc** plist = post ? (phantom_side ? &a->place->phantom_in : &a->place->in)
                            : (phantom_side ? &a->place->phantom_out : &a->place->out);
        c->pnext = *plist;
        if (*plist) (*plist)->pprev = c;
        *plist = c;
        c->tprev = last;
        if (last) last->tnext = c;
        else (post ? to->post : to->pre) = c;
        last = c;
    }
    if (last_out) *last_out = last;
}
}  // namespace

// Puts a phantom copy of t at the head of the net's phantom list. It carries t's label, guard,
// restrictions, references, blocks and position, with arcs to the same places on their phantom
// lists. The copy's number stays 0, its links are empty and the TR_PHANTOM_SYNC bit is cleared
// from its flags; t is unchanged. Null arguments are fatal.
MTransition* M_Copy2PTransition(MNet* net, MTransition* t) {
    if (!net || !t) fatal("M_Copy2PTransition: net or transition is NULL-pointer.");
    MTransition* c = new_phantom();
    c->next = net->first_phantom;
    if (net->first_phantom) net->first_phantom->prev = c;
    else net->last_phantom = c;
    net->first_phantom = c;
    ++net->phantom_count;
    c->label = t->label;
    c->comvars = t->comvars;
    c->guard = t->guard;
    c->restrictions = t->restrictions;
    c->refs = t->refs;
    c->label_text = t->label_text;
    c->blocks = t->blocks;
    c->x = t->x;
    c->y = t->y;
    c->flags = t->flags & ~TR_PHANTOM_SYNC;
    copy_trans_arcs(t->pre, c, false, true, nullptr, nullptr);
    copy_trans_arcs(t->post, c, true, true, nullptr, nullptr);
    return c;
}

// Reads numbers separated by single commas; each must stay below 2^32 and appear in table, else a
// syntax error. The loop stops at the first character that does not begin a number, so text after
// the last number is not examined, and "()" adds nothing. Example: "(4,7)" with 4 and 7 in table
// appends their two transitions to links in that order.
void parse_phantom_list(const std::string& text, std::vector<MTransition*>& links,
                        const std::unordered_map<std::uint32_t, MTransition*>& table) {
    if (text.empty() || text[0] != '(') syntax_error("phantom list should begin with '('");
    std::size_t i = 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        std::uint64_t n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
            // Checked after every digit, so n never exceeds 42949672959 and the 64-bit accumulator
            // cannot wrap.
            if (n > 0xffffffffu) syntax_error("phantom list has wrong format");
            ++i;
        }
        if (i < text.size() && text[i] == ',') ++i;
        auto it = table.find(static_cast<std::uint32_t>(n));
        if (it == table.end()) syntax_error("phantom list has wrong format");
        if (links.size() >= 65535) fatal("Overflow: too many phantom links !");
        links.push_back(it->second);
    }
}

// Writes P"(n,m,...)" with the numbers of the linked transitions in link order, only when
// phantoms_in_output() holds and there are links; the net argument is not used.
void write_phantom_links(std::FILE* f, const MNet*, const MTransition* t) {
    if (!phantoms_in_output() || t->links.empty()) return;
    std::fputs("P\"(", f);
    for (std::size_t i = 0; i < t->links.size(); ++i) std::fprintf(f, i ? ",%u" : "%u", t->links[i]->number);
    std::fputs(")\"", f);
}

// ---------------------------------------------------------------------------
// Copy, remove, free.
bool type_equal(const MPlace* p, const MPlace* q) { return p->components == q->components; }

// True only for a single component that is a value set holding exactly VAL_DOT; a placeholder
// component or a larger set gives false.
bool dot_type(const MPlace* p) {
    return p->components.size() == 1 && p->components[0] && p->components[0]->size() == 1 &&
           (*p->components[0])[0] == VAL_DOT;
}

namespace {
// Copies every arc of one place list to place `to`. Each copy goes to the head of its transition's
// list (post for incoming arcs, pre for outgoing), not to its place-number position. On the place
// side the copies keep the original order and follow any arcs `to` already has. Returns the first
// copy and stores the last in last_out; both are nullptr for an empty list.
MArc* duplicate_place_arcs(MArc* from, MPlace* to, bool incoming, bool phantom, MArc** last_out) {
    MArc* last = nullptr;
    MArc* head = nullptr;
    for (MArc* a = from; a; a = a->pnext) {
        auto* c = new MArc();
        c->place = to;
        c->trans = a->trans;
        c->flags = a->flags;
        c->inscription = a->inscription;
        c->pprev = last;
        if (last) last->pnext = c;
        else head = c;
        last = c;
        MArc** tlist = incoming ? &a->trans->post : &a->trans->pre;
        c->tnext = *tlist;
        if (*tlist) (*tlist)->tprev = c;
        *tlist = c;
    }
    MArc** plist = incoming ? (phantom ? &to->phantom_in : &to->in) : (phantom ? &to->phantom_out : &to->out);
    if (head) {
        // Append behind what the new place already holds.
        MArc* t = *plist;
        while (t && t->pnext) t = t->pnext;
        if (t) {
            t->pnext = head;
            head->pprev = t;
        } else {
            *plist = head;
        }
    }
    if (last_out) *last_out = last;
    return head;
}
}  // namespace

// Copies the arcs leading into `from` (transition to place), from the phantom or ordinary list
// according to the flag.
MArc* DuplicateTPEdges(MPlace* from, MPlace* to, MArc** last, int phantom) {
    return duplicate_place_arcs(phantom ? from->phantom_in : from->in, to, true, phantom != 0, last);
}

MArc* DuplicatePTEdges(MPlace* from, MPlace* to, MArc** last, int phantom) {
    return duplicate_place_arcs(phantom ? from->phantom_out : from->out, to, false, phantom != 0, last);
}

// Puts a copy of p at the head of the net's place list, with all of p's data except its number,
// which stays 0, and with copies of all four arc lists; p is unchanged. Null arguments are fatal.
MPlace* DuplicatePlace(MNet* net, MPlace* p, MArc** last_in, MArc** last_out, MArc** last_pin,
                       MArc** last_pout) {
    if (!net || !p) fatal("DuplicatePlace: no net or no place given");
    ++net->place_count;
    MPlace* c = new_place();
    c->next = net->first_place;
    if (net->first_place) net->first_place->prev = c;
    else net->last_place = c;
    net->first_place = c;
    c->type = p->type;
    c->components = p->components;
    c->refs = p->refs;
    c->blocks = p->blocks;
    c->initial_marking = p->initial_marking;
    c->current_marking = p->current_marking;
    c->label = p->label;
    c->flags = p->flags;
    c->read_mark = p->read_mark;
    c->x = p->x;
    c->y = p->y;
    DuplicateTPEdges(p, c, last_in, 0);
    DuplicatePTEdges(p, c, last_out, 0);
    DuplicateTPEdges(p, c, last_pin, 1);
    DuplicatePTEdges(p, c, last_pout, 1);
    return c;
}

// Puts a new transition at the head of the net's list, counted against max_transitions. Only t's
// flags, position and arcs are copied; label, guard, references, blocks and links keep their
// defaults, and the number stays 0. The arc inscriptions are copied with inscription_assign and
// map.
MTransition* DuplicateTrans(MNet* net, MTransition* t, MArc** last_pre, MArc** last_post,
                            const std::uint16_t* map) {
    if (!net || !t) fatal("DuplicateTrans: no net or no transition given !");
    ++net->trans_count;
    MTransition* c = new_transition();
    c->next = net->first_trans;
    if (net->first_trans) net->first_trans->prev = c;
    else net->last_trans = c;
    net->first_trans = c;
    c->flags = t->flags;
    c->x = t->x;
    c->y = t->y;
    copy_trans_arcs(t->pre, c, false, false, map, last_pre);
    copy_trans_arcs(t->post, c, true, false, map, last_post);
    return c;
}

namespace {
// Takes the arc out of a place list and moves the head when the arc was first; the arc's own links
// are left as they were.
void unlink_from_place(MArc* a, MArc** plist) {
    if (a->pprev) a->pprev->pnext = a->pnext;
    else *plist = a->pnext;
    if (a->pnext) a->pnext->pprev = a->pprev;
}

void unlink_from_trans(MArc* a, MArc** tlist) {
    if (a->tprev) a->tprev->tnext = a->tnext;
    else *tlist = a->tnext;
    if (a->tnext) a->tnext->tprev = a->tprev;
}

// Removes every occurrence of gone by moving the last link into its slot, so the remaining links
// change order. Example: [a,b,a,c] without a becomes [c,b].
void drop_link(MTransition* t, const MTransition* gone) {
    for (std::size_t i = 0; i < t->links.size();) {
        if (t->links[i] == gone) {
            t->links[i] = t->links.back();
            t->links.pop_back();
        } else {
            ++i;
        }
    }
}
}  // namespace

// Deletes all arcs on p's four lists, taking each out of its transition's list (incoming arcs from
// post, outgoing from pre), then unlinks and deletes p. Returns the place before p, nullptr when p
// was first. The list heads are read into sides before any arc is deleted.
MPlace* RemovePlace(MNet* net, MPlace* p) {
    struct Side {
        MArc* list;
        bool incoming;
    } sides[4] = {{p->in, true}, {p->out, false}, {p->phantom_in, true}, {p->phantom_out, false}};
    for (auto& s : sides)
        for (MArc* a = s.list; a;) {
            MArc* n = a->pnext;
            unlink_from_trans(a, s.incoming ? &a->trans->post : &a->trans->pre);
            delete a;
            a = n;
        }
    MPlace* prev = p->prev;
    if (p->prev) p->prev->next = p->next;
    else net->first_place = p->next;
    if (p->next) p->next->prev = p->prev;
    else net->last_place = p->prev;
    --net->place_count;
    delete p;
    return prev;
}

namespace {
// Post arcs are taken out of their place's in list and pre arcs out of its out list, or out of the
// phantom pair when phantom is set.
void free_trans_arcs(MTransition* t, bool phantom) {
    for (MArc* a = t->post; a;) {
        MArc* n = a->tnext;
        unlink_from_place(a, phantom ? &a->place->phantom_in : &a->place->in);
        delete a;
        a = n;
    }
    for (MArc* a = t->pre; a;) {
        MArc* n = a->tnext;
        unlink_from_place(a, phantom ? &a->place->phantom_out : &a->place->out);
        delete a;
        a = n;
    }
    t->pre = t->post = nullptr;
}
}  // namespace

// Deletes t with its arcs and returns the transition before it in its list, nullptr when it was
// first; phantom selects the list. Removing a phantom drops it from the links of the transitions
// it names. Removing an ordinary transition drops it from each linked phantom and removes that
// phantom too, except in source-net mode while the phantom still links another transition.
MTransition* RemoveTrans(MNet* net, MTransition* t, int phantom) {
    free_trans_arcs(t, phantom != 0);
    MTransition* prev = t->prev;
    MTransition*& first = phantom ? net->first_phantom : net->first_trans;
    MTransition*& last = phantom ? net->last_phantom : net->last_trans;
    if (t->prev) t->prev->next = t->next;
    else first = t->next;
    if (t->next) t->next->prev = t->prev;
    else last = t->prev;
    if (phantom) {
        // The transitions this phantom stands for must not keep a link to it.
        for (MTransition* o : t->links) drop_link(o, t);
        --net->phantom_count;
    } else {
        // Duplicates are removed first because the recursive call deletes the phantom; a second
        // visit to the same pointer would touch freed memory.
        std::vector<MTransition*> links = std::move(t->links);
        std::sort(links.begin(), links.end());
        links.erase(std::unique(links.begin(), links.end()), links.end());
        for (MTransition* ph : links) {
            drop_link(ph, t);
            if (source_net_mode() && !ph->links.empty()) continue;
            RemoveTrans(net, ph, 1);
        }
        --net->trans_count;
        // The guard keeps the unsigned counter from wrapping below zero.
        if (transition_counter) --transition_counter;
    }
    delete t;
    return prev;
}

// Deletes every transition, phantom and place with their arcs, and the net's block list; then it
// erases the net from the live set and nulls the caller's pointer. A null pointer or null net does
// nothing. Arcs are freed from the transition side while their places still exist, since unlinking
// writes to the place's lists.
void FreeNet(MNet** pnet) {
    if (!pnet || !*pnet) return;
    MNet* net = *pnet;
    for (MTransition* t = net->first_trans; t;) {
        MTransition* n = t->next;
        free_trans_arcs(t, false);
        delete t;
        t = n;
    }
    for (MTransition* t = net->first_phantom; t;) {
        MTransition* n = t->next;
        free_trans_arcs(t, true);
        delete t;
        t = n;
    }
    for (MPlace* p = net->first_place; p;) {
        MPlace* n = p->next;
        delete p;
        p = n;
    }
    free_block_list(net);
    live_nets().erase(net);
    delete net;
    *pnet = nullptr;
}

// Deep copy whose passes must run in this order. Places come first, each recording its copy in
// p->copy. Transitions and phantoms follow; their arcs read a->place->copy and record their own
// copy in a->copy. Then the place arc lists are rebuilt from a->copy in the original order, and
// links are mapped through t->copy once every transition has a copy. The original's copy fields
// stay set afterwards, and copied transitions count against max_transitions. Every arc on a place
// list must belong to a transition of the net, because the third pass reads its a->copy.
MNet* M_copy_net(MNet* net) {
    MNet* c = M_new_net();
    c->box = net->box;
    c->origin_x = net->origin_x;
    c->origin_y = net->origin_y;
    c->width = net->width;
    c->height = net->height;
    copy_block_list(c, net);
    for (MPlace* p = net->first_place; p; p = p->next) {
        MPlace* q = new_place();
        q->type = p->type;
        q->components = p->components;
        q->number = p->number;
        q->read_mark = p->read_mark;
        q->refs = p->refs;
        q->blocks = p->blocks;
        q->x = p->x;
        q->y = p->y;
        q->flags = p->flags;
        q->initial_marking = p->initial_marking;
        q->current_marking = p->current_marking;
        q->label = p->label;
        q->prev = c->last_place;
        if (c->last_place) c->last_place->next = q;
        else c->first_place = q;
        c->last_place = q;
        p->copy = q;
    }
    c->place_count = net->place_count;
    auto copy_transitions = [&](MTransition* first, MTransition*& cfirst, MTransition*& clast, bool phantom) {
        for (MTransition* t = first; t; t = t->next) {
            MTransition* u = phantom ? new_phantom() : new_transition();
            u->label = t->label;
            u->restrictions = t->restrictions;
            u->guard = t->guard;
            u->comvars = t->comvars;
            u->number = t->number;
            u->refs = t->refs;
            u->blocks = t->blocks;
            u->x = t->x;
            u->y = t->y;
            u->flags = t->flags;
            u->label_text = t->label_text;
            u->macro_counter = t->macro_counter;
            u->prev = clast;
            if (clast) clast->next = u;
            else cfirst = u;
            clast = u;
            t->copy = u;
            // Arcs: copies joined to the copied places, transition lists in order.
            for (int side = 0; side < 2; ++side) {
                MArc* last = nullptr;
                for (MArc* a = side ? t->post : t->pre; a; a = a->tnext) {
                    auto* b = new MArc();
                    b->place = a->place->copy;
                    b->trans = u;
                    b->inscription = a->inscription;
                    b->flags = a->flags;
                    a->copy = b;
                    b->tprev = last;
                    if (last) last->tnext = b;
                    else (side ? u->post : u->pre) = b;
                    last = b;
                }
            }
        }
    };
    copy_transitions(net->first_trans, c->first_trans, c->last_trans, false);
    copy_transitions(net->first_phantom, c->first_phantom, c->last_phantom, true);
    c->trans_count = net->trans_count;
    c->phantom_count = net->phantom_count;
    // Place lists in the order of the original's.
    for (MPlace* p = net->first_place; p; p = p->next) {
        // Member pointers let one loop handle all four lists of a place.
        MArc* MPlace::*lists[4] = {&MPlace::in, &MPlace::out, &MPlace::phantom_in, &MPlace::phantom_out};
        for (auto l : lists) {
            MArc* last = nullptr;
            for (MArc* a = p->*l; a; a = a->pnext) {
                MArc* b = a->copy;
                b->pprev = last;
                if (last) last->pnext = b;
                else p->copy->*l = b;
                last = b;
            }
        }
    }
    for (int k = 0; k < 2; ++k)
        for (MTransition* t = k ? net->first_phantom : net->first_trans; t; t = t->next)
            for (MTransition* o : t->links) t->copy->links.push_back(o->copy);
    return c;
}

namespace {
// Searches forward along next when start's number is smaller than the wanted one, otherwise
// backward along prev; a null start or a number not found in that direction is fatal. Example:
// from place 5, number 9 walks forward and number 2 walks backward.
MPlace* place_from(MPlace* start, std::uint32_t number) {
    MPlace* p = start;
    if (p && p->number < number)
        while (p && p->number != number) p = p->next;
    else
        while (p && p->number != number) p = p->prev;
    if (!p) fatal("Internal Error: place %u not found !", number);
    return p;
}

MArc* add_box_arc(bool pre, std::uint32_t number, const Inscription& ins, MPlace* start, SmallBox& box,
                  std::uint16_t flags) {
    // Number 0 picks the box's own place: the first for a pre-set arc, the second for a post-set
    // arc. A pre arc leads from the place to the transition, so it goes on the place's out list
    // and the transition's pre list; a post arc goes on in and post.
    MPlace* p = number ? place_from(start, number) : (pre ? box.first : box.second);
    if (!p || !box.trans) fatal("Internal Error: place %u not found !", number);
    auto* a = new MArc();
    a->place = p;
    a->trans = box.trans;
    a->inscription = ins;
    a->flags = flags;
    MArc** plist = pre ? &p->out : &p->in;
    MArc** tlist = pre ? &box.trans->pre : &box.trans->post;
    a->pnext = *plist;
    if (*plist) (*plist)->pprev = a;
    *plist = a;
    a->tnext = *tlist;
    if (*tlist) (*tlist)->tprev = a;
    *tlist = a;
    return a;
}
}  // namespace

MArc* add_pre_arc(std::uint32_t number, const Inscription& ins, MPlace* start, SmallBox& box, std::uint16_t flags) {
    return add_box_arc(true, number, ins, start, box, flags);
}

MArc* add_post_arc(std::uint32_t number, const Inscription& ins, MPlace* start, SmallBox& box, std::uint16_t flags) {
    return add_box_arc(false, number, ins, start, box, flags);
}

// Joins the place to the box transition in both directions with the same inscription and flags,
// the pre-set arc first.
void add_arcs(std::uint32_t number, const Inscription& ins, MPlace* start, SmallBox& box, std::uint16_t flags) {
    add_box_arc(true, number, ins, start, box, flags);
    add_box_arc(false, number, ins, start, box, flags);
}

// Adds the reference to each place whose type shares a bit with type_bits; internal places, of
// type 0, never match.
void add_place_references(MPlace* first, std::uint8_t type_bits, std::uint16_t number, std::uint16_t kind) {
    for (MPlace* p = first; p; p = p->next)
        if (p->type & type_bits) add_reference(p->refs, number, kind);
}

// Empty and absent labels count alike. Both non-empty give "a*b", one non-empty gives that one,
// and neither leaves out empty and returns nullptr. The result points into out, so it stays valid
// only while out holds that value. Example: "x" and absent give "x"; "x" and "y" give "x*y".
std::string* join_labels(const std::optional<std::string>& a, const std::optional<std::string>& b,
                         std::optional<std::string>& out) {
    bool ha = a && !a->empty(), hb = b && !b->empty();
    if (!ha && !hb) {
        out.reset();
        return nullptr;
    }
    std::string s = ha ? *a : std::string();
    if (ha && hb) s += "*";
    if (hb) s += *b;
    out = s;
    return &*out;
}

}  // namespace mnet
