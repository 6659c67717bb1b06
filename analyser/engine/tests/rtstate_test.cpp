// The states of the generated successor function: the state being expanded
// is the state its string decodes to, and a successor, which holds only the
// places it is asked for (copies, or overlays of what is inserted), reads
// and encodes as the full copy StaFrCopy would make after the same
// insertions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "encode.h"
#include "inst.h"
#include "mark.h"
#include "plainnet.h"
#include "tulrt.h"

namespace {

std::string Text(const unsigned char* bytes, int length) {
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// The strings of states as the support library's encoder writes them
// (Full) and as the run-time layer's does (Lazy), in buffers kept for a
// whole test.
class Encodings {
public:
    Encodings() = default;
    Encodings(const Encodings&) = delete;
    Encodings& operator=(const Encodings&) = delete;
    ~Encodings() {
        Deallocate(full_);
        Deallocate(lazy_);
    }
    std::string Full(STATE* state) {
        const int length = StaEncode(state, &full_, &fullSize_);
        return Text(full_, length);
    }
    std::string Lazy(STATE* state) {
        const int length = RtStaEncode(state, &lazy_, &lazySize_);
        return Text(lazy_, length);
    }

private:
    unsigned char* full_ = nullptr;
    unsigned fullSize_ = 0;
    unsigned char* lazy_ = nullptr;
    unsigned lazySize_ = 0;
};

TUPLE* Tuple(std::mt19937& random, uint32_t arity) {
    TUPLE* tuple = TupCons(arity);
    for (uint32_t i = 0; i < arity; ++i)
        tuple->_array[i] = static_cast<DOMAIN>(random() % 4 == 0 ? 0xFFFFFFF0u + random() % 32 : random() % 140);
    return tuple;
}

// A state string as the encoder writes it, but (redundant) with the arity
// written out before some entries whose arity is the place's own.
std::string WithRedundantArities(STATE* state, std::mt19937& random) {
    std::string text;
    unsigned char code[8];
    auto put = [&](uint32_t value) { text.append(reinterpret_cast<char*>(code), NumPut(value, code) - code); };
    for (uint32_t p = 0; p < _magNofPlaces; ++p) {
        for (LISTNODE* cell = state[p]->_first; cell != nullptr; cell = cell->_next) {
            const MULTUP* entry = static_cast<const MULTUP*>(cell->_node);
            const TUPLE* tuple = entry->_tuple;
            if (tuple->_arity != _magProfile[p] || random() % 2 == 0) {
                text += static_cast<char>(NUM_ARITY);
                put(tuple->_arity);
            }
            if (tuple->_arity == 0) {
                put(entry->_count - 1);
                continue;
            }
            for (uint32_t i = 0; i < tuple->_arity; ++i)
                put(SgnCode(tuple->_array[i]));
            if (entry->_count != 1) {
                text += static_cast<char>(NUM_COUNT);
                put(entry->_count - 2);
            }
        }
        text += static_cast<char>(NUM_END_PLACE);
    }
    return text;
}

TEST(EngineRunTimeStates, SuccessorsEncodeAsFullCopies) {
    std::mt19937 random(50);
    Encodings encodings;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint32_t places = 1 + random() % 5;
        InsAlloc(places, 1);
        for (uint32_t p = 0; p < places; ++p)
            _magProfile[p] = random() % 3;
        // A random state, some entries of another arity than the place's;
        // in some rounds out of order (a damaged graph's string).
        const bool unordered = round % 5 == 4;
        STATE* state = static_cast<STATE*>(Etacolla(places * sizeof(MARKING*)));
        for (uint32_t p = 0; p < places; ++p) {
            state[p] = LstCreate(&multupTools);
            for (int k = static_cast<int>(random() % 6); k > 0; --k) {
                uint32_t arity = random() % 5 == 0 ? random() % 3 : _magProfile[p];
                uint32_t counts[] = {1, 1, 2, 3, 200};
                TUPLE* tuple = Tuple(random, arity);
                // Out of order, sometimes a tuple twice.
                if (unordered && state[p]->_first != nullptr && random() % 3 == 0) {
                    TupDiscard(tuple);
                    tuple = TupCopy(static_cast<MULTUP*>(state[p]->_first->_node)->_tuple);
                }
                MULTUP* entry = MultupCons(counts[random() % 5], tuple);
                if (unordered)
                    LstInsLast(state[p], entry);
                else
                    MarInsert(state[p], entry);
            }
        }
        std::string string = round % 3 == 0 ? WithRedundantArities(state, random)
                                             : encodings.Full(state);
        STATE* expanded = RtExpandedState(reinterpret_cast<const unsigned char*>(string.c_str()));
        for (uint32_t p = 0; p < places; ++p)
            ASSERT_TRUE(MarEqual(expanded[p], state[p])) << "place " << p;
        // Several successors of the expanded state: tokens taken (free
        // counts), some places asked for and tokens put into them.
        for (int s = 0; s < 4; ++s) {
            for (STATE* st : {state, expanded})
                for (uint32_t p = 0; p < places; ++p)
                    for (LISTNODE* cell = st[p]->_first; cell != nullptr; cell = cell->_next) {
                        auto* entry = static_cast<MULTUP*>(cell->_node);
                        entry->_freeCount = entry->_count;
                    }
            for (uint32_t p = 0; p < places; ++p) {
                if (random() % 2 != 0)
                    continue;
                LISTNODE* a = state[p]->_first;
                for (LISTNODE* b = expanded[p]->_first; a != nullptr; a = a->_next, b = b->_next) {
                    uint32_t count = static_cast<MULTUP*>(a->_node)->_count;
                    uint32_t free = random() % 3 == 0 ? static_cast<uint32_t>(random() % (count + 1)) : count;
                    static_cast<MULTUP*>(a->_node)->_freeCount = free;
                    static_cast<MULTUP*>(b->_node)->_freeCount = free;
                }
            }
            STATE* full = StaFrCopy(state);
            STATE* lazy = RtFrCopy(expanded);
            // Insertions, sometimes a reading of a place in between (after
            // which the places asked for are copies).
            for (uint32_t p = 0; p < places; ++p) {
                if (random() % 2 != 0)
                    continue;
                for (int k = static_cast<int>(random() % 3); k >= 0; --k) {
                    uint32_t arity = random() % 5 == 0 ? random() % 3 : _magProfile[p];
                    unsigned long count = 1 + random() % 3;
                    TUPLE* tuple = Tuple(random, arity);
                    // Often a tuple the place holds.
                    std::vector<TUPLE*> held;
                    for (LISTNODE* cell = state[p]->_first; cell != nullptr; cell = cell->_next)
                        held.push_back(static_cast<MULTUP*>(cell->_node)->_tuple);
                    if (!held.empty() && random() % 2 == 0) {
                        TupDiscard(tuple);
                        tuple = TupCopy(held[random() % held.size()]);
                    }
                    MarInsert(StaGMarking(full, p), MultupCons(count, TupCopy(tuple)));
                    // As the generated code inserts, mostly; or as other code does.
                    auto insert = random() % 4 != 0 ? RtMarInsert : MarInsert;
                    insert(StaGMarking(lazy, p), MultupCons(count, tuple));
                }
                if (random() % 8 == 0) {
                    uint32_t q = random() % places;
                    ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, q), full[q])) << "place " << q << " read";
                }
            }
            for (uint32_t p = 0; p < places; ++p) {
                if (random() % 4 == 0) {
                    ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, p), full[p])) << "place " << p << " read";
                }
            }
            ASSERT_EQ(encodings.Lazy(lazy), encodings.Full(full));
            StaDiscard(full);
            RtStaDiscard(lazy);
        }
        RtReleaseExpanded(expanded);
        StaDiscard(state);
    }
    InsAlloc(0, 0);
}

