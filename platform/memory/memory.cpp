#include "tesqua/memory.h"

#include "tesqua/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The compiler cannot know what a volatile pointer calls, so it cannot drop the call as a dead store.
void *(*volatile opaque_memset)(void *, int, size_t) = memset;

} // namespace

void *TSQ_Alloc(size_t count, size_t size)
{
    size_t bytes = 0;
    bool overflow = __builtin_mul_overflow(count, size, &bytes);
    void *block = overflow ? nullptr : calloc(std::max<size_t>(bytes, 1), 1);
    if (!block)
        TSQ_LogFatal(__func__, "'calloc' failed with errno %d", overflow ? ENOMEM : errno);
    return block;
}

void *TSQ_Realloc(void *block, size_t count, size_t size)
{
    if (count == 0 || size == 0) {
        free(block);
        return nullptr;
    }

    size_t bytes = 0;
    bool overflow = __builtin_mul_overflow(count, size, &bytes);
    void *resized = overflow ? nullptr : realloc(block, bytes);
    if (!resized)
        TSQ_LogFatal(__func__, "'realloc' failed with errno %d", overflow ? ENOMEM : errno);
    return resized;
}

void *TSQ_Dup(const void *buf, size_t size)
{
    void *copy = TSQ_Alloc(size, 1);
    if (size > 0)
        memcpy(copy, buf, size);
    return copy;
}

void TSQ_Free(void *block)
{
    free(block);
}

void TSQ_SecureZero(void *buf, size_t size)
{
    if (buf)
        opaque_memset(buf, 0, size);
}

void TSQ_SecureFree(void *block, size_t size)
{
    TSQ_SecureZero(block, size);
    TSQ_Free(block);
}

void TSQ_Sort(void *base, size_t count, size_t size, TSQ_CompareFunc compare)
{
    if (count < 2)
        return;

    Heap<uint8_t> copy{static_cast<uint8_t *>(TSQ_Alloc(count, size))};
    memcpy(copy, base, count * size);
    auto element = [&](size_t index) { return copy.get() + index * size; };

    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](size_t a, size_t b) { return compare(element(a), element(b)) < 0; });

    for (size_t i = 0; i < count; i++)
        memcpy(static_cast<uint8_t *>(base) + i * size, element(order[i]), size);
}
