// When the application reports to the backend, and from which thread.
#pragma once

#include "app/published.h"
#include "app/telemetry/session_report.h"

#include <atomic>
#include <optional>

struct Telemetry {
    // The main thread's.
    ApiRequest start_request;
    ApiRequest metrics_request;
    ApiRequest exit_code_request;

    // The main window's.
    ApiRequest client_request;

    // The hosting thread's.
    ApiRequest host_request;
    std::optional<SysInfo> host_system; // Collected while a guest was there, for the next report.

    // For the crash handler, which cannot ask the main window.
    Published<ReportUser> connected_user;
    std::atomic<bool> crash_reported = false; // The connection is not to be reported again, as having ended well.
};

// Main thread.
void telemetry_app_started(AppState &state);
void telemetry_connection_began(AppState &state);
void telemetry_connection_ended(AppState &state, int32_t status);
void telemetry_poll(AppState &state);

// The main window's thread.
void telemetry_client_status(AppState &state, const ReportUser &user, const ClientStatusEvent &status);

// Reports the open connection as ended with `code`, and gives the reports a few seconds to leave. Any thread.
void telemetry_crashed(AppState &state, int32_t code);

HostingReporter telemetry_hosting_reporter(AppState &state);
