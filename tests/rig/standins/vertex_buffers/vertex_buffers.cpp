// A Vulkan layer for the rig's software driver, which leaks when part of a buffer is bound for vertices: it wraps the
// buffer's memory in a new resource that nothing frees, one for each command buffer that does so. The translation of
// Direct3D 11 binds every vertex buffer that it placed inside a larger one by its size, so a program that draws with a
// vertex buffer would lose half a kilobyte a frame. Bound from the same offset to the end of the buffer, the same draws
// read the same vertices; only a fetch out of range could tell the two apart.
//
// Devices are kept by the dispatch table that they share with their command buffers, under one lock; the loader may
// call from any thread.
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Device {
    PFN_vkGetDeviceProcAddr next;
    PFN_vkDestroyDevice destroy;
    PFN_vkCmdBindVertexBuffers2 bind;
};

std::mutex lock;
std::unordered_map<void *, PFN_vkGetInstanceProcAddr> instances;
std::unordered_map<void *, Device> devices;

void *table_of(const void *handle)
{
    return *static_cast<void *const *>(handle);
}

template <typename Info>
Info *link_of(const void *chain, VkStructureType type)
{
    for (auto *info = static_cast<const VkBaseInStructure *>(chain); info; info = info->pNext)
        if (info->sType == type && reinterpret_cast<const Info *>(info)->function == VK_LAYER_LINK_INFO)
            return const_cast<Info *>(reinterpret_cast<const Info *>(info));
    return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL create_instance(const VkInstanceCreateInfo *info, const VkAllocationCallbacks *allocator,
                                               VkInstance *instance)
{
    auto *link = link_of<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
    if (!link)
        return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    const VkResult result = create(info, allocator, instance);
    if (result == VK_SUCCESS) {
        const std::lock_guard held{lock};
        instances[table_of(*instance)] = next;
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL create_device(VkPhysicalDevice physical, const VkDeviceCreateInfo *info,
                                             const VkAllocationCallbacks *allocator, VkDevice *device)
{
    auto *link = link_of<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
    if (!link)
        return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next_instance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr next = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    auto create = reinterpret_cast<PFN_vkCreateDevice>(next_instance(VK_NULL_HANDLE, "vkCreateDevice"));
    const VkResult result = create(physical, info, allocator, device);
    if (result != VK_SUCCESS)
        return result;

    auto bind = reinterpret_cast<PFN_vkCmdBindVertexBuffers2>(next(*device, "vkCmdBindVertexBuffers2"));
    if (!bind)
        bind = reinterpret_cast<PFN_vkCmdBindVertexBuffers2>(next(*device, "vkCmdBindVertexBuffers2EXT"));
    const std::lock_guard held{lock};
    devices[table_of(*device)] = {next, reinterpret_cast<PFN_vkDestroyDevice>(next(*device, "vkDestroyDevice")), bind};
    return result;
}

Device device_of(const void *handle)
{
    const std::lock_guard held{lock};
    return devices.at(table_of(handle));
}

VKAPI_ATTR void VKAPI_CALL destroy_device(VkDevice device, const VkAllocationCallbacks *allocator)
{
    const PFN_vkDestroyDevice destroy = device_of(device).destroy;
    {
        const std::lock_guard held{lock};
        devices.erase(table_of(device));
    }
    destroy(device, allocator);
}

VKAPI_ATTR void VKAPI_CALL bind_vertex_buffers(VkCommandBuffer commands, uint32_t first, uint32_t count,
                                               const VkBuffer *buffers, const VkDeviceSize *offsets,
                                               const VkDeviceSize *, const VkDeviceSize *strides)
{
    device_of(commands).bind(commands, first, count, buffers, offsets, nullptr, strides);
}

PFN_vkVoidFunction own(const char *name)
{
    static const struct {
        const char *name;
        PFN_vkVoidFunction function;
    } OWN[] = {
        {"vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(create_instance)},
        {"vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(create_device)},
        {"vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(destroy_device)},
        {"vkCmdBindVertexBuffers2", reinterpret_cast<PFN_vkVoidFunction>(bind_vertex_buffers)},
        {"vkCmdBindVertexBuffers2EXT", reinterpret_cast<PFN_vkVoidFunction>(bind_vertex_buffers)},
    };
    for (const auto &entry : OWN)
        if (strcmp(entry.name, name) == 0)
            return entry.function;
    return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_device_proc(VkDevice device, const char *name);

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_instance_proc(VkInstance instance, const char *name)
{
    if (strcmp(name, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(get_instance_proc);
    if (strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(get_device_proc);
    if (PFN_vkVoidFunction function = own(name))
        return function;
    if (!instance)
        return nullptr;
    const std::lock_guard held{lock};
    return instances.at(table_of(instance))(instance, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_device_proc(VkDevice device, const char *name)
{
    if (strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(get_device_proc);
    if (strcmp(name, "vkCreateInstance") != 0 && strcmp(name, "vkCreateDevice") != 0)
        if (PFN_vkVoidFunction function = own(name))
            return function;
    return device_of(device).next(device, name);
}

} // namespace

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface *interface)
{
    constexpr uint32_t VERSION = 2;
    if (interface->loaderLayerInterfaceVersion > VERSION)
        interface->loaderLayerInterfaceVersion = VERSION;
    interface->pfnGetInstanceProcAddr = get_instance_proc;
    interface->pfnGetDeviceProcAddr = get_device_proc;
    interface->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
