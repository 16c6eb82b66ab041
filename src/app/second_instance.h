// One instance runs for each data folder. A second start hands its link to the running one, but only to an instance of
// the same Windows user and data folder: the link may carry a host's secret.
//
// The link travels as one message on a local named pipe whose name follows from the user and the data folder. Only the
// user and LocalSystem may open it; the writer checks who owns the pipe, so that none made first by another user is
// taken for it, and the listener checks who wrote, by the writer's token. The listener's own thread receives, and the
// main loop takes the link. The listener's mutex guards that link alone, and is a leaf.
#pragma once

#include "core/pipe_server.h"
#include "tesqua/thread.h"

#include <memory>
#include <optional>
#include <string>

// The name of the pipe on which the instance of this process's user and a data folder listens:
// \\.\pipe\Morvek-instance- and the SHA-256, in lower-case hex, of the user's SID, a line feed and the folder in lower
// case, in UTF-8. Any program of that user may write a message to it, as a second start does. The writer must allow
// the listener to identify it (SECURITY_IDENTIFICATION or more) and keep its end open until the listener ends the
// connection, which it does once it has read and checked the message; nothing is answered. None when the user cannot
// be told.
std::optional<std::wstring> second_instance_endpoint(const char *data_folder);

// Sends a command line's settings text to the running instance of this user and data folder, and returns once that has
// taken it; at once when there is no such instance.
void second_instance_forward(const char *data_folder, const char *argument);

class SecondInstanceListener {
public:
    // Null when the pipe's name is served already, or this process's user cannot be told.
    static std::unique_ptr<SecondInstanceListener> create(const char *data_folder);

    SecondInstanceListener(std::wstring user, UniqueHandle stop, std::unique_ptr<PipeServer> pipe);
    ~SecondInstanceListener();

    // The newest link, once. It is empty for a start without arguments.
    std::optional<std::string> take_link();

private:
    void second_instance_thread();

    const std::wstring user_;
    UniqueHandle stop_;
    std::unique_ptr<PipeServer> pipe_;
    Mutex mutex_;
    std::optional<std::string> link_;
    Thread thread_;
};
