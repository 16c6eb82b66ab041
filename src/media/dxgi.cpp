#include "media/dxgi.h"

std::vector<ComPtr<IDXGIAdapter1>> dxgi_adapters()
{
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(COM_OUT(factory))))
        return {};

    std::vector<ComPtr<IDXGIAdapter1>> adapters;
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT index = 0; SUCCEEDED(factory->EnumAdapters1(index, adapter.put())); index++)
        adapters.push_back(std::move(adapter));
    return adapters;
}

std::vector<ComPtr<IDXGIOutput>> dxgi_outputs(IDXGIAdapter1 *adapter)
{
    std::vector<ComPtr<IDXGIOutput>> outputs;
    ComPtr<IDXGIOutput> output;
    for (UINT index = 0; SUCCEEDED(adapter->EnumOutputs(index, output.put())); index++)
        outputs.push_back(std::move(output));
    return outputs;
}

std::optional<DISPLAY_DEVICEW> attached_monitor(const wchar_t *device)
{
    DISPLAY_DEVICEW monitor{.cb = sizeof(DISPLAY_DEVICEW)};
    return EnumDisplayDevicesW(device, 0, &monitor, 0) ? std::optional{monitor} : std::nullopt;
}
