#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

// Collects the messages that one thread logs while it lives.
class CapturedLog {
public:
    explicit CapturedLog(const char *folder = nullptr)
    {
        const auto keep = [](const LogEntry &entry, void *self) {
            static_cast<CapturedLog *>(self)->messages_.push_back(entry.message);
        };
        log_attach(folder, keep, this);
    }
    ~CapturedLog() { log_detach(); }

    std::vector<std::string> take() { return std::exchange(messages_, {}); }

private:
    std::vector<std::string> messages_;
};
