// The incremental stubborn-set algorithm (PtIncrementalAlg, with the cycle
// check of the CFFD mode PtRedInc) and the searches that check a property
// while the graph is generated (PtOnTheFly, PtProCFFD, the infinite-path
// search PtInfinite/PtInside and the Buchi search PtBuchi/PtInner/PtActual).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "internal.h"
#include "mirror.h"
#include "productkit.h"
#include "walk.h"

using namespace engine::walk;

namespace {

bool OnTheFly() { return _onTheFly != 0; }

bool LivelockPlace() { return _ptFlyPlc != nullptr && (_ptFlyPlc->_flag & PLC_LIVELOCK); }

void ForEachTransition(int (*f)(TRN*)) { RadixApply(_tblTrn[0], f); }

// A visible transition outside the best component?
bool WorseVisible() {
    for (TRN* t : Net().visible)
        if (TrnWorseVis(t))
            return true;
    return false;
}

// The visibility span from every visible transition not visited yet, in
// table order.
void SpanVisible() {
    for (TRN* t : Net().visible)
        TrnVisStub(t);
}

void ResetClosure() {
    _ptSgCount = 0;
    _ptNow = 0;
    _ptBest = 0;
    _ptSzBest = kNone;
}

// One closure run: a walk from every qualifying enabled transition in table
// order, until the best component cannot get better.
// TrnStub starts walks at enabled transitions only, so the enabled ones
// of the last enabledness pass are all it needs to see.
void ClosureRun() {
    ptStartHeldAll = nullptr;
    ptList.clear();
    if (const std::vector<TRN*>* enabled = engine::EnabledList()) {
        for (TRN* t : *enabled)
            if (TrnStub(t) != 0)
                break;
    } else {
        ForEachTransition(TrnStub);
    }
    ptList.clear();
}

}  // namespace

void PtIncrementalAlg(void) {
    LoadState();
    ResetVisits();
    ResetClosure();
    if (_ptLazy)
        _ptCounter = !_trRnd ? 0 : PtRandom(static_cast<unsigned>(OnTheFly() ? _ptInvisCnt : _ptECnt));
    if (!OnTheFly() && !_ptCFFD) {
        ClosureRun();
    } else if (!_ptCFFD) {
        // On-the-fly checking: a livelock state needs a set that keeps an
        // invisible transition; any other state is expanded fully.
        if (!LivelockPlace()) {
            // The span marks decide nothing here: an enabled transition
            // outside the span keeps the mark 0, which is _ptBest, so every
            // enabled transition fires either way.  The span is walked only
            // when it draws random numbers (the random disabling arcs), so
            // that the later draws stay what they are.
            if (_ptInvisCnt != 0 && _plRnd)
                SpanVisible();
        } else if (_ptInvisCnt == 1) {
            TrnSpan(ptInvFirst);
        } else if (_ptInvisCnt >= 2) {
            _ptKingTrn = nullptr;
            ClosureRun();
            if (_ptBest == 0) {
                ResetVisits();
                if (_ptKingTrn != nullptr)
                    TrnSpan(_ptKingTrn);
            }
        }
    } else {
        ClosureRun();
        if (_ptBest != 0) {
            if (_ptSzBest == _ptECnt)
                ptBranching = 1;
            else if (!(OnTheFly() && LivelockPlace()) && WorseVisible())
                PtRedInc();
        } else {
            // Every candidate held a visible transition: the span of the
            // visible transitions goes with the best set outside it.
            TRN* const heldAll = ptStartHeldAll;
            ResetVisits();
            _ptKingTrn = nullptr;
            if (heldAll != nullptr) {
                // The first walk ended early: every enabled transition is
                // in one component with its start (enabled and invisible),
                // and the component was refused for an enabled visible
                // transition.  The span from that visible transition
                // reaches the whole component, so it would meet the start
                // (_ptKingTrn then is not null).  With the best mark 0 an
                // enabled transition is chosen whether the span marks it or
                // not: the span decides nothing and is not walked.
                _ptKingTrn = heldAll;
            } else {
                SpanVisible();
            }
            if (_ptKingTrn == nullptr) {
                ResetClosure();
                ClosureRun();
            }
        }
    }
    if (ptDoIt) {
        GRAPH* batch = engine::BeginFirings();
        engine::ApplyEnabled(TrnBest);
        engine::EndFirings(batch);
        PtGphUpdate();
    }
}

void PtRedInc(void) {
    _ptRecurs = 1;
    engine::ApplyEnabled(TrnRedInc);
    if (_ptRecurs == 1)
        return;
    // The set leads back onto the search path: visible transitions must
    // not be left out along the cycle.
    ResetVisits();
    if (_ptInvisCnt > 1) {
        _ptKingTrn = nullptr;
        SpanVisible();
        if (_ptKingTrn == nullptr) {
            ResetClosure();
            ClosureRun();
        }
    } else {
        _ptBest = 0;
    }
}

// ---- the searches ----

