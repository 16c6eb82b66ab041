// Sits in front of the real Direct3D 11, Direct3D 12 and Vulkan, counts what is asked of them, and makes a call fail
// when the program tells it to through the exports below. Calls go by what they do, in whichever API:
//     device, create (a buffer or texture), map, upload, draw, acquire, resize, present, chain (a DXGI swap chain)
// It can also refuse DXGI swap chains as an older Windows does, and holds every swap chain to what the documentation
// asks: resized with the flags it was made with, and presented with tearing only when made for it. A Vulkan swap chain
// must have a present mode, format and colour space that the surface was asked for and offered, and the Vulkan loader
// must come from the system folder, never by a search that looks in the program's own folder first.

#include "hook.h"
#include "tesqua/win32.h"

#include <d3d11.h>
#include <d3d12.h>
#include <dxgi1_5.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace {

struct Calls {
    int32_t count = 0;
    int32_t next_result = 0;
};

std::map<std::string, Calls> calls;

// 0 for the machine's own DXGI; 10 for a Windows 10 without tearing (before its 1511 release, or on a driver without
// it); 81 for Windows 8.1, which has no flip-discard effect and no tearing either; 80 for Windows 8, which has no
// frame-latency waitable nor IDXGISwapChain2 besides; 7 for Windows 7 with its platform update, which has only the
// bit-block transfer model and knows no flag. Each refuses what it lacks as an invalid call.
int32_t windows = 0;

// What the Vulkan surface offers: all that the driver has, or only what every surface must have.
int32_t surface_offer = 0;
constexpr int32_t OFFER_ONLY_FIFO = 1;
constexpr int32_t OFFER_NO_BGRA = 2;
std::set<int32_t> offered_modes;
std::set<std::pair<int32_t, int32_t>> offered_formats;
// Those of the swap chain made last, which every window of the tests has to itself.
UINT chain_flags = 0;

template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// None of the watched functions takes more than ten arguments or a floating-point one, and on this platform the
// caller removes them, so one signature serves for all.
using Word = intptr_t;
using AnyFunction = Word(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word);

// `Site` keeps apart the functions that share a name. `After` is given the arguments of each call that succeeded;
// `Refuse` is asked first, and a failure it returns takes the place of the call.
template <Name name, int Site, void (*After)(const Word *) = nullptr, HRESULT (*Refuse)(const Word *) = nullptr>
struct Watch {
    static inline AnyFunction *real;

    // A failure takes the place of the call; any other result only of what the call returns.
    static Word call(Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h, Word i, Word j)
    {
        calls[name.text].count++;
        const int32_t forced = std::exchange(calls[name.text].next_result, 0);
        if (forced < 0)
            return forced;

        const Word arguments[] = {a, b, c, d, e, f, g, h, i, j};
        if constexpr (Refuse != nullptr) {
            if (const HRESULT refusal = Refuse(arguments); FAILED(refusal))
                return refusal;
        }
        const Word result = real(a, b, c, d, e, f, g, h, i, j);
        if constexpr (After != nullptr) {
            if (SUCCEEDED(static_cast<HRESULT>(result)))
                After(arguments);
        }
        return forced ? forced : result;
    }

    static void function(const wchar_t *library, const char *symbol) { real = hook_export(library, symbol, call); }

    static void method(void *object, size_t slot)
    {
        if (!real)
            real = hook_method(object, slot, call);
    }
};

void *made(Word out_argument)
{
    return *reinterpret_cast<void **>(out_argument);
}

HRESULT refuse_chain(const Word *arguments)
{
    const auto &desc = *reinterpret_cast<const DXGI_SWAP_CHAIN_DESC1 *>(arguments[3]);
    const bool flip = desc.SwapEffect != DXGI_SWAP_EFFECT_DISCARD && desc.SwapEffect != DXGI_SWAP_EFFECT_SEQUENTIAL;
    const bool tearing = desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    const bool windows_8 = windows == 81 || windows == 80;
    const bool refused = (windows == 10 && tearing) ||
                         (windows_8 && (desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD || tearing)) ||
                         (windows == 80 && (desc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT)) ||
                         (windows == 7 && (flip || desc.Flags != 0));
    return refused ? DXGI_ERROR_INVALID_CALL : S_OK;
}

// Every system but the machine's own says that it has no tearing.
void answer_feature(const Word *arguments)
{
    if (windows != 0 && static_cast<DXGI_FEATURE>(arguments[1]) == DXGI_FEATURE_PRESENT_ALLOW_TEARING)
        *reinterpret_cast<BOOL *>(arguments[2]) = FALSE;
}

