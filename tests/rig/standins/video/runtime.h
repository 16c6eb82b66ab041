// What the stand-ins for the vendors' video runtimes have in common. They read these variables at each use:
//     RIG_VIDEO_FAULT   "call" or "call=result": that call fails for as long as the variable says so; "call#N": only
//                       its Nth call fails, counted across the process
//     RIG_VIDEO_H265    the adapter's encoder has H.265, with 4:4:4 and 10 bits; it can be set up, but not run
//     RIG_VIDEO_REPORT  what a runtime is told is printed as "video: topic name=value ...", and at the end of the
//                       process "video: left objects=N"
#pragma once

#include "hook.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#define EXPORT extern "C" __declspec(dllexport)

// Ends the process unless the caller has kept to this.
#define REQUIRE(condition) ((condition) ? void() : contract_broken("%s: %s", __func__, #condition))

std::optional<std::string> variable(const char *name);

// What the call has to answer instead of doing its work, if anything.
std::optional<int> fault(int usual_result, const std::string &call = __builtin_FUNCTION());

inline bool encodes_h265()
{
    return variable("RIG_VIDEO_H265").has_value();
}

void report(const char *topic, std::initializer_list<std::pair<std::string, int64_t>> values);

// Part of everything that the caller has to give back.
struct Counted {
    Counted();
    Counted(const Counted &) = delete;
    ~Counted();
};