namespace {

bool HasStep(const PATH* path) { return path->steps != nullptr && !LstEmpty(path->steps); }

STEP* Newest(const PATH* path) { return static_cast<STEP*>(path->steps->_first->_node); }

bool Unexpanded(GRAPH* graph, unsigned long node) { return GphAwCount(graph, node) == TULM_NONE; }

// The arrow after the newest step's among its world's arrows, and its
// target: chained arrows run from the last stored down to ordinal 0,
// stored ones follow each other up to the count.  False when there is none.
bool NextArrow(GRAPH* graph, const PATH* path, unsigned long* aw, unsigned long* succ) {
    const STEP* step = Newest(path);
    engine::ArrowRecord rec;
    engine::ReadArrowRecord(graph, step->awAddr, &rec, nullptr);
    const bool more = _freeExpansion ? rec.Ordinal() != 0 : rec.Ordinal() + 1UL < GphAwCount(graph, step->world);
    if (!more)
        return false;
    *aw = rec.next;
    engine::ReadArrowRecord(graph, rec.next, &rec, nullptr);
    *succ = rec.target;
    return true;
}

// Moves the newest step to another arrow of its world (the path's end
// follows).
void MoveTo(PATH* path, unsigned long aw, unsigned long succ) {
    Newest(path)->awAddr = aw;
    path->end = succ;
}

// _awCount and _awFirst of a node expanded before; _ndFirst is left
// TULM_NONE, for a caller that reads the first arrow itself.
void LoadArrowCount(GRAPH* graph, unsigned long node) {
    _awCount = GphAwCount(graph, node);
    _awFirst = TULM_NONE;
    _ndFirst = TULM_NONE;
    if (_awCount != 0 && _awCount != TULM_NONE) {
        unsigned long aw = 0;
        GphFlFirst(graph, node, &aw, nullptr);
        _awFirst = static_cast<uint32_t>(aw);
    }
}

// _awCount, _awFirst and _ndFirst of a node expanded before.
void LoadArrows(GRAPH* graph, unsigned long node) {
    LoadArrowCount(graph, node);
    if (_awFirst == TULM_NONE)
        return;
    engine::ArrowRecord rec;
    engine::ReadArrowRecord(graph, _awFirst, &rec, nullptr);
    _ndFirst = static_cast<uint32_t>(rec.target);
}

// Calls f(arrow, target) for every arrow of a node whose count and first
// arrow are known, in the order of the walk.
template <typename F>
void WalkArrows(GRAPH* graph, uint32_t count, unsigned long aw, F f) {
    engine::ArrowRecord rec;
    for (uint32_t k = 0;; ++k) {
        engine::ReadArrowRecord(graph, aw, &rec, nullptr);
        f(aw, static_cast<unsigned long>(rec.target));
        if (_freeExpansion ? rec.Ordinal() == 0 : k + 1 >= count)
            return;
        aw = rec.next;
    }
}

// WalkArrows for an expanded node.
template <typename F>
void EachArrow(GRAPH* graph, unsigned long node, F f) {
    uint32_t count = GphAwCount(graph, node);
    if (count == 0 || count == TULM_NONE)
        return;
    unsigned long aw = 0;
    GphFlFirst(graph, node, &aw, nullptr);
    WalkArrows(graph, count, aw, f);
}

// WalkArrows for the node that LoadArrowCount loaded last.
template <typename F>
void WalkLoadedArrows(GRAPH* graph, F f) {
    if (_awFirst != TULM_NONE)
        WalkArrows(graph, _awCount, _awFirst, f);
}

void BeginExpansion() {
    _awCount = 0;
    _awFirst = TULM_NONE;
    _ndFirst = TULM_NONE;
}

// ---- the node tree: exactly the nodes on _path[0], root included ----

// Per step of _path[0]: whether its target went into the tree with it (a
// target that is a node of the path already stays there for that node).
std::vector<char> owned;

bool TreeInsert(unsigned long node) {
    if (_nodeTree == nullptr)
        _nodeTree = BalTrCreate(&lngBalTools);
    unsigned long* element = LngCons(node);
    if (BalTrInsert(_nodeTree, element, &node, TRUE) == nullptr)
        return true;
    Deallocate(element);
    return false;
}

void TreeErase(unsigned long node) {
    if (_nodeTree != nullptr)
        BalTrDelete(_nodeTree, nullptr, &node, TRUE);
}

bool InTree(unsigned long node) { return _nodeTree != nullptr && BalTrElement(_nodeTree, &node) != nullptr; }

// An empty tree: the one there is when it is empty already (a search
// leaves it so), else a new one.
void EmptyTree() {
    if (_nodeTree != nullptr && _nodeTree->elCount == 0)
        return;
    if (_nodeTree != nullptr)
        BalTrDestroy(_nodeTree, TRUE);
    _nodeTree = BalTrCreate(&lngBalTools);
}

// A new search on _path[0] from its end: the tree holds the root alone.
void StartTree() {
    EmptyTree();
    TreeInsert(_path[0]->end);
    owned.clear();
}

// The end of a search: the tree is empty.  Backtracking has taken out
// every node but the root.
void EndTree() {
    if (_nodeTree != nullptr && _nodeTree->elCount == 1 && !HasStep(_path[0]))
        TreeErase(_path[0]->end);
    EmptyTree();
    owned.clear();
}

void Push0(unsigned long aw, unsigned long node) {
    PthInsLast(_path[0], aw, node);
    owned.push_back(TreeInsert(node) ? 1 : 0);
}

// The next arrow of _path[0]'s newest step, backtracking as long as there
// is none; false once the path has no step left.
bool Advance0(GRAPH* graph) {
    PATH* path = _path[0];
    while (HasStep(path)) {
        unsigned long aw = 0, succ = 0;
        if (NextArrow(graph, path, &aw, &succ)) {
            if (owned.back())
                TreeErase(path->end);
            MoveTo(path, aw, succ);
            owned.back() = TreeInsert(path->end) ? 1 : 0;
            return true;
        }
        if (owned.back())
            TreeErase(path->end);
        owned.pop_back();
        PthDelLast(path);
    }
    return false;
}

// The next arrow of a nested search's newest step, or one step back; the
// search does not go below `floor` steps.  False when it is at its floor
// with no next arrow.
bool Advance(GRAPH* graph, PATH* path, std::size_t* depth, std::size_t floor) {
    while (*depth > floor) {
        unsigned long aw = 0, succ = 0;
        if (NextArrow(graph, path, &aw, &succ)) {
            MoveTo(path, aw, succ);
            return true;
        }
        PthDelLast(path);
        --*depth;
    }
    return false;
}

// The Buchi searches keep the arrows of the nodes on their paths, in the
// order of the walk of each node's arrows, while the node is on the path:
// moving on to the next arrow reads no record.  The inner search walks the
// arrows of each node it enters once anyway (for the arrows back into the
// seed); the outer one has most of them from the batch its expansion
// stored.  Per step of a path, where its node's arrows begin among those
// kept, the one it follows and where they end.
struct WalkedArrow {
    uint32_t aw;
    uint32_t target;
};
struct WalkCursor {
    uint32_t begin;
    uint32_t at;
    uint32_t end;
};
struct KeptWalk {
    std::vector<WalkedArrow> arrows;  // [0, used) kept, the rest room
    uint32_t used = 0;
    std::vector<WalkCursor> cursors;

