// The server's end of the service's pipe: its one instance, with one client at a time. One thread uses it; every wait
// ends when the stop event is set, and no client can hold the pipe for long.
#pragma once

#include "tesqua/bytes.h"
#include "tesqua/win32.h"

#include <span>
#include <vector>

class PipeServer {
public:
    // `stop` is a manual-reset event that outlives the server.
    explicit PipeServer(HANDLE stop) : stop_{stop} {}

    // A Windows error code. Fails when anybody else already serves the name.
    DWORD open();

    // Waits for the next client; false once the stop event is set.
    bool accept();

    // 0 when it is not known.
    DWORD client_process_id() const;

    // One message; empty when none came or it is too large.
    std::vector<uint8_t> read();

    void reply(std::span<const char> text);

    // Gives the client time to take the reply, if there was one.
    void disconnect();

private:
    OVERLAPPED *begin();
    DWORD finish(BOOL started, DWORD timeout_ms, DWORD &size);

    HANDLE stop_;
    UniqueHandle completed_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED operation_{};
    UniqueFile pipe_;
    bool replied_ = false;
};
