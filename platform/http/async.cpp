// Each request runs on a pool thread, which alone touches its record until the pool reports the job done. Callers take
// the module's lock and then the pool's slot locks; the pool's threads take only the latter.
#include "connection.h"
#include "tesqua/http.h"
#include "tesqua/image.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"

namespace {

struct http_async_request {
    Secret url;
    std::string method;
    Secret headers;
    Secret body;
    std::string proxy;
    int32_t timeout_ms;
    bool image;

    TSQ_Async state = TSQ_Async::Failed;
    uint16_t status = 0;
    Heap<void> response;
    size_t response_size = 0;
};

StaticLock pool_lock;
TSQ_ThreadPool *pool;

void decode_image(http_async_request &request)
{
    uint32_t width = 0;
    uint32_t height = 0;
    request.response.reset(TSQ_DecompressImage(request.response, request.response_size, &width, &height));
    request.response_size = request.response ? height << 16 | width : 0;
}

void http_async_thread(void *opaque)
{
    auto &request = *static_cast<http_async_request *>(opaque);
    if (!TSQ_HttpRequest(request.url.c_str(), request.method.c_str(), request.headers.c_str(), request.body.c_str(),
                         request.body.size(), request.proxy.c_str(), request.timeout_ms, request.response.put(),
                         &request.response_size, &request.status))
        return;

    if (request.image && request.response && request.status >= HTTP_STATUS_OK && request.status < HTTP_STATUS_AMBIGUOUS)
        decode_image(request);
    request.state = TSQ_Async::Done;
}

void http_async_free(void *opaque)
{
    delete static_cast<http_async_request *>(opaque);
}

} // namespace

void TSQ_HttpAsyncCreate(uint32_t max_threads)
{
    std::lock_guard lock{pool_lock};
    if (!pool)
        pool = TSQ_ThreadPoolCreate(max_threads);
}

void TSQ_HttpAsyncDestroy()
{
    std::lock_guard lock{pool_lock};
    TSQ_ThreadPoolDestroy(&pool, http_async_free);
}

void TSQ_HttpAsyncRequest(uint32_t *index, const char *url, const char *method, const char *headers, const void *body,
                          size_t body_size, const char *proxy, int32_t timeout_ms, bool image)
{
    TSQ_HttpAsyncClear(index);

    std::lock_guard lock{pool_lock};
    if (!pool)
        return;

    auto *request = new http_async_request{
        .url = url,
        .method = method,
        .headers = headers,
        .body = std::string_view{static_cast<const char *>(body), body ? body_size : 0},
        .proxy = proxy ? proxy : "",
        .timeout_ms = timeout_ms,
        .image = image,
    };

    *index = TSQ_ThreadPoolDispatch(pool, http_async_thread, request);
    if (*index == 0) {
        TSQ_Log(__func__, "Failed to start %s", net_loggable_url(url).c_str());
        http_async_free(request);
    }
}

TSQ_Async TSQ_HttpAsyncPoll(uint32_t index, void **response, size_t *size, uint16_t *status)
{
    std::lock_guard lock{pool_lock};
    if (!pool)
        return TSQ_Async::Failed;

    void *opaque = nullptr;
    TSQ_ThreadState state = TSQ_ThreadPoolPoll(pool, index, &opaque);
    if (state != TSQ_ThreadState::Done)
        return state == TSQ_ThreadState::Running ? TSQ_Async::Pending : TSQ_Async::Inactive;

    const auto &request = *static_cast<const http_async_request *>(opaque);
    *response = request.response;
    *size = request.response_size;
    *status = request.status;
    return request.state;
}

void TSQ_HttpAsyncClear(uint32_t *index)
{
    std::lock_guard lock{pool_lock};
    if (pool)
        TSQ_ThreadPoolDetach(pool, *index, http_async_free);
    *index = 0;
}