// States whose records fill more than one block of the run-time layer's
// storage (the expanded state's, and a successor's copies of its places
// and their insertions): decoded, encoded and read as with one block.
TEST(EngineRunTimeStates, StatesPastOneBlockOfStorage) {
    struct Case {
        uint32_t entries;  // of the large place
        uint32_t arity;
    };
    const Case cases[] = {{1, 2}, {900, 2}, {3000, 1}, {2500, 6}};
    Encodings encodings;
    std::mt19937 random(58);
    for (const Case& c : cases) {
        SCOPED_TRACE("entries " + std::to_string(c.entries) + " arity " + std::to_string(c.arity));
        InsAlloc(3, 1);
        _magProfile[0] = 1;
        _magProfile[1] = c.arity;
        _magProfile[2] = 2;
        STATE* state = static_cast<STATE*>(Etacolla(3 * sizeof(MARKING*)));
        for (uint32_t p = 0; p < 3; ++p) {
            state[p] = LstCreate(&multupTools);
            const uint32_t entries = p == 1 ? c.entries : 3;
            for (uint32_t k = 0; k < entries; ++k) {
                TUPLE* tuple = TupCons(_magProfile[p]);
                for (uint32_t i = 0; i < tuple->_arity; ++i)
                    tuple->_array[i] = static_cast<DOMAIN>(i == 0 ? 2 * k : random() % 300);
                MarInsert(state[p], MultupCons(1 + k % 3, tuple));
            }
        }
        std::string string = encodings.Full(state);
        STATE* expanded = RtExpandedState(reinterpret_cast<const unsigned char*>(string.c_str()));
        for (uint32_t p = 0; p < 3; ++p)
            ASSERT_TRUE(MarEqual(expanded[p], state[p])) << "place " << p;
        // Successors that take tokens all over the large place and put
        // tokens into it between its entries and after them, and one that
        // asks for its place as a copy (read before it is changed).
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE("successor " + std::to_string(s));
            LISTNODE* a = state[1]->_first;
            for (LISTNODE* b = expanded[1]->_first; a != nullptr; a = a->_next, b = b->_next) {
                auto* x = static_cast<MULTUP*>(a->_node);
                x->_freeCount = random() % 7 == 0 ? x->_count - 1 : x->_count;
                static_cast<MULTUP*>(b->_node)->_freeCount = x->_freeCount;
            }
            STATE* full = StaFrCopy(state);
            STATE* lazy = RtFrCopy(expanded);
            if (s == 2) {
                ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, 1), full[1]));
            }
            for (uint32_t k = 0; k < 40; ++k) {
                TUPLE* tuple = TupCons(c.arity);
                for (uint32_t i = 0; i < tuple->_arity; ++i)
                    tuple->_array[i] = static_cast<DOMAIN>(i == 0 ? random() % (2 * c.entries + 2) : random() % 300);
                MarInsert(StaGMarking(full, 1), MultupCons(1, TupCopy(tuple)));
                RtMarInsert(StaGMarking(lazy, 1), MultupCons(1, tuple));
            }
            ASSERT_EQ(encodings.Lazy(lazy), encodings.Full(full));
            ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, 1), full[1]));
            StaDiscard(full);
            RtStaDiscard(lazy);
        }
        RtReleaseExpanded(expanded);
        StaDiscard(state);
    }
    InsAlloc(0, 0);
}