HRESULT refuse_interface(const Word *arguments)
{
    const IID &iid = *reinterpret_cast<const IID *>(arguments[1]);
    if ((windows != 7 && windows != 80) || (iid != __uuidof(IDXGISwapChain2) && iid != __uuidof(IDXGISwapChain3)))
        return S_OK;
    *reinterpret_cast<void **>(arguments[2]) = nullptr;
    return E_NOINTERFACE;
}

HRESULT refuse_present(const Word *arguments)
{
    const bool tearing = arguments[2] & DXGI_PRESENT_ALLOW_TEARING;
    return tearing && !(chain_flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) ? DXGI_ERROR_INVALID_CALL : S_OK;
}

HRESULT refuse_resize(const Word *arguments)
{
    return static_cast<UINT>(arguments[5]) != chain_flags ? DXGI_ERROR_INVALID_CALL : S_OK;
}

void watch_swap_chain(const Word *arguments)
{
    constexpr size_t QUERY_INTERFACE = 0, PRESENT = 8, RESIZE_BUFFERS = 13;
    chain_flags = reinterpret_cast<const DXGI_SWAP_CHAIN_DESC1 *>(arguments[3])->Flags;
    Watch<"query", __LINE__, nullptr, refuse_interface>::method(made(arguments[6]), QUERY_INTERFACE);
    Watch<"present", __LINE__, nullptr, refuse_present>::method(made(arguments[6]), PRESENT);
    Watch<"resize", __LINE__, nullptr, refuse_resize>::method(made(arguments[6]), RESIZE_BUFFERS);
}

// The factory is kept, and with it the library that holds the changed table.
void watch_factory()
{
    constexpr size_t CREATE_SWAP_CHAIN_FOR_HWND = 15, CHECK_FEATURE_SUPPORT = 28;
    static IDXGIFactory2 *factory;
    if (factory || FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory))))
        return;
    Watch<"chain", __LINE__, watch_swap_chain, refuse_chain>::method(factory, CREATE_SWAP_CHAIN_FOR_HWND);
    if (ComPtr<IDXGIFactory5> factory5; SUCCEEDED(factory->QueryInterface(COM_OUT(factory5))))
        Watch<"feature", __LINE__, answer_feature>::method(factory5, CHECK_FEATURE_SUPPORT);
}

void watch_d3d11(const Word *arguments)
{
    constexpr size_t CREATE_BUFFER = 3, CREATE_TEXTURE_2D = 5, DRAW_INDEXED = 12, MAP = 14;
    Watch<"create", __LINE__>::method(made(arguments[7]), CREATE_BUFFER);
    Watch<"create", __LINE__>::method(made(arguments[7]), CREATE_TEXTURE_2D);
    Watch<"draw", __LINE__>::method(made(arguments[9]), DRAW_INDEXED);
    Watch<"map", __LINE__>::method(made(arguments[9]), MAP);
    watch_factory();
}

void watch_d3d12_list(const Word *arguments)
{
    constexpr size_t DRAW_INDEXED_INSTANCED = 13, COPY_TEXTURE_REGION = 16;
    Watch<"draw", __LINE__>::method(made(arguments[6]), DRAW_INDEXED_INSTANCED);
    Watch<"upload", __LINE__>::method(made(arguments[6]), COPY_TEXTURE_REGION);
}

void watch_d3d12_resource(const Word *arguments)
{
    constexpr size_t MAP = 8;
    Watch<"map", __LINE__>::method(made(arguments[7]), MAP);
}

void watch_d3d12(const Word *arguments)
{
    constexpr size_t CREATE_COMMAND_LIST = 12, CREATE_COMMITTED_RESOURCE = 27;
    Watch<"list", __LINE__, watch_d3d12_list>::method(made(arguments[3]), CREATE_COMMAND_LIST);
    Watch<"create", __LINE__, watch_d3d12_resource>::method(made(arguments[3]), CREATE_COMMITTED_RESOURCE);
    watch_factory();
}

std::pair<int32_t, int32_t> surface_format(VkFormat format, VkColorSpaceKHR space)
{
    return {static_cast<int32_t>(format), static_cast<int32_t>(space)};
}

// Leaves out what the surface is not to offer, and notes what it did.
void offer_modes(const Word *arguments)
{
    auto &count = *reinterpret_cast<uint32_t *>(arguments[2]);
    auto *modes = reinterpret_cast<VkPresentModeKHR *>(arguments[3]);
    if (surface_offer == OFFER_ONLY_FIFO) {
        count = std::min(count, 1u);
        if (modes && count)
            modes[0] = VK_PRESENT_MODE_FIFO_KHR;
    }
    for (uint32_t i = 0; modes && i < count; i++)
        offered_modes.insert(modes[i]);
}

