#include "media/audio_endpoints.h"

#include "core/log.h"
#include "tesqua/hash.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <mmdeviceapi.h>

#include <optional>

namespace {

// Some toolchains declare PKEY_Device_FriendlyName and leave it to no library.
constexpr PROPERTYKEY FRIENDLY_NAME{{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

bool checked(HRESULT result, const char *call, int line = __builtin_LINE())
{
    if (FAILED(result))
        log_failure(call, result, "audio_adapter_get_all", line);
    return SUCCEEDED(result);
}

std::optional<AudioEndpointEntry> describe_endpoint(IMMDeviceCollection *devices, UINT index)
{
    ComPtr<IMMDevice> device;
    CoTaskPtr<wchar_t> id;
    ComPtr<IPropertyStore> properties;
    PROPVARIANT name{};
    const ScopeExit clear_name{[&] { PropVariantClear(&name); }};

    if (!checked(devices->Item(index, device.put()), "IMMDeviceCollection_Item") ||
        !checked(device->GetId(id.put()), "IMMDevice_GetId") ||
        !checked(device->OpenPropertyStore(STGM_READ, properties.put()), "IMMDevice_OpenPropertyStore") ||
        !checked(properties->GetValue(FRIENDLY_NAME, &name), "IPropertyStore_GetValue"))
        return std::nullopt;

    if (name.vt != VT_LPWSTR) {
        log_failure("prop_value.vt", name.vt, "audio_adapter_get_all");
        return std::nullopt;
    }
    return AudioEndpointEntry{static_cast<int32_t>(index), narrow(name.pwszVal), narrow(id.get())};
}

} // namespace

std::vector<AudioEndpointEntry> audio_adapter_get_all(size_t max, bool capture)
{
    if (max == 0)
        return {};
    std::vector<AudioEndpointEntry> entries{{.name = "Default (Automatic Selection)"}};

    const ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDeviceCollection> devices;
    UINT count = 0;
    if (!checked(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator)),
                 "CoCreateInstance") ||
        !checked(enumerator->EnumAudioEndpoints(capture ? eCapture : eRender, DEVICE_STATE_ACTIVE, devices.put()),
                 "IMMDeviceEnumerator_EnumAudioEndpoints") ||
        !checked(devices->GetCount(&count), "IMMDeviceCollection_GetCount"))
        return {};

    for (UINT index = 0; index < count && entries.size() < max; index++) {
        if (std::optional<AudioEndpointEntry> entry = describe_endpoint(devices, index))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string microphone_setting(const AudioEndpointEntry &endpoint)
{
    return std::to_string(static_cast<int32_t>(TSQ_DJB2(endpoint.id.c_str())));
}
