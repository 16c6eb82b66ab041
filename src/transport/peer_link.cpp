#include "transport/peer_link.h"

#include "transport/stun_send.h"

bool PeerLink::answer_late_check(Bytes datagram) const
{
    const auto type = stun_type(datagram);
    if (type == StunType::Request && stun_check_integrity(datagram, ice_pwd))
        stun_send_response(socket, datagram, path, ice_pwd);
    return type.has_value();
}
