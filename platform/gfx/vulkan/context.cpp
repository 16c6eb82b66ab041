// The Vulkan window context. Every submission is waited for, so the renderers may rewrite their buffers and
// descriptor sets in the next frame without further checks.
#include "gfx/vulkan/connection.h"
#include "gfx/vulkan/program.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr uint32_t MIN_IMAGES = 3;
constexpr uint32_t MAX_IMAGES = 32;

// The image is acquired at the stage at which the first submission waits for it.
constexpr VulkanUse NEVER_PRESENTED = {VK_IMAGE_LAYOUT_UNDEFINED, VULKAN_DRAWN_TO.stage, 0};
constexpr VulkanUse PRESENTED = {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VULKAN_DRAWN_TO.stage, 0};

struct Target {
    VkImage image = VK_NULL_HANDLE;
    VulkanImageView view;
    VulkanFramebuffer framebuffer;
    bool used = false;
};

struct Chain {
    VulkanSwapchain handle;
    std::vector<Target> targets;
    GfxSize size;
};

struct Frame {
    uint32_t index = 0;
    bool submitted = false; // The first submission has waited for the image.
    bool suboptimal = false;
};

// Everything that goes with the device when it is lost.
struct Core : VulkanConnection {
    VulkanCommandPool pool;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VulkanSemaphore image_acquired;
    VulkanSemaphore rendering_finished;
    VulkanRenderPass pass;

    // Null when it has to be made again.
    std::unique_ptr<Chain> chain;
    std::optional<Frame> frame;

    // The renderers' objects must go before the device, so a lost one stays until they have.
    bool lost = false;
};

struct Context : GfxContext {
    HWND window = nullptr;
    bool vsync = false;

    // Null after a failed rebuild.
    std::unique_ptr<Core> core;
};

Context &self(GfxContext *context)
{
    return *static_cast<Context *>(context);
}

bool create_target(Target &target, const Core &core, VkImage image, GfxSize size)
{
    const VkFramebufferCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .renderPass = core.pass,
        .attachmentCount = 1,
        .pAttachments = target.view.address(),
        .width = size.width,
        .height = size.height,
        .layers = 1,
    };
    target.image = image;
    return vulkan_view_create(target.view, core.vk, image, VULKAN_SURFACE_FORMAT) &&
           target.framebuffer.create(core.vk, core.vk.vkCreateFramebuffer, info);
}

// Only FIFO is sure to be there. Without vsync, the mode that never waits is best and the one that replaces a waiting
// image next; FIFO then still draws, only at the display's rate.
VkPresentModeKHR choose_present_mode(const Core &core, bool vsync)
{
    VkPresentModeKHR modes[16];
    uint32_t count = std::size(modes);
    const VkResult result =
        core.vk.vkGetPhysicalDeviceSurfacePresentModesKHR(core.physical_device, core.surface, &count, modes);
    if (vsync || (result != VK_SUCCESS && result != VK_INCOMPLETE))
        return VK_PRESENT_MODE_FIFO_KHR;
    const std::span offered{modes, count};
    for (const VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR})
        if (std::ranges::find(offered, wanted) != offered.end())
            return wanted;
    return VK_PRESENT_MODE_FIFO_KHR;
}

