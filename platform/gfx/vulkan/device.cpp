#include "gfx/vulkan/device.h"

namespace {

template <typename Function>
bool fetch(TSQ_SO *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(TSQ_SOGetSymbol(library, name));
    return function != nullptr;
}

} // namespace

bool vulkan_load(VulkanDevice &vk)
{
    vk.library.reset(TSQ_SOLoad("vulkan-1.dll"));
    bool complete = vk.library != nullptr;
#define VULKAN_FETCH(name) complete = complete && fetch(vk.library, #name, vk.name);
    VULKAN_ENTRY_POINTS(VULKAN_FETCH)
#undef VULKAN_FETCH
    return complete;
}
