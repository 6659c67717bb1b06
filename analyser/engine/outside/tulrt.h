/* The run-time layer of the code that tulc generates for a net: accessors
 * of markings, tuples and multituples, state records, queued firings
 * (peers), the engine's modes and checks as the generated code asks for
 * them, the visible blocks of the deletion algorithm and the class of the
 * firing at hand.
 *
 * A marking is a LIST of MULTUP (mark.h) and keeps one cursor, the list's
 * own: MarBegin, MarStep, MarGet and MarSet move and save it, so several
 * tuple patterns on one place share it and save their positions between
 * them.  Everything here is C and C++; the generated code gets it through
 * plainnet.h, which every generated file includes. */
#ifndef TULRT_H
#define TULRT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "absolute.h"
#include "dynam.h"
#include "fileaux.h"
#include "graph.h"
#include "inst.h"
#include "mark.h"
#include "tulm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An encoded state as the engine buffer holds it, NUL-terminated. */
typedef unsigned char DATATYPE;

/* ---- markings ---- */
static inline MULTUP *MarThis(MARKING *m) { return m->_this != NULL ? (MULTUP *) m->_this->_node : NULL; }
static inline MULTUP *MarBegin(MARKING *m) {
    m->_this = m->_first;
    return MarThis(m);
}
/* Advances the cursor; from "before the first" to the first. */
static inline MULTUP *MarStep(MARKING *m) {
    m->_this = m->_this != NULL ? m->_this->_next : m->_first;
    return MarThis(m);
}
static inline MULTUP *MarFirst(MARKING *m) { return m->_first != NULL ? (MULTUP *) m->_first->_node : NULL; }
#define MarCreate() LstCreate(&multupTools)
#define MarCopy(m) LstCopy((m), TRUE)
#define MarDiscard(m) LstDestroy((m), TRUE)
#define MarInsLast(m, multup) ((void) LstInsLast((m), (void *) (multup)))
#define MarDelNext(m) ((void) LstDelNext((m), TRUE))
#define MarEmpty(m) LstEmpty(m)
#define MarGet(m) LstGet(m)
#define MarSet(m, position) LstSet((m), (position))
#define MARFOR(m, cursor) for ((cursor) = MarBegin(m); (cursor) != NULL; (cursor) = MarStep(m))

/* ---- tuples and multituples ---- */
#define TupGArity(t) ((t)->_arity)
#define TupGArray(t) ((t)->_array)
#define TupGField(t, i) ((t)->_array[(i)])
#define TupSArity(t, n) ((void) ((t)->_arity = (uint32_t) (n)))
#define TupSField(t, i, v) ((void) ((t)->_array[(i)] = (DOMAIN) (v)))
#define TupIncField(t, i) ((void) ((t)->_array[(i)]++))
#define MultupGTuple(mt) ((mt)->_tuple)
#define MultupGField(mt, i) ((mt)->_tuple->_array[(i)])
#define MultupGArity(mt) ((mt)->_tuple->_arity)
#define MultupGCount(mt) ((unsigned long) (mt)->_count)
#define MultupGFreeCount(mt) ((unsigned long) (mt)->_freeCount)
#define MultupSFreeCount(mt, n) ((void) ((mt)->_freeCount = (uint32_t) (n)))
#define MultupDFreeCount(mt, n) ((void) ((mt)->_freeCount -= (uint32_t) (n)))
#define MultupIFreeCount(mt, n) ((void) ((mt)->_freeCount += (uint32_t) (n)))

/* ---- states ---- */
/* A successor under construction (StaFrCopy of the generated code, below)
 * copies a place of the state it comes from only when its marking is
 * asked for: until then its entry is null and the place is the other
 * state's with its free counts. */
MARKING *RtCopyPlace(STATE *state, unsigned place);
static inline MARKING *StaGMarking(STATE *state, unsigned place) {
    MARKING *marking = state[place];
    return marking != NULL ? marking : RtCopyPlace(state, place);
}
/* A state array of the net's places, every entry null (StaDecode fills
 * it). */
STATE *StaAlloc(void);
/* The successors of the generated code: StaFrCopy, StaDiscard and
 * StaEncode as the support library gives them, for a successor that
 * copies only the places it changes and keeps its records in storage
 * that is used again for the next one.  The other states go to the
 * support library's operations. */
STATE *RtFrCopy(STATE *state);
void RtStaDiscard(STATE *state);
int RtStaEncode(STATE *state, unsigned char **buffer, unsigned *size);
#if !defined(__cplusplus) || defined(TULM_GENERATED)
#define StaFrCopy(state) RtFrCopy(state)
#define StaDiscard(state) RtStaDiscard(state)
#define StaEncode(state, buffer, size) RtStaEncode((state), (buffer), (size))
#endif
/* MarInsert for the generated code: into a place of a successor under
 * construction without a cell of the list layer. */
void RtMarInsert(MARKING *marking, MULTUP *x);
#if !defined(__cplusplus) || defined(TULM_GENERATED)
#define MarInsert(marking, x) RtMarInsert((marking), (x))
#endif
/* TupCons and MultupCons for the generated code: a tuple that is made while
 * a successor is being built (from StaFrCopy to its first encoding, read or
 * release: the tuples of its output arcs, each inserted into it right after
 * it is made) comes with its multituple and the cell of an overlay from the
 * successor's own storage and goes with it; the others are the support
 * library's.  The records of such a tuple of up to 4 values are taken here,
 * from the room [_rtBuildAt, _rtBuildEnd) of the successor being built
 * (empty when none is); _rtBuilt are the records made last while they are
 * not inserted. */
