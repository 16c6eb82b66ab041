"""Peers that share no code with ours."""

import asyncio
import random
import struct

import pytest
from aioice import stun
from aiortc import RTCCertificate, RTCDtlsFingerprint, RTCDtlsParameters, RTCDtlsTransport, RTCSctpTransport
from aiortc.rtcdtlstransport import SRTP_PROFILES
from OpenSSL import SSL

from rig import qdp
from rig.ice import Creds, IceEndpoint, is_stun
from rig.peer_probe import PeerProbe
from rig.qdp import ACK, ACK_NOW, DATA, GAP, HOST_HALF, KEEPALIVE, SEGMENT_SIZE, QdpPeer, plaintext
from rig.wait import PATIENCE

SIZES = [1, 1189, 1190, 40_000, 13]


def echoing(machine, role, **peer):
    """Ours in this role, and the scripted peer that it echoes."""
    ours, endpoint = PeerProbe(machine, role), IceEndpoint()
    ours.meet_scripted(endpoint)
    ours.send("echo")
    key = (ours if role == "host" else endpoint).creds.fingerprint
    return ours, QdpPeer(endpoint, key, is_host=role == "client", **peer)


def assert_echoes(peer, sizes=SIZES):
    sent = [(channel, random.randbytes(size)) for size in sizes for channel in qdp.CHANNELS]
    for channel, message in sent:
        peer.send(channel, message)
    for channel, message in sent:
        assert peer.receive(channel) == message


@pytest.mark.parametrize("role", ["host", "client"])
def test_qdp_uses_no_nonce_twice(machine, role):
    _, peer = echoing(machine, role)
    with peer:
        assert_echoes(peer, SIZES + [2 << 20])

    ours = set(peer.records)
    assert len(ours) == len(peer.records) > 8000
    assert min(ours) == (HOST_HALF + 1 if role == "host" else 1)
    assert all((counter > HOST_HALF) != (peer.counter > HOST_HALF) for counter in ours)


def test_our_client_hears_a_host_that_counts_from_one(machine):
    _, peer = echoing(machine, "client", count_from_one=True)
    with peer:
        # A record beyond both halves, which no host sends, is refused alone.
        peer.send_plaintext(plaintext(KEEPALIVE, 0, 0, bytes(20)), counter=1 << 48)
        assert_echoes(peer, SIZES + [2 << 20])
    assert min(peer.records) == 1 and peer.counter < HOST_HALF


def test_forged_qdp_records_do_no_harm(machine):
    ours, peer = echoing(machine, "host")
    intruder = struct.pack(">I", 8) + b"intruder"
    with peer:
        for text in [
            plaintext(DATA | ACK_NOW, 0, 4000, intruder),  # shares its slot with sequence 0
            plaintext(DATA | ACK_NOW, 0, 0xFFFFFFFE, intruder),
            plaintext(DATA | ACK_NOW, 5, 0, intruder),
            plaintext(DATA | ACK, 0, 0, intruder),
            plaintext(DATA | GAP, 0, 0, intruder),
            plaintext(DATA, 0, 0, bytes(1900)),
            plaintext(ACK, 0, 0),
            plaintext(ACK | GAP, 1, 3999, bytes(20)),
            plaintext(KEEPALIVE, 0, 0, struct.pack(">5I", 1, 50, 4000, 1 << 31, 0xFFFFFFFF)),
            b"\1",
        ]:
            peer.send_plaintext(text)
        for datagram in [b"", b"\x17", random.randbytes(28), b"\x17" + random.randbytes(1228), bytes(3000)]:
            peer.send_datagram(datagram)

        for channel in qdp.CHANNELS:
            for length in 0xFFFFFFFF, 0xFFFFFFFC, 0x7FFFFFFF, 4000 * SEGMENT_SIZE:
                peer.send_segments(channel, [struct.pack(">I", length).ljust(SEGMENT_SIZE, b"x")])
            peer.send_segments(channel, [b"", b"ab", struct.pack(">I", 0), struct.pack(">I", 900) + b"short"])
            peer.send_segments(channel, [struct.pack(">I", 2000).ljust(SEGMENT_SIZE, b"x"), b"short"])

        assert_echoes(peer)
        peer.flush()
        assert not any(peer.received(channel) for channel in qdp.CHANNELS)
    assert not ours.lines("ended")


