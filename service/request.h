// What arrives on the service's pipe. Includes no Windows header.
#pragma once

#include "tesqua/bytes.h"

#include <optional>
#include <string>

constexpr size_t MAX_REQUEST_SIZE = 16'384;

enum class RequestKind {
    Start,
    Update,
    Sas,
    Stop,
};

struct Request {
    RequestKind kind;
    std::wstring command_line; // Of Start and Update.
    std::wstring data_root;    // Of Update.
};

// The text ends at its first NUL or, lacking one, with the message. None for anything but the four requests.
std::optional<Request> parse_request(Bytes message);
