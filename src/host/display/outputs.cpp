#include "host/display/outputs.h"

#include "media/dxgi.h"
#include "tesqua/hash.h"
#include "tesqua/text.h"

namespace {

// Ids are stored in the settings, so their form must not change.
std::string label_hash(uint32_t index, const std::string &name)
{
    return std::to_string(TSQ_DJB2(format_text("[%u] %s", index + 1, name.c_str()).c_str()));
}

struct AdapterLabel {
    std::string name;
    std::string id;
};

AdapterLabel label_adapter(IDXGIAdapter1 *adapter, uint32_t index)
{
    DXGI_ADAPTER_DESC1 desc;
    if (FAILED(adapter->GetDesc1(&desc)))
        return {"Unknown Adapter", label_hash(index, "Unknown Adapter")};
    return {narrow(desc.Description), format_text("%lu%ld", desc.AdapterLuid.LowPart, desc.AdapterLuid.HighPart)};
}

DisplayOutput describe_output(IDXGIOutput *output)
{
    DXGI_OUTPUT_DESC desc;
    if (FAILED(output->GetDesc(&desc)))
        return {.right = 1, .bottom = 1, .name = "Unknown Output"};

    const std::optional<DISPLAY_DEVICEW> monitor = attached_monitor(desc.DeviceName);
    return {.left = desc.DesktopCoordinates.left,
            .top = desc.DesktopCoordinates.top,
            .right = desc.DesktopCoordinates.right,
            .bottom = desc.DesktopCoordinates.bottom,
            .name = narrow(monitor ? monitor->DeviceString : desc.DeviceName),
            .device = narrow(desc.DeviceName)};
}

} // namespace

std::vector<DisplayOutput> display_adapter_get_all()
{
    std::vector<DisplayOutput> entries;

    const std::vector<ComPtr<IDXGIAdapter1>> adapters = dxgi_adapters();
    for (uint32_t adapter_index = 0; adapter_index < adapters.size(); adapter_index++) {
        const AdapterLabel adapter = label_adapter(adapters[adapter_index], adapter_index);

        const std::vector<ComPtr<IDXGIOutput>> outputs = dxgi_outputs(adapters[adapter_index]);
        for (uint32_t index = 0; index < outputs.size() && entries.size() < DISPLAY_OUTPUTS_MAX; index++) {
            DisplayOutput &entry = entries.emplace_back(describe_output(outputs[index]));
            entry.adapter_index = adapter_index;
            entry.output_index = index;
            entry.adapter = adapter.name;
            entry.id = adapter.id + "-" + label_hash(index, entry.name);
        }
    }
    return entries;
}
