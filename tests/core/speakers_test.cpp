#include "core/speakers.h"

#include "hook.h"
#include "interfaces/device_properties.h"

#include <initguid.h>
#include <devpkey.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Device {
    std::wstring id, parent, setup_class, name;
};

// A controller with sound, and one without beside a headset on the same hub.
const std::vector<Device> TREE = {
    {L"hub"},
    {L"pad", L"hub"},
    {L"pad-hid", L"pad", L"HIDClass"},
    {L"pad-collection", L"pad-hid"},
    {L"pad-audio", L"pad", L"MEDIA"},
    {L"SWD\\MMDEVAPI\\{0.0.1}.{a}", L"pad-audio", L"", L"Headset Microphone (Wireless Controller)"},
    {L"SWD\\MMDEVAPI\\{0.0.0}.{b}", L"pad-audio", L"", L"Speakers (Wireless Controller)"},
    {L"mute", L"hub"},
    {L"mute-hid", L"mute", L"HIDClass"},
    {L"mute-collection", L"mute-hid"},
    {L"headset", L"hub", L"MEDIA"},
    {L"SWD\\MMDEVAPI\\{0.0.0}.{c}", L"headset", L"", L"Speakers (Headset)"},
};

CONFIGRET answer(const std::wstring &text, BYTE *buffer, ULONG *size)
{
    if (text.empty())
        return CR_NO_SUCH_VALUE;
    auto needed = static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t));
    if (std::exchange(*size, needed) < needed)
        return CR_BUFFER_SMALL;
    memcpy(buffer, text.c_str(), needed);
    return CR_SUCCESS;
}

CONFIGRET WINAPI interface_property(const wchar_t *path, const DEVPROPKEY *, DEVPROPTYPE *, BYTE *buffer, ULONG *size,
                                    ULONG)
{
    return answer(path, buffer, size);
}

CONFIGRET WINAPI locate(DEVINST *node, wchar_t *id, ULONG)
{
    *node = static_cast<DEVINST>(std::ranges::find(TREE, id, &Device::id) - TREE.begin());
    return *node < TREE.size() ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI node_property(DEVINST node, const DEVPROPKEY *key, DEVPROPTYPE *, BYTE *buffer, ULONG *size, ULONG)
{
    auto is = [key](const DEVPROPKEY &other) { return memcmp(key, &other, sizeof other) == 0; };
    const Device &device = TREE[node];
    std::wstring children;
    for (const Device &other : TREE)
        if (other.parent == device.id)
            children += other.id + L'\0';

    return answer(is(DEVPKEY_Device_Parent)     ? device.parent
                  : is(DEVPKEY_Device_Class)    ? device.setup_class
                  : is(DEVPKEY_Device_Children) ? children
                                                : device.name,
                  buffer, size);
}

TEST(Speakers, AreFoundOnlyOnTheControllerItself)
{
    EXPECT_EQ(device_find_speakers("\\\\?\\hid#gone"), std::nullopt);

    hook_export(L"cfgmgr32.dll", "CM_Get_Device_Interface_PropertyW", interface_property);
    hook_export(L"cfgmgr32.dll", "CM_Locate_DevNodeW", locate);
    hook_export(L"cfgmgr32.dll", "CM_Get_DevNode_PropertyW", node_property);
    EXPECT_EQ(device_find_speakers("pad-collection"), "{0.0.0}.{b}");
    EXPECT_EQ(device_find_speakers("mute-collection"), std::nullopt);
    EXPECT_EQ(device_find_speakers("hub"), std::nullopt);
}

} // namespace
