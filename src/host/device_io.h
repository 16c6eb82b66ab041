// Talking to a driver: finding its device interface, opening it, and sending it device-control requests. Any thread;
// several may use one handle at once.
#pragma once

#include "tesqua/bytes.h"
#include "tesqua/win32.h"

#include <optional>
#include <string>
#include <vector>

// The paths of the interfaces that are present, in the system's order, up to the first that cannot be read.
std::vector<std::wstring> device_interface_paths(const GUID &interface_class);

// Opens for overlapped requests.
UniqueFile device_open(const std::wstring &path);

// Waits for the request and gives the part of `output` that the driver filled. Input and output may be one buffer.
// On failure GetLastError() says why. A request that is still pending when the event `cancel` is set, or after
// `timeout_ms`, is given up, and the call returns within a second more even when the driver does not end it.
std::optional<Bytes> device_control(HANDLE device, uint32_t code, Bytes input, MutableBytes output = {},
                                    HANDLE cancel = nullptr, DWORD timeout_ms = INFINITE);
