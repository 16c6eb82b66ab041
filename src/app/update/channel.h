// An update channel is a name on the build server. Those that begin with "release" are for the public.
#pragma once

#include "core/api.h"
#include "core/signer.h"

#include <string>
#include <string_view>

constexpr const char *RELEASE_CHANNEL = "release";

inline bool is_release_channel(std::string_view channel)
{
    return channel.starts_with(RELEASE_CHANNEL);
}

inline SignerMode channel_signers(std::string_view channel)
{
    return is_release_channel(channel) ? SignerMode::Release : SignerMode::Any;
}

// Where the channel's builds of one kind lie on the build server, with a closing slash.
inline std::string channel_folder(std::string_view channel, const char *kind)
{
    return "/channel/" + api_percent_encode(channel) + '/' + kind + "/windows/";
}
