// libFuzzer's entry, and the few services that the parsers take from Windows. A fuzzer has one thread.
#include "core/log.h"
#include "fuzz.h"
#include "tesqua/crypto.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz({data, size});
    return 0;
}

TSQ_Mutex *TSQ_MutexCreate()
{
    return nullptr;
}
void TSQ_MutexDestroy(TSQ_Mutex **) {}
void TSQ_MutexLock(TSQ_Mutex *) {}
void TSQ_MutexUnlock(TSQ_Mutex *) {}

TSQ_RWLock *TSQ_RWLockCreate()
{
    return nullptr;
}
void TSQ_RWLockDestroy(TSQ_RWLock **) {}
void TSQ_RWLockReader(TSQ_RWLock *) {}
void TSQ_RWLockWriter(TSQ_RWLock *) {}
void TSQ_RWLockUnlock(TSQ_RWLock *) {}

// Every digest is zero, which lets the fuzzer get past a signature.
bool TSQ_CryptoHash(TSQ_Algorithm, const void *input, size_t size, const void *, size_t, void *output,
                    size_t output_size)
{
    touch({static_cast<const uint8_t *>(input), size});
    memset(output, 0, output_size);
    return true;
}

// Lines are formatted, since their arguments come from the input too, and then dropped.
void app_log(LogLevel, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vformat_text(format, arguments);
    va_end(arguments);
}

void app_log_event(LogLevel, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vformat_text(format, arguments);
    va_end(arguments);
}

int32_t log_failure_at(LogLevel, int32_t code, const char *, int)
{
    return code;
}
int32_t log_failure(int32_t code, const char *, int)
{
    return code;
}
int32_t log_failure(const char *, int32_t code, const char *, int)
{
    return code;
}
