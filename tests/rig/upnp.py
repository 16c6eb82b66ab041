"""Internet gateways that are found through SSDP and take port mappings: Debian's miniupnpd in a network of its own,
and a stand-in that answers as it does, and tells more of what it was asked."""

import contextlib
import http.client
import http.server
import itertools
import os
import re
import socket
import subprocess
import tempfile
from contextlib import AbstractContextManager
from dataclasses import dataclass

from rig.network import ADDRESS
from rig.process import Process
from rig.udp import EventLoop, udp_socket
from rig.wait import wait_until

_GROUP, _SSDP_PORT = "239.255.255.250", 1900
_IGD = "urn:schemas-upnp-org:device:InternetGatewayDevice:"
_SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:2"
_SEARCHED = [f"{_IGD}1", f"{_IGD}2", _SERVICE[:-1] + "1", _SERVICE, "upnp:rootdevice", "ssdp:all"]
PUBLIC, BEHIND_ANOTHER_NAT = "100.200.0.1", "10.20.0.1"
_ENVELOPE = '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>{}</s:Body></s:Envelope>'

# The errors of the standard that miniupnpd gives: for a mapping behind another NAT, for one to another host or that
# the rules refuse, for a port that no mapping has, and for one that another host holds.
ACTION_FAILED, NOT_AUTHORIZED, NO_SUCH_ENTRY, CONFLICT = 501, 606, 714, 718
_ERRORS = {
    ACTION_FAILED: "Action Failed",
    NOT_AUTHORIZED: "Action not authorized",
    NO_SUCH_ENTRY: "NoSuchEntryInArray",
    CONFLICT: "ConflictInMappingEntry",
}

