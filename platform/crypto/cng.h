// What the users of the system's cryptographic provider share.
#pragma once

#include "tesqua/win32.h"

#include <bcrypt.h>

inline void cng_close_provider(BCRYPT_ALG_HANDLE provider)
{
    BCryptCloseAlgorithmProvider(provider, 0);
}

using CngProvider = Unique<BCRYPT_ALG_HANDLE, cng_close_provider>;

inline bool cng_succeeded(NTSTATUS status, const char *call, const char *function = __builtin_FUNCTION())
{
    if (!BCRYPT_SUCCESS(status))
        TSQ_Log(function, "'%s' failed with error 0x%lX", call, status);
    return BCRYPT_SUCCESS(status);
}

// The provider declares its inputs without const.
inline UCHAR *cng_input(const void *bytes)
{
    return static_cast<UCHAR *>(const_cast<void *>(bytes));
}
