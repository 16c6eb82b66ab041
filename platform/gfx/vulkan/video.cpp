// The Vulkan video renderer.
#include "gfx/video.h"

#include "embedded/gfx_shaders.h"
#include "gfx/vulkan/program.h"

#include <memory>

namespace {

// Vulkan's y points down.
constexpr VideoVertex QUAD_VERTICES[] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
constexpr uint16_t QUAD_INDICES[] = {0, 1, 2, 2, 3, 0};

constexpr VkVertexInputAttributeDescription ATTRIBUTES[] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(VideoVertex, x)},
    {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(VideoVertex, u)},
};

constexpr VkDescriptorType BINDINGS[] = {
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
};
constexpr uint32_t CONSTANTS_BINDING = VIDEO_MAX_PLANES;

struct Renderer : GfxRenderer {
    TSQ_RenderDesc shown = {};
    std::array<VulkanTexture, VIDEO_MAX_PLANES> planes;
    VideoConstants constants = {};

    VulkanProgram program;
    VulkanSampler linear_sampler;
    VulkanSampler nearest_sampler;
    VulkanBuffer vertices;
    VulkanBuffer indices;
    VulkanBuffer uniforms;
    VkDescriptorSet set = VK_NULL_HANDLE;

    // The sampler with which the set names the planes; null when it does not name the present ones.
    VkSampler set_sampler = VK_NULL_HANDLE;
};

void bind_uniforms(const Renderer &renderer, const VulkanDevice &vk)
{
    const VkDescriptorBufferInfo buffer = {renderer.uniforms.handle, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet write = {
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .dstSet = renderer.set,
        .dstBinding = CONSTANTS_BINDING,
        .descriptorCount = 1,
        .descriptorType = BINDINGS[CONSTANTS_BINDING],
        .pBufferInfo = &buffer,
    };
    vk.vkUpdateDescriptorSets(vk.device, 1, &write, 0, nullptr);
}

GfxRenderer *tsq_vk_create(GfxDevice device, uint8_t layer)
{
    const VulkanDevice &vk = *static_cast<const VulkanDevice *>(device);
    const VulkanProgramDesc program = {
        .vertex_shader = VIDEO_VERT,
        .fragment_shader = VIDEO_FRAG,
        .vertex_stride = sizeof(VideoVertex),
        .attributes = ATTRIBUTES,
        .bindings = BINDINGS,
        .max_sets = 1,
        .culling = VK_CULL_MODE_BACK_BIT,
        .blend = layer != 0,
    };
    constexpr VkSamplerAddressMode CLAMP = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;

    auto renderer = std::make_unique<Renderer>();
    if (!vulkan_program_create(renderer->program, vk, program) ||
        !vulkan_sampler_create(renderer->linear_sampler, vk, VK_FILTER_LINEAR, CLAMP) ||
        !vulkan_sampler_create(renderer->nearest_sampler, vk, VK_FILTER_NEAREST, CLAMP) ||
        !vulkan_buffer_create(renderer->vertices, vk, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, sizeof QUAD_VERTICES,
                              QUAD_VERTICES) ||
        !vulkan_buffer_create(renderer->indices, vk, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, sizeof QUAD_INDICES,
                              QUAD_INDICES) ||
        !vulkan_buffer_create(renderer->uniforms, vk, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(VideoConstants)))
        return nullptr;

    renderer->set = vulkan_set_allocate(renderer->program, vk);
    if (!renderer->set)
        return nullptr;
    bind_uniforms(*renderer, vk);
    return renderer.release();
}

bool refresh_set(Renderer &renderer, const VulkanDevice &vk, const VideoConstants &constants, TSQ_Filter filter)
{
    if (constants != renderer.constants) {
        if (!vulkan_write(vk, renderer.uniforms,
                          [&](void *memory) { std::memcpy(memory, &constants, sizeof constants); }))
            return false;
        renderer.constants = constants;
    }

    const VkSampler sampler = filter == TSQ_FILTER_NEAREST ? renderer.nearest_sampler : renderer.linear_sampler;
    if (std::exchange(renderer.set_sampler, sampler) != sampler) {
        // Every binding must name an image, even one that the shader will not read.
        for (uint32_t i = 0; i < VIDEO_MAX_PLANES; i++)
            vulkan_set_texture(vk, renderer.set, i, sampler, renderer.planes[renderer.planes[i].image ? i : 0].view);
    }
    return true;
}

void tsq_vk_clear(GfxRenderer *renderer, GfxDevice device, GfxDeviceContext commands, GfxSize size,
                  const GfxColor &color, GfxSurface surface)
{
    const VulkanPassScope pass{*static_cast<const VulkanDevice *>(device),
                               static_cast<VkCommandBuffer>(commands),
                               static_cast<Renderer *>(renderer)->program.clearing_pass,
                               surface,
                               size,
                               color};
}

bool tsq_vk_render(GfxRenderer *opaque, GfxDevice device, GfxDeviceContext device_context, const void *image,
                   const TSQ_RenderDesc &desc, GfxSurface surface)
{
    Renderer &renderer = *static_cast<Renderer *>(opaque);
    const VulkanDevice &vk = *static_cast<const VulkanDevice *>(device);
    const auto commands = static_cast<VkCommandBuffer>(device_context);

    const bool uploaded = video_upload(
        renderer.shown, renderer.planes, image, desc,
        [](const VulkanTexture &plane, const Pixels &pixels) { return plane.image && plane.shape == pixels.shape; },
        [&](VulkanTexture &plane, const TextureShape &shape) { return vulkan_texture_create(plane, vk, shape); },
        [&](const VulkanTexture &plane, const Pixels &pixels) {
            if (!vulkan_texture_stage(plane, vk, pixels))
                return false;
            vulkan_texture_upload(plane, vk, commands);
            return true;
        },
        [&](size_t) { renderer.set_sampler = VK_NULL_HANDLE; });
    if (renderer.shown.format == TSQ_COLOR_FORMAT_NONE) {
        if (desc.layer == 0)
            tsq_vk_clear(&renderer, device, device_context, {desc.view_width, desc.view_height}, GFX_BLACK, surface);
        return uploaded;
    }

    const TSQ_RenderDesc drawn = video_shown(renderer.shown, desc);
    const VideoViewport place = video_viewport(drawn);
    if (!refresh_set(renderer, vk, video_constants(drawn, place), desc.filter))
        return false;

    const VulkanProgram &program = renderer.program;
    const VulkanPassScope pass{vk,
                               commands,
                               desc.layer == 0 ? program.clearing_pass : program.loading_pass,
                               surface,
                               {desc.view_width, desc.view_height}};
    if (place.width > 0 && place.height > 0) {
        const VkRect2D scissor = {.extent = {desc.view_width, desc.view_height}};
        vulkan_program_bind(program, vk, commands, {place.x, place.y, place.width, place.height, 0, 1},
                            renderer.vertices, renderer.indices);
        vk.vkCmdSetScissor(commands, 0, 1, &scissor);
        vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, program.layout, 0, 1, &renderer.set, 0,
                                   nullptr);
        vk.vkCmdDrawIndexed(commands, std::size(QUAD_INDICES), 1, 0, 0, 0);
    }
    return uploaded;
}

} // namespace

const GfxRendererOps VULKAN_RENDERER_OPS = {
    .create = tsq_vk_create,
    .destroy = gfx_destroy<Renderer>,
    .render = tsq_vk_render,
    .clear = tsq_vk_clear,
};
