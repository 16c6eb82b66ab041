#include "core/api.h"

#include "core/api_reply.h"
#include "core/proxy.h"
#include "core/status.h"
#include "operator.h"
#include "tesqua/http.h"
#include "tesqua/memory.h"
#include "tesqua/system.h"
#include "tesqua/text.h"

#include <cstdio>
#include <span>

namespace {

constexpr int32_t TIMEOUT_MS = 10'000;
constexpr const char *PLATFORM_LIBRARY_VERSION = "4.0";

char device[36];

const char *hint_for(int32_t status)
{
    switch (status) {
    case MORVEK_ERR_NO_RESPONSE:
        return "Please check your internet connection.";
    case HTTP_UNAUTHORIZED:
    case HTTP_FORBIDDEN:
        return "Please try logging out and logging back in.";
    case HTTP_PRECONDITION_FAILED:
        return "You must re-authenticate.";
    default:
        return "Please wait a moment and try again.";
    }
}

// The body of a reply, valid until the request is released.
std::span<char> poll_transport(ApiRequest &request)
{
    void *body = nullptr;
    size_t size = 0;
    uint16_t status = 0;
    request.status = 0;
    const bool refused = request.state == ApiState::Running && !request.index;
    switch (refused ? TSQ_Async::Failed : TSQ_HttpAsyncPoll(request.index, &body, &size, &status)) {
    case TSQ_Async::Done:
        request.state = ApiState::Done;
        request.status = status;
        return {static_cast<char *>(body), size};
    case TSQ_Async::Inactive:
        request.state = ApiState::Idle;
        break;
    case TSQ_Async::Pending:
        request.state = ApiState::Running;
        break;
    case TSQ_Async::Failed:
        // Also when the status line got through: half a reply is no reply.
        request.state = ApiState::Failed;
        request.status = MORVEK_ERR_NO_RESPONSE;
        break;
    }
    return {};
}

} // namespace

void api_set_device_id(std::string_view device_id)
{
    copy_text(device, api_header_value(device_id));
}

std::string api_os_name()
{
    return TSQ_GetPlatformString(TSQ_GetPlatform() & TSQ_OS_MASK);
}

std::string api_os_version()
{
    return TSQ_GetPlatformString(TSQ_GetPlatform() & ~TSQ_OS_MASK);
}

std::string api_user_agent()
{
    return format_text("User-Agent: morvek/%s %s/%s rovezidez/%s\n", MORVEK_BUILD, api_os_name().c_str(),
                       api_os_version().c_str(), PLATFORM_LIBRARY_VERSION);
}

std::string_view api_header_value(std::string_view text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string api_headers(ApiContent content, const char *session_id)
{
    std::string headers =
        format_text("X-Morvek-OS: %s\nX-Morvek-OS-Version: %s\nX-Morvek-Platform: %s\n"
                    "X-Morvek-App-Version: %s\nX-Morvek-Device-ID: %s\n",
                    api_os_name().c_str(), api_os_version().c_str(), API_PLATFORM, MORVEK_BUILD, device);
    headers += api_user_agent();
    if (content == ApiContent::Json)
        headers += "Content-Type:application/json\n";
    if (session_id) {
        constexpr std::string_view BEARER = "Authorization: Bearer ";
        const std::string_view token = api_header_value(session_id);
        // Growing later would leave a copy of the session in freed memory.
        headers.reserve(headers.size() + BEARER.size() + token.size() + 1);
        headers.append(BEARER).append(token).push_back('\n');
    }
    return headers;
}

std::string api_percent_encode(std::string_view text)
{
    constexpr std::string_view MARKS = "!'()*-._";
    std::string encoded;
    for (char c : text) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || MARKS.find(c) != MARKS.npos)
            encoded += c;
        else
            encoded += format_text("%%%02x", static_cast<uint8_t>(c));
    }
    return encoded;
}

void api_request_start(ApiRequest &request, const char *host, const char *method, const char *path, const char *headers,
                       const void *body, size_t body_size)
{
    const std::string url = format_text("https://%s%s", host, path);
    if (path != request.path)
        copy_text(request.path, path);
    TSQ_HttpAsyncRequest(request.index.put(), url.c_str(), method, headers, body, body_size, proxy_url(), TIMEOUT_MS,
                         false);
    request.state = ApiState::Running;
    request.status = 0;
}

void api_request_send(ApiRequest &request, const char *host, const char *method, const char *path, ApiContent content,
                      const char *session_id, const TSQ_JSON *body)
{
    const Secret headers = api_headers(content, session_id);
    const Secret text = body ? json_text(body) : std::string{};
    api_request_start(request, host, method, path, headers.c_str(), body ? text.c_str() : nullptr, text.size());
}

Json api_receive(ApiRequest &request)
{
    const std::span<char> body = poll_transport(request);
    Json reply = body.empty() ? Json{} : json_parse({body.data(), body.size()});
    TSQ_SecureZero(body.data(), body.size());
    api_request_finish(request, true);
    return reply;
}

void api_describe_failure(ApiRequest &request, const TSQ_JSON *reply)
{
    if (request.status == 0)
        request.status = MORVEK_ERR_NO_RESPONSE;
    snprintf(request.code_text, sizeof request.code_text, "Error [%d]", request.status);
    copy_text(request.message,
              json_string(reply, "error")
                  .value_or(format_text("Failed request to %s. %s", request.path, hint_for(request.status))));
}

ApiState api_request_poll(ApiRequest &request, int32_t expected_status)
{
    poll_transport(request);
    if (request.state == ApiState::Done && request.status != expected_status)
        request.state = ApiState::Failed;
    api_request_finish(request, false);
    return request.state;
}

void api_request_finish(ApiRequest &request, bool quiet)
{
    if (request.state == ApiState::Done || request.state == ApiState::Failed)
        request.index.reset();
    if (request.state == ApiState::Failed && !quiet)
        api_describe_failure(request, nullptr);
}

void api_request_cancel(ApiRequest &request)
{
    request.index.reset();
    request.state = ApiState::Idle;
}