// The places of each arity that the decoder reads without a loop over the
// values (1, 2, 3) and of the others (0, 4), with entries that name their
// arity (their own place's, redundantly, or another), counts above 1 and
// values of several bytes: decoded as the state, and a successor that takes
// from every place and puts into every place encodes as the full copy.
TEST(EngineRunTimeStates, PlacesOfEveryArity) {
    const uint32_t profiles[] = {3, 1, 0, 2, 4, 3};
    const uint32_t places = sizeof profiles / sizeof profiles[0];
    Encodings encodings;
    std::mt19937 random(67);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        InsAlloc(places, 1);
        for (uint32_t p = 0; p < places; ++p)
            _magProfile[p] = profiles[p];
        STATE* state = static_cast<STATE*>(Etacolla(places * sizeof(MARKING*)));
        for (uint32_t p = 0; p < places; ++p) {
            state[p] = LstCreate(&multupTools);
            for (int k = static_cast<int>(random() % 5); k > 0; --k) {
                const uint32_t arity = random() % 4 == 0 ? random() % 5 : profiles[p];
                const uint32_t counts[] = {1, 1, 2, 7, 300};
                MarInsert(state[p], MultupCons(counts[random() % 5], Tuple(random, arity)));
            }
        }
        std::string string = round % 2 == 0 ? WithRedundantArities(state, random)
                                             : encodings.Full(state);
        STATE* expanded = RtExpandedState(reinterpret_cast<const unsigned char*>(string.c_str()));
        for (uint32_t p = 0; p < places; ++p)
            ASSERT_TRUE(MarEqual(expanded[p], state[p])) << "place " << p;
        for (uint32_t p = 0; p < places; ++p) {
            LISTNODE* a = state[p]->_first;
            for (LISTNODE* b = expanded[p]->_first; a != nullptr; a = a->_next, b = b->_next) {
                auto* x = static_cast<MULTUP*>(a->_node);
                x->_freeCount = random() % 2 == 0 ? x->_count - 1 : x->_count;
                static_cast<MULTUP*>(b->_node)->_freeCount = x->_freeCount;
            }
        }
        STATE* full = StaFrCopy(state);
        STATE* lazy = RtFrCopy(expanded);
        for (uint32_t p = 0; p < places; ++p) {
            TUPLE* tuple = Tuple(random, profiles[p]);
            MarInsert(StaGMarking(full, p), MultupCons(1, TupCopy(tuple)));
            RtMarInsert(StaGMarking(lazy, p), MultupCons(1, tuple));
        }
        ASSERT_EQ(encodings.Lazy(lazy), encodings.Full(full));
        StaDiscard(full);
        RtStaDiscard(lazy);
        RtReleaseExpanded(expanded);
        StaDiscard(state);
    }
    InsAlloc(0, 0);
}

