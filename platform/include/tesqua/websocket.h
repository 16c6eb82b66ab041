// A WebSocket client for UTF-8 text messages. One thread uses a connection; any thread may wake it.
#pragma once

#include "tesqua/async.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>

// A longer message fails the connection.
constexpr size_t TSQ_WEBSOCKET_MAX_MESSAGE = 1024 * 1024;

struct TSQ_WebSocket;

// headers and proxy as in http.h. status is that of the upgrade reply, 0 when none came. Null on failure.
TSQ_WebSocket *TSQ_WebSocketConnect(const char *url, const char *headers, const char *proxy, int32_t timeout_ms,
                                    uint16_t *status);
// Closes with status 1000. No callback of the system is outstanding when it returns.
void TSQ_WebSocketDestroy(TSQ_WebSocket **ws);

// Done: buf holds one whole, terminated message. Inactive: the connection is closed. Pending: the time-out passed.
// A message too large for buf gives Failed and stays unread.
TSQ_Async TSQ_WebSocketRead(TSQ_WebSocket *ws, int32_t timeout_ms, char *buf, size_t size);
// Ends the read that waits now, or else the next one, at once with Pending, so that its thread can see to what another
// thread has left it. Any thread may call it while the connection exists.
void TSQ_WebSocketWake(TSQ_WebSocket *ws);
// True when the message was sent within a second.
bool TSQ_WebSocketWrite(TSQ_WebSocket *ws, const char *text);
// The status the peer closed with, or 0.
uint16_t TSQ_WebSocketGetCloseCode(TSQ_WebSocket *ws);

using WebSocket = Unique<TSQ_WebSocket *, TSQ_WebSocketDestroy>;
