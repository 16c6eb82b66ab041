// The bar that describes the window's stream and shows its latencies and bit rate.
#include "app/component/kit/layout.h"
#include "app/component/overlay/menu.h"
#include "tesqua/text.h"

#include <array>
#include <cmath>

namespace {

struct Figure {
    const char *label;
    std::string value;

    float width() const { return ui_text_size(label, Font::Regular16).x + ui_text_size(value, Font::Bold16).x; }
};

using Figures = std::array<Figure, 4>;

Figure figure(const char *label, float value, const char *unit)
{
    return {label, value > 0.01f ? format_text(" %.2f%s", value, unit) : " N/A"};
}

Figures figures_of(const MorvekMetrics &metrics)
{
    return {figure("Decode", metrics.decode_latency, "ms"), figure("Encode", metrics.encode_latency, "ms"),
            figure("Network", metrics.network_latency, "ms"), figure("Bitrate", metrics.bitrate, "Mbps")};
}

std::string describe(const ClientStreamInfo &stream)
{
    return format_text("%s %s %ux%u %s%s%s", stream.decoder, stream.h265 ? "H.265" : "H.264", stream.width,
                       stream.height, stream.yuv444 ? "4:4:4" : "4:2:0", stream.full_range ? " Full Range" : "",
                       stream.ten_bit ? " 10-bit" : "");
}

float total_width(const Figures &figures, float gap)
{
    float width = -gap;
    for (const Figure &figure : figures)
        width += figure.width() + gap;
    return width;
}

void draw_figures(const Figures &figures, ImVec2 at, float gap)
{
    for (const Figure &figure : figures) {
        ui_draw_text(at, figure.label, Font::Regular16, COLOR_TEXT);
        ui_draw_text({at.x + ui_text_size(figure.label, Font::Regular16).x, at.y}, figure.value, Font::Bold16,
                     COLOR_TEXT);
        at.x += figure.width() + gap;
    }
}

} // namespace

float overlay_stats_height()
{
    return px(ui_compact() ? 36 : 32);
}

void overlay_stats_bar(const UiContext &context)
{
    const float bar_width = ImGui::GetIO().DisplaySize.x;
    const float height = overlay_stats_height();
    ImGui::SetCursorScreenPos({0, 0});
    const ChildFrame bar = ui_child_frame("statistics", {.color = COLOR_SHADE, .size = {bar_width, height}});
    ImDrawList &canvas = *ImGui::GetWindowDrawList();

    const Figures figures = figures_of(context.client_status.self.video[context.window_index]);
    const std::string description = describe(context.client_status.streams[context.window_index]);
    const float gap = std::round(bar_width * 0.02f);
    const float figures_width = total_width(figures, gap);
    const ImVec2 text = ui_text_size(description, Font::Regular16);
    const auto centred = [](float length, float within) { return std::round((within - length) / 2); };

    if (ui_compact()) {
        const float middle = std::round(height / 2);
        draw_figures(figures, {centred(figures_width, bar_width), px(1)}, gap);
        canvas.AddLine({0, middle}, {bar_width, middle}, COLOR_RULE);
        ui_draw_text({centred(text.x, bar_width), middle + px(1)}, description, Font::Regular16, COLOR_TEXT);
        return;
    }

    const float dot = px(4);
    const ImVec2 start{centred(figures_width + gap + dot + gap + text.x, bar_width), centred(text.y, height)};
    const ImVec2 dot_at{start.x + figures_width + gap, centred(dot, height)};
    draw_figures(figures, start, gap);
    canvas.AddCircleFilled({dot_at.x + dot / 2, dot_at.y + dot / 2}, dot / 2, COLOR_TEXT_DIM);
    ui_draw_text({dot_at.x + dot + gap, start.y}, description, Font::Regular16, COLOR_TEXT);
}
