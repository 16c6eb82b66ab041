// The Vulkan library is not linked. Each window's context loads it and lends its renderers this record: the entry
// points, and the device to call them with.
#pragma once

#include "tesqua/win32.h"

#include <windows.h>

#define VK_NO_PROTOTYPES
#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include <utility>

// clang-format off
#define VULKAN_ENTRY_POINTS(X) \
    X(vkGetInstanceProcAddr) X(vkCreateInstance) X(vkDestroyInstance) X(vkDestroySurfaceKHR) \
    X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkCreateDevice) X(vkDestroyDevice) \
    X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkCreateSwapchainKHR) \
    X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkCreateImageView) X(vkDestroyImageView) \
    X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateShaderModule) X(vkDestroyShaderModule) \
    X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateGraphicsPipelines) X(vkDestroyPipeline) \
    X(vkCreateFramebuffer) X(vkDestroyFramebuffer) X(vkCreateCommandPool) X(vkDestroyCommandPool) \
    X(vkAllocateCommandBuffers) X(vkBeginCommandBuffer) X(vkResetCommandBuffer) X(vkCmdBeginRenderPass) \
    X(vkCmdBindPipeline) X(vkCmdPushConstants) X(vkCmdEndRenderPass) X(vkEndCommandBuffer) X(vkGetDeviceQueue) \
    X(vkAcquireNextImageKHR) X(vkQueueSubmit) X(vkQueueWaitIdle) X(vkQueuePresentKHR) X(vkCreateBuffer) \
    X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkGetPhysicalDeviceMemoryProperties) X(vkAllocateMemory) \
    X(vkFreeMemory) X(vkBindBufferMemory) X(vkMapMemory) X(vkUnmapMemory) X(vkCmdBindVertexBuffers) \
    X(vkCmdCopyBuffer) X(vkFreeCommandBuffers) X(vkCmdBindIndexBuffer) X(vkCmdDrawIndexed) X(vkCreateImage) \
    X(vkDestroyImage) X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool) \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCmdBindDescriptorSets) \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCmdPipelineBarrier) X(vkCmdCopyBufferToImage) \
    X(vkCreateSampler) X(vkDestroySampler) X(vkFreeDescriptorSets) X(vkFlushMappedMemoryRanges) X(vkCmdSetViewport) \
    X(vkCmdSetScissor) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateWin32SurfaceKHR) \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)
// clang-format on

struct VulkanDevice {
    UniqueModule library;
#define VULKAN_DECLARE(name) PFN_##name name = nullptr;
    VULKAN_ENTRY_POINTS(VULKAN_DECLARE)
#undef VULKAN_DECLARE

    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_properties = {};
};

// False when the library or one of the entry points is missing.
bool vulkan_load(VulkanDevice &vk);

// Owns an object of a device, which must outlive it.
template <typename Handle, auto Destroy>
class VulkanObject {
public:
    VulkanObject() = default;
    VulkanObject(VulkanObject &&other) noexcept { *this = std::move(other); }
    VulkanObject &operator=(VulkanObject &&other) noexcept
    {
        std::swap(vk_, other.vk_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~VulkanObject()
    {
        if (handle_)
            (vk_->*Destroy)(vk_->device, handle_, nullptr);
    }

    operator Handle() const { return handle_; }
    const Handle *address() const { return &handle_; }

    // Replaces the object with the one that `function`, of the form of vkCreateBuffer, makes of `info`.
    template <typename Create, typename Info>
    bool create(const VulkanDevice &vk, Create function, const Info &info)
    {
        *this = {};
        Handle handle = VK_NULL_HANDLE;
        if (function(vk.device, &info, nullptr, &handle) != VK_SUCCESS)
            return false;
        vk_ = &vk;
        handle_ = handle;
        return true;
    }

private:
    const VulkanDevice *vk_ = nullptr;
    Handle handle_ = VK_NULL_HANDLE;
};

using VulkanBufferHandle = VulkanObject<VkBuffer, &VulkanDevice::vkDestroyBuffer>;
using VulkanCommandPool = VulkanObject<VkCommandPool, &VulkanDevice::vkDestroyCommandPool>;
using VulkanDescriptorPool = VulkanObject<VkDescriptorPool, &VulkanDevice::vkDestroyDescriptorPool>;
using VulkanFramebuffer = VulkanObject<VkFramebuffer, &VulkanDevice::vkDestroyFramebuffer>;
using VulkanImage = VulkanObject<VkImage, &VulkanDevice::vkDestroyImage>;
using VulkanImageView = VulkanObject<VkImageView, &VulkanDevice::vkDestroyImageView>;
using VulkanMemory = VulkanObject<VkDeviceMemory, &VulkanDevice::vkFreeMemory>;
using VulkanPipeline = VulkanObject<VkPipeline, &VulkanDevice::vkDestroyPipeline>;
using VulkanPipelineLayout = VulkanObject<VkPipelineLayout, &VulkanDevice::vkDestroyPipelineLayout>;
using VulkanRenderPass = VulkanObject<VkRenderPass, &VulkanDevice::vkDestroyRenderPass>;
using VulkanSampler = VulkanObject<VkSampler, &VulkanDevice::vkDestroySampler>;
using VulkanSemaphore = VulkanObject<VkSemaphore, &VulkanDevice::vkDestroySemaphore>;
using VulkanSetLayout = VulkanObject<VkDescriptorSetLayout, &VulkanDevice::vkDestroyDescriptorSetLayout>;
using VulkanShader = VulkanObject<VkShaderModule, &VulkanDevice::vkDestroyShaderModule>;
using VulkanSwapchain = VulkanObject<VkSwapchainKHR, &VulkanDevice::vkDestroySwapchainKHR>;
