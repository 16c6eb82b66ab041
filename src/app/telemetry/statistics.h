// The metrics recorder's series as members of a session report.
#pragma once

#include "session/metrics.h"
#include "tesqua/json.h"

#include <span>

constexpr uint32_t ALL_GUESTS = 0;

// Adds "client_<series>_mean" and the like or, with `host`, "host_guest_<user id>_<series>_mean" for the guest that
// `user_id` names.
void telemetry_stats_to_json(TSQ_JSON *report, std::span<const MetricsStats> rows, uint32_t user_id, bool host);
