// Heap memory that is never null, wiping of secrets, the per-thread scratch ring and a stable sort.
// Everything here may be called from any thread.
#pragma once

#include "tesqua/own.h"

#include <cstddef>

using TSQ_FreeFunc = void (*)(void *value);
using TSQ_CompareFunc = int (*)(const void *a, const void *b);

constexpr size_t TSQ_SCRATCH_SIZE = 8192;

// Zeroed memory for TSQ_Free. The process ends when there is none, or when count * size overflows.
void *TSQ_Alloc(size_t count, size_t size);

// New bytes are not zeroed. A size of zero frees the block and gives null.
void *TSQ_Realloc(void *block, size_t count, size_t size);

void *TSQ_Dup(const void *buf, size_t size);
void TSQ_Free(void *block);

// Zeroing that the optimiser cannot remove. Both accept null.
void TSQ_SecureZero(void *buf, size_t size);
void TSQ_SecureFree(void *block, size_t size);

// Elements that compare equal keep their order.
void TSQ_Sort(void *base, size_t count, size_t size, TSQ_CompareFunc compare);

// Zeroed bytes of the calling thread's scratch ring: never freed, valid until this thread's later requests wrap over
// them. Asking for more than the ring holds ends the process, so text from outside must not come this way.
void *tsq_tlocal(size_t size);

// A scratch copy, cut to what the ring holds.
char *tsq_tlocal_strcpy(const char *text);

// Owns a block that the library handed over: Heap<char> text{TSQ_JSONSerialize(json)}.
template <typename T>
using Heap = Unique<T *, TSQ_Free>;
