// One instance runs for each data folder. A second start hands its link to the running one, but only to an instance of
// the same Windows user and data folder: the link may carry a host's secret.
//
// The link travels as one message on a local named pipe whose name follows from the user and the data folder; each end
// checks that the other serves the same user. The listener's own thread receives, and the main loop takes the link.
// The listener's mutex guards that link alone, and is a leaf.
#pragma once

#include "core/pipe_server.h"
#include "tesqua/thread.h"

#include <memory>
#include <optional>
#include <string>

// The name of the pipe on which the instance of this process's user and a data folder listens:
// \\.\pipe\Morvek-instance- and the SHA-256, in lower-case hex, of the user's SID, a line feed and the folder in lower
// case, in UTF-8. Any program of that user may write a message to it, and wait until it is read (FlushFileBuffers), as
// a second start does. None when the user cannot be told.
std::optional<std::wstring> second_instance_endpoint(const char *data_folder);

// Sends a command line's settings text to the running instance of this user and data folder. No answer is awaited.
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