    void Clear() {
        used = 0;
        cursors.clear();
    }
    // Where the arrows of a node entered next begin.
    uint32_t Begin() const { return used; }
    // Room for n more arrows.
    void Reserve(std::size_t n) {
        if (arrows.size() - used < n)
            arrows.resize(std::max<std::size_t>(2 * arrows.size(), used + n + 64));
    }
    void Keep(unsigned long aw, unsigned long target) {
        if (used == arrows.size())
            Reserve(1);
        arrows[used++] = {static_cast<uint32_t>(aw), static_cast<uint32_t>(target)};
    }
    // The node whose arrows were kept from begin on is the path's newest
    // step, on the first of them.
    void Push(uint32_t begin) { cursors.push_back({begin, begin, Begin()}); }
    // Moves the newest step of the path the walk is kept for to its node's
    // next arrow, or takes the step back and moves the one before, while
    // more than floor steps are left; false when none could move.
    bool Advance(PATH* path, std::size_t floor) {
        while (cursors.size() > floor) {
            WalkCursor& c = cursors.back();
            if (c.at + 1 < c.end) {
                const WalkedArrow& next = arrows[++c.at];
                MoveTo(path, next.aw, next.target);
                return true;
            }
            PthDelLast(path);
            used = c.begin;
            cursors.pop_back();
        }
        return false;
    }
};
KeptWalk innerWalk;

// The kept arrows of the outer Buchi search's path, which only PtBuchi
// changes: `outerPath` is the path they are kept for, from the time it had
// no step.
KeptWalk outerWalk;
const PATH* outerPath = nullptr;
bool outerKept = false;

// Keeps the arrows of a node that the batch of its expansion has just
// stored, when they are all of them in the order of the walk; false
// otherwise (nothing kept).  The count and the first arrow are the node's
// (LoadArrowCount).
bool KeepBatchArrows(KeptWalk& walk, unsigned long node) {
    const std::vector<engine::BatchArrow>& stored = engine::BatchArrows();
    // Chained arrows are walked from the last stored down.
    if (_freeExpansion || stored.empty() || stored.size() != _awCount || stored[0].address != _awFirst)
        return false;
    for (const engine::BatchArrow& arrow : stored)
        if (arrow.from != node)
            return false;
    walk.Reserve(stored.size());
    WalkedArrow* kept = walk.arrows.data() + walk.used;
    for (const engine::BatchArrow& arrow : stored)
        *kept++ = {arrow.address, arrow.target};
    walk.used += static_cast<uint32_t>(stored.size());
    return true;
}

bool InfiniteState() { return _ptFlyPlc != nullptr && (_ptFlyPlc->_flag & PLC_INFINITE); }

// The on-the-fly search runs from every node of the nested searches under
// CFFD and when the tester has livelock states.
bool WithOnTheFly() { return _ptCFFD || (_onTheFly & FLY_LIVELOCK); }

void OnTheFlyFrom(unsigned long node) {
    PthDracsid(_path[0]);
    _path[0] = PthCreate(node);
    PlcDecode(GphNode(_graph[0], node));
    PtOnTheFly();
}

// The depth-first search of the CFFD-preserving reduction in a graph:
// nodes reached over hot arrows are expanded while the reduction's cycle
// check asks to look further.
void CffdSearch(GRAPH* graph) {
    PATH* path = _path[0];
    _path[3] = path;
    StartTree();
    for (;;) {
        bool expand = !HasStep(path) ||
                      (Unexpanded(graph, path->end) && GphAwHot(graph, Newest(path)->awAddr));
        if (expand) {
            if (HasStep(path))
                PlcDecode(GphNode(graph, path->end));
            BeginExpansion();
            FndEnbl();
            if (_ptECnt >= 2 && _ptInvisCnt >= 1) {
                _ptRecurs = 0;
                engine::ExpandEnabled(true);
                if (_ptRecurs && _awCount != 0) {
                    Push0(_awFirst, _ndFirst);
                    continue;
                }
            } else {
                engine::ExpandEnabled(false);
            }
        }
        if (!Advance0(graph))
            break;
    }
    EndTree();
}

}  // namespace

