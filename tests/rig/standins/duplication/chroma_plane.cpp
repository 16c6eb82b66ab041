// Under DXVK on lavapipe, what is drawn to the chroma plane of an NV12 texture lands in its luma plane. So a view of
// that plane is given a texture of its own, whose pixels are put in their place when the NV12 texture is read back.

#include "chroma_plane.h"

#include "duplication.h"
#include "hook.h"
#include "tesqua/win32.h"

#include <d3d11.h>

#include <cstring>

namespace {

constexpr size_t DEVICE_CREATE_RENDER_TARGET_VIEW = 9;
constexpr size_t CONTEXT_COPY_RESOURCE = 47;

// Private data of the NV12 texture: the texture that is drawn to, and the one through which that is read.
constexpr GUID CHROMA_TARGET = {0x6e1f0a51, 0x3c7d, 0x4b0e, {0x9a, 0x41, 0x52, 0xd8, 0x0c, 0x77, 0xe3, 0x01}};
constexpr GUID CHROMA_STAGING = {0x6e1f0a51, 0x3c7d, 0x4b0e, {0x9a, 0x41, 0x52, 0xd8, 0x0c, 0x77, 0xe3, 0x02}};

decltype(&D3D11CreateDevice) real_create_device;
HRESULT (*real_create_view)(ID3D11Device *, ID3D11Resource *, const D3D11_RENDER_TARGET_VIEW_DESC *,
                            ID3D11RenderTargetView **);
void (*real_copy)(ID3D11DeviceContext *, ID3D11Resource *, ID3D11Resource *);

D3D11_TEXTURE2D_DESC describe(ID3D11Resource *resource)
{
    D3D11_TEXTURE2D_DESC desc = {};
    ComPtr<ID3D11Texture2D> texture;
    if (resource && SUCCEEDED(resource->QueryInterface(COM_OUT(texture))))
        texture->GetDesc(&desc);
    return desc;
}

ComPtr<ID3D11Texture2D> attach(ID3D11Device *device, ID3D11Resource *owner, REFGUID key,
                               const D3D11_TEXTURE2D_DESC &desc)
{
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, texture.put())))
        contract_broken("no texture for a chroma plane of %ux%u", desc.Width, desc.Height);
    owner->SetPrivateDataInterface(key, texture);
    return texture;
}

ComPtr<ID3D11Texture2D> attached(ID3D11Resource *owner, REFGUID key)
{
    ComPtr<ID3D11Texture2D> texture;
    UINT size = sizeof(void *);
    owner->GetPrivateData(key, &size, texture.put());
    return texture;
}

HRESULT create_view(ID3D11Device *device, ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *view_desc,
                    ID3D11RenderTargetView **view)
{
    const D3D11_TEXTURE2D_DESC whole = describe(resource);
    if (whole.Format != DXGI_FORMAT_NV12 || !view_desc || view_desc->Format != DXGI_FORMAT_R8G8_UNORM)
        return real_create_view(device, resource, view_desc, view);

    D3D11_TEXTURE2D_DESC plane = {whole.Width / 2, whole.Height / 2, 1, 1, DXGI_FORMAT_R8G8_UNORM, {1, 0}};
    D3D11_TEXTURE2D_DESC staging = plane;
    plane.BindFlags = D3D11_BIND_RENDER_TARGET;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    attach(device, resource, CHROMA_STAGING, staging);
    return real_create_view(device, attach(device, resource, CHROMA_TARGET, plane), view_desc, view);
}

void copy(ID3D11DeviceContext *context, ID3D11Resource *destination, ID3D11Resource *source)
{
    real_copy(context, destination, source);
    const ComPtr<ID3D11Texture2D> target = attached(source, CHROMA_TARGET);
    if (!target)
        return;

    const ComPtr<ID3D11Texture2D> staging = attached(source, CHROMA_STAGING);
    real_copy(context, staging, target);
    D3D11_MAPPED_SUBRESOURCE from, to;
    if (FAILED(context->Map(staging, 0, D3D11_MAP_READ, 0, &from)) ||
        FAILED(context->Map(destination, 0, D3D11_MAP_READ, 0, &to)))
        contract_broken("an NV12 render target can only be copied to a texture that the processor reads");

    const D3D11_TEXTURE2D_DESC whole = describe(source);
    for (size_t row = 0; row < whole.Height / 2; row++)
        memcpy(static_cast<char *>(to.pData) + (whole.Height + row) * to.RowPitch,
               static_cast<const char *>(from.pData) + row * from.RowPitch, whole.Width);
    context->Unmap(destination, 0);
    context->Unmap(staging, 0);
}

void hook_device(ID3D11Device *device)
{
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.put());
    real_create_view = hook_method(device, DEVICE_CREATE_RENDER_TARGET_VIEW, create_view);
    real_copy = hook_method(context.get(), CONTEXT_COPY_RESOURCE, copy);
}

HRESULT WINAPI create_device(IDXGIAdapter *adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                             const D3D_FEATURE_LEVEL *levels, UINT level_count, UINT version, ID3D11Device **device,
                             D3D_FEATURE_LEVEL *level, ID3D11DeviceContext **context)
{
    const HRESULT result =
        real_create_device(adapter, type, software, flags, levels, level_count, version, device, level, context);
    if (SUCCEEDED(result) && device) {
        control().devices++;
        once([&] { hook_device(*device); });
    }
    return result;
}

} // namespace

void hook_chroma_planes()
{
    real_create_device = hook_export(L"d3d11.dll", "D3D11CreateDevice", create_device);
}
