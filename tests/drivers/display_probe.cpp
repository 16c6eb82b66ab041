// The virtual display client and the virtual monitors' set-up, one command to a line:
//   version | connect | add | disconnect
//   request CODE OUTPUT_SIZE BYTE...   on a handle of its own; answers the Windows error and the bytes
//   start MONITORS PRIVACY FALLBACK | status | stop | monitors
//   put KEY NAME NUMBER                writes to the registry of modes

#include "host/device_io.h"
#include "host/display/monitors.h"
#include "host/display/vdd.h"
#include "host/driver_state.h"
#include "interfaces/qv_control.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using Answer = std::vector<int64_t>;

Answer request(std::istream &words)
{
    uint32_t code;
    size_t output_size;
    words >> code >> output_size;
    const std::vector<uint8_t> input{std::istream_iterator<int>{words}, std::istream_iterator<int>{}};
    std::vector<uint8_t> output(output_size);

    const UniqueFile device = device_open(device_interface_paths(GUID_DEVINTERFACE_QV).front());
    const std::optional<Bytes> filled = device_control(device, code, input, output);
    Answer answer{filled ? ERROR_SUCCESS : GetLastError()};
    if (filled)
        answer.insert(answer.end(), filled->begin(), filled->end());
    return answer;
}

Answer put(std::istream &words)
{
    std::string key, name;
    DWORD value;
    words >> key >> name >> value;
    key = "Software\\Morvek\\vdd\\" + key;
    return {RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof value)};
}

Answer version()
{
    const DriverStatus driver = vdd_driver_status();
    return {driver.present, driver.major, driver.minor};
}

// The number of physical monitors, then whether each virtual one is active.
Answer monitors()
{
    Answer answer{count_physical_monitors()};
    for (const QvMonitorInfo &monitor : QV_FindMonitor())
        if (monitor.is_virtual)
            answer.push_back(monitor.active);
    return answer;
}

} // namespace

int main()
{
    QvConnection client;
    std::atomic<DisplayStatus> status;
    std::atomic<int> times_ready;
    std::unique_ptr<VddState> state;
    std::istringstream words;

    const auto start = [&] {
        VddOptions options;
        words >> options.monitors >> options.privacy >> options.fallback;
        status = DisplayStatus::Normal;
        state = vdd_start(options, status, [&] { times_ready++; });
        return Answer{state != nullptr};
    };
    const std::map<std::string, std::function<Answer()>> commands{
        {"version", version},
        {"connect", [&] { return Answer{QV_Connect(client.put())}; }},
        {"add", [&] { return Answer{QV_DeviceAdd(*client)}; }},
        {"disconnect", [&] { return client.reset(), Answer{}; }},
        {"request", [&] { return request(words); }},
        {"start", start},
        {"status", [&] { return Answer{static_cast<int64_t>(status.load()), times_ready}; }},
        {"stop", [&] { return state.reset(), Answer{}; }},
        {"monitors", monitors},
        {"put", [&] { return put(words); }},
    };

    for (std::string line, name; std::getline(std::cin, line);) {
        words = std::istringstream{line};
        words >> name;
        std::string reply = "=";
        for (int64_t number : commands.at(name)())
            reply += " " + std::to_string(number);
        printf("%s\n", reply.c_str());
        fflush(stdout);
    }
}
