// The backend's three endpoints for reports. A report that fails is not repeated.
#pragma once

#include "core/api.h"

// Answered with 204.
void api_exit_code_put(ApiRequest &request, const char *host, std::string_view attempt_id, std::string_view channel,
                       int32_t exit_code);

// Answered with 200. The two ids are a controller's, or 0.
void api_metrics_put(ApiRequest &request, const char *host, int32_t loader_version, int32_t service_version,
                     uint16_t vendor_id, uint16_t product_id, std::string_view graphics);

// `session_id` and `data` may be null.
void api_event_post(ApiRequest &request, const char *host, const char *session_id, std::string_view name,
                    std::string_view decoration, const TSQ_JSON *data);
