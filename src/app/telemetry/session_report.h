// The report of one connection: posted as an event when it has come about or failed, and again when it has ended.
#pragma once

#include "app/hosting/hosting.h"
#include "app/telemetry/system_info.h"
#include "core/api.h"
#include "session/events.h"

struct AppState;

// Who is signed in.
struct ReportUser {
    uint32_t id = 0;
    Secret session;
};

// The report of an ended connection is also kept as metrics_client.json. Any thread.
void telemetry_client_report(ApiRequest &request, const AppState &state, const ReportUser &user,
                             const ClientStatusEvent &status);

// When the last guest has left, the report is also kept as metrics_host.json, with the statistics of all guests.
void telemetry_host_report(ApiRequest &request, const HostingGuestReport &news, const SysInfo &system,
                           const char *data_folder);