void PtOnTheFly(void) {
    GRAPH* graph = _graph[0];
    PATH* path = _path[0];
    _path[3] = path;
    _onTheFly &= ~FLY_INNER;
    if (LivelockPlace())
        _onTheFly |= FLY_LLCHECK;
    else
        _onTheFly &= ~FLY_LLCHECK;
    const bool monitor = (_onTheFly & FLY_INFINITE) != 0;
    const bool llcheck = (_onTheFly & FLY_LLCHECK) != 0;
    StartTree();
    for (;;) {
        unsigned long end = path->end;
        if (HasStep(path)) {
            bool pass = monitor ? !GphFresh(graph, end, 1) : !Unexpanded(graph, end);
            if (!pass) {
                unsigned long aw = Newest(path)->awAddr;
                pass = _ptCFFD && !llcheck ? !GphAwHot(graph, aw) : !GphAwInvisible(graph, aw);
            }
            if (pass) {
                if (!Advance0(graph))
                    break;
                continue;
            }
        }
        bool expanded = false;
        if (monitor) {
            GphConsume(graph, end, 1);
            if (!Unexpanded(graph, end)) {
                LoadArrows(graph, end);
                if (llcheck)
                    EachArrow(graph, end, [&](unsigned long aw, unsigned long target) {
                        if (GphAwInvisible(graph, aw) && (target == end || InTree(target)))
                            PtC3(aw, target);
                    });
                expanded = true;
                _ptRecurs = 0;
            }
        }
        if (!expanded) {
            if (HasStep(path))
                PlcDecode(GphNode(graph, end));
            BeginExpansion();
            FndEnbl();
            bool reduce = _ptCFFD ? _ptECnt >= 2 && _ptInvisCnt >= 1 : _ptECnt > 1 && _ptStub;
            engine::ExpandEnabled(reduce);
        }
        if (_awCount != 0 && (llcheck || (_ptCFFD && _ptRecurs))) {
            Push0(_awFirst, _ndFirst);
            continue;
        }
        if (!Advance0(graph))
            break;
    }
    EndTree();
}

void PtProCFFD(void) { CffdSearch(_graph[0]); }

PATH* PtInfinite(void) {
    GRAPH* graph = _graph[0];
    PATH* outer = _path[1];
    _path[3] = outer;
    _onTheFly &= ~(FLY_LLCHECK | FLY_INNER);
    unsigned long end = outer->end;
    if (GphFresh(graph, end, 2)) {
        GphConsume(graph, end, 2);
        if (WithOnTheFly() && GphFresh(graph, end, 1)) {
            OnTheFlyFrom(end);
            _path[3] = outer;
            _onTheFly &= ~FLY_LLCHECK;
        }
        if (Unexpanded(graph, end)) {
            PlcDecode(GphNode(graph, end));
            BeginExpansion();
            FndEnbl();
            engine::ExpandEnabled(_ptECnt >= 2 && _ptStub);
        } else {
            LoadArrows(graph, end);
        }
        if (_awCount != 0) {
            PthInsLast(outer, _awFirst, _ndFirst);
            return outer;
        }
        if (!HasStep(outer)) {
            outer->end = TULM_NONE;
            return outer;
        }
    } else {
        _onTheFly |= FLY_INNER;
        PtInside();
        _onTheFly &= ~FLY_INNER;
        _path[3] = outer;
    }
    unsigned long aw = 0, succ = 0;
    if (NextArrow(graph, outer, &aw, &succ)) {
        MoveTo(outer, aw, succ);
    } else {
        PthDelLast(outer);
        if (!HasStep(outer))
            outer->end = TULM_NONE;
    }
    return outer;
}

