// Bandlimited interpolation: every output frame is the input under a windowed sinc centred on its instant.

#include "tesqua/audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

struct TSQ_Resampler {
    std::vector<int16_t> history; // Input that the filter still reaches.
    std::vector<int16_t> output;
    size_t position = 0; // The frame of the history at or before the next output instant.
    double phase = 0;    // How far past that frame the instant lies.
    double ratio = 0;    // 0 until the first call.
};

namespace {

constexpr size_t CHANNELS = 2;

constexpr int POINTS_PER_FRAME = 128;
constexpr int LAST_POINT = 2462;
constexpr double WING_FRAMES = 19.25;
constexpr double CUTOFF = 0.8314724; // Of the input's Nyquist frequency.
constexpr double KAISER_BETA = 10.1;

// Positions in the filter are fixed-point numbers.
constexpr int FRACTION_BITS = 12;
constexpr int FRACTION_ONE = 1 << FRACTION_BITS;

// Below this, one wing would be longer than the most input that a call may bring.
constexpr double MIN_RATIO = WING_FRAMES / TSQ_RESAMPLER_MAX_FRAMES;

// One wing of the filter. The closing zero lets the last point be interpolated like the others.
using Filter = std::array<float, LAST_POINT + 2>;

Filter make_filter()
{
    Filter filter{static_cast<float>(CUTOFF)};
    const double window_peak = std::cyl_bessel_i(0.0, KAISER_BETA);
    for (int i = 1; i <= LAST_POINT; i++) {
        const double angle = std::numbers::pi * i / POINTS_PER_FRAME;
        const double reach = static_cast<double>(i) / LAST_POINT;
        const double window = std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(1 - reach * reach)) / window_peak;
        filter[i] = static_cast<float>(std::sin(CUTOFF * angle) / angle * window);
    }
    return filter;
}

using Sums = std::array<double, CHANNELS>;

// Adds up the frames from `nearest` outwards in `direction`, the first of them under the filter position `offset`.
void tsq_resampler_wing(const int16_t *nearest, ptrdiff_t direction, long offset, long step, Sums &sums)
{
    static const Filter tsq_resample_filter = make_filter();

    for (long at = offset, tap = 0; at <= LAST_POINT * FRACTION_ONE; at += step, tap++) {
        const float *point = &tsq_resample_filter[at >> FRACTION_BITS];
        const double between = static_cast<double>(at % FRACTION_ONE) / FRACTION_ONE;
        const double weight = point[0] + (point[1] - point[0]) * between;
        const int16_t *frame = nearest + tap * direction * static_cast<ptrdiff_t>(CHANNELS);
        for (size_t channel = 0; channel < CHANNELS; channel++)
            sums[channel] += weight * frame[channel];
    }
}

void emit_frame(TSQ_Resampler &resampler)
{
    // Downsampling stretches the filter, which lowers its cut-off to suit the output rate.
    const double gain = std::min(resampler.ratio, 1.0);
    const double frame_length = gain * POINTS_PER_FRAME * FRACTION_ONE;
    const long step = std::lrint(frame_length);
    const long offset = std::lrint(frame_length * resampler.phase);

    const int16_t *frame = &resampler.history[resampler.position * CHANNELS];
    Sums sums{};
    tsq_resampler_wing(frame, -1, offset, step, sums);
    tsq_resampler_wing(frame + CHANNELS, +1, step - offset, step, sums);
    for (double sum : sums)
        resampler.output.push_back(
            static_cast<int16_t>(std::lrint(std::clamp<double>(sum * gain, INT16_MIN, INT16_MAX))));

    double whole = 0;
    resampler.phase = std::modf(resampler.phase + 1 / resampler.ratio, &whole);
    resampler.position += static_cast<size_t>(whole);
}

// Leaves exactly `context` frames before the position, making up for missing ones with silence.
void keep_context(TSQ_Resampler &resampler, size_t context)
{
    std::vector<int16_t> &history = resampler.history;
    if (resampler.position < context)
        history.insert(history.begin(), (context - resampler.position) * CHANNELS, 0);
    else
        history.erase(history.begin(), history.begin() + (resampler.position - context) * CHANNELS);
    resampler.position = context;
}

} // namespace

TSQ_Resampler *TSQ_ResamplerCreate()
{
    return new TSQ_Resampler;
}

void TSQ_ResamplerDestroy(TSQ_Resampler **resampler)
{
    if (resampler)
        delete std::exchange(*resampler, nullptr);
}

void TSQ_ResamplerReset(TSQ_Resampler *resampler)
{
    *resampler = {};
}

const int16_t *TSQ_ResamplerResample(TSQ_Resampler *resampler, float ratio, const int16_t *input, size_t frames,
                                     size_t *out_frames)
{
    *out_frames = 0;
    resampler->output.clear();
    if (!std::isfinite(ratio) || ratio < MIN_RATIO)
        return resampler->output.data();

    if (resampler->ratio == 0)
        resampler->ratio = ratio;
    const double start = resampler->ratio;
    const size_t context = std::lrint(WING_FRAMES / std::min({start, double{ratio}, 1.0})) + 1;

    keep_context(*resampler, context);
    resampler->history.insert(resampler->history.end(), input, input + frames * CHANNELS);

    const size_t available = resampler->history.size() / CHANNELS;
    for (size_t &made = *out_frames; resampler->position + context < available && made < TSQ_RESAMPLER_MAX_FRAMES;
         made++) {
        resampler->ratio = start + (ratio - start) * made / TSQ_RESAMPLER_MAX_FRAMES;
        emit_frame(*resampler);
    }
    return resampler->output.data();
}
