#include "tesqua/hash.h"

#include "tesqua/text.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t DEFAULT_BUCKETS = 100;
constexpr char INT_KEY_MARK = '#';

// A popped entry stays in place without a key, so that a walk in progress keeps its position.
struct HashEntry {
    Heap<char> key;
    void *value = nullptr;
};

using HashBucket = std::vector<HashEntry>;

struct IntKey {
    explicit IntKey(uint64_t key) { std::to_chars(text + 1, std::end(text) - 1, key, 16); }

    char text[18] = {INT_KEY_MARK};
};

} // namespace

struct TSQ_Hash {
    // Made on first use: every JSON object has a table, and most of its buckets stay empty.
    std::vector<std::unique_ptr<HashBucket>> buckets;
};

namespace {

size_t bucket_index(const TSQ_Hash *hash, const char *key)
{
    return TSQ_DJB2(key) % hash->buckets.size();
}

HashEntry *find_entry(const TSQ_Hash *hash, const char *key)
{
    if (HashBucket *bucket = hash->buckets[bucket_index(hash, key)].get()) {
        for (HashEntry &entry : *bucket) {
            if (entry.key && strcmp(entry.key, key) == 0)
                return &entry;
        }
    }
    return nullptr;
}

HashEntry &vacant_entry(HashBucket &bucket)
{
    for (size_t i = bucket.size(); i-- > 0;) {
        if (!bucket[i].key)
            return bucket[i];
    }
    return bucket.emplace_back();
}

const HashEntry *next_entry(const TSQ_Hash *hash, TSQ_HashIter *iter)
{
    for (; iter->bucket < hash->buckets.size(); iter->bucket++, iter->index = 0) {
        const HashBucket *bucket = hash->buckets[iter->bucket].get();
        while (bucket && iter->index < bucket->size()) {
            const HashEntry &entry = (*bucket)[iter->index++];
            if (entry.key)
                return &entry;
        }
    }
    return nullptr;
}

} // namespace

uint32_t TSQ_DJB2(const char *text)
{
    uint32_t hash = 5381;
    for (; *text; text++)
        hash = hash * 33 + static_cast<int8_t>(*text);
    return hash;
}

TSQ_Hash *TSQ_HashCreate(uint32_t buckets)
{
    auto *hash = new TSQ_Hash;
    hash->buckets.resize(buckets > 0 ? buckets : DEFAULT_BUCKETS);
    return hash;
}

void TSQ_HashDestroy(TSQ_Hash **hash, TSQ_FreeFunc free_func)
{
    if (*hash && free_func) {
        TSQ_HashIter iter;
        while (const HashEntry *entry = next_entry(*hash, &iter)) {
            if (entry->value)
                free_func(entry->value);
        }
    }
    delete std::exchange(*hash, nullptr);
}

void *TSQ_HashGet(const TSQ_Hash *hash, const char *key)
{
    const HashEntry *entry = find_entry(hash, key);
    return entry ? entry->value : nullptr;
}

void *TSQ_HashSet(TSQ_Hash *hash, const char *key, void *value)
{
    if (HashEntry *entry = find_entry(hash, key))
        return std::exchange(entry->value, value);

    std::unique_ptr<HashBucket> &bucket = hash->buckets[bucket_index(hash, key)];
    if (!bucket)
        bucket = std::make_unique<HashBucket>();
    vacant_entry(*bucket) = {Heap<char>{TSQ_Strdup(key)}, value};
    return nullptr;
}

void *TSQ_HashPop(TSQ_Hash *hash, const char *key)
{
    HashEntry *entry = find_entry(hash, key);
    return entry ? std::exchange(*entry, {}).value : nullptr;
}

bool TSQ_HashGetNextKey(const TSQ_Hash *hash, TSQ_HashIter *iter, const char **key)
{
    const HashEntry *entry = next_entry(hash, iter);
    if (entry)
        *key = entry->key;
    return entry != nullptr;
}

void *TSQ_HashGetInt(const TSQ_Hash *hash, uint64_t key)
{
    return TSQ_HashGet(hash, IntKey{key}.text);
}

void *TSQ_HashSetInt(TSQ_Hash *hash, uint64_t key, void *value)
{
    return TSQ_HashSet(hash, IntKey{key}.text, value);
}

void *TSQ_HashPopInt(TSQ_Hash *hash, uint64_t key)
{
    return TSQ_HashPop(hash, IntKey{key}.text);
}

bool TSQ_HashGetNextKeyInt(const TSQ_Hash *hash, TSQ_HashIter *iter, uint64_t *key)
{
    const char *text = nullptr;
    return TSQ_HashGetNextKey(hash, iter, &text) && text[0] == INT_KEY_MARK &&
           std::from_chars(text + 1, text + strlen(text), *key, 16).ec == std::errc{};
}
