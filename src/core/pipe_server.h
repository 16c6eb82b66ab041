// The server's end of a local named pipe in message mode: its one instance, with one client at a time. One thread uses
// it; every wait ends when the stop event is set, and no client can hold the pipe for long.
#pragma once

#include "tesqua/win32.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class PipeRead {
    Message,
    TooLarge, // The rest of it has been read, and dropped.
    Failed,   // Nothing came in time, or the client went away.
};

class PipeServer {
public:
    // `stop` is a manual-reset event that outlives the server.
    explicit PipeServer(HANDLE stop) : stop_{stop} {}

    // A Windows error code. Fails when anybody else already serves the name. `access` is a security descriptor in
    // SDDL; a message longer than `max_message_size` bytes is not kept.
    DWORD open(const wchar_t *name, const wchar_t *access, size_t max_message_size);

    // Waits for the next client; false once the stop event is set.
    bool accept();

    // 0 when it is not known.
    DWORD client_process_id() const;

    // One message, whole.
    PipeRead read(std::vector<uint8_t> &message);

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
    size_t max_message_size_ = 0;
    bool replied_ = false;
};
