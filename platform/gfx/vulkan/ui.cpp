// The Vulkan UI renderer.
#include "gfx/ui.h"

#include "embedded/gfx_shaders.h"
#include "gfx/vulkan/program.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t MAX_TEXTURES = 1024;

constexpr VkVertexInputAttributeDescription ATTRIBUTES[] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(TSQ_UIVertex, x)},
    {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(TSQ_UIVertex, u)},
    {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(TSQ_UIVertex, color)},
};

constexpr VkDescriptorType BINDINGS[] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};

// The push constants of shaders/ui.vert.
struct Transform {
    float scale[2];
    float translate[2];
};

// Textures are made between frames too, when no commands can be recorded; the first draw uploads them.
struct Texture : GfxTexture {
    const VulkanDevice *vk = nullptr;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VulkanTexture image;
    bool uploaded = false;

    ~Texture()
    {
        if (set)
            vk->vkFreeDescriptorSets(vk->device, pool, 1, &set);
    }
};

struct UI : GfxUI {
    VulkanProgram program;
    VulkanSampler sampler;
    VulkanBuffer vertices;
    VulkanBuffer indices;
    std::unique_ptr<Texture> blank;

    Texture &texture_of(const UIDraw &draw) const
    {
        return draw.texture ? *static_cast<Texture *>(draw.texture) : *blank;
    }
};

GfxUI *tsq_vk_ui_create(GfxDevice device)
{
    const VulkanDevice &vk = *static_cast<const VulkanDevice *>(device);
    const VulkanProgramDesc program = {
        .vertex_shader = UI_VERT,
        .fragment_shader = UI_FRAG,
        .vertex_stride = sizeof(TSQ_UIVertex),
        .attributes = ATTRIBUTES,
        .bindings = BINDINGS,
        .max_sets = MAX_TEXTURES,
        .push_constant_bytes = sizeof(Transform),
        .culling = VK_CULL_MODE_NONE,
        .blend = true,
    };
    auto ui = std::make_unique<UI>();
    if (!vulkan_program_create(ui->program, vk, program) ||
        !vulkan_sampler_create(ui->sampler, vk, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT))
        return nullptr;

    ui->blank.reset(static_cast<Texture *>(ui_create_blank_texture(VULKAN_UI_OPS, ui.get(), device)));
    return ui->blank ? ui.release() : nullptr;
}

bool resize_buffer(VulkanBuffer &buffer, const VulkanDevice &vk, size_t needed, size_t spare, size_t element_size,
                   VkBufferUsageFlags usage)
{
    return buffer.size >= needed * element_size ||
           vulkan_buffer_create(buffer, vk, usage, (needed + spare) * element_size);
}

bool upload(UI &ui, const VulkanDevice &vk, VkCommandBuffer commands, const TSQ_DrawData &data,
            const GfxTextureTable &textures)
{
    if (!resize_buffer(ui.vertices, vk, data.vertex_total, UI_SPARE_VERTICES, sizeof(TSQ_UIVertex),
                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !resize_buffer(ui.indices, vk, data.index_total, UI_SPARE_INDICES, sizeof(uint16_t),
                       VK_BUFFER_USAGE_INDEX_BUFFER_BIT) ||
        !vulkan_write(vk, ui.vertices, [&](void *memory) { ui_copy_vertices(data, memory); }) ||
        !vulkan_write(vk, ui.indices, [&](void *memory) { ui_copy_indices(data, memory); }))
        return false;

    ui_for_each_draw(data, textures, [&](const UIDraw &draw) {
        Texture &texture = ui.texture_of(draw);
        if (!std::exchange(texture.uploaded, true))
            vulkan_texture_upload(texture.image, vk, commands);
    });
    return true;
}

// One axis of a scissor rectangle, as offset and extent. Vulkan accepts none that starts outside the target.
std::pair<int32_t, uint32_t> scissor_axis(float from, float to, float limit)
{
    const float start = std::clamp(std::rint(from), 0.0f, limit);
    const float end = std::clamp(std::rint(from) + std::rint(to - from), start, limit);
    return {static_cast<int32_t>(start), static_cast<uint32_t>(end - start)};
}

void draw_lists(const UI &ui, const VulkanDevice &vk, VkCommandBuffer commands, const TSQ_DrawData &data,
                const GfxTextureTable &textures)
{
    const float width = data.display_width;
    const float height = data.display_height;
    const Transform transform = {{2 / width, 2 / height}, {-1, -1}};
    vulkan_program_bind(ui.program, vk, commands, {0, 0, width, height, 0, 1}, ui.vertices, ui.indices);
    vk.vkCmdPushConstants(commands, ui.program.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, &transform);

    VkDescriptorSet bound = VK_NULL_HANDLE;
    ui_for_each_draw(data, textures, [&](const UIDraw &draw) {
        const VkDescriptorSet set = ui.texture_of(draw).set;
        if (std::exchange(bound, set) != set)
            vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.program.layout, 0, 1, &set, 0,
                                       nullptr);

        const auto [x, across] = scissor_axis(draw.clip.left, draw.clip.right, width);
        const auto [y, down] = scissor_axis(draw.clip.top, draw.clip.bottom, height);
        const VkRect2D scissor = {{x, y}, {across, down}};
        vk.vkCmdSetScissor(commands, 0, 1, &scissor);
        vk.vkCmdDrawIndexed(commands, draw.index_count, 1, draw.first_index, draw.base_vertex, 0);
    });
}

bool tsq_vk_ui_render(GfxUI *opaque, GfxDevice device, GfxDeviceContext device_context, const TSQ_DrawData &data,
                      const GfxTextureTable &textures, GfxSurface surface)
{
    UI &ui = *static_cast<UI *>(opaque);
    const VulkanDevice &vk = *static_cast<const VulkanDevice *>(device);
    const auto commands = static_cast<VkCommandBuffer>(device_context);
    if (!ui_is_drawable(data) || (ui_has_geometry(data) && !upload(ui, vk, commands, data, textures)))
        return false;

    const GfxSize size = {static_cast<uint32_t>(data.display_width), static_cast<uint32_t>(data.display_height)};
    const VulkanPassScope pass{vk, commands, data.clear ? ui.program.clearing_pass : ui.program.loading_pass, surface,
                               size};
    if (ui_has_geometry(data))
        draw_lists(ui, vk, commands, data, textures);
    return true;
}

GfxTexture *tsq_vk_ui_create_texture(GfxUI *opaque, GfxDevice device, const void *rgba, GfxSize size)
{
    const UI &ui = *static_cast<UI *>(opaque);
    const VulkanDevice &vk = *static_cast<const VulkanDevice *>(device);
    const Pixels pixels = rgba_pixels(rgba, size);

    auto texture = std::make_unique<Texture>();
    texture->vk = &vk;
    texture->pool = ui.program.pool;
    texture->set = vulkan_set_allocate(ui.program, vk);
    if (!texture->set || !vulkan_texture_create(texture->image, vk, pixels.shape) ||
        !vulkan_texture_stage(texture->image, vk, pixels))
        return nullptr;

    vulkan_set_texture(vk, texture->set, 0, ui.sampler, texture->image.view);
    return texture.release();
}

} // namespace

const GfxUIOps VULKAN_UI_OPS = {
    .create = tsq_vk_ui_create,
    .destroy = gfx_destroy<UI>,
    .render = tsq_vk_ui_render,
    .create_texture = tsq_vk_ui_create_texture,
    .destroy_texture = gfx_destroy<Texture>,
};
