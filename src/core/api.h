// Requests to the backend. An owner keeps one ApiRequest per kind of request, starts it, and polls it from the same
// thread until it is no longer running. The platform library's asynchronous HTTP pool must exist.
#pragma once

#include "tesqua/http.h"
#include "tesqua/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ApiState : uint32_t {
    Done = 0,
    Idle = 1, // No request is attached.
    Running = 2,
    Failed = 3,
};

// A poll reports Done or Failed exactly once, and Idle from then on. The texts stay until the next failure. A request
// that the full pool refused has failed. A slot that is destroyed or assigned to gives up its request.
struct ApiRequest {
    HttpJob index;
    int32_t status = 0; // The HTTP status, MORVEK_ERR_NO_RESPONSE or MORVEK_ERR_BAD_REPLY.
    ApiState state = ApiState::Done;
    char path[1024] = "";
    char code_text[32] = "";
    char message[128] = "";
};

// Call at start, before any request.
void api_set_device_id(std::string_view device_id);

// What the application calls its platform and the operating system.
constexpr const char *API_PLATFORM = "windows";
std::string api_os_name();
std::string api_os_version();

// The "User-Agent" header line, with its line feed.
std::string api_user_agent();

enum class ApiContent {
    Untyped,
    Json, // Adds the content-type line.
};

// The header block that identifies the application and the device, with a bearer line when `session_id` is not null.
std::string api_headers(ApiContent content, const char *session_id);

// Starts a request to https://<host><path>, giving up the one that the slot held. The arguments are copied.
void api_request_start(ApiRequest &request, const char *host, const char *method, const char *path, const char *headers,
                       const void *body, size_t body_size);

// The same with api_headers and a JSON body (may be null), leaving no copy of either behind.
void api_request_send(ApiRequest &request, const char *host, const char *method, const char *path, ApiContent content,
                      const char *session_id, const TSQ_JSON *body);

// For replies whose body does not matter.
ApiState api_request_poll(ApiRequest &request, int32_t expected_status);

// Releases a request that is done or failed and, unless `quiet`, fills in the texts of a failed one.
void api_request_finish(ApiRequest &request, bool quiet);

// Gives up whatever the slot holds.
void api_request_cancel(ApiRequest &request);

// Makes any text safe as one segment of a path or one value of a query.
std::string api_percent_encode(std::string_view text);

// The text up to its first line end, so that it cannot begin another header.
std::string_view api_header_value(std::string_view text);
