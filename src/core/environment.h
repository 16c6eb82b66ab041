// The backend's environments, and the host names that the settings select among them.
#pragma once

#include <span>
#include <string>

// Each environment goes by its domain; production is first.
std::span<const char *const> config_environments();

std::string config_api_host();

// "ws_host" when that names a host inside one of the environments, else the current environment's signaling host.
std::string config_ws_host();