void PtInside(void) {
    GRAPH* graph = _graph[0];
    PATH* outer = _path[1];
    PATH* inner = _path[2];
    _path[3] = inner;
    if (!HasStep(outer))
        return;
    const STEP last = *Newest(outer);
    const unsigned long seed = last.world;
    PlcDecode(GphNode(graph, seed));
    if (!InfiniteState() || GphAwInvisible(graph, last.awAddr))
        return;
    while (HasStep(inner))
        PthDelLast(inner);
    inner->end = seed;
    if (outer->end == seed)
        PtC4(last.awAddr, seed);
    PthInsLast(inner, last.awAddr, outer->end);
    std::size_t depth = 1;
    for (;;) {
        unsigned long end = inner->end;
        if (GphFresh(graph, end, 4)) {
            GphConsume(graph, end, 4);
            if (WithOnTheFly() && GphFresh(graph, end, 1)) {
                OnTheFlyFrom(end);
                _path[3] = inner;
                _onTheFly = (_onTheFly & ~FLY_LLCHECK) | FLY_INNER;
            }
            if (Unexpanded(graph, end)) {
                PlcDecode(GphNode(graph, end));
                BeginExpansion();
                FndEnbl();
                engine::ExpandEnabled(_ptECnt >= 2 && _ptStub);
            } else {
                LoadArrows(graph, end);
            }
            // An arrow back into the seed closes the cycle (a new
            // expansion has reported those already).
            EachArrow(graph, end, [&](unsigned long aw, unsigned long target) {
                if (target == seed)
                    PtC4(aw, target);
            });
            if (_awCount != 0) {
                PthInsLast(inner, _awFirst, _ndFirst);
                ++depth;
                continue;
            }
        }
        if (!Advance(graph, inner, &depth, 1))
            break;
    }
    while (HasStep(inner))
        PthDelLast(inner);
}

namespace {

// Expands a node of the product that has not been expanded: from the
// second graph with stubborn sets, else by every enabled transition tried
// with each successor state of the automaton.
void ExpandProduct(GRAPH* graph, unsigned long node) {
    if (_ptStub) {
        PtActual();
        return;
    }
    PlcDecode(GphNode(graph, node));
    buPlc = _ptFlyPlc;
    BeginExpansion();
    FndEnbl();
    engine::ExpandEnabled(false);
}


}  // namespace

PATH* PtBuchi(void) {
    GRAPH* graph = _graph[0];
    PATH* outer = _path[1];
    _path[3] = outer;
    _onTheFly &= ~(FLY_LLCHECK | FLY_INNER);
    if (outer != outerPath || !HasStep(outer)) {
        outerPath = outer;
        outerKept = !HasStep(outer);
        outerWalk.Clear();
    }
    unsigned long end = outer->end;
    if (GphFresh(graph, end, 2)) {
        GphConsume(graph, end, 2);
        bool batched = false;
        if (Unexpanded(graph, end)) {
            // The start node fires the initialisation transitions into the
            // product itself.
            if (_ptStub && end != GphStart(graph)) {
                PtActual();
            } else {
                int stub = _ptStub;
                _ptStub = 0;
                PlcDecode(GphNode(graph, end));
                engine::NoteDecodedNode(graph, end);
                buPlc = _ptFlyPlc;
                BeginExpansion();
                FndEnbl();
                // The successors are stored together when nothing asks for
                // their addresses while they are made (the arrows kept or
                // read below give them): their searches in the node index
                // then overlap.
                batched = engine::FiringsBatch() && !engine::PutBatchOpen();
                if (batched)
                    engine::BeginPutBatch(graph, outerKept);
                engine::FireEnabled();
                if (batched)
                    engine::EndPutBatch(graph);
                PtGphUpdate();
                _ptStub = stub;
            }
        }
        const uint32_t begin = outerWalk.Begin();
        if (outerKept) {
            LoadArrowCount(graph, end);
            if (!(batched && KeepBatchArrows(outerWalk, end)))
                WalkLoadedArrows(graph, [&](unsigned long aw, unsigned long target) { outerWalk.Keep(aw, target); });
            if (_awCount != 0 && outerWalk.Begin() == begin)
                outerKept = false;  // arrows not walked: the path goes on without them
        }
        if (!outerKept)
            LoadArrows(graph, end);
        else if (_awCount != 0)
            _ndFirst = outerWalk.arrows[begin].target;
        if (_awCount != 0) {
            PthInsLast(outer, _awFirst, _ndFirst);
            if (outerKept)
                outerWalk.Push(begin);
            if (GphFresh(graph, outer->end, 2))
                return outer;
        }
    }
    for (;;) {
        _onTheFly |= FLY_INNER;
        PtInner();
        _onTheFly &= ~FLY_INNER;
        _path[3] = outer;
        if (!HasStep(outer)) {
            outer->end = TULM_NONE;
            return outer;
        }
        if (outerKept && outerWalk.cursors.empty())
            outerKept = false;  // not the path the arrows were kept for
        if (outerKept) {
            // One step on or one back, as below.
            const std::size_t depth = outerWalk.cursors.size();
            if (!outerWalk.Advance(outer, depth - 1) || outerWalk.cursors.size() < depth)
                return outer;
        } else {
            unsigned long aw = 0, succ = 0;
            if (!NextArrow(graph, outer, &aw, &succ)) {
                PthDelLast(outer);
                return outer;
            }
            MoveTo(outer, aw, succ);
        }
        if (GphFresh(graph, outer->end, 2))
            return outer;
    }
}

