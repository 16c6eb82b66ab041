// One run of the application's settings: settings_probe FOLDER COMMAND_LINE [CHANGE...]
// Each change, in the text form, is made and saved on a thread of its own, which also saves its window's placement.
// Prints, as JSON, whether all was saved, the effective settings (integers of their last stream) and window 2.
#include "core/config.h"
#include "core/window_placement.h"
#include "tesqua/text.h"
#include "tesqua/thread.h"

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    const char *folder = argv[1];
    config_create();
    config_load(folder, argv[2]);

    std::atomic<bool> saved = true;
    std::vector<Thread> savers;
    for (int window = 0; window < argc - 3; window++)
        savers.emplace_back([&, window] {
            config_parse_text(argv[3 + window], ConfigLayer::User);
            if (!config_save_json(folder) || !config_window_save(folder, window, {2, 800, 600, "left", -window, 7}))
                saved = false;
        });
    savers.clear();

    const Json report{TSQ_JSONObjectCreate()};
    json_set_bool(report, "saved", saved);
    for (const Setting &setting : config_templates) {
        const ConfigKey key = ConfigKey::of(setting);
        if (setting.type == ConfigType::Int)
            json_set_int(report, setting.key, config_get_int(ConfigLayer::Effective, key, setting.streams() - 1));
        else if (setting.type == ConfigType::Bool)
            json_set_bool(report, setting.key, config_get_bool(ConfigLayer::Effective, key));
        else
            json_set_string(report, setting.key, config_get_string(ConfigLayer::Effective, key));
    }
    const TSQ_Frame frame = config_window_load(folder, 2);
    json_set_string(
        report, "window_2",
        format_text("%u %ux%u %s %d,%d", frame.state, frame.width, frame.height, frame.screen, frame.x, frame.y));
    puts(json_text(report).c_str());
}
