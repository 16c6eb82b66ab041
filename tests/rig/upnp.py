"""An Internet gateway that is found through SSDP and takes port mappings."""

import http.server
import re
import socket

from rig.network import ADDRESS
from rig.udp import EventLoop, udp_socket

_GROUP, _SSDP_PORT = "239.255.255.250", 1900
_SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"

_DESCRIPTION = f"""<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<serviceList>
<service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<controlURL>/common</controlURL></service>
<service><serviceType>{_SERVICE}</serviceType><controlURL>/control</controlURL></service>
</serviceList></device></root>"""

_RESULTS = {
    "GetStatusInfo": "<NewConnectionStatus>Connected</NewConnectionStatus><NewUptime>1</NewUptime>",
    # The client takes a gateway with a private or reserved address for one that is not on the Internet.
    "GetExternalIPAddress": "<NewExternalIPAddress>100.200.0.1</NewExternalIPAddress>",
    "AddPortMapping": "",
}


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self._reply(200, _DESCRIPTION)

    def do_POST(self):
        gateway = self.server.gateway
        action = self.headers["SOAPAction"].strip('"').split("#")[1]
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        status, result = 200, f'<u:{action}Response xmlns:u="{_SERVICE}">{_RESULTS[action]}</u:{action}Response>'
        if action == "AddPortMapping":
            gateway.requests.append(dict(re.findall(r"<New(\w+)>([^<]*)<", body)))
            if int(gateway.requests[-1]["ExternalPort"]) in gateway.taken:
                status, result = 500, "<s:Fault><detail><errorCode>718</errorCode></detail></s:Fault>"
        self._reply(
            status,
            f'<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>{result}</s:Body></s:Envelope>',
        )

    def _reply(self, status, text):
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text.encode())

    def log_message(self, *_):
        pass


class Gateway(EventLoop):
    """`requests` holds the arguments of every mapping asked for; the ports in `taken` are refused. `searches` holds
    what each search asked for; a `silent` gateway answers none, as a network without one."""

    def __init__(self, taken=(), silent=False):
        super().__init__()
        self.taken, self.silent = taken, silent
        self.requests, self.searches = [], []
        self._web = http.server.HTTPServer((ADDRESS, 0), _Handler)
        self._web.gateway = self
        self.watch(self._web.socket, lambda _: self._web.handle_request())

        ssdp = udp_socket(_SSDP_PORT, _GROUP)
        ssdp.setsockopt(
            socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(_GROUP) + socket.inet_aton(ADDRESS)
        )
        self.watch(ssdp, self._answer_search)
        self.start()

    def _answer_search(self, sock):
        search, sender = sock.recvfrom(2048)
        target = re.search(r"^ST: *(\S+)", search.decode(), re.M)
        if target:
            self.searches.append(target[1])
        if target and not self.silent:
            lines = [
                "HTTP/1.1 200 OK",
                f"ST: {target[1]}",
                f"USN: uuid:gateway::{target[1]}",
                f"LOCATION: http://{ADDRESS}:{self._web.server_port}/description.xml",
            ]
            sock.sendto("".join(f"{line}\r\n" for line in [*lines, ""]).encode(), sender)
