// Draws in a real window from a thread of its own, as the client does. Every command on standard input is answered
// with "= " and numbers; "-" stands for no file.
//     gfx API VSYNC           attached, API
//     resize WIDTH HEIGHT
//     origin                  where the client area lies on the screen
//     quad FILE DESC...       the members of TSQ_RenderDesc in order, without the view's size
//     texture ID FILE W H     present
//     has ID                  present
//     ui CLEAR COUNT RECT...  each: left, top, right, bottom, the same of its clip, colour, texture
//     present
//     count CALL, force CALL RESULT, windows VERSION, surface OFFER    see the stand-in graphics_faults

#include "tesqua/app.h"
#include "tesqua/gfx.h"
#include "tesqua/thread.h"
#include "tesqua/win32.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>

namespace {

using Answer = std::vector<int64_t>;

TSQ_App *app;
TSQ_Window window;
std::atomic<bool> running = true;

template <typename T>
T argument()
{
    T value{};
    std::cin >> value;
    return value;
}

template <typename... Numbers>
void read_numbers(Numbers &...numbers)
{
    ((numbers = static_cast<Numbers>(argument<std::conditional_t<std::is_same_v<Numbers, float>, float, int64_t>>())),
     ...);
}

std::vector<char> file_argument()
{
    std::ifstream file{argument<std::string>(), std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

template <typename Function>
Function *standin(const char *name)
{
    Function *function = nullptr;
    resolve(GetModuleHandleW(L"graphics_faults.dll"), name, function);
    return function;
}

Answer gfx()
{
    TSQ_GFX api;
    bool vsync;
    read_numbers(api, vsync);
    return {TSQ_WindowSetGFX(app, window, api, vsync), TSQ_WindowGetGFX(app, window)};
}

Answer resize()
{
    RECT rect = {};
    read_numbers(rect.right, rect.bottom);
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(TSQ_WindowGetNative(app, window), nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    return {};
}

Answer origin()
{
    POINT point = {};
    ClientToScreen(TSQ_WindowGetNative(app, window), &point);
    return {point.x, point.y};
}

Answer quad()
{
    const std::vector<char> image = file_argument();
    TSQ_RenderDesc d = {};
    read_numbers(d.format, d.rotation, d.chroma, d.filter, d.effects[0], d.effects[1], d.levels[0], d.levels[1],
                 d.full_range, d.low_ten_bits, d.layer, d.pitch, d.rows, d.crop_width, d.crop_height, d.aspect_ratio,
                 d.scale);
    TSQ_WindowDrawQuad(app, window, image.data(), &d);
    return {};
}

Answer texture()
{
    const auto id = argument<uint32_t>();
    const std::vector<char> pixels = file_argument();
    uint32_t width, height;
    read_numbers(width, height);
    return {TSQ_WindowSetUITexture(app, window, id, pixels.data(), width, height)};
}

struct List {
    std::vector<TSQ_DrawCmd> commands;
    std::vector<TSQ_UIVertex> vertices;
    std::vector<uint16_t> indices;
};

void read_rectangle(List &list)
{
    float left, top, right, bottom;
    uint32_t color;
    TSQ_DrawCmd command = {.element_count = 6,
                           .index_offset = static_cast<uint32_t>(list.indices.size()),
                           .vertex_offset = static_cast<uint32_t>(list.vertices.size())};
    TSQ_ClipRect &clip = command.clip;
    read_numbers(left, top, right, bottom, clip.left, clip.top, clip.right, clip.bottom, color, command.texture_id);

    list.commands.push_back(command);
    list.indices.insert(list.indices.end(), {0, 1, 2, 2, 3, 0});
    list.vertices.insert(list.vertices.end(), {{left, top, 0, 0, color},
                                               {right, top, 1, 0, color},
                                               {right, bottom, 1, 1, color},
                                               {left, bottom, 0, 1, color}});
}

// Two rectangles go in each list, so that both the offsets within a list and those between lists matter.
Answer ui()
{
    TSQ_DrawData data = {.display_width = 1, .display_height = 1};
    size_t count;
    read_numbers(data.clear, count);
    std::vector<List> lists(count / 2 + 1);
    for (size_t i = 0; i < count; i++)
        read_rectangle(lists[i / 2]);

    std::vector<TSQ_DrawList> views;
    for (List &list : lists) {
        views.push_back({.commands = list.commands.data(),
                         .vertices = list.vertices.data(),
                         .indices = list.indices.data(),
                         .command_count = static_cast<uint32_t>(list.commands.size()),
                         .vertex_count = static_cast<uint32_t>(list.vertices.size()),
                         .index_count = static_cast<uint32_t>(list.indices.size())});
        data.vertex_total += views.back().vertex_count;
        data.index_total += views.back().index_count;
    }
    data.lists = views.data();
    data.list_count = static_cast<uint32_t>(views.size());
    TSQ_WindowDrawUI(app, window, &data);
    return {};
}

Answer present()
{
    TSQ_WindowPresent(app, window);
    return {};
}

Answer has()
{
    return {TSQ_WindowHasUITexture(app, window, argument<uint32_t>())};
}

Answer count()
{
    return {standin<int32_t(const char *)>("graphics_count")(argument<std::string>().c_str())};
}

Answer force()
{
    const auto name = argument<std::string>();
    standin<void(const char *, int32_t)>("graphics_force")(name.c_str(), static_cast<int32_t>(argument<int64_t>()));
    return {};
}

Answer windows()
{
    standin<void(int32_t)>("graphics_windows")(static_cast<int32_t>(argument<int64_t>()));
    return {};
}

Answer surface()
{
    standin<void(int32_t)>("graphics_surface")(static_cast<int32_t>(argument<int64_t>()));
    return {};
}

void serve()
{
    const std::map<std::string, Answer (*)()> commands = {
        {"gfx", gfx},         {"resize", resize}, {"origin", origin},   {"quad", quad},
        {"texture", texture}, {"has", has},       {"ui", ui},           {"present", present},
        {"count", count},     {"force", force},   {"windows", windows}, {"surface", surface},
    };
    for (std::string name; std::cin >> name;) {
        std::string line = "=";
        for (const int64_t number : commands.at(name)())
            line.append(" ").append(std::to_string(number));
        std::cout << line << std::endl;
    }
    TSQ_WindowSetGFX(app, window, TSQ_GFX_NONE, false);
    running = false;
}

} // namespace

int main()
{
    const Unique<TSQ_App *, TSQ_AppDestroy> owner{
        TSQ_AppCreate(0, [](void *) { return running.load(); }, [](const TSQ_Event *, void *) {}, nullptr)};
    app = owner;
    const TSQ_Frame frame = {.width = 320, .height = 180, .x = 100, .y = 100};
    window = TSQ_WindowCreate(app, "Canvas", &frame, 0);
    TSQ_AppSetTimeout(app, 10);
    TSQ_SetLogFunc([](const char *message, void *) { std::cout << "log " << message << std::endl; }, nullptr);

    const Thread drawing{serve};
    TSQ_AppRun(app);
    return 0;
}
