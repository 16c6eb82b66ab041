#include "tesqua/list.h"

struct TSQ_List {
    TSQ_ListNode *first = nullptr;
    TSQ_ListNode *last = nullptr;
};

TSQ_List *TSQ_ListCreate()
{
    return new TSQ_List;
}

void TSQ_ListDestroy(TSQ_List **list, TSQ_FreeFunc free_func)
{
    while (*list && (*list)->first) {
        void *value = TSQ_ListRemove(*list, (*list)->first);
        if (free_func)
            free_func(value);
    }
    delete std::exchange(*list, nullptr);
}

void TSQ_ListAppend(TSQ_List *list, void *value)
{
    auto *node = new TSQ_ListNode{list->last, nullptr, value};
    (list->last ? list->last->next : list->first) = node;
    list->last = node;
}

void *TSQ_ListRemove(TSQ_List *list, TSQ_ListNode *node)
{
    (node->previous ? node->previous->next : list->first) = node->next;
    (node->next ? node->next->previous : list->last) = node->previous;

    void *value = node->value;
    delete node;
    return value;
}

TSQ_ListNode *list_first(const TSQ_List *list)
{
    return list->first;
}
