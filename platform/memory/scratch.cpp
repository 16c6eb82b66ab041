#include "tesqua/log.h"
#include "tesqua/memory.h"

#include <algorithm>
#include <cstring>

namespace {

struct ScratchRing {
    size_t position;
    char bytes[TSQ_SCRATCH_SIZE];
};

thread_local ScratchRing ring;

char *claim(size_t size)
{
    if (ring.position + size > TSQ_SCRATCH_SIZE)
        ring.position = 0;
    char *block = ring.bytes + ring.position;
    ring.position += size;
    return block;
}

} // namespace

void *tsq_tlocal(size_t size)
{
    if (size > TSQ_SCRATCH_SIZE)
        TSQ_LogFatal(__func__, "Thread local storage heap overflow");

    // The ring also holds UTF-16 text, which must not start at an odd address.
    ring.position += ring.position % 2;
    return memset(claim(size), 0, size);
}

char *tsq_tlocal_strcpy(const char *text)
{
    size_t length = std::min(strlen(text), TSQ_SCRATCH_SIZE - 1);
    char *copy = claim(length + 1);
    // The text may itself lie in the ring, under its copy.
    memmove(copy, text, length);
    copy[length] = '\0';
    return copy;
}
