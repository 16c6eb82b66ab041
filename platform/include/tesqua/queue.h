// A ring of preallocated slots from any number of producers to one consumer. A full queue refuses new items.
// Time-outs are in milliseconds: zero does not wait, a negative one waits for ever. Size outputs may be null.
#pragma once

#include "tesqua/memory.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

struct TSQ_Queue;

// Buffers hold at least a pointer, start zeroed and are aligned for any type.
TSQ_Queue *TSQ_QueueCreate(uint32_t slots, size_t buffer_size);
void TSQ_QueueDestroy(TSQ_Queue **queue);

// Any thread.
uint32_t TSQ_QueueGetLength(const TSQ_Queue *queue);

// The next slot's buffer, or null when the queue is full. Other producers are held off until TSQ_QueuePush, which must
// follow on the same thread; pushing a size of zero queues nothing.
void *TSQ_QueueGetInputBuffer(TSQ_Queue *queue);
void TSQ_QueuePush(TSQ_Queue *queue, size_t size);
bool TSQ_QueuePushPtr(TSQ_Queue *queue, void *ptr, size_t size);

// The oldest item, or the newest after dropping the others. It stays queued until it is released.
bool TSQ_QueueGetOutputBuffer(TSQ_Queue *queue, int32_t timeout_ms, void **buffer, size_t *size);
bool TSQ_QueueGetLastOutputBuffer(TSQ_Queue *queue, int32_t timeout_ms, void **buffer, size_t *size);
void TSQ_QueueReleaseOutputBuffer(TSQ_Queue *queue);
bool TSQ_QueuePopPtr(TSQ_Queue *queue, int32_t timeout_ms, void **ptr, size_t *size);

// Consumer only. Drops every item; free_func, when given, gets those that came from TSQ_QueuePushPtr.
void TSQ_QueueFlush(TSQ_Queue *queue, TSQ_FreeFunc free_func);

using Queue = Unique<TSQ_Queue *, TSQ_QueueDestroy>;

// Copies an item in. False when the queue is full or the item is larger than a slot.
bool queue_push_bytes(TSQ_Queue *queue, const void *item, size_t size);
// Copies at most size bytes of the oldest item out and releases it.
bool queue_pop_bytes(TSQ_Queue *queue, int32_t timeout_ms, void *item, size_t size);

template <typename T>
concept QueueRecord = std::is_trivially_copyable_v<T>;

template <QueueRecord T>
Queue queue_create(uint32_t slots)
{
    return Queue{TSQ_QueueCreate(slots, sizeof(T))};
}

template <QueueRecord T>
bool queue_push(TSQ_Queue *queue, const T &record)
{
    return queue_push_bytes(queue, &record, sizeof record);
}

template <QueueRecord T>
std::optional<T> queue_pop(TSQ_Queue *queue, int32_t timeout_ms = 0)
{
    T record{};
    return queue_pop_bytes(queue, timeout_ms, &record, sizeof record) ? std::optional<T>{record} : std::nullopt;
}