// The renderers draw in one format, which the surface has to offer with the colour space of the desktop.
bool offers_surface_format(const Core &core)
{
    uint32_t count = 0;
    const VulkanDevice &vk = core.vk;
    if (vk.vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical_device, core.surface, &count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (vk.vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical_device, core.surface, &count, formats.data()) !=
        VK_SUCCESS)
        return false;
    formats.resize(count);
    return std::ranges::any_of(formats, [](const VkSurfaceFormatKHR &format) {
        return format.format == VULKAN_SURFACE_FORMAT && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
}

std::unique_ptr<Chain> make_chain(const Core &core, const VkSurfaceCapabilitiesKHR &limits, bool vsync)
{
    const VulkanDevice &vk = core.vk;
    if (!offers_surface_format(core))
        return nullptr;

    const VkSwapchainCreateInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = core.surface,
        .minImageCount =
            std::clamp(MIN_IMAGES, limits.minImageCount, limits.maxImageCount ? limits.maxImageCount : MAX_IMAGES),
        .imageFormat = VULKAN_SURFACE_FORMAT,
        .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
        .imageExtent = limits.currentExtent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = choose_present_mode(core, vsync),
        .clipped = VK_TRUE,
    };
    auto chain = std::make_unique<Chain>();
    VkImage images[MAX_IMAGES];
    uint32_t count = MAX_IMAGES;
    if (!chain->handle.create(vk, vk.vkCreateSwapchainKHR, info) ||
        vk.vkGetSwapchainImagesKHR(vk.device, chain->handle, &count, images) != VK_SUCCESS)
        return nullptr;

    chain->size = {info.imageExtent.width, info.imageExtent.height};
    for (const VkImage image : std::span{images, count})
        if (!create_target(chain->targets.emplace_back(), core, image, chain->size))
            return nullptr;
    return chain;
}

// Brings the swap chain to the window's size. A window without area, as when it is minimised, is left with none,
// which is no failure.
bool refresh_chain(Core &core, bool vsync)
{
    VkSurfaceCapabilitiesKHR limits;
    if (core.vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.physical_device, core.surface, &limits) != VK_SUCCESS)
        return false;

    const GfxSize size = {limits.currentExtent.width, limits.currentExtent.height};
    if (core.chain && core.chain->size == size)
        return true;

    core.chain.reset();
    if (size.width == 0 || size.height == 0)
        return true;
    core.chain = make_chain(core, limits, vsync);
    return core.chain != nullptr;
}

bool create_commands(Core &core)
{
    const VulkanDevice &vk = core.vk;
    const VkCommandPoolCreateInfo pool = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = core.queue_family,
    };
    if (!core.pool.create(vk, vk.vkCreateCommandPool, pool))
        return false;

    const VkCommandBufferAllocateInfo commands = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .commandPool = core.pool,
        .commandBufferCount = 1,
    };
    const VkSemaphoreCreateInfo semaphore = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    return vk.vkAllocateCommandBuffers(vk.device, &commands, &core.commands) == VK_SUCCESS &&
           core.image_acquired.create(vk, vk.vkCreateSemaphore, semaphore) &&
           core.rendering_finished.create(vk, vk.vkCreateSemaphore, semaphore);
}

bool init(Context &context)
{
    context.core.reset();
    auto core = std::make_unique<Core>();
    if (!vulkan_connect(*core, context.window) || !create_commands(*core) ||
        !vulkan_pass_create(core->pass, core->vk, VK_ATTACHMENT_LOAD_OP_CLEAR) || !refresh_chain(*core, context.vsync))
        return false;

    context.core = std::move(core);
    return true;
}

// Once an image is acquired, a failure leaves it and the semaphores in a state that only a new device mends.
void lose(Core &core)
{
    core.vk.vkQueueWaitIdle(core.queue);
    core.frame.reset();
    core.lost = true;
}

bool begin_commands(const Core &core)
{
    const VkCommandBufferBeginInfo info = {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
    };
    return core.vk.vkResetCommandBuffer(core.commands, 0) == VK_SUCCESS &&
           core.vk.vkBeginCommandBuffer(core.commands, &info) == VK_SUCCESS;
}

bool submit(Core &core, bool ends_frame)
{
    const VkSubmitInfo info = {
        .sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
        .waitSemaphoreCount = std::exchange(core.frame->submitted, true) ? 0u : 1u,
        .pWaitSemaphores = core.image_acquired.address(),
        .pWaitDstStageMask = &VULKAN_DRAWN_TO.stage,
        .commandBufferCount = 1,
        .pCommandBuffers = &core.commands,
        .signalSemaphoreCount = ends_frame ? 1u : 0u,
        .pSignalSemaphores = core.rendering_finished.address(),
    };
    return core.vk.vkEndCommandBuffer(core.commands) == VK_SUCCESS &&
           core.vk.vkQueueSubmit(core.queue, 1, &info, VK_NULL_HANDLE) == VK_SUCCESS;
}

