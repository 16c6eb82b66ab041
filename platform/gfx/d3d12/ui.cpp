// The Direct3D 12 UI renderer, on the shaders of the Direct3D 11 one.
#include "gfx/ui.h"

#include "embedded/gfx_shaders.h"
#include "gfx/d3d12/resources.h"

#include <memory>

namespace {

constexpr D3D12_INPUT_ELEMENT_DESC INPUTS[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(TSQ_UIVertex, x)},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(TSQ_UIVertex, u)},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, offsetof(TSQ_UIVertex, color)},
};

constexpr UINT ROOT_PROJECTION = 0;
constexpr UINT ROOT_TEXTURE = 1;
constexpr UINT PROJECTION_VALUES = std::tuple_size_v<Direct3DMatrix>;

// Textures are made between frames too, when there is no list to record on; the first draw uploads them.
struct Texture : GfxTexture {
    D3D12Texture image;
    D3D12Heap view;
    bool uploaded = false;
};

struct GrowingBuffer {
    ComPtr<ID3D12Resource> buffer;
    size_t capacity = 0;
};

struct UI : GfxUI {
    ComPtr<ID3D12RootSignature> root_signature;
    ComPtr<ID3D12PipelineState> pipeline;
    GrowingBuffer vertices;
    GrowingBuffer indices;
    std::unique_ptr<Texture> blank;
};

GfxUI *tsq_d3d12_ui_create(GfxDevice opaque_device)
{
    const D3D12_DESCRIPTOR_RANGE texture = {.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV, .NumDescriptors = 1};
    const D3D12_ROOT_PARAMETER projection = {
        .ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS,
        .Constants = {.Num32BitValues = PROJECTION_VALUES},
        .ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX,
    };
    const D3D12_ROOT_PARAMETER parameters[] = {projection, d3d12_pixel_table({&texture, 1})};
    const D3D12_STATIC_SAMPLER_DESC sampler = {
        .Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR,
        .AddressU = D3D12_TEXTURE_ADDRESS_MODE_WRAP,
        .AddressV = D3D12_TEXTURE_ADDRESS_MODE_WRAP,
        .AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP,
        .ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS,
        .ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL,
    };
    const D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                                             D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
                                             D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
                                             D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS;

    auto *device = static_cast<ID3D12Device *>(opaque_device);
    auto ui = std::make_unique<UI>();
    if (!d3d12_root_signature(ui->root_signature, device, {std::size(parameters), parameters, 1, &sampler, flags}) ||
        !d3d12_pipeline(ui->pipeline, device, {ui->root_signature, UI_VS, UI_PS, INPUTS, D3D12_CULL_MODE_NONE, true}))
        return nullptr;

    ui->blank.reset(static_cast<Texture *>(ui_create_blank_texture(D3D12_UI_OPS, ui.get(), device)));
    return ui->blank ? ui.release() : nullptr;
}

bool d3d12_ui_resize_buffer(GrowingBuffer &buffer, ID3D12Device *device, size_t needed, size_t spare,
                            size_t element_size)
{
    if (buffer.capacity >= needed)
        return true;

    const bool made = d3d12_buffer(buffer.buffer, device, (needed + spare) * element_size);
    buffer.capacity = made ? needed + spare : 0;
    return made;
}

