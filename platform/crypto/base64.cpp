#include "tesqua/crypto.h"
#include "tesqua/win32.h"

#include <wincrypt.h>

bool TSQ_BytesToBase64(const void *bytes, size_t size, char *base64, size_t base64_size)
{
    if (base64_size == 0)
        return false;

    // The system refuses to encode nothing.
    base64[0] = '\0';
    if (size == 0)
        return true;

    auto capacity = static_cast<DWORD>(base64_size);
    return CryptBinaryToStringA(static_cast<const BYTE *>(bytes), static_cast<DWORD>(size),
                                CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, base64, &capacity) ||
           log_last_error("CryptBinaryToString");
}
