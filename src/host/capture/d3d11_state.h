// The part of a Direct3D 11 context's state that the conversion pipeline changes, kept so that it can be put back.
#pragma once

#include "tesqua/win32.h"

#include <d3d11.h>

template <typename Shader>
struct D3D11SavedShader {
    static constexpr UINT MAX_INSTANCES = 256;

    ComPtr<Shader> shader;
    ID3D11ClassInstance *instances[MAX_INSTANCES] = {};
    UINT instance_count = MAX_INSTANCES;

    ~D3D11SavedShader()
    {
        for (ID3D11ClassInstance *instance : instances)
            if (instance)
                instance->Release();
    }
};

struct D3D11SavedState {
    D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT viewport_count = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    ComPtr<ID3D11RasterizerState> rasterizer_state;

    ComPtr<ID3D11BlendState> blend_state;
    float blend_factor[4] = {};
    UINT sample_mask = 0;
    ComPtr<ID3D11DepthStencilState> depth_stencil_state;
    UINT stencil_reference = 0;
    ComPtr<ID3D11RenderTargetView> render_target;
    ComPtr<ID3D11DepthStencilView> depth_target;

    D3D11SavedShader<ID3D11PixelShader> pixel;
    ComPtr<ID3D11ShaderResourceView> resource;
    ComPtr<ID3D11SamplerState> sampler;
    D3D11SavedShader<ID3D11VertexShader> vertex;

    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ComPtr<ID3D11Buffer> index_buffer;
    DXGI_FORMAT index_format = DXGI_FORMAT_UNKNOWN;
    UINT index_offset = 0;
    ComPtr<ID3D11Buffer> vertex_buffer;
    UINT vertex_stride = 0;
    UINT vertex_offset = 0;
    ComPtr<ID3D11InputLayout> input_layout;
};

// `state` must be new; it holds its references until it is destroyed.
void d3d11_state_save(ID3D11DeviceContext *context, D3D11SavedState &state);
void d3d11_state_restore(ID3D11DeviceContext *context, const D3D11SavedState &state);