// The tuples that the generated code makes for a successor (TupCons and
// MultupCons as it names them) go into its overlays without records of
// the support library; inserted elsewhere (a place read before, another
// successor's place, a count of 0, an equal tuple, a tuple of many values)
// and read after they are inserted they are the support library's, and
// entries that other code inserts lie between them: the successor still
// reads and encodes as the full copy, and the sanitizer sees no record
// given back twice or to the wrong owner.
TEST(EngineRunTimeStates, TuplesMadeForASuccessor) {
    std::mt19937 random(71);
    Encodings encodings;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint32_t places = 1 + random() % 4;
        InsAlloc(places, 1);
        for (uint32_t p = 0; p < places; ++p)
            _magProfile[p] = random() % 6;
        STATE* state = static_cast<STATE*>(Etacolla(places * sizeof(MARKING*)));
        for (uint32_t p = 0; p < places; ++p) {
            state[p] = LstCreate(&multupTools);
            for (int k = static_cast<int>(random() % 4); k > 0; --k)
                MarInsert(state[p], MultupCons(1 + random() % 2, Tuple(random, _magProfile[p])));
            // Nothing taken.
            for (LISTNODE* cell = state[p]->_first; cell != nullptr; cell = cell->_next)
                static_cast<MULTUP*>(cell->_node)->_freeCount = static_cast<MULTUP*>(cell->_node)->_count;
        }
        std::string string = encodings.Full(state);
        STATE* expanded = RtExpandedState(reinterpret_cast<const unsigned char*>(string.c_str()));
        STATE* full = StaFrCopy(state);
        STATE* lazy = RtFrCopy(expanded);
        // Another successor, made while this one is built, in some rounds.
        STATE* other = round % 5 == 4 ? RtFrCopy(expanded) : nullptr;
        STATE* otherFull = other != nullptr ? StaFrCopy(state) : nullptr;
        if (random() % 4 == 0) {
            const uint32_t q = random() % places;
            ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, q), full[q])) << "place " << q << " read first";
        }
        for (int k = static_cast<int>(1 + random() % 6); k > 0; --k) {
            const uint32_t p = random() % places;
            const uint32_t arities[] = {_magProfile[p], _magProfile[p], 0, 3, 5, 17};
            const uint32_t arity = arities[random() % 6];
            const unsigned long count = random() % 6 == 0 ? 0 : 1 + random() % 3;
            TUPLE* model = Tuple(random, arity);
            if (state[p]->_first != nullptr && random() % 3 == 0) {
                TupDiscard(model);
                model = TupCopy(static_cast<MULTUP*>(state[p]->_first->_node)->_tuple);
            }
            if (random() % 4 == 0) {
                // As other code inserts, between the tuples made for it.
                MarInsert(StaGMarking(lazy, p), MultupCons(count, TupCopy(model)));
                MarInsert(StaGMarking(full, p), MultupCons(count, model));
                continue;
            }
            const bool intoOther = other != nullptr && random() % 3 == 0;
            TUPLE* tuple = RtTupCons(model->_arity);
            for (uint32_t i = 0; i < model->_arity; ++i) {
                ASSERT_EQ(tuple->_array[i], 0u);
                tuple->_array[i] = model->_array[i];
            }
            RtMarInsert(StaGMarking(intoOther ? other : lazy, p), RtMultupCons(count, tuple));
            MarInsert(StaGMarking(intoOther ? otherFull : full, p), MultupCons(count, model));
        }
        for (uint32_t p = 0; p < places; ++p)
            if (random() % 3 == 0) {
                ASSERT_TRUE(MarEqual(RtPlaceToRead(lazy, p), full[p])) << "place " << p << " read";
            }
        ASSERT_EQ(encodings.Lazy(lazy), encodings.Full(full));
        if (other != nullptr) {
            ASSERT_EQ(encodings.Lazy(other), encodings.Full(otherFull));
            RtStaDiscard(other);
            StaDiscard(otherFull);
        }
        RtStaDiscard(lazy);
        StaDiscard(full);
        RtReleaseExpanded(expanded);
        StaDiscard(state);
    }
    InsAlloc(0, 0);
}

}  // namespace
