#include "pipe.h"

#include "core/service_pipe.h"
#include "request.h"

#include <sddl.h>

namespace {

// LocalSystem and the administrators may do anything, users only read and write.
constexpr const wchar_t *PIPE_ACCESS = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;AU)";
constexpr DWORD CLIENT_TIMEOUT_MS = 10'000;
constexpr DWORD RETRY_PAUSE_MS = 100;

} // namespace

DWORD PipeServer::open()
{
    LocalPtr<void> descriptor;
    if (!completed_ ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(PIPE_ACCESS, SDDL_REVISION_1, descriptor.put(), nullptr))
        return GetLastError();

    // The right to write includes the right to add instances, so there must be no room for another.
    constexpr DWORD INSTANCES = 1;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    pipe_ = UniqueFile{
        CreateNamedPipeW(SERVICE_PIPE_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS, INSTANCES,
                         SERVICE_REPLY_SIZE, MAX_REQUEST_SIZE, NMPWAIT_USE_DEFAULT_WAIT, &security)};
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

std::vector<uint8_t> PipeServer::read()
{
    std::vector<uint8_t> message(MAX_REQUEST_SIZE);
    DWORD size = 0;
    const DWORD error =
        finish(ReadFile(pipe_, message.data(), MAX_REQUEST_SIZE, nullptr, begin()), CLIENT_TIMEOUT_MS, size);
    message.resize(error == ERROR_SUCCESS ? size : 0);
    return message;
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
    if (std::exchange(replied_, false))
        read();
    DisconnectNamedPipe(pipe_);
}

OVERLAPPED *PipeServer::begin()
{
    operation_ = {.hEvent = completed_};
    return &operation_;
}

DWORD PipeServer::finish(BOOL started, DWORD timeout_ms, DWORD &size)
{
    if (!started) {
        if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING)
            return error;
        const HANDLE events[] = {completed_, stop_};
        if (WaitForMultipleObjects(std::size(events), events, FALSE, timeout_ms) != WAIT_OBJECT_0)
            CancelIo(pipe_);
    }
    return GetOverlappedResult(pipe_, &operation_, &size, TRUE) ? ERROR_SUCCESS : GetLastError();
}
