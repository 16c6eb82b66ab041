from rig.network import ADDRESS
from rig.paths import program
from rig.upnp import Gateway
from rig.wait import wait_until


def test_ports_are_mapped_in_order_up_to_the_first_refusal(machine):
    with Gateway(taken={8002}) as gateway:
        job = machine.start(program("transport/upnp_probe"), 8000, 5)
        wait_until(lambda: len(gateway.requests) >= 3)
        assert job.wait() == 0

    common = {
        "RemoteHost": "",
        "Protocol": "UDP",
        "InternalClient": ADDRESS,
        "Enabled": "1",
        "PortMappingDescription": "Morvek",
        "LeaseDuration": "2700",
    }
    ports = ["8000", "8001", "8002"]
    assert gateway.requests == [common | {"ExternalPort": port, "InternalPort": port} for port in ports]


def test_a_stop_waits_for_no_more_of_a_discovery_that_nothing_answers(machine):
    # Unanswered, a discovery goes through four kinds of device, waiting two seconds for each, which a program that
    # ends would otherwise have to sit out.
    with Gateway(silent=True) as gateway:
        job = machine.start(program("transport/upnp_probe"), 8000, 1)
        wait_until(lambda: gateway.searches, "the first search")
        assert job.wait() == 0
    assert gateway.searches[0] == "urn:schemas-upnp-org:device:InternetGatewayDevice:1"
    assert len(gateway.searches) < 4, gateway.searches
