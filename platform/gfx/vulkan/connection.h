// The way from a window to a Vulkan queue that can draw in it: instance, surface, device and queue.
#pragma once

#include "gfx/vulkan/device.h"

struct VulkanConnection {
    VulkanDevice vk;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;

    ~VulkanConnection();
};

// Takes the first device that will do. A connection that failed is only good for being destroyed.
bool vulkan_connect(VulkanConnection &connection, HWND window);
