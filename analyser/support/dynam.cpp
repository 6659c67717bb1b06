// Cursor lists.
#include "dynam.h"

#include <cstring>

#include "alloc.h"
#include "internal.h"

// Implements singly linked lists with a cursor (_this), whose cells and list headers come from two
// record pools, so removed records are given back for reuse. Insertions move the cursor to the new
// cell; deleting the cell under the cursor moves it to the cell before, and a null cursor stands
// for the place before the first cell. Elements pass through Pvoid on the way in, and each list's
// TOOLS supply the copy and discard functions used by LstCopy and by deletions with elDiscard set.
// A separate cursor stack, made on first use, lets LstStore and LstRestore save and bring back
// cursors in last-in first-out order. _lstCellsMade counts every cell NewCell hands out, pooled or
// new.
unsigned long _lstCellsMade = 0;

namespace {

support::RecordPool<sizeof(LISTNODE)> cells;
// List records are pooled too: a marking copied for one test and destroyed
// right after it (the generated Buchi test does so for every place it reads)
// costs no allocation once the pools hold records.
support::RecordPool<sizeof(LIST)> lists;

LISTNODE* NewCell(void* element, LISTNODE* next) {
    auto* cell = static_cast<LISTNODE*>(cells.Take());
    ++_lstCellsMade;
    cell->_next = next;
    cell->_node = Pvoid(element);
    return cell;
}

// With no tools or no discard function the element is just dropped and is not freed here.
void Discard(const LIST* list, void* element) {
    if (list->_tools != nullptr && list->_tools->_discard != nullptr)
        list->_tools->_discard(element);
}

// Frees a removed cell; the result is its element, or null when discarded.
void* Release(const LIST* list, LISTNODE* cell, int elDiscard) {
    // The element is read before the cell goes back to the pool, where the next Take may reuse it.
    void* element = cell->_node;
    cells.Give(cell);
    if (elDiscard) {
        Discard(list, element);
        return nullptr;
    }
    return element;
}

// The global cursor stack: its elements are saved cursor cells (possibly
// null), so it is kept apart from the element lists.
LIST* cursorStack = nullptr;

// Adapts StrCp to the void-pointer copy signature that TOOLS expects.
void* StrCpTool(void* text) { return StrCp(static_cast<const char*>(text)); }

}  // namespace

