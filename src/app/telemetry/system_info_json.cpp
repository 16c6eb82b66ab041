#include "app/telemetry/members.h"
#include "app/telemetry/system_info.h"
#include "tesqua/text.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t FIRST_DRIVER_YEAR = 1981;
constexpr uint32_t LAST_DRIVER_YEAR = 2998;

uint32_t number_after(const std::string &text, std::string_view word)
{
    size_t at = text.find(word);
    return at == text.npos ? 0 : strtoul(text.c_str() + at + word.size(), nullptr, 10);
}

// An x86 processor calls itself "Intel64 Family 6 Model 158 Stepping 10".
void add_processor(const ReportMembers &cpu, const std::string &identifier)
{
    size_t family = identifier.find("Family");
    std::string kind = family == identifier.npos || family == 0 ? "" : identifier.substr(0, family - 1);
    bool understood = !kind.empty();

    constexpr std::pair<const char *, const char *> NUMBERS[] = {
        {"family", "Family"}, {"model", "Model"}, {"stepping", "Stepping"}};
    for (auto [key, word] : NUMBERS) {
        if (uint32_t number = number_after(identifier, word)) {
            cpu.number(key, number);
            understood = true;
        }
    }
    cpu.text("class", understood ? kind : identifier);
}

void add_driver(const ReportMembers &members, const DriverInfo &driver, const std::string &version)
{
    members.flag("installed", driver.installed);
    if (!driver.installed)
        return;
    members.text("version", version);
    members.text("status", driver.status);
}

// Drivers state their date month first.
std::string iso_date(const std::string &date)
{
    uint32_t month = 0, day = 0, year = 0;
    sscanf(date.c_str(), "%9u%*[/:,.| \t-]%9u%*[/:,.| \t-]%9u", &month, &day, &year);
    bool valid =
        month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= FIRST_DRIVER_YEAR && year <= LAST_DRIVER_YEAR;
    return valid ? format_text("%04u-%02u-%02u", year, month, day) : date;
}

void add_display(const ReportMembers &display, const DisplayMonitorInfo &monitor, uint32_t gpu)
{
    display.number("width", monitor.width);
    display.number("height", monitor.height);
    display.number("refresh_rate", monitor.refresh);
    display.number("scale", monitor.scale);
    display.number("connected_gpu", gpu);
    display.flag("is_virtual", monitor.is_virtual);
    if (monitor.max_width != 0 && monitor.max_height != 0) {
        display.number("max_width", monitor.max_width);
        display.number("max_height", monitor.max_height);
    }
}

void add_gpu(const ReportMembers &gpu, const DisplayAdapterInfo &adapter)
{
    gpu.number("display_count", static_cast<double>(adapter.monitors.size()));
    gpu.text("name", adapter.name);
    gpu.text("driver_version", adapter.driver_version);
    gpu.text("driver_date", iso_date(adapter.driver_date));
    gpu.text("vid", adapter.vendor);
    gpu.text("pid", adapter.device);
}

void add_graphics(const ReportMembers &sys, const std::vector<DisplayAdapterInfo> &adapters)
{
    uint32_t gpus = 0, displays = 0;
    bool nvidia = false, intel = false, amd = false;
    for (const DisplayAdapterInfo &adapter : adapters) {
        if (adapter.driver_version.empty() && adapter.monitors.empty())
            continue;
        add_gpu(sys.under(format_text("gpu_%u", ++gpus)), adapter);
        for (const DisplayMonitorInfo &monitor : adapter.monitors)
            add_display(sys.under(format_text("display_%u", ++displays)), monitor, gpus);

        const char *name = adapter.name.c_str();
        if (TSQ_Strcasestr(name, "Nvidia"))
            nvidia = true;
        else if (TSQ_Strcasestr(name, "Intel"))
            intel = true;
        else if (TSQ_Strcasestr(name, "AMD") || adapter.name.find("ATI") != std::string::npos)
            amd = true;
    }
    sys.number("display_count", displays);
    sys.number("gpu_count", gpus);
    sys.flag("has_gpu_intel", intel);
    sys.flag("has_gpu_amd", amd);
    sys.flag("has_gpu_nvidia", nvidia);
}

} // namespace

void sysinfo_to_json(const SysInfo &info, TSQ_JSON *object, std::string_view prefix)
{
    const ReportMembers sys = ReportMembers{object, std::string{prefix}}.under("sys");
    sys.text("os_name", info.is_server ? "Windows Server" : "Windows");
    sys.text("os_version", std::to_string(info.os_build));
    sys.text("cpu_name", info.cpu_name);
    sys.text("pc_system_type", info.chassis);
    add_processor(sys.under("cpu"), info.cpu_identifier);

    add_driver(sys.under("vdd"), info.vdd, format_text("%u.%u", info.vdd.major, info.vdd.minor));
    add_driver(sys.under("vusb"), info.vusb, format_text("0.%u.%u.0", info.vusb.major, info.vusb.minor));
    sys.flag("vigem_ok", info.vigem_ok);
    add_graphics(sys, info.displays);

    if (!info.nic.empty()) {
        const NetworkInterface &nic = info.nic.front();
        sys.text("nic_name", nic.alias);
        sys.flag("nic_is_wifi", nic.wireless);
        sys.number("nic_speed_mbps", nic.speed_mbps);
    }
    sys.flag("is_shared_install", info.shared_install);
    sys.flag("user_is_system", info.user_is_system);
}
