// One thread of the caller starts operations; WinHTTP reports on them through ws_async, on its own threads or from
// inside the starting call. Both sides change the record under its mutex, which is never held across a call to WinHTTP.
#include "tesqua/websocket.h"

#include "http/connection.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"
#include "tesqua/time.h"

#include <cmath>

namespace {

constexpr int32_t SEND_TIMEOUT_MS = 1000;
constexpr int32_t CLOSE_TIMEOUT_MS = 1000;
constexpr DWORD KEEP_ALIVE_MS = 60'000;
constexpr size_t CHUNK_SIZE = 4096;

constexpr DWORD PROGRESS_NOTICES = WINHTTP_CALLBACK_FLAG_RESOLVE_NAME | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                                   WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE |
                                   WINHTTP_CALLBACK_FLAG_CLOSE_CONNECTION | WINHTTP_CALLBACK_STATUS_HANDLE_CREATED;

// WinHTTP has WebSockets from Windows 8 on; before that no connection is made.
struct WebSocketCalls {
    decltype(&WinHttpWebSocketCompleteUpgrade) complete_upgrade;
    decltype(&WinHttpWebSocketSend) send;
    decltype(&WinHttpWebSocketReceive) receive;
    decltype(&WinHttpWebSocketClose) close;
    decltype(&WinHttpWebSocketQueryCloseStatus) query_close_status;

    bool complete() const { return complete_upgrade && send && receive && close && query_close_status; }
};

const WebSocketCalls &winhttp()
{
    static const WebSocketCalls calls = {
        system_export<decltype(WinHttpWebSocketCompleteUpgrade)>(L"winhttp.dll", "WinHttpWebSocketCompleteUpgrade"),
        system_export<decltype(WinHttpWebSocketSend)>(L"winhttp.dll", "WinHttpWebSocketSend"),
        system_export<decltype(WinHttpWebSocketReceive)>(L"winhttp.dll", "WinHttpWebSocketReceive"),
        system_export<decltype(WinHttpWebSocketClose)>(L"winhttp.dll", "WinHttpWebSocketClose"),
        system_export<decltype(WinHttpWebSocketQueryCloseStatus)>(L"winhttp.dll", "WinHttpWebSocketQueryCloseStatus"),
    };
    return calls;
}

} // namespace

struct TSQ_WebSocket {
    InternetHandle socket;

    Mutex mutex;
    Cond changed;

    // Handles whose closing notice is still to come. Until then WinHTTP may call back, and use the two buffers.
    int open_handles = 0;

    // Operations that WinHTTP has yet to report on.
    bool sending = false;
    bool receiving = false;
    bool closing = false;

    bool closed = false;
    bool failed = false;
    bool woken = false;

    Secret outgoing;
    char chunk[CHUNK_SIZE];
    std::string message;
    bool message_complete = false;
};

