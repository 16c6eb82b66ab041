// What arrives on the service's pipe. Includes no Windows header.
#pragma once

#include "tesqua/bytes.h"

#include <optional>
#include <string>

// START carries the caller's whole environment, which has no limit of its own; this is far beyond any real one.
constexpr size_t MAX_REQUEST_SIZE = 1'048'576;

enum class RequestKind {
    Start,
    Update,
    Sas,
    Stop,
};

struct Request {
    RequestKind kind;
    std::wstring command_line; // Of Start and Update. The service finds the data root that Update names by itself.
};

// The text ends at its first NUL or, lacking one, with the message. None for anything but the four requests.
std::optional<Request> parse_request(Bytes message);