void offer_formats(const Word *arguments)
{
    auto &count = *reinterpret_cast<uint32_t *>(arguments[2]);
    auto *formats = reinterpret_cast<VkSurfaceFormatKHR *>(arguments[3]);
    if (!formats)
        return;
    const auto kept = std::remove_if(formats, formats + count, [](const VkSurfaceFormatKHR &format) {
        return surface_offer == OFFER_NO_BGRA && format.format == VK_FORMAT_B8G8R8A8_UNORM;
    });
    count = static_cast<uint32_t>(kept - formats);
    for (const VkSurfaceFormatKHR &format : std::span{formats, count})
        offered_formats.insert(surface_format(format.format, format.colorSpace));
}

HRESULT refuse_vulkan_chain(const Word *arguments)
{
    const auto &info = *reinterpret_cast<const VkSwapchainCreateInfoKHR *>(arguments[1]);
    if (!offered_modes.contains(info.presentMode) ||
        !offered_formats.contains(surface_format(info.imageFormat, info.imageColorSpace)))
        contract_broken("a swap chain of present mode %d, format %d and colour space %d that the surface did not offer",
                        static_cast<int>(info.presentMode), static_cast<int>(info.imageFormat),
                        static_cast<int>(info.imageColorSpace));
    return S_OK;
}

// The system's own libraries are left to search as they do.
bool program_loads_vulkan(const wchar_t *file, void *return_address)
{
    if (!file || _wcsicmp(file, L"vulkan-1.dll") != 0)
        return false;
    HMODULE caller = nullptr;
    wchar_t path[MAX_PATH], system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const wchar_t *>(return_address), &caller) &&
           GetModuleFileNameW(caller, path, MAX_PATH) && _wcsnicmp(path, system, length) != 0;
}

decltype(&LoadLibraryW) real_load_library;
decltype(&LoadLibraryExW) real_load_library_ex;

HMODULE WINAPI load_library(const wchar_t *file)
{
    if (program_loads_vulkan(file, __builtin_return_address(0)))
        contract_broken("vulkan-1.dll was searched for in the program's folder");
    return real_load_library(file);
}

HMODULE WINAPI load_library_ex(const wchar_t *file, HANDLE reserved, DWORD flags)
{
    if (program_loads_vulkan(file, __builtin_return_address(0)) && !(flags & LOAD_LIBRARY_SEARCH_SYSTEM32))
        contract_broken("vulkan-1.dll was searched for in the program's folder");
    return real_load_library_ex(file, reserved, flags);
}

void watch_vulkan()
{
    constexpr const wchar_t *VULKAN = L"vulkan-1.dll";
    Watch<"modes", __LINE__, offer_modes>::function(VULKAN, "vkGetPhysicalDeviceSurfacePresentModesKHR");
    Watch<"formats", __LINE__, offer_formats>::function(VULKAN, "vkGetPhysicalDeviceSurfaceFormatsKHR");
    Watch<"device", __LINE__>::function(VULKAN, "vkCreateDevice");
    Watch<"create", __LINE__>::function(VULKAN, "vkCreateBuffer");
    Watch<"create", __LINE__>::function(VULKAN, "vkCreateImage");
    Watch<"map", __LINE__>::function(VULKAN, "vkMapMemory");
    Watch<"upload", __LINE__>::function(VULKAN, "vkCmdCopyBufferToImage");
    Watch<"draw", __LINE__>::function(VULKAN, "vkCmdDrawIndexed");
    Watch<"acquire", __LINE__>::function(VULKAN, "vkAcquireNextImageKHR");
    Watch<"resize", __LINE__, nullptr, refuse_vulkan_chain>::function(VULKAN, "vkCreateSwapchainKHR");
    Watch<"present", __LINE__>::function(VULKAN, "vkQueuePresentKHR");
}

} // namespace

// How many such calls were made since this was last asked.
extern "C" __declspec(dllexport) int32_t graphics_count(const char *name)
{
    return std::exchange(calls[name].count, 0);
}

extern "C" __declspec(dllexport) void graphics_force(const char *name, int32_t next_result)
{
    calls[name].next_result = next_result;
}

// Which Windows to refuse swap chains as, from the next one made: see `windows`.
extern "C" __declspec(dllexport) void graphics_windows(int32_t version)
{
    windows = version;
}

// What the next Vulkan surface offers: see `surface_offer`.
extern "C" __declspec(dllexport) void graphics_surface(int32_t offer)
{
    surface_offer = offer;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Watch<"device", __LINE__, watch_d3d11>::function(L"d3d11.dll", "D3D11CreateDevice");
        Watch<"device", __LINE__, watch_d3d12>::function(L"d3d12.dll", "D3D12CreateDevice");
        watch_vulkan();
        real_load_library = hook_export(L"kernel32.dll", "LoadLibraryW", load_library);
        real_load_library_ex = hook_export(L"kernel32.dll", "LoadLibraryExW", load_library_ex);
    }
    return TRUE;
}