namespace {

// With the mutex held. A negative time-out waits for ever.
template <typename Condition>
bool wait_until(TSQ_WebSocket &ws, TSQ_Time start, int32_t timeout_ms, Condition condition)
{
    while (!condition()) {
        auto remaining_ms = static_cast<int32_t>(std::ceil(timeout_ms - ms_since(start)));
        if (timeout_ms >= 0 && remaining_ms <= 0)
            return false;
        ws.changed.wait(ws.mutex, timeout_ms < 0 ? timeout_ms : remaining_ms);
    }
    return true;
}

// Starts an operation and marks it pending. The call gives an error code, which is passed on.
template <typename Call>
DWORD start(TSQ_WebSocket &ws, bool &pending, Call call)
{
    std::unique_lock lock{ws.mutex};
    pending = true;
    lock.unlock();

    DWORD error = call();

    lock.lock();
    if (error != NO_ERROR)
        pending = false;
    return error;
}

// True when the operation has ended, and well.
bool finish(TSQ_WebSocket &ws, const bool &pending, int32_t timeout_ms)
{
    std::lock_guard lock{ws.mutex};
    return wait_until(ws, TSQ_GetTime(), timeout_ms, [&] { return !pending; }) && !ws.failed && !ws.closed;
}

void on_received(TSQ_WebSocket &ws, const WINHTTP_WEB_SOCKET_STATUS &status)
{
    if (status.eBufferType == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE)
        ws.closed = true;

    bool last = status.eBufferType == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
    if (!last && status.eBufferType != WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE)
        return;

    if (ws.message.size() + status.dwBytesTransferred > TSQ_WEBSOCKET_MAX_MESSAGE) {
        TSQ_Log("ws_async", "WebSocket message is larger than %zu bytes", TSQ_WEBSOCKET_MAX_MESSAGE);
        ws.failed = true;
        return;
    }
    ws.message.append(ws.chunk, status.dwBytesTransferred);
    ws.message_complete = last;
}

// Any error is the end of the connection, so nothing is left to wait for.
void on_error(TSQ_WebSocket &ws, const WINHTTP_ASYNC_RESULT &result)
{
    if (result.dwError == ERROR_WINHTTP_CONNECTION_ERROR) {
        ws.closed = true;
    } else if (!ws.closed) {
        TSQ_Log("ws_async", "WebSocket error: dwResult:%u, dwError:0x%lX", static_cast<unsigned>(result.dwResult),
                result.dwError);
        ws.failed = true;
    }
    ws.sending = ws.receiving = false;

    // Closing itself cancels a pending receive.
    if (result.dwError != ERROR_WINHTTP_OPERATION_CANCELLED)
        ws.closing = false;
}

void CALLBACK ws_async(HINTERNET, DWORD_PTR context, DWORD notice, void *information, DWORD)
{
    if (!context || notice & PROGRESS_NOTICES)
        return;

    auto &ws = *reinterpret_cast<TSQ_WebSocket *>(context);
    std::lock_guard lock{ws.mutex};

    switch (notice) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        ws.sending = false;
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        on_received(ws, *static_cast<const WINHTTP_WEB_SOCKET_STATUS *>(information));
        [[fallthrough]];
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        ws.receiving = false;
        break;
    case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE:
        ws.closing = false;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        on_error(ws, *static_cast<const WINHTTP_ASYNC_RESULT *>(information));
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        ws.open_handles--;
        break;
    default:
        TSQ_Log(__func__, "Unknown WebSocket callback 0x%lX", notice);
    }
    ws.changed.signal();
}

// The callback goes on no session or connection handle: those would call it without the record, at a time that
// nothing could wait for, perhaps after this library was unloaded.
bool watch(TSQ_WebSocket &ws, HINTERNET handle)
{
    TSQ_WebSocket *context = &ws;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle, ws_async, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK)
        return false;

    std::lock_guard lock{ws.mutex};
    ws.open_handles++;
    return true;
}

DWORD error_unless(bool success)
{
    return success ? NO_ERROR : GetLastError();
}

bool upgrade(TSQ_WebSocket &ws, const tsq_http_args &args, const char *proxy, int32_t timeout_ms, uint16_t *status)
{
    if (!winhttp().complete()) {
        TSQ_Log("TSQ_WebSocketConnect", "This system's WinHTTP has no WebSockets");
        return false;
    }
    InternetHandle session = net_open_session(args, proxy, WINHTTP_FLAG_ASYNC);
    if (!session)
        return false;

    // Where this is refused, the system's own interval stays.
    DWORD keep_alive_ms = KEEP_ALIVE_MS;
    WinHttpSetOption(session, WINHTTP_OPTION_WEB_SOCKET_KEEPALIVE_INTERVAL, &keep_alive_ms, sizeof keep_alive_ms);

    auto [connection, request] = net_open_request(session, args, "GET", timeout_ms);
    if (!request || !watch(ws, request) || !WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
        return false;

    auto send = [&] { return error_unless(net_send_request(request, args, nullptr, 0, &ws)); };
    auto receive = [&] { return error_unless(WinHttpReceiveResponse(request, nullptr)); };
    if (start(ws, ws.sending, send) != NO_ERROR || !finish(ws, ws.sending, timeout_ms) ||
        start(ws, ws.receiving, receive) != NO_ERROR || !finish(ws, ws.receiving, timeout_ms))
        return false;

    *status = static_cast<uint16_t>(net_reply_number(request, WINHTTP_QUERY_STATUS_CODE).value_or(0));
    if (*status != HTTP_STATUS_SWITCH_PROTOCOLS)
        return false;

    ws.socket.reset(winhttp().complete_upgrade(request, reinterpret_cast<DWORD_PTR>(&ws)));
    return ws.socket && watch(ws, ws.socket);
}

void close_socket(TSQ_WebSocket &ws)
{
    auto close = [&] { return winhttp().close(ws.socket, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0); };
    if (ws.socket && start(ws, ws.closing, close) == NO_ERROR)
        finish(ws, ws.closing, CLOSE_TIMEOUT_MS);
    ws.socket.reset();
}

void start_receiving(TSQ_WebSocket &ws)
{
    auto receive = [&] { return winhttp().receive(ws.socket, ws.chunk, sizeof ws.chunk, nullptr, nullptr); };
    DWORD error = start(ws, ws.receiving, receive);

    std::lock_guard lock{ws.mutex};
    if (error == ERROR_WINHTTP_CONNECTION_ERROR) {
        ws.closed = true;
    } else if (error != NO_ERROR) {
        TSQ_Log("TSQ_WebSocketRead", "'WinHttpWebSocketReceive' failed with error 0x%lX", error);
        ws.failed = true;
    }
}

TSQ_Async take_message(TSQ_WebSocket &ws, char *buf, size_t size)
{
    if (ws.message.size() >= size) {
        TSQ_Log("TSQ_WebSocketRead", "WebSocket read buffer is not large enough for message + 1");
        return TSQ_Async::Failed;
    }

    copy_text(buf, size, ws.message);
    ws.message.clear();
    ws.message_complete = false;
    return TSQ_Async::Done;
}

} // namespace

