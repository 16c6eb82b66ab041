#include "gfx/vulkan/device.h"

#include "tesqua/log.h"

namespace {

template <typename Function>
bool fetch(HMODULE library, const char *name, Function &function)
{
    if (resolve(library, name, function))
        return true;
    TSQ_Log("vulkan_load", "'GetProcAddress' failed to find '%s' with error 0x%lX", name, GetLastError());
    return false;
}

} // namespace

// From the system folder alone: the program may run as LocalSystem, and a library of that name beside it, or in the
// current folder, must not be taken for the loader.
bool vulkan_load(VulkanDevice &vk)
{
    vk.library = load_system_library(L"vulkan-1.dll");
    if (!vk.library) {
        TSQ_Log("vulkan_load", "'LoadLibrary' failed to find 'vulkan-1.dll' with error 0x%lX", GetLastError());
        return false;
    }
    bool complete = true;
#define VULKAN_FETCH(name) complete = complete && fetch(vk.library, #name, vk.name);
    VULKAN_ENTRY_POINTS(VULKAN_FETCH)
#undef VULKAN_FETCH
    return complete;
}
