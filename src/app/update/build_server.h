// Downloads from the build server. They block, so they belong on an updater's thread or before any window exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct BuildReply {
    uint16_t status = 0;
    std::string body;

    bool ok() const { return status == 200; }
};

// The address of `path`, which begins with a slash.
std::string build_server_url(std::string_view path);

// A GET with the application's user agent, through its proxy. None when no whole reply arrived.
std::optional<BuildReply> build_server_get(const std::string &url, int32_t timeout_ms);
