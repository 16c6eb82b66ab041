// When a transport gives up on a peer that it no longer hears.
#pragma once

#include "core/status.h"

// The longer silence can only be seen by a thread that was itself held up, as by a machine that slept.
constexpr int32_t silence_status(double silence_ms)
{
    if (silence_ms >= 120'000)
        return MORVEK_ERR_PEER_LONG_SILENT;
    return silence_ms >= 60'000 ? MORVEK_ERR_PEER_SILENT : MORVEK_OK;
}