_DESCRIPTION = f"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>{_IGD}2</deviceType>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:2</deviceType>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<controlURL>/common</controlURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType>
<serviceList><service><serviceType>{_SERVICE}</serviceType><controlURL>/control</controlURL></service></serviceList>
</device></deviceList></device></deviceList></device></root>"""


@dataclass
class Mapping:
    client: str
    port: int  # The internal one.
    description: str
    lease: int


def _http(host, port, method, path, body="", headers=(), source=None):
    connection = http.client.HTTPConnection(host, port, timeout=10, source_address=source and (source, 0))
    try:
        connection.request(method, path, body, dict(headers))
        response = connection.getresponse()
        return response.status, response.read().decode()
    finally:
        connection.close()


def soap(description_url, action, arguments=(), source=None):
    """Asks the gateway's WANIPConnection service, as the host at `source`. Returns the response's arguments, or raises
    LookupError with the error code."""
    host, port, path = re.match(r"http://([^:/]+):(\d+)(/.*)", description_url).groups()
    _, description = _http(host, int(port), "GET", path)
    for service in re.findall(r"<service>(.*?)</service>", description, re.S):
        kind = re.search(r"<serviceType>(urn:schemas-upnp-org:service:WANIPConnection:\d)<", service)
        if kind:
            control = re.search(r"<controlURL>([^<]+)<", service)[1]
            break
    body = "".join(f"<New{name}>{value}</New{name}>" for name, value in arguments)
    text = _ENVELOPE.format(f'<u:{action} xmlns:u="{kind[1]}">{body}</u:{action}>')
    headers = {"Content-Type": 'text/xml; charset="utf-8"', "SOAPAction": f'"{kind[1]}#{action}"'}
    status, reply = _http(host, int(port), "POST", control, text, headers, source)
    if status != 200:
        raise LookupError(int(re.search(r"<errorCode>(\d+)<", reply)[1]))
    return dict(re.findall(r"<New(\w+)>([^<]*)<", reply))


class Gateway(EventLoop):
    """Answers as Debian's miniupnpd does in secure mode: a mapping is only for the host that asks, and replaces that
    host's own for the same port, whatever program made it; one that another host holds, or that the permission rules
    keep from it (`refused`), is refused; anybody may read any mapping. With an `external` address in a private range
    it is behind another NAT, says so, and maps nothing. It answers searches for IGD:1 and IGD:2. `requests` holds the
    arguments of every mapping asked for, and `searches` what each search asked for; a `silent` gateway answers none, as
    a network without one."""

    client = ADDRESS  # The host's address, as the gateway sees it.
    neighbour = "198.51.100.2"  # Another host of the network.

    def __init__(self, refused=(), external=PUBLIC, silent=False):
        super().__init__()
        self.refused, self.external, self.silent = set(refused), external, silent
        self.requests, self.searches = [], []
        self.table = {}
        self._web = http.server.HTTPServer((ADDRESS, 0), _Handler)
        self._web.gateway = self
        self.url = f"http://{ADDRESS}:{self._web.server_port}/description.xml"
        self.watch(self._web.socket, lambda _: self._web.handle_request())

        ssdp = udp_socket(_SSDP_PORT, _GROUP)
        ssdp.setsockopt(
            socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(_GROUP) + socket.inet_aton(ADDRESS)
        )
        self.watch(ssdp, self._answer_search)
        self.start()

    def hold(self, port, client, description):
        """A mapping that another program made, of this host or of another."""
        self.table[port] = Mapping(client, port, description, 3600)

    def mappings(self):
        return dict(self.table)

    def _answer_search(self, sock):
        search, sender = sock.recvfrom(2048)
        target = re.search(r"^ST: *(\S+)", search.decode(), re.M)
        if target:
            self.searches.append(target[1])
        if target and target[1] in _SEARCHED and not self.silent:
            lines = [
                "HTTP/1.1 200 OK",
                f"ST: {target[1]}",
                f"USN: uuid:gateway::{target[1]}",
                f"LOCATION: {self.url}",
            ]
            sock.sendto("".join(f"{line}\r\n" for line in [*lines, ""]).encode(), sender)

    def act(self, action, arguments, asker):
        """The response's arguments, or the error code."""
        if action == "GetStatusInfo":
            return {"ConnectionStatus": "Connected", "LastConnectionError": "ERROR_NONE", "Uptime": "1"}
        if action == "GetExternalIPAddress":
            return {"ExternalIPAddress": self.external}
        port = int(arguments["ExternalPort"])
        if action == "GetSpecificPortMappingEntry":
            mapping = self.table.get(port)
            if not mapping:
                return NO_SUCH_ENTRY
            return {
                "InternalPort": mapping.port,
                "InternalClient": mapping.client,
                "Enabled": 1,
                "PortMappingDescription": mapping.description,
                "LeaseDuration": mapping.lease,
            }
        self.requests.append(arguments)
        if re.match(r"(10|127|192\.168|172\.(1[6-9]|2\d|3[01]))\.", self.external):
            return ACTION_FAILED
        if arguments["InternalClient"] != asker:
            return NOT_AUTHORIZED
        held = self.table.get(port)
        if held and held.client != asker:
            return CONFLICT
        if port in self.refused:
            return NOT_AUTHORIZED
        description, lease = arguments["PortMappingDescription"], int(arguments["LeaseDuration"])
        self.table[port] = Mapping(asker, int(arguments["InternalPort"]), description, lease)
        return {}


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self._reply(200, _DESCRIPTION)

    def do_POST(self):
        service, action = self.headers["SOAPAction"].strip('"').split("#")
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        result = self.server.gateway.act(action, dict(re.findall(r"<New(\w+)>([^<]*)<", body)), self.client_address[0])
        if isinstance(result, int):
            fault = f"<errorCode>{result}</errorCode><errorDescription>{_ERRORS[result]}</errorDescription>"
            self._reply(500, _ENVELOPE.format(f"<s:Fault><detail><UPnPError>{fault}</UPnPError></detail></s:Fault>"))
        else:
            values = "".join(f"<New{name}>{value}</New{name}>" for name, value in result.items())
            self._reply(200, _ENVELOPE.format(f'<u:{action}Response xmlns:u="{service}">{values}</u:{action}Response>'))

    def _reply(self, status, text):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text.encode())

    def log_message(self, *_):
        pass


