#include "app/component/share_link.h"

#include "operator.h"
#include "tesqua/crypto.h"
#include "tesqua/text.h"

namespace {

constexpr std::string_view LINK_START = MORVEK_SHARE_HOST "/g/";
constexpr size_t PEER_ID_LENGTH = 27;
constexpr size_t SECRET_LENGTH = 8;

} // namespace

std::string share_secret_create()
{
    return format_text("%x", TSQ_GetRandomUInt(0x7FFFFFFF, 0xFFFFFFFF));
}

std::string share_link(const ShareTarget &target)
{
    return "https://" + std::string{LINK_START} + target.peer_id + "/" + target.secret + "/";
}

std::optional<ShareTarget> share_link_parse(std::string_view text)
{
    if (size_t start = text.find(LINK_START); start != text.npos)
        text.remove_prefix(start + LINK_START.size());
    if (text.size() < PEER_ID_LENGTH)
        return std::nullopt;

    ShareTarget target{std::string{text.substr(0, PEER_ID_LENGTH)}};
    text.remove_prefix(PEER_ID_LENGTH);
    if (text.starts_with('/') && text.size() > SECRET_LENGTH)
        target.secret = text.substr(1, SECRET_LENGTH);
    return target;
}
