// In the device tree, a controller's HID collection lies under a USB interface, and that under the composite device.
// The audio function is another child of the composite device, and the endpoints are its children.
#include "core/speakers.h"

#include "interfaces/device_properties.h"
#include "tesqua/text.h"

#include <initguid.h>
#include <devpkey.h>

#include <algorithm>
#include <vector>

namespace {

using Texts = std::vector<std::wstring>;

// A property that is a text or a list of texts, through query(type, buffer, size). None on failure.
Texts read_texts(auto query)
{
    DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
    ULONG size = 0;
    if (query(&type, nullptr, &size) != CR_BUFFER_SMALL)
        return {};

    // Two spare terminators end the list, whatever was stored.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 3);
    if (query(&type, reinterpret_cast<BYTE *>(buffer.data()), &size) != CR_SUCCESS)
        return {};

    Texts texts;
    for (const wchar_t *text = buffer.data(); *text; text += texts.back().size() + 1)
        texts.emplace_back(text);
    return texts;
}

Texts device_texts(std::wstring instance_id, const DEVPROPKEY &key)
{
    // An empty id would locate the root of the tree.
    DEVINST node = 0;
    if (instance_id.empty() || CM_Locate_DevNodeW(&node, instance_id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return {};
    return read_texts([&](auto... result) { return CM_Get_DevNode_PropertyW(node, &key, result..., 0); });
}

std::wstring first(const Texts &texts)
{
    return texts.empty() ? L"" : texts.front();
}

} // namespace

std::optional<std::string> device_find_speakers(const char *interface_path)
{
    const std::wstring path = widen(interface_path);
    const std::wstring collection = first(read_texts([&](auto... result) {
        return CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, result..., 0);
    }));
    const std::wstring usb_interface = first(device_texts(collection, DEVPKEY_Device_Parent));
    const std::wstring composite = first(device_texts(usb_interface, DEVPKEY_Device_Parent));

    const Texts functions = device_texts(composite, DEVPKEY_Device_Children);
    const auto audio = std::ranges::find_if(
        functions, [](const std::wstring &id) { return first(device_texts(id, DEVPKEY_Device_Class)) == L"MEDIA"; });
    if (audio == functions.end())
        return std::nullopt;

    for (const std::wstring &endpoint : device_texts(*audio, DEVPKEY_Device_Children))
        if (first(device_texts(endpoint, DEVPKEY_Device_FriendlyName)).find(L"Speakers") != std::wstring::npos)
            return narrow(endpoint.substr(endpoint.rfind(L'\\') + 1));
    return std::nullopt;
}