class Miniupnpd(AbstractContextManager):
    """Debian's miniupnpd, in secure mode, as the gateway of a network of its own between this host and an outside
    interface. SSDP's group is routed to that network while it runs. Its permission rules keep `refused` from all."""

    client, neighbour, gateway = "192.168.77.1", "192.168.77.2", "192.168.77.254"
    _HTTP_PORT = 5555

    def __init__(self, refused=(), external=PUBLIC):
        self.url = f"http://{self.gateway}:{self._HTTP_PORT}/rootDesc.xml"
        self._folder = tempfile.TemporaryDirectory()
        folder = self._folder.name
        rules = [f"deny {port} 0.0.0.0/0 0-65535" for port in refused]
        rules += ["allow 1024-65535 192.168.77.0/24 1024-65535", "deny 0-65535 0.0.0.0/0 0-65535"]
        with open(f"{folder}/miniupnpd.conf", "w") as conf:
            conf.write(
                "\n".join(
                    [
                        "ext_ifname=wan0",
                        "listening_ip=lan1",
                        f"port={self._HTTP_PORT}",
                        "enable_natpmp=no",
                        "enable_upnp=yes",
                        "secure_mode=yes",
                        "system_uptime=yes",
                        "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b",
                        f"lease_file={folder}/leases",
                        *rules,
                        "",
                    ]
                )
            )
        inside = f"""
            link set lo up
            link add wan0 type veth peer name wan1
            link set wan1 up
            address add {external}/24 dev wan0
            link set wan0 up
            route add default dev wan0
            address add {self.gateway}/24 dev lan1
            link set lan1 up
        """
        outside = f"""
            address add {self.client}/24 dev lan0
            address add {self.neighbour}/24 dev lan0
            link set lan0 up
            route add {_GROUP}/32 dev lan0
        """
        # The network lasts as long as the process that holds it, and takes its end of the link with it.
        self.process = None
        self._holder = subprocess.Popen(["unshare", "--net", "sleep", "infinity"])
        try:
            self._start(inside, outside, folder)
        except BaseException:
            self.__exit__()
            raise

    def _start(self, inside, outside, folder):
        own = os.readlink("/proc/self/ns/net")
        wait_until(lambda: os.readlink(f"/proc/{self._holder.pid}/ns/net") != own, "a network for the gateway")
        inside_command = ["nsenter", f"--net=/proc/{self._holder.pid}/ns/net"]
        subprocess.run(
            ["ip", "link", "add", "lan0", "type", "veth", "peer", "lan1", "netns", str(self._holder.pid)], check=True
        )
        subprocess.run([*inside_command, "ip", "-batch", "-"], input=inside, text=True, check=True)
        subprocess.run(["ip", "-batch", "-"], input=outside, text=True, check=True)
        subprocess.run([*inside_command, "sh", "/etc/miniupnpd/nft_init.sh"], check=True, capture_output=True)
        self.process = Process(
            [*inside_command, "miniupnpd", "-d", "-f", f"{folder}/miniupnpd.conf", "-P", f"{folder}/pid"]
        )
        wait_until(self._listening, "miniupnpd to listen")

    def _listening(self):
        assert self.process.running, self.process.output
        with contextlib.suppress(OSError):
            with socket.create_connection((self.gateway, self._HTTP_PORT), timeout=1):
                return True

    def hold(self, port, client, description):
        """A mapping that another program made, of this host or of another."""
        soap(
            self.url,
            "AddPortMapping",
            [
                ("RemoteHost", ""),
                ("ExternalPort", port),
                ("Protocol", "UDP"),
                ("InternalPort", port),
                ("InternalClient", client),
                ("Enabled", 1),
                ("PortMappingDescription", description),
                ("LeaseDuration", 3600),
            ],
            source=client,
        )

    def mappings(self):
        """As the host and its neighbour see them."""
        table = {}
        for asker in self.client, self.neighbour:
            for index in itertools.count():
                try:
                    entry = soap(self.url, "GetGenericPortMappingEntry", [("PortMappingIndex", index)], source=asker)
                except LookupError:
                    break
                table[int(entry["ExternalPort"])] = Mapping(
                    entry["InternalClient"],
                    int(entry["InternalPort"]),
                    entry["PortMappingDescription"],
                    int(entry["LeaseDuration"]),
                )
        return table

    def __exit__(self, *_):
        if self.process:
            self.process.popen.kill()
            self.process.popen.wait()
        self._holder.kill()
        self._holder.wait()
        gone = lambda: subprocess.run(["ip", "link", "show", "lan0"], capture_output=True).returncode != 0  # noqa: E731
        wait_until(gone, "the gateway's network to go")
        self._folder.cleanup()
