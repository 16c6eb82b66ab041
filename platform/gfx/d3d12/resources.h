// The pipeline objects and resources that the Direct3D 12 back end makes. Failures are logged under `function`.
#pragma once

#include "gfx/direct3d.h"
#include "tesqua/win32.h"

// Methods that return a structure do so through a hidden argument, which GCC has to be told.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <d3d12.h>

#include <span>

struct D3D12Heap {
    ComPtr<ID3D12DescriptorHeap> heap;
    size_t increment = 0;

    D3D12_CPU_DESCRIPTOR_HANDLE cpu(size_t index) const
    {
        return {heap->GetCPUDescriptorHandleForHeapStart().ptr + index * increment};
    }
    D3D12_GPU_DESCRIPTOR_HANDLE gpu(size_t index) const
    {
        return {heap->GetGPUDescriptorHandleForHeapStart().ptr + index * increment};
    }
};

// Visible to shaders, unless it holds render targets.
bool d3d12_heap_create(D3D12Heap &heap, ID3D12Device *device, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                       const char *function = __builtin_FUNCTION());

// A root parameter: a table of descriptors for the pixel stage. It refers to `ranges`.
D3D12_ROOT_PARAMETER d3d12_pixel_table(std::span<const D3D12_DESCRIPTOR_RANGE> ranges);

bool d3d12_root_signature(ComPtr<ID3D12RootSignature> &signature, ID3D12Device *device,
                          const D3D12_ROOT_SIGNATURE_DESC &desc, const char *function = __builtin_FUNCTION());

struct D3D12PipelineDesc {
    ID3D12RootSignature *root_signature;
    std::span<const uint8_t> vertex_shader;
    std::span<const uint8_t> pixel_shader;
    std::span<const D3D12_INPUT_ELEMENT_DESC> inputs;
    D3D12_CULL_MODE culling;
    bool blend;
};

bool d3d12_pipeline(ComPtr<ID3D12PipelineState> &pipeline, ID3D12Device *device, const D3D12PipelineDesc &desc,
                    const char *function = __builtin_FUNCTION());

// A buffer that the processor writes and the device reads, filled with `data` unless that is null.
bool d3d12_buffer(ComPtr<ID3D12Resource> &buffer, ID3D12Device *device, size_t size, const void *data = nullptr,
                  const char *function = __builtin_FUNCTION());

// Lets `fill(memory)` write to such a buffer.
template <typename Fill>
bool d3d12_write(ID3D12Resource *buffer, Fill fill, const char *function = __builtin_FUNCTION())
{
    constexpr D3D12_RANGE NOTHING_READ = {};
    void *memory = nullptr;
    if (!succeeded(buffer->Map(0, &NOTHING_READ, &memory), "ID3D12Resource_Map", function))
        return false;
    fill(memory);
    buffer->Unmap(0, nullptr);
    return true;
}

void d3d12_transition(ID3D12GraphicsCommandList *list, ID3D12Resource *resource, D3D12_RESOURCE_STATES before,
                      D3D12_RESOURCE_STATES after);

// A texture and the buffer through which it is filled.
struct D3D12Texture {
    ComPtr<ID3D12Resource> upload;
    ComPtr<ID3D12Resource> texture;
    TextureShape shape;
};

// On failure `texture` is left empty.
bool d3d12_texture_create(D3D12Texture &texture, ID3D12Device *device, const TextureShape &shape,
                          const char *function = __builtin_FUNCTION());

// Of an empty texture, a view that reads as zero.
void d3d12_texture_view(const D3D12Texture &texture, ID3D12Device *device, D3D12_CPU_DESCRIPTOR_HANDLE view);

// Puts pixels into the upload buffer, from where the commands of d3d12_texture_upload take them.
bool d3d12_texture_stage(const D3D12Texture &texture, const Pixels &pixels,
                         const char *function = __builtin_FUNCTION());
void d3d12_texture_upload(const D3D12Texture &texture, ID3D12GraphicsCommandList *list);