TSQ_WebSocket *TSQ_WebSocketConnect(const char *url, const char *headers, const char *proxy, int32_t timeout_ms,
                                    uint16_t *status)
{
    *status = 0;
    tsq_http_args args;
    WebSocket ws{new TSQ_WebSocket};
    return net_make_args(url, headers, &args) && upgrade(*ws, args, proxy, timeout_ms, status) ? ws.release() : nullptr;
}

void TSQ_WebSocketDestroy(TSQ_WebSocket **ws)
{
    std::unique_ptr<TSQ_WebSocket> record{std::exchange(*ws, nullptr)};
    if (!record)
        return;

    std::unique_lock lock{record->mutex};
    record->closed = true;
    lock.unlock();

    close_socket(*record);

    lock.lock();
    wait_until(*record, TSQ_GetTime(), -1, [&] { return record->open_handles <= 0; });
}

TSQ_Async TSQ_WebSocketRead(TSQ_WebSocket *ws, int32_t timeout_ms, char *buf, size_t size)
{
    TSQ_Time begin = TSQ_GetTime();
    std::unique_lock lock{ws->mutex};

    while (wait_until(*ws, begin, timeout_ms, [&] { return !ws->receiving || ws->woken; })) {
        if (ws->message_complete)
            return take_message(*ws, buf, size);
        if (ws->closed)
            return TSQ_Async::Inactive;
        if (ws->failed)
            return TSQ_Async::Failed;
        if (std::exchange(ws->woken, false))
            return TSQ_Async::Pending;

        lock.unlock();
        start_receiving(*ws);
        lock.lock();
    }
    return TSQ_Async::Pending;
}

void TSQ_WebSocketWake(TSQ_WebSocket *ws)
{
    std::lock_guard lock{ws->mutex};
    ws->woken = true;
    ws->changed.signal();
}

bool TSQ_WebSocketWrite(TSQ_WebSocket *ws, const char *text)
{
    // An earlier write that timed out is still being sent from the copy.
    if (!finish(*ws, ws->sending, SEND_TIMEOUT_MS))
        return false;

    ws->outgoing = text;
    auto send = [&] {
        return winhttp().send(ws->socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                              const_cast<char *>(ws->outgoing.c_str()), static_cast<DWORD>(ws->outgoing.size()));
    };
    return start(*ws, ws->sending, send) == NO_ERROR && finish(*ws, ws->sending, SEND_TIMEOUT_MS);
}

uint16_t TSQ_WebSocketGetCloseCode(TSQ_WebSocket *ws)
{
    // Without room for the reason, the query fails whenever the peer gave one.
    char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH];
    DWORD reason_size = 0;
    USHORT code = 0;
    return winhttp().query_close_status(ws->socket, &code, reason, sizeof reason, &reason_size) == NO_ERROR ? code : 0;
}
