// The links through which a computer is shared: https://<share host>/g/<peer id>/<secret>/
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ShareTarget {
    std::string peer_id;
    std::string secret; // May be empty.
};

std::string share_secret_create();
std::string share_link(const ShareTarget &target);

// Takes a link or a bare peer id.
std::optional<ShareTarget> share_link_parse(std::string_view text);