extern "C" {

const TOOLS strTools = {StrCpTool, Deallocate};
// For lists of lists: copying makes a deep copy and discarding destroys the inner list together
// with its elements.
const TOOLS lstTools = {LstCp, LstDc};

LIST* LstCreate(const TOOLS* tools) {
    auto* list = static_cast<LIST*>(lists.Take());
    list->_first = list->_this = list->_last = nullptr;
    list->_tools = tools;
    return list;
}

void LstDestroy(LIST* list, int elDiscard) {
    if (list == nullptr)
        return;
    for (LISTNODE* cell = list->_first; cell != nullptr;) {
        // The next link is read first because Release hands the cell back to the pool.
        LISTNODE* next = cell->_next;
        Release(list, cell, elDiscard);
        cell = next;
    }
    lists.Give(list);
}

void* LstInsFirst(LIST* list, void* element) {
    LISTNODE* cell = NewCell(element, list->_first);
    list->_first = cell;
    // The first insertion into an empty list makes the new cell both ends.
    if (list->_last == nullptr)
        list->_last = cell;
    list->_this = cell;
    return cell->_node;
}

void* LstInsLast(LIST* list, void* element) {
    LISTNODE* cell = NewCell(element, nullptr);
    if (list->_last == nullptr)
        list->_first = cell;
    else
        list->_last->_next = cell;
    list->_last = cell;
    list->_this = cell;
    return cell->_node;
}

void* LstInsNext(LIST* list, void* element) {
    LISTNODE* cursor = list->_this;
    if (cursor == nullptr)
        return LstInsFirst(list, element);
    // With cursor on A in the list A, B, inserting X gives A, X, B with the cursor on X.
    LISTNODE* cell = NewCell(element, cursor->_next);
    cursor->_next = cell;
    if (list->_last == cursor)
        list->_last = cell;
    list->_this = cell;
    return cell->_node;
}

void* LstDelFirst(LIST* list, int elDiscard) {
    LISTNODE* cell = list->_first;
    if (cell == nullptr)
        return nullptr;
    list->_first = cell->_next;
    if (list->_first == nullptr)
        list->_last = nullptr;
    // A cursor on the removed cell moves to the new first cell, or to null when the list is now
    // empty.
    if (list->_this == cell)
        list->_this = list->_first;
    return Release(list, cell, elDiscard);
}

void* LstDelNext(LIST* list, int elDiscard) {
    if (list == nullptr)
        return nullptr;
    LISTNODE* cursor = list->_this;
    // A null cursor stands before the first cell, so the first cell is the one removed; a cursor
    // on the last cell removes nothing.
    if (cursor == nullptr)
        return LstDelFirst(list, elDiscard);
    LISTNODE* cell = cursor->_next;
    if (cell == nullptr)
        return nullptr;
    cursor->_next = cell->_next;
    if (list->_last == cell)
        list->_last = cursor;
    return Release(list, cell, elDiscard);
}

void* LstDelete(LIST* list, void* element, int elDiscard) {
    if (list == nullptr)
        return nullptr;
    LISTNODE* previous = nullptr;
    LISTNODE* cell = list->_first;
    // Elements are compared as pointers, and only the first match is removed.
    while (cell != nullptr && cell->_node != element) {
        previous = cell;
        cell = cell->_next;
    }
    if (cell == nullptr)
        return nullptr;
    if (previous == nullptr)
        list->_first = cell->_next;
    else
        previous->_next = cell->_next;
    if (list->_last == cell)
        list->_last = previous;
    if (list->_this == cell)
        list->_this = previous;
    void* removed = Release(list, cell, elDiscard);
    // Both a discarded element and a missing match give null.
    return removed != nullptr ? Pvoid(removed) : nullptr;
}

void* LstDelLast(LIST* list, int elDiscard) {
    LISTNODE* cell = list->_last;
    if (cell == nullptr)
        return nullptr;
    LISTNODE* previous = nullptr;
    // The list is singly linked, so finding the cell before the last means walking from the front.
    if (list->_first != cell)
        for (previous = list->_first; previous->_next != cell; previous = previous->_next) {
        }
    if (previous == nullptr)
        list->_first = nullptr;
    else
        previous->_next = nullptr;
    list->_last = previous;
    if (list->_this == cell)
        list->_this = previous;
    return Release(list, cell, elDiscard);
}

LIST* LstCopy(LIST* list, int elCopy) {
    LIST* copy = LstCreate(list->_tools);
    // The walk moves the source list's own cursor and leaves it null at the end; it stops at the
    // first null element, so no later element is copied.
    for (list->_this = list->_first; list->_this != nullptr && list->_this->_node != nullptr;
         list->_this = list->_this->_next) {
        void* element = list->_this->_node;
        if (elCopy) {
            // With elCopy set but no copy tool, the element becomes null and the whole copy fails.
            element = list->_tools != nullptr && list->_tools->_copy != nullptr
                          ? list->_tools->_copy(element)
                          : nullptr;
            if (element == nullptr) {
                list->_this = nullptr;
                // The partial copy is destroyed with its already-copied elements discarded, and
                // null is returned.
                LstDestroy(copy, TRUE);
                return nullptr;
            }
        }
        LstInsLast(copy, element);
    }
    list->_this = nullptr;
    copy->_this = nullptr;
    return copy;
}

LIST* LstCatenate(LIST* a, LIST* b) {
    if (a == nullptr || b == nullptr)
        return nullptr;
    // Concatenating a list with itself, or with an empty b, returns a unchanged.
    if (a == b || b->_first == nullptr)
        return a;
    if (a->_last == nullptr)
        a->_first = b->_first;
    else
        a->_last->_next = b->_first;
    a->_last = b->_last;
    // b keeps its header but loses its cells, so no cell belongs to both lists; b is still the
    // caller's to destroy.
    b->_first = b->_this = b->_last = nullptr;
    return a;
}

unsigned long LstSize(LIST* list) {
    unsigned long count = 0;
    if (list != nullptr)
        for (LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next)
            ++count;
    return count;
}

unsigned long LstWhich(LIST* list, void* element) {
    // Positions count from 1, which leaves 0 free to mean that the element is absent.
    unsigned long position = 1;
    for (LISTNODE* cell = list->_first; cell != nullptr; cell = cell->_next, ++position)
        if (cell->_node == element)
            return position;
    return 0;
}

void* LstElement(LIST* list, unsigned long n) {
    if (n == 0)
        return nullptr;
    LISTNODE* cell = list->_first;
    // For n = 3 the pre-decrement gives 2 and then 1, taking two steps, and stops at 0 on the
    // third cell; a list shorter than n gives null.
    while (cell != nullptr && --n > 0)
        cell = cell->_next;
    return cell != nullptr ? cell->_node : nullptr;
}

LIST* LstInit(void) {
    // Created without tools, so destroying entries never discards the saved cursor cells.
    if (cursorStack == nullptr)
        cursorStack = LstCreate(nullptr);
    return cursorStack;
}

void* LstStore(LIST* list) {
    LstInit();
    // Pushed directly: a null cursor is a valid entry of this stack.
    cursorStack->_first = NewCell(list->_this, cursorStack->_first);
    if (cursorStack->_last == nullptr)
        cursorStack->_last = cursorStack->_first;
    return list->_this;
}

void* LstRestore(LIST* list) {
    LstInit();
    LISTNODE* top = cursorStack->_first;
    if (top == nullptr) {
        list->_this = nullptr;
        return nullptr;
    }
    cursorStack->_first = top->_next;
    if (cursorStack->_first == nullptr)
        cursorStack->_last = nullptr;
    // The saved cursor cell is the popped entry's element; the entry cell goes back to the pool
    // and the saved cell becomes the cursor.
    auto* cell = static_cast<LISTNODE*>(top->_node);
    cells.Give(top);
    list->_this = cell;
    // The result is the element under the restored cursor, or null for a saved null cursor.
    return cell != nullptr ? cell->_node : nullptr;
}

char* StrCp(const char* text) {
    // One more byte than strlen for the terminating NUL.
    size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Etacolla(length));
    std::memcpy(copy, text, length);
    return copy;
}

void* LstCp(void* list) { return LstCopy(static_cast<LIST*>(list), TRUE); }

void LstDc(void* list) { LstDestroy(static_cast<LIST*>(list), TRUE); }

}  // extern "C"
