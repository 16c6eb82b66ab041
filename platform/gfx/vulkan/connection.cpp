#include "gfx/vulkan/connection.h"

#include <iterator>

namespace {

constexpr uint32_t MAX_DEVICES = 32;
constexpr uint32_t MAX_QUEUE_FAMILIES = 32;

bool create_surface(VulkanConnection &connection, HWND window)
{
    constexpr const char *EXTENSIONS[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
    const VkInstanceCreateInfo instance_info = {
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .enabledExtensionCount = std::size(EXTENSIONS),
        .ppEnabledExtensionNames = EXTENSIONS,
    };
    VkInstance instance;
    if (connection.vk.vkCreateInstance(&instance_info, nullptr, &instance) != VK_SUCCESS)
        return false;
    connection.instance = instance;

    const VkWin32SurfaceCreateInfoKHR surface_info = {
        .sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR,
        .hinstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)),
        .hwnd = window,
    };
    VkSurfaceKHR surface;
    if (connection.vk.vkCreateWin32SurfaceKHR(instance, &surface_info, nullptr, &surface) != VK_SUCCESS)
        return false;
    connection.surface = surface;
    return true;
}

bool choose_queue_family(VulkanConnection &connection, VkPhysicalDevice device)
{
    const VulkanDevice &vk = connection.vk;
    VkQueueFamilyProperties families[MAX_QUEUE_FAMILIES];
    uint32_t count = MAX_QUEUE_FAMILIES;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families);

    for (uint32_t family = 0; family < count; family++) {
        VkBool32 presents = VK_FALSE;
        if (vk.vkGetPhysicalDeviceSurfaceSupportKHR(device, family, connection.surface, &presents) == VK_SUCCESS &&
            presents && (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
            connection.physical_device = device;
            connection.queue_family = family;
            return true;
        }
    }
    return false;
}

bool choose_device(VulkanConnection &connection)
{
    VkPhysicalDevice devices[MAX_DEVICES];
    uint32_t count = MAX_DEVICES;
    if (connection.vk.vkEnumeratePhysicalDevices(connection.instance, &count, devices) < VK_SUCCESS)
        return false;

    for (uint32_t i = 0; i < count; i++)
        if (choose_queue_family(connection, devices[i]))
            return true;
    return false;
}

bool create_device(VulkanConnection &connection)
{
    constexpr const char *EXTENSIONS[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    constexpr float PRIORITY = 1;
    const VkDeviceQueueCreateInfo queue = {
        .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
        .queueFamilyIndex = connection.queue_family,
        .queueCount = 1,
        .pQueuePriorities = &PRIORITY,
    };
    const VkDeviceCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
        .queueCreateInfoCount = 1,
        .pQueueCreateInfos = &queue,
        .enabledExtensionCount = std::size(EXTENSIONS),
        .ppEnabledExtensionNames = EXTENSIONS,
    };

    VulkanDevice &vk = connection.vk;
    VkDevice device;
    if (vk.vkCreateDevice(connection.physical_device, &info, nullptr, &device) != VK_SUCCESS)
        return false;

    vk.device = device;
    vk.vkGetPhysicalDeviceMemoryProperties(connection.physical_device, &vk.memory_properties);
    vk.vkGetDeviceQueue(device, connection.queue_family, 0, &connection.queue);
    return true;
}

} // namespace

VulkanConnection::~VulkanConnection()
{
    if (vk.device)
        vk.vkDestroyDevice(vk.device, nullptr);
    if (surface)
        vk.vkDestroySurfaceKHR(instance, surface, nullptr);
    if (instance)
        vk.vkDestroyInstance(instance, nullptr);
}

bool vulkan_connect(VulkanConnection &connection, HWND window)
{
    return vulkan_load(connection.vk) && create_surface(connection, window) && choose_device(connection) &&
           create_device(connection);
}
