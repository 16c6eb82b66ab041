#include "transport/stun_send.h"

#include "core/log.h"
#include "core/status.h"

int32_t stun_send(const UdpSocket &socket, Bytes message, const UdpPath &path, int ttl)
{
    if (message.empty())
        return log_failure(MORVEK_ERR_STUN_UNSIGNED);

    udp_set_ttl(socket, ttl);
    const int32_t code = udp_send(socket, message, path);
    if (ttl != STUN_TTL_NORMAL)
        udp_set_ttl(socket, STUN_TTL_NORMAL);
    return code == MORVEK_OK || udp_is_unreachable(code) ? code : log_failure(code);
}

int32_t stun_send_request(const UdpSocket &socket, const UdpPath &path, const StunTransaction &transaction,
                          const MorvekCreds &own, const MorvekCreds &peer, int ttl)
{
    StunBuffer buffer;
    return stun_send(socket, stun_write_check(buffer, transaction, own, peer), path, ttl);
}

int32_t stun_send_response(const UdpSocket &socket, Bytes request, const UdpPath &path, std::string_view password)
{
    const auto header = stun_parse_header(request);
    if (!header || request.size() < STUN_SIGNED_MIN)
        return MORVEK_ERR_STUN_UNSIGNED;

    StunBuffer buffer;
    return stun_send(socket, stun_write_answer(buffer, header->transaction, path.peer, password), path);
}
