#include "gfx/d3d12/resources.h"

namespace {

D3D12_SUBRESOURCE_FOOTPRINT footprint(const TextureShape &shape)
{
    constexpr size_t ALIGNMENT = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
    const auto row_pitch = static_cast<UINT>((shape.row_bytes() + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT);
    return {direct3d_format(shape.format), shape.size.width, shape.size.height, 1, row_pitch};
}

HRESULT create_buffer(ComPtr<ID3D12Resource> &buffer, ID3D12Device *device, size_t size)
{
    const D3D12_HEAP_PROPERTIES heap = {.Type = D3D12_HEAP_TYPE_UPLOAD};
    const D3D12_RESOURCE_DESC desc = {
        .Dimension = D3D12_RESOURCE_DIMENSION_BUFFER,
        .Width = size,
        .Height = 1,
        .DepthOrArraySize = 1,
        .MipLevels = 1,
        .SampleDesc = {.Count = 1},
        .Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
    };
    return device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                           nullptr, COM_OUT(buffer));
}

HRESULT create_texture(ComPtr<ID3D12Resource> &texture, ID3D12Device *device, const TextureShape &shape)
{
    const D3D12_HEAP_PROPERTIES heap = {.Type = D3D12_HEAP_TYPE_DEFAULT};
    const D3D12_RESOURCE_DESC desc = {
        .Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
        .Width = shape.size.width,
        .Height = shape.size.height,
        .DepthOrArraySize = 1,
        .MipLevels = 1,
        .Format = direct3d_format(shape.format),
        .SampleDesc = {.Count = 1},
    };
    return device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                           D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr, COM_OUT(texture));
}

} // namespace

bool d3d12_heap_create(D3D12Heap &heap, ID3D12Device *device, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                       const char *function)
{
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {
        .Type = type,
        .NumDescriptors = count,
        .Flags = type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ? D3D12_DESCRIPTOR_HEAP_FLAG_NONE
                                                        : D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE,
    };
    heap.increment = device->GetDescriptorHandleIncrementSize(type);
    return succeeded(device->CreateDescriptorHeap(&desc, COM_OUT(heap.heap)), "ID3D12Device_CreateDescriptorHeap",
                     function);
}

D3D12_ROOT_PARAMETER d3d12_pixel_table(std::span<const D3D12_DESCRIPTOR_RANGE> ranges)
{
    return {
        .ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE,
        .DescriptorTable = {static_cast<UINT>(ranges.size()), ranges.data()},
        .ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL,
    };
}

bool d3d12_root_signature(ComPtr<ID3D12RootSignature> &signature, ID3D12Device *device,
                          const D3D12_ROOT_SIGNATURE_DESC &desc, const char *function)
{
    // The context that made the device holds the library.
    const auto serialize =
        system_export<decltype(D3D12SerializeRootSignature)>(L"d3d12.dll", "D3D12SerializeRootSignature");
    ComPtr<ID3DBlob> blob;
    return serialize &&
           succeeded(serialize(&desc, D3D_ROOT_SIGNATURE_VERSION_1, blob.put(), nullptr), "D3D12SerializeRootSignature",
                     function) &&
           succeeded(
               device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), COM_OUT(signature)),
               "ID3D12Device_CreateRootSignature", function);
}

bool d3d12_pipeline(ComPtr<ID3D12PipelineState> &pipeline, ID3D12Device *device, const D3D12PipelineDesc &desc,
                    const char *function)
{
    const D3D12_RENDER_TARGET_BLEND_DESC blend = {
        .BlendEnable = desc.blend,
        .SrcBlend = D3D12_BLEND_SRC_ALPHA,
        .DestBlend = D3D12_BLEND_INV_SRC_ALPHA,
        .BlendOp = D3D12_BLEND_OP_ADD,
        .SrcBlendAlpha = D3D12_BLEND_ONE,
        .DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA,
        .BlendOpAlpha = D3D12_BLEND_OP_ADD,
        .RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL,
    };
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC state = {
        .pRootSignature = desc.root_signature,
        .VS = {desc.vertex_shader.data(), desc.vertex_shader.size()},
        .PS = {desc.pixel_shader.data(), desc.pixel_shader.size()},
        .BlendState = {.RenderTarget = {blend}},
        .SampleMask = D3D12_DEFAULT_SAMPLE_MASK,
        .RasterizerState = {.FillMode = D3D12_FILL_MODE_SOLID, .CullMode = desc.culling, .DepthClipEnable = TRUE},
        .InputLayout = {desc.inputs.data(), static_cast<UINT>(desc.inputs.size())},
        .PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
        .NumRenderTargets = 1,
        .RTVFormats = {DIRECT3D_SURFACE_FORMAT},
        .SampleDesc = {.Count = 1},
    };
    return succeeded(device->CreateGraphicsPipelineState(&state, COM_OUT(pipeline)),
                     "ID3D12Device_CreateGraphicsPipelineState", function);
}

bool d3d12_buffer(ComPtr<ID3D12Resource> &buffer, ID3D12Device *device, size_t size, const void *data,
                  const char *function)
{
    return succeeded(create_buffer(buffer, device, size), "ID3D12Device_CreateComittedResource", function) &&
           (!data || d3d12_write(buffer, [&](void *memory) { std::memcpy(memory, data, size); }, function));
}

void d3d12_transition(ID3D12GraphicsCommandList *list, ID3D12Resource *resource, D3D12_RESOURCE_STATES before,
                      D3D12_RESOURCE_STATES after)
{
    const D3D12_RESOURCE_BARRIER barrier = {
        .Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION,
        .Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after},
    };
    list->ResourceBarrier(1, &barrier);
}

bool d3d12_texture_create(D3D12Texture &texture, ID3D12Device *device, const TextureShape &shape, const char *function)
{
    texture = {};
    D3D12Texture made = {.shape = shape};
    HRESULT result = shape.is_possible() ? create_texture(made.texture, device, shape) : E_INVALIDARG;
    if (SUCCEEDED(result))
        result = create_buffer(made.upload, device, size_t{footprint(shape).RowPitch} * shape.size.height);
    if (!succeeded(result, "ID3D12Device_CreateCommittedResource", function))
        return false;

    texture = std::move(made);
    return true;
}

void d3d12_texture_view(const D3D12Texture &texture, ID3D12Device *device, D3D12_CPU_DESCRIPTOR_HANDLE view)
{
    const D3D12_SHADER_RESOURCE_VIEW_DESC desc = {
        .Format = direct3d_format(texture.shape.format),
        .ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D,
        .Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING,
        .Texture2D = {.MipLevels = 1},
    };
    device->CreateShaderResourceView(texture.texture, &desc, view);
}

bool d3d12_texture_stage(const D3D12Texture &texture, const Pixels &pixels, const char *function)
{
    const auto fill = [&](void *memory) { pixels.copy_to(memory, footprint(texture.shape).RowPitch); };
    return d3d12_write(texture.upload, fill, function);
}

void d3d12_texture_upload(const D3D12Texture &texture, ID3D12GraphicsCommandList *list)
{
    const D3D12_TEXTURE_COPY_LOCATION from = {
        .pResource = texture.upload,
        .Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT,
        .PlacedFootprint = {.Footprint = footprint(texture.shape)},
    };
    const D3D12_TEXTURE_COPY_LOCATION to = {
        .pResource = texture.texture,
        .Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX,
    };
    d3d12_transition(list, texture.texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    d3d12_transition(list, texture.texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
}