void bind_pipeline(const UI &ui, ID3D12GraphicsCommandList *list, const TSQ_DrawData &data)
{
    const D3D12_VIEWPORT viewport = {0, 0, data.display_width, data.display_height, 0, 1};
    list->RSSetViewports(1, &viewport);
    list->SetGraphicsRootSignature(ui.root_signature);
    list->SetPipelineState(ui.pipeline);
    list->SetGraphicsRoot32BitConstants(ROOT_PROJECTION, PROJECTION_VALUES, direct3d_ui_projection(data).data(), 0);

    const D3D12_VERTEX_BUFFER_VIEW vertices = {ui.vertices.buffer->GetGPUVirtualAddress(),
                                               static_cast<UINT>(ui.vertices.capacity * sizeof(TSQ_UIVertex)),
                                               sizeof(TSQ_UIVertex)};
    const D3D12_INDEX_BUFFER_VIEW indices = {ui.indices.buffer->GetGPUVirtualAddress(),
                                             static_cast<UINT>(ui.indices.capacity * sizeof(uint16_t)),
                                             DXGI_FORMAT_R16_UINT};
    list->IASetVertexBuffers(0, 1, &vertices);
    list->IASetIndexBuffer(&indices);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void bind_texture(Texture &texture, ID3D12GraphicsCommandList *list)
{
    if (!std::exchange(texture.uploaded, true))
        d3d12_texture_upload(texture.image, list);
    list->SetDescriptorHeaps(1, texture.view.heap.address());
    list->SetGraphicsRootDescriptorTable(ROOT_TEXTURE, texture.view.gpu(0));
}

bool tsq_d3d12_ui_render(GfxUI *opaque, GfxDevice opaque_device, GfxDeviceContext device_context,
                         const TSQ_DrawData &data, const GfxTextureTable &textures, GfxSurface surface)
{
    UI &ui = *static_cast<UI *>(opaque);
    auto *device = static_cast<ID3D12Device *>(opaque_device);
    auto *list = static_cast<ID3D12GraphicsCommandList *>(device_context);
    const auto *target = static_cast<const D3D12_CPU_DESCRIPTOR_HANDLE *>(surface);
    if (!ui_is_drawable(data))
        return false;

    list->OMSetRenderTargets(1, target, FALSE, nullptr);
    if (data.clear)
        list->ClearRenderTargetView(*target, GFX_BLACK.data(), 0, nullptr);
    if (!ui_has_geometry(data))
        return true;

    if (!d3d12_ui_resize_buffer(ui.vertices, device, data.vertex_total, UI_SPARE_VERTICES, sizeof(TSQ_UIVertex)) ||
        !d3d12_ui_resize_buffer(ui.indices, device, data.index_total, UI_SPARE_INDICES, sizeof(uint16_t)) ||
        !d3d12_write(ui.vertices.buffer, [&](void *memory) { ui_copy_vertices(data, memory); }) ||
        !d3d12_write(ui.indices.buffer, [&](void *memory) { ui_copy_indices(data, memory); }))
        return false;

    bind_pipeline(ui, list, data);
    const Texture *bound = nullptr;
    ui_for_each_draw(data, textures, [&](const UIDraw &draw) {
        Texture *texture = draw.texture ? static_cast<Texture *>(draw.texture) : ui.blank.get();
        if (std::exchange(bound, texture) != texture)
            bind_texture(*texture, list);

        const RECT scissor = direct3d_scissor(draw.clip);
        list->RSSetScissorRects(1, &scissor);
        list->DrawIndexedInstanced(draw.index_count, 1, draw.first_index, draw.base_vertex, 0);
    });
    return true;
}

GfxTexture *tsq_d3d12_ui_create_texture(GfxUI *, GfxDevice opaque_device, const void *rgba, GfxSize size)
{
    auto *device = static_cast<ID3D12Device *>(opaque_device);
    const Pixels pixels = rgba_pixels(rgba, size);
    auto texture = std::make_unique<Texture>();
    if (!d3d12_texture_create(texture->image, device, pixels.shape) || !d3d12_texture_stage(texture->image, pixels) ||
        !d3d12_heap_create(texture->view, device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1))
        return nullptr;

    d3d12_texture_view(texture->image, device, texture->view.cpu(0));
    return texture.release();
}

} // namespace

const GfxUIOps D3D12_UI_OPS = {
    .create = tsq_d3d12_ui_create,
    .destroy = gfx_destroy<UI>,
    .render = tsq_d3d12_ui_render,
    .create_texture = tsq_d3d12_ui_create_texture,
    .destroy_texture = gfx_destroy<Texture>,
};
