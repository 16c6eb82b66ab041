#include "host/capture/d3d11_pipeline.h"

#include "embedded/capture_shaders.h"
#include "host/capture/d3d11_state.h"

#include <cstddef>
#include <memory>
#include <span>

namespace {

constexpr HRESULT NO_SHARED_HANDLE = -1;

struct Vertex {
    float x, y;
    float u, v;
    float flip;
};

constexpr uint32_t INDICES[] = {0, 1, 2, 2, 3, 0};

constexpr D3D11_INPUT_ELEMENT_DESC INPUTS[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(Vertex, x)},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(Vertex, u)},
    {"COLOR", 0, DXGI_FORMAT_R32_FLOAT, 0, offsetof(Vertex, flip)},
};

constexpr struct {
    DXGI_FORMAT typeless;
    DXGI_FORMAT typed;
} VIEW_FORMATS[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UNORM},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM},
    {DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_UNORM},
};

DXGI_FORMAT view_format(DXGI_FORMAT format)
{
    for (const auto &row : VIEW_FORMATS)
        if (row.typeless == format)
            return row.typed;
    return format;
}

HRESULT create_target(ID3D11Device *device, DXGI_FORMAT format, uint32_t width, uint32_t height,
                      ComPtr<ID3D11Texture2D> &texture)
{
    const D3D11_TEXTURE2D_DESC desc = {
        .Width = width & ~1u,
        .Height = height & ~1u,
        .MipLevels = 1,
        .ArraySize = 1,
        .Format = format,
        .SampleDesc = {.Count = 1},
        .Usage = D3D11_USAGE_DEFAULT,
        .BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
        .MiscFlags = D3D11_RESOURCE_MISC_SHARED,
    };
    return device->CreateTexture2D(&desc, nullptr, texture.put());
}

HRESULT create_targets(D3D11Pipeline &pipeline, ID3D11Device *consumer, uint32_t width, uint32_t height)
{
    ID3D11Device *device = pipeline.device;
    pipeline.nv12_available = SUCCEEDED(create_target(device, DXGI_FORMAT_NV12, width, height, pipeline.nv12_target));

    HRESULT result = create_target(device, DXGI_FORMAT_B8G8R8A8_UNORM, width, height, pipeline.bgra_target);
    if (SUCCEEDED(result))
        result = d3d11_texture_on_device(consumer, pipeline.bgra_target, pipeline.bgra_output.put());
    if (SUCCEEDED(result))
        result = d3d11_rtv_create(device, pipeline.bgra_target, DXGI_FORMAT_B8G8R8A8_UNORM, pipeline.bgra_view.put());
    if (FAILED(result) || !pipeline.nv12_available)
        return result;

    // The format of a view chooses the plane.
    result = d3d11_texture_on_device(consumer, pipeline.nv12_target, pipeline.nv12_output.put());
    if (SUCCEEDED(result))
        result = d3d11_rtv_create(device, pipeline.nv12_target, DXGI_FORMAT_R8_UNORM, pipeline.luma_view.put());
    if (SUCCEEDED(result))
        result = d3d11_rtv_create(device, pipeline.nv12_target, DXGI_FORMAT_R8G8_UNORM, pipeline.chroma_view.put());
    return result;
}

HRESULT create_shaders(D3D11Pipeline &pipeline)
{
    ID3D11Device *device = pipeline.device;
    HRESULT result =
        device->CreateVertexShader(PIPELINE_VS.data(), PIPELINE_VS.size(), nullptr, pipeline.vertex_shader.put());
    if (SUCCEEDED(result))
        result = device->CreatePixelShader(LUMA_PS.data(), LUMA_PS.size(), nullptr, pipeline.luma_shader.put());
    if (SUCCEEDED(result))
        result = device->CreatePixelShader(CHROMA_PS.data(), CHROMA_PS.size(), nullptr, pipeline.chroma_shader.put());
    if (SUCCEEDED(result))
        result = device->CreatePixelShader(COPY_PS.data(), COPY_PS.size(), nullptr, pipeline.copy_shader.put());
    return result;
}

HRESULT create_buffer(ID3D11Device *device, UINT binding, const void *data, UINT size, ComPtr<ID3D11Buffer> &buffer)
{
    const D3D11_BUFFER_DESC desc = {.ByteWidth = size, .Usage = D3D11_USAGE_DEFAULT, .BindFlags = binding};
    const D3D11_SUBRESOURCE_DATA contents = {.pSysMem = data};
    return device->CreateBuffer(&desc, &contents, buffer.put());
}

HRESULT create_quad(D3D11Pipeline &pipeline, float flip)
{
    const Vertex vertices[] = {{-1, -1, 0, 1, flip}, {-1, 1, 0, 0, flip}, {1, 1, 1, 0, flip}, {1, -1, 1, 1, flip}};
    const D3D11_RASTERIZER_DESC rasterizer = {
        .FillMode = D3D11_FILL_SOLID,
        .CullMode = D3D11_CULL_BACK,
        .DepthClipEnable = TRUE,
    };

    ID3D11Device *device = pipeline.device;
    HRESULT result = create_buffer(device, D3D11_BIND_VERTEX_BUFFER, vertices, sizeof vertices, pipeline.vertex_buffer);
    if (SUCCEEDED(result))
        result = create_buffer(device, D3D11_BIND_INDEX_BUFFER, INDICES, sizeof INDICES, pipeline.index_buffer);
    if (SUCCEEDED(result))
        result = device->CreateInputLayout(INPUTS, std::size(INPUTS), PIPELINE_VS.data(), PIPELINE_VS.size(),
                                           pipeline.input_layout.put());
    if (SUCCEEDED(result))
        result = device->CreateRasterizerState(&rasterizer, pipeline.rasterizer_state.put());
    return result;
}

