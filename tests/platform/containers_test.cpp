#include "tesqua/hash.h"
#include "tesqua/list.h"
#include "tesqua/text.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

Lines keys_of(const TSQ_Hash *hash)
{
    Lines keys;
    const char *key = nullptr;
    for (TSQ_HashIter iter; TSQ_HashGetNextKey(hash, &iter, &key);)
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(Hash, TreatsBytesAsSigned)
{
    EXPECT_EQ(TSQ_DJB2(""), 5381u);
    EXPECT_EQ(TSQ_DJB2("\xFF"), 177'572u);
}

TEST(Hash, KeysKeepTheirPlacesAndFreedPlacesAreReused)
{
    int one, two;
    HashTable<> hash{TSQ_HashCreate(1)};
    for (const char *key : {"a", "b", "c"})
        EXPECT_EQ(TSQ_HashSet(hash, key, &one), nullptr);

    EXPECT_EQ(TSQ_HashSet(hash, "a", &two), &one);
    EXPECT_EQ(TSQ_HashPop(hash, "b"), &one);
    EXPECT_EQ(TSQ_HashGet(hash, "b"), nullptr);
    TSQ_HashSet(hash, "A", &one);

    EXPECT_EQ(TSQ_HashGet(hash, "a"), &two);
    EXPECT_EQ(keys_of(hash), (Lines{"a", "A", "c"}));
}

// However many keys share a bucket, they keep the places that a scan of the bucket gives them: a key that is set again
// stays where it is, and a new one takes the last freed place, else the end.
TEST(Hash, ACrowdedBucketKeepsItsOrder)
{
    constexpr uint32_t BUCKETS = 64;
    std::vector<std::string> crowd;
    for (int i = 0; crowd.size() < 100; i++) {
        if (std::string key = format_text("k%d", i); TSQ_DJB2(key.c_str()) % BUCKETS == 5)
            crowd.push_back(key);
    }
    std::vector<int> values(crowd.size());

    HashTable<> hash{TSQ_HashCreate(BUCKETS)};
    std::vector<std::string> places; // the bucket's entries, empty where a key was popped
    const auto set = [&](size_t i) {
        TSQ_HashSet(hash, crowd[i].c_str(), &values[i]);
        if (std::ranges::find(places, crowd[i]) != places.end())
            return;
        if (auto vacant = std::ranges::find(places.rbegin(), places.rend(), ""); vacant != places.rend())
            *vacant = crowd[i];
        else
            places.push_back(crowd[i]);
    };
    const auto pop = [&](size_t i) {
        const bool present = std::ranges::find(places, crowd[i]) != places.end();
        EXPECT_EQ(TSQ_HashPop(hash, crowd[i].c_str()), present ? &values[i] : nullptr);
        std::ranges::replace(places, crowd[i], std::string{});
    };

    for (size_t i = 0; i < 5; i++)
        set(i);
    pop(1);
    pop(3);
    for (size_t i = 5; i < 60; i++)
        set(i);
    for (size_t i = 0; i < 60; i += 3)
        pop(i);
    for (size_t i : {70, 3, 71, 61, 30, 72, 1})
        set(i);
    for (size_t i : {61, 71, 5, 8, 59})
        pop(i);
    for (size_t i = 80; i < 100; i++)
        set(i);

    std::erase(places, std::string{});
    EXPECT_EQ(keys_of(hash), places);
    for (size_t i = 0; i < crowd.size(); i++) {
        const bool kept = std::ranges::find(places, crowd[i]) != places.end();
        EXPECT_EQ(TSQ_HashGet(hash, crowd[i].c_str()), kept ? &values[i] : nullptr) << crowd[i];
    }
}

TEST(Hash, IntegerKeysSurviveAWalkThatPopsThem)
{
    const std::set<uint64_t> keys{0, 255, 1ull << 40, UINT64_MAX};
    HashTable<TSQ_Free> hash{TSQ_HashCreate(2)};
    for (uint64_t key : keys)
        TSQ_HashSetInt(hash, key, TSQ_Strdup("value"));
    EXPECT_NE(TSQ_HashGet(hash, "#ff"), nullptr);

    std::set<uint64_t> seen;
    uint64_t key = 0;
    for (TSQ_HashIter iter; TSQ_HashGetNextKeyInt(hash, &iter, &key); seen.insert(key))
        TSQ_Free(TSQ_HashPopInt(hash, key));
    EXPECT_EQ(seen, keys);
    EXPECT_TRUE(keys_of(hash).empty());
}

TEST(List, RemovesFromAnyPlace)
{
    int counts[4] = {};
    TSQ_List *list = TSQ_ListCreate();
    for (int i = 0; i < 3; i++)
        TSQ_ListAppend(list, &counts[i]);

    EXPECT_EQ(TSQ_ListRemove(list, list_first(list)->next), &counts[1]);
    EXPECT_EQ(TSQ_ListRemove(list, list_first(list)->next), &counts[2]);
    EXPECT_EQ(TSQ_ListRemove(list, list_first(list)), &counts[0]);
    EXPECT_EQ(list_first(list), nullptr);

    TSQ_ListAppend(list, &counts[3]);
    TSQ_ListDestroy(&list, [](void *count) { ++*static_cast<int *>(count); });
    EXPECT_EQ(counts[3], 1);
}
