#include "app/component/overlay/warnings.h"

#include "app/component/state.h"
#include "core/log.h"

#include <algorithm>
#include <cmath>

namespace {

// The decoder is behind when this many frames wait for it, in this many frames of the window in a row.
constexpr uint32_t HIGH_QUEUE = 30;
constexpr uint32_t HIGH_QUEUE_FRAMES = 60;

constexpr double DECODER_WARNING_MS = 100'000;
constexpr double NETWORK_WARNING_MS = 3'000;

constexpr float FAINTEST_ALPHA = 169;
constexpr float ALPHA_PER_SECOND = 200;

void raise_warning(WarningSlot &slot, std::string_view text, double duration_ms)
{
    slot.start = TSQ_GetTime();
    slot.duration_ms = duration_ms;
    slot.text = text;
}

void watch_decoder(OverlayState &overlay, const UiContext &context, const MorvekMetrics &metrics)
{
    if (metrics.queued_messages < HIGH_QUEUE) {
        overlay.high_queue_frames = 0;
        overlay.decoder_warning.start = 0;
        return;
    }
    if (++overlay.high_queue_frames != HIGH_QUEUE_FRAMES)
        return;

    const ClientStreamInfo &stream = context.client_status.streams[context.window_index];
    raise_warning(overlay.decoder_warning,
                  format_text("The host's resolution (%ux%u) or FPS (%d) is too high for your hardware to keep up.\n"
                              "Try lowering these settings %s for better performance.",
                              stream.width, stream.height, overlay_stream_fps(context),
                              stream.yuv444 ? "or disable 4:4:4 color" : ""),
                  DECODER_WARNING_MS);
    app_log_value(LOG_DEBUG, "Decoder failure, queued_frames", static_cast<int32_t>(metrics.queued_messages));
}

void watch_network(OverlayState &overlay, const MorvekMetrics &metrics)
{
    auto last = std::exchange(overlay.last_congestion_count, metrics.congestion_events);
    if (last && *last != metrics.congestion_events)
        raise_warning(overlay.network_warning,
                      "You are having network performance issues.\n"
                      "Try lowering the host's bandwidth setting, use 5GHz wifi, or connect via wired ethernet.",
                      NETWORK_WARNING_MS);
}

// True when it was drawn.
bool overlay_warning_badge(WarningSlot &slot, uint32_t place)
{
    if (!slot.start || ms_since(slot.start) > slot.duration_ms)
        return false;

    slot.alpha += slot.pulse_direction * ALPHA_PER_SECOND * ImGui::GetIO().DeltaTime;
    slot.alpha = std::clamp(slot.alpha, FAINTEST_ALPHA, 255.f);
    if (slot.alpha == FAINTEST_ALPHA || slot.alpha == 255)
        slot.pulse_direction = slot.alpha == 255 ? -1 : 1;

    auto alpha = static_cast<uint32_t>(slot.alpha);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetCursorScreenPos({std::floor(0.06f * display.x) + place * px(40 + 15), std::floor(0.08f * display.y)});
    ui_custom_button(slot.icon,
                     {.font = Font::Icon24,
                      .text = with_alpha(slot.critical ? COLOR_ON_ERROR : COLOR_ON_WARNING, alpha),
                      .fill = with_alpha(slot.critical ? COLOR_ERROR : COLOR_WARNING, alpha),
                      .rounding = px(4)},
                     px(40, 40));

    // It stays for as long as it is being read.
    if (ImGui::IsItemHovered())
        slot.start = TSQ_GetTime();
    ui_tooltip(slot.text, true);
    return true;
}

} // namespace

void overlay_set_warning(UiState &state, OverlayWarning warning, std::string_view text, double duration_ms)
{
    OverlayState &overlay = state.overlay;
    WarningSlot &slot = warning == OverlayWarning::PrivacyMode ? overlay.privacy_warning : overlay.encoding_warning;
    if (text.empty())
        slot.start = 0;
    else
        raise_warning(slot, text, duration_ms);
}

void overlay_warnings(OverlayState &overlay, const UiContext &context, uint32_t first_place)
{
    const MorvekMetrics &metrics = context.client_status.self.video[context.window_index];
    watch_decoder(overlay, context, metrics);
    watch_network(overlay, metrics);

    uint32_t place = first_place;
    for (WarningSlot *slot :
         {&overlay.encoding_warning, &overlay.privacy_warning, &overlay.decoder_warning, &overlay.network_warning})
        place += overlay_warning_badge(*slot, place);
}
