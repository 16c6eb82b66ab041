// Turns a captured texture into NV12 (limited-range BT.709) or a BGRA copy on the GPU, in textures that a second
// device can share. A pipeline serves one source size, and belongs to the thread that owns its device.
#pragma once

#include "tesqua/win32.h"

#include <d3d11.h>

#include <cstdint>

enum class D3D11PipelineMode {
    Copy = 1,
    Nv12 = 2,
};

struct D3D11Pipeline {
    bool nv12_available = false;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D11PixelShader> luma_shader;
    ComPtr<ID3D11PixelShader> chroma_shader;
    ComPtr<ID3D11PixelShader> copy_shader;
    ComPtr<ID3D11Texture2D> nv12_target;
    ComPtr<ID3D11Texture2D> bgra_target;

    // The results, as the consumer device sees them. `nv12_output` is null on a device that cannot render to NV12.
    ComPtr<ID3D11Texture2D> nv12_output;
    ComPtr<ID3D11Texture2D> bgra_output;

    ComPtr<ID3D11RenderTargetView> luma_view;
    ComPtr<ID3D11RenderTargetView> chroma_view;
    ComPtr<ID3D11RenderTargetView> bgra_view;
    ComPtr<ID3D11VertexShader> vertex_shader;
    ComPtr<ID3D11Buffer> vertex_buffer;
    ComPtr<ID3D11Buffer> index_buffer;
    ComPtr<ID3D11InputLayout> input_layout;
    ComPtr<ID3D11RasterizerState> rasterizer_state;
};

// The outputs are `width` by `height`, each rounded down to an even number, and are opened on `consumer` unless that
// is null. `flip` turns the picture upside down. On failure `*pipeline` is null.
HRESULT d3d11_pipeline_create(D3D11Pipeline **pipeline, ID3D11Device *device, ID3D11Device *consumer, uint32_t width,
                              uint32_t height, bool flip);

void d3d11_pipeline_free(D3D11Pipeline **pipeline);

// Draws `source` into the output that `mode` names. A `borrowed` context is drawn on and left in the state it had;
// with null, the device's immediate context is used and its state is not preserved.
void d3d11_pipeline_draw(D3D11Pipeline *pipeline, ID3D11DeviceContext *borrowed, ID3D11Texture2D *source,
                         D3D11PipelineMode mode);

// A new reference to a shared `texture` as `consumer` sees it; to the texture itself when `consumer` is null.
HRESULT d3d11_texture_on_device(ID3D11Device *consumer, ID3D11Texture2D *texture, ID3D11Texture2D **result);

HRESULT d3d11_rtv_create(ID3D11Device *device, ID3D11Texture2D *texture, DXGI_FORMAT format,
                         ID3D11RenderTargetView **result);
