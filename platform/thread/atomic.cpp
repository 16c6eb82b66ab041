#include "tesqua/thread.h"

int32_t TSQ_Atomic32Add(TSQ_Atomic32 *word, int32_t delta)
{
    return *word += delta;
}

int64_t TSQ_Atomic64Add(TSQ_Atomic64 *word, int64_t delta)
{
    return *word += delta;
}

bool TSQ_Atomic32CAS(TSQ_Atomic32 *word, int32_t expected, int32_t desired)
{
    return word->compare_exchange_strong(expected, desired);
}

int32_t TSQ_Atomic32Get(const TSQ_Atomic32 *word)
{
    return word->load();
}

void TSQ_Atomic32Set(TSQ_Atomic32 *word, int32_t value)
{
    word->store(value);
}
