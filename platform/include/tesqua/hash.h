// A chained hash table from text or integer keys (one kind per table) to values it does not own. Not thread-safe.
// It never rehashes, so its order, which is also the member order of written JSON, depends on the keys alone.
#pragma once

#include "tesqua/memory.h"
#include "tesqua/own.h"

#include <cstdint>

struct TSQ_Hash;

// A walk starts from a zeroed iterator. Keys may be popped on the way.
struct TSQ_HashIter {
    uint32_t bucket = 0;
    uint32_t index = 0;
};

uint32_t TSQ_DJB2(const char *text);

// Zero buckets means 100.
TSQ_Hash *TSQ_HashCreate(uint32_t buckets);
// free_func, when given, gets every non-null value.
void TSQ_HashDestroy(TSQ_Hash **hash, TSQ_FreeFunc free_func);

void *TSQ_HashGet(const TSQ_Hash *hash, const char *key);
void *TSQ_HashGetInt(const TSQ_Hash *hash, uint64_t key);

// Set and Pop give the value that the key had, or null.
void *TSQ_HashSet(TSQ_Hash *hash, const char *key, void *value);
void *TSQ_HashSetInt(TSQ_Hash *hash, uint64_t key, void *value);
void *TSQ_HashPop(TSQ_Hash *hash, const char *key);
void *TSQ_HashPopInt(TSQ_Hash *hash, uint64_t key);

// The key stays the table's and is valid until it is popped.
bool TSQ_HashGetNextKey(const TSQ_Hash *hash, TSQ_HashIter *iter, const char **key);
// The same walk, giving each key's value too.
bool TSQ_HashGetNextItem(const TSQ_Hash *hash, TSQ_HashIter *iter, const char **key, void **value);
bool TSQ_HashGetNextKeyInt(const TSQ_Hash *hash, TSQ_HashIter *iter, uint64_t *key);

template <TSQ_FreeFunc free_func>
void hash_destroy(TSQ_Hash **hash)
{
    TSQ_HashDestroy(hash, free_func);
}

// HashTable<TSQ_Free> owns its values too; HashTable<> only its keys.
template <TSQ_FreeFunc free_func = nullptr>
using HashTable = Unique<TSQ_Hash *, hash_destroy<free_func>>;
