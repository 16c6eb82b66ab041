#include "gfx/vulkan/program.h"

#include <vector>

namespace {

constexpr VkPipelineInputAssemblyStateCreateInfo TRIANGLES = {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
    .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
};

constexpr VkPipelineViewportStateCreateInfo ONE_VIEWPORT = {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
    .viewportCount = 1,
    .scissorCount = 1,
};

constexpr VkPipelineMultisampleStateCreateInfo ONE_SAMPLE = {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
    .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
};

constexpr VkDynamicState DYNAMIC_STATES[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
constexpr VkPipelineDynamicStateCreateInfo DYNAMIC = {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
    .dynamicStateCount = std::size(DYNAMIC_STATES),
    .pDynamicStates = DYNAMIC_STATES,
};

bool create_shader(VulkanShader &shader, const VulkanDevice &vk, std::span<const uint8_t> code)
{
    const VkShaderModuleCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = code.size(),
        .pCode = reinterpret_cast<const uint32_t *>(code.data()),
    };
    return shader.create(vk, vk.vkCreateShaderModule, info);
}

VkPipelineShaderStageCreateInfo shader_stage(VkShaderStageFlagBits stage, VkShaderModule shader)
{
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = stage,
            .module = shader,
            .pName = "main"};
}

VkPipelineColorBlendAttachmentState blending(bool enabled)
{
    return {
        .blendEnable = enabled,
        .srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA,
        .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        .colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT,
    };
}

bool create_layouts(VulkanProgram &program, const VulkanDevice &vk, const VulkanProgramDesc &desc)
{
    const auto count = static_cast<uint32_t>(desc.bindings.size());
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::vector<VkDescriptorPoolSize> sizes;
    for (uint32_t i = 0; i < count; i++) {
        bindings.push_back({i, desc.bindings[i], 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
        sizes.push_back({desc.bindings[i], desc.max_sets});
    }

    const VkDescriptorSetLayoutCreateInfo set_layout = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = count,
        .pBindings = bindings.data(),
    };
    const VkDescriptorPoolCreateInfo pool = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
        .maxSets = desc.max_sets,
        .poolSizeCount = count,
        .pPoolSizes = sizes.data(),
    };
    const VkPushConstantRange constants = {VK_SHADER_STAGE_VERTEX_BIT, 0, desc.push_constant_bytes};
    const VkPipelineLayoutCreateInfo layout = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .setLayoutCount = 1,
        .pSetLayouts = program.set_layout.address(),
        .pushConstantRangeCount = constants.size > 0 ? 1u : 0u,
        .pPushConstantRanges = &constants,
    };
    return program.set_layout.create(vk, vk.vkCreateDescriptorSetLayout, set_layout) &&
           program.pool.create(vk, vk.vkCreateDescriptorPool, pool) &&
           program.layout.create(vk, vk.vkCreatePipelineLayout, layout);
}

bool create_pipeline(VulkanProgram &program, const VulkanDevice &vk, const VulkanProgramDesc &desc,
                     std::span<const VkPipelineShaderStageCreateInfo> stages)
{
    const VkVertexInputBindingDescription binding = {.stride = desc.vertex_stride};
    const VkPipelineVertexInputStateCreateInfo input = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .vertexBindingDescriptionCount = 1,
        .pVertexBindingDescriptions = &binding,
        .vertexAttributeDescriptionCount = static_cast<uint32_t>(desc.attributes.size()),
        .pVertexAttributeDescriptions = desc.attributes.data(),
    };
    const VkPipelineRasterizationStateCreateInfo rasterization = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .cullMode = desc.culling,
        .frontFace = VK_FRONT_FACE_CLOCKWISE,
        .lineWidth = 1,
    };
    const VkPipelineColorBlendAttachmentState attachment = blending(desc.blend);
    const VkPipelineColorBlendStateCreateInfo blend = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &attachment,
    };
    const VkGraphicsPipelineCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .stageCount = static_cast<uint32_t>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &input,
        .pInputAssemblyState = &TRIANGLES,
        .pViewportState = &ONE_VIEWPORT,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &ONE_SAMPLE,
        .pColorBlendState = &blend,
        .pDynamicState = &DYNAMIC,
        .layout = program.layout,
        .renderPass = program.loading_pass,
    };
    const auto create_one = [&](VkDevice device, auto... arguments) {
        return vk.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, arguments...);
    };
    return program.pipeline.create(vk, create_one, info);
}

} // namespace

