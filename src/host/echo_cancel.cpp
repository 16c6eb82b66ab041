#include "host/echo_cancel.h"

#include <algorithm>

namespace {

constexpr double HOLD_MS = 6.25;
constexpr double END_MS = 50;

} // namespace

void suppress_centre_channel(std::span<int16_t> pcm, double ms_since_voice)
{
    if (ms_since_voice >= END_MS)
        return;

    // Never below 2, so the difference always fits 16 bits.
    double divisor = 1 + (END_MS - HOLD_MS) / (END_MS - std::max(ms_since_voice, HOLD_MS));
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        pcm[i] = pcm[i + 1] = static_cast<int16_t>((pcm[i] - pcm[i + 1]) / divisor);
}
