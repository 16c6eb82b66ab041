"""The port mapping against Debian's miniupnpd, and against the rig's gateway, which also tells what it was asked."""

import pytest

from rig.paths import program
from rig.upnp import BEHIND_ANOTHER_NAT, Gateway, Miniupnpd
from rig.wait import wait_until

GATEWAYS = {"rig": Gateway, "miniupnpd": Miniupnpd}
LEASE = 2700


@pytest.fixture(params=GATEWAYS)
def gateway_kind(request):
    return GATEWAYS[request.param]


def map_ports(machine, first, count, logged):
    """Runs one round of mapping, which ends with the line it logs."""
    job = machine.start(program("transport/upnp_probe"), first, count)
    line = job.expect(logged)[0]
    assert job.wait() == 0
    return line


def held(mappings):
    """Who holds each port, for what; the lease that is left must be ours at most."""
    assert all(0 < mapping.lease <= LEASE for mapping in mappings.values() if mapping.description == "Morvek")
    return {port: (mapping.client, mapping.port, mapping.description) for port, mapping in mappings.items()}


def ours(gateway, *ports):
    return {port: (gateway.client, port, "Morvek") for port in ports}


@pytest.mark.parametrize(
    "holder, description",
    [("neighbour", "A neighbour's"), ("client", "Another program of this computer")],
    ids=["another-host", "another-program"],
)
def test_ports_are_mapped_in_order_up_to_one_that_is_held(machine, gateway_kind, holder, description):
    with gateway_kind() as gateway:
        gateway.hold(8002, getattr(gateway, holder), description)
        line = map_ports(machine, 8000, 5, r"UPnP .* port 8002, nor .*")
        mappings = gateway.mappings()

    assert held(mappings) == ours(gateway, 8000, 8001) | {8002: (getattr(gateway, holder), 8002, description)}, line
    if isinstance(gateway, Gateway):
        common = {
            "RemoteHost": "",
            "Protocol": "UDP",
            "InternalClient": gateway.client,
            "Enabled": "1",
            "PortMappingDescription": "Morvek",
            "LeaseDuration": str(LEASE),
        }
        assert gateway.requests == [common | {"ExternalPort": port, "InternalPort": port} for port in ("8000", "8001")]


def test_a_port_that_the_rules_refuse_ends_the_round_and_our_own_are_renewed(machine, gateway_kind):
    with gateway_kind(refused={8002}) as gateway:
        map_ports(machine, 8000, 4, r"UPnP could not map port 8002, nor any after it: 606 ")
        # As the next round does.
        map_ports(machine, 8000, 4, r"UPnP could not map port 8002, nor any after it: 606 ")
        assert held(gateway.mappings()) == ours(gateway, 8000, 8001)


def test_a_gateway_behind_another_nat_maps_nothing_and_that_is_logged(machine, gateway_kind):
    with gateway_kind(external=BEHIND_ANOTHER_NAT) as gateway:
        map_ports(machine, 8000, 2, r"UPnP mapped no port: the gateway is not on the Internet")
        assert gateway.mappings() == {}


def test_a_network_without_a_gateway_is_logged(machine):
    with Gateway(silent=True):
        map_ports(machine, 8000, 1, r"UPnP mapped no port: no gateway answered the search")


def test_a_stop_waits_for_no_more_of_a_discovery_that_nothing_answers(machine):
    # Unanswered, a discovery goes through four kinds of device, waiting two seconds for each, which a program that
    # ends would otherwise have to sit out.
    with Gateway(silent=True) as gateway:
        job = machine.start(program("transport/upnp_probe"), 8000, 1)
        wait_until(lambda: gateway.searches, "the first search")
        assert job.wait() == 0
    assert gateway.searches[0] == "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
    assert len(gateway.searches) < 4, gateway.searches
