#include "gfx/vulkan/resources.h"

namespace {

// Indexed by TexelFormat. Vulkan names the channels of its packed formats from the highest bits.
constexpr VkFormat FORMATS[] = {
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R5G6B5_UNORM_PACK16,
    VK_FORMAT_A1R5G5B5_UNORM_PACK16,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_R16G16B16A16_UNORM,
};

constexpr VkImageSubresourceRange WHOLE_IMAGE = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

bool allocate(VulkanMemory &memory, const VulkanDevice &vk, const VkMemoryRequirements &needs,
              VkMemoryPropertyFlags wanted)
{
    for (uint32_t type = 0; type < vk.memory_properties.memoryTypeCount; type++) {
        const VkMemoryAllocateInfo info = {
            .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
            .allocationSize = needs.size,
            .memoryTypeIndex = type,
        };
        const bool suitable = (needs.memoryTypeBits & (1u << type)) &&
                              (vk.memory_properties.memoryTypes[type].propertyFlags & wanted) == wanted;
        if (suitable && memory.create(vk, vk.vkAllocateMemory, info))
            return true;
    }
    return false;
}

} // namespace

bool vulkan_buffer_create(VulkanBuffer &buffer, const VulkanDevice &vk, VkBufferUsageFlags usage, size_t size,
                          const void *data)
{
    buffer = {};
    VulkanBuffer made = {.size = size};
    const VkBufferCreateInfo info = {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size, .usage = usage};
    if (!made.handle.create(vk, vk.vkCreateBuffer, info))
        return false;

    VkMemoryRequirements needs;
    vk.vkGetBufferMemoryRequirements(vk.device, made.handle, &needs);
    if (!allocate(made.memory, vk, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) ||
        vk.vkBindBufferMemory(vk.device, made.handle, made.memory, 0) != VK_SUCCESS ||
        (data && !vulkan_write(vk, made, [&](void *memory) { std::memcpy(memory, data, size); })))
        return false;

    buffer = std::move(made);
    return true;
}

bool vulkan_view_create(VulkanImageView &view, const VulkanDevice &vk, VkImage image, VkFormat format)
{
    const VkImageViewCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = image,
        .viewType = VK_IMAGE_VIEW_TYPE_2D,
        .format = format,
        .subresourceRange = WHOLE_IMAGE,
    };
    return view.create(vk, vk.vkCreateImageView, info);
}

void vulkan_transition(const VulkanDevice &vk, VkCommandBuffer commands, VkImage image, const VulkanUse &before,
                       const VulkanUse &after)
{
    const VkImageMemoryBarrier barrier = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
        .srcAccessMask = before.access,
        .dstAccessMask = after.access,
        .oldLayout = before.layout,
        .newLayout = after.layout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = WHOLE_IMAGE,
    };
    vk.vkCmdPipelineBarrier(commands, before.stage, after.stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

bool vulkan_texture_create(VulkanTexture &texture, const VulkanDevice &vk, const TextureShape &shape)
{
    texture = {};
    VulkanTexture made = {.shape = shape};
    const VkImageCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = FORMATS[static_cast<size_t>(shape.format)],
        .extent = {shape.size.width, shape.size.height, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
    };
    if (!shape.is_possible() || !made.image.create(vk, vk.vkCreateImage, info))
        return false;

    VkMemoryRequirements needs;
    vk.vkGetImageMemoryRequirements(vk.device, made.image, &needs);
    if (!allocate(made.memory, vk, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ||
        vk.vkBindImageMemory(vk.device, made.image, made.memory, 0) != VK_SUCCESS ||
        !vulkan_view_create(made.view, vk, made.image, info.format) ||
        !vulkan_buffer_create(made.staging, vk, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              shape.row_bytes() * shape.size.height))
        return false;

    texture = std::move(made);
    return true;
}

bool vulkan_texture_stage(const VulkanTexture &texture, const VulkanDevice &vk, const Pixels &pixels)
{
    return vulkan_write(vk, texture.staging, [&](void *memory) { pixels.copy_to(memory, texture.shape.row_bytes()); });
}

void vulkan_texture_upload(const VulkanTexture &texture, const VulkanDevice &vk, VkCommandBuffer commands)
{
    constexpr VulkanUse DISCARDED = {VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
    constexpr VulkanUse FILLED = {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_ACCESS_TRANSFER_WRITE_BIT};
    constexpr VulkanUse SAMPLED = {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                   VK_ACCESS_SHADER_READ_BIT};
    const VkBufferImageCopy region = {
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageExtent = {texture.shape.size.width, texture.shape.size.height, 1},
    };
    vulkan_transition(vk, commands, texture.image, DISCARDED, FILLED);
    vk.vkCmdCopyBufferToImage(commands, texture.staging.handle, texture.image, FILLED.layout, 1, &region);
    vulkan_transition(vk, commands, texture.image, FILLED, SAMPLED);
}

bool vulkan_sampler_create(VulkanSampler &sampler, const VulkanDevice &vk, VkFilter filter,
                           VkSamplerAddressMode addressing)
{
    const VkSamplerCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = filter,
        .minFilter = filter,
        .addressModeU = addressing,
        .addressModeV = addressing,
        .addressModeW = addressing,
    };
    return sampler.create(vk, vk.vkCreateSampler, info);
}