void PtInner(void) {
    GRAPH* graph = _graph[0];
    PATH* inner = _path[2];
    const unsigned long seed = _path[1]->end;
    _path[3] = inner;
    // Most seeds are not accepting, and each is a seed several times: only
    // an accepting seed's marking is decoded.
    if (!engine::InfiniteNode(graph, seed))
        return;
    PlcDecode(GphNode(graph, seed));
    if (!InfiniteState())
        return;
    while (HasStep(inner))
        PthDelLast(inner);
    inner->end = seed;
    innerWalk.Clear();
    bool atSeed = true;
    for (;;) {
        unsigned long end = inner->end;
        bool fresh = GphFresh(graph, end, 4);
        if (fresh || atSeed) {
            if (fresh)
                GphConsume(graph, end, 4);
            if (Unexpanded(graph, end)) {
                ExpandProduct(graph, end);
                _path[3] = inner;
                if (Unexpanded(graph, end))
                    engine::Fail("\nInternal error in PtInner\n");
            }
            // The walk of the arrows reads the first one's target.
            LoadArrowCount(graph, end);
            const uint32_t begin = innerWalk.Begin();
            WalkLoadedArrows(graph, [&](unsigned long aw, unsigned long target) {
                if (_ndFirst == TULM_NONE)
                    _ndFirst = static_cast<uint32_t>(target);
                innerWalk.Keep(aw, target);
                if (target == seed)
                    PtC4(aw, target);
            });
            atSeed = false;
            if (_awCount != 0) {
                PthInsLast(inner, _awFirst, _ndFirst);
                innerWalk.Push(begin);
                continue;
            }
        }
        if (!innerWalk.Advance(inner, 0))
            break;
    }
}

namespace {

// The arrows of a node of the second graph as PtActual reads them: each
// record once, the labels one after the other in secondLabels.  Kept from
// one call to the next, so that an expansion allocates nothing once they
// have grown.
struct SecondArrow {
    unsigned long target;
    bool invisible;
    std::size_t label;   // offset in secondLabels
    std::size_t length;  // up to the label's first NUL
};
std::vector<SecondArrow> secondArrows;
std::vector<unsigned char> secondLabels;
std::vector<unsigned char> targetContents;
// The product-target rows of the arrows' targets, by arrow (PtActual).
std::vector<uint32_t*> targetRows;

// What the product makes of an arrow of the second graph, by its target
// there and the state of the automaton that may follow: whether the Buchi
// test accepts the pair, and the product node it gives.  Both depend on
// nothing else, and most nodes of the second graph are the target of
// several arrows, each of them met again for every product node over the
// arrow's source: the test, the contents and the lookup of the product
// node are done once per pair.  The second graph erases only nodes that a
// chain of its own firings has just made, never one that an arrow already
// read leads to, so its node ordinals stand for the same nodes throughout.
struct ProductTargets {
    static constexpr uint32_t kUnknown = 0;
    static constexpr uint32_t kRejected = 1;  // node addresses are larger
    static constexpr uint32_t kUnkept = ~0u;  // a state without a column
    // The states of the automaton that have a column, at most kColumns.
    static constexpr std::size_t kColumns = 4;
    GRAPH* product = nullptr;
    GRAPH* second = nullptr;
    std::vector<const PLC*> states;
    // The rows by target ordinal, in blocks of kBlockRows made as the
    // second graph grows: no block is copied, none made before it is used.
    static constexpr std::size_t kBlockShift = 12;
    static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;
    std::vector<std::vector<uint32_t>> blocks;
    std::size_t columns = 0;
    std::vector<uint32_t> next;  // the column of each successor state, or kUnkept
    // The node of the second graph under each product node, by the product
    // node's ordinal (0: not known): a product node is the contents of its
    // node there with the automaton's place, so the expansion of a product
    // node made through an arrow finds that node without encoding the
    // contents again and searching for them.
    std::vector<uint32_t> secondOf;
};
ProductTargets productTargets;

// The columns of the successor states in `successors`, for the graphs at
// hand (a change of either graph starts the table afresh).
void PrepareProductTargets(GRAPH* product, GRAPH* second, const BUNEXT* successors) {
    ProductTargets& pt = productTargets;
    if (pt.product != product || pt.second != second) {
        pt = ProductTargets();
        pt.product = product;
        pt.second = second;
    }
    pt.next.clear();
    for (unsigned long k = 0; k < successors->_many; ++k) {
        const PLC* state = successors->_states[k];
        std::size_t column = 0;
        while (column < pt.states.size() && pt.states[column] != state)
            ++column;
        if (column == pt.states.size() && column < ProductTargets::kColumns) {
            // A new column: the rows are laid out again.
            pt.states.push_back(state);
            const std::size_t wider = pt.states.size();
            for (std::vector<uint32_t>& block : pt.blocks) {
                if (block.empty())
                    continue;
                std::vector<uint32_t> rows(ProductTargets::kBlockRows * wider, ProductTargets::kUnknown);
                for (std::size_t r = 0; r < ProductTargets::kBlockRows; ++r)
                    for (std::size_t c = 0; c < pt.columns; ++c)
                        rows[r * wider + c] = block[r * pt.columns + c];
                block.swap(rows);
            }
            pt.columns = wider;
        }
        pt.next.push_back(column < pt.states.size() ? static_cast<uint32_t>(column) : ProductTargets::kUnkept);
    }
}

// The row of a node of the second graph.
uint32_t* ProductTargetsRow(GRAPH* second, unsigned long node) {
    ProductTargets& pt = productTargets;
    if (pt.columns == 0)
        return nullptr;
    const std::size_t ordinal = engine::NodeOrdinal(second, node);
    const std::size_t b = ordinal >> ProductTargets::kBlockShift;
    if (b >= pt.blocks.size())
        pt.blocks.resize(b + 1);
    std::vector<uint32_t>& block = pt.blocks[b];
    if (block.empty())
        block.assign(ProductTargets::kBlockRows * pt.columns, ProductTargets::kUnknown);
    return block.data() + (ordinal & (ProductTargets::kBlockRows - 1)) * pt.columns;
}

// The node of the second graph under a product node, when a product
// target noted it (NoteSecond); else TULM_NONE.
unsigned long SecondOf(GRAPH* product, GRAPH* second, unsigned long node) {
    const ProductTargets& pt = productTargets;
    if (pt.product != product || pt.second != second || pt.secondOf.empty())
        return TULM_NONE;
    const std::size_t ordinal = engine::NodeOrdinal(product, node);
    const uint32_t own = ordinal < pt.secondOf.size() ? pt.secondOf[ordinal] : 0;
    return own != 0 ? own : TULM_NONE;
}

void NoteSecond(GRAPH* product, unsigned long target, unsigned long own) {
    ProductTargets& pt = productTargets;
    const std::size_t ordinal = engine::NodeOrdinal(product, target);
    if (ordinal >= pt.secondOf.size())
        pt.secondOf.resize(std::max<std::size_t>(ordinal + 1, 2 * pt.secondOf.size()), 0);
    pt.secondOf[ordinal] = static_cast<uint32_t>(own);
}

void ReadSecondArrows(GRAPH* second, unsigned long own) {
    secondArrows.clear();
    secondLabels.clear();
    uint32_t count = GphAwCount(second, own);
    if (count == 0 || count == TULM_NONE)
        return;
    unsigned long aw = 0;
    GphFlFirst(second, own, &aw, nullptr);
    engine::ArrowRecord rec;
    for (uint32_t k = 0;; ++k) {
        const std::size_t at = secondLabels.size();
        engine::ReadArrowRecordAppending(second, aw, &rec, secondLabels);
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(secondLabels.data() + at));
        secondArrows.push_back({rec.target, rec.Invisible(), at, length});
        if (_freeExpansion ? rec.Ordinal() == 0 : k + 1 >= count)
            return;
        aw = rec.next;
    }
}

}  // namespace

