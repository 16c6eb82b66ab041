#include "host/display/vdd.h"

#include "core/log.h"
#include "host/capture/console_session.h"
#include "host/display/monitors.h"
#include "host/display/privacy.h"
#include "host/driver_state.h"
#include "tesqua/text.h"

#include <algorithm>

namespace {

constexpr int32_t PASS_INTERVAL_MS = 130;
constexpr uint32_t ATTEMPTS_MAX = 300;

// What the thread knows from one pass to the next.
struct Arrangement {
    std::string path_prefix;
    std::optional<LUID> adapter;
    bool validated = false;
    bool extended = false;
    bool confined = false;
    uint32_t attempts = 0; // Passes since one last found everything in order.
    LONG error = ERROR_SUCCESS;
};

const char *state_name(std::optional<DeviceState> state)
{
    if (!state)
        return "INACCESSIBLE";

    constexpr const char *NAMES[] = {"UNKNOWN",          "NOT INSTALLED",   "OK",
                                     "UNKNOWN PROBLEM",  "DISABLED",        "DRIVER ERROR",
                                     "RESTART REQUIRED", "DISABLED SERVICE"};
    return NAMES[static_cast<size_t>(*state)];
}

// All of a device's interface paths begin alike, up to the interface's class.
std::string path_prefix(const std::wstring &path)
{
    const size_t end = path.find(L'{');
    return end == path.npos ? "root#display#" : narrow(path.substr(0, end));
}

// Windows accepts no topology before somebody has logged on, however long that takes.
void validate(Arrangement &arrangement)
{
    if (!session_has_user())
        return;

    arrangement.error = SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_VALIDATE);
    if (arrangement.error != ERROR_SUCCESS && count_physical_monitors() == 0) {
        app_log(LOG_INFO, "'SetDisplayConfig' failed because no displays are connected.");
        arrangement.error = ERROR_SUCCESS;
    }
    arrangement.validated = arrangement.error == ERROR_SUCCESS;
    arrangement.attempts += !arrangement.validated;
}

void extend(const VddState &state, Arrangement &arrangement)
{
    arrangement.attempts++;
    if (std::ranges::count_if(QV_FindMonitor(), &QvMonitorInfo::is_virtual) < state.options.monitors)
        return;

    arrangement.error = SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_APPLY);
    if (arrangement.error != ERROR_SUCCESS && count_physical_monitors() > 0)
        return;

    state.displays_ready();
    arrangement.extended = true;
    arrangement.attempts = 0;
}

// A change counts as an attempt even when Windows accepts it: only the next pass shows that it has held.
void confine(const VddState &state, Arrangement &arrangement)
{
    if (!privacy_config_deviates(arrangement.adapter, arrangement.path_prefix)) {
        // Unless a virtual monitor has been seen in use, the desktop is still on the others, if there are any.
        const bool in_order = arrangement.adapter || count_physical_monitors() == 0;
        arrangement.attempts = in_order ? 0 : arrangement.attempts + 1;
        return;
    }

    arrangement.attempts++;
    const LUID adapter = *arrangement.adapter;
    arrangement.error = privacy_config_apply(adapter, qv_connectors(*state.client));
    if (arrangement.error != ERROR_SUCCESS) {
        app_log(LOG_INFO, "'SetDisplayConfig' failed with error 0x%lX, LUID=%lu,%lu", arrangement.error,
                adapter.LowPart, adapter.HighPart);
        return;
    }

    const auto in_use = [](const QvMonitorInfo &monitor) { return monitor.is_virtual && monitor.active; };
    if (!arrangement.confined && std::ranges::any_of(QV_FindMonitor(), in_use)) {
        state.displays_ready();
        arrangement.confined = true;
    }
}

void vdd_privacy_thread(VddState &state)
{
    Arrangement arrangement{.path_prefix = path_prefix(qv_device_path(*state.client))};
    while (arrangement.attempts <= ATTEMPTS_MAX) {
        if (state.stop.wait(PASS_INTERVAL_MS))
            return;

        if (!arrangement.validated)
            validate(arrangement);
        if (arrangement.extended)
            confine(state, arrangement);
        else if (arrangement.validated)
            extend(state, arrangement);

        if (arrangement.extended && !state.options.privacy)
            return;
    }

    if (arrangement.error != ERROR_SUCCESS)
        TSQ_Log(__func__, "'SetDisplayConfig' failed with error %lX", arrangement.error);
    state.status = DisplayStatus::ArrangementFailed;
}

QvConnection plug_in_monitors(uint32_t count)
{
    QvConnection client;
    if (const int32_t error = QV_Connect(client.put())) {
        app_log(LOG_INFO, "'QV_Connect' failed with error %d", error);
        return {};
    }

    for (uint32_t i = 0; i < count; i++) {
        if (const int32_t slot = QV_DeviceAdd(*client); slot < 0) {
            app_log(LOG_INFO, "'QV_DeviceAdd' failed with error %d", slot);
            return {};
        }
    }
    return client;
}

} // namespace

VddState::~VddState()
{
    vdd_stop_arranging(*this);
}

std::unique_ptr<VddState> vdd_start(VddOptions options, std::atomic<DisplayStatus> &status,
                                    std::function<void()> displays_ready)
{
    app_log(LOG_INFO, "Virtual Display Driver State: %s", state_name(vdd_device_state()));

    if (options.fallback && options.monitors == 0 && count_physical_monitors() == 0)
        options = {.monitors = 1};
    if (options.monitors == 0)
        return nullptr;

    QvConnection client = plug_in_monitors(options.monitors);
    if (!client) {
        if (options.privacy)
            status = DisplayStatus::ArrangementFailed;
        return nullptr;
    }

    auto state = std::make_unique<VddState>(options, status, std::move(displays_ready), std::move(client));
    state->privacy_thread = Thread{[&state = *state] { vdd_privacy_thread(state); }};
    return state;
}

void vdd_stop_arranging(VddState &state)
{
    state.stop.signal();
    state.privacy_thread.join();
}
