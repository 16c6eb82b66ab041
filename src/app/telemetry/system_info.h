// What a session report says about the computer that it comes from.
#pragma once

#include "host/display/info.h"
#include "tesqua/json.h"
#include "transport/interfaces.h"

#include <string>
#include <string_view>
#include <vector>

// One of our own two drivers.
struct DriverInfo {
    bool installed = false;
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string status;
};

struct SysInfo {
    uint32_t os_build = 0;
    bool is_server = false;
    std::string cpu_name;
    std::string cpu_identifier;
    std::string chassis;
    std::vector<DisplayAdapterInfo> displays;
    DriverInfo vdd;
    DriverInfo vusb;
    bool vigem_ok = false;
    std::vector<NetworkInterface> nic;
    bool shared_install = false;
    bool user_is_system = false;
};

// Slow, since it enumerates adapters and devices. What cannot be found out gets a default. Any thread.
SysInfo sysinfo_collect();

// Adds the members "<prefix>sys_...".
void sysinfo_to_json(const SysInfo &info, TSQ_JSON *object, std::string_view prefix);
