// Vulkan buffers and textures, each with memory of its own.
#pragma once

#include "gfx/pixels.h"
#include "gfx/vulkan/device.h"

// A buffer that the processor writes and the device reads.
struct VulkanBuffer {
    VulkanMemory memory;
    VulkanBufferHandle handle;
    size_t size = 0;
};

// Filled with `data` unless that is null. On failure `buffer` is left empty.
bool vulkan_buffer_create(VulkanBuffer &buffer, const VulkanDevice &vk, VkBufferUsageFlags usage, size_t size,
                          const void *data = nullptr);

// Lets `fill(memory)` write to the buffer.
template <typename Fill>
bool vulkan_write(const VulkanDevice &vk, const VulkanBuffer &buffer, Fill fill)
{
    void *memory = nullptr;
    if (vk.vkMapMemory(vk.device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &memory) != VK_SUCCESS)
        return false;
    fill(memory);

    const VkMappedMemoryRange range = {
        .sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE,
        .memory = buffer.memory,
        .size = VK_WHOLE_SIZE,
    };
    const VkResult result = vk.vkFlushMappedMemoryRanges(vk.device, 1, &range);
    vk.vkUnmapMemory(vk.device, buffer.memory);
    return result == VK_SUCCESS;
}

bool vulkan_view_create(VulkanImageView &view, const VulkanDevice &vk, VkImage image, VkFormat format);

// How an image is used on one side of a barrier.
struct VulkanUse {
    VkImageLayout layout;
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

void vulkan_transition(const VulkanDevice &vk, VkCommandBuffer commands, VkImage image, const VulkanUse &before,
                       const VulkanUse &after);

// A sampled image and the buffer through which it is filled.
struct VulkanTexture {
    VulkanBuffer staging;
    VulkanMemory memory;
    VulkanImage image;
    VulkanImageView view;
    TextureShape shape;
};

// On failure `texture` is left empty.
bool vulkan_texture_create(VulkanTexture &texture, const VulkanDevice &vk, const TextureShape &shape);

// Puts pixels into the staging buffer, from where the commands of vulkan_texture_upload take them. Those cannot be
// recorded inside a render pass.
bool vulkan_texture_stage(const VulkanTexture &texture, const VulkanDevice &vk, const Pixels &pixels);
void vulkan_texture_upload(const VulkanTexture &texture, const VulkanDevice &vk, VkCommandBuffer commands);

bool vulkan_sampler_create(VulkanSampler &sampler, const VulkanDevice &vk, VkFilter filter,
                           VkSamplerAddressMode addressing);
