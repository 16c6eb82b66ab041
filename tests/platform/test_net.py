"""The HTTP and WebSocket clients, over real TLS."""

import asyncio
import io
import json
import string

import pytest
from aiohttp import web
from PIL import Image

from rig import operator
from rig.paths import program
from rig.wait import wait_until
from rig.web import Proxy, ProxyScript, WebServer, call, direct_way_closed

URL = f"https://{operator.API_HOST}"
SOCKET_URL = f"wss://{operator.API_HOST}/socket"
TEXT, BINARY, CONTINUATION, FINAL = 0x1, 0x2, 0x0, 0x80
INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


class Site:
    def __init__(self):
        self.requests = []
        self.messages = []
        self.close_code = None
        self.released = asyncio.Event()
        self.application = web.Application()
        self.application.router.add_route("*", "/{name}", self._dispatch)

    async def _dispatch(self, request):
        self.requests.append(request)
        return await getattr(self, request.match_info["name"])(request)

    async def echo(self, request):
        return web.Response(status=int(request.query.get("status", 200)), body=await request.read())

    async def held(self, request):
        await self.released.wait()
        return await self.echo(request)

    async def cut(self, request):
        response = web.StreamResponse()
        response.content_length = 1000
        await response.prepare(request)
        await response.write(b"x" * 400)
        request.transport.abort()
        return response

    async def picture(self, request):
        file = io.BytesIO()
        Image.new("RGBA", (3, 2), (1, 2, 3, 4)).save(file, "PNG")
        return web.Response(body=file.getvalue())

    async def socket(self, request):
        self.transport = request.transport
        self.websocket = web.WebSocketResponse()
        await self.websocket.prepare(request)
        async for message in self.websocket:
            self.messages.append(message.data)
        self.close_code = self.websocket.close_code
        return self.websocket

    def send_frame(self, flags, payload):
        async def write():
            self.transport.write(bytes([flags, len(payload)]) + payload)

        call(write())

    def release(self):
        async def set_event():
            self.released.set()

        call(set_event())


class Client:
    def __init__(self, process):
        self.process = process

    def __call__(self, do, **arguments):
        self.process.send(json.dumps({"do": do, **arguments}))
        answer = json.loads(self.process.expect(r"^= (.*)")[1])
        if "body" in answer:
            answer["body"] = bytes.fromhex(answer["body"])
        return answer

    def result(self, index, **options):
        wait_until(lambda: self("poll", index=index, **options)["state"] != "pending")
        return self("poll", index=index, **options)


@pytest.fixture
def site():
    site = Site()
    with WebServer(site.application, operator.API_HOST):
        yield site


@pytest.fixture
def client(machine):
    process = machine.start(program("platform/net_probe"))
    yield Client(process)
    assert process.wait() == 0


@pytest.fixture
def connected(site, client):
    assert client("connect", url=SOCKET_URL + "?role=host", headers="X-Token: abc") == {"ok": True, "status": 101}


def test_request_carries_headers_and_body_and_any_status_is_a_reply(site, client):
    headers = "Authorization: Bearer a b\nuser-agent:\tmorvek/1\nUser-Agent: second\nBroken:\nX-Late: dropped"
    body = "0123456789" * 30_000
    answer = client("request", url=URL + "/echo?status=403", method="PUT", headers=headers, body=body)

    assert answer == {"ok": True, "status": 403, "body": body.encode() + b"\0"}
    (request,) = site.requests
    assert request.method == "PUT"
    assert request.headers["Authorization"] == "Bearer a b"
    assert request.headers.getall("User-Agent") == ["morvek/1"]
    assert "X-Late" not in request.headers


def test_request_through_a_proxy_with_the_default_agent(site, client):
    with Proxy() as proxy:
        answer = client("request", url=f"WSS://{operator.API_HOST}/echo", method="GET", proxy=proxy.address)

    assert answer == {"ok": True, "status": 200}
    assert proxy.targets == [f"{operator.API_HOST}:443"]
    assert site.requests[0].headers["User-Agent"] == "rovezidez/v4.0"


