#include "gfx/d3d11/resources.h"

bool d3d11_program_create(D3D11Program &program, ID3D11Device *device, const D3D11ProgramDesc &desc,
                          const char *function)
{
    const D3D11_BLEND_DESC blend = {
        .RenderTarget = {{
            .BlendEnable = TRUE,
            .SrcBlend = D3D11_BLEND_SRC_ALPHA,
            .DestBlend = D3D11_BLEND_INV_SRC_ALPHA,
            .BlendOp = D3D11_BLEND_OP_ADD,
            .SrcBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA,
            .DestBlendAlpha = D3D11_BLEND_ZERO,
            .BlendOpAlpha = D3D11_BLEND_OP_ADD,
            .RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL,
        }},
    };
    const D3D11_RASTERIZER_DESC rasterizer = {
        .FillMode = D3D11_FILL_SOLID,
        .CullMode = D3D11_CULL_NONE,
        .DepthClipEnable = desc.clipped,
        .ScissorEnable = desc.clipped,
    };
    const D3D11_DEPTH_STENCIL_DESC no_tests = {};

    const auto &[vs, ps, inputs, clipped] = desc;
    return succeeded(device->CreateVertexShader(vs.data(), vs.size(), nullptr, program.vertex_shader.put()),
                     "ID3D11Device_CreateVertexShader", function) &&
           succeeded(device->CreatePixelShader(ps.data(), ps.size(), nullptr, program.pixel_shader.put()),
                     "ID3D11Device_CreatePixelShader", function) &&
           succeeded(device->CreateInputLayout(inputs.data(), static_cast<UINT>(inputs.size()), vs.data(), vs.size(),
                                               program.input_layout.put()),
                     "ID3D11Device_CreateInputLayout", function) &&
           succeeded(device->CreateBlendState(&blend, program.blend_state.put()), "ID3D11Device_CreateBlendState",
                     function) &&
           succeeded(device->CreateRasterizerState(&rasterizer, program.rasterizer_state.put()),
                     "ID3D11Device_CreateRasterizerState", function) &&
           succeeded(device->CreateDepthStencilState(&no_tests, program.depth_stencil_state.put()),
                     "ID3D11Device_CreateDepthStencilState", function);
}

void d3d11_program_bind(const D3D11Program &program, ID3D11DeviceContext *context, bool blend)
{
    constexpr float BLEND_FACTOR[4] = {};
    context->IASetInputLayout(program.input_layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(program.vertex_shader, nullptr, 0);
    context->RSSetState(program.rasterizer_state);
    context->PSSetShader(program.pixel_shader, nullptr, 0);
    context->OMSetDepthStencilState(program.depth_stencil_state, 0);
    context->OMSetBlendState(blend ? program.blend_state.get() : nullptr, BLEND_FACTOR, D3D11_DEFAULT_SAMPLE_MASK);
}

bool d3d11_buffer_create(ComPtr<ID3D11Buffer> &buffer, ID3D11Device *device, UINT binding, size_t size,
                         const void *data, const char *function)
{
    const D3D11_BUFFER_DESC desc = {
        .ByteWidth = static_cast<UINT>(size),
        .Usage = data ? D3D11_USAGE_DEFAULT : D3D11_USAGE_DYNAMIC,
        .BindFlags = binding,
        .CPUAccessFlags = data ? 0 : UINT{D3D11_CPU_ACCESS_WRITE},
    };
    const D3D11_SUBRESOURCE_DATA contents = {.pSysMem = data};
    return succeeded(device->CreateBuffer(&desc, data ? &contents : nullptr, buffer.put()), "ID3D11Device_CreateBuffer",
                     function);
}

bool d3d11_sampler_create(ComPtr<ID3D11SamplerState> &sampler, ID3D11Device *device, D3D11_FILTER filter,
                          D3D11_TEXTURE_ADDRESS_MODE addressing, const char *function)
{
    const D3D11_SAMPLER_DESC desc = {
        .Filter = filter,
        .AddressU = addressing,
        .AddressV = addressing,
        .AddressW = addressing,
        .ComparisonFunc = D3D11_COMPARISON_ALWAYS,
    };
    return succeeded(device->CreateSamplerState(&desc, sampler.put()), "ID3D11Device_CreateSamplerState", function);
}

bool d3d11_texture_create(D3D11Texture &texture, ID3D11Device *device, const TextureShape &shape,
                          const D3D11_SUBRESOURCE_DATA *data, const char *function)
{
    texture = {};
    const D3D11_TEXTURE2D_DESC desc = {
        .Width = shape.size.width,
        .Height = shape.size.height,
        .MipLevels = 1,
        .ArraySize = 1,
        .Format = direct3d_format(shape.format),
        .SampleDesc = {.Count = 1},
        .Usage = data ? D3D11_USAGE_DEFAULT : D3D11_USAGE_DYNAMIC,
        .BindFlags = D3D11_BIND_SHADER_RESOURCE,
        .CPUAccessFlags = data ? 0 : UINT{D3D11_CPU_ACCESS_WRITE},
    };

    D3D11Texture made = {.shape = shape};
    if (!succeeded(device->CreateTexture2D(&desc, data, made.texture.put()), "ID3D11Device_CreateTexture2D",
                   function) ||
        !succeeded(device->CreateShaderResourceView(made.texture, nullptr, made.view.put()),
                   "ID3D11Device_CreateShaderResourceView", function))
        return false;

    texture = std::move(made);
    return true;
}
