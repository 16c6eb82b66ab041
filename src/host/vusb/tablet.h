// The guest's pen, keys and ring, replayed through a virtual tablet. Input is only queued: one thread sends the pen and
// the heartbeat, one the keys, and a third keeps the tablet vendor's service alive.
#pragma once

#include "host/vusb/tablet_device.h"
#include "tesqua/queue.h"
#include "transport/device_record.h"

#include <memory>

enum VusbNotification : uint32_t {
    VUSB_NOTIFICATION_TABLET_FAULTY = 1, // The computer has stopped reading it; it needs to be plugged in anew.
};

struct TabletPenEvent {
    PenInput pen;
    int32_t origin_x; // Where the output that the guest views lies on the desktop.
    int32_t origin_y;
};

struct VirtualTablet {
    ~VirtualTablet() { SetEvent(stop); }

    VusbDevice device;
    Queue pen_events;
    Queue control_events;
    TSQ_Queue *notifications = nullptr;
    UniqueHandle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Thread pen_thread;
    Thread keys_thread;
    Thread watchdog_thread;
};

// `notifications` takes VusbNotification codes and outlives the tablet. Null on failure.
std::unique_ptr<VirtualTablet> vtablet_init(TSQ_Queue *notifications);

// Any thread. An event that finds its queue full is dropped.
void vtablet_submit(VirtualTablet &tablet, const TabletPenEvent &event);
void vtablet_submit(VirtualTablet &tablet, const TabletControlInput &event);

// Restarts the vendor's service whenever its user process is missing, until the event `stop` is set.
void vtablet_service_watchdog(HANDLE stop);
