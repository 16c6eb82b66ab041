// log.txt, written by a thread of its own so that nobody who logs waits for the disk.
#pragma once

#include "tesqua/thread.h"

#include <string>
#include <string_view>

class LogFile {
public:
    explicit LogFile(const char *folder);

    // Waits for the lines that are not yet written.
    ~LogFile();

    // Any thread. Lines reach the file whole and in order; they are dropped while the disk is too far behind.
    void append(std::string_view line);

    // Any thread. Returns once the lines appended so far are in the file.
    void flush();

    // Whether the calling thread is inside flush().
    static bool is_writing();

private:
    void write_until_closed();

    const std::string path_;
    Mutex disk_mutex_; // Taken before backlog_mutex_.
    Mutex backlog_mutex_;
    std::string backlog_;
    std::atomic<bool> closing_ = false;
    Waitable wake_;
    Thread writer_;
};