def set_users_script(machine, url):
    """As the system's settings page writes it: a value of its own, and the flags and texts of the connection."""
    machine.set_registry(INTERNET_SETTINGS, "AutoConfigURL", url)
    direct_and_script = 0x1 | 0x4
    texts = b"".join(len(text).to_bytes(4, "little") + text for text in (b"", b"", url.encode()))
    blob = (0x46).to_bytes(4, "little") + (1).to_bytes(4, "little") + direct_and_script.to_bytes(4, "little") + texts
    connections = INTERNET_SETTINGS + r"\Connections"
    machine.run(
        "reg", "add", connections, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d", blob.hex(), "/f"
    )


# Windows 8.1 chooses by itself with WinHTTP's automatic type; before it, the program reads the user's settings.
@pytest.mark.parametrize("version", ["win10", "win8"])
def test_where_only_a_proxy_leads_out_the_users_script_names_it(site, machine, version):
    with Proxy() as proxy, ProxyScript(f"PROXY {proxy.address}") as script, direct_way_closed():
        set_users_script(machine, script.url)
        machine.set_registry(r"HKCU\Software\Wine\AppDefaults\net_probe.exe", "Version", version)
        client = Client(machine.start(program("platform/net_probe"), hooks=["automatic_proxy"]))
        # Left to the system, and named.
        for text in (None, f"\n\n{script.url}"):
            assert client("request", url=URL + "/echo", method="GET", proxy=text) == {"ok": True, "status": 200}
            assert client("connect", url=SOCKET_URL, proxy=text) == {"ok": True, "status": 101}
            client("destroy")
        assert client("request", url=URL + "/echo", method="GET", proxy="") == {"ok": True, "status": 200}
        # Without a proxy the way is closed.
        assert client("request", url=URL + "/echo", method="GET", proxy="\n") == {"ok": False, "status": 0}
    assert proxy.targets == [f"{operator.API_HOST}:443"] * 5 and script.fetched >= 1
    assert client.process.wait() == 0


@pytest.mark.parametrize("bypass, through_proxy", [(operator.API_HOST, False), ("<local>;other.example", True)])
def test_a_named_proxy_keeps_its_bypass_list(site, client, bypass, through_proxy):
    with Proxy() as proxy:
        answer = client("request", url=URL + "/echo", method="GET", proxy=f"{proxy.address}\n{bypass}")
    assert answer == {"ok": True, "status": 200}
    assert proxy.targets == [f"{operator.API_HOST}:443"] * through_proxy


def test_a_cut_body_or_a_silent_server_fails_the_request(site, client):
    assert client("request", url=URL + "/cut", method="GET") == {"ok": False, "status": 200}
    assert client("request", url=URL + "/held", method="GET", timeout=300) == {"ok": False, "status": 0}


def test_an_untrusted_certificate_is_refused(client):
    site = Site()
    with WebServer(site.application, operator.API_HOST, trusted=False):
        assert client("request", url=URL + "/echo", method="GET") == {"ok": False, "status": 0}
        assert client("connect", url=SOCKET_URL) == {"ok": False, "status": 0}
    assert not site.requests


def test_a_full_pool_refuses_until_a_request_is_given_up_and_logs_no_query(site, client):
    assert client("poll", index=1)["state"] == "failed"
    client("create_pool", threads=2)
    assert client("poll", index=0)["state"] == "inactive"

    first, second = (client("start", url=URL + "/held", body=body)["index"] for body in ("one", "two"))
    assert client("poll", index=first)["state"] == "pending"
    assert client("start", url=URL + "/echo?session_id=SECRET")["index"] == 0
    assert not client("request", url="nonsense?session_id=SECRET", method="GET")["ok"]
    assert f"TSQ_HttpAsyncRequest: Failed to start {URL}/echo" in client.process.lines
    assert "failed to parse 'nonsense'" in client.process.output
    assert "SECRET" not in client.process.output

    client("clear", index=first)
    site.release()
    assert client.result(second) == {"state": "done", "status": 200, "size": 3, "body": b"two"}
    assert client.result(first)["state"] == "inactive"
    assert client.result(client("start", url=URL + "/cut")["index"])["state"] == "failed"
    client("destroy_pool")


