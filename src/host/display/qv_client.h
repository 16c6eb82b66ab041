// The client of the virtual display driver, qv.
#pragma once

#include "tesqua/own.h"

#include <cstdint>
#include <span>
#include <string>

// The negative results of QV_Connect and QV_DeviceAdd.
enum QvError : int32_t {
    QV_ERR_NO_DRIVER = -1,
    QV_ERR_OPEN = -3,
    QV_ERR_SLOTS_FULL = -4,
    QV_ERR_DRIVER_FULL = -5,
    QV_ERR_REQUEST = -7,
};

// False when the driver cannot be opened. The major version is in the upper 16 bits; a driver that opens and does not
// answer leaves `version` as it was. Any thread.
bool QV_GetVersion(uint32_t &version);

// One thread at a time uses a client. A thread of its own pings the driver, which removes all monitors when the pings
// stop.
struct QvClient;

int32_t QV_Connect(QvClient **client);

// Removes the client's monitors, which takes the driver three seconds for each but the first.
void QV_Disconnect(QvClient **client);

using QvConnection = Unique<QvClient *, QV_Disconnect>;

// Plugs a monitor in and gives the client's slot for it. Waits for the driver, as QV_Disconnect does, for as many of
// its pauses as it may owe before this change (QV_MONITOR_MAX + 2); a driver that takes longer has stopped working, and
// the request is given up with QV_ERR_REQUEST. Pings and the version wait 5 s.
int32_t QV_DeviceAdd(QvClient &client);

const std::wstring &qv_device_path(const QvClient &client);

// Where the driver has put the client's monitors. Those of an earlier run may still hold the first connectors.
std::span<const uint32_t> qv_connectors(const QvClient &client);
