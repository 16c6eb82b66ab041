#include "tesqua/hash.h"

#include "tesqua/text.h"

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t DEFAULT_BUCKETS = 100;
constexpr char INT_KEY_MARK = '#';

// From this many entries on, a bucket keeps its keys in order as well: keys chosen to share one bucket then cost a
// logarithm each instead of a scan, and most buckets stay too short to need it.
constexpr size_t INDEXED_BUCKET_SIZE = 8;

// A popped entry stays in place without a key, so that a walk in progress keeps its position.
struct HashEntry {
    Heap<char> key;
    void *value = nullptr;
};

struct BucketIndex {
    std::map<std::string_view, size_t> positions; // the views are of the entries' own keys
    std::priority_queue<size_t> vacant;           // the last one first, which is the one a scan would find
};

struct HashBucket {
    std::vector<HashEntry> entries;
    std::unique_ptr<BucketIndex> index;
};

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

HashBucket *bucket_of(const TSQ_Hash *hash, const char *key)
{
    return hash->buckets[bucket_index(hash, key)].get();
}

HashEntry *find_entry(HashBucket *bucket, std::string_view key)
{
    if (!bucket)
        return nullptr;
    if (bucket->index) {
        const auto found = bucket->index->positions.find(key);
        return found != bucket->index->positions.end() ? &bucket->entries[found->second] : nullptr;
    }
    for (HashEntry &entry : bucket->entries) {
        if (entry.key && key == entry.key.get())
            return &entry;
    }
    return nullptr;
}

HashEntry *find_entry(const TSQ_Hash *hash, const char *key)
{
    return find_entry(bucket_of(hash, key), key);
}

size_t vacant_position(HashBucket &bucket)
{
    if (!bucket.index) {
        for (size_t i = bucket.entries.size(); i-- > 0;) {
            if (!bucket.entries[i].key)
                return i;
        }
    } else if (!bucket.index->vacant.empty()) {
        const size_t position = bucket.index->vacant.top();
        bucket.index->vacant.pop();
        return position;
    }
    bucket.entries.emplace_back();
    return bucket.entries.size() - 1;
}

void build_index(HashBucket &bucket)
{
    bucket.index = std::make_unique<BucketIndex>();
    for (size_t i = 0; i < bucket.entries.size(); i++) {
        if (const char *key = bucket.entries[i].key)
            bucket.index->positions.emplace(key, i);
        else
            bucket.index->vacant.push(i);
    }
}

void add_entry(HashBucket &bucket, const char *key, void *value)
{
    const size_t position = vacant_position(bucket);
    HashEntry &entry = bucket.entries[position];
    entry = {Heap<char>{TSQ_Strdup(key)}, value};

    if (bucket.index)
        bucket.index->positions.emplace(entry.key.get(), position);
    else if (bucket.entries.size() >= INDEXED_BUCKET_SIZE)
        build_index(bucket);
}

const HashEntry *next_entry(const TSQ_Hash *hash, TSQ_HashIter *iter)
{
    for (; iter->bucket < hash->buckets.size(); iter->bucket++, iter->index = 0) {
        const HashBucket *bucket = hash->buckets[iter->bucket].get();
        while (bucket && iter->index < bucket->entries.size()) {
            const HashEntry &entry = bucket->entries[iter->index++];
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
    std::unique_ptr<HashBucket> &bucket = hash->buckets[bucket_index(hash, key)];
    if (HashEntry *entry = find_entry(bucket.get(), key))
        return std::exchange(entry->value, value);

    if (!bucket)
        bucket = std::make_unique<HashBucket>();
    add_entry(*bucket, key, value);
    return nullptr;
}

void *TSQ_HashPop(TSQ_Hash *hash, const char *key)
{
    HashBucket *bucket = bucket_of(hash, key);
    HashEntry *entry = find_entry(bucket, key);
    if (!entry)
        return nullptr;

    if (bucket->index) {
        bucket->index->positions.erase(key);
        bucket->index->vacant.push(static_cast<size_t>(entry - bucket->entries.data()));
    }
    return std::exchange(*entry, {}).value;
}

bool TSQ_HashGetNextKey(const TSQ_Hash *hash, TSQ_HashIter *iter, const char **key)
{
    void *value = nullptr;
    return TSQ_HashGetNextItem(hash, iter, key, &value);
}

bool TSQ_HashGetNextItem(const TSQ_Hash *hash, TSQ_HashIter *iter, const char **key, void **value)
{
    const HashEntry *entry = next_entry(hash, iter);
    if (entry) {
        *key = entry->key;
        *value = entry->value;
    }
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
