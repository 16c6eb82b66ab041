#include "app/update/build_server.h"

#include "core/api.h"
#include "core/proxy.h"
#include "operator.h"
#include "tesqua/http.h"
#include "tesqua/memory.h"

std::string build_server_url(std::string_view path)
{
    return std::string{"https://" MORVEK_BUILD_HOST}.append(path);
}

std::optional<BuildReply> build_server_get(const std::string &url, int32_t timeout_ms)
{
    BuildReply reply;
    Heap<void> body;
    size_t size = 0;
    if (!TSQ_HttpRequest(url.c_str(), "GET", api_user_agent().c_str(), nullptr, 0, proxy_url(), timeout_ms, body.put(),
                         &size, &reply.status))
        return std::nullopt;
    if (body)
        reply.body.assign(static_cast<const char *>(body.get()), size);
    return reply;
}
