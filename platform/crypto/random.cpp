#include "cng.h"
#include "tesqua/crypto.h"

void TSQ_GetRandomBytes(void *buf, size_t size)
{
    NTSTATUS status =
        BCryptGenRandom(nullptr, static_cast<UCHAR *>(buf), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);

    // Going on would make keys out of whatever the buffer held.
    if (!BCRYPT_SUCCESS(status))
        TSQ_LogFatal(__func__, "'BCryptGenRandom' failed with error 0x%lX", status);
}

uint32_t TSQ_GetRandomUInt(uint32_t min, uint32_t max)
{
    if (min >= max) {
        TSQ_Log(__func__, "'minVal' can not be >= maxVal");
        return min;
    }

    uint32_t random = 0;
    TSQ_GetRandomBytes(&random, sizeof random);
    return min + random % (max - min);
}
