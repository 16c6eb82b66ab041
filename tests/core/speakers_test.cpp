#include "core/speakers.h"

#include "hook.h"
#include "interfaces/device_properties.h"
#include "tesqua/text.h"

#include <initguid.h>
#include <devpkey.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr GUID PAD = {0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa, 0xb}};
constexpr GUID HEADSET = {0x2, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa, 0xb}};
constexpr GUID COMPUTER = {0x0, 0x0, 0x0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

// Device nodes by instance id, with their container ids; an empty one has none.
std::map<std::wstring, GUID> containers;
std::vector<std::wstring> nodes;

CONFIGRET WINAPI interface_property(const wchar_t *path, const DEVPROPKEY *, DEVPROPTYPE *type, BYTE *buffer,
                                    ULONG *size, ULONG)
{
    const auto needed = static_cast<ULONG>((wcslen(path) + 1) * sizeof(wchar_t));
    *type = DEVPROP_TYPE_STRING;
    if (std::exchange(*size, needed) < needed)
        return CR_BUFFER_SMALL;
    memcpy(buffer, path, needed);
    return CR_SUCCESS;
}

CONFIGRET WINAPI locate(DEVINST *node, wchar_t *id, ULONG)
{
    *node = static_cast<DEVINST>(std::ranges::find(nodes, id) - nodes.begin());
    return *node < nodes.size() ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI node_property(DEVINST node, const DEVPROPKEY *key, DEVPROPTYPE *type, BYTE *buffer, ULONG *size, ULONG)
{
    const GUID container = containers[nodes[node]];
    if (memcmp(key, &DEVPKEY_Device_ContainerId, sizeof *key) != 0 || container == GUID{})
        return CR_NO_SUCH_VALUE;
    if (std::exchange(*size, ULONG{sizeof container}) < sizeof container)
        return CR_BUFFER_SMALL;
    *type = DEVPROP_TYPE_GUID;
    memcpy(buffer, &container, sizeof container);
    return CR_SUCCESS;
}

// The node of each endpoint of the system's in one direction.
std::vector<std::wstring> endpoint_nodes(EDataFlow flow)
{
    std::vector<std::wstring> nodes;
    for (const std::wstring &id : audio_endpoint_ids(flow))
        nodes.push_back(L"SWD\\MMDEVAPI\\" + id);
    return nodes;
}

// Names are never read: they are in the user's language.
TEST(Speakers, AreThePlaybackEndpointOfTheControllersOwnContainer)
{
    EXPECT_EQ(device_find_speakers("\\\\?\\hid#gone"), std::nullopt);

    const std::vector<std::wstring> playback = endpoint_nodes(eRender), capture = endpoint_nodes(eCapture);
    ASSERT_FALSE(playback.empty());
    const std::wstring speakers = playback.back();
    nodes = {L"pad-collection", L"no-container-collection"};
    nodes.insert(nodes.end(), playback.begin(), playback.end());
    nodes.insert(nodes.end(), capture.begin(), capture.end());

    hook_export(L"cfgmgr32.dll", "CM_Get_Device_Interface_PropertyW", interface_property);
    hook_export(L"cfgmgr32.dll", "CM_Locate_DevNodeW", locate);
    hook_export(L"cfgmgr32.dll", "CM_Get_DevNode_PropertyW", node_property);

    const std::string speakers_id = narrow(speakers.substr(speakers.rfind(L'\\') + 1));
    const struct {
        const char *name;
        GUID pad, speakers, microphones;
        std::optional<std::string> found;
    } CASES[] = {
        {"its own speakers, not its microphone", PAD, PAD, PAD, speakers_id},
        {"only a microphone of its own", PAD, HEADSET, PAD, std::nullopt},
        {"another device's speakers", PAD, HEADSET, HEADSET, std::nullopt},
        {"built into the computer", COMPUTER, COMPUTER, COMPUTER, std::nullopt},
    };
    for (const auto &test : CASES) {
        containers.clear();
        containers[L"pad-collection"] = test.pad;
        for (const std::wstring &node : playback)
            containers[node] = node == speakers ? test.speakers : HEADSET;
        for (const std::wstring &node : capture)
            containers[node] = test.microphones;
        EXPECT_EQ(device_find_speakers("pad-collection"), test.found) << test.name;
    }
    EXPECT_EQ(device_find_speakers("no-container-collection"), std::nullopt);
}

} // namespace