void PtActual(void) {
    GRAPH* product = _graph[0];
    GRAPH* second = _graph[1];
    PATH* here = _path[3];
    const unsigned long node = here->end;
    unsigned char* const nodeContents = GphNode(product, node);
    PlcDecode(nodeContents);
    // The inner search asks whether the node is accepting when it is a
    // seed: known now without reading its contents again.
    engine::NoteDecodedNode(product, node);
    const unsigned long decoded = engine::Decodings();
    PLC* const nodeFly = _ptFlyPlc;
    buPlc = _ptFlyPlc;
    if (buPlc == nullptr || !(buPlc->_flag & PLC_BUCHI))
        engine::Fail("\nInternal error in PtActual\n");
    engine::SetCount(buPlc, 0);
    // The node of the second graph: the node's contents without the
    // automaton's place (known already for a node made through an arrow).
    const bool fast = engine::TestsContents();
    unsigned long own = SecondOf(product, second, node);
    if (own == TULM_NONE) {
        if (fast)
            engine::EncodeWithPlace(nodeContents, std::strlen(reinterpret_cast<const char*>(nodeContents)), buPlc,
                                    false, &_engBuffer, &_engBfSize);
        else
            PlcEncode(_tblPlc, &_engBuffer, &_engBfSize);
        own = GphFndNode(second, _engBuffer, nullptr);
    }
    if (own == TULM_NONE)
        engine::Fail("\nInternal error in PtActual\n");
    // The search in the second graph starts from its node (a path left
    // without steps by the last one is used again).
    if (_path[0] != nullptr && !HasStep(_path[0])) {
        _path[0]->end = own;
    } else {
        PthDracsid(_path[0]);
        _path[0] = PthCreate(own);
    }
    if (Unexpanded(second, own)) {
        CffdSearch(second);
        _path[3] = here;
    }
    if (GphAwCount(second, own) == 0 || Unexpanded(second, own))
        engine::Fail("\nInternal error in PtActual\n");
    PLC* state = buPlc;
    BeginExpansion();
    // The arrows of the node in the second graph, labels copied (the
    // lookups below reuse the graph's buffers).
    ReadSecondArrows(second, own);
    ptM = GphAwCount(second, own);
    const BUNEXT* const successors = state->_lp._next;
    PrepareProductTargets(product, second, successors);
    const std::vector<uint32_t>& columns = productTargets.next;
    // Storing an arrow writes into its target's record: the records of the
    // product nodes already known for the arrows are asked for together
    // first, so that those writes do not wait one by one.
    // (The rows stay where they are: a block of rows, once made, is never
    // made again.)
    targetRows.clear();
    if (successors->_many != 0)
        for (const SecondArrow& out : secondArrows) {
            uint32_t* const row = ProductTargetsRow(second, out.target);
            targetRows.push_back(row);
            if (row != nullptr)
                for (uint32_t column : columns)
                    if (column != ProductTargets::kUnkept && row[column] > ProductTargets::kRejected)
                        engine::Prefetch(product, engine::kNodes, row[column] + 4UL * product->predecessors_pos);
        }
    for (std::size_t a = 0; a < secondArrows.size(); ++a) {
        const SecondArrow& out = secondArrows[a];
        unsigned char* label = secondLabels.data() + out.label;
        unsigned long zelLabel = 0;
        if (_zel && !out.invisible) {
            const unsigned char* p = label;
            unsigned long value = NumGet(&p);
            // With symmetries a label is twice the number (plus one for an
            // image).
            zelLabel = (_ptSy ? value >> 1 : value) + 1;
        }
        if (successors->_many == 0)
            continue;
        // The test of each successor state of the automaton reads only the
        // places of the formula and of the automaton: they take the counts
        // of the target, which is not decoded; the product's node is the
        // target's contents with the automaton's place.  Without the cached
        // table the target is decoded once for every successor state (only
        // the automaton's place changes between them).
        // The target's contents are read, and its tested counts set, only
        // for a pair not known yet.
        uint32_t* const row = targetRows[a];
        bool known = row != nullptr;
        for (std::size_t k = 0; known && k < columns.size(); ++k)
            known = columns[k] != ProductTargets::kUnkept && row[columns[k]] != ProductTargets::kUnknown;
        std::size_t contentsLength = 0;
        if (!known) {
            unsigned char* contents = GphNode(second, out.target);
            if (fast) {
                contentsLength = std::strlen(reinterpret_cast<const char*>(contents));
                targetContents.assign(contents, contents + contentsLength);
                engine::SetTestedCounts(targetContents.data(), contentsLength);
            } else {
                PlcDecode(contents);
            }
        }
        bool first = true;
        for (std::size_t k = 0; k < successors->_many; ++k) {
            PLC* const next = successors->_states[k];
            uint32_t* const pair = row != nullptr && columns[k] != ProductTargets::kUnkept ? row + columns[k] : nullptr;
            uint32_t target = pair != nullptr ? *pair : ProductTargets::kUnknown;
            if (target == ProductTargets::kRejected)
                continue;
            engine::SetCount(next, 1);
            if (target == ProductTargets::kUnknown) {
                BOOL ok = engine::BuchiAccepts(first, next);
                first = false;
                if (ok) {
                    unsigned len = fast ? engine::EncodeWithPlace(targetContents.data(), contentsLength, next, true,
                                                                  &_engBuffer, &_engBfSize)
                                        : PlcEncode(_tblPlc, &_engBuffer, &_engBfSize);
                    target = GphPutNode(product, _engBuffer, len, &_back);
                    NoteSecond(product, target, out.target);
                }
                if (pair != nullptr)
                    *pair = ok ? target : ProductTargets::kRejected;
                if (!ok) {
                    engine::SetCount(next, 0);
                    continue;
                }
            }
            {
                uint32_t arrow = GphPutArrow(product, label, out.length, _awCount, node, target, _awFirst, _back,
                                             out.invisible ? 1 : 0);
                if (_awCount == 0 || _freeExpansion) {
                    _awFirst = arrow;
                    _ndFirst = target;
                }
                ++_awCount;
                if (_zel)
                    std::fprintf(_zelArcFile, "%lu %lu %lu\n", static_cast<unsigned long>(GphOrdinal(product, node)),
                                 static_cast<unsigned long>(GphOrdinal(product, target)), zelLabel);
            }
            engine::SetCount(next, 0);
        }
        if (fast && !known)
            engine::RestoreTestedCounts();
    }
    int stub = _ptStub;
    _ptStub = 0;
    PtGphUpdate();
    _ptStub = stub;
    // Back to the node's marking: with no decoding since the node's (the
    // firings of the second graph's expansion are undone, the tested
    // counts put back) only the automaton's place is missing.
    if (engine::Decodings() == decoded) {
        engine::SetCount(state, 1);
        _ptFlyPlc = nodeFly;
    } else {
        PlcDecode(GphNode(product, node));
    }
}

void PtReleaseReductions(void) {
    owned.clear();
    owned.shrink_to_fit();
    secondArrows = std::vector<SecondArrow>();
    secondLabels = std::vector<unsigned char>();
    targetContents = std::vector<unsigned char>();
    targetRows = std::vector<uint32_t*>();
    productTargets = ProductTargets();
    innerWalk = KeptWalk();
    outerWalk = KeptWalk();
    outerPath = nullptr;
    outerKept = false;
    ptList.clear();
    ptList.shrink_to_fit();
    SymmRelease();
    PtDeletionRelease();
}
