#include "connection.h"
#include "tesqua/http.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"

#include <algorithm>

namespace {

constexpr size_t MAX_BODY_SIZE = 1024 * 1024 * 1024;

struct ReplyBody {
    Heap<char> bytes;
    size_t size = 0;
    size_t capacity = 0;
};

InternetHandle open_blocking_session(const tsq_http_args &args, const char *proxy, int32_t timeout_ms)
{
    InternetHandle session = net_open_session(args, proxy, 0);
    if (!session || (timeout_ms >= 0 && !WinHttpSetTimeouts(session, timeout_ms, timeout_ms, timeout_ms, timeout_ms)))
        return {};

    // Refused before Windows 8.1, where compressed replies are then not asked for.
    DWORD encodings = WINHTTP_DECOMPRESSION_FLAG_GZIP;
    WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &encodings, sizeof encodings);
    return session;
}

bool read_body(HINTERNET request, ReplyBody &body)
{
    for (DWORD available = 0; WinHttpQueryDataAvailable(request, &available);) {
        if (available == 0)
            return true;
        if (available > MAX_BODY_SIZE - body.size)
            return false;

        size_t needed = body.size + available + 1;
        if (needed > body.capacity) {
            body.capacity = std::clamp(2 * body.capacity, needed, MAX_BODY_SIZE + 1);
            body.bytes.reset(static_cast<char *>(TSQ_Realloc(body.bytes.release(), body.capacity, 1)));
        }

        DWORD read = 0;
        if (!WinHttpReadData(request, body.bytes + body.size, available, &read) || read == 0)
            return false;
        body.size += read;
        body.bytes[body.size] = '\0';
    }
    return false;
}

// A connection that is closed early can look like the end of the body.
bool is_cut_short(HINTERNET request, const char *method, uint16_t status, size_t size)
{
    if (TSQ_Strcasecmp(method, "HEAD") == 0 || status == HTTP_STATUS_NO_CONTENT || status == HTTP_STATUS_NOT_MODIFIED)
        return false;

    // The length of an encoded body says nothing about what it was decoded to.
    DWORD encoding_size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_ENCODING, nullptr, nullptr, &encoding_size, nullptr);
    return encoding_size == 0 && size < net_reply_number(request, WINHTTP_QUERY_CONTENT_LENGTH).value_or(0);
}

} // namespace

bool TSQ_HttpRequest(const char *url, const char *method, const char *headers, const void *body, size_t body_size,
                     const char *proxy, int32_t timeout_ms, void **response, size_t *response_size, uint16_t *status)
{
    *response = nullptr;
    *response_size = 0;
    *status = 0;

    tsq_http_args args;
    if (body_size > MAXDWORD || !net_make_args(url, headers, &args))
        return false;

    InternetHandle session = open_blocking_session(args, proxy, timeout_ms);
    if (!session)
        return false;

    auto [connection, request] = net_open_request(session, args, method, timeout_ms);
    if (!request || !net_send_request(request, args, body, static_cast<DWORD>(body_size), nullptr) ||
        !WinHttpReceiveResponse(request, nullptr))
        return false;

    *status = static_cast<uint16_t>(net_reply_number(request, WINHTTP_QUERY_STATUS_CODE).value_or(0));
    ReplyBody reply;
    if (*status == 0 || !read_body(request, reply) || is_cut_short(request, method, *status, reply.size))
        return false;

    *response = reply.bytes.release();
    *response_size = reply.size;
    return true;
}
