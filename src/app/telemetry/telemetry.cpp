#include "app/telemetry/telemetry.h"

#include "app/state.h"
#include "app/telemetry/requests.h"
#include "core/api_reply.h"
#include "core/environment.h"
#include "core/registry.h"
#include "core/secure.h"
#include "core/status.h"

namespace {

constexpr double CRASH_REPORT_WAIT_MS = 4'000;

constexpr const wchar_t *WEB_RUNTIME_CLIENT = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::pair<RegistryRoot, const wchar_t *> WEB_RUNTIME_PLACES[] = {
    {RegistryRoot::Machine, L"SOFTWARE\\WOW6432Node\\"},
    {RegistryRoot::Machine, L"SOFTWARE\\"},
    {RegistryRoot::User, L"Software\\"},
};
constexpr size_t MAX_VERSION_TEXT = 64;

// By TSQ_GFX.
constexpr const char *GRAPHICS_NAMES[] = {"Unknown", "OpenGL", "Vulkan", "D3D11", "D3D12", "Metal"};

std::optional<std::string> web_runtime_version()
{
    for (auto [root, software] : WEB_RUNTIME_PLACES) {
        std::wstring key = std::wstring{software} + WEB_RUNTIME_CLIENT;
        auto version = reg_read_string(key.c_str(), L"pv", MAX_VERSION_TEXT, RegistryText::Any, root);
        if (version && !version->empty() && *version != L"0.0.0.0")
            return narrow(*version);
    }
    return std::nullopt;
}

void report_exit_code(ApiRequest &request, const AppState &state, int32_t code)
{
    api_exit_code_put(request, config_api_host().c_str(), state.connection.get().status.self.attempt_id, state.channel,
                      code);
}

void on_guest_changed(const HostingGuestReport &news, void *opaque)
{
    auto &state = *static_cast<AppState *>(opaque);
    std::optional<SysInfo> kept = std::exchange(state.telemetry.host_system, std::nullopt);
    telemetry_host_report(state.telemetry.host_request, news, kept ? *kept : sysinfo_collect(), state.data_folder);
}

// By the time that the guest has left, its virtual displays are gone.
void on_settings_asked(void *opaque)
{
    static_cast<AppState *>(opaque)->telemetry.host_system = sysinfo_collect();
}

} // namespace

void telemetry_app_started(AppState &state)
{
    SecretText<SESSION_ID_SIZE> session;
    if (secure_read_session(state.data_folder, session.text) != MORVEK_OK)
        return;

    std::optional<std::string> web_runtime = web_runtime_version();
    Json data{TSQ_JSONObjectCreate()};
    json_set_string(data, "channel", state.channel);
    json_set_string(data, "platform", API_PLATFORM);
    json_set_bool(data, "webview_installed", web_runtime.has_value());
    if (web_runtime)
        json_set_string(data, "webview_version", *web_runtime);
    api_event_post(state.telemetry.start_request, config_api_host().c_str(), session.text, "staff_app_start", "app",
                   data);
}

void telemetry_connection_began(AppState &state)
{
    api_metrics_put(state.telemetry.metrics_request, config_api_host().c_str(), state.loader_version,
                    state.service_version, state.last_pad_vendor, state.last_pad_product,
                    GRAPHICS_NAMES[TSQ_WindowGetGFX(state.app, MAIN_WINDOW)]);
}

void telemetry_connection_ended(AppState &state, int32_t status)
{
    if (!state.telemetry.crash_reported)
        report_exit_code(state.telemetry.exit_code_request, state, status == CLIENT_IDLE ? MORVEK_OK : status);
}

void telemetry_poll(AppState &state)
{
    api_request_poll(state.telemetry.start_request, HTTP_CREATED);
    api_request_poll(state.telemetry.metrics_request, HTTP_OK);
    api_request_poll(state.telemetry.exit_code_request, HTTP_NO_CONTENT);
}

void telemetry_client_status(AppState &state, const ReportUser &user, const ClientStatusEvent &status)
{
    Telemetry &telemetry = state.telemetry;
    if (telemetry.crash_reported)
        return;
    bool connected = status.kind == ClientStatusKind::ConnectResult && status.code == MORVEK_OK;
    telemetry.connected_user.set(connected ? user : ReportUser{});
    telemetry_client_report(telemetry.client_request, state, user, status);
}

void telemetry_crashed(AppState &state, int32_t code)
{
    TSQ_Time start = TSQ_GetTime();
    state.telemetry.crash_reported = true;

    // The exit code goes first: describing the system calls into drivers, and one of them may be what crashed.
    ApiRequest exit_code, report;
    report_exit_code(exit_code, state, code);

    ClientStatusEvent status{ClientStatusKind::Disconnected, code};
    copy_text(status.attempt_id, state.connection.get().status.self.attempt_id);
    telemetry_client_report(report, state, state.telemetry.connected_user.get(), status);

    while ((api_request_poll(exit_code, HTTP_NO_CONTENT) == ApiState::Running ||
            api_request_poll(report, HTTP_CREATED) == ApiState::Running) &&
           ms_since(start) < CRASH_REPORT_WAIT_MS)
        TSQ_Sleep(1);
}

HostingReporter telemetry_hosting_reporter(AppState &state)
{
    return {on_guest_changed, on_settings_asked, &state};
}
