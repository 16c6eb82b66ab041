// Producers take the mutex; the consumer takes no lock. A slot changes hands through its atomic `filled` flag.
#include "tesqua/queue.h"

#include "tesqua/thread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct QueueSlot {
    Heap<void> buffer;
    size_t size = 0;
    bool holds_pointer = false;
    std::atomic<bool> filled{false};
};

} // namespace

struct TSQ_Queue {
    std::vector<QueueSlot> slots;
    size_t buffer_size;
    Mutex producers{};
    Waitable pushed{};
    size_t push_position = 0;
    size_t pop_position = 0;
    std::atomic<uint32_t> length{0};
};

namespace {

size_t position_after(const TSQ_Queue *queue, size_t position)
{
    return (position + 1) % queue->slots.size();
}

QueueSlot &oldest_slot(TSQ_Queue *queue)
{
    return queue->slots[queue->pop_position];
}

void *pointer_in(const QueueSlot &slot)
{
    return *static_cast<void **>(slot.buffer.get());
}

void commit(TSQ_Queue *queue, size_t size, bool holds_pointer)
{
    QueueSlot &slot = queue->slots[queue->push_position];
    slot.size = size;
    slot.holds_pointer = holds_pointer;
    queue->push_position = position_after(queue, queue->push_position);
    queue->length++;
    slot.filled = true;
    queue->pushed.signal();
}

bool wait_for_item(TSQ_Queue *queue, int32_t timeout_ms)
{
    // The signal may be left over from an item that is long gone.
    while (!oldest_slot(queue).filled) {
        if (timeout_ms == 0 || !queue->pushed.wait(timeout_ms))
            return false;
    }
    return true;
}

} // namespace

TSQ_Queue *TSQ_QueueCreate(uint32_t slots, size_t buffer_size)
{
    auto *queue = new TSQ_Queue{std::vector<QueueSlot>(std::max(slots, 1u)), std::max(buffer_size, sizeof(void *))};
    for (QueueSlot &slot : queue->slots)
        slot.buffer.reset(TSQ_Alloc(queue->buffer_size, 1));
    return queue;
}

void TSQ_QueueDestroy(TSQ_Queue **queue)
{
    delete std::exchange(*queue, nullptr);
}

uint32_t TSQ_QueueGetLength(const TSQ_Queue *queue)
{
    return queue->length;
}

void *TSQ_QueueGetInputBuffer(TSQ_Queue *queue)
{
    queue->producers.lock();
    QueueSlot &slot = queue->slots[queue->push_position];
    if (!slot.filled)
        return slot.buffer;

    queue->producers.unlock();
    return nullptr;
}

void TSQ_QueuePush(TSQ_Queue *queue, size_t size)
{
    if (size > 0)
        commit(queue, size, false);
    queue->producers.unlock();
}

bool TSQ_QueuePushPtr(TSQ_Queue *queue, void *ptr, size_t size)
{
    void *buffer = TSQ_QueueGetInputBuffer(queue);
    if (!buffer)
        return false;

    *static_cast<void **>(buffer) = ptr;
    commit(queue, size, true);
    queue->producers.unlock();
    return true;
}

bool TSQ_QueueGetOutputBuffer(TSQ_Queue *queue, int32_t timeout_ms, void **buffer, size_t *size)
{
    if (!wait_for_item(queue, timeout_ms))
        return false;

    *buffer = oldest_slot(queue).buffer;
    if (size)
        *size = oldest_slot(queue).size;
    return true;
}

bool TSQ_QueueGetLastOutputBuffer(TSQ_Queue *queue, int32_t timeout_ms, void **buffer, size_t *size)
{
    if (!wait_for_item(queue, timeout_ms))
        return false;

    // In a ring of one slot, the next slot is the same one.
    while (queue->slots.size() > 1 && queue->slots[position_after(queue, queue->pop_position)].filled)
        TSQ_QueueReleaseOutputBuffer(queue);
    return TSQ_QueueGetOutputBuffer(queue, 0, buffer, size);
}

void TSQ_QueueReleaseOutputBuffer(TSQ_Queue *queue)
{
    QueueSlot &slot = oldest_slot(queue);
    if (!slot.filled)
        return;

    queue->pop_position = position_after(queue, queue->pop_position);
    queue->length--;
    slot.filled = false;
}

bool TSQ_QueuePopPtr(TSQ_Queue *queue, int32_t timeout_ms, void **ptr, size_t *size)
{
    void *buffer = nullptr;
    if (!TSQ_QueueGetOutputBuffer(queue, timeout_ms, &buffer, size))
        return false;

    *ptr = pointer_in(oldest_slot(queue));
    TSQ_QueueReleaseOutputBuffer(queue);
    return true;
}

void TSQ_QueueFlush(TSQ_Queue *queue, TSQ_FreeFunc free_func)
{
    while (oldest_slot(queue).filled) {
        if (free_func && oldest_slot(queue).holds_pointer)
            free_func(pointer_in(oldest_slot(queue)));
        TSQ_QueueReleaseOutputBuffer(queue);
    }
}

bool queue_push_bytes(TSQ_Queue *queue, const void *item, size_t size)
{
    void *buffer = size <= queue->buffer_size ? TSQ_QueueGetInputBuffer(queue) : nullptr;
    if (!buffer)
        return false;

    memcpy(buffer, item, size);
    TSQ_QueuePush(queue, size);
    return true;
}

bool queue_pop_bytes(TSQ_Queue *queue, int32_t timeout_ms, void *item, size_t size)
{
    void *buffer = nullptr;
    size_t stored = 0;
    if (!TSQ_QueueGetOutputBuffer(queue, timeout_ms, &buffer, &stored))
        return false;

    memcpy(item, buffer, std::min({size, stored, queue->buffer_size}));
    TSQ_QueueReleaseOutputBuffer(queue);
    return true;
}
