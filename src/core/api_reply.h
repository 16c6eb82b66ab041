// The steps of a poll, for the endpoints that read a reply's body.
#pragma once

#include "core/api.h"

constexpr int32_t HTTP_SWITCHING_PROTOCOLS = 101;
constexpr int32_t HTTP_OK = 200;
constexpr int32_t HTTP_CREATED = 201;
constexpr int32_t HTTP_NO_CONTENT = 204;
constexpr int32_t HTTP_UNAUTHORIZED = 401;
constexpr int32_t HTTP_FORBIDDEN = 403;
constexpr int32_t HTTP_PRECONDITION_FAILED = 412;
constexpr int32_t HTTP_TOO_MANY_REQUESTS = 429;

// Updates the slot's state and status, and releases a request that has ended. The state is Done for a reply of any
// status; the result is then its body, or null when that is not JSON.
Json api_receive(ApiRequest &request);

// Fills in the slot's texts for its status, with the "error" of `reply` (may be null) as the message if it has one.
void api_describe_failure(ApiRequest &request, const TSQ_JSON *reply);
