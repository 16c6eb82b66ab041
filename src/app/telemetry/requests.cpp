#include "app/telemetry/requests.h"

#include "tesqua/text.h"

void api_exit_code_put(ApiRequest &request, const char *host, std::string_view attempt_id, std::string_view channel,
                       int32_t exit_code)
{
    Json body{TSQ_JSONObjectCreate()};
    json_set_string(body, "attempt_id", attempt_id);
    json_set_int(body, "exit_code", exit_code);
    json_set_string(body, "platform", API_PLATFORM);
    json_set_string(body, "channel", channel);
    json_set_string(body, "state_str", "LSC_EXIT");
    api_request_send(request, host, "PUT", "/exit-codes", ApiContent::Json, nullptr, body);
}

void api_metrics_put(ApiRequest &request, const char *host, int32_t loader_version, int32_t service_version,
                     uint16_t vendor_id, uint16_t product_id, std::string_view graphics)
{
    Json body{TSQ_JSONObjectCreate()};
    json_set_string(body, "event", "connection");
    TSQ_JSON *data = json_set_object(body, "data");
    if (vendor_id != 0 || product_id != 0)
        json_set_string(data, "vid-pid", format_text("%04X-%04X", vendor_id, product_id));
    json_set_string(data, "gfx", graphics);
    json_set_string(data, "loader", std::to_string(loader_version));
    json_set_string(data, "service", std::to_string(service_version));
    api_request_send(request, host, "PUT", "/metrics", ApiContent::Json, nullptr, body);
}

void api_event_post(ApiRequest &request, const char *host, const char *session_id, std::string_view name,
                    std::string_view decoration, const TSQ_JSON *data)
{
    Json body{TSQ_JSONObjectCreate()};
    json_set_string(body, "name", name);
    json_set_string(body, "decoration", decoration);
    if (data)
        json_set(body, "data", Json{TSQ_JSONDuplicate(data)});
    api_request_send(request, host, "POST", "/events", ApiContent::Json, session_id, body);
}
