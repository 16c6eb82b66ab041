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
