// The Direct3D 11 video renderer: one upload for each plane, one draw for each image.
#include "embedded/gfx_shaders.h"
#include "gfx/d3d11/resources.h"

#include <memory>

namespace {

constexpr D3D11_INPUT_ELEMENT_DESC INPUTS[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(VideoVertex, x)},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(VideoVertex, u)},
};

struct Renderer : GfxRenderer {
    TSQ_RenderDesc shown = {};
    std::array<D3D11Texture, VIDEO_MAX_PLANES> planes;
    VideoConstants constants = {};

    D3D11Program program;
    ComPtr<ID3D11Buffer> vertex_buffer;
    ComPtr<ID3D11Buffer> index_buffer;
    ComPtr<ID3D11Buffer> constant_buffer;
    ComPtr<ID3D11SamplerState> point_sampler;
    ComPtr<ID3D11SamplerState> linear_sampler;
};

GfxRenderer *tsq_d3d11_create(GfxDevice opaque_device, uint8_t)
{
    auto *device = static_cast<ID3D11Device *>(opaque_device);
    auto renderer = std::make_unique<Renderer>();
    const bool made =
        d3d11_program_create(renderer->program, device, {VIDEO_VS, VIDEO_PS, INPUTS, false}) &&
        d3d11_buffer_create(renderer->vertex_buffer, device, D3D11_BIND_VERTEX_BUFFER, sizeof DIRECT3D_QUAD_VERTICES,
                            DIRECT3D_QUAD_VERTICES) &&
        d3d11_buffer_create(renderer->index_buffer, device, D3D11_BIND_INDEX_BUFFER, sizeof DIRECT3D_QUAD_INDICES,
                            DIRECT3D_QUAD_INDICES) &&
        d3d11_buffer_create(renderer->constant_buffer, device, D3D11_BIND_CONSTANT_BUFFER, sizeof(VideoConstants)) &&
        d3d11_sampler_create(renderer->point_sampler, device, D3D11_FILTER_MIN_MAG_MIP_POINT,
                             D3D11_TEXTURE_ADDRESS_CLAMP) &&
        d3d11_sampler_create(renderer->linear_sampler, device, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                             D3D11_TEXTURE_ADDRESS_CLAMP);
    return made ? renderer.release() : nullptr;
}

bool d3d11_crop_copy(ID3D11DeviceContext *context, const D3D11Texture &plane, const Pixels &pixels)
{
    return d3d11_write(context, plane.texture, [&](void *memory, size_t pitch) { pixels.copy_to(memory, pitch); });
}

void bind_resources(const Renderer &renderer, ID3D11DeviceContext *context, TSQ_Filter filter)
{
    constexpr UINT STRIDE = sizeof(VideoVertex);
    constexpr UINT OFFSET = 0;
    context->IASetVertexBuffers(0, 1, renderer.vertex_buffer.address(), &STRIDE, &OFFSET);
    context->IASetIndexBuffer(renderer.index_buffer, DXGI_FORMAT_R32_UINT, 0);
    context->PSSetConstantBuffers(0, 1, renderer.constant_buffer.address());

    const auto &sampler = filter == TSQ_FILTER_NEAREST ? renderer.point_sampler : renderer.linear_sampler;
    context->PSSetSamplers(0, 1, sampler.address());
    for (UINT slot = 0; slot < VIDEO_MAX_PLANES; slot++)
        context->PSSetShaderResources(slot, 1, renderer.planes[slot].view.address());
}

bool tsq_d3d11_render(GfxRenderer *opaque, GfxDevice device, GfxDeviceContext device_context, const void *image,
                      const TSQ_RenderDesc &desc, GfxSurface surface)
{
    Renderer &renderer = *static_cast<Renderer *>(opaque);
    auto *context = static_cast<ID3D11DeviceContext *>(device_context);
    auto *target = static_cast<ID3D11RenderTargetView *>(surface);

    auto *d3d11 = static_cast<ID3D11Device *>(device);
    const bool uploaded = video_upload(
        renderer.shown, renderer.planes, image, desc,
        [](const D3D11Texture &plane, const Pixels &pixels) { return plane.texture && plane.shape == pixels.shape; },
        [&](D3D11Texture &plane, const TextureShape &shape) { return d3d11_texture_create(plane, d3d11, shape); },
        [&](const D3D11Texture &plane, const Pixels &pixels) { return d3d11_crop_copy(context, plane, pixels); },
        [](size_t) {});
    if (renderer.shown.format == TSQ_COLOR_FORMAT_NONE) {
        if (desc.layer == 0)
            context->ClearRenderTargetView(target, GFX_BLACK.data());
        return uploaded;
    }

    const TSQ_RenderDesc drawn = video_shown(renderer.shown, desc);
    const VideoViewport place = video_viewport(drawn);
    const D3D11_VIEWPORT viewport = {place.x, place.y, place.width, place.height, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->OMSetRenderTargets(1, &target, nullptr);
    if (desc.layer == 0)
        context->ClearRenderTargetView(target, GFX_BLACK.data());

    const VideoConstants constants = video_constants(drawn, place);
    if (constants != renderer.constants) {
        if (!d3d11_write(context, renderer.constant_buffer,
                         [&](void *memory, size_t) { std::memcpy(memory, &constants, sizeof constants); }))
            return false;
        renderer.constants = constants;
    }

    d3d11_program_bind(renderer.program, context, desc.layer != 0);
    bind_resources(renderer, context, desc.filter);
    context->DrawIndexed(std::size(DIRECT3D_QUAD_INDICES), 0, 0);
    return uploaded;
}

void tsq_d3d11_clear(GfxRenderer *, GfxDevice, GfxDeviceContext context, GfxSize, const GfxColor &color,
                     GfxSurface surface)
{
    static_cast<ID3D11DeviceContext *>(context)->ClearRenderTargetView(static_cast<ID3D11RenderTargetView *>(surface),
                                                                       color.data());
}

} // namespace

const GfxRendererOps D3D11_RENDERER_OPS = {
    .create = tsq_d3d11_create,
    .destroy = gfx_destroy<Renderer>,
    .render = tsq_d3d11_render,
    .clear = tsq_d3d11_clear,
};
