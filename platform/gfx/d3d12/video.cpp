// The Direct3D 12 video renderer, on the shaders of the Direct3D 11 one.
#include "embedded/gfx_shaders.h"
#include "gfx/d3d12/resources.h"

#include <memory>

namespace {

constexpr D3D12_INPUT_ELEMENT_DESC INPUTS[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(VideoVertex, x)},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(VideoVertex, u)},
};

// The view heap holds the planes and then the constants.
constexpr UINT CONSTANTS_VIEW = VIDEO_MAX_PLANES;
constexpr UINT CONSTANTS_SIZE = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;

constexpr D3D12_FILTER SAMPLERS[] = {D3D12_FILTER_MIN_MAG_MIP_LINEAR, D3D12_FILTER_MIN_MAG_MIP_POINT};
constexpr UINT LINEAR_SAMPLER = 0;
constexpr UINT POINT_SAMPLER = 1;

constexpr UINT ROOT_VIEWS = 0;
constexpr UINT ROOT_SAMPLER = 1;

struct Renderer : GfxRenderer {
    TSQ_RenderDesc shown = {};
    std::array<D3D12Texture, VIDEO_MAX_PLANES> planes;
    VideoConstants constants = {};

    ComPtr<ID3D12RootSignature> root_signature;
    ComPtr<ID3D12PipelineState> pipeline;
    D3D12Heap views;
    D3D12Heap samplers;
    ComPtr<ID3D12Resource> vertex_buffer;
    ComPtr<ID3D12Resource> index_buffer;
    ComPtr<ID3D12Resource> constant_buffer;
};

bool create_pipeline(Renderer &renderer, ID3D12Device *device, bool blend)
{
    const D3D12_DESCRIPTOR_RANGE views[] = {
        {.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV, .NumDescriptors = VIDEO_MAX_PLANES},
        {.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_CBV,
         .NumDescriptors = 1,
         .OffsetInDescriptorsFromTableStart = CONSTANTS_VIEW},
    };
    const D3D12_DESCRIPTOR_RANGE sampler = {.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, .NumDescriptors = 1};
    const D3D12_ROOT_PARAMETER parameters[] = {d3d12_pixel_table(views), d3d12_pixel_table({&sampler, 1})};
    const D3D12_ROOT_SIGNATURE_DESC root = {
        .NumParameters = std::size(parameters),
        .pParameters = parameters,
        .Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT,
    };
    return d3d12_root_signature(renderer.root_signature, device, root, "d3d12_root_signature") &&
           d3d12_pipeline(renderer.pipeline, device,
                          {renderer.root_signature, VIDEO_VS, VIDEO_PS, INPUTS, D3D12_CULL_MODE_BACK, blend},
                          "d3d12_pipeline");
}

void write_descriptors(const Renderer &renderer, ID3D12Device *device)
{
    // A table may not hold unwritten descriptors, even for planes that the shader will not read.
    for (size_t i = 0; i < VIDEO_MAX_PLANES; i++)
        d3d12_texture_view(renderer.planes[i], device, renderer.views.cpu(i));

    const D3D12_CONSTANT_BUFFER_VIEW_DESC view = {renderer.constant_buffer->GetGPUVirtualAddress(), CONSTANTS_SIZE};
    device->CreateConstantBufferView(&view, renderer.views.cpu(CONSTANTS_VIEW));

    for (size_t i = 0; i < std::size(SAMPLERS); i++) {
        const D3D12_SAMPLER_DESC sampler = {
            .Filter = SAMPLERS[i],
            .AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
            .AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
            .AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
            .ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER,
            .MaxLOD = D3D12_FLOAT32_MAX,
        };
        device->CreateSampler(&sampler, renderer.samplers.cpu(i));
    }
}

GfxRenderer *tsq_d3d12_create(GfxDevice opaque_device, uint8_t layer)
{
    auto *device = static_cast<ID3D12Device *>(opaque_device);
    auto renderer = std::make_unique<Renderer>();
    if (!create_pipeline(*renderer, device, layer != 0) ||
        !d3d12_heap_create(renderer->views, device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, CONSTANTS_VIEW + 1) ||
        !d3d12_heap_create(renderer->samplers, device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, std::size(SAMPLERS)) ||
        !d3d12_buffer(renderer->constant_buffer, device, CONSTANTS_SIZE) ||
        !d3d12_buffer(renderer->vertex_buffer, device, sizeof DIRECT3D_QUAD_VERTICES, DIRECT3D_QUAD_VERTICES) ||
        !d3d12_buffer(renderer->index_buffer, device, sizeof DIRECT3D_QUAD_INDICES, DIRECT3D_QUAD_INDICES))
        return nullptr;

    write_descriptors(*renderer, device);
    return renderer.release();
}

