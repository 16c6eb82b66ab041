// conversion_probe BGRA_FILE WIDTH HEIGHT MODE FLIP TYPELESS OUTPUT_FILE
// Draws a picture through the conversion pipeline, on a borrowed context, and writes the output without padding.
// Fails if the context's state is not as it was before.

#include "host/capture/d3d11_pipeline.h"
#include "host/capture/d3d11_state.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Pipeline = Unique<D3D11Pipeline *, d3d11_pipeline_free>;

ComPtr<ID3D11Texture2D> make_source(ID3D11Device *device, const char *path, UINT width, UINT height, bool typeless)
{
    std::ifstream file{path, std::ios::binary};
    const std::string pixels{std::istreambuf_iterator<char>{file}, {}};
    const D3D11_SUBRESOURCE_DATA contents = {.pSysMem = pixels.data(), .SysMemPitch = 4 * width};
    const D3D11_TEXTURE2D_DESC desc = {
        .Width = width,
        .Height = height,
        .MipLevels = 1,
        .ArraySize = 1,
        .Format = typeless ? DXGI_FORMAT_B8G8R8A8_TYPELESS : DXGI_FORMAT_B8G8R8A8_UNORM,
        .SampleDesc = {.Count = 1},
        .BindFlags = D3D11_BIND_SHADER_RESOURCE,
    };
    ComPtr<ID3D11Texture2D> texture;
    device->CreateTexture2D(&desc, &contents, texture.put());
    return texture;
}

// Leaves the context as another user of it might: with other objects bound, a blend state that lets nothing through
// and a sampler that does not average.
void occupy(D3D11Pipeline &other, ID3D11Texture2D *source)
{
    d3d11_pipeline_draw(&other, nullptr, source, D3D11PipelineMode::Copy);

    constexpr float FACTOR[] = {0.25f, 0.5f, 0.75f, 1};
    constexpr D3D11_TEXTURE_ADDRESS_MODE WRAP = D3D11_TEXTURE_ADDRESS_WRAP;
    const D3D11_BLEND_DESC blend_desc = {};
    const D3D11_SAMPLER_DESC sampler_desc = {D3D11_FILTER_MIN_MAG_MIP_POINT, WRAP, WRAP, WRAP};
    const D3D11_VIEWPORT viewports[] = {{1, 2, 3, 4, 0, 1}, {5, 6, 7, 8, 0, 1}};
    ComPtr<ID3D11BlendState> blend;
    ComPtr<ID3D11SamplerState> sampler;
    other.device->CreateBlendState(&blend_desc, blend.put());
    other.device->CreateSamplerState(&sampler_desc, sampler.put());
    other.context->OMSetBlendState(blend, FACTOR, 3);
    other.context->PSSetSamplers(0, 1, sampler.address());
    other.context->RSSetViewports(std::size(viewports), viewports);
    other.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
}

bool is_same(const D3D11SavedState &a, const D3D11SavedState &b)
{
    return a.viewport_count == 2 && b.viewport_count == 2 && b.viewports[0].Width == a.viewports[0].Width &&
           a.blend_state && a.blend_state == b.blend_state && a.blend_factor[1] == b.blend_factor[1] &&
           a.sample_mask == b.sample_mask && a.render_target == b.render_target && a.resource == b.resource &&
           a.sampler && a.sampler == b.sampler && a.pixel.shader == b.pixel.shader &&
           a.vertex.shader == b.vertex.shader && a.topology == b.topology && a.index_buffer == b.index_buffer &&
           a.vertex_buffer == b.vertex_buffer && a.input_layout == b.input_layout;
}

bool write_texture(const D3D11Pipeline &pipeline, ID3D11Texture2D *texture, const char *path)
{
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = desc.MiscFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(pipeline.device->CreateTexture2D(&desc, nullptr, staging.put())))
        return false;

    D3D11_MAPPED_SUBRESOURCE mapped;
    pipeline.context->CopyResource(staging, texture);
    if (FAILED(pipeline.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)))
        return false;

    const bool nv12 = desc.Format == DXGI_FORMAT_NV12;
    std::ofstream file{path, std::ios::binary};
    for (UINT row = 0; row < (nv12 ? desc.Height * 3 / 2 : desc.Height); row++)
        file.write(static_cast<const char *>(mapped.pData) + row * mapped.RowPitch, desc.Width * (nv12 ? 1 : 4));
    pipeline.context->Unmap(staging, 0);
    return true;
}

} // namespace

int main(int, char **argv)
{
    const UINT width = std::stoul(argv[2]), height = std::stoul(argv[3]);
    const auto mode = static_cast<D3D11PipelineMode>(std::stoi(argv[4]));

    ComPtr<ID3D11Device> device;
    Pipeline pipeline, other;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 device.put(), nullptr, nullptr)) ||
        FAILED(d3d11_pipeline_create(pipeline.put(), device, nullptr, width, height, std::stoi(argv[5]))) ||
        FAILED(d3d11_pipeline_create(other.put(), device, nullptr, width, height, false))) {
        std::puts("no pipeline");
        return 1;
    }

    const ComPtr<ID3D11Texture2D> source = make_source(device, argv[1], width, height, std::stoi(argv[6]));
    occupy(*other.get(), source);
    D3D11SavedState before, after;
    d3d11_state_save(pipeline->context, before);
    d3d11_pipeline_draw(pipeline, pipeline->context, source, mode);
    d3d11_state_save(pipeline->context, after);
    if (!is_same(before, after)) {
        std::puts("the context's state has changed");
        return 1;
    }

    ID3D11Texture2D *output = mode == D3D11PipelineMode::Nv12 ? pipeline->nv12_output : pipeline->bgra_output;
    return output && write_texture(*pipeline.get(), output, argv[7]) ? 0 : 1;
}
