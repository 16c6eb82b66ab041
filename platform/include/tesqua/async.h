// The answer of every network operation that is polled.
#pragma once

enum class TSQ_Async {
    Done,     // a reply, a message or a finished handshake
    Inactive, // no request under this index, or the connection is closed
    Pending,  // nothing yet
    Failed,
};