void begin_frame(Core &core)
{
    const VulkanDevice &vk = core.vk;
    uint32_t index = 0;
    const VkResult result = vk.vkAcquireNextImageKHR(vk.device, core.chain->handle, UINT64_MAX, core.image_acquired,
                                                     VK_NULL_HANDLE, &index);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        core.chain.reset();
        return;
    }

    // A suboptimal image is acquired all the same and will signal the semaphore, so it is drawn and presented.
    if ((result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) || !begin_commands(core)) {
        lose(core);
        return;
    }

    Target &target = core.chain->targets[index];
    const VulkanUse &before = std::exchange(target.used, true) ? PRESENTED : NEVER_PRESENTED;
    vulkan_transition(vk, core.commands, target.image, before, VULKAN_DRAWN_TO);
    core.frame = {.index = index, .suboptimal = result == VK_SUBOPTIMAL_KHR};
}

VkResult present_image(const Core &core)
{
    const VkPresentInfoKHR info = {
        .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
        .waitSemaphoreCount = 1,
        .pWaitSemaphores = core.rendering_finished.address(),
        .swapchainCount = 1,
        .pSwapchains = core.chain->handle.address(),
        .pImageIndices = &core.frame->index,
    };
    return core.vk.vkQueuePresentKHR(core.queue, &info);
}

GfxContext *tsq_vk_ctx_create(void *native_window, bool vsync)
{
    auto context = std::make_unique<Context>();
    context->window = static_cast<HWND>(native_window);
    context->vsync = vsync;
    return init(*context) ? context.release() : nullptr;
}

void tsq_vk_ctx_present(GfxContext *context)
{
    Core *core = self(context).core.get();
    if (!core || !core->frame)
        return;

    vulkan_transition(core->vk, core->commands, core->chain->targets[core->frame->index].image, VULKAN_DRAWN_TO,
                      PRESENTED);
    const VkResult result = submit(*core, true) ? present_image(*core) : VK_ERROR_DEVICE_LOST;
    const bool stale = result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR;
    if ((result != VK_SUCCESS && !stale) || core->vk.vkQueueWaitIdle(core->queue) != VK_SUCCESS)
        lose(*core);
    else if (stale || core->frame->suboptimal)
        core->chain.reset();
    core->frame.reset();
}

void tsq_vk_ctx_flush(GfxContext *context)
{
    Core *core = self(context).core.get();
    if (core && core->frame &&
        !(submit(*core, false) && core->vk.vkQueueWaitIdle(core->queue) == VK_SUCCESS && begin_commands(*core)))
        lose(*core);
}

void tsq_vk_ctx_recover(GfxContext *context)
{
    if (self(context).core)
        init(self(context));
}

GfxSize tsq_vk_ctx_get_size(GfxContext *context)
{
    const Core *core = self(context).core.get();
    return core && core->chain ? core->chain->size : GfxSize{};
}

GfxDevice tsq_vk_ctx_get_device(GfxContext *context)
{
    Core *core = self(context).core.get();
    return core && !core->lost ? &core->vk : nullptr;
}

GfxDeviceContext tsq_vk_ctx_get_context(GfxContext *context)
{
    return self(context).core->commands;
}

GfxSurface tsq_vk_ctx_get_surface(GfxContext *opaque)
{
    Context &context = self(opaque);
    Core &core = *context.core;
    if (!core.frame && refresh_chain(core, context.vsync) && core.chain)
        begin_frame(core);
    return core.frame ? VkFramebuffer{core.chain->targets[core.frame->index].framebuffer} : nullptr;
}

} // namespace

const GfxContextOps VULKAN_CONTEXT_OPS = {
    .create = tsq_vk_ctx_create,
    .destroy = gfx_destroy<Context>,
    .present = tsq_vk_ctx_present,
    .get_size = tsq_vk_ctx_get_size,
    .get_device = tsq_vk_ctx_get_device,
    .get_device_context = tsq_vk_ctx_get_context,
    .get_surface = tsq_vk_ctx_get_surface,
    .lock = gfx_no_lock,
    .unlock = gfx_no_unlock,
    .flush = tsq_vk_ctx_flush,
    .recover = tsq_vk_ctx_recover,
};
