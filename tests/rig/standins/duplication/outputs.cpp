// Puts the duplication into DXGI's outputs, and counts presents, each of which would compose a real desktop again: as
// on Windows, only those of windows on the desktop that has the input. With `secure_desktop` set, that is a desktop of
// its own, as at the sign-in screen or an elevation prompt.

#include "chroma_plane.h"
#include "duplication.h"
#include "hook.h"

#include <algorithm>
#include <cwchar>
#include <span>

namespace {

// Positions in the method tables.
constexpr size_t ADAPTER_ENUM_OUTPUTS = 7;
constexpr size_t OUTPUT_GET_DESC = 7;
constexpr size_t OUTPUT_DUPLICATE = 22;
constexpr size_t OUTPUT_DUPLICATE_1 = 26;
constexpr size_t FACTORY_CREATE_SWAP_CHAIN_FOR_HWND = 15;
constexpr size_t SWAP_CHAIN_PRESENT = 8;

// The private data in which an output carries which part of the screen it is.
constexpr GUID PART_INDEX{0x6C1D3A52, 0x94B7, 0x4E0C, {0xA1, 0x3F, 0x58, 0x20, 0x7D, 0xC6, 0x0B, 0x9E}};

constexpr const wchar_t *SECURE_DESKTOP = L"Winlogon";

decltype(&CreateDXGIFactory1) real_create_factory;
decltype(&OpenInputDesktop) real_open_input_desktop;
HRESULT (*real_enum_outputs)(IDXGIAdapter *, UINT, IDXGIOutput **);
HRESULT (*real_get_desc)(IDXGIOutput *, DXGI_OUTPUT_DESC *);
HRESULT (*real_present)(IDXGISwapChain *, UINT, UINT);
HRESULT (*real_create_swap_chain)(IDXGIFactory2 *, IUnknown *, HWND, const DXGI_SWAP_CHAIN_DESC1 *,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *, IDXGIOutput *, IDXGISwapChain1 **);

LONG output_count()
{
    return std::max<LONG>(control().outputs, 1);
}

HRESULT enum_outputs(IDXGIAdapter *adapter, UINT index, IDXGIOutput **output)
{
    const HRESULT result = real_enum_outputs(adapter, static_cast<LONG>(index) < output_count() ? 0 : index, output);
    if (SUCCEEDED(result))
        (*output)->SetPrivateData(PART_INDEX, sizeof index, &index);
    return result;
}

HRESULT get_desc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc)
{
    const HRESULT result = real_get_desc(output, desc);
    LONG index = 0;
    UINT size = sizeof index;
    if (FAILED(result) || FAILED(output->GetPrivateData(PART_INDEX, &size, &index)))
        return result;

    RECT &area = desc->DesktopCoordinates;
    const LONG width = (area.right - area.left) / output_count();
    area.left += index * width;
    area.right = area.left + width;
    desc->Rotation = static_cast<DXGI_MODE_ROTATION>(control().rotation.load());
    return result;
}

HRESULT duplicate(IDXGIOutput1 *output, IUnknown *device, IDXGIOutputDuplication **result)
{
    return duplicate_output(output, device, DXGI_FORMAT_B8G8R8A8_UNORM, result);
}

HRESULT duplicate_1(IDXGIOutput5 *output, IUnknown *device, UINT flags, UINT count, const DXGI_FORMAT *formats,
                    IDXGIOutputDuplication **result)
{
    if (flags != 0 || count == 0)
        contract_broken("DuplicateOutput1 with flags or without formats");

    for (DXGI_FORMAT format : std::span{formats, count})
        if (!control().without_formats &&
            (format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R10G10B10A2_UNORM))
            return duplicate_output(output, device, format, result);
    return DXGI_ERROR_UNSUPPORTED;
}

HDESK WINAPI open_input_desktop(DWORD flags, BOOL inherit, ACCESS_MASK access)
{
    if (!control().secure_desktop)
        return real_open_input_desktop(flags, inherit, access);
    // Kept open, so that the desktop lasts.
    static const HDESK secure = CreateDesktopW(SECURE_DESKTOP, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return secure ? OpenDesktopW(SECURE_DESKTOP, flags, inherit, access) : nullptr;
}

bool on_input_desktop(IDXGISwapChain *swap_chain)
{
    if (!control().secure_desktop)
        return true;
    ComPtr<IDXGISwapChain1> chain;
    HWND window = nullptr;
    if (FAILED(swap_chain->QueryInterface(COM_OUT(chain))) || FAILED(chain->GetHwnd(&window)))
        contract_broken("a swap chain without a window");

    const HDESK desktop = GetThreadDesktop(GetWindowThreadProcessId(window, nullptr));
    wchar_t name[64] = {};
    GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, nullptr);
    return wcscmp(name, SECURE_DESKTOP) == 0;
}

HRESULT present(IDXGISwapChain *swap_chain, UINT interval, UINT flags)
{
    if (const HRESULT refusal = control().present_refusal)
        return refusal;
    const HRESULT result = real_present(swap_chain, interval, flags);
    if (on_input_desktop(swap_chain))
        control().presents++;
    return result;
}

void hook_swap_chain(IDXGISwapChain *swap_chain)
{
    real_present = hook_method(swap_chain, SWAP_CHAIN_PRESENT, present);
}

HRESULT create_swap_chain(IDXGIFactory2 *factory, IUnknown *device, HWND window, const DXGI_SWAP_CHAIN_DESC1 *desc,
                          const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGIOutput *output,
                          IDXGISwapChain1 **swap_chain)
{
    const HRESULT result = real_create_swap_chain(factory, device, window, desc, fullscreen, output, swap_chain);
    if (SUCCEEDED(result)) {
        control().swap_chains++;
        once([&] { hook_swap_chain(*swap_chain); });
    }
    return result;
}

void hook_dxgi(IDXGIFactory1 *factory)
{
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIOutput> output;
    if (FAILED(factory->EnumAdapters(0, adapter.put())) || FAILED(adapter->EnumOutputs(0, output.put())))
        contract_broken("DXGI has no output to duplicate");

    real_create_swap_chain = hook_method(factory, FACTORY_CREATE_SWAP_CHAIN_FOR_HWND, create_swap_chain);
    real_enum_outputs = hook_method(adapter, ADAPTER_ENUM_OUTPUTS, enum_outputs);
    real_get_desc = hook_method(output, OUTPUT_GET_DESC, get_desc);
    hook_method(output, OUTPUT_DUPLICATE, duplicate);
    hook_method(output, OUTPUT_DUPLICATE_1, duplicate_1);
}

HRESULT WINAPI create_factory(REFIID id, void **factory)
{
    const HRESULT result = real_create_factory(id, factory);
    if (SUCCEEDED(result))
        once([&] { hook_dxgi(static_cast<IDXGIFactory1 *>(*factory)); });
    return result;
}

} // namespace

Control &control()
{
    static Control uncontrolled;
    static const std::span<uint8_t> shared = map_named_file("RIG_DUPLICATION", sizeof(Control));
    return shared.empty() ? uncontrolled : *reinterpret_cast<Control *>(shared.data());
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        real_create_factory = hook_export(L"dxgi.dll", "CreateDXGIFactory1", create_factory);
        real_open_input_desktop = hook_export(L"user32.dll", "OpenInputDesktop", open_input_desktop);
        hook_chroma_planes();
    }
    return TRUE;
}
