// HTTP(S) requests, blocking or on a process-wide pool. Any thread.
//
// headers (may be null) are "Name: value" lines separated by "\n". The time-out applies to each of resolving,
// connecting, sending and receiving; a negative one keeps the system's.
//
// A null or empty proxy leaves the choice to the system, as its browser makes it: a script found on the network or
// named in the user's settings, the proxy named there and its bypass list. Otherwise the proxy text is up to three
// lines: the proxies in WinHTTP's form ("[scheme=][scheme://]server[:port]", several separated by ";"), the list of
// servers reached without them, and the address of a script that names the proxy for each server and is asked first.
// Any line may be empty; with neither proxies nor a script, servers are reached directly. A script is fetched and run
// by the thread that opens the request.
#pragma once

#include "tesqua/async.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>

// True when a whole reply arrived, whatever its status. response is then the body and a NUL, for TSQ_Free (null when
// the body is empty).
bool TSQ_HttpRequest(const char *url, const char *method, const char *headers, const void *body, size_t body_size,
                     const char *proxy, int32_t timeout_ms, void **response, size_t *response_size, uint16_t *status);

// Later calls do nothing.
void TSQ_HttpAsyncCreate(uint32_t max_threads);
// Waits for the requests still running.
void TSQ_HttpAsyncDestroy();

// Gives up the request under *index and stores the new one's index there, 0 if it did not start. Arguments are copied.
// With image, a 2xx reply is decoded to RGBA (null if it is no picture) and its size reads (height << 16) | width.
void TSQ_HttpAsyncRequest(uint32_t *index, const char *url, const char *method, const char *headers, const void *body,
                          size_t body_size, const char *proxy, int32_t timeout_ms, bool image);
// The response stays the request's, until its index is cleared or reused.
TSQ_Async TSQ_HttpAsyncPoll(uint32_t index, void **response, size_t *size, uint16_t *status);
void TSQ_HttpAsyncClear(uint32_t *index);

// Owns an index: TSQ_HttpAsyncRequest(job.put(), ...).
using HttpJob = Unique<uint32_t, TSQ_HttpAsyncClear>;