void bind_quad(const D3D11Pipeline &pipeline, ID3D11DeviceContext *context, const D3D11_TEXTURE2D_DESC &source)
{
    constexpr UINT STRIDE = sizeof(Vertex);
    constexpr UINT OFFSET = 0;
    const D3D11_VIEWPORT viewport = {0, 0, static_cast<float>(source.Width), static_cast<float>(source.Height), 0, 0};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(pipeline.rasterizer_state);
    context->VSSetShader(pipeline.vertex_shader, nullptr, 0);
    context->IASetVertexBuffers(0, 1, pipeline.vertex_buffer.address(), &STRIDE, &OFFSET);
    context->IASetIndexBuffer(pipeline.index_buffer, DXGI_FORMAT_R32_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(pipeline.input_layout);
    context->OMSetBlendState(nullptr, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    context->OMSetDepthStencilState(nullptr, 0);
}

void draw_pass(ID3D11DeviceContext *context, ID3D11ShaderResourceView *source, ID3D11PixelShader *shader,
               ID3D11RenderTargetView *target)
{
    // The target goes first: the source may be the one that was bound, and cannot be read while it is.
    ID3D11SamplerState *default_sampler = nullptr;
    context->OMSetRenderTargets(1, &target, nullptr);
    context->PSSetShader(shader, nullptr, 0);
    context->PSSetShaderResources(0, 1, &source);
    context->PSSetSamplers(0, 1, &default_sampler);
    context->DrawIndexed(std::size(INDICES), 0, 0);
}

void convert(const D3D11Pipeline &pipeline, ID3D11DeviceContext *context, ID3D11Texture2D *source,
             D3D11PipelineMode mode)
{
    D3D11_TEXTURE2D_DESC desc;
    source->GetDesc(&desc);
    const D3D11_SHADER_RESOURCE_VIEW_DESC view_desc = {
        .Format = view_format(desc.Format),
        .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D,
        .Texture2D = {.MipLevels = 1},
    };
    ComPtr<ID3D11ShaderResourceView> view;
    if (FAILED(pipeline.device->CreateShaderResourceView(source, &view_desc, view.put())))
        return;

    bind_quad(pipeline, context, desc);
    if (mode == D3D11PipelineMode::Copy) {
        draw_pass(context, view, pipeline.copy_shader, pipeline.bgra_view);
    } else if (mode == D3D11PipelineMode::Nv12 && pipeline.nv12_available) {
        draw_pass(context, view, pipeline.luma_shader, pipeline.luma_view);
        draw_pass(context, view, pipeline.chroma_shader, pipeline.chroma_view);
    }
}

} // namespace

HRESULT d3d11_pipeline_create(D3D11Pipeline **pipeline, ID3D11Device *device, ID3D11Device *consumer, uint32_t width,
                              uint32_t height, bool flip)
{
    auto made = std::make_unique<D3D11Pipeline>();
    made->device = com_share(device);
    device->GetImmediateContext(made->context.put());

    HRESULT result = create_targets(*made, consumer, width, height);
    if (SUCCEEDED(result))
        result = create_shaders(*made);
    if (SUCCEEDED(result))
        result = create_quad(*made, flip ? 1.0f : 0.0f);
    *pipeline = SUCCEEDED(result) ? made.release() : nullptr;
    return result;
}

void d3d11_pipeline_free(D3D11Pipeline **pipeline)
{
    if (pipeline)
        delete std::exchange(*pipeline, nullptr);
}

void d3d11_pipeline_draw(D3D11Pipeline *pipeline, ID3D11DeviceContext *borrowed, ID3D11Texture2D *source,
                         D3D11PipelineMode mode)
{
    if (!borrowed) {
        convert(*pipeline, pipeline->context, source, mode);
        return;
    }

    D3D11SavedState state;
    borrowed->Flush();
    d3d11_state_save(borrowed, state);
    convert(*pipeline, borrowed, source, mode);
    borrowed->Flush();
    d3d11_state_restore(borrowed, state);
}

HRESULT d3d11_texture_on_device(ID3D11Device *consumer, ID3D11Texture2D *texture, ID3D11Texture2D **result)
{
    if (!consumer) {
        *result = com_share(texture).release();
        return S_OK;
    }

    *result = nullptr;
    ComPtr<IDXGIResource> resource;
    HANDLE handle = nullptr;
    HRESULT status = texture->QueryInterface(COM_OUT(resource));
    if (SUCCEEDED(status))
        status = resource->GetSharedHandle(&handle);
    if (SUCCEEDED(status))
        status = handle ? consumer->OpenSharedResource(handle, COM_OUT(resource)) : NO_SHARED_HANDLE;
    return SUCCEEDED(status) ? resource->QueryInterface(IID_PPV_ARGS(result)) : status;
}

HRESULT d3d11_rtv_create(ID3D11Device *device, ID3D11Texture2D *texture, DXGI_FORMAT format,
                         ID3D11RenderTargetView **result)
{
    const D3D11_RENDER_TARGET_VIEW_DESC desc = {.Format = format, .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D};
    return device->CreateRenderTargetView(texture, &desc, result);
}