def test_background_request_decodes_pictures(site, client):
    client("create_pool", threads=1)
    index = client("start", url=URL + "/picture", image=1)["index"]
    pixels = bytes([1, 2, 3, 4]) * 6
    assert client.result(index, image=1) == {"state": "done", "status": 200, "size": 2 << 16 | 3, "body": pixels}

    index = client("start", index=index, url=URL + "/echo", body="no picture", image=1)["index"]
    assert client.result(index, image=1) == {"state": "done", "status": 200, "size": 0}
    client("destroy_pool")


def test_websocket_exchanges_whole_text_messages(site, client, connected):
    assert (site.requests[0].query["role"], site.requests[0].headers["X-Token"]) == ("host", "abc")
    assert client("read", timeout=20)["state"] == "pending"

    assert client("write", text="grüß dich")["ok"]
    wait_until(lambda: site.messages == ["grüß dich"])

    site.send_frame(BINARY | FINAL, b"ignored")
    site.send_frame(TEXT, b"one ")
    site.send_frame(CONTINUATION, b"two ")
    assert client("read", timeout=100)["state"] == "pending"
    site.send_frame(CONTINUATION | FINAL, b"three")
    assert client("read") == {"state": "done", "text": "one two three"}

    long = "".join(map(str, range(4000)))
    call(site.websocket.send_str(long))
    assert client("read", size=len(long))["state"] == "failed"
    assert client("read", size=len(long) + 1) == {"state": "done", "text": long}


def test_websocket_read_ends_at_once_when_another_thread_wakes_it(site, client, connected):
    # Unwoken, each of these reads would wait for ten minutes.
    assert client("read", timeout=600_000, woken=1)["state"] == "pending"
    client("wake")
    assert client("read", timeout=600_000)["state"] == "pending"

    site.send_frame(TEXT | FINAL, b"still whole")
    assert client("read", timeout=600_000) == {"state": "done", "text": "still whole"}


def test_websocket_reports_the_servers_close_code(site, client, connected):
    assert client("close_code") == {"code": 0}
    site.send_frame(0x8 | FINAL, (4002).to_bytes(2) + b"go away")
    assert client("read")["state"] == "inactive"
    assert client("close_code") == {"code": 4002}
    assert not client("write", text="late")["ok"]


def test_websocket_refuses_an_endless_message(site, client, connected):
    call(site.websocket.send_str("x" * (1024 * 1024 + 1)))
    assert client("read", size=4 * 1024 * 1024)["state"] == "failed"


def test_websocket_is_destroyed_with_a_receive_pending(site, client):
    for _ in range(5):
        site.close_code = None
        assert client("connect", url=SOCKET_URL)["ok"]
        assert client("read", timeout=20)["state"] == "pending"
        client("destroy")
        assert wait_until(lambda: site.close_code) == 1000


async def on_loop(function):
    function()


def test_websocket_delivers_a_write_that_timed_out_whole(site, client, connected):
    call(on_loop(site.transport.pause_reading))
    texts = [letter * (1 << 20) for letter in string.ascii_letters]
    written = next((count for count, text in enumerate(texts, 1) if not client("write", text=text)["ok"]), None)
    assert written, "every write went out at once"
    del texts[written:]

    # What the program has freed since must not reach the wire in place of the text.
    call(on_loop(site.transport.resume_reading))
    wait_until(lambda: len(site.messages) == written)
    assert [(len(message), set(message)) for message in site.messages] == [(len(text), set(text)) for text in texts]

    assert client("write", text="after")["ok"]
    wait_until(lambda: site.messages[-1] == "after")


def test_websocket_outlives_a_server_that_stops_answering_or_drops_it(site, client, connected):
    assert client("read", timeout=20)["state"] == "pending"
    call(on_loop(site.transport.pause_reading))
    client("destroy")

    assert client("connect", url=SOCKET_URL)["ok"]
    call(on_loop(site.transport.abort))
    assert client("read")["state"] in ("inactive", "failed")


def test_websocket_upgrade_that_is_refused_or_never_answered(site, client):
    assert client("connect", url=URL + "/echo?status=401") == {"ok": False, "status": 401}
    assert client("connect", url=URL + "/held", timeout=500) == {"ok": False, "status": 0}
