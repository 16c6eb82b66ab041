// The Direct3D 11 UI renderer.
#include "gfx/ui.h"

#include "embedded/gfx_shaders.h"
#include "gfx/d3d11/resources.h"

#include <memory>

namespace {

constexpr D3D11_INPUT_ELEMENT_DESC INPUTS[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(TSQ_UIVertex, x)},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(TSQ_UIVertex, u)},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, offsetof(TSQ_UIVertex, color)},
};

struct GrowingBuffer {
    ComPtr<ID3D11Buffer> buffer;
    size_t capacity = 0;
};

struct UI : GfxUI {
    GrowingBuffer vertices;
    GrowingBuffer indices;
    D3D11Program program;
    ComPtr<ID3D11Buffer> constant_buffer;
    ComPtr<ID3D11SamplerState> sampler;
};

GfxUI *tsq_d3d11_ui_create(GfxDevice opaque_device)
{
    auto *device = static_cast<ID3D11Device *>(opaque_device);
    auto ui = std::make_unique<UI>();
    const bool made =
        d3d11_program_create(ui->program, device, {UI_VS, UI_PS, INPUTS, true}) &&
        d3d11_buffer_create(ui->constant_buffer, device, D3D11_BIND_CONSTANT_BUFFER, sizeof(Direct3DMatrix)) &&
        d3d11_sampler_create(ui->sampler, device, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP);
    return made ? ui.release() : nullptr;
}

bool d3d11_ui_resize_buffer(GrowingBuffer &buffer, ID3D11Device *device, size_t needed, size_t spare,
                            size_t element_size, UINT binding)
{
    if (buffer.capacity >= needed)
        return true;

    const bool made = d3d11_buffer_create(buffer.buffer, device, binding, (needed + spare) * element_size);
    buffer.capacity = made ? needed + spare : 0;
    return made;
}

void bind_resources(const UI &ui, ID3D11DeviceContext *context, const TSQ_DrawData &data)
{
    constexpr UINT STRIDE = sizeof(TSQ_UIVertex);
    constexpr UINT OFFSET = 0;
    const D3D11_VIEWPORT viewport = {0, 0, data.display_width, data.display_height, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetVertexBuffers(0, 1, ui.vertices.buffer.address(), &STRIDE, &OFFSET);
    context->IASetIndexBuffer(ui.indices.buffer, DXGI_FORMAT_R16_UINT, 0);
    context->VSSetConstantBuffers(0, 1, ui.constant_buffer.address());
    context->PSSetSamplers(0, 1, ui.sampler.address());
}

bool tsq_d3d11_ui_render(GfxUI *opaque, GfxDevice opaque_device, GfxDeviceContext device_context,
                         const TSQ_DrawData &data, const GfxTextureTable &textures, GfxSurface surface)
{
    UI &ui = *static_cast<UI *>(opaque);
    auto *device = static_cast<ID3D11Device *>(opaque_device);
    auto *context = static_cast<ID3D11DeviceContext *>(device_context);
    auto *target = static_cast<ID3D11RenderTargetView *>(surface);
    if (!ui_is_drawable(data))
        return false;

    context->OMSetRenderTargets(1, &target, nullptr);
    if (data.clear)
        context->ClearRenderTargetView(target, GFX_BLACK.data());
    if (!ui_has_geometry(data))
        return true;

    const Direct3DMatrix projection = direct3d_ui_projection(data);
    if (!d3d11_ui_resize_buffer(ui.vertices, device, data.vertex_total, UI_SPARE_VERTICES, sizeof(TSQ_UIVertex),
                                D3D11_BIND_VERTEX_BUFFER) ||
        !d3d11_ui_resize_buffer(ui.indices, device, data.index_total, UI_SPARE_INDICES, sizeof(uint16_t),
                                D3D11_BIND_INDEX_BUFFER) ||
        !d3d11_write(context, ui.vertices.buffer, [&](void *memory, size_t) { ui_copy_vertices(data, memory); }) ||
        !d3d11_write(context, ui.indices.buffer, [&](void *memory, size_t) { ui_copy_indices(data, memory); }) ||
        !d3d11_write(context, ui.constant_buffer,
                     [&](void *memory, size_t) { std::memcpy(memory, projection.data(), sizeof projection); }))
        return false;

    d3d11_program_bind(ui.program, context, true);
    bind_resources(ui, context, data);
    ui_for_each_draw(data, textures, [&](const UIDraw &draw) {
        const RECT scissor = direct3d_scissor(draw.clip);
        ID3D11ShaderResourceView *view = draw.texture ? static_cast<D3D11Texture *>(draw.texture)->view.get() : nullptr;
        context->RSSetScissorRects(1, &scissor);
        context->PSSetShaderResources(0, 1, &view);
        context->DrawIndexed(draw.index_count, draw.first_index, draw.base_vertex);
    });
    return true;
}

GfxTexture *tsq_d3d11_ui_create_texture(GfxUI *, GfxDevice device, const void *rgba, GfxSize size)
{
    const Pixels pixels = rgba_pixels(rgba, size);
    const D3D11_SUBRESOURCE_DATA contents = {.pSysMem = pixels.data, .SysMemPitch = static_cast<UINT>(pixels.stride)};
    auto texture = std::make_unique<D3D11Texture>();
    const bool made = d3d11_texture_create(*texture, static_cast<ID3D11Device *>(device), pixels.shape, &contents);
    return made ? texture.release() : nullptr;
}

} // namespace

const GfxUIOps D3D11_UI_OPS = {
    .create = tsq_d3d11_ui_create,
    .destroy = gfx_destroy<UI>,
    .render = tsq_d3d11_ui_render,
    .create_texture = tsq_d3d11_ui_create_texture,
    .destroy_texture = gfx_destroy<D3D11Texture>,
};
