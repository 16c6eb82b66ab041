// What the parts of the user-mode driver host know of each other.
#pragma once

#include "emulated_device.h"
#include "hook.h"
#include "interfaces/iddcx.h"
#include "objects.h"

#include <atomic>
#include <utility>

// host.cpp

// Prints "driver: " and a line on standard error.
__attribute__((format(gnu_printf, 1, 2))) void report(const char *format, ...);
std::string hex(const void *data, size_t size);

// devices.cpp

struct WDFDEVICE_INIT {
    WDF_PNPPOWER_EVENT_CALLBACKS power;
    IDD_CX_CLIENT_CONFIG idd;
};

struct Device : Object, WDFDEVICE_INIT {
    GUID interface_class;
};

extern Device *device;
extern thread_local bool on_worker_thread;
extern std::atomic<ULONG> queued_work;

void dispatch_request(DeviceRequest request);

// iddcx.cpp. A monitor goes by its connector index.

void adapter_finish_init();
void adapter_commit_modes(UINT index, UINT largest_cursor);
void monitor_report_modes(UINT index, UINT capacity);
void monitor_assign_swap_chain(UINT index, bool on_real_adapter);
void monitor_unassign_swap_chain(UINT index);
void swap_chain_present(int frames);
void swap_chain_abandon();

// desktop.cpp

constexpr const wchar_t *DEVICE_INSTANCE = L"root#display#0003";

extern std::atomic<bool> headless;

void desktop_install();
void desktop_plug(UINT index, const uint8_t *edid);
void desktop_unplug(UINT index);
void desktop_extend();
