// What the writer and the parser of control messages share.
#pragma once

#include "transport/control.h"

#include <string>

constexpr size_t HEADER_PADDING = 3; // between the header and the fixed fields that follow it
constexpr size_t GAMEPAD_STATE_SIZE = 28;
constexpr uint32_t PACKED_STREAM_MASK = 0x7;

std::string client_config_to_json(const ClientConfigMessage &config);
std::optional<ClientConfigMessage> client_config_from_json(std::string_view text);
