"""Two Windows processes find each other and talk."""

import contextlib
import dataclasses
import subprocess
import threading
import time

import pytest

from rig.ice import Creds, IceEndpoint
from rig.network import ADDRESS, INTERFACE
from rig.peer_probe import PeerProbe
from rig.stun import Coturn, Relay, StunServer
from rig.udp import Shim, socket_drops, udp_socket
from rig.wait import wait_until

BAD_NETWORK = dict(loss=0.05, reorder=0.05, delay=0.002)
MORVEK_ERR_SOCKET, WSAEMSGSIZE = -700000, 10040
CONNECTED = ("connected", "connected")


def exchange(*peers, while_open=lambda: None):
    for peer in peers:
        peer.send("exchange")
    for peer in peers:
        wait_until(lambda: len(peer.lines("exchanged")) >= 5, "five channels", timeout=240)
    while_open()
    for peer in peers:
        assert peer.process.wait() == 0
        assert peer.lines("exchanged") == ["exchanged right"] * 5


@pytest.mark.parametrize("kind", ["qdp", "sctp"])
def test_peers_meet_through_stun_and_talk_over_a_bad_network(machine, kind):
    with Shim(**BAD_NETWORK) as shim, StunServer(public=Shim.PUBLIC):
        host, client = PeerProbe(machine, "host", kind), PeerProbe(machine, "client", kind)
        assert host.meet(client) == CONNECTED
        assert f"= {kind.upper()}|::ffff:{Shim.PUBLIC}|" in host.process.output
        exchange(host, client)
        assert shim.impairment.dropped > 500


def own_port(peer):
    return int(peer.lines("candidate")[0].split()[2])


# Both peers send at once, more than their sockets' buffers hold, so a window larger than a buffer overflows it.
def test_sctp_packets_shrink_to_what_a_record_of_the_path_carries(machine):
    long_mac = {"RIG_SCHANNEL_RECORD_OVERHEAD": "93"}
    with StunServer():
        host, client = (PeerProbe(machine, role, "sctp", env=long_mac) for role in ("host", "client"))
        assert host.meet(client) == CONNECTED
        drops = []
        exchange(host, client, while_open=lambda: drops.extend(socket_drops(own_port(p)) for p in (host, client)))
    assert drops == [0, 0], "datagrams found a socket's buffer full"
    for peer in host, client:
        assert "DTLS message size is too large" not in peer.process.output


@pytest.mark.parametrize("kind", ["qdp", "sctp"])
def test_forced_relay_carries_everything(machine, kind):
    with Shim() as direct, StunServer(public=Shim.PUBLIC), Relay(**BAD_NETWORK) as relay:
        host, client = (PeerProbe(machine, role, kind, relay.entry, force_relay=1) for role in ("host", "client"))
        assert host.meet(client) == CONNECTED
        exchange(host, client)
        assert relay.impairment.dropped > 500 and direct.impairment.passed == 0


def ip(commands):
    subprocess.run(["ip", "-batch", "-"], input=commands, text=True, check=True)


@pytest.fixture
def lan_address():
    """A LAN behind a router on the rig's interface, beside a host-only network and an adapter that is down."""
    ip(
        f"""
        address add 192.168.7.1/24 dev {INTERFACE}
        route add default via 192.168.7.254 dev {INTERFACE} metric 500
        link add rig-host-only type veth peer name rig-guest
        address add 172.20.5.1/24 dev rig-host-only
        link set rig-guest up
        link set rig-host-only up
        link add rig-down type veth peer name rig-down-peer
        address add 10.9.0.1/24 dev rig-down
    """
    )
    yield "192.168.7.1"
    ip(
        f"""
        route del default via 192.168.7.254 dev {INTERFACE} metric 500
        address del 192.168.7.1/24 dev {INTERFACE}
        link del rig-host-only
        link del rig-down
    """
    )


def test_peers_on_one_lan_need_no_server(machine, lan_address):
    host, client = PeerProbe(machine, "host", port=21000), PeerProbe(machine, "client", port=21000)
    assert host.meet(client) == CONNECTED
    assert sorted(host.lines("candidate") + client.lines("candidate")) == [
        f"candidate {lan_address} {port} 1 0 0" for port in (21000, 21001)
    ]


def flood(port, count=100):
    """Datagrams larger than any that the peers take: anyone who can reach a port can send them."""
    with udp_socket(0) as sender:
        for _ in range(count):
            sender.sendto(bytes(8000), (ADDRESS, port))
            time.sleep(0.002)


