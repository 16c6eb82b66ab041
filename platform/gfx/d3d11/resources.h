// The pipeline objects and resources that both Direct3D 11 renderers make. Failures are logged under `function`.
#pragma once

#include "gfx/direct3d.h"
#include "tesqua/win32.h"

#include <d3d11.h>

#include <span>

// Shaders and fixed-function state, without depth or stencil tests.
struct D3D11Program {
    ComPtr<ID3D11VertexShader> vertex_shader;
    ComPtr<ID3D11PixelShader> pixel_shader;
    ComPtr<ID3D11InputLayout> input_layout;
    ComPtr<ID3D11BlendState> blend_state;
    ComPtr<ID3D11RasterizerState> rasterizer_state;
    ComPtr<ID3D11DepthStencilState> depth_stencil_state;
};

struct D3D11ProgramDesc {
    std::span<const uint8_t> vertex_shader;
    std::span<const uint8_t> pixel_shader;
    std::span<const D3D11_INPUT_ELEMENT_DESC> inputs;
    bool clipped; // By depth and by the scissor rectangle.
};

bool d3d11_program_create(D3D11Program &program, ID3D11Device *device, const D3D11ProgramDesc &desc,
                          const char *function = __builtin_FUNCTION());
void d3d11_program_bind(const D3D11Program &program, ID3D11DeviceContext *context, bool blend);

// With `data` the buffer is filled once; without, it is dynamic, to be written through d3d11_write.
bool d3d11_buffer_create(ComPtr<ID3D11Buffer> &buffer, ID3D11Device *device, UINT binding, size_t size,
                         const void *data = nullptr, const char *function = __builtin_FUNCTION());

bool d3d11_sampler_create(ComPtr<ID3D11SamplerState> &sampler, ID3D11Device *device, D3D11_FILTER filter,
                          D3D11_TEXTURE_ADDRESS_MODE addressing, const char *function = __builtin_FUNCTION());

struct D3D11Texture : GfxTexture {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11ShaderResourceView> view;
    TextureShape shape;
};

// Filled once with `data`, or dynamic without. On failure `texture` is left empty.
bool d3d11_texture_create(D3D11Texture &texture, ID3D11Device *device, const TextureShape &shape,
                          const D3D11_SUBRESOURCE_DATA *data = nullptr, const char *function = __builtin_FUNCTION());

// Replaces the contents of a dynamic resource with what `fill(memory, row_pitch)` writes.
template <typename Fill>
bool d3d11_write(ID3D11DeviceContext *context, ID3D11Resource *resource, Fill fill,
                 const char *function = __builtin_FUNCTION())
{
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (!succeeded(context->Map(resource, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), "ID3D11DeviceContext_Map", function))
        return false;
    fill(mapped.pData, mapped.RowPitch);
    context->Unmap(resource, 0);
    return true;
}
