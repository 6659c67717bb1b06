/* Symmetries of the net: the automorphism group as place permutations,
 * computed once before generation.  The firing code looks a new marking up
 * under every stored permutation (FndEquiv, plainnet.h). */
#ifndef MIRROR_H
#define MIRROR_H

#include "avlset.h"
#include "dynam.h"
#include "tulm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every group element, the identity included unless CompSymm removed it: a
 * RADIX whose slot i holds the index of the image of place i, as
 * (void *) (uintptr_t) index.  The generators in the order found. */
extern AVLSET *_plcSymmetries;
extern LIST *_plcSyGenerators;
/* Symmetries keep the initial marking. */
extern int _plcIMkSymm;
/* Whether symmetries must map the place instance onto itself (its key is
 * still there): an instance of the tester place, whose values carry the
 * conditions of the tester and the states of a Buchi automaton, or of a
 * place that a proposition of the #verify formula reads.  An image of a
 * state that moves such a place need not have the verdicts of the state. */
int SymmPinned(const PLC *plc);
/* Computes the group once the net tables exist; with delIdMap the identity
 * is left out of _plcSymmetries. */
void CompSymm(int delIdMap);
/* Frees the group and the generators. */
void SymmRelease(void);

#ifdef __cplusplus
}
#endif

#endif
