// A controller's speaker is the playback endpoint of the same physical device: Windows gives every device node of one
// physical device the same container id, and an endpoint's node is "SWD\MMDEVAPI\" followed by the endpoint's id. The
// computer's own container holds every built-in device, so it identifies no controller.
#include "core/speakers.h"

#include "interfaces/device_properties.h"
#include "tesqua/text.h"

#include <initguid.h>
#include <devpkey.h>
#include <mmdeviceapi.h>

#include <optional>
#include <vector>

namespace {

constexpr wchar_t ENDPOINT_NODE_PREFIX[] = L"SWD\\MMDEVAPI\\";
constexpr GUID COMPUTER_CONTAINER = {0x00000000, 0x0000, 0x0000, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

std::wstring interface_instance_id(const std::wstring &path)
{
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    ULONG size = 0;
    if (CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0) !=
        CR_BUFFER_SMALL)
        return L"";

    // A spare terminator ends the text, whatever was stored.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                          reinterpret_cast<BYTE *>(buffer.data()), &size, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING)
        return L"";
    return buffer.data();
}

std::optional<GUID> container_of(std::wstring instance_id)
{
    // An empty id would locate the root of the tree.
    DEVINST node = 0;
    GUID container{};
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    ULONG size = sizeof container;
    if (instance_id.empty() || CM_Locate_DevNodeW(&node, instance_id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
        CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_ContainerId, &type, reinterpret_cast<BYTE *>(&container), &size,
                                 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_GUID || size != sizeof container)
        return std::nullopt;
    return container;
}

} // namespace

std::vector<std::wstring> audio_endpoint_ids(EDataFlow flow)
{
    const ComScope com{COINIT_APARTMENTTHREADED};
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDeviceCollection> endpoints;
    UINT count = 0;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, COM_OUT(enumerator))) ||
        FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, endpoints.put())) ||
        FAILED(endpoints->GetCount(&count)))
        return {};

    std::vector<std::wstring> ids;
    for (UINT i = 0; i < count; i++) {
        ComPtr<IMMDevice> endpoint;
        wchar_t *id = nullptr;
        if (FAILED(endpoints->Item(i, endpoint.put())) || FAILED(endpoint->GetId(&id)))
            continue;
        ids.emplace_back(id);
        CoTaskMemFree(id);
    }
    return ids;
}

std::optional<std::string> device_find_speakers(const char *interface_path)
{
    const std::optional<GUID> controller = container_of(interface_instance_id(widen(interface_path)));
    if (!controller || *controller == COMPUTER_CONTAINER || *controller == GUID{})
        return std::nullopt;

    for (const std::wstring &endpoint : audio_endpoint_ids(eRender))
        if (container_of(ENDPOINT_NODE_PREFIX + endpoint) == controller)
            return narrow(endpoint);
    return std::nullopt;
}
