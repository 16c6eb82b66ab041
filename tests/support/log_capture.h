#pragma once

#include "tesqua/log.h"

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// Collects the platform log for as long as it lives.
struct LogCapture {
    Lines lines;

    LogCapture()
    {
        TSQ_SetLogFunc([](const char *line, void *opaque) { static_cast<Lines *>(opaque)->push_back(line); }, &lines);
    }
    ~LogCapture() { TSQ_SetLogFunc(nullptr, nullptr); }
};