bool d3d12_crop_copy(ID3D12GraphicsCommandList *list, const D3D12Texture &plane, const Pixels &pixels)
{
    if (!d3d12_texture_stage(plane, pixels))
        return false;
    d3d12_texture_upload(plane, list);
    return true;
}

void draw_quad(const Renderer &renderer, ID3D12GraphicsCommandList *list, TSQ_Filter filter)
{
    ID3D12DescriptorHeap *const heaps[] = {renderer.views.heap, renderer.samplers.heap};
    list->SetGraphicsRootSignature(renderer.root_signature);
    list->SetDescriptorHeaps(std::size(heaps), heaps);
    list->SetGraphicsRootDescriptorTable(ROOT_VIEWS, renderer.views.gpu(0));
    list->SetGraphicsRootDescriptorTable(
        ROOT_SAMPLER, renderer.samplers.gpu(filter == TSQ_FILTER_NEAREST ? POINT_SAMPLER : LINEAR_SAMPLER));
    list->SetPipelineState(renderer.pipeline);

    const D3D12_VERTEX_BUFFER_VIEW vertices = {renderer.vertex_buffer->GetGPUVirtualAddress(),
                                               sizeof DIRECT3D_QUAD_VERTICES, sizeof(VideoVertex)};
    const D3D12_INDEX_BUFFER_VIEW indices = {renderer.index_buffer->GetGPUVirtualAddress(),
                                             sizeof DIRECT3D_QUAD_INDICES, DXGI_FORMAT_R32_UINT};
    list->IASetVertexBuffers(0, 1, &vertices);
    list->IASetIndexBuffer(&indices);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->DrawIndexedInstanced(std::size(DIRECT3D_QUAD_INDICES), 1, 0, 0, 0);
}

bool tsq_d3d12_render(GfxRenderer *opaque, GfxDevice device, GfxDeviceContext device_context, const void *image,
                      const TSQ_RenderDesc &desc, GfxSurface surface)
{
    Renderer &renderer = *static_cast<Renderer *>(opaque);
    auto *list = static_cast<ID3D12GraphicsCommandList *>(device_context);
    const auto *target = static_cast<const D3D12_CPU_DESCRIPTOR_HANDLE *>(surface);

    auto *d3d12 = static_cast<ID3D12Device *>(device);
    const bool uploaded = video_upload(
        renderer.shown, renderer.planes, image, desc,
        [](const D3D12Texture &plane, const Pixels &pixels) { return plane.texture && plane.shape == pixels.shape; },
        [&](D3D12Texture &plane, const TextureShape &shape) { return d3d12_texture_create(plane, d3d12, shape); },
        [&](const D3D12Texture &plane, const Pixels &pixels) { return d3d12_crop_copy(list, plane, pixels); },
        [&](size_t index) { d3d12_texture_view(renderer.planes[index], d3d12, renderer.views.cpu(index)); });
    if (renderer.shown.format == TSQ_COLOR_FORMAT_NONE) {
        if (desc.layer == 0)
            list->ClearRenderTargetView(*target, GFX_BLACK.data(), 0, nullptr);
        return uploaded;
    }

    const TSQ_RenderDesc drawn = video_shown(renderer.shown, desc);
    const VideoViewport place = video_viewport(drawn);
    const D3D12_VIEWPORT viewport = {place.x, place.y, place.width, place.height, 0, 1};
    const RECT scissor = {0, 0, static_cast<LONG>(desc.view_width), static_cast<LONG>(desc.view_height)};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->OMSetRenderTargets(1, target, FALSE, nullptr);
    if (desc.layer == 0)
        list->ClearRenderTargetView(*target, GFX_BLACK.data(), 0, nullptr);

    const VideoConstants constants = video_constants(drawn, place);
    if (constants != renderer.constants) {
        if (!d3d12_write(renderer.constant_buffer,
                         [&](void *memory) { std::memcpy(memory, &constants, sizeof constants); }))
            return false;
        renderer.constants = constants;
    }

    draw_quad(renderer, list, desc.filter);
    return uploaded;
}

void tsq_d3d12_clear(GfxRenderer *, GfxDevice, GfxDeviceContext list, GfxSize, const GfxColor &color,
                     GfxSurface surface)
{
    static_cast<ID3D12GraphicsCommandList *>(list)->ClearRenderTargetView(
        *static_cast<const D3D12_CPU_DESCRIPTOR_HANDLE *>(surface), color.data(), 0, nullptr);
}

} // namespace

const GfxRendererOps D3D12_RENDERER_OPS = {
    .create = tsq_d3d12_create,
    .destroy = gfx_destroy<Renderer>,
    .render = tsq_d3d12_render,
    .clear = tsq_d3d12_clear,
};