def test_aioice_accepts_our_checks_and_late_answers(machine):
    ours, peer = echoing(machine, "host")
    with peer:
        check = peer.endpoint.checks[0].attributes
        assert check["USERNAME"] == f"{peer.endpoint.creds.ice_ufrag}:{ours.creds.ice_ufrag}"
        assert check["PRIORITY"] == 0x6E001EFF
        assert list(check) == ["USERNAME", "ICE-CONTROLLED", "PRIORITY", "MESSAGE-INTEGRITY", "FINGERPRINT"]

        forged, genuine = (stun.Message(stun.Method.BINDING, stun.Class.REQUEST) for _ in range(2))
        forged.add_message_integrity(b"guess")
        genuine.add_message_integrity(ours.creds.ice_pwd.encode())
        peer.send_datagram(bytes(forged))
        peer.send_datagram(bytes(genuine))

        answer = None
        while not answer or answer.transaction_id != genuine.transaction_id:
            answer = stun.parse_message(peer.stun_answers.get(timeout=PATIENCE), ours.creds.ice_pwd.encode())
            assert answer.transaction_id != forged.transaction_id
        assert answer.attributes["XOR-MAPPED-ADDRESS"] == peer.endpoint.socket.getsockname()


class AiortcPath:
    """What aiortc's DTLS asks of its ICE transport."""

    role = "controlled"  # makes its SCTP listen

    def __init__(self, endpoint):
        self.endpoint = endpoint
        endpoint.socket.setblocking(False)

    async def _send(self, data):
        self.endpoint.socket.sendto(data, self.endpoint.peer)

    async def _recv(self):
        while is_stun(data := await asyncio.get_running_loop().sock_recv(self.endpoint.socket, 2048)):
            self.endpoint.answer(data, self.endpoint.peer)
        return data


@pytest.mark.filterwarnings("ignore:Passing pyOpenSSL")
def test_aiortc_talks_to_our_host(machine, monkeypatch):
    # aiortc insists on SRTP, which a connection without media tracks never uses.
    monkeypatch.setattr(SSL.Connection, "get_selected_srtp_profile", lambda _: SRTP_PROFILES[0].openssl_profile)
    certificate = RTCCertificate.generateCertificate()
    fingerprint = next(f.value for f in certificate.getFingerprints() if f.algorithm == "sha-256")

    host, endpoint = PeerProbe(machine, "host", "sctp"), IceEndpoint(Creds(fingerprint=f"sha-256 {fingerprint}"))
    host.meet_scripted(endpoint)
    host.send("write before the association")
    host.expect("^written")
    host.send("echo")

    async def talk():
        dtls = RTCDtlsTransport(AiortcPath(endpoint), [certificate])
        dtls._set_role("server")
        sctp, arrivals = RTCSctpTransport(dtls), asyncio.Queue()
        sctp._data_channel_receive = lambda *arrival: arrivals.put(arrival)
        await sctp.start(sctp.getCapabilities(), 5000)
        await dtls.start(RTCDtlsParameters([RTCDtlsFingerprint(*host.creds.fingerprint.split())]))
        assert dtls.state == "connected"

        for word in b"before", b"the", b"association":
            assert await arrivals.get() == (0, 53, word)

        await sctp._send(0, 51, b"another protocol")
        await sctp._send(5, 53, b"no such channel")
        for stream, size in enumerate(SIZES):
            await sctp._send(stream, 53, message := random.randbytes(size))
            assert await arrivals.get() == (stream, 53, message)
        await dtls.stop()

    with endpoint.socket:
        asyncio.run(asyncio.wait_for(talk(), PATIENCE))
    assert host.process.wait() == 0
