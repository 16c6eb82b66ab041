// The display configuration of privacy mode, in which only the virtual monitors are switched on.
#pragma once

#include "tesqua/win32.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Whether Windows' stored configuration holds a monitor of any other adapter than the one whose device path contains
// `path_prefix`. That adapter's id is learned from the first configuration that has it; until then nothing deviates.
bool privacy_config_deviates(std::optional<LUID> &adapter, const std::string &path_prefix);

// Applies and stores a configuration of the monitors on these connectors alone. Gives a Windows error.
LONG privacy_config_apply(LUID adapter, std::span<const uint32_t> connectors);
