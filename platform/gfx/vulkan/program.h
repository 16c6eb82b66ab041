// Vulkan render passes, pipelines and descriptor sets, as the two renderers need them.
#pragma once

#include "gfx/vulkan/resources.h"

#include <span>

inline constexpr VkFormat VULKAN_SURFACE_FORMAT = VK_FORMAT_B8G8R8A8_UNORM;

// The state of a frame's image from its acquisition until it is presented.
inline constexpr VulkanUse VULKAN_DRAWN_TO = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};

// All passes made here are compatible with each other, and so with every framebuffer and pipeline.
bool vulkan_pass_create(VulkanRenderPass &pass, const VulkanDevice &vk, VkAttachmentLoadOp load);

// Draws over a surface, or over a colour that replaces it, for as long as it lives.
class VulkanPassScope {
public:
    VulkanPassScope(const VulkanDevice &vk, VkCommandBuffer commands, VkRenderPass pass, GfxSurface surface,
                    GfxSize size, const GfxColor &clear_color = GFX_BLACK);
    VulkanPassScope(const VulkanPassScope &) = delete;
    VulkanPassScope &operator=(const VulkanPassScope &) = delete;
    ~VulkanPassScope() { vk_.vkCmdEndRenderPass(commands_); }

private:
    const VulkanDevice &vk_;
    VkCommandBuffer commands_;
};

struct VulkanProgramDesc {
    std::span<const uint8_t> vertex_shader;
    std::span<const uint8_t> fragment_shader;
    uint32_t vertex_stride;
    std::span<const VkVertexInputAttributeDescription> attributes;
    std::span<const VkDescriptorType> bindings; // Of the fragment stage, numbered from 0.
    uint32_t max_sets;
    uint32_t push_constant_bytes; // Of the vertex stage.
    VkCullModeFlags culling;
    bool blend;
};

// A pipeline with a dynamic viewport and scissor, and all that it takes to draw with it.
struct VulkanProgram {
    VulkanRenderPass loading_pass;
    VulkanRenderPass clearing_pass;
    VulkanSetLayout set_layout;
    VulkanDescriptorPool pool;
    VulkanPipelineLayout layout;
    VulkanPipeline pipeline;
};

bool vulkan_program_create(VulkanProgram &program, const VulkanDevice &vk, const VulkanProgramDesc &desc);

// Indices are 16 bits wide.
void vulkan_program_bind(const VulkanProgram &program, const VulkanDevice &vk, VkCommandBuffer commands,
                         const VkViewport &viewport, const VulkanBuffer &vertices, const VulkanBuffer &indices);

// Null when the pool is used up. A set goes with the pool unless it is freed before.
VkDescriptorSet vulkan_set_allocate(const VulkanProgram &program, const VulkanDevice &vk);

void vulkan_set_texture(const VulkanDevice &vk, VkDescriptorSet set, uint32_t binding, VkSampler sampler,
                        VkImageView view);