typedef struct RTBUILT {
    LISTNODE _cell; /* first: the records are the cell */
    MULTUP _entry;
    TUPLE _tuple;
    DOMAIN _values[4]; /* as many as the tuple has (room for 4 at least) */
} RTBUILT;
extern unsigned char *_rtBuildAt, *_rtBuildEnd;
extern RTBUILT *_rtBuilt;
TUPLE *RtTupConsOther(uint32_t arity);
MULTUP *RtMultupConsOther(unsigned long count, TUPLE *tuple);
static inline TUPLE *RtTupCons(uint32_t arity) {
    RTBUILT *records = (RTBUILT *) _rtBuildAt;
    if (arity - 1u >= 4u || (uintptr_t) _rtBuildEnd - (uintptr_t) _rtBuildAt < sizeof(RTBUILT))
        return RtTupConsOther(arity);
    _rtBuildAt += sizeof(RTBUILT);
    records->_values[0] = records->_values[1] = records->_values[2] = records->_values[3] = 0;
    records->_tuple._arity = arity;
    records->_tuple._array = records->_values;
    _rtBuilt = records;
    return &records->_tuple;
}
static inline MULTUP *RtMultupCons(unsigned long count, TUPLE *tuple) {
    RTBUILT *records = _rtBuilt;
    if (records == NULL || tuple != &records->_tuple || count > UINT32_MAX)
        return RtMultupConsOther(count, tuple);
    records->_entry._count = records->_entry._freeCount = (uint32_t) count;
    records->_entry._tuple = tuple;
    records->_cell._node = &records->_entry;
    return &records->_entry;
}
#if !defined(__cplusplus) || defined(TULM_GENERATED)
#define TupCons(arity) RtTupCons(arity)
#define MultupCons(count, tuple) RtMultupCons((count), (tuple))
#endif
/* The marking of a place for reading it: of a successor under
 * construction, the place as StaFrCopy and the insertions so far have made
 * it. */
MARKING *RtPlaceToRead(STATE *state, unsigned place);
/* The Buchi test of the generated code on _evalState, which may be a
 * successor under construction: what the engine calls through _buchiOK. */
BOOL RtBuchiOK(void);
/* The state of node contents for the generated successor function to
 * expand, its records in storage used again for the next one; released
 * by RtReleaseExpanded. */
STATE *RtExpandedState(const unsigned char *contents);
void RtReleaseExpanded(STATE *state);

/* ---- queued firings ---- */
typedef struct PEER {
    unsigned _trIndex;
    unsigned _visible;
    int _off;            /* switched off by a firing of a higher class */
    DOMAIN *_instance;   /* the transition's values, or null; owned */
    DATATYPE *_buffer;   /* the encoded successor, or null; owned */
} PEER;
/* Copies the transition's _ingNofVars values and the encoded state. */
PEER *PeeCons(unsigned trIndex, DOMAIN *values, DATATYPE *buffer, unsigned visible);
extern const TOOLS peeTools;
#define PeeGTrIndex(p) ((p)->_trIndex)
#define PeeGInstance(p) ((p)->_instance)
#define PeeGBuffer(p) ((p)->_buffer)
#define PeeVisible(p) ((p)->_visible)
#define PeeOn(p) ((p)->_off)
#define PeeSet(p) ((void) ((p)->_off = 1))
#define IngGFdProfile(trIndex) (_ingNofFd[(trIndex)])

/* ---- modes and checks ---- */
extern int _ptStub, _ptDelAlg, _ptDefVis, _freeExpansion;
#define MonPlInd() (_monPlInd)
#define FreeExpansion() (_freeExpansion)
#define PtDefVis() (_ptDefVis)
#define PtStub() (_ptStub)
#define PtDelAlg() (_ptDelAlg)
/* The generated successor function runs for breadth-first generation
 * only: the searches along invisible arrows and for infinite paths, and
 * the step records of ZEL output, belong to the engine's instance-level
 * path, so these modes are never on here. */
#define Zel() (0)
#define ZelStep(visible) ((void) (visible))
#define InfNow() (0)
#define DivNow() (0)
/* The tester's reject states are checked here: while _rtReject is set,
 * the generated code calls IllTrace for every new state that a visible
 * firing reaches (in _folState), and IllTrace stops the run with the
 * report when the state's tester value is a reject state.  (The deadlock
 * states are checked by the engine main when a node has no successor.) */
extern int _rtReject;
#define Reject() (_rtReject)
void IllTrace(void);
void IllInfTrace(BOOL now);
void IllDivTrace(BOOL now);
/* The tester's values with their conditions (PLC_REJECT, PLC_DEADLOCK,
 * ...), taken from the tester place's instances while they are still
 * being created (before PlcFill); TesterFlags gives the conditions of a
 * state's tester value, 0 without a tester or condition. */
void TesterTable(void);
void TesterRelease(void);
unsigned TesterFlags(STATE *state);

/* ---- visible blocks of the deletion algorithm ---- */
extern int _blocked;
extern LIST **_visBlock;
#define Blocked() (_blocked)
#define ClBlocked() ((void) (_blocked = 0))
/* Room for count blocks (a null-terminated array); SBlock creates block
 * i, CBlock ends the array at i; Block gives block i's list of TRN *. */
void ABlocks(unsigned count);
void SBlock(unsigned i);
void CBlock(unsigned i);
LIST *Block(unsigned i);
/* The transition's block numbers: room for count, then number position
 * by position; (unsigned) -1 ends them. */
void TrnABlocks(TRN *trn, unsigned count);
void TrnSBlock(TRN *trn, unsigned position, unsigned block);

/* The class of the firing at hand; the generated code of a net with
 * several classes defines its own. */
extern unsigned _class;

#ifdef __cplusplus
}
#endif

#endif
