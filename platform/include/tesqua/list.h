// A doubly linked list of values it does not own. Not thread-safe.
#pragma once

#include "tesqua/memory.h"

struct TSQ_ListNode {
    TSQ_ListNode *previous;
    TSQ_ListNode *next;
    void *value;
};

struct TSQ_List;

TSQ_List *TSQ_ListCreate();
// free_func, when given, gets every value, first to last.
void TSQ_ListDestroy(TSQ_List **list, TSQ_FreeFunc free_func);

void TSQ_ListAppend(TSQ_List *list, void *value);
// Frees the node and gives its value.
void *TSQ_ListRemove(TSQ_List *list, TSQ_ListNode *node);
TSQ_ListNode *list_first(const TSQ_List *list);