def test_datagrams_too_large_to_take_cost_no_log_line(machine):
    with StunServer():
        host, client = PeerProbe(machine, "host", "sctp", port=21000), PeerProbe(machine, "client", "sctp")
        searching = threading.Thread(target=flood, args=(21000,))
        searching.start()
        assert host.meet(client) == CONNECTED
        searching.join()
        flood(21000)
        exchange(host, client)
    assert str(MORVEK_ERR_SOCKET - WSAEMSGSIZE) not in host.process.output


def test_only_a_relays_very_address_passes_for_it(machine):
    probe = PeerProbe(machine, "host", servers="10.0.0.1@4000", force_relay=2)
    probe.begin(Creds())
    for ip, port, lan, verdict in [
        ("10.0.0.17", 4000, False, "Rejecting WAN"),
        ("::ffff:110.0.0.1", 4000, False, "Rejecting WAN"),
        ("10.0.0.1", 4001, False, "Rejecting WAN"),
        ("::ffff:10.0.0.1", 4000, False, "Adding WAN"),
        ("192.168.1.7", 9000, True, "Adding LAN"),
    ]:
        probe.add_candidate(ip, port, lan)
        assert probe.expect(rf"(\w+ \w+) Candidate from peer.*; {ip}:{port}")[1] == verdict


def test_the_port_that_is_announced_is_the_one_in_use(machine):
    with StunServer() as server, contextlib.ExitStack() as taken:
        for port in range(20000, 20050):
            taken.enter_context(udp_socket(port, "0.0.0.0"))
        probes = [PeerProbe(machine, "host", port=port) for port in (20000, 20047)]
        for probe in probes:
            probe.begin(Creds())
            probe.expect("^candidate")
            probe.process.wait()

        fallback = server.requests[0][1]
        assert fallback != 20050
        assert probes[0].lines("candidate") == [f"candidate ::ffff:{ADDRESS} {fallback} 0 1 0"]
        assert probes[1].lines("candidate") == [f"candidate ::ffff:{ADDRESS} 20050 0 1 0"]


@pytest.mark.parametrize(
    "server",
    [lambda: StunServer(port=0), Coturn, lambda: Coturn(fingerprint=True)],
    ids=["rig", "coturn", "fingerprint"],
)
def test_a_listed_server_gives_the_public_address(machine, server):
    with server() as server:
        probe = PeerProbe(machine, "host", servers=server.entry, port=21000)
        probe.begin(Creds())
        assert probe.expect(r"^(candidate|failed) .*")[0] == f"candidate ::ffff:{ADDRESS} 21000 1 0 0"
        assert f"STUN reply from ::ffff:{ADDRESS}:{server.port}" in probe.process.output


def test_each_way_of_finding_no_path_has_its_code(machine):
    with StunServer(port=0) as server:
        no_server = PeerProbe(machine, "host")
        no_peer, deaf_peer, host, misled = (PeerProbe(machine, "host", servers=server.entry) for _ in range(4))
        for probe in no_server, no_peer, deaf_peer:
            probe.begin(Creds())
        deaf_peer.add_candidate(ADDRESS, 9)

        host.begin(misled.creds)
        misled.begin(dataclasses.replace(host.creds, ice_pwd="wrong"))
        misled.add_candidate(*host.expect(r"^candidate (\S+) (\d+)").groups())
        host.add_candidate(ADDRESS, 9)

        codes = [int(probe.expect(r"^failed (\S+) attempt")[1]) for probe in (no_server, no_peer, deaf_peer, host)]
        assert codes == [-6024, -6033, -6023, -6025]


@pytest.mark.parametrize(
    "kind, fingerprint, code", [("qdp", "g" * 64, -28000), ("qdp", "ab" * 31, -28000), ("sctp", "", -32002)]
)
def test_an_answer_without_a_usable_key_fails(machine, kind, fingerprint, code):
    host, client = IceEndpoint(Creds(fingerprint=fingerprint)), PeerProbe(machine, "client", kind)
    with host.socket:
        client.begin(host.creds)
        client.add_candidate(**host.candidate)
        host.accept()
        client.expect(f"^failed {code}")


@pytest.mark.parametrize("deceived", ["host", "client"])
def test_sctp_ends_on_another_certificate_than_was_announced(machine, deceived):
    with StunServer():
        victim, impostor = PeerProbe(machine, deceived, "sctp"), PeerProbe(
            machine, {"host": "client"}.get(deceived, "host"), "sctp"
        )
        impostor.creds.fingerprint = "sha-256 " + ":".join(["AB"] * 32)
        assert victim.meet(impostor) == CONNECTED
        victim.send("echo")
        victim.expect("^ended -32004")
