#include "core/pipe_server.h"

#include <sddl.h>

#include <algorithm>

namespace {

constexpr DWORD CLIENT_TIMEOUT_MS = 10'000;
constexpr DWORD RETRY_PAUSE_MS = 100;

// Only quotas: a longer message still passes, once the server reads it.
constexpr DWORD IN_BUFFER_SIZE = 16'384;
constexpr DWORD OUT_BUFFER_SIZE = 128;

} // namespace

DWORD PipeServer::open(const wchar_t *name, const wchar_t *access, size_t max_message_size)
{
    LocalPtr<void> descriptor;
    if (!completed_ ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, descriptor.put(), nullptr))
        return GetLastError();

    // The right to write includes the right to add instances, so there must be no room for another.
    constexpr DWORD INSTANCES = 1;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    max_message_size_ = max_message_size;
    pipe_ = UniqueFile{CreateNamedPipeW(
        name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS, INSTANCES, OUT_BUFFER_SIZE,
        static_cast<DWORD>(std::min<size_t>(max_message_size, IN_BUFFER_SIZE)), NMPWAIT_USE_DEFAULT_WAIT, &security)};
    return pipe_ ? ERROR_SUCCESS : GetLastError();
}

bool PipeServer::accept()
{
    for (DWORD pause_ms = 0; WaitForSingleObject(stop_, pause_ms) == WAIT_TIMEOUT;) {
        DWORD size = 0;
        const DWORD error = finish(ConnectNamedPipe(pipe_, begin()), INFINITE, size);
        if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED)
            return true;

        // A client that came and went keeps the instance from listening until it is disconnected.
        DisconnectNamedPipe(pipe_);
        pause_ms = error == ERROR_NO_DATA ? 0 : RETRY_PAUSE_MS;
    }
    return false;
}

DWORD PipeServer::client_process_id() const
{
    ULONG id = 0;
    return GetNamedPipeClientProcessId(pipe_, &id) ? id : 0;
}

PipeRead PipeServer::read(std::vector<uint8_t> &message)
{
    // The buffer grows with the message up to the limit. What lies beyond that is read into the same room, and dropped.
    message.assign(std::min<size_t>(max_message_size_, IN_BUFFER_SIZE), 0);
    size_t length = 0;
    bool too_large = false;
    for (;;) {
        DWORD size = 0;
        const auto room = static_cast<DWORD>(message.size() - length);
        const DWORD error =
            finish(ReadFile(pipe_, message.data() + length, room, nullptr, begin()), CLIENT_TIMEOUT_MS, size);
        length += size;
        if (error == ERROR_SUCCESS) {
            message.resize(too_large ? 0 : length);
            return too_large ? PipeRead::TooLarge : PipeRead::Message;
        }
        if (error != ERROR_MORE_DATA) {
            message.clear();
            return PipeRead::Failed;
        }
        if (length == max_message_size_) {
            too_large = true;
            length = 0;
        } else {
            message.resize(std::min(2 * message.size(), max_message_size_));
        }
    }
}

void PipeServer::reply(std::span<const char> text)
{
    DWORD size = 0;
    replied_ = finish(WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), nullptr, begin()),
                      CLIENT_TIMEOUT_MS, size) == ERROR_SUCCESS;
}

void PipeServer::disconnect()
{
    // Disconnecting discards what the client has not read. This read ends when the client closes its end.
    std::vector<uint8_t> rest;
    if (std::exchange(replied_, false))
        read(rest);
    DisconnectNamedPipe(pipe_);
}

OVERLAPPED *PipeServer::begin()
{
    operation_ = {.hEvent = completed_};
    return &operation_;
}

DWORD PipeServer::finish(BOOL started, DWORD timeout_ms, DWORD &size)
{
    // A read that stopped at the end of the buffer has completed, with a part of the message.
    if (const DWORD error = started ? ERROR_SUCCESS : GetLastError(); error == ERROR_IO_PENDING) {
        const HANDLE events[] = {completed_, stop_};
        if (WaitForMultipleObjects(std::size(events), events, FALSE, timeout_ms) != WAIT_OBJECT_0)
            CancelIo(pipe_);
    } else if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
        return error;
    }
    return GetOverlappedResult(pipe_, &operation_, &size, TRUE) ? ERROR_SUCCESS : GetLastError();
}
