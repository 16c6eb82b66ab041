// The sections of the settings page that are more than a table of rows.
#pragma once

#include "app/component/settings/widgets.h"

void hotkeys_section(const SettingsPage &page);
void gamepad_tester(const SettingsPage &page);
