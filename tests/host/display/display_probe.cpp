// display_probe outputs       one line of fields for each output
// display_probe info          one line for each adapter, and one for each of its monitors
// display_probe put KEY NAME TEXT    writes to the registry, under keys that last until a restart
// display_probe change WIDTH HEIGHT REFRESH FALLBACK_WIDTH FALLBACK_HEIGHT RETRY    and then restores the mode

#include "host/display/info.h"
#include "host/display/modes.h"
#include "host/display/outputs.h"
#include "tesqua/win32.h"

#include <cstdio>
#include <string>

int main(int, char **words)
{
    const std::string command = words[1];
    setvbuf(stdout, nullptr, _IONBF, 0);

    if (command == "outputs") {
        for (const DisplayOutput &o : display_adapter_get_all())
            printf("%u|%u|%d %d %d %d|%s|%s|%s|%s\n", o.adapter_index, o.output_index, o.left, o.top, o.right, o.bottom,
                   o.name.c_str(), o.adapter.c_str(), o.device.c_str(), o.id.c_str());
    } else if (command == "info") {
        for (const DisplayAdapterInfo &a : display_info_get()) {
            printf("%s|%s|%s|%s|%s\n", a.name.c_str(), a.vendor.c_str(), a.device.c_str(), a.driver_version.c_str(),
                   a.driver_date.c_str());
            for (const DisplayMonitorInfo &m : a.monitors)
                printf("%ux%u max %ux%u scale %g virtual %d\n", m.width, m.height, m.max_width, m.max_height, m.scale,
                       m.is_virtual);
        }
    } else if (command == "put") {
        UniqueKey key;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, words[2], 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, key.put(),
                        nullptr);
        return RegSetKeyValueA(key, nullptr, words[3], REG_SZ, words[4], strlen(words[4]) + 1);
    } else {
        const auto number = [&](int index) { return std::stoul(words[index]); };
        const std::optional<DisplayMode> saved = display_mode_get("");
        printf("changed: %d\n",
               display_mode_change("", number(2), number(3), number(4), saved, number(5), number(6), number(7)));
        printf("restored: %d\n", display_mode_set("", saved));
    }
}
