// The part of the host's settings that an owner may read and change from a client, as the JSON text of user data 11.
#pragma once

#include "core/snapshots.h"

#include <cstdint>
#include <string>

// What a text's "hostOS" says about its writer.
constexpr int32_t HOST_OS_NONE = 0; // A client.
constexpr int32_t HOST_OS_WINDOWS = 1;

std::string host_config_to_json(const MorvekHostConfig &config, int32_t host_os);

// `defaults` with the text's values over them; `defaults` alone when the text is not JSON or lacks a required value.
MorvekHostConfig host_config_from_json(const char *json, const MorvekHostConfig &defaults = {},
                                       int32_t *host_os = nullptr);