bool vulkan_pass_create(VulkanRenderPass &pass, const VulkanDevice &vk, VkAttachmentLoadOp load)
{
    const VkAttachmentDescription attachment = {
        .format = VULKAN_SURFACE_FORMAT,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .loadOp = load,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = VULKAN_DRAWN_TO.layout,
        .finalLayout = VULKAN_DRAWN_TO.layout,
    };
    const VkAttachmentReference target = {0, VULKAN_DRAWN_TO.layout};
    const VkSubpassDescription subpass = {.colorAttachmentCount = 1, .pColorAttachments = &target};
    const VkSubpassDependency after_earlier_passes = {
        .srcSubpass = VK_SUBPASS_EXTERNAL,
        .srcStageMask = VULKAN_DRAWN_TO.stage,
        .dstStageMask = VULKAN_DRAWN_TO.stage,
        .srcAccessMask = VULKAN_DRAWN_TO.access,
        .dstAccessMask = VULKAN_DRAWN_TO.access,
    };
    const VkRenderPassCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = 1,
        .pDependencies = &after_earlier_passes,
    };
    return pass.create(vk, vk.vkCreateRenderPass, info);
}

VulkanPassScope::VulkanPassScope(const VulkanDevice &vk, VkCommandBuffer commands, VkRenderPass pass,
                                 GfxSurface surface, GfxSize size, const GfxColor &clear_color)
    : vk_(vk), commands_(commands)
{
    const auto [red, green, blue, alpha] = clear_color;
    const VkClearValue clear = {.color = {.float32 = {red, green, blue, alpha}}};
    const VkRenderPassBeginInfo info = {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = pass,
        .framebuffer = static_cast<VkFramebuffer>(surface),
        .renderArea = {.extent = {size.width, size.height}},
        .clearValueCount = 1,
        .pClearValues = &clear,
    };
    vk.vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
}

bool vulkan_program_create(VulkanProgram &program, const VulkanDevice &vk, const VulkanProgramDesc &desc)
{
    VulkanShader vertex;
    VulkanShader fragment;
    if (!create_shader(vertex, vk, desc.vertex_shader) || !create_shader(fragment, vk, desc.fragment_shader))
        return false;

    const VkPipelineShaderStageCreateInfo stages[] = {shader_stage(VK_SHADER_STAGE_VERTEX_BIT, vertex),
                                                      shader_stage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment)};
    return vulkan_pass_create(program.loading_pass, vk, VK_ATTACHMENT_LOAD_OP_LOAD) &&
           vulkan_pass_create(program.clearing_pass, vk, VK_ATTACHMENT_LOAD_OP_CLEAR) &&
           create_layouts(program, vk, desc) && create_pipeline(program, vk, desc, stages);
}

void vulkan_program_bind(const VulkanProgram &program, const VulkanDevice &vk, VkCommandBuffer commands,
                         const VkViewport &viewport, const VulkanBuffer &vertices, const VulkanBuffer &indices)
{
    constexpr VkDeviceSize OFFSET = 0;
    vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, program.pipeline);
    vk.vkCmdSetViewport(commands, 0, 1, &viewport);
    vk.vkCmdBindVertexBuffers(commands, 0, 1, vertices.handle.address(), &OFFSET);
    vk.vkCmdBindIndexBuffer(commands, indices.handle, OFFSET, VK_INDEX_TYPE_UINT16);
}

VkDescriptorSet vulkan_set_allocate(const VulkanProgram &program, const VulkanDevice &vk)
{
    const VkDescriptorSetAllocateInfo info = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .descriptorPool = program.pool,
        .descriptorSetCount = 1,
        .pSetLayouts = program.set_layout.address(),
    };
    VkDescriptorSet set = VK_NULL_HANDLE;
    return vk.vkAllocateDescriptorSets(vk.device, &info, &set) == VK_SUCCESS ? set : VK_NULL_HANDLE;
}

void vulkan_set_texture(const VulkanDevice &vk, VkDescriptorSet set, uint32_t binding, VkSampler sampler,
                        VkImageView view)
{
    const VkDescriptorImageInfo image = {sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkWriteDescriptorSet write = {
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .dstSet = set,
        .dstBinding = binding,
        .descriptorCount = 1,
        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        .pImageInfo = &image,
    };
    vk.vkUpdateDescriptorSets(vk.device, 1, &write, 0, nullptr);
}
